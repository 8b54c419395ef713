// The audit window's lists over a scanned local site: the five list modes,
// the five filters with their hints and status texts, the scan marks, the
// sort orders and the clipboard. One scan serves every case: the site is
// scanned once per test suite and the window kept.

#include "tools/audit/ui/AuditLayout.h"
#include "tests/tools/audit/ui/WindowParts.h"
#include "tools/audit/ui/AuditLists.h"
#include "tools/audit/ui/frmAudit.h"

#include "host/core/Queue.h"
#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"
#include "testing/httpserver/TestHttpServer.h"
#include "testing/zbscan/LocalHost.h"
#include "tests/components/ComponentsTestSupport.h"
#include "tests/shared/zbcommon/QtPrinters.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

using zb::testing::ScriptedReply;
using zb::testing::page;
using zb::testing::processEventsUntil;

namespace {

// Creates missing folders and replaces an existing file. The ASSERT ends this function alone, so
// the caller goes on, with the failure recorded for the test.
void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// The site: pages, a missing page, an image, a big image (a slow page), a
// redirect, a page with a form, a chain of pages deeper than the deep-page
// limit (4), a mail address and a page of another host.
class ListsFixture
{
public:
    ListsFixture()
    {
        // The external page comes first, because its address, which contains the port of the
        // second server, is written into the start page below.
        other.setReply("/ext.html", ScriptedReply::text(page("Ext", "outside")));
        const QByteArray ext = otherUrl().toLatin1();
        site.setReply("/", ScriptedReply::text(page("Home",
            "<a href=\"a.html\">a</a> <a href=\"missing.html\">m</a> <img src=\"img.png\">"
            " <a href=\"old.html\">old</a> <a href=\"form.html\">f</a> <a href=\"d1.html\">d</a>"
            " <a href=\"mailto:webmaster@example.com\">mail</a> <a href=\"" + ext + "\">ext</a>"))
                                       .header("Last-Modified", "Tue, 01 Jun 2021 10:00:00 GMT"));
        // A year newer than the start page's date; the test of sorting by date relies on this
        // order.
        site.setReply("/a.html", ScriptedReply::text(page("A", "<img src=\"big.png\"> <a href=\"/\">home</a>"))
                                     .header("Last-Modified", "Wed, 01 Jun 2022 10:00:00 GMT"));
        ScriptedReply png = ScriptedReply::text(QByteArray(300, 'p'));
        png.contentType = "image/png";
        site.setReply("/img.png", png);
        // The content type is in capitals and has a parameter, to try the MIME filter's matching.
        // The 80 * 1024 = 81920 bytes count towards a.html, the page that embeds the image, and
        // make it the one entry of the slow list.
        ScriptedReply big;
        big.contentType = "IMAGE/PNG; charset=binary";
        big.generatedSize = 80 * 1024;
        site.setReply("/big.png", big);
        site.setReply("/old.html", ScriptedReply::redirect("/a.html"));
        site.setReply("/form.html",
                      ScriptedReply::text(page("Form", "<form action=\"/submit\" method=\"post\"><input name=\"q\"></form>")));
        // The start page links to d1 and each of these pages to the next, so page d<i> is i links
        // away from the start: d4 is exactly at the limit of 4, d5 and d6 are beyond it. The sixth
        // page ends the chain.
        for (int i = 1; i <= 6; ++i) {
            const QByteArray next =
                i < 6 ? QByteArray("<a href=\"d" + QByteArray::number(i + 1) + ".html\">next</a>") : QByteArray("end");
            site.setReply("/d" + QByteArray::number(i) + ".html", ScriptedReply::text(page("D" + QByteArray::number(i), next)));
        }
    }
    // Another host name: its pages are external.
    QString otherUrl() const { return QStringLiteral("http://localhost:%1/ext.html").arg(other.port()); }
    zb::testing::TestHttpServer site;
    zb::testing::TestHttpServer other;
};

// The window, its site and the servers are static and shared by the tests of a suite. SetUp()
// resets just the filters and the list mode, so a test that changes something else other tests
// rely on, such as SyncListLimit or ScanState, has to put it back itself.
class AuditListsTest : public ::testing::Test
{
protected:
    // A derived fixture is a suite of its own and inherits this function, so the site is scanned
    // again for it and the static pointers are filled anew.
    static void SetUpTestSuite()
    {
        zb::testing::registerModules({"Tavrin", "Pelagor"});
        // Filter lists of the core folder: a separator and a line that is no number.
        writeFile(zb::platform::corePath() + QStringLiteral("/Dezezev/mime_types.txt"),
                  "text/html pages\nimage/png\n-\napplication/pdf\n");
        // The position of a line, counted from 0 with the separator included, becomes part of the
        // item's name: "404 Not Found" is miHTTPcode_2 and "xyz" is miHTTPcode_4. Both files are
        // written before the window is made, so that they are there when it reads them.
        writeFile(zb::platform::corePath() + QStringLiteral("/Dezezev/http_codes.txt"),
                  "200 OK\n302 Found\n404 Not Found\n-\nxyz\n");
        s_fixture = new ListsFixture;
        s_jobs = new zb::host::TJobManager;
        s_jobs->QueueCreate(4);
        const QStringList params{QStringLiteral("URL=") + s_fixture->site.url(QStringLiteral("/")),
                                 QStringLiteral("DESC=lists"), QStringLiteral("ID=lists")};
        const auto host = zb::com::makeObject<zb::testing::LocalHost>(s_jobs, [params] { return params; }, nullptr);
        s_host = host.get();
        // The smart pointer ends with this function. The additional reference keeps the host alive
        // for the window and is given back in TearDownTestSuite().
        s_host->AddRef();
        s_form = new TAuditForm(s_host, params);
        s_form->resize(1000, 600);
        s_form->show();
        bool finished = false;
        QObject::connect(s_form, &TAuditForm::ScanFinished, [&] { finished = true; });
        s_form->acMainScanExecute();
        // The end of the scan is signalled while jobs may still be counted, so a second wait lets
        // them run out before any test looks at the lists.
        ASSERT_TRUE(processEventsUntil([&] { return finished; }, 60000));
        ASSERT_TRUE(processEventsUntil([] { return s_form->CountJobs() == 0; }, 10000));
    }
    static void TearDownTestSuite()
    {
        // The order is the reverse of the setup: the window goes before the host it uses, the
        // host's reference before the job manager it was made with, and the servers last. The
        // queue is freed before its manager is deleted.
        delete s_form;
        s_form = nullptr;
        s_host->Release();
        s_jobs->QueueFree();
        delete s_jobs;
        delete s_fixture;
    }
    void SetUp() override
    {
        // Stops the test if the setup of the suite failed before the window was made.
        ASSERT_TRUE(s_form);
        // The filters are cleared and applied before the mode is set, so the list of pages is
        // built from records that no filter of an earlier test holds back.
        lists().ClearFilters();
        lists().ApplyFilters();
        lists().SetListMode(lmPages);
    }

    static TAuditLists &lists() { return *s_form->Lists(); }
    static TMainListModel &main() { return *lists().ListModel(); }
    static QString url(const char *path) { return s_fixture->site.url(QLatin1String(path)); }
    static TEntity *record(const QString &Url) { return s_form->Site()->Entities->FindByUrl(Url); }
    // The main list's URLs without the summary row.
    static QStringList shown()
    {
        QStringList out;
        // The summary row stands for no record, so EntityAt() gives null there; that is how it is
        // told from the others.
        for (int r = 0; r < main().rowCount(); ++r)
            if (main().EntityAt(r))
                out << main().Text(r, 0);
        out.sort();
        return out;
    }
    // The records that pass the filters.
    static QStringList passing()
    {
        // Reads the filter marks of the site's records and not the rows of the list, so the result
        // does not depend on the current list mode.
        QStringList out;
        TEntities &e = *s_form->Site()->Entities;
        for (int i = 0; i < e.Count(); ++i)
            if (e.GetItem(i)->FilterMark)
                out << e.GetItem(i)->GetUrl();
        out.sort();
        return out;
    }
    static QAction *item(TAuditFilter &F, const QString &Name)
    {
        for (QAction *a : F.Items)
            if (a->objectName() == Name)
                return a;
        // An unknown name is recorded as a failure and gives null, which callers have to expect.
        ADD_FAILURE() << "no item " << Name.toStdString();
        return nullptr;
    }
    static void check(TAuditFilter &F, const QString &Name)
    {
        // A click toggles the item.
        QAction *a = item(F, Name);
        // Triggering a checked item would uncheck it, so it is triggered only while unchecked.
        // Calling this twice for one item leaves it checked.
        if (a && !a->isChecked())
            a->trigger();
    }
    static void turnOn(TAuditFilter &F)
    {
        // Goes through the filter's menu action, so that the button, the hint and the records'
        // marks follow as they do for a user.
        F.TurnOn->trigger();
    }
    // Takes its list by value and returns it sorted, so the tables of cases can be written in a
    // readable order and still be compared with shown() and passing().
    static QStringList sorted(QStringList L)
    {
        L.sort();
        return L;
    }

    static ListsFixture *s_fixture;
    static zb::host::TJobManager *s_jobs;
    // A plain pointer that owns one reference, taken with AddRef() and given back with Release().
    static IHost *s_host;
    static TAuditForm *s_form;
};

ListsFixture *AuditListsTest::s_fixture = nullptr;
zb::host::TJobManager *AuditListsTest::s_jobs = nullptr;
IHost *AuditListsTest::s_host = nullptr;
TAuditForm *AuditListsTest::s_form = nullptr;

TEST_F(AuditListsTest, EachListModeShowsItsRecordsAndColumns)
{
    const QString ext = s_fixture->otherUrl();
    QStringList deep;
    for (int i = 1; i <= 6; ++i)
        deep << url("/d%1.html").arg(i);
    // An empty second title means that the list has a single column. With summary set, row 0 is
    // the "All pages" or "All URLs" row, which shown() leaves out of the records.
    struct Case
    {
        int mode;
        QStringList records;
        QString first, second;
        bool summary;
    };
    const Case cases[] = {
        // Every record with HTML content: the 404 and the redirect answer
        // with HTML too; the external page is checked, not read.
        {lmPages,
         sorted(QStringList{url("/"), url("/a.html"), url("/form.html"), url("/missing.html"), url("/old.html")}
                + deep),
         QStringLiteral("Page"), QStringLiteral("Status"), true},
        {lmAll,
         sorted(QStringList{url("/"), url("/a.html"), url("/missing.html"), url("/img.png"), url("/big.png"),
                            url("/old.html"), url("/form.html"), QStringLiteral("mailto:webmaster@example.com"), ext}
                + deep),
         QStringLiteral("URL"), QStringLiteral("Status"), true},
        {lmForms, {url("/form.html")}, QStringLiteral("Page"), QString(), false},
        {lmSlow, {url("/a.html")}, QStringLiteral("Page"), QStringLiteral("Download size in bytes"), false},
        // More than 4 links away from the start page (d4 is 4 away).
        {lmDeep, {url("/d5.html"), url("/d6.html")}, QStringLiteral("Page"),
         QStringLiteral("Number of jumps"), false},
    };
    for (const Case &c : cases) {
        // The mode is changed through its action, the way the menu or a button does it.
        lists().ModeAction(c.mode)->trigger();
        EXPECT_EQ(main().Mode(), c.mode);
        EXPECT_EQ(shown(), c.records) << c.mode;
        EXPECT_EQ(main().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), c.first) << c.mode;
        EXPECT_EQ(main().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), c.second) << c.mode;
        EXPECT_EQ(main().columnCount(), c.second.isEmpty() ? 1 : 2) << c.mode;
        EXPECT_EQ(main().HasSummaryRow(), c.summary) << c.mode;
        if (c.summary) {
            EXPECT_EQ(main().Text(0, 0), c.mode == lmPages ? QStringLiteral("All pages") : QStringLiteral("All URLs"));
            EXPECT_EQ(main().index(0, 0).data(StateImageRole).toInt(), 2);
            // After a change of mode the summary row is the selected one.
            EXPECT_TRUE(lists().AuditListView->selectionModel()->isRowSelected(0, {}));
            // the URL column takes the room the status column leaves
            QTableView *view = lists().AuditListView;
            // Lets pending layout work run, since the column widths are measured next; two pixels
            // of difference to the viewport are tolerated.
            QCoreApplication::processEvents();
            EXPECT_GT(view->columnWidth(0), view->columnWidth(1)) << c.mode;
            EXPECT_GE(view->columnWidth(0) + view->columnWidth(1), view->viewport()->width() - 2) << c.mode;
        }
    }
}

TEST_F(AuditListsTest, ALongListIsBuiltOffTheMainThreadAndShownWhole)
{
    // This first list is built directly, within SetListMode(), and serves as the standard for the
    // one built in the background.
    lists().SetListMode(lmAll);
    QStringList direct;
    for (int r = 0; r < main().rowCount(); ++r)
        direct << main().Text(r, 0) + main().Text(r, 1);

    // With a limit of 0 even this short list counts as long and is built off the main thread.
    lists().SyncListLimit = 0;
    int filled = 0;
    // The slot changes a local variable, so the connection is ended before the test returns.
    const auto connection = QObject::connect(&lists(), &TAuditLists::ListFilled, [&] { ++filled; });
    lists().SetListMode(lmAll);
    // Nothing reaches the list before the main thread takes the rows.
    EXPECT_EQ(main().rowCount(), 0);
    ASSERT_TRUE(processEventsUntil([&] { return filled == 1; }));
    QStringList built;
    for (int r = 0; r < main().rowCount(); ++r)
        built << main().Text(r, 0) + main().Text(r, 1);
    // The two ways of building must agree in content and in order, as the rows are compared
    // unsorted.
    EXPECT_EQ(built, direct);
    EXPECT_TRUE(lists().AuditListView->selectionModel()->isRowSelected(0, {}));

    // A newer mode drops the rows of the list built before it.
    lists().SetListMode(lmPages);
    // The mode is changed again before events are processed, so the list of pages is already out
    // of date when its rows could be taken. One more ListFilled is expected, not two: the count
    // goes from 1 to 2.
    lists().SetListMode(lmDeep);
    ASSERT_TRUE(processEventsUntil([&] { return filled == 2; }));
    // Gives a signal of the dropped list the chance to arrive, so that the count checked next
    // would show it.
    QCoreApplication::processEvents();
    EXPECT_EQ(filled, 2);
    EXPECT_EQ(main().Mode(), lmDeep);
    EXPECT_EQ(main().rowCount(), 2);
    // The pair is the sorted column and the direction: column 1 in its first direction, which for
    // this list means the largest figure first.
    EXPECT_EQ(lists().SortState(lists().AuditListView), qMakePair(1, 1));
    QObject::disconnect(connection);
    // The lists object is shared with the other tests, so the limit is put back.
    lists().SyncListLimit = 2000;
}

TEST_F(AuditListsTest, SlowAndDeepListsShowTheirFiguresLargestFirst)
{
    lists().SetListMode(lmDeep);
    ASSERT_EQ(main().rowCount(), 2);
    // The page 6 links away comes before the one 5 away.
    EXPECT_EQ(main().Text(0, 0), url("/d6.html"));
    EXPECT_EQ(main().Text(0, 1), QStringLiteral("6"));
    EXPECT_EQ(main().Text(1, 1), QStringLiteral("5"));
    EXPECT_EQ(main().index(0, 1).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    // A click on the sorted column turns the order round.
    lists().HeaderClicked(lists().AuditListView, 1);
    EXPECT_EQ(main().Text(0, 0), url("/d5.html"));

    lists().SetListMode(lmSlow);
    ASSERT_EQ(main().rowCount(), 1);
    TEntity *a = record(url("/a.html"));
    ASSERT_TRUE(a);
    // The expected text is formatted with the same default locale, so group separators do not make
    // the test depend on the system's settings.
    EXPECT_EQ(main().Text(0, 1), QLocale().toString(double(a->TotalSize), 'f', 0));
    // The total includes the embedded image and so cannot be less than the image's 81920 bytes.
    EXPECT_GE(a->TotalSize, 80 * 1024);
}

TEST_F(AuditListsTest, TheStatusColumnShowsProblemMarksAndSortsByThem)
{
    lists().SetListMode(lmAll);
    const int missing = main().RowOf(record(url("/missing.html")));
    // Row 0 is the summary row, so the record has to be found below it.
    ASSERT_GT(missing, 0);
    EXPECT_EQ(main().index(missing, 1).data(ProblemMarkRole).toInt(), 15);
    // A marked status cell shows its image, not its text.
    EXPECT_TRUE(main().index(missing, 1).data(Qt::DisplayRole).toString().isEmpty());
    // Text() still gives the status in words although the cell's display text is empty; copying
    // and other readers of Text() do not lose it.
    EXPECT_FALSE(main().Text(missing, 1).isEmpty());
    // The first direction: errors first, right after the summary row.
    EXPECT_EQ(main().index(1, 1).data(ProblemMarkRole).toInt(), 15);
    // Marks are turned into ranks, 15 to 0, -3 to 1, 14 to 2 and anything else to 3, and the ranks
    // must not fall from row to row. Marks of 15, -3, -3, 14 would pass as 0, 1, 1, 2; a 15 after
    // a 14 would fail.
    int last = -1;
    for (int r = 1; r < main().rowCount(); ++r) {
        const int mark = main().index(r, 1).data(ProblemMarkRole).toInt();
        const int rank = mark == 15 ? 0 : mark == -3 ? 1 : mark == 14 ? 2 : 3;
        EXPECT_GE(rank, last) << r;
        last = rank;
    }
    // Sorting by a text column keeps the summary row on top, either way.
    for (int click = 0; click < 2; ++click) {
        // The list was sorted by column 1 until now, so the first click here sorts column 0
        // ascending and the second turns it round. The first two records are enough to tell the
        // direction.
        lists().HeaderClicked(lists().AuditListView, 0);
        EXPECT_FALSE(main().EntityAt(0));
        EXPECT_EQ(main().Text(0, 0), QStringLiteral("All URLs"));
        const QString a = main().Text(1, 0), b = main().Text(2, 0);
        EXPECT_EQ(a.compare(b) < 0, click == 0) << a.toStdString() << " " << b.toStdString();
    }
}

TEST_F(AuditListsTest, FiltersPassTheRecordsOfTheirCheckedItems)
{
    const QString mail = QStringLiteral("mailto:webmaster@example.com");
    const QString ext = s_fixture->otherUrl();
    // The filter number is 1 for scheme, 2 for MIME type, 3 for status, 4 for location and 5 for
    // HTTP code. The items are the object names of the menu entries to check.
    struct Case
    {
        const char *what;
        int filter;
        QStringList items;
        QStringList expected;
    };
    // The numbers in the names of the MIME and HTTP items are positions in the data files written
    // for the suite, counted from 0: miMIME_1 is the line "image/png" and miHTTPcode_1 the line
    // "302 Found".
    const Case cases[] = {
        {"scheme e-mail", 1, {QStringLiteral("miSchemeEmail")}, {mail}},
        {"status bad", 3, {QStringLiteral("miStatusBad")}, {url("/missing.html")}},
        {"status redirect", 3, {QStringLiteral("miStatusRedirect")}, {url("/old.html")}},
        {"location external", 4, {QStringLiteral("miLocationExternal")}, sorted({ext, mail})},
        // A case-insensitive prefix: "image/png" matches "IMAGE/PNG; charset=binary".
        {"mime image", 2, {QStringLiteral("miMIME_1")}, sorted({url("/img.png"), url("/big.png")})},
        {"http 404", 5, {QStringLiteral("miHTTPcode_2")}, {url("/missing.html")}},
        {"http 302", 5, {QStringLiteral("miHTTPcode_1")}, {url("/old.html")}},
        // Nothing checked: nothing passes.
        {"empty", 1, {}, {}},
    };
    for (const Case &c : cases) {
        // Without this the filter of the previous case would stay on and be combined with the next
        // one.
        lists().ClearFilters();
        TAuditFilter &f = lists().Filter(c.filter);
        for (const QString &name : c.items)
            check(f, name);
        // The items are checked first and the filter is turned on after them. An active filter
        // with nothing checked passes no record, as the last case shows.
        turnOn(f);
        EXPECT_TRUE(f.Button->isChecked()) << c.what;
        EXPECT_EQ(passing(), c.expected) << c.what;
    }
    // Off again: everything passes.
    lists().ResetFilters();
    EXPECT_EQ(passing().size(), s_form->Site()->Entities->Count());
}

TEST_F(AuditListsTest, OtherPassesTheRecordsThatNoLineMatches)
{
    // The file has three types: HTML, PNG and PDF. "Other" takes the records that match none of
    // them.
    TAuditFilter &mime = lists().Filter(2);
    check(mime, QStringLiteral("miMIMEOther"));
    turnOn(mime);
    const QStringList other = passing();
    // Neither HTML nor PNG: the mail address (no content type) passes,
    // the pages and images do not.
    EXPECT_TRUE(other.contains(QStringLiteral("mailto:webmaster@example.com")));
    EXPECT_FALSE(other.contains(url("/")));
    EXPECT_FALSE(other.contains(url("/img.png")));
    // "Other" and every line checked: all pass.
    for (QAction *a : mime.Items)
        if (!mime.Checked(a->property("Tag").toInt()))
            check(mime, a->objectName());
    EXPECT_EQ(passing().size(), s_form->Site()->Entities->Count());
}

TEST_F(AuditListsTest, AMissingListLeavesOnlyOtherWhichThenPassesEverything)
{
    // A second lists object over the same window, local to this test, so loading from a folder
    // that does not exist leaves the menus of the shared one alone.
    TAuditLists missing(*s_form, s_form->ScanModel());
    missing.LoadFilterData(QStringLiteral("/nonexistent"));
    TAuditFilter &http = missing.Filter(5);
    ASSERT_EQ(http.Items.size(), 1);
    EXPECT_EQ(http.Items[0]->text(), QStringLiteral("Other"));
    // The tag is the item's index in Flags. Index 0 is the filter's own switch, so with no lines
    // from a file "Other" moves up to 1 and two flags are enough.
    EXPECT_EQ(http.Items[0]->property("Tag").toInt(), 1);
    EXPECT_EQ(http.Flags.size(), 2);
    check(http, QStringLiteral("miHTTPOther"));
    http.Button->setChecked(true);
    missing.UpdateFilterButton(http);
    // The settings are taken as a filter object and put to the records directly, so the result
    // does not rest on the marks stored in them.
    zb::audit::ModelFilters filters = missing.CurrentFilters();
    EXPECT_TRUE(filters.http.on);
    EXPECT_TRUE(filters.http.other);
    EXPECT_TRUE(filters.http.all.isEmpty());
    TEntities &e = *s_form->Site()->Entities;
    // With no codes listed no record can match a line, so "Other" covers them all.
    for (int i = 0; i < e.Count(); ++i)
        EXPECT_TRUE(filters.Passes(e.GetItem(i)));
}

TEST_F(AuditListsTest, TheDataFilesBecomeMenuItems)
{
    TAuditFilter &http = lists().Filter(5);
    // Four lines and "Other"; the separator line has no item.
    ASSERT_EQ(http.Items.size(), 5);
    EXPECT_EQ(http.Items[0]->objectName(), QStringLiteral("miHTTPcode_0"));
    EXPECT_EQ(http.Items[0]->text(), QStringLiteral("200 OK"));
    EXPECT_EQ(http.Items[3]->objectName(), QStringLiteral("miHTTPcode_4"));
    EXPECT_EQ(http.Codes[5], -1);  // "xyz" is no number
    EXPECT_EQ(http.Items[4]->property("Tag").toInt(), 6);
    // One switch, five lines with the separator among them, and "Other" at index 6 make seven
    // flags.
    EXPECT_EQ(http.Flags.size(), 7);
    EXPECT_EQ(lists().Filter(2).Texts[1], QStringLiteral("text/html"));
    EXPECT_EQ(lists().Filter(1).Flags.size(), 7);
    EXPECT_EQ(lists().Filter(3).Flags.size(), 8);
    EXPECT_EQ(lists().Filter(4).Flags.size(), 3);
}

TEST_F(AuditListsTest, HintsAndStatusTextFollowTheFilters)
{
    TAuditFilter &status = lists().Filter(3);
    EXPECT_EQ(status.Button->toolTip(), QStringLiteral("Status"));
    turnOn(status);
    EXPECT_EQ(status.Button->toolTip(), QStringLiteral("Empty filter"));
    EXPECT_TRUE(status.TurnOff->isVisible());
    EXPECT_FALSE(status.TurnOn->isVisible());
    // In Flags 2 means on or checked and 1 means off or unchecked; index 0 is the filter itself.
    EXPECT_EQ(status.Flags[0], 2);
    EXPECT_EQ(s_form->PanelText(TAuditForm::spMessage), QStringLiteral("Filtered links: 0"));
    check(status, QStringLiteral("miStatusGood"));
    check(status, QStringLiteral("miStatusBad"));
    // The hint names the checked items, one to a line, and follows each change while the filter is
    // on.
    EXPECT_EQ(status.Button->toolTip(), QStringLiteral("Filtered:\r\n\r\nGood\r\nBad"));

    // Bad with the MIME filter on: the red warning.
    turnOn(lists().Filter(2));
    EXPECT_EQ(s_form->PanelText(TAuditForm::spMessage),
              QStringLiteral("#ERROR#This combination of filters always results in an empty list of links"));
    // The panel's text keeps the "#ERROR#" prefix, while the label that shows it drops the prefix
    // and turns red instead.
    auto *panel = s_form->findChild<QLabel *>(QStringLiteral("StatusPanel7"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->text(), QStringLiteral("This combination of filters always results in an empty list of links"));
    EXPECT_TRUE(panel->styleSheet().contains(QStringLiteral("red")));
    // Off: the hint comes back, the panel is empty and plain.
    lists().Filter(2).TurnOff->trigger();
    status.TurnOff->trigger();
    EXPECT_EQ(status.Button->toolTip(), QStringLiteral("Status"));
    EXPECT_EQ(s_form->PanelText(TAuditForm::spMessage), QString());
    // The red has to go together with the text, or the next plain message would be shown as an
    // error.
    EXPECT_TRUE(panel->styleSheet().isEmpty());
}

TEST_F(AuditListsTest, SelectAllInvertAndDeselectAllWorkOnTheDataItems)
{
    TAuditFilter &status = lists().Filter(3);
    QAction *all = nullptr, *none = nullptr, *invert = nullptr;
    // These three entries are found by their text, as they are not among the filter's data items.
    // The assertion after the loop makes sure that none was missed.
    for (QAction *a : status.Menu->actions()) {
        if (a->text() == QLatin1String("Select all"))
            all = a;
        else if (a->text() == QLatin1String("Deselect all"))
            none = a;
        else if (a->text() == QLatin1String("Invert"))
            invert = a;
    }
    ASSERT_TRUE(all && none && invert);
    check(status, QStringLiteral("miStatusGood"));
    invert->trigger();
    // "Good" is at index 1. Checking it gives {1, 2, 1, 1, ...}, and inverting turns that into {1,
    // 1, 2, 2, ...}. Index 0 stays 1 through the three commands: they change the items and do not
    // turn the filter on.
    EXPECT_EQ(status.Flags, (QVector<int>{1, 1, 2, 2, 2, 2, 2, 2}));
    all->trigger();
    EXPECT_EQ(status.Flags, (QVector<int>{1, 2, 2, 2, 2, 2, 2, 2}));
    none->trigger();
    EXPECT_EQ(status.Flags, (QVector<int>{1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(AuditListsTest, CheckMarksSurviveTheSiteLayoutWhileFiltersStartOff)
{
    TAuditFilter &scheme = lists().Filter(1);
    check(scheme, QStringLiteral("miSchemeFTP"));
    turnOn(scheme);
    s_form->SaveSiteLayout();
    // Clearing between saving and restoring makes sure that the check mark seen afterwards comes
    // from the stored layout. FTP is the item at index 2.
    lists().ClearFilters();
    EXPECT_FALSE(scheme.Checked(2));
    s_form->RestoreSiteLayout();
    EXPECT_TRUE(scheme.Checked(2));
    EXPECT_FALSE(scheme.Checked(1));
    // The filter was on when the layout was saved; restoring brings back the check marks but
    // leaves the filter off.
    EXPECT_FALSE(scheme.On());
    EXPECT_FALSE(scheme.Button->isChecked());
    // The layout is stored under the site's own key, with a value named after the item and a
    // "Flags" value.
    const zb::platform::RegKey key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser,
                                                              s_form->SiteKey() + QStringLiteral("\\UI"));
    EXPECT_TRUE(key.readBool(QStringLiteral("miSchemeFTP.Checked")));
    EXPECT_TRUE(key.valueExists(QStringLiteral("Flags")));
}

TEST_F(AuditListsTest, MarksShowInEveryListAndAreRefusedWhileScanning)
{
    lists().SetListMode(lmAll);
    TEntity *a = record(url("/a.html"));
    ASSERT_TRUE(a);
    // Starts from a known state, since marks are kept in the shared records and could be left from
    // another test.
    a->ScanMark = false;
    const int row = main().RowOf(a);
    // The record has a row of its own in each of the two models, and the two rows may differ.
    const int scanRow = s_form->ScanModel()->RowOf(a);
    ASSERT_GE(row, 0);
    ASSERT_GE(scanRow, 0);
    ASSERT_TRUE(main().setData(main().index(row, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(a->ScanMark);
    // The mark belongs to the record, not to the list, so setting it in the main list shows in the
    // scan list too.
    EXPECT_EQ(s_form->ScanModel()->index(scanRow, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // The summary row has no box.
    EXPECT_FALSE(main().flags(main().index(0, 0)) & Qt::ItemIsUserCheckable);

    // Set by hand to look like a running scan. Both models must then refuse a change and leave the
    // record's mark as it was. The state is put back below, before the marking commands are tried.
    s_form->Site()->ScanState = 1;
    EXPECT_FALSE(main().setData(main().index(row, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(s_form->ScanModel()->setData(s_form->ScanModel()->index(scanRow, 0), Qt::Unchecked, Qt::CheckStateRole));
    s_form->Site()->ScanState = 0;
    EXPECT_TRUE(a->ScanMark);

    // Mark all / unmark selected on the main list.
    lists().SetMarks(lists().AuditListView, true, false);
    for (int r = 1; r < main().rowCount(); ++r)
        EXPECT_TRUE(main().EntityAt(r)->ScanMark);
    // Another row may still be selected, so the selection is cleared to leave a.html as the one
    // selected record.
    lists().AuditListView->clearSelection();
    lists().AuditListView->selectRow(main().RowOf(a));
    lists().SetMarks(lists().AuditListView, false, true);
    EXPECT_FALSE(a->ScanMark);
    // Looks at a neighbour to see that it kept its mark: row 2 if a.html happens to be in row 1,
    // otherwise row 1.
    EXPECT_TRUE(main().EntityAt(main().RowOf(a) == 1 ? 2 : 1)->ScanMark);
    // Unmarks the whole list, so the marks do not reach the tests that follow.
    lists().SetMarks(lists().AuditListView, false, false);
}

TEST_F(AuditListsTest, TheScanListSortsByDateNewestFirstAndBySizeSmallestFirst)
{
    QTableView *scan = s_form->AuditScanView;
    TUrlListModel *model = s_form->ScanModel();
    lists().HeaderClicked(scan, TUrlListModel::colLastModified);
    // Of the dates the site gives, 2022 for a.html comes before 2021 for the start page; records
    // without a date must not come before these two.
    EXPECT_EQ(model->EntityAt(0), record(url("/a.html")));
    EXPECT_EQ(model->EntityAt(1), record(url("/")));
    lists().HeaderClicked(scan, TUrlListModel::colSize);
    // Direction 1 is a column's first direction and 2 the reverse. What comes first depends on the
    // column: the newest date, but the smallest size.
    EXPECT_EQ(lists().SortState(scan), qMakePair(int(TUrlListModel::colSize), 1));
    for (int r = 1; r < model->rowCount(); ++r)
        EXPECT_LE(model->EntityAt(r - 1)->SizeN, model->EntityAt(r)->SizeN);
    lists().HeaderClicked(scan, TUrlListModel::colSize);
    EXPECT_EQ(lists().SortState(scan), qMakePair(int(TUrlListModel::colSize), 2));
    // The generated image of 81920 bytes is by far the largest thing on the site.
    EXPECT_EQ(model->EntityAt(0), record(url("/big.png")));
    // The record-to-row map follows the order.
    for (int r = 0; r < model->rowCount(); ++r)
        EXPECT_EQ(model->RowOf(model->EntityAt(r)), r);
}

TEST_F(AuditListsTest, TheContextMenuAndTheClipboardFollowTheList)
{
    lists().SetListMode(lmAll);
    // Setting the mode has just selected the summary row, so the menu is prepared for that row.
    QMenu *menu = lists().PrepareContextMenu(lists().AuditListView, 0);
    const auto act = [menu](const char *name) { return menu->findChild<QAction *>(QLatin1String(name)); };
    // The summary row: no marking of the selection; the main list copies no rows.
    EXPECT_FALSE(act("acSelectSel")->isEnabled());
    EXPECT_FALSE(act("miCopy")->isVisible());
    EXPECT_TRUE(act("miCopyURL")->isEnabled());
    EXPECT_TRUE(act("miScanSelInplace")->isEnabled());

    QTableView *scan = s_form->AuditScanView;
    scan->clearSelection();
    scan->selectRow(0);
    // selectRow() would replace the selection, so the second row is added through the selection
    // model.
    scan->selectionModel()->select(s_form->ScanModel()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    menu = lists().PrepareContextMenu(scan, 0);
    EXPECT_TRUE(act("acSelectSel")->isEnabled());
    EXPECT_TRUE(act("miCopy")->isVisible());
    // With true just the URLs are copied; each ends with a line break, the last one as well.
    const QString urls = TAuditLists::CopyText(scan, true);
    EXPECT_EQ(urls, s_form->ScanModel()->Text(0, 0) + QStringLiteral("\r\n") + s_form->ScanModel()->Text(1, 0)
                        + QStringLiteral("\r\n"));
    const QStringList lines = TAuditLists::CopyText(scan, false).split(QStringLiteral("\r\n"));
    // A header and two rows, plus the empty piece that split() gives after the last line break,
    // make four.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("URL\tStatus\tDescription\tTitle")));
    EXPECT_EQ(lines[1].split(QLatin1Char('\t')).first(), s_form->ScanModel()->Text(0, 0));
    EXPECT_EQ(lines[3], QString());
    // A hidden column is not copied.
    scan->setColumnHidden(TUrlListModel::colTitle, true);
    EXPECT_FALSE(TAuditLists::CopyText(scan, false).contains(QStringLiteral("Title")));
    // The scan list belongs to the shared window, so the column is shown again.
    scan->setColumnHidden(TUrlListModel::colTitle, false);
}

TEST_F(AuditListsTest, ToolBarTextLabelsGiveTheMainButtonsTheirWidthsBack)
{
    QToolBar *bar = s_form->AuditMainToolbar;
    auto *run = s_form->findChild<QToolButton *>(QStringLiteral("tbbRun"));
    auto *config = s_form->findChild<QToolButton *>(QStringLiteral("tbbConfig"));
    // Two unusual and different widths, so that the widths seen after the labels return can only
    // be the ones remembered for each button.
    run->setFixedWidth(97);
    config->setFixedWidth(88);
    TToolbarLabels *labels = s_form->ToolbarLabels();
    labels->ShowTextLabels(bar, false);
    EXPECT_FALSE(TToolbarLabels::ShowsText(bar));
    EXPECT_EQ(run->width(), 31);     // with its drop-down part
    EXPECT_EQ(config->width(), 22);
    labels->ShowTextLabels(bar, true);
    EXPECT_TRUE(TToolbarLabels::ShowsText(bar));
    EXPECT_EQ(run->width(), 97);
    EXPECT_EQ(config->width(), 88);
    // The filter bar keeps no widths: every button gets 80.
    QToolBar *filters = lists().AuditFilterToolbar;
    labels->ShowTextLabels(filters, false);
    labels->ShowTextLabels(filters, true);
    EXPECT_EQ(lists().Filter(1).Button->width(), 80);
}

} // namespace

namespace {

// The children and parents lists as the detail side hands them over: two
// views of URL lists sharing their columns' visibility and the stored layout.
class LinkListsTest : public AuditListsTest
{
protected:
    // The base class resets filters and mode first. The models have the window as parent and stay
    // until it is deleted, while the views are deleted after each test. The views get their models
    // and columns before AttachLinkLists() takes them over.
    void SetUp() override
    {
        AuditListsTest::SetUp();
        m_childModel = new TUrlListModel(s_form);
        m_parentModel = new TUrlListModel(s_form);
        m_children = new QTableView(s_form);
        m_parents = new QTableView(s_form);
        ConfigureListView(m_children, QStringLiteral("AuditChildrenList"), m_childModel);
        ConfigureListView(m_parents, QStringLiteral("AuditParentsList"), m_parentModel);
        lists().AttachLinkLists(m_children, m_parents);
    }
    void TearDown() override
    {
        // The lists object outlives these views, so it has to let go of them before they are
        // deleted.
        lists().AttachLinkLists(nullptr, nullptr);
        delete m_children;
        delete m_parents;
    }
    // A column counts as shown only if it is neither hidden nor of width 0, so either way of
    // hiding it is recognised.
    static bool shownIn(QTableView *V, int Column) { return !V->isColumnHidden(Column) && V->columnWidth(Column) > 0; }

    TUrlListModel *m_childModel = nullptr;
    TUrlListModel *m_parentModel = nullptr;
    QTableView *m_children = nullptr;
    QTableView *m_parents = nullptr;
};

TEST_F(LinkListsTest, HidingAColumnHidesItInBothListsAndItComesBackWithItsWidth)
{
    using M = TUrlListModel;
    // The children list starts with URL, Status and Size; the parents list shows all.
    for (int k = 0; k < M::colCount; ++k) {
        EXPECT_EQ(shownIn(m_children, k), k == M::colURL || k == M::colStatus || k == M::colSize) << k;
        EXPECT_TRUE(shownIn(m_parents, k)) << k;
    }
    // The tag is the width kept for a hidden column, which it gets when it is shown again.
    EXPECT_EQ(lists().ColumnTag(m_children, M::colLastModified), 140);
    m_parents->setColumnWidth(M::colTitle, 123);
    // Title: shown in the children list with its kept width, left alone where shown.
    lists().ToggleColumn(M::colTitle);
    // The children list decides the direction: Title was hidden there and shown in the parents
    // list, so toggling shows it. Its width there comes from the tag, 100, while the parents list
    // keeps the 123 set above.
    EXPECT_TRUE(shownIn(m_children, M::colTitle));
    EXPECT_EQ(m_children->columnWidth(M::colTitle), 100);
    EXPECT_EQ(m_parents->columnWidth(M::colTitle), 123);
    // Hidden in both; back with the former widths.
    lists().ToggleColumn(M::colTitle);
    EXPECT_FALSE(shownIn(m_children, M::colTitle));
    EXPECT_FALSE(shownIn(m_parents, M::colTitle));
    lists().ToggleColumn(M::colTitle);
    // Hiding stored the width of 123 in the parents list, so showing the column brings back that
    // width and not the default of 100.
    EXPECT_EQ(m_parents->columnWidth(M::colTitle), 123);
    // "URL" stays.
    lists().ToggleColumn(M::colURL);
    EXPECT_TRUE(shownIn(m_children, M::colURL));
}

TEST_F(LinkListsTest, TheChildrenLayoutIsStoredAndRestoredIntoBothLists)
{
    using M = TUrlListModel;
    // A key of the test's own, removed at the end, keeps the stored layout apart from the
    // window's.
    const zb::platform::RegKey key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser,
                                                              QStringLiteral("Software\\Zembra\\Test\\Columns"), true);
    // moveSection() takes positions on the screen. Nothing has been moved yet, so the column's
    // number is also its position.
    m_children->horizontalHeader()->moveSection(M::colSize, 1);
    m_children->setColumnWidth(M::colURL, 250);
    lists().SaveColumnLayout(key);
    // The number in a value's name is the column: 6 is Size, now at position 1, and 3 is Title. A
    // hidden column is stored with width 0, and its tag carries the width it will return with.
    EXPECT_EQ(key.readDword(QStringLiteral("CPLV_ORDER_6")), 1u);
    EXPECT_EQ(key.readDword(QStringLiteral("CPLV_WIDTH_3")), 0u);
    EXPECT_EQ(key.readDword(QStringLiteral("CPLV_TAG_3")), 100u);

    // The layout saved from the children list is given to both lists, so the parents list loses
    // its Title column here too.
    lists().RestoreColumnLayout(key);
    for (QTableView *v : {m_children, m_parents}) {
        EXPECT_EQ(v->horizontalHeader()->visualIndex(M::colSize), 1);
        EXPECT_EQ(v->columnWidth(M::colURL), 250);
        EXPECT_FALSE(shownIn(v, M::colTitle));
        EXPECT_EQ(lists().ColumnTag(v, M::colTitle), 100);
    }
    // Without an order for every column the order stays.
    key.deleteValue(QStringLiteral("CPLV_ORDER_0"));
    // Moves Size back to its own place in the parents list. If the incomplete order were still
    // applied, restoring would bring it to position 1 again.
    m_parents->horizontalHeader()->moveSection(1, M::colSize);
    lists().RestoreColumnLayout(key);
    EXPECT_EQ(m_parents->horizontalHeader()->visualIndex(M::colSize), M::colSize);
    zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Test"))
        .deleteKey(QStringLiteral("Columns"));
}

TEST_F(LinkListsTest, MarksReachTheLinkListsAndDoubleClicksFindTheMainRow)
{
    lists().SetListMode(lmAll);
    TEntity *a = record(url("/a.html"));
    ASSERT_TRUE(a);
    m_childModel->SetEntities({a});
    // The spy is made after the model is filled, so it counts just the change caused by the mark.
    QSignalSpy changed(m_childModel, &QAbstractItemModel::dataChanged);
    a->ScanMark = false;
    ASSERT_TRUE(main().setData(main().index(main().RowOf(a), 0), Qt::Checked, Qt::CheckStateRole));
    // The mark is set in the main list; the children model must report it once, since it shows the
    // same record.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(m_childModel->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    a->ScanMark = false;

    // Cleared so that the row found selected afterwards was selected by the double click.
    lists().AuditListView->clearSelection();
    Q_EMIT m_children->doubleClicked(m_childModel->index(0, 0));
    EXPECT_TRUE(lists().AuditListView->selectionModel()->isRowSelected(main().RowOf(a), {}));
}

} // namespace

namespace {

TEST_F(LinkListsTest, CtrlCAndCtrlInsertCopyTheSelectedLinkRows)
{
    TEntity *a = record(url("/a.html"));
    ASSERT_TRUE(a);
    m_childModel->SetEntities({a});
    // The view is shown, has a selected row and gets the focus, as it would when a user presses
    // the keys.
    m_children->show();
    m_children->selectRow(0);
    m_children->setFocus();
    for (const QKeyCombination keys : {QKeyCombination(Qt::CTRL, Qt::Key_C), QKeyCombination(Qt::CTRL, Qt::Key_Insert)}) {
        // The clipboard is emptied for each combination, so the second cannot pass on the text
        // left by the first.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(m_children, keys.key(), keys.keyboardModifiers());
        // The header has three titles because the children list starts with URL, Status and Size;
        // hidden columns are left out of the copy.
        EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("URL\tStatus\tSize\r\n") + url("/a.html")))
            << QGuiApplication::clipboard()->text().toStdString();
    }
}

} // namespace
