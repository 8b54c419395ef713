#include "tools/audit/engine/uAuditDatas.h"

#include "platform/text/DateTime.h"
#include "platform/text/Format.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using zb::dataset::DataSet;
using zb::platform::TDateTime;

namespace {

struct Folders
{
    QTemporaryDir dir;
    QString core() const { return dir.path() + QStringLiteral("/core"); }
    QString data() const { return dir.path() + QStringLiteral("/data"); }
};

std::uint32_t stampAt(int year, int month, int day, int hour, int minute, int second = 0)
{
    return DateTimeToFileDate(zb::platform::encodeDate(year, month, day)
                              + zb::platform::encodeTime(hour, minute, second, 0));
}

void addHistory(TDatas &d, std::uint32_t stamp, const QString &desc, int seconds = 60, int pages = 10)
{
    const TDateTime when = FileDateToDateTime(stamp);
    d.HistoryCDS.AppendRecord({int(stamp), desc, zb::platform::formatDateTime(QStringLiteral("yyyy.mm.dd"), when),
                               zb::platform::formatDateTime(QStringLiteral("hh.nn.ss"), when), seconds, pages});
}

} // namespace

TEST(AuditDatas, PackedFileDatesRoundTrip)
{
    struct Case
    {
        int y, mo, d, h, mi, s;
        std::uint32_t packed;
    };
    const Case cases[] = {
        {1980, 1, 1, 0, 0, 0, 0x00210000u},
        {2024, 2, 29, 13, 10, 58, (44u << 25) | (2u << 21) | (29u << 16) | (13u << 11) | (10u << 5) | 29u},
        {2107, 12, 31, 23, 59, 58, (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u},
    };
    for (const Case &c : cases) {
        const TDateTime value = zb::platform::encodeDate(c.y, c.mo, c.d) + zb::platform::encodeTime(c.h, c.mi, c.s, 0);
        EXPECT_EQ(DateTimeToFileDate(value), c.packed) << c.y;
        EXPECT_NEAR(FileDateToDateTime(c.packed), value, 1e-8) << c.y;
    }
    EXPECT_EQ(DateTimeToFileDate(zb::platform::encodeDate(1979, 12, 31)), 0u);
    EXPECT_EQ(FileDateToDateTime(0), 0);  // month 0 is no date
}

TEST(AuditDatas, HistoryTreeGroupsDaysAndShowsTheHourOnTheDial)
{
    Folders f;
    bool visible = true;
    {
        TDatas d(f.core(), f.data());
        d.OnHistoryTabVisible = [&](bool v) { visible = v; };
        d.FillHistoryTree();
        EXPECT_FALSE(visible);  // no records: no tab
        EXPECT_TRUE(d.HistoryTree.isEmpty());
        addHistory(d, stampAt(2024, 5, 2, 13, 10), QString());
        addHistory(d, stampAt(2024, 5, 1, 18, 0), QString());
        addHistory(d, stampAt(2024, 5, 2, 0, 30), QStringLiteral("before release"));
        addHistory(d, stampAt(2024, 5, 2, 12, 0), QString());
        d.SaveHistory();
        EXPECT_TRUE(QFileInfo::exists(d.HistoryFile()));
    }
    TDatas d(f.core(), f.data());
    d.OnHistoryTabVisible = [&](bool v) { visible = v; };
    d.FillHistoryTree();
    EXPECT_TRUE(visible);
    const zb::platform::FormatSettings &fs = zb::platform::FormatSettings::defaults();
    ASSERT_EQ(d.HistoryTree.size(), 2);
    EXPECT_EQ(d.HistoryTree[0].Text, zb::platform::formatDateTime(fs.longDateFormat, zb::platform::encodeDate(2024, 5, 1)));
    EXPECT_EQ(d.HistoryTree[0].Data, std::int64_t(zb::platform::encodeDate(2024, 5, 1)));
    const auto &day = d.HistoryTree[1].Children;
    ASSERT_EQ(day.size(), 3);  // two sets of one day under one node, by time
    struct Row
    {
        int hour, minute;
        int image;
        QString desc;
    };
    const Row rows[] = {{0, 30, 12, QStringLiteral("before release")}, {12, 0, 12, QString()}, {13, 10, 1, QString()}};
    for (int i = 0; i < 3; ++i) {
        const QString time = zb::platform::formatDateTime(fs.longTimeFormat, zb::platform::encodeTime(rows[i].hour, rows[i].minute, 0, 0));
        EXPECT_EQ(day[i].Text, rows[i].desc.isEmpty() ? time : time + QStringLiteral("    (") + rows[i].desc + QLatin1Char(')'));
        EXPECT_EQ(day[i].Image, rows[i].image) << i;
        EXPECT_EQ(day[i].Data, std::int64_t(stampAt(2024, 5, 2, rows[i].hour, rows[i].minute)));
    }
    EXPECT_EQ(d.SelectedDay, 1);
    EXPECT_EQ(d.SelectedTime, 2);
    EXPECT_DOUBLE_EQ(d.AvgTime(), 60.0);
}

TEST(AuditDatas, APostedRecordUpdatesOrAddsItsNode)
{
    Folders f;
    TDatas d(f.core(), f.data());
    d.OpenHistory();
    const std::uint32_t morning = stampAt(2024, 6, 3, 9, 15);
    addHistory(d, morning, QString());
    d.FillHistoryTree();
    ASSERT_EQ(d.HistoryTree.size(), 1);
    // A new day: a bold top node and its child.
    const std::uint32_t next = stampAt(2024, 6, 4, 22, 5);
    d.RecordReportsBuilt(next, 10, 5);
    addHistory(d, next, QStringLiteral("nightly"));
    d.HistoryRecordPosted();
    ASSERT_EQ(d.HistoryTree.size(), 2);
    EXPECT_TRUE(d.HistoryTree[1].Bold);
    ASSERT_EQ(d.HistoryTree[1].Children.size(), 1);
    EXPECT_EQ(d.HistoryTree[1].Children[0].Image, 10);
    EXPECT_TRUE(d.HistoryTree[1].Children[0].Text.endsWith(QStringLiteral("    (nightly)")));
    // The same stamp again: the text is rewritten, no second node.
    ASSERT_TRUE(d.HistoryCDS.Locate(QStringLiteral("TimeStamp"), int(next)));
    d.HistoryCDS.Edit();
    d.HistoryCDS.FieldByName(QStringLiteral("Desc"))->SetAsString(QStringLiteral("renamed"));
    d.HistoryCDS.Post();
    d.HistoryRecordPosted();
    ASSERT_EQ(d.HistoryTree[1].Children.size(), 1);
    EXPECT_TRUE(d.HistoryTree[1].Children[0].Text.endsWith(QStringLiteral("    (renamed)")));
}

TEST(AuditDatas, AnEmptyHistoryIsDeletedWhenTheModuleGoes)
{
    Folders f;
    QString file;
    {
        TDatas d(f.core(), f.data());
        d.OpenHistory();
        addHistory(d, stampAt(2024, 1, 1, 1, 1), QString());
        d.SaveHistory();
        file = d.HistoryFile();
        ASSERT_TRUE(QFileInfo::exists(file));
        d.HistoryCDS.First();
        d.HistoryCDS.Delete();
    }
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST(AuditDatas, ReportsAreCurrentOnlyForTheScanRecorded)
{
    Folders f;
    struct Case
    {
        const char *name;
        std::function<void(TDatas &)> prepare;
        std::int32_t date, time;
        bool current;
    };
    const Case cases[] = {
        {"no lastscan.xml", [](TDatas &) {}, 100, 5, false},
        {"recorded scan", [](TDatas &d) { d.RecordReportsBuilt(100, 5, 7); }, 100, 5, true},
        {"other date", [](TDatas &d) { d.RecordReportsBuilt(100, 5, 7); }, 101, 5, false},
        {"other time", [](TDatas &d) { d.RecordReportsBuilt(100, 5, 7); }, 100, 6, false},
        {"recorded twice: the last", [](TDatas &d) { d.RecordReportsBuilt(100, 5, 7); d.RecordReportsBuilt(200, 9, 7); }, 200, 9, true},
        {"damaged lastscan.xml",
         [](TDatas &d) {
             QDir().mkpath(QFileInfo(d.LastScanFile()).absolutePath());
             QFile file(d.LastScanFile());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("<DATAPACKET><broken");
             file.close();
             d.RecordReportsBuilt(100, 5, 7);  // does nothing
         },
         100, 5, false},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        TDatas d(dir.path() + QStringLiteral("/core"), dir.path() + QStringLiteral("/data"));
        c.prepare(d);
        d.LocalHistoryCDS.Close();
        EXPECT_EQ(d.ReportsCurrent(c.date, c.time), c.current) << c.name;
        EXPECT_FALSE(d.LocalHistoryCDS.Active()) << c.name;  // closed before, closed after
        // A fresh module reads what was written.
        TDatas again(dir.path() + QStringLiteral("/core"), dir.path() + QStringLiteral("/data"));
        EXPECT_EQ(again.ReportsCurrent(c.date, c.time), c.current) << c.name;
    }
}

TEST(AuditDatas, ReportListBuildsTheTreeInIdOrder)
{
    Folders f;
    DataSet reports;
    reports.FieldDefs().Add(QStringLiteral("ID"), zb::dataset::ftInteger);
    reports.FieldDefs().Add(QStringLiteral("ID_Parent"), zb::dataset::ftInteger);
    reports.FieldDefs().Add(QStringLiteral("Level"), zb::dataset::ftSmallint);
    reports.FieldDefs().Add(QStringLiteral("Caption"), zb::dataset::ftString, 80);
    reports.FieldDefs().Add(QStringLiteral("Template"), zb::dataset::ftString, 50);
    reports.FieldDefs().Add(QStringLiteral("AbsIndex"), zb::dataset::ftInteger);
    reports.CreateDataSet();
    reports.AppendRecord({20, 0, 0, QStringLiteral("Links"), QString(), 0});
    reports.AppendRecord({21, 20, 1, QStringLiteral("Broken links"), QStringLiteral("broken.htm"), 0});
    reports.AppendRecord({10, 0, 0, QStringLiteral("Site"), QString(), 0});
    reports.AppendRecord({12, 10, 1, QStringLiteral("File types"), QStringLiteral("types.htm"), 0});
    reports.AppendRecord({11, 10, 1, QStringLiteral("Summary"), QStringLiteral("summary.htm"), 0});
    reports.AppendRecord({22, 2, 1, QStringLiteral("Orphan of no group"), QStringLiteral("x.htm"), 0});
    QDir().mkpath(f.core() + QStringLiteral("/Dezezev"));
    reports.SaveToFile(f.core() + QStringLiteral("/Dezezev/reports.xml"), zb::dataset::PacketFormat::Xml);

    TDatas d(f.core(), f.data());
    int changed = 0;
    d.OnReportTreeChanged = [&] { ++changed; };
    d.LoadReportList();
    EXPECT_EQ(changed, 1);
    QStringList tree;
    for (const TDatas::ReportNode &n : d.ReportTree)
        tree << QStringLiteral("%1:%2:%3").arg(n.Parent).arg(n.Caption).arg(n.ID);
    EXPECT_EQ(tree, (QStringList{"-1:Site:10", "0:Summary:11", "0:File types:12", "-1:Links:20", "3:Broken links:21"}));
    // The records carry their nodes' indexes and are ordered by them.
    QStringList order;
    for (d.ReportsCDS.First(); !d.ReportsCDS.Eof(); d.ReportsCDS.Next()) {
        if (d.ReportsCDS.FieldByName(QStringLiteral("ID"))->AsInteger() == 22)
            continue;
        order << QStringLiteral("%1=%2").arg(d.ReportsCDS.FieldByName(QStringLiteral("AbsIndex"))->AsInteger())
                     .arg(d.ReportsCDS.FieldByName(QStringLiteral("ID"))->AsInteger());
    }
    EXPECT_EQ(order, (QStringList{"0=10", "1=11", "2=12", "3=20", "4=21"}));

    TDatas missing(f.dir.path() + QStringLiteral("/nowhere"), f.data());
    EXPECT_ANY_THROW(missing.LoadReportList());
}
