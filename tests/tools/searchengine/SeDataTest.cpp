/*
 * Checks how TdmSeData opens the search engine database and keeps its tables in step. The fixture
 * writes engines, factors and limits as dataset files into a temporary folder, and a TdmSeData
 * then opens that folder. Moving the cursor in the engine or factor table decides which limit rows
 * are visible, and filters hide some factors. The remaining tests cover the errors for absent or
 * unusable files and the plain text lists that narrow the set of engines.
 */
#include "tools/searchengine/SeData.h"

#include "platform/dataset/WrappedData.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::dataset;

namespace {

// Adds definitions only, so it must run before CreateDataSet, which builds the table from them. A
// size of 0 suits types without a length, such as memo, integer and boolean.
void addFields(DataSet &table, const QStringList &names, FieldType type, int size = 0)
{
    for (const QString &name : names)
        table.FieldDefs().Add(name, type, size);
}

// A small database: two engines, three factors (one hidden, one yes/no),
// limits for both engines.
class SeDatabase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The closing slash matters, because file names are appended to the folder directly.
        m_folder = m_dir.path() + QLatin1Char('/');
    }

    // Replaces the engine file at each call. withoutMask leaves out SearchMask, which makes a
    // packet that is readable but lacks a field that OpenDatabase requires.
    void writeEngines(bool wrapped, bool withoutMask = false)
    {
        DataSet engines;
        addFields(engines, {"SENAME"}, ftString, 30);
        addFields(engines, {"MainURL", "SearchURL", "RegURL"}, ftString, 1000);
        if (!withoutMask)
            addFields(engines, {"SearchMask"}, ftString, 1000);
        addFields(engines, {"RegMask", "LinkPopExpr", "LinkPopMask", "DescrRegExp"}, ftString, 1000);
        addFields(engines, {"RegSkript", "Deskription", "SubmDescrScr", "QueryLanguage"}, ftMemo);
        addFields(engines, {"RegConfirmStr", "RegRules"}, ftString, 255);
        addFields(engines, {"Partial", "CaseSensitive", "UsesIAnalisis", "UsesInRanker", "UsesInSubmiter", "CheckResC"},
                  ftBoolean);
        engines.CreateDataSet();
        // Written in reverse alphabetical order, so finding "Alpha Finder" first after opening
        // shows that the table is sorted by name.
        for (const char *name : {"Zeta Search", "Alpha Finder"}) {
            engines.Append();
            engines.FieldByName("SENAME")->SetAsString(QString::fromLatin1(name));
            engines.FieldByName("MainURL")->SetAsString(QStringLiteral("http://se.test/"));
            engines.Post();
        }
        if (wrapped)
            WriteWrappedData(m_folder + kSeDataFile, engines, 1);
        else
            engines.SaveToFile(m_folder + kSeDataFile);
    }

    void writeFactors()
    {
        DataSet params;
        addFields(params, {"ParId", "Parent"}, ftString, 20);
        addFields(params, {"ParType", "DisplayName"}, ftString, 30);
        addFields(params, {"ParName"}, ftString, 100);
        addFields(params, {"Sort_ID"}, ftInteger);
        addFields(params, {"IsParams", "IsBoolPar"}, ftBoolean);
        params.CreateDataSet();
        // Values follow the order in which the fields were added. The number after the names is
        // Sort_ID: the hidden factor has 1, so it would come first in the report if it were not
        // filtered out.
        params.AppendRecord({"TITLE_LEN", "", "par_title", "Title", "Title length", 2, true, false});
        params.AppendRecord({"__SECRET", "", "", "Hidden", "Hidden", 1, true, false});
        params.AppendRecord({"META_DESC", "", "", "Meta", "Description present", 3, true, true});
        WriteWrappedData(m_folder + kSeParamsFile, params, 1);

        DataSet limits;
        addFields(limits, {"ParId", "MessageID", "MessageIDmin", "MessageIDmax"}, ftString, 20);
        addFields(limits, {"SeName"}, ftString, 30);
        addFields(limits, {"MinValue", "MaxValue"}, ftInteger);
        addFields(limits, {"Controled", "Controledmin", "Controledmax"}, ftBoolean);
        addFields(limits, {"MessageText", "MessageTextmin", "MessageTextmax"}, ftMemo);
        limits.CreateDataSet();
        // Fills only the key and the two bounds; the message and control fields of the row stay
        // null.
        const auto limit = [&](const char *par, const char *engine, int min, int max) {
            limits.Append();
            limits.FieldByName("ParId")->SetAsString(QString::fromLatin1(par));
            limits.FieldByName("SeName")->SetAsString(QString::fromLatin1(engine));
            limits.FieldByName("MinValue")->SetAsInteger(min);
            limits.FieldByName("MaxValue")->SetAsInteger(max);
            limits.Post();
        };
        // The minimum is above the maximum here, and the average must still come out as (10 + 3) /
        // 2 = 6. The next row gives (-3 + 0) / 2 = -1, so the division rounds towards zero and not
        // down to -2.
        limit("TITLE_LEN", "Alpha Finder", 10, 3);
        limit("TITLE_LEN", "Zeta Search", -3, 0);
        limit("META_DESC", "Alpha Finder", 1, 1);
        limit("__SECRET", "Alpha Finder", 0, 9);
        limits.SaveToFile(m_folder + kParDescrFile);
    }

    QTemporaryDir m_dir;
    QString m_folder;
};

TEST_F(SeDatabase, BareAndWrappedEnginesOpenAlike)
{
    for (const bool wrapped : {false, true}) {
        writeEngines(wrapped);
        writeFactors();
        TdmSeData db;
        ASSERT_TRUE(db.OpenDatabase(m_folder, true)) << wrapped;
        ASSERT_EQ(db.cdsSearchEngine.RecordCount(), 2);
        db.cdsSearchEngine.First();
        EXPECT_EQ(db.cdsSearchEngine.FieldByName("SENAME")->AsString(), QStringLiteral("Alpha Finder")) << wrapped;
        EXPECT_TRUE(db.cdsSearchEngine.ReadOnly);
    }
}

TEST_F(SeDatabase, LimitsFollowTheEngineAndTheFactor)
{
    writeEngines(false);
    writeFactors();
    TdmSeData db;
    int changes = 0;
    // Set before the database is opened, so changes of factor during opening are counted too.
    db.OnFactorChange = [&](TdmSeData &) { ++changes; };
    db.OpenDatabase(m_folder, true);

    // Hidden factors never show; the rest in report order.
    QStringList factors;
    for (db.cdsParams.First(); !db.cdsParams.Eof(); db.cdsParams.Next())
        factors << db.cdsParams.FieldByName("ParId")->AsString();
    EXPECT_EQ(factors, (QStringList{"TITLE_LEN", "META_DESC"}));

    const struct
    {
        const char *engine;
        const char *factor;
        int count;
        int aver;
        // The upper bound that the MinValue field accepts: 1 for the yes/no factor and 0 for the
        // other. It follows the factor alone, since "Zeta Search" has 1 for META_DESC without
        // having a limit row.
        double maxAllowed;
    } cases[] = {
        {"Alpha Finder", "TITLE_LEN", 1, 6, 0},
        {"Zeta Search", "TITLE_LEN", 1, -1, 0},
        {"Alpha Finder", "META_DESC", 1, 1, 1},
        {"Zeta Search", "META_DESC", 0, 0, 1},
    };
    for (const auto &c : cases) {
        // Moving the two cursors is all that happens here. The limit table must follow by itself,
        // without a refresh call.
        ASSERT_TRUE(db.cdsSearchEngine.Locate("SENAME", QString::fromLatin1(c.engine)));
        ASSERT_TRUE(db.cdsParams.Locate("ParId", QString::fromLatin1(c.factor)));
        EXPECT_EQ(db.cdsParDescr.RecordCount(), c.count) << c.engine << c.factor;
        EXPECT_EQ(db.cdsParDescr.FieldByName("MinValue")->MaxValue, c.maxAllowed) << c.engine << c.factor;
        // With no limit row there is no record to read an average from.
        if (c.count) {
            db.cdsParDescr.First();
            EXPECT_EQ(db.cdsParDescr.FieldByName("AverValue")->AsInteger(), c.aver) << c.engine << c.factor;
        }
    }
    EXPECT_GT(changes, 0);

    // The toggle brings back the factor whose name starts with two underscores, making three.
    db.ToggleHiddenFactors();
    EXPECT_EQ(db.cdsParams.RecordCount(), 3);
    db.HideAdditionalFactors();
    // The star at the end matches any rest of the name, so whole groups of factors are hidden by
    // prefix.
    EXPECT_EQ(db.cdsParams.Filter(), QStringLiteral("ParID <> '__*' and ParID <> 'ADDP_*'"));
    EXPECT_EQ(db.cdsParams.RecordCount(), 2);
}

TEST_F(SeDatabase, MissingOrUnreadableFilesAreRefusedByName)
{
    // One object goes through all three attempts, so a failed opening must leave it able to try
    // again.
    TdmSeData db;
    try {
        db.OpenDatabase(m_folder, true);
        FAIL() << "no error";
    } catch (const EDatabaseError &e) {
        // The folder is still empty. The engine file is the one reported, with its full path.
        EXPECT_EQ(e.message(), QStringLiteral("File ") + m_folder + QStringLiteral("SeData.cds not exists !"));
    }

    // Now the file exists but holds no dataset, which has to give a different message from an
    // absent file.
    QFile junk(m_folder + kSeDataFile);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a dataset");
    junk.close();
    try {
        db.OpenDatabase(m_folder, true);
        FAIL() << "no error";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Can not open file ") + m_folder + QStringLiteral("SeData.cds"));
    }

    // A packet without a field the tools read.
    writeEngines(false, true);
    // With the factor files in place, the missing field is the only reason left for the refusal.
    writeFactors();
    EXPECT_THROW(db.OpenDatabase(m_folder, true), EDatabaseError);
}

TEST(SeLists, PlainListsAndTheInternationalFilter)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("IntSe.lst"));
    QFile list(file);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // Mixes both kinds of line end. Neither may leave a carriage return in a name, and the last
    // newline must not add an empty name.
    list.write("Alpha Finder\r\nZeta Search\n");
    list.close();
    const QStringList intSe = ReadEngineList(file);
    EXPECT_EQ(intSe, (QStringList{"Alpha Finder", "Zeta Search"}));
    EXPECT_TRUE(ReadEngineList(dir.filePath(QStringLiteral("missing.lst"))).isEmpty());

    // "Local" is absent from the international list, so it alone tells the filtered result from
    // the full one. An empty list filters nothing, so a missing list file, which reads as empty,
    // leaves all engines available.
    const QStringList all{"Alpha Finder", "Local", "Zeta Search"};
    EXPECT_EQ(InternationalEngines(all, intSe, true), intSe);
    EXPECT_EQ(InternationalEngines(all, intSe, false), all);
    EXPECT_EQ(InternationalEngines(all, QStringList(), true), all);
}

} // namespace
