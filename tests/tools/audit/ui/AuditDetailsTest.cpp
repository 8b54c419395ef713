// The detail tabs of the audit window over a scanned fixture site: the
// properties, problems, children and parents of a selected URL, the form
// entries of the forms list mode, and the browser: forms submitted in it
// are captured (their fields reach the form list, nothing is posted), a
// page cannot close it, and scripts of other origins are refused.

#include "tools/audit/ui/AuditBrowser.h"
#include "tools/audit/ui/frmAuditDetails.h"

#include "testing/gtest/TestSupport.h"
#include "testing/httpserver/TestHttpServer.h"
#include "testing/zbscan/HeadlessScan.h"
#include "tests/shared/zbcommon/QtPrinters.h"

#include <QtCore/QCoreApplication>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using zb::testing::processEventsUntil;

namespace {

// Before the test main makes its application: the browser engine runs
// without its sandbox (tests may run as root) and without a GPU.
const bool kEngineSetUp = zb::testing::prepareBrowserEngine();

using zb::testing::ScriptedReply;

// "/" links to a page, a missing page and the forms page; the page links
// back. The forms page posts one form and gets the other; it asks for one
// script of its own origin and one of another.
class AuditDetailsTest : public ::testing::Test
{
protected:
    // The replies have to be in place before start(), since the scan fetches them, and the details
    // widget gets the site only after waitFinished(), so a test begins with a finished site model.
    // A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        m_server.setReply("/", ScriptedReply::text(
                                   "<html><head><title>Home</title>"
                                   "<meta name=\"description\" content=\"Front page\">"
                                   "<meta name=\"keywords\" content=\"alpha, beta\"></head><body>"
                                   "<a href=\"a.html\">A</a> <a href=\"missing.html\">gone</a> "
                                   "<a href=\"form.html\">forms</a></body></html>"));
        m_server.setReply("/a.html", ScriptedReply::text("<html><head><title>A</title></head><body>"
                                                         "<a href=\"/\">home</a></body></html>"));
        m_server.setReply("/missing.html", ScriptedReply::text("not here", 404));
        // The script overwrites the document's title, so whether it ran can be read from outside
        // through the page title: "Forms" from the markup means it did not run, "own script ran"
        // means it did.
        m_server.setReply("/own.js", ScriptedReply::text("document.title = 'own script ran';")
                                         .header("Content-Type", "text/javascript"));
        m_other.setReply("/other.js", ScriptedReply::text("window.otherRan = true;")
                                          .header("Content-Type", "text/javascript"));
        // The first form's submit button has a name, so "go=Send" joins the data when the form is
        // sent by a click. The second form has no method and therefore uses GET. Its action
        // already carries a query, which submitting replaces with the form's own fields, and the
        // "&" in its value has to be escaped on the way.
        m_server.setReply("/form.html",
                          ScriptedReply::text("<html><head><title>Forms</title>"
                                              "<script src=\"/own.js\"></script><script src=\""
                                              + m_other.url(QStringLiteral("/other.js")).toUtf8()
                                              + "\"></script></head><body>"
                                                "<form method=\"post\" action=\"/submit\">"
                                                "<input name=\"q\" value=\"one two\">"
                                                "<input type=\"submit\" name=\"go\" value=\"Send\"></form>"
                                                "<form action=\"/search?old=1\"><input name=\"w\" value=\"x&y\"></form>"
                                                "</body></html>"));
        zb::testing::HeadlessScanOptions o;
        o.url = m_server.url(QStringLiteral("/"));
        o.siteId = QStringLiteral("details");
        o.threads = 2;
        // A derived fixture changes the options here, before the scan object is made from them.
        // The virtual call reaches the override because SetUp() runs after the whole fixture is
        // constructed.
        configure(o);
        m_scan = std::make_unique<zb::testing::HeadlessScan>(o);
        ASSERT_TRUE(m_scan->ok());
        m_scan->start(skEntireSite);
        ASSERT_TRUE(m_scan->waitFinished(30000));
        m_details.SetSite(&m_scan->site());
        // Messages are collected as "status:text", so a test can count them and check a message's
        // status by its prefix: "2:..." is a message of status 2.
        m_details.OnTalk = [this](const QString &Message, int Status) { m_talk << QStringLiteral("%1:%2").arg(Status).arg(Message); };
    }
    virtual void configure(zb::testing::HeadlessScanOptions &) {}

    // The path is completed to the test server's full URL before the lookup. Tests that go on to
    // use the record's members assert first that it was found.
    TEntity *record(const QString &Path) { return m_scan->site().Entities->FindByUrl(m_server.url(Path)); }
    // The URLs come back sorted, so a comparison does not depend on the order of the model's rows;
    // expected lists must be written in sorted order too.
    static QStringList urls(const TUrlListModel *Model)
    {
        QStringList list;
        for (int i = 0; i < Model->rowCount(); ++i)
            list << Model->Text(i, TUrlListModel::colURL);
        list.sort();
        return list;
    }
    // The Property value doubles as the row number in the property list; column 1 holds the value.
    // Changing the order of the rows without the enumeration would make the tests read the wrong
    // property.
    QString property(TAuditDetails::Property P) const { return m_details.PropList->topLevelItem(P)->text(1); }
    // Joins the three columns of a form entry as "URL|data|headers", in the order of the rows. An
    // entry without data and headers therefore ends in "||".
    QStringList formRows() const
    {
        QStringList rows;
        for (int i = 0; i < m_details.AuditFormsView->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = m_details.AuditFormsView->topLevelItem(i);
            rows << item->text(0) + QLatin1Char('|') + item->text(1) + QLatin1Char('|') + item->text(2);
        }
        return rows;
    }

    zb::testing::TestHttpServer m_server;
    zb::testing::TestHttpServer m_other;
    std::unique_ptr<zb::testing::HeadlessScan> m_scan;
    // Declared after m_scan and so destroyed before it: the widget is gone before the site that
    // SetSite() gave it.
    TAuditDetails m_details;
    QStringList m_talk;
};

TEST_F(AuditDetailsTest, ASelectedPageShowsItsPropertiesProblemsChildrenAndParents)
{
    TEntity *home = record(QStringLiteral("/"));
    ASSERT_TRUE(home);
    m_details.SetListMode(16);
    m_details.SelectRecord(home, false);
    EXPECT_EQ(m_scan->site().SelectedEntity, home);
    EXPECT_EQ(property(TAuditDetails::prURL), m_server.url(QStringLiteral("/")));
    EXPECT_TRUE(property(TAuditDetails::prType).startsWith(QStringLiteral("text/html")));
    EXPECT_EQ(property(TAuditDetails::prTitle), QStringLiteral("Home"));
    EXPECT_EQ(property(TAuditDetails::prDescription), QStringLiteral("Front page"));
    EXPECT_EQ(property(TAuditDetails::prKeywords), QStringLiteral("alpha, beta"));
    // The number depends on how the page was served and measured, so just the unit is checked.
    EXPECT_TRUE(property(TAuditDetails::prSize).endsWith(QStringLiteral(" bytes")));

    EXPECT_EQ(urls(m_details.ChildrenModel()),
              (QStringList{m_server.url(QStringLiteral("/a.html")), m_server.url(QStringLiteral("/form.html")),
                           m_server.url(QStringLiteral("/missing.html"))}));
    // The start page is linked from a.html alone; the forms page and the missing page do not link
    // back.
    EXPECT_EQ(urls(m_details.ParentsModel()), QStringList{m_server.url(QStringLiteral("/a.html"))});

    // The broken child is the page's error, with the errors-only mark.
    const TProblemsModel *problems = m_details.ProblemsModel();
    ASSERT_EQ(problems->columnCount(), 2);
    EXPECT_EQ(problems->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Errors and Warnings"));
    // Rows for other problems are allowed, so the loop searches for the one that is needed. The
    // flag makes the test fail if that row is absent, in which case the check of its mark would
    // not be reached.
    bool broken = false;
    for (int i = 0; i < problems->rowCount(); ++i) {
        if (problems->Text(i, 0) == m_server.url(QStringLiteral("/missing.html"))
            && problems->Text(i, 1) == QStringLiteral("Broken internal link")) {
            broken = true;
            EXPECT_EQ(problems->RowAt(i).Mark, 15);
        }
    }
    EXPECT_TRUE(broken);

    // The summary row: every page with its two counts; a URL afterwards
    // switches back to one wide column.
    m_details.SelectRecord(nullptr, true);
    // With no record selected there is nothing to describe, so the property values must be emptied
    // and not keep those of the start page.
    EXPECT_EQ(property(TAuditDetails::prURL), QString());
    ASSERT_EQ(problems->columnCount(), 3);
    EXPECT_EQ(problems->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Errors"));
    EXPECT_EQ(problems->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Warnings"));
    // The listed addresses are gathered first and checked afterwards, so neither the order of the
    // rows nor additional rows matter.
    QStringList listed;
    for (int i = 0; i < problems->rowCount(); ++i) {
        listed << problems->Text(i, 0);
        // Counts, or nothing for none.
        EXPECT_TRUE(problems->Text(i, 1).isEmpty() || problems->Text(i, 1).toInt() > 0) << i;
        EXPECT_TRUE(problems->Text(i, 2).isEmpty() || problems->Text(i, 2).toInt() > 0) << i;
    }
    for (const char *path : {"/", "/a.html", "/form.html"})
        EXPECT_TRUE(listed.contains(m_server.url(QString::fromLatin1(path)))) << path;
    // The pointer to the problems model was taken before the first change of layout. The same
    // model object has to switch between two and three columns in place.
    m_details.SelectRecord(record(QStringLiteral("/a.html")), false);
    EXPECT_EQ(problems->columnCount(), 2);
    EXPECT_EQ(property(TAuditDetails::prTitle), QStringLiteral("A"));
    EXPECT_EQ(urls(m_details.ChildrenModel()), QStringList{m_server.url(QStringLiteral("/"))});

    // Not a page: no title, description or keywords.
    m_details.SetListMode(1);
    m_details.SelectRecord(record(QStringLiteral("/missing.html")), false);
    EXPECT_EQ(property(TAuditDetails::prTitle), QString());
    EXPECT_EQ(property(TAuditDetails::prKeywords), QString());
}

TEST_F(AuditDetailsTest, FormEntriesAreKeptOnceEachAndBecomeLinksOfThePage)
{
    // FormSubmitted() is called directly here, so the bookkeeping of form entries is tested
    // without loading a page in the browser.
    TEntity *page = record(QStringLiteral("/form.html"));
    ASSERT_TRUE(page);
    m_details.SetListMode(2);
    m_details.SelectRecord(page, false);
    EXPECT_EQ(m_details.AuditFormsView->topLevelItemCount(), 0);
    EXPECT_TRUE(!m_details.AuditFormsView->isHidden());
    // Cleared so that the check after the steps shows that taking in form entries marks the site
    // as modified.
    m_scan->site().Modified = false;

    const QString post = m_server.url(QStringLiteral("/submit"));
    const QString header = QStringLiteral("Content-Type: application/x-www-form-urlencoded\r\n");
    // Both numbers are running totals after the step, not what the step adds. The second step, for
    // example, leaves one row and brings the warnings from 0 to 1, while the third adds a row and
    // leaves the warnings at 1.
    struct Step
    {
        QString url, body;
        int rows, warnings;
    };
    const Step steps[] = {
        {post, QStringLiteral("q=one"), 1, 0},
        {post, QStringLiteral("q=one"), 1, 1},  // the same data again
        {post, QStringLiteral("q=two"), 2, 1},  // one field differs
        {m_server.url(QStringLiteral("/search?w=x")), QString(), 3, 1},
        {m_server.url(QStringLiteral("/search?w=x")), QString(), 3, 2},  // GET: by its URL alone
    };
    for (const Step &s : steps) {
        // A step without a body is a GET submission and passes no header either.
        m_details.FormSubmitted(s.url, s.body, s.body.isEmpty() ? QString() : header);
        EXPECT_EQ(m_details.AuditFormsView->topLevelItemCount(), s.rows) << s.url.toStdString();
        EXPECT_EQ(m_talk.size(), s.warnings) << s.url.toStdString();
    }
    // The first message recorded comes from the second step, the repeated "q=one".
    EXPECT_TRUE(m_talk.value(0).startsWith(QStringLiteral("2:This URL is in the list already")));
    EXPECT_TRUE(m_scan->site().Modified);

    // Each entry is a form link of the page, marked for the next scan.
    QStringList links;
    {
        // The page's links are read under its lock. The block ends the lock as soon as the strings
        // are copied, before the check state of a row is changed below.
        TReadLock lock(page->Lock());
        for (TLink *link : page->Children()) {
            if (!link->IsFormAction())
                continue;
            // Link and data are joined by "|"; the GET entry has no data, so its string ends with
            // the bar.
            links << link->GetUrl() + QLatin1Char('|') + link->Body();
            EXPECT_TRUE(link->Target() && link->Target()->ScanMark);
        }
    }
    // After sorting, "/search" comes before "/submit", and "q=one" before "q=two", which is the
    // order of the expected list.
    links.sort();
    EXPECT_EQ(links.join(QLatin1Char(' ')),
              QStringList({m_server.url(QStringLiteral("/search?w=x")) + QLatin1Char('|'), post + QStringLiteral("|q=one"),
                           post + QStringLiteral("|q=two")})
                  .join(QLatin1Char(' ')));

    // Unchecking a row keeps its entry out of the saved forms; checking it
    // back takes it in again.
    QTreeWidgetItem *first = m_details.AuditFormsView->topLevelItem(0);
    // Row 0 is the entry submitted first, "q=one", and so the link whose attributes myattr() reads
    // below.
    ASSERT_EQ(first->checkState(0), Qt::Checked);
    first->setCheckState(0, Qt::Unchecked);
    // Looks the link up anew at each call, so it sees the attributes as they are after the latest
    // change of the check box. The list is returned as a copy, made while the lock is still held;
    // a missing link or sublist gives an empty list.
    const auto myattr = [&] {
        TLink *link = nullptr;
        TReadLock lock(page->Lock());
        for (TLink *l : page->Children())
            if (l->IsFormAction() && l->Body() == QStringLiteral("q=one"))
                link = l;
        const QStringList *list = link && link->FindSubLists() ? FindSubList(*link->FindSubLists(), QStringLiteral("MYATTR")) : nullptr;
        return list ? *list : QStringList();
    };
    EXPECT_TRUE(myattr().contains(QStringLiteral("DONTSAVE=TRUE")));
    // The request header is kept beside the DONTSAVE mark, complete with its closing line break.
    EXPECT_TRUE(myattr().contains(QStringLiteral("HEAD4FORM=") + header));
    first->setCheckState(0, Qt::Checked);
    EXPECT_FALSE(myattr().contains(QStringLiteral("DONTSAVE=TRUE")));

    // Selecting the page again lists its entries from the site model.
    m_details.SelectRecord(record(QStringLiteral("/")), false);
    // Another page has no entries, so the list must be emptied first. The three rows seen after
    // going back are then built from the page's links and are not left over.
    EXPECT_EQ(m_details.AuditFormsView->topLevelItemCount(), 0);
    m_details.SelectRecord(page, false);
    EXPECT_EQ(m_details.AuditFormsView->topLevelItemCount(), 3);
    EXPECT_EQ(formRows().filter(QStringLiteral("q=one")).value(0), post + QStringLiteral("|q=one|") + header);

    // Outside the forms mode the form panel is hidden.
    m_details.SetListMode(16);
    EXPECT_FALSE(!m_details.AuditFormsView->isHidden());
    // Capturing forms ends with the forms mode as well, not just the display of the panel.
    EXPECT_FALSE(m_details.WebBrowser->FormCapture());
}

class AuditDetailsNoSaveTest : public AuditDetailsTest
{
protected:
    // SetUp() calls this before it makes the scan, so saving of forms is off from the start.
    void configure(zb::testing::HeadlessScanOptions &O) override { O.general.frmSave = 0; }
};

TEST_F(AuditDetailsNoSaveTest, WithoutSavedFormsTheListHasNoCheckBoxesAndNoSaveItems)
{
    m_details.SetListMode(2);
    m_details.SelectRecord(record(QStringLiteral("/form.html")), false);
    m_details.FormSubmitted(m_server.url(QStringLiteral("/submit")), QStringLiteral("q=1"), QString());
    ASSERT_EQ(m_details.AuditFormsView->topLevelItemCount(), 1);
    QTreeWidgetItem *item = m_details.AuditFormsView->topLevelItem(0);
    // An item without a valid check state is drawn without a check box, which differs from a box
    // that is merely unchecked.
    EXPECT_FALSE(item->data(0, Qt::CheckStateRole).isValid());
    // The entry is selected before the menu is prepared, so that deleting has something to work
    // on.
    item->setSelected(true);
    // The emitted signal stands in for a right click. The menu is closed again at once, and the
    // enabled states it was given while opening are then read from its actions.
    Q_EMIT m_details.AuditFormsView->customContextMenuRequested(QPoint(1, 1));
    m_details.PopupForms->close();
    EXPECT_FALSE(m_details.miFormSave->isEnabled());
    EXPECT_FALSE(m_details.miFormDontSave->isEnabled());
    EXPECT_TRUE(m_details.miFormDelete->isEnabled());
    m_details.miFormDelete->trigger();
    EXPECT_EQ(m_details.AuditFormsView->topLevelItemCount(), 0);
}

// The engine's page, once the browser shows the forms page.
TEST_F(AuditDetailsTest, TheBrowserCapturesFormsRefusesCloseAndForeignScripts)
{
    TEntity *page = record(QStringLiteral("/form.html"));
    ASSERT_TRUE(page);
    m_details.resize(800, 600);
    // The window has to be really shown: isVisible() of the browser view, checked further down, is
    // false while its window is hidden.
    m_details.show();
    m_details.SetListMode(2);
    m_details.SelectRecord(page, false);
    bool loaded = false;
    QObject scope; // ends the connection with the test's locals
    // The flag latches: once a load has succeeded, a later failed one does not clear it. The
    // connection is made before the tab is changed, so the end of the load cannot be missed.
    QObject::connect(m_details.WebBrowser, &TAuditBrowser::LoadFinished, &scope, [&](bool Ok) { loaded = loaded || Ok; });
    // The counter is static and may already have counted scripts of other pages, so the test
    // compares it with its value before the load.
    const int refusedBefore = TAuditBrowser::RefusedScripts();
    m_other.clearRequests(); // the scan checked the other origin's script
    // The scan fetched from this server too; from here on the record holds what the browser
    // requests.
    m_server.clearRequests();
    m_details.TabSet->setCurrentIndex(TAuditDetails::pgBrowser);
    // The stack of panels has to follow the tab bar.
    EXPECT_EQ(m_details.NotebookFilter->currentIndex(), int(TAuditDetails::pgBrowser));
    ASSERT_TRUE(processEventsUntil([&] { return loaded; }, 30000));
    QWebEnginePage *web = m_details.WebBrowser->View()->page();
    EXPECT_EQ(web->url(), QUrl(m_server.url(QStringLiteral("/form.html"))));

    // Only the script of the page's own origin ran.
    EXPECT_EQ(web->title(), QStringLiteral("own script ran"));
    EXPECT_GT(TAuditBrowser::RefusedScripts(), refusedBefore);
    EXPECT_TRUE(m_other.requests().isEmpty());

    // The page asks to close its window: the browser stays.
    web->runJavaScript(QStringLiteral("window.close();"));
    // runJavaScript() returns before the script has run, so the test waits for the refusal to be
    // counted instead of checking at once.
    ASSERT_TRUE(processEventsUntil([&] { return m_details.WebBrowser->RefusedCloseRequests() > 0; }, 10000));
    EXPECT_TRUE(m_details.WebBrowser->View()->isVisible());

    // A click on the submit button and a script's form.submit(): both reach
    // the form list, and the server sees neither.
    web->runJavaScript(QStringLiteral("document.querySelector('input[type=submit]').click();"));
    // Waiting for the first entry before sending the second form fixes the order of the two rows,
    // on which the unsorted comparison below relies.
    ASSERT_TRUE(processEventsUntil([&] { return m_details.AuditFormsView->topLevelItemCount() == 1; }, 10000));
    web->runJavaScript(QStringLiteral("document.forms[1].submit();"));
    ASSERT_TRUE(processEventsUntil([&] { return m_details.AuditFormsView->topLevelItemCount() == 2; }, 10000));
    // The space of "one two" is encoded as "+", and the clicked button adds "go=Send". For the GET
    // form the old query "old=1" is gone, "x&y" has become "x%26y", and data and headers are
    // empty.
    EXPECT_EQ(formRows(),
              (QStringList{m_server.url(QStringLiteral("/submit"))
                               + QStringLiteral("|q=one+two&go=Send|Content-Type: application/x-www-form-urlencoded\r\n"),
                           m_server.url(QStringLiteral("/search?w=x%26y")) + QStringLiteral("||")}));
    for (const zb::testing::RecordedRequest &r : m_server.requests())
        EXPECT_TRUE(r.path != "/submit" && r.path != "/search") << r.target.toStdString();
    // Neither submission may lead the browser away from the forms page.
    EXPECT_EQ(web->url(), QUrl(m_server.url(QStringLiteral("/form.html"))));
}

TEST(AuditBrowser, OriginsCompareSchemeHostWithoutCaseAndPort)
{
    // SameOrigin() is static, so these cases need neither a browser nor a window.
    struct Case
    {
        const char *a, *b;
        bool same;
    };
    const Case cases[] = {
        {"http://Example.org/a", "http://example.org:80/b", true},
        {"http://example.org/", "https://example.org/", false},
        {"http://example.org:8080/", "http://example.org/", false},
        {"https://example.org/", "https://EXAMPLE.org:443/x", true},
        {"http://a.example.org/", "http://example.org/", false},
        {"file:///tmp/a.html", "file:///home/b.js", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TAuditBrowser::SameOrigin(QUrl(QString::fromLatin1(c.a)), QUrl(QString::fromLatin1(c.b))), c.same)
            << c.a << " " << c.b;
}

} // namespace
