// The engine list frame on a small database: the two modes' filters and
// order, check lists and the remembered engine, the international filter,
// the selected engine's values and the records handed to a run.

#include "tools/searchengine/ui/SeListBox.h"

#include "platform/dataset/WrappedData.h"
#include "tools/searchengine/SeData.h"
#include "tools/searchengine/SeTaskList.h"
#include "tests/shared/zbcommon/QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using namespace zb::dataset;

namespace {

// Runs the engine list frame against a small database that is built afresh for each test. The
// fixture writes six engines into a temporary folder, a test opens a frame there through
// Initialize, and then compares the rows, the check list and the callbacks with expected values.
// Passing true to Initialize gives the checkable list of ranker engines, false the
// single-selection list of analysis engines. Callbacks are set before Initialize where its own
// events count, and list files are written before it runs. Numbers in a check list are row
// positions in the sorted list, not record positions in the database.
struct Engine
{
    const char *Name;
    bool Ranker;
    bool Analysis;
    const char *MainUrl;
    bool CheckResC;
};

// Stored out of name order on purpose: the frame orders by SENAME.
const Engine kEngines[] = {
    {"Delta", true, true, "http://delta.test/", false},
    {"alpha", true, true, "alpha.test/", true},
    {"Charlie", true, true, "http://www.charlie.test/s", true},
    {"Bravo", true, false, "http://bravo.test/", false},
    {"Echo", false, true, "http://echo.test/", false},
    {"Foxtrot", true, true, "http://foxtrot.test/", false},
};

class SeListBoxTest : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running. The two subfolders are made up front
    // because QFile::open creates a file but not its folder.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The trailing slash lets the file name constants be appended directly, here and in
        // writeList.
        m_path = m_dir.path() + QLatin1Char('/');
        QDir().mkpath(m_path + QStringLiteral("Ranker"));
        QDir().mkpath(m_path + QStringLiteral("Analyzer"));
        DataSet engines;
        engines.FieldDefs().Add(QStringLiteral("SENAME"), ftString, 30);
        for (const char *f : {"MainURL", "SearchURL", "SearchMask", "LinkPopExpr", "LinkPopMask"})
            engines.FieldDefs().Add(QString::fromLatin1(f), ftString, 200);
        for (const char *f : {"CaseSensitive", "Partial", "CheckResC", "UsesInRanker", "UsesIAnalisis"})
            engines.FieldDefs().Add(QString::fromLatin1(f), ftBoolean);
        // The table is built from the field definitions, so they must be complete by now.
        engines.CreateDataSet();
        for (const Engine &e : kEngines) {
            engines.Append();
            const QString name = QString::fromLatin1(e.Name);
            engines.FieldByName(QStringLiteral("SENAME"))->SetAsString(name);
            engines.FieldByName(QStringLiteral("MainURL"))->SetAsString(QString::fromLatin1(e.MainUrl));
            // This value and the three below contain the engine's name, so a value read from the
            // wrong record shows up in a comparison.
            engines.FieldByName(QStringLiteral("SearchURL"))->SetAsString(QStringLiteral("http://q.test/?q=") + name);
            engines.FieldByName(QStringLiteral("SearchMask"))->SetAsString(QStringLiteral("mask ") + name);
            engines.FieldByName(QStringLiteral("LinkPopExpr"))->SetAsString(QStringLiteral("expr ") + name);
            engines.FieldByName(QStringLiteral("LinkPopMask"))->SetAsString(QStringLiteral("total ") + name);
            // CaseSensitive and Partial are the same for each engine but differ from each other,
            // so swapping the two fields would be noticed.
            engines.FieldByName(QStringLiteral("CaseSensitive"))->SetAsBoolean(true);
            engines.FieldByName(QStringLiteral("Partial"))->SetAsBoolean(false);
            engines.FieldByName(QStringLiteral("CheckResC"))->SetAsBoolean(e.CheckResC);
            engines.FieldByName(QStringLiteral("UsesInRanker"))->SetAsBoolean(e.Ranker);
            engines.FieldByName(QStringLiteral("UsesIAnalisis"))->SetAsBoolean(e.Analysis);
            engines.Post();
        }
        engines.SaveToFile(m_path + kSeDataFile);
    }

    // Writes the bytes unchanged, without text mode, so the CR LF line ends of a case reach the
    // frame as given. The file is closed when f goes out of scope. A failed ASSERT leaves only
    // this helper, and the calling test runs on.
    void writeList(const QString &File, const QByteArray &Text)
    {
        QFile f(m_path + File);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Text);
    }

    // Reads column 0 of the top-level rows from top to bottom, so a comparison checks both the
    // filter and the order.
    static QStringList shown(const TSeListBox &Box)
    {
        QStringList names;
        for (int i = 0; i < Box.SLV->topLevelItemCount(); ++i)
            names << Box.SLV->topLevelItem(i)->text(0);
        return names;
    }

    // Deletes the folder with its files when the fixture is destroyed.
    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(SeListBoxTest, MultipleModeListsRankerEnginesByNameAndKeepsCheckLists)
{
    TSeListBox box;
    int selects = 0;
    // Set before Initialize so that the one selection event fired while the list is filled is
    // counted.
    box.OnSelectSe = [&](QObject *) { ++selects; };
    box.Initialize(m_path, true);
    EXPECT_EQ(selects, 1);
    EXPECT_FALSE(box.pnToolBar->isHidden());
    EXPECT_EQ(box.SLV->headerItem()->text(0), QStringLiteral("Search Engines"));
    // Echo is absent because its Ranker flag is false. The order ignores case: comparing character
    // codes would put alpha after Foxtrot.
    EXPECT_EQ(shown(box), QStringList({"alpha", "Bravo", "Charlie", "Delta", "Foxtrot"}));

    // A check mark the user sets is told with the list as sender; the
    // frame's own changes are not.
    std::vector<QObject *> checkSenders;
    box.OnCheckClickSe = [&](QObject *Sender) { checkSenders.push_back(Sender); };
    // Changing the item directly stands in for the user's click. Row 2 is Charlie, so the check
    // list becomes "2".
    box.SLV->topLevelItem(2)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(checkSenders, std::vector<QObject *>{box.SLV});
    EXPECT_EQ(box.GetCheckedList(), QStringLiteral("2"));

    // The numbers come unsorted and with blanks, and are read back in row order without them: " 3,
    // 1" gives "1,3". The sender count stays at 1 because setting marks from code is not reported.
    box.SetCheckedList(QStringLiteral(" 3, 1"));
    EXPECT_EQ(checkSenders.size(), 1u);
    EXPECT_EQ(box.GetCheckedList(), QStringLiteral("1,3"));
    EXPECT_EQ(box.RememberedEngine(), 3);
    EXPECT_TRUE(box.HasChecked());
    // An empty list clears the marks and also the remembered engine, which goes from 3 to -1.
    box.SetCheckedList(QString());
    EXPECT_EQ(box.GetCheckedList(), QString());
    EXPECT_EQ(box.RememberedEngine(), -1);
    EXPECT_FALSE(box.HasChecked());

    // A second call does nothing while the database is open.
    box.Initialize(m_path, false);
    // The second call asked for single mode, so a mode that is still multiple shows that the call
    // was ignored, not repeated.
    EXPECT_TRUE(box.Multiple());
    EXPECT_EQ(selects, 1);
}

TEST_F(SeListBoxTest, InternationalOnlyFiltersByListWithoutCaseAndClearsChecks)
{
    struct Case
    {
        const char *Name;
        const char *List;  // nullptr: no file
        QStringList Expected;
    };
    // The international list can only narrow the ranker engines: Echo is named in the last case
    // but is not a ranker engine, so alpha and Delta remain. A missing or empty list filters
    // nothing.
    const Case cases[] = {
        {"missing list", nullptr, {"alpha", "Bravo", "Charlie", "Delta", "Foxtrot"}},
        {"empty list", "", {"alpha", "Bravo", "Charlie", "Delta", "Foxtrot"}},
        {"names in other case", "ALPHA\r\ndelta\r\nEcho\r\n", {"alpha", "Delta"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share one folder, so the list of the previous case has to go first.
        QFile::remove(m_path + kIntSeFile);
        // Tests the pointer, not the text: "" is not null and produces an empty file, while
        // nullptr leaves no file at all.
        if (c.List)
            writeList(kIntSeFile, c.List);
        TSeListBox box;
        int checkClicks = 0;
        int internationalClicks = 0;
        box.OnCheckClickSe = [&](QObject *) { ++checkClicks; };
        box.OnInternationalCheckBox = [&](QObject *) { ++internationalClicks; };
        box.Initialize(m_path, true);
        // The button checks all five rows but reports once, not once per row.
        box.ToolButton1->click();
        EXPECT_EQ(checkClicks, 1);
        EXPECT_EQ(box.GetCheckedList(), QStringLiteral("0,1,2,3,4"));
        box.InternationalCheckBox->click();
        EXPECT_EQ(internationalClicks, 1);
        EXPECT_EQ(shown(box), c.Expected);
        // The marks are gone even in the first two cases, where the same five rows stay. Clearing
        // them is not reported as a check click, so that count stays at 1.
        EXPECT_FALSE(box.HasChecked());
        EXPECT_EQ(checkClicks, 1);
    }
}

TEST_F(SeListBoxTest, SingleModeOrderIsTotalListedFirstThenDatabaseOrder)
{
    struct Case
    {
        const char *Name;
        const char *OptSort;
        QStringList Expected;
    };
    // Analysis engines: alpha, Charlie, Delta, Echo, Foxtrot.
    const Case cases[] = {
        {"no order list", nullptr, {"alpha", "Charlie", "Delta", "Echo", "Foxtrot"}},
        {"all listed", "Foxtrot\nEcho\nDelta\nCharlie\nAlpha\n", {"Foxtrot", "Echo", "Delta", "Charlie", "alpha"}},
        {"some listed", "echo\nAlpha\n", {"Echo", "alpha", "Charlie", "Delta", "Foxtrot"}},
        {"unknown names and gaps", "Zulu\nDelta\nBravo\nCharlie\n", {"Delta", "Charlie", "alpha", "Echo", "Foxtrot"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // Removes the order list left by the previous case, since the folder is shared.
        QFile::remove(m_path + kOptSortFile);
        if (c.OptSort)
            writeList(kOptSortFile, c.OptSort);
        TSeListBox box;
        box.Initialize(m_path, false);
        EXPECT_TRUE(box.pnToolBar->isHidden());
        // In the last case Zulu is not in the database and Bravo is not an analysis engine, so
        // both are passed over. Delta and Charlie keep their listed order, and alpha, Echo and
        // Foxtrot follow by name. Listed names match without regard to case, as "echo" and "Alpha"
        // show.
        EXPECT_EQ(shown(box), c.Expected);
    }

    // The order is a strict weak ordering, unlisted (-1) included.
    const int keys[] = {-1, 0, 1, 2, -1, 5};
    // Tries every pair and triple of the keys. Standard sorting has undefined behaviour if the
    // comparison is not a strict weak ordering. The value -1 appears twice so that two different
    // unlisted engines are compared as well.
    for (int a : keys) {
        EXPECT_FALSE(TSeListBox::OrderLess(a, a));
        for (int b : keys) {
            if (TSeListBox::OrderLess(a, b)) {
                EXPECT_FALSE(TSeListBox::OrderLess(b, a)) << a << " " << b;
            }
            for (int c : keys) {
                if (TSeListBox::OrderLess(a, b) && TSeListBox::OrderLess(b, c)) {
                    EXPECT_TRUE(TSeListBox::OrderLess(a, c)) << a << " " << b << " " << c;
                }
                // Two keys are equivalent when neither is less than the other. This relation must
                // carry over too: if a matches b and b matches c, then a must match c.
                const bool ab = !TSeListBox::OrderLess(a, b) && !TSeListBox::OrderLess(b, a);
                const bool bc = !TSeListBox::OrderLess(b, c) && !TSeListBox::OrderLess(c, b);
                const bool ac = !TSeListBox::OrderLess(a, c) && !TSeListBox::OrderLess(c, a);
                if (ab && bc) {
                    EXPECT_TRUE(ac) << a << " " << b << " " << c;
                }
            }
        }
    }
}

TEST_F(SeListBoxTest, SingleModeSelectionKeepsEngineValuesWithoutHttp)
{
    TSeListBox box;
    std::vector<QObject *> senders;
    box.OnSelectSe = [&](QObject *Sender) { senders.push_back(Sender); };
    box.Initialize(m_path, false);

    struct Case
    {
        const char *Text;
        int Remembered;
    };
    // Text that is no number and a negative number both fall back to 0, and blanks around a number
    // are ignored.
    const Case remembered[] = {{"4", 4}, {"abc", 0}, {"-1", 0}, {" 2 ", 2}};
    for (const Case &c : remembered) {
        box.SetCheckedList(QString::fromLatin1(c.Text));
        EXPECT_EQ(box.RememberedEngine(), c.Remembered) << c.Text;
    }

    // In single mode SetCheckedList only remembers a number. The last case left 2 remembered, yet
    // nothing is selected, which reads as "-1".
    EXPECT_EQ(box.GetCheckedList(), QStringLiteral("-1"));
    box.SelectEngine(1);  // Charlie
    EXPECT_EQ(box.GetCheckedList(), QStringLiteral("1"));
    EXPECT_EQ(box.CurrentEngine().SENAME, QStringLiteral("Charlie"));
    EXPECT_EQ(box.CurrentEngine().MainURL, QStringLiteral("www.charlie.test/s"));
    EXPECT_EQ(box.CurrentEngine().SearchURL, QStringLiteral("http://q.test/?q=Charlie"));
    EXPECT_EQ(box.CurrentEngine().LinkPopExpr, QStringLiteral("expr Charlie"));
    EXPECT_TRUE(box.CurrentEngine().CaseSensitive);
    EXPECT_FALSE(box.CurrentEngine().Partial);
    // Calling back() on an empty vector is undefined, so the test must stop here if no event came.
    ASSERT_FALSE(senders.empty());
    EXPECT_EQ(senders.back(), box.SLV);
    EXPECT_FALSE(box.SLV->topLevelItem(1)->icon(0).isNull());

    box.SelectEngine(-1);  // keeps the remembered engine
    EXPECT_EQ(box.GetCheckedList(), QStringLiteral("1"));
    box.SelectEngine(0);
    // This address is stored without a scheme and comes through unchanged.
    EXPECT_EQ(box.CurrentEngine().MainURL, QStringLiteral("alpha.test/"));
    // The icon marks the selected row, so it has to leave row 1 when row 0 is chosen.
    EXPECT_TRUE(box.SLV->topLevelItem(1)->icon(0).isNull());
    EXPECT_FALSE(box.SLV->topLevelItem(0)->icon(0).isNull());
}

TEST_F(SeListBoxTest, CheckedEnginesBecomeRunRecords)
{
    TSeListBox box;
    box.Initialize(m_path, true);
    box.SetCheckedList(QStringLiteral("2,0,4"));
    TSeInfoList engines;
    // Put in beforehand to show that GetSeInfoList replaces the contents: the count below is 3,
    // not 4.
    engines.Add(NewSearchEngineStru(QStringLiteral("stale"), {}, {}, {}, {}));
    box.GetSeInfoList(engines);
    // The loop below reads three records by index, so a wrong count must end the test.
    ASSERT_EQ(engines.Count(), 3);
    const struct
    {
        const char *Name;
        const char *MainUrl;
        // Comes from the CheckResC field, which is true for alpha and Charlie and false for
        // Foxtrot.
        bool CheckTotal;
    } expected[] = {{"alpha", "alpha.test/", true},
                    {"Charlie", "www.charlie.test/s", true},
                    {"Foxtrot", "foxtrot.test/", false}};
    // Records follow row order, not the order "2,0,4" in which the rows were given: rows 0, 2 and
    // 4 are alpha, Charlie and Foxtrot.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(engines.Items(i)->Name, QString::fromLatin1(expected[i].Name));
        EXPECT_EQ(engines.Items(i)->MainURL, QString::fromLatin1(expected[i].MainUrl));
        EXPECT_EQ(engines.Items(i)->SearchURL, QStringLiteral("http://q.test/?q=") + QString::fromLatin1(expected[i].Name));
        EXPECT_EQ(engines.Items(i)->SearchMask, QStringLiteral("mask ") + QString::fromLatin1(expected[i].Name));
        EXPECT_EQ(engines.Items(i)->LinkPopMask, QStringLiteral("total ") + QString::fromLatin1(expected[i].Name));
        EXPECT_EQ(engines.Items(i)->CheckTotal, expected[i].CheckTotal);
    }
}

TEST_F(SeListBoxTest, MissingDatabaseRaisesItsPath)
{
    QFile::remove(m_path + kSeDataFile);
    // Declared outside the try block so that the frame outlives the exception and its empty list
    // can be checked.
    TSeListBox box;
    try {
        box.Initialize(m_path, true);
        // Reached only when Initialize returns without throwing.
        FAIL() << "no error";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Search Engine Database files '%1' not found !").arg(m_path + kSeDataFile));
    }
    EXPECT_EQ(box.SLV->topLevelItemCount(), 0);
}

} // namespace
