/*
 * Exercises the data stores behind the submission engine: the record of past submissions, the list
 * of usable engines, the ini text of rules, and the tables that turn a category into an engine's
 * own value. Each test builds its input in memory or in a temporary folder, calls the store and
 * compares what can be read back. Most input is chosen to hit an edge: other letter case,
 * over-long text, repeated keys or a damaged file. The last test differs in reading the tables
 * from the source tree.
 */
#include "tools/submission/engine/Categories.h"
#include "platform/text/StringList.h"
#include "tools/submission/engine/HandRegister.h"
#include "tools/submission/engine/RegisterIni.h"
#include "tools/submission/engine/SubmitStores.h"

#include "platform/dataset/WrappedData.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::dataset;

namespace {

// Adding whole numbers to this day count gives later days that a double holds exactly, so a test
// can tell from the date alone which write a record came from.
constexpr TDateTime kDay1 = 46000.25;

TEST(SubmitHistory, WritesKeepOneRecordPerEngineAndPage)
{
    DataSet h;
    CreateHistoryDataSet(h);
    WriteHistory(h, QStringLiteral("Finder"), 1, QString(), true, QStringLiteral("http://s/a"), kDay1);
    WriteHistory(h, QStringLiteral("Finder"), 1, QString(), true, QStringLiteral("http://s/a"), kDay1 + 1);
    // Engine and address together form the key, so the second write replaced the first, and the
    // later date below proves it.
    EXPECT_EQ(h.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(ReadHistory(h, QStringLiteral("Finder"), QStringLiteral("http://s/a")).ADate, kDay1 + 1);

    // A note alone keeps the result and its date.
    WriteHistory(h, QStringLiteral("Finder"), 0, QStringLiteral("note"), false, QStringLiteral("http://s/a"), kDay1 + 5);
    // The type 0 call passed false and kDay1 + 5, and neither reached the record. Only the type
    // and the comment were taken over.
    TStatistic s = ReadHistory(h, QStringLiteral("Finder"), QStringLiteral("http://s/a"));
    EXPECT_TRUE(s.Result);
    EXPECT_DOUBLE_EQ(s.ADate, kDay1 + 1);
    EXPECT_EQ(s.SType, 0);
    EXPECT_EQ(s.Comment, QStringLiteral("note"));

    // Another letter case updates the stored record, but reading is exact.
    WriteHistory(h, QStringLiteral("FINDER"), 1, QString(), false, QStringLiteral("HTTP://S/A"), kDay1 + 2);
    // The write found its record without regard to letter case and left the stored spelling alone.
    // That is why the upper-case read below finds nothing and gives a date of 0, while the
    // original spelling shows the new result.
    EXPECT_EQ(h.RecordCount(), 1);
    EXPECT_FALSE(ReadHistory(h, QStringLiteral("FINDER"), QStringLiteral("HTTP://S/A")).ADate != 0);
    s = ReadHistory(h, QStringLiteral("Finder"), QStringLiteral("http://s/a"));
    EXPECT_FALSE(s.Result);
    EXPECT_EQ(s.SType, 1);

    // Over-long names and addresses are cut, and found again by their cut form.
    const QString longUrl = QStringLiteral("http://s/") + QString(300, QLatin1Char('x'));
    // The address has 309 characters and is cut to 255, the name has 60 and is cut to 50.
    const QString longName = QString(60, QLatin1Char('E'));
    WriteHistory(h, longName, 1, QString(), true, longUrl, kDay1);
    WriteHistory(h, longName, 1, QString(), false, longUrl, kDay1);
    // The second write has to cut its key before it searches. Comparing the full texts would miss
    // the stored record and add a third one.
    EXPECT_EQ(h.RecordCount(), 2);
    EXPECT_FALSE(ReadHistory(h, longName.left(50), longUrl.left(255)).Result);

    // Deleting also ignores letter case. It sets the type to -1 and keeps the record, so the count
    // and the engine names do not shrink.
    MarkHistoryDeleted(h, QStringLiteral("finder"), QStringLiteral("http://s/A"));
    EXPECT_EQ(ReadHistory(h, QStringLiteral("Finder"), QStringLiteral("http://s/a")).SType, -1);
    // The engine stored second comes first here, so the names are not in order of writing. Finder
    // is still listed although its only record is marked deleted.
    EXPECT_EQ(HistoryEngineNames(h), (QStringList{longName.left(50), QStringLiteral("Finder")}));
}

TEST(SubmitHistory, OldFilesAreConvertedAndDamagedOnesGiveAnEmptyHistory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Submitter/history.cds"));
    QDir().mkpath(dir.filePath(QStringLiteral("Submitter")));

    // The old history: a bare packet with Url, Result, Name.
    DataSet old;
    // This layout has no date and no type column, so the conversion has to supply both.
    old.FieldDefs().Add(QStringLiteral("Url"), ftString, 255);
    old.FieldDefs().Add(QStringLiteral("Result"), ftBoolean);
    old.FieldDefs().Add(QStringLiteral("Name"), ftString, 50);
    old.CreateDataSet();
    old.AppendRecord({QStringLiteral("http://s/"), true, QStringLiteral("Finder")});
    old.AppendRecord({QStringLiteral("http://s/b.html"), false, QStringLiteral("Seekwell")});
    old.SaveToFile(path, dfBinary);

    TSubmitHistory history;
    // The date passed to Load is given to converted records. Both get kDay1 and type 1, and keep
    // their own result.
    history.Load(path, kDay1);
    EXPECT_EQ(history.Count(), 2);
    TStatistic s = history.Read(QStringLiteral("Finder"), QStringLiteral("http://s/"));
    EXPECT_TRUE(s.Result);
    EXPECT_DOUBLE_EQ(s.ADate, kDay1);
    EXPECT_EQ(s.SType, 1);
    EXPECT_FALSE(history.Read(QStringLiteral("Seekwell"), QStringLiteral("http://s/b.html")).Result);

    // Saved as version 2.0, dataset version 1; read back as it is.
    history.Save(path, kDay1);
    DataSet check;
    quint16 version = 0;
    // The version stays 0 unless the header says 2.0, so the single comparison with 1 below checks
    // the header version and the dataset version together.
    ASSERT_TRUE(ReadWrappedData(path, check, [&](const TWrappedHeader &h, const TWrappedInfo &info, const QByteArray &,
                                                 bool &) { version = h.Version() == 0x0200 ? info.DataSetVersion : 0; }));
    EXPECT_EQ(version, 1);
    TSubmitHistory again;
    // The later date must have no effect now, because the saved file carries its own dates.
    // Getting kDay1 + 3 back would mean the file was taken for an old one and converted again.
    again.Load(path, kDay1 + 3);
    EXPECT_DOUBLE_EQ(again.Read(QStringLiteral("Finder"), QStringLiteral("http://s/")).ADate, kDay1);

    // One flipped byte of the packet: an empty history, the next save overwrites.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // An exclusive or with a value other than zero changes the byte whatever it was, and the file
    // keeps its length, so only the content is wrong.
    bytes[bytes.size() - 3] = char(bytes[bytes.size() - 3] ^ 0x55);
    // Reading left the position at the end of the file. Without going back to the start, the write
    // would append a second copy behind the intact one.
    f.seek(0);
    f.write(bytes);
    f.close();
    TSubmitHistory damaged;
    damaged.Load(path, kDay1);
    EXPECT_EQ(damaged.Count(), 0);
    // A file that does not exist gives the same result as a damaged one, an empty history.
    damaged.Load(dir.filePath(QStringLiteral("missing.cds")), kDay1);
    EXPECT_EQ(damaged.Count(), 0);
}

TEST(CliDatabase, TakesTheSubmissionEnginesInOrder)
{
    DataSet e;
    for (const char *f : {"SENAME", "RegURL", "RegMask", "RegConfirmStr", "RegRules", "RegSkript", "SubmDescrScr",
                          "MainURL", "grName", "Deskription"})
        e.FieldDefs().Add(QLatin1String(f), ftString, 100);
    e.FieldDefs().Add(QStringLiteral("Priority"), ftInteger);
    e.FieldDefs().Add(QStringLiteral("UsesInSubmiter"), ftBoolean);
    e.CreateDataSet();
    // B is switched off for submission and must be left out. The priorities 3, 1, 2 do not rise
    // with the record order, so a list sorted by rising priority would put C before A.
    for (auto [name, uses, prio] : {std::tuple{"A", true, 3}, std::tuple{"B", false, 1}, std::tuple{"C", true, 2}}) {
        e.Append();
        e.FieldByName(QStringLiteral("SENAME"))->SetAsString(QLatin1String(name));
        e.FieldByName(QStringLiteral("RegRules"))->SetAsString(QStringLiteral("1,0,30,0,0,0,0,0,0"));
        e.FieldByName(QStringLiteral("Priority"))->SetAsInteger(prio);
        e.FieldByName(QStringLiteral("UsesInSubmiter"))->SetAsBoolean(uses);
        e.Post();
    }
    TCliDatabase db(e);
    EXPECT_EQ(db.EngineNameList(), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    // The index counts the engines taken, not the records read: C is the third record but has
    // index 1, and the skipped B gives -1.
    EXPECT_EQ(db.IndexOf(QStringLiteral("C")), 1);
    EXPECT_EQ(db.IndexOf(QStringLiteral("B")), -1);
    // Values keep the type of their column, an integer for the priority and a string for the
    // rules.
    EXPECT_EQ(db.EngineField(1, kSubPriority).typeId(), QMetaType::Int);
    EXPECT_EQ(db.EngineField(1, kSubPriority).toInt(), 2);
    EXPECT_EQ(db.EngineField(0, kSubRegRules).typeId(), QMetaType::QString);
    // The last argument is what comes back when the field number yields no value. Field numbers
    // start at 1, so 0 lies before the first field.
    EXPECT_EQ(db.EngineField(0, 12, QStringLiteral("kept")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(db.EngineField(0, 0, 7).toInt(), 7);
}

TEST(RegisterIni, ReadsAndWritesAsTheProfileFunctions)
{
    TRegisterIni ini;
    // The text collects the awkward forms: a comment, spaces around key and value, a quoted value,
    // a key starting with a slash, a line without an equals sign, a key and a section that occur
    // twice, and a hexadecimal number.
    ini.LoadFromText(QStringLiteral("; rules\r\n[SiteFinder]\r\n Onlymain = 0 \r\nMaxVal=\"7\"\r\n/a.html=1\r\n"
                                    "junk line\r\nmaxval=9\r\n\r\n[sitefinder]\r\nCanResubmit=1\r\n[Other]\r\nHex=0x10\r\n"));
    // The default is the opposite of the stored value, so false can only have come from the line
    // with the spaces around its key and value.
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("SITEFINDER"), QStringLiteral("onlymain"), true));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("SiteFinder"), QStringLiteral("MaxVal"), 0), 7);  // first key wins
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("SiteFinder"), QStringLiteral("/A.HTML"), false));
    // The second section of the same name is never read.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("SiteFinder"), QStringLiteral("CanResubmit"), true));
    // Asked with both defaults, the key gives each of them back. One call alone could not tell a
    // missing key from a stored value.
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("SiteFinder"), QStringLiteral("CanResubmit"), false));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Other"), QStringLiteral("Hex"), 0), 16);
    // For a boolean, a number other than zero counts as true, here 16.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Other"), QStringLiteral("Hex"), false));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Other"), QStringLiteral("Missing"), -3), -3);

    ini.WriteBool(QStringLiteral("SITEFINDER"), QStringLiteral("onlymain"), true);
    ini.WriteInteger(QStringLiteral("SiteFinder"), QStringLiteral("ResubmitVal"), 14);
    ini.WriteBool(QStringLiteral("New"), QStringLiteral("/b.html"), false);
    // A changed key has its whole line rewritten in the caller's spelling, so the spaces around
    // Onlymain are gone. A new key goes behind the last filled line of its section, before the
    // blank line, and a new section goes to the end. Lines that were not written to, junk
    // included, stay exactly as they were.
    EXPECT_EQ(ini.Text(), QStringLiteral("; rules\r\n[SiteFinder]\r\nonlymain=1\r\nMaxVal=\"7\"\r\n/a.html=1\r\n"
                                         "junk line\r\nmaxval=9\r\nResubmitVal=14\r\n\r\n[sitefinder]\r\nCanResubmit=1\r\n"
                                         "[Other]\r\nHex=0x10\r\n[New]\r\n/b.html=0\r\n"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("register.ini"));
    ASSERT_TRUE(ini.Save(path));
    TRegisterIni back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.ReadInteger(QStringLiteral("sitefinder"), QStringLiteral("resubmitval"), 0), 14);
    // A missing file counts as loaded and leaves the object empty: the MaxVal read from the
    // earlier file is gone afterwards.
    EXPECT_TRUE(back.Load(dir.filePath(QStringLiteral("none.ini"))));
    EXPECT_FALSE(back.ValueExists(QStringLiteral("SiteFinder"), QStringLiteral("MaxVal")));
}

TEST(Categories, SubstituteTheEnginesOwnCategoryValue)
{
    TCategoryTables t;
    t.Engines.FieldDefs().Add(QStringLiteral("ID"), ftInteger);
    t.Engines.FieldDefs().Add(QStringLiteral("ParentID"), ftInteger);
    t.Engines.FieldDefs().Add(QStringLiteral("Name"), ftString, 30);
    t.Engines.CreateDataSet();
    t.Engines.AppendRecord({7, 0, QStringLiteral("Hotlist Directory")});
    t.Category.FieldDefs().Add(QStringLiteral("ID"), ftInteger);
    t.Category.FieldDefs().Add(QStringLiteral("Name"), ftString, 20);
    t.Category.CreateDataSet();
    t.Category.AppendRecord({12, QStringLiteral("Business")});
    t.SubCategory.FieldDefs().Add(QStringLiteral("CID"), ftInteger);
    t.SubCategory.FieldDefs().Add(QStringLiteral("ID"), ftInteger);
    t.SubCategory.FieldDefs().Add(QStringLiteral("Name"), ftString, 30);
    t.SubCategory.CreateDataSet();
    t.SubCategory.AppendRecord({12, 3, QStringLiteral("Marketing")});
    t.Substitute.FieldDefs().Add(QStringLiteral("Code"), ftInteger);
    t.Substitute.FieldDefs().Add(QStringLiteral("Value"), ftString, 40);
    t.Substitute.CreateDataSet();
    // The code is engine * 1000000 + category * 1000 + subcategory. Engine 7, category 12 and
    // subcategory 3 give 7012003, and subcategory 0 stands for the category as a whole, 7012000.
    t.Substitute.AppendRecord({7012003, QStringLiteral("biz/marketing")});
    t.Substitute.AppendRecord({7012000, QStringLiteral("biz")});

    // The four cases are an exact match in other letter case, an unknown subcategory that falls
    // back to the category's own code, an unknown category, and an engine missing from the table.
    // The last two keep the category as typed.
    struct Case
    {
        QString engine, category, sub, expected;
    } cases[] = {
        {QStringLiteral("Hotlist Directory"), QStringLiteral("business"), QStringLiteral("MARKETING"), QStringLiteral("biz/marketing")},
        {QStringLiteral("Hotlist Directory"), QStringLiteral("Business"), QStringLiteral("Other"), QStringLiteral("biz")},
        {QStringLiteral("Hotlist Directory"), QStringLiteral("Arts"), QStringLiteral("Marketing"), QStringLiteral("Arts")},
        {QStringLiteral("Finder"), QStringLiteral("Business"), QString(), QStringLiteral("Business")},
    };
    for (const Case &c : cases) {
        QStringList values{QStringLiteral("Category=") + c.category, QStringLiteral("SubCategory=") + c.sub};
        // The list is changed in place: the Category entry is overwritten when a substitute is
        // found.
        t.SubstituteCategory(c.engine, values);
        EXPECT_EQ(zb::platform::valueOf(values, QStringLiteral("Category")), c.expected) << c.engine.toStdString();
    }
    EXPECT_EQ(t.CategoryCode(QStringLiteral("Hotlist Directory"), QStringLiteral("Business"), QStringLiteral("Marketing")),
              7012003);
}

} // namespace

namespace {

TEST(Categories, TheDeliveredTablesLoadAndSubstitute)
{
    TCategoryTables t;
    // Stops here if the tables do not load, since the substitutions below would then fail without
    // saying why.
    ASSERT_TRUE(t.Load(QStringLiteral(ZB_SOURCE_DIR "/data/submission"))) << t.ErrorText().toStdString();
    QStringList values{QStringLiteral("Category=Business"), QStringLiteral("SubCategory=Marketing")};
    t.SubstituteCategory(QStringLiteral("Hotlist Directory"), values);
    EXPECT_EQ(zb::platform::valueOf(values, QStringLiteral("Category")), QStringLiteral("Business/Marketing"));
    values = {QStringLiteral("Category=science"), QStringLiteral("SubCategory=Physics")};
    t.SubstituteCategory(QStringLiteral("Seekwell"), values);
    EXPECT_EQ(zb::platform::valueOf(values, QStringLiteral("Category")), QStringLiteral("109"));
    EXPECT_FALSE(t.Load(QStringLiteral(ZB_SOURCE_DIR "/data/none")));
    // After a failed Load the lookup answers -1, meaning no code.
    EXPECT_EQ(t.CategoryCode(QStringLiteral("Seekwell"), QStringLiteral("Science"), QString()), -1);
}

} // namespace
