// The report archive frame on a small archive written the way the ranking
// tool writes it: the four groupings with their images, the profile filter,
// deleting a group with its files, selecting reports, and an archive that
// cannot be read.

#include "tools/searchengine/ui/ArchiveBox.h"

#include "platform/text/DateTime.h"
#include "platform/ui/Dialogs.h"
#include "tools/searchengine/ui/WebBox.h"
#include "tests/shared/zbcommon/QtPrinters.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using zb::platform::encodeDate;
using zb::platform::encodeTime;
using zb::platform::formatDateTime;

namespace {

// A name relative to the root folder; the manager and the frame both get the root separately.
const QString kArchive = QStringLiteral("RancingRepArc.rpa");
// Serves as the stream name and as the start of the report file names, so the first file is
// RankingReportsRep-1.htm.
const QString kStream = QStringLiteral("RankingReports");
const QString kByEngine = QStringLiteral("By Search Engine.");
const QString kByPage = QStringLiteral("By Page and Keyword.");

// One archive entry in plain form. When is a date and a time of day added into one number, and an
// empty KeyWords means that the caption carries no keywords.
struct Report
{
    double When;
    QString Title;
    QString Profile;
    QString Page;
    QString KeyWords;
};

// Year and month are fixed, so the tests name a moment by day, hour and minute only.
double at(int Day, int Hour, int Minute)
{
    return encodeDate(2026, 3, Day) + encodeTime(Hour, Minute, 0, 0);
}

// Expected captions are made with formatDateTime and not written out, so they follow the date
// format in force where the test runs. The same holds for time() below.
QString day(int Day)
{
    return formatDateTime(QStringLiteral("dddddd"), encodeDate(2026, 3, Day));
}

QString time(int Hour, int Minute)
{
    return formatDateTime(QStringLiteral("t"), encodeTime(Hour, Minute, 0, 0));
}

// The tree as indented lines "text [image]".
QStringList treeLines(QTreeWidget *Tree)
{
    QStringList lines;
    // A std::function, because the lambda has to call itself. It visits a node before its children
    // and indents by two spaces a level, so one list comparison checks order, nesting, captions
    // and images together.
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *Item, int Depth) {
        lines << QString(Depth * 2, QLatin1Char(' ')) + Item->text(0) + QStringLiteral(" [")
                     + QString::number(Item->data(0, TArchiveBox::kImageRole).toInt()) + QLatin1Char(']');
        for (int i = 0; i < Item->childCount(); ++i)
            walk(Item->child(i), Depth + 1);
    };
    for (int i = 0; i < Tree->topLevelItemCount(); ++i)
        walk(Tree->topLevelItem(i), 0);
    return lines;
}

class ArchiveBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The slash at the end is needed, as file names are appended to the root directly.
        m_root = m_dir.path() + QLatin1Char('/');
        // In the archive's order; the third is older than the one before it.
        writeArchive({{at(2, 10, 5), kByEngine, "Daily", "http://site.test/", ""},
                      {at(2, 10, 5), kByPage, "Daily", "http://site.test/a.htm", ""},
                      {at(2, 0, 30), kByEngine, "Weekly", "http://site.test/", ""},
                      {at(3, 15, 10), kByEngine, "Weekly", "http://site.test/a.htm", "seo tools"}});
        // The page shown when there is no report to show. It exists on disk, so it can really be
        // loaded.
        QFile absent(m_root + QStringLiteral("Absent.html"));
        ASSERT_TRUE(absent.open(QIODevice::WriteOnly));
        absent.write("<html>absent</html>");
    }

    // The hook may capture local variables of a test by reference. It is removed after each test
    // so that a later dialog cannot call into variables that are gone.
    void TearDown() override { zb::platform::SetDialogHook(nullptr); }

    // Writes the entries in the given order and creates one file for each. The numbering starts at
    // 1, so report(n) is the nth entry in the list passed in.
    void writeArchive(const std::vector<Report> &Reports)
    {
        TRepArcMenager archive;
        archive.SetRoot(m_root);
        archive.SetRepStream(kStream);
        archive.SetRepFileMask(kStream + QStringLiteral("Rep-"));
        for (const Report &r : Reports) {
            const QString file = archive.GetNextRepFileName();
            TReportItem *item = archive.ReportItems()->Add();
            item->ReportFileName = file;
            item->ReportTitle = r.Title;
            item->ReportDate = r.When;
            item->ProfileDescription = r.Profile;
            item->PageUrl = r.Page;
            item->KeyWords = r.KeyWords;
            QFile f(m_root + file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The content does not matter, but the file must exist: the tests check whether
            // deletion removes it and whether selection falls back when it is missing.
            f.write("<html>report</html>");
        }
        archive.SaveToDocFile(kArchive);
    }

    // Points a frame at the archive but builds nothing, so a test can still set the grouping or
    // the profile before RebuildTree. It is not the fixture's SetUp, which differs only in its
    // first letter.
    void setUp(TArchiveBox &Box)
    {
        Box.SetRoot(m_root);
        Box.SetArcFileName(kArchive);
        Box.SetStream(kStream);
        // The default page is given with its full path, unlike the archive name above.
        Box.SetDefaultRepPage(m_root + QStringLiteral("Absent.html"));
    }

    // Full path of a report file, numbered from 1 in the order of writing.
    QString report(int Number) const { return m_root + kStream + QStringLiteral("Rep-%1.htm").arg(Number); }

    // Finds an exact caption at any depth. The same time or type can occur under several parents,
    // and then the first match is returned; nullptr means there is none.
    static QTreeWidgetItem *find(QTreeWidget *Tree, const QString &Text)
    {
        const QList<QTreeWidgetItem *> found = Tree->findItems(Text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

    QTemporaryDir m_dir;
    QString m_root;
};

TEST_F(ArchiveBoxTest, FourGroupingsBuildTheirTrees)
{
    struct Case
    {
        TGroopTipe Grouping;
        // A pointer to a member, so that each case can name its menu action before the frame it
        // belongs to exists.
        QAction *TArchiveBox::*Look;
        QStringList Expected;
    };
    // A report with keywords carries them in parentheses after its caption.
    const QString seo = time(15, 10) + QStringLiteral("(seo tools)");
    // Image 0 marks a day, 13 a type or page, and 1 to 12 an hour. When grouped by date and time,
    // the 00:30 report is expected under the 10:05 node that precedes it, without a node of its
    // own; the other groupings list it separately with image 12.
    const Case cases[] = {
        {gtDateTime,
         &TArchiveBox::N1,
         {day(2) + " [0]", "  " + time(10, 5) + " [10]", "    " + kByEngine + " [13]", "    " + kByPage + " [13]",
          "    " + kByEngine + " [13]", day(3) + " [0]", "  " + time(15, 10) + " [3]",
          "    " + kByEngine + "(seo tools) [13]"}},
        {gtDateTipe,
         &TArchiveBox::N3,
         {day(2) + " [0]", "  " + kByEngine + " [13]", "    " + time(10, 5) + " [10]", "    " + time(0, 30) + " [12]",
          "  " + kByPage + " [13]", "    " + time(10, 5) + " [10]", day(3) + " [0]", "  " + kByEngine + " [13]",
          "    " + seo + " [3]"}},
        {gtTipe,
         &TArchiveBox::N4,
         {kByEngine + " [13]", "  " + day(2) + " [0]", "    " + time(10, 5) + " [10]", "    " + time(0, 30) + " [12]",
          "  " + day(3) + " [0]", "    " + seo + " [3]", kByPage + " [13]", "  " + day(2) + " [0]",
          "    " + time(10, 5) + " [10]"}},
        {gtWebSitePages,
         &TArchiveBox::N5,
         {"http://site.test/ [13]", "  " + day(2) + " [0]", "    " + time(10, 5) + " [10]",
          "    " + time(0, 30) + " [12]", "http://site.test/a.htm [13]", "  " + day(2) + " [0]",
          "    " + time(10, 5) + " [10]", "  " + day(3) + " [0]", "    " + seo + " [3]"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.Grouping));
        // Each grouping gets a fresh frame, so no checked action or tree node is left over from
        // the case before.
        TArchiveBox box;
        setUp(box);
        box.SetGroopTipe(c.Grouping);
        ASSERT_TRUE(box.RebuildTree());
        EXPECT_EQ(treeLines(box.htvArc), c.Expected);
        EXPECT_TRUE((box.*c.Look)->isChecked());
        // Only the top level is bold, whatever it groups by.
        EXPECT_TRUE(box.htvArc->topLevelItem(0)->font(0).bold());
        EXPECT_FALSE(box.htvArc->topLevelItem(0)->child(0)->font(0).bold());
        EXPECT_TRUE(box.ToolBar->isEnabled());
        // Reports in the archive enable the toolbar, but deleting stays off until a node has been
        // chosen.
        EXPECT_FALSE(box.aDelete->isEnabled());
    }

    // The menu items regroup the tree; the button groups by date and time.
    TArchiveBox box;
    setUp(box);
    ASSERT_TRUE(box.RebuildTree());
    // Triggering the action is enough: the tree is regrouped without another call to RebuildTree.
    box.N4->trigger();
    EXPECT_EQ(box.GroopTipe(), gtTipe);
    EXPECT_EQ(box.htvArc->topLevelItem(0)->text(0), kByEngine);
    box.ToolButton2->click();
    EXPECT_EQ(box.GroopTipe(), gtDateTime);
    EXPECT_TRUE(box.N1->isChecked());
}

TEST_F(ArchiveBoxTest, HourImagesFollowTheClockFace)
{
    // The hour is taken on a twelve-hour face, where 0 and 12 both give 12 and 13 gives 1. The
    // times are all at half past, so the minutes are shown not to round up: 23:30 stays at 11.
    const struct
    {
        int Hour;
        int Image;
    } cases[] = {{0, 12}, {1, 1}, {11, 11}, {12, 12}, {13, 1}, {15, 3}, {23, 11}};
    for (const auto &c : cases)
        EXPECT_EQ(TArchiveBox::HourImage(at(5, c.Hour, 30)), c.Image) << c.Hour;
}

TEST_F(ArchiveBoxTest, ProfileFilterShowsAllOrExactlyOneProfile)
{
    TArchiveBox box;
    setUp(box);
    box.SetGroopTipe(gtDateTipe);
    // Set before the first build, so the filter has to apply to the tree and show as checked in
    // the menu from the start.
    box.SetProfile(QStringLiteral("Weekly"));
    ASSERT_TRUE(box.RebuildTree());
    QStringList captions;
    for (QAction *a : box.pmFilter->actions())
        captions << a->text();
    // The entry for all profiles comes first, then each profile once, although both have two
    // reports. The menu lists Daily even while the filter is on Weekly.
    EXPECT_EQ(captions, QStringList({"<all>", "Daily", "Weekly"}));
    EXPECT_TRUE(box.pmFilter->actions().at(2)->isChecked());
    EXPECT_EQ(treeLines(box.htvArc).size(), 6);  // two days, two types, two reports
    // The only report of this type belongs to Daily.
    EXPECT_EQ(find(box.htvArc, kByPage), nullptr);

    box.pmFilter->actions().at(1)->trigger();  // Daily
    EXPECT_EQ(box.Profile(), QStringLiteral("Daily"));
    EXPECT_NE(find(box.htvArc, kByPage), nullptr);
    // The one report of 3 March belongs to Weekly, so its day node disappears with it.
    EXPECT_EQ(find(box.htvArc, day(3)), nullptr);

    box.ToolButton3->click();  // "<all>"
    EXPECT_TRUE(box.pmFilter->actions().at(0)->isChecked());
    // All four reports again: two days, three type nodes and four times make nine lines.
    EXPECT_EQ(treeLines(box.htvArc).size(), 9);

    // A profile that matches only in letter case shows nothing.
    TArchiveBox other;
    setUp(other);
    other.SetProfile(QStringLiteral("daily"));
    other.RebuildTree();
    EXPECT_EQ(other.htvArc->topLevelItemCount(), 0);

    box.SetShowProfileFilter(false);
    // The frame is never shown, so isVisible() would be false for the button in any case;
    // isHidden() tells whether it was hidden itself. N5 is an action, whose visibility does not
    // depend on a window.
    EXPECT_TRUE(box.ToolButton3->isHidden());
    EXPECT_TRUE(box.N5->isVisible());
}

TEST_F(ArchiveBoxTest, DeletingADayDeletesItsReportsAndFilesAndSaves)
{
    TArchiveBox box;
    setUp(box);
    ASSERT_TRUE(box.RebuildTree());
    QStringList asked;
    int answer = zb::platform::mrNo;
    // The hook answers in place of the user and notes the question. It captures answer by
    // reference, so changing that variable changes the reply to the next dialog.
    zb::platform::SetDialogHook([&](const QString &Message, zb::platform::TMsgDlgType, int) {
        asked << Message;
        return answer;
    });
    box.htvArc->setCurrentItem(find(box.htvArc, day(2)));
    // The node is made current in code, not clicked, so the action is enabled by hand; triggering
    // a disabled action would do nothing.
    box.aDelete->setEnabled(true);
    box.aDelete->trigger();
    EXPECT_EQ(asked, QStringList({"Delete the report(s) ?"}));
    // After the answer No, both the files and the entries must be untouched.
    EXPECT_TRUE(QFile::exists(report(1)));
    EXPECT_EQ(box.Manager().ReportItems()->Count(), 4);

    answer = zb::platform::mrYes;
    box.aDelete->trigger();
    // Reports 1 to 3 are all those of 2 March, across both profiles and both types. What remains
    // is one day with one time and one type, hence three lines.
    for (int n : {1, 2, 3})
        EXPECT_FALSE(QFile::exists(report(n))) << n;
    EXPECT_TRUE(QFile::exists(report(4)));
    EXPECT_EQ(treeLines(box.htvArc).size(), 3);

    // Saved: a fresh frame reads the one report left.
    TArchiveBox reread;
    setUp(reread);
    ASSERT_TRUE(reread.RebuildTree());
    ASSERT_EQ(reread.Manager().ReportItems()->Count(), 1);
    EXPECT_EQ(reread.Manager().ReportItems()->GetItem(0)->KeyWords, QStringLiteral("seo tools"));

    // Deletes the last group. The action is not enabled again here, so it must have stayed enabled
    // after the previous deletion. An archive that has become empty turns the toolbar off.
    box.htvArc->setCurrentItem(box.htvArc->topLevelItem(0));
    box.aDelete->trigger();
    EXPECT_FALSE(QFile::exists(report(4)));
    EXPECT_FALSE(box.ToolBar->isEnabled());
    EXPECT_FALSE(box.GetIsReportsExist());
}

TEST_F(ArchiveBoxTest, SelectingReportsShowsThemOrTheDefaultPage)
{
    TArchiveBox box;
    setUp(box);
    ASSERT_TRUE(box.RebuildTree());

    // SelectReport takes the full path, while the record found through ReportOf holds only the
    // file name relative to the root.
    box.SelectReport(report(2));
    ASSERT_NE(box.htvArc->currentItem(), nullptr);
    EXPECT_EQ(box.ReportOf(box.htvArc->currentItem())->ReportFileName, kStream + QStringLiteral("Rep-2.htm"));
    EXPECT_EQ(box.Fwb->Page(), report(2));
    EXPECT_EQ(box.ActiveReport(), report(2));

    // The archive still lists report 3, but its file is gone, so the default page is shown in its
    // place.
    QFile::remove(report(3));
    box.SelectReport(report(3));
    EXPECT_EQ(box.Fwb->Page(), box.DefaultRepPage());

    // The last report of the profile, without regard to case.
    box.SetProfile(QStringLiteral("daily"));
    box.SelectLastReport();
    // Reports 1 and 2 are the Daily ones, and the later entry wins. Letter case is ignored here,
    // unlike in the filter of the tree.
    EXPECT_EQ(box.ActiveReport(), report(2));
    box.SetProfile(QString());
    box.SelectLastReport();
    // An empty profile stands for all of them, so the last entry of the whole archive is chosen.
    EXPECT_EQ(box.ActiveReport(), report(4));
    box.SetProfile(QStringLiteral("Nobody"));
    box.SelectLastReport();
    // With no matching report the default page itself becomes the active report.
    EXPECT_EQ(box.ActiveReport(), box.DefaultRepPage());

    box.SetProfile(QString());
    // Setting the active report must also move the selection in the tree, not just load the page.
    box.SetActiveReport(report(4));
    ASSERT_NE(box.htvArc->currentItem(), nullptr);
    EXPECT_EQ(box.ReportOf(box.htvArc->currentItem())->KeyWords, QStringLiteral("seo tools"));
    EXPECT_EQ(box.Fwb->Page(), report(4));

    // A click on a report node shows it.
    box.htvArc->setCurrentItem(find(box.htvArc, kByPage));
    // Making an item current does not emit itemClicked, so the signal is sent by hand. Only one
    // report has this type, number 2, so that is the page expected.
    Q_EMIT box.htvArc->itemClicked(box.htvArc->currentItem(), 0);
    EXPECT_TRUE(box.aDelete->isEnabled());
    EXPECT_EQ(box.Fwb->Page(), report(2));
}

TEST_F(ArchiveBoxTest, UnreadableArchiveClearsTheTree)
{
    // Two ways to be unreadable: bytes that are no archive, and a file without any bytes. Both
    // must end in the same cleared state.
    const struct
    {
        const char *Name;
        QByteArray Bytes;
    } cases[] = {{"garbage", QByteArray("not an archive at all")}, {"empty file", QByteArray()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Overwrites the valid archive from SetUp; Truncate makes sure none of its bytes remain.
        QFile f(m_root + kArchive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.Bytes);
        // Closed before the frame is built, so that the bytes are on disk when the archive is
        // read.
        f.close();
        TArchiveBox box;
        setUp(box);
        // A bad archive is reported through the return value, with no exception reaching the
        // caller.
        EXPECT_FALSE(box.RebuildTree());
        EXPECT_EQ(box.htvArc->topLevelItemCount(), 0);
        EXPECT_FALSE(box.ToolBar->isEnabled());
        EXPECT_FALSE(box.GetIsReportsExist());
        // One entry remains in the filter menu even without a single profile.
        EXPECT_EQ(box.pmFilter->actions().size(), 1);
    }
}

// The given number is a base to which each part adds its own offset: 300 for the toolbar, 320 for
// the tree and 330 for the toolbar of the web view. No archive is needed, so setUp is not called.
TEST_F(ArchiveBoxTest, MinHelpContextReachesTreeToolbarAndWebView)
{
    TArchiveBox box;
    box.SetMinHelpContext(4000);
    EXPECT_EQ(box.htvArc->property("HelpContext").toInt(), 4320);
    EXPECT_EQ(box.ToolBar->property("HelpContext").toInt(), 4300);
    EXPECT_EQ(box.Fwb->ToolBar1->property("HelpContext").toInt(), 4330);
}

} // namespace
