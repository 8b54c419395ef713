/*
 * Checks how cached reports are named, placed, stored, loaded and deleted. A request and the
 * site's time select a tree, Partial or Complete, then come site, page group and report code, and
 * the file name carries the period's first day and the request's options. The storing tests work
 * in a temporary folder of their own and share the request from weekRequest() and the values from
 * answer(). A spider time of 0 means none is known, which always leads to the Partial tree here.
 */
#include "tools/statistics/engine/ReportCache.h"
#include "tools/statistics/engine/StatTables.h"

#include "platform/dataset/DataSetTypes.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace zb::stat;
using zb::dataset::toDateTimeValue;
using zb::dataset::toDateValue;

namespace {

// PageGroup and ExtraParams stay unset, which gives the folder "[]" and no numbered drill-down
// folder.
TReqReport weekRequest()
{
    TReqReport r;
    r.SiteId = 5;
    r.ReportCode = QStringLiteral("12");
    r.Period = kPeriodWeek;
    r.Visitors = kCountVisits;
    r.FullAnalysis = false;
    r.Batch = 1;
    r.Date = QDate(2004, 3, 17); // a Wednesday
    return r;
}

// Gives the number form in which the cache functions take the spider time; without an hour it is
// midnight, the first moment of the day.
double at(int y, int m, int d, int h = 0, int min = 0)
{
    return toDateTimeValue(QDate(y, m, d), QTime(h, min));
}

const QString kRows = QStringLiteral(
    "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"page\" fieldtype=\"string\" width=\"100\"/>"
    "<FIELD attrname=\"hits\" fieldtype=\"i4\"/></FIELDS></METADATA><ROWDATA>"
    "<ROW page=\"/index.html\" hits=\"10\"/><ROW page=\"/a-much-longer-page.html\" hits=\"3\"/></ROWDATA></DATAPACKET>");

// The first value holds the rows and is loaded back as c.Rows; the others come back as parameters.
// The 3000 characters of the caption are there to show that a long value is not cut.
TAnswerValues answer()
{
    return {{"statistic_html_table_data", kRows}, {"hl_txt", "word"}, {"min_stat_period", "1"},
            {"count_records", "13"}, {"selector", "a=b"}, {"statistic_html_caption_data", QString(3000, u'c')}};
}

} // namespace

// The name is the period's first day, the report code padded to five digits, a period letter, two
// letters for what is counted, "f" or "n" for full analysis, and the batch in five digits. For
// Wednesday 17 March 2004 the Monday week gives 20040315, then 00012, w, vt, n and 00001. A longer
// code such as 123456 is not cut.
TEST(StatReportCache, FileNames)
{
    TReqReport r = weekRequest();
    EXPECT_EQ(CacheFileName(r, 0, 0), QStringLiteral("2004031500012wvtn00001"));
    EXPECT_EQ(CacheFileName(r, 1, 0), QStringLiteral("2004031500012wvtn00001SubRep1"));
    EXPECT_EQ(CacheFileName(r, 0, 1), QStringLiteral("2004031400012wvtn00001")); // a Sunday week
    r.Period = kPeriodMonth;
    r.Visitors = kCountVisitors;
    r.FullAnalysis = true;
    r.ReportCode = QStringLiteral("123456");
    r.Batch = 42;
    EXPECT_EQ(CacheFileName(r, 0, 0), QStringLiteral("20040301123456mvrf00042"));
    r.Period = kPeriodYear;
    r.Visitors = kCountViews;
    EXPECT_EQ(CacheFileName(r, 0, 0), QStringLiteral("20040101123456yvsf00042"));
    r.Period = kPeriodDay;
    EXPECT_EQ(CacheFileName(r, 0, 0), QStringLiteral("20040317123456dvsf00042"));
}

// A period counts as partial until the site's time has passed its last day. The week of 17 March
// 2004 ends on Sunday the 21st, so it is partial at 23:00 that day and complete at 00:01 on the
// 22nd; a Sunday week ends one day sooner. An unknown period name is never partial in these cases,
// and a time of 0 makes a month long past partial.
TEST(StatReportCache, PartialPeriodRules)
{
    const struct
    {
        QString period;
        int weekStart;
        QDate report;
        double siteTime;
        bool partial;
    } cases[] = {
        {kPeriodDay, 0, QDate(2004, 3, 17), at(2004, 3, 17, 23, 59), true},   // the site's current day
        {kPeriodDay, 0, QDate(2004, 3, 16), at(2004, 3, 17, 0, 1), false},    // yesterday, past midnight
        {kPeriodDay, 0, QDate(2004, 3, 18), at(2004, 3, 17, 12), true},       // a future day
        {kPeriodWeek, 0, QDate(2004, 3, 17), at(2004, 3, 21, 23), true},      // Monday week: Sunday is its last day
        {kPeriodWeek, 0, QDate(2004, 3, 17), at(2004, 3, 22, 0, 1), false},
        {kPeriodWeek, 1, QDate(2004, 3, 17), at(2004, 3, 20, 23), true},      // Sunday week: Saturday is its last day
        {kPeriodWeek, 1, QDate(2004, 3, 17), at(2004, 3, 21, 0, 1), false},
        {kPeriodMonth, 0, QDate(2004, 2, 3), at(2004, 2, 29, 12), true},
        {kPeriodMonth, 0, QDate(2004, 2, 3), at(2004, 3, 1), false},
        {kPeriodYear, 0, QDate(2004, 6, 1), at(2004, 12, 31, 23), true},
        {kPeriodYear, 0, QDate(2004, 6, 1), at(2005, 1, 1), false},
        {QStringLiteral("Other"), 0, QDate(2004, 6, 1), at(2004, 6, 1), false},
        {kPeriodMonth, 0, QDate(2004, 6, 1), 0, true},                       // no spider time
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsPartialPeriod(c.period, c.weekStart, c.siteTime, c.report), c.partial)
            << c.period.toStdString() << " " << c.report.toString().toStdString() << " " << c.siteTime;
}

TEST(StatReportCache, SpiderTimeIsMovedIntoTheSiteZone)
{
    const QString root = QStringLiteral("/r/");
    TReqReport r = weekRequest();
    r.Period = kPeriodDay;
    r.Date = QDate(2004, 3, 16);
    // 01:00 at the data centre is 23:00 the day before for a site 2 hours behind (bias +120 minutes).
    EXPECT_EQ(CacheFolder(root, r, 120, 0, at(2004, 3, 17, 1)), QStringLiteral("/r/Partial/5/[]/"));
    // Without the bias the site's time is 01:00 on the 17th, so the report of the 16th is
    // complete.
    EXPECT_EQ(CacheFolder(root, r, 0, 0, at(2004, 3, 17, 1)), QStringLiteral("/r/Complete/5/[]/"));
    EXPECT_EQ(CacheFolder(root, r, 0, 0, 0), QStringLiteral("/r/Partial/5/[]/"));
    r.PageGroup = QStringLiteral("7");
    EXPECT_EQ(CacheFolder(root, r, 0, 0, at(2004, 3, 17, 1)), QStringLiteral("/r/Complete/5/[7]/"));
}

// A report is stored as two files, the second with "Add" in its name, and loading must bring both
// together again.
TEST(StatReportCache, StoreAndLoadBothParts)
{
    QTemporaryDir dir;
    const QString root = StatCacheRoot(dir.path());
    TReqReport r = weekRequest();
    const QDateTime now(QDate(2004, 3, 18), QTime(10, 11, 12));
    StoreReport(root, r, 0, answer(), 60, 0, 0, now); // no spider time: partial
    EXPECT_TRUE(QFile::exists(root + "Partial/5/[]/12/2004031500012wvtn00001.dat"));
    EXPECT_TRUE(QFile::exists(root + "Partial/5/[]/12/2004031500012wvtn00001Add.dat"));

    TCachedReport c;
    // With the flag set, a partial copy is not accepted, so the same load succeeds only in the
    // next line.
    EXPECT_FALSE(LoadReportFromCache(root, r, 0, true, 0, c));
    ASSERT_TRUE(LoadReportFromCache(root, r, 0, false, 0, c));
    EXPECT_EQ(c.Rows.RecordCount(), 2);
    EXPECT_EQ(c.Rows.Fields(0)->DisplayWidth, 0); // widths are a view matter, not stored
    EXPECT_EQ(c.UpdateTime, now);
    EXPECT_EQ(c.Bias, 60);
    QStringList names;
    for (const auto &p : c.Params)
        names << p.first;
    // The order is part of the check because the lines below pick parameters by index. Names that
    // answer() never sent, such as GMTDif, are present too, and count_records comes back as
    // ReportTotalSum.
    EXPECT_EQ(names, (QStringList{"hl_txt", "min_stat_period", "GMTDif", "ReportDateUpdate",
                                  "statistic_html_caption_data", "statistic_html_table_caption", "ReportTotalSum",
                                  "statistic_html_all_up", "statistic_html_all", "SelectorName", "selector",
                                  "count_lines"}));
    // The "1" that was sent comes back with a comma after it.
    EXPECT_EQ(c.Params[1].second, QStringLiteral("1,"));
    EXPECT_EQ(c.Params[4].second.size(), 3000); // long parameters are kept whole
    EXPECT_EQ(c.Params[6].second, QStringLiteral("13"));

    // Once the week has ended at the data centre, the complete copy replaces the partial one.
    StoreReport(root, r, 0, answer(), 0, 0, at(2004, 3, 23), now);
    EXPECT_TRUE(QFile::exists(root + "Complete/5/[]/12/2004031500012wvtn00001.dat"));
    EXPECT_FALSE(QFile::exists(root + "Partial/5/[]/12/2004031500012wvtn00001.dat"));
    EXPECT_FALSE(QFile::exists(root + "Partial/5/[]/12/2004031500012wvtn00001Add.dat"));
    ASSERT_TRUE(LoadReportFromCache(root, r, 0, true, 0, c));
    EXPECT_FALSE(c.UpdateTime.isValid()); // complete copies carry no update time
}

// Each new ExtraParams text gets the next number as its folder below the report code:
// "page=/a&x=1" gets 1 and "page=/b" gets 2. Storing the first text again must find its number,
// otherwise folder 3 would appear.
TEST(StatReportCache, DrillDownNumbersAndMisses)
{
    QTemporaryDir dir;
    const QString root = StatCacheRoot(dir.path());
    TReqReport r = weekRequest();
    r.ExtraParams = QStringLiteral("page=/a&x=1");
    TCachedReport c;
    EXPECT_FALSE(LoadReportFromCache(root, r, 0, false, 0, c)); // never stored: number 0, a miss
    StoreReport(root, r, 0, answer(), 0, 0, 0, QDateTime::currentDateTime());
    TReqReport second = r;
    second.ExtraParams = QStringLiteral("page=/b");
    StoreReport(root, second, 0, answer(), 0, 0, 0, QDateTime::currentDateTime());
    StoreReport(root, r, 0, answer(), 0, 0, 0, QDateTime::currentDateTime()); // known text keeps its number
    EXPECT_TRUE(QFile::exists(root + "Partial/5/[]/12/1/2004031500012wvtn00001.dat"));
    EXPECT_TRUE(QFile::exists(root + "Partial/5/[]/12/2/2004031500012wvtn00001.dat"));
    EXPECT_FALSE(QDir(root + "Partial/5/[]/12/3").exists());
    EXPECT_TRUE(LoadReportFromCache(root, second, 0, false, 0, c));
}

// A report and its sub-reports are cached as one set. Damage found while loading SubRep1 must also
// remove the intact main report, so that the folder holds no files afterwards.
TEST(StatReportCache, DamagedSubReportRemovesTheWholeRequest)
{
    QTemporaryDir dir;
    const QString root = StatCacheRoot(dir.path());
    const TReqReport r = weekRequest();
    StoreReport(root, r, 0, answer(), 0, 0, 0, QDateTime::currentDateTime());
    StoreReport(root, r, 1, answer(), 0, 0, 0, QDateTime::currentDateTime());
    const QString folder = root + "Partial/5/[]/12/";
    QFile f(folder + "2004031500012wvtn00001SubRep1.dat");
    // ReadWrite keeps the existing content, so just the byte at offset 3 changes; opening with
    // WriteOnly would empty the file.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(3);
    f.write("#");
    f.close();
    TCachedReport c;
    EXPECT_FALSE(LoadReportFromCache(root, r, 1, false, 0, c));
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty()) << QDir(folder).entryList(QDir::Files).join(' ').toStdString();
}

// The report code becomes a folder name, so an empty code, "..", or one with a slash or backslash
// must be refused. Deleting then returns 0, storing throws EStatFileError and loading is a miss.
TEST(StatReportCache, PathPartsFromTheServerStayInsideTheCache)
{
    QTemporaryDir dir;
    const QString root = StatCacheRoot(dir.path() + "/core");
    QDir().mkpath(dir.path() + "/outside/keep");
    QDir().mkpath(root + "Complete/5/[]/keep");
    for (const QString &code : {QStringLiteral(".."), QStringLiteral("../outside"), QStringLiteral("a/b"),
                                QStringLiteral("a\\b"), QString()}) {
        EXPECT_EQ(DeleteCachedReport(root, code), 0) << code.toStdString();
        TReqReport r = weekRequest();
        r.ReportCode = code;
        EXPECT_THROW(StoreReport(root, r, 0, answer(), 0, 0, 0, QDateTime::currentDateTime()), EStatFileError);
        TCachedReport c;
        EXPECT_FALSE(LoadReportFromCache(root, r, 0, true, 0, c));
    }
    EXPECT_TRUE(QDir(dir.path() + "/outside/keep").exists());
    // A plain code does delete its folder, which shows that the zeros above come from the refused
    // names.
    EXPECT_EQ(DeleteCachedReport(root, QStringLiteral("keep")), 1);
    EXPECT_FALSE(QDir(root + "Complete/5/[]/keep").exists());
}

// The code "12" is stored once in the Partial tree for site 5 and once in the Complete tree for
// site 6 and page group 3. Deleting by code alone must find both, hence the result 2.
TEST(StatReportCache, DeleteCachedReportReachesEveryPageGroupOfBothTrees)
{
    QTemporaryDir dir;
    const QString root = StatCacheRoot(dir.path());
    TReqReport r = weekRequest();
    StoreReport(root, r, 0, answer(), 0, 0, 0, QDateTime::currentDateTime());
    r.PageGroup = QStringLiteral("3");
    r.SiteId = 6;
    StoreReport(root, r, 0, answer(), 0, 0, at(2005, 1, 1), QDateTime::currentDateTime());
    // Shares site, page group and tree with the copy before it and differs only in the code, so it
    // must survive the deletion.
    r.ReportCode = QStringLiteral("13");
    StoreReport(root, r, 0, answer(), 0, 0, at(2005, 1, 1), QDateTime::currentDateTime());
    EXPECT_EQ(DeleteCachedReport(root, QStringLiteral("12")), 2);
    EXPECT_FALSE(QDir(root + "Partial/5/[]/12").exists());
    EXPECT_FALSE(QDir(root + "Complete/6/[3]/12").exists());
    EXPECT_TRUE(QDir(root + "Complete/6/[3]/13").exists());
}
