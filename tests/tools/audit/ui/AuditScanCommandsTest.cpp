// The audit window's scan commands as the user gives them: a start address
// that cannot be reached (the message log, a box, the window still usable,
// the reason in the details), the forms question answered Yes and No, and
// every command of the scan menu running its scan.

#include "tools/audit/ui/AuditLists.h"
#include "tools/audit/ui/frmAudit.h"
#include "tools/audit/ui/frmAuditDetails.h"

#include "host/core/Queue.h"
#include "host/ui/uAccountDialogs.h"
#include "platform/ui/Dialogs.h"
#include "platform/core/CorePath.h"
#include "testing/gtest/TestSupport.h"
#include "testing/zbscan/HeadlessScan.h"
#include "testing/httpserver/LocalTcpServer.h"
#include "testing/httpserver/TestHttpServer.h"
#include "testing/zbscan/LocalHost.h"
#include "tests/components/ComponentsTestSupport.h"
#include "tests/tools/audit/ui/WindowParts.h"

#include "shared/zbcommon/AuditGenReg.h"
#include "shared/zbcommon/ServerComponents.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using zb::testing::BoxAnswerer;
using zb::testing::HelpThenAnswer;
using zb::testing::processEventsUntil;
using zb::testing::ScriptedReply;
using zb::testing::page;

namespace {

// The general options of every project for one test, the defaults after it.
class GeneralOptions
{
public:
    explicit GeneralOptions(const std::function<void(TAuditGenReg &)> &Change)
    {
        TAuditGenReg record = AuditGenRegDefaults();
        // No report build after the scans: the tests look at the lists.
        record.repBuildAfterScan = 0;
        Change(record);
        TPelagor().Record2Registry(QStringLiteral("default"), record);
    }
    ~GeneralOptions() { TPelagor().Record2Registry(QStringLiteral("default"), AuditGenRegDefaults()); }
};

class AuditScanCommandsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { zb::testing::registerModules({"Tavrin", "Pelagor"}); }

    void SetUp() override
    {
        m_jobs.QueueCreate(4);
        site.setReply("/", ScriptedReply::text(page("Home",
            "<a href=\"a.html\">a</a> <a href=\"b.html\">b</a> <a href=\"form.html\">f</a>"
            " <a href=\"missing.html\">m</a>")));
        site.setReply("/a.html", ScriptedReply::text(page("A", "<a href=\"/\">home</a>")));
        site.setReply("/b.html", ScriptedReply::text(page("B", "<a href=\"/\">home</a>")));
        site.setReply("/form.html",
                      ScriptedReply::text(page("Form", "<form action=\"/submit\"><input type=text name=q></form>")));
        site.setReply("/missing.html", ScriptedReply::text("gone", 404));
    }
    void TearDown() override
    {
        if (m_form) {
            EXPECT_TRUE(processEventsUntil([this] { return m_form->CountJobs() == 0; }, 20000));
        }
        delete m_form;
        if (m_host)
            m_host->Release();
        m_jobs.QueueFree();
    }

    TAuditForm &open(const QString &url)
    {
        const QStringList params{QStringLiteral("URL=") + url, QStringLiteral("DESC=commands"),
                                 QStringLiteral("ID=commands")};
        const auto host = zb::com::makeObject<zb::testing::LocalHost>(
            &m_jobs, [params] { return params; },
            [this](const QString &Message, int Status) { talk << QStringLiteral("%1:%2").arg(Status).arg(Message); });
        m_host = host.get();
        m_host->AddRef();
        m_form = new TAuditForm(m_host, params);
        m_form->resize(1000, 600);
        m_form->show();
        QObject::connect(m_form, &TAuditForm::ScanFinished, [this] { ++m_finished; });
        return *m_form;
    }
    // Runs a command and waits for its scan to end.
    bool run(const std::function<void()> &Command)
    {
        const int before = m_finished;
        Command();
        return processEventsUntil([&] { return m_finished > before && m_form->CountJobs() == 0; }, 60000);
    }
    QAction *action(const char *Name) const { return m_form->findChild<QAction *>(QLatin1String(Name)); }
    // Triggers a scan menu command as the menu shows it.
    bool runCommand(const char *Name)
    {
        m_form->UpdateScanCommands();
        QAction *a = action(Name);
        if (!a || !a->isEnabled())
            return false;
        return run([a] { a->trigger(); });
    }
    TEntity *record(const char *Path) const { return m_form->Site()->Entities->FindByUrl(site.url(QLatin1String(Path))); }
    QString state(const char *Path) const
    {
        TEntity *e = record(Path);
        return e ? e->GetStateText().trimmed() : QStringLiteral("<none>");
    }

    zb::testing::TestHttpServer site;
    QStringList talk;
    zb::host::TJobManager m_jobs;
    zb::testing::LocalHost *m_host = nullptr;
    TAuditForm *m_form = nullptr;
    int m_finished = 0;
};

} // namespace

TEST_F(AuditScanCommandsTest, AnUnreachableStartAddressIsSaidAndTheWindowStaysUsable)
{
    const GeneralOptions options([](TAuditGenReg &) {});
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(zb::testing::closedLocalPort());
    TAuditForm &form = open(url);
    BoxAnswerer boxes(QMessageBox::Ok);
    ASSERT_TRUE(run([&] { form.acMainScanExecute(); }));
    ASSERT_TRUE(processEventsUntil([&] { return !boxes.texts.isEmpty(); }, 10000));
    const QString reason = QStringLiteral("Local error: can't connect: Connection refused (Error #10061)");
    const QString said = QStringLiteral("No page was read. Start address %1: %2").arg(url, reason);
    EXPECT_EQ(boxes.texts, QStringList{said});
    EXPECT_TRUE(talk.contains(QStringLiteral("1:") + said)) << talk.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(zb::testing::panel(&form, 7), QStringLiteral("Check finished"));

    // The details of the failed address show its status text.
    form.Lists()->SetListMode(lmAll);
    ASSERT_TRUE(processEventsUntil([&] { return form.Lists()->ListModel()->rowCount() == 2; }, 5000));
    TEntity *start = form.Site()->Entities->FindByUrl(url);
    ASSERT_TRUE(start);
    form.Lists()->SelectInMainList(start);
    QTreeWidget *properties = form.Details()->PropList;
    ASSERT_EQ(properties->topLevelItemCount(), 9);
    EXPECT_EQ(properties->topLevelItem(TAuditDetails::prStatus)->text(0), QStringLiteral("Status :"));
    EXPECT_EQ(properties->topLevelItem(TAuditDetails::prStatus)->text(1), reason);

    // Usable: the next scan starts and ends the same way.
    EXPECT_TRUE(form.tbbRun->isVisible() && form.tbbRun->isEnabled());
    ASSERT_TRUE(run([&] { form.tbbRun->click(); }));
    EXPECT_TRUE(processEventsUntil([&] { return boxes.texts.size() == 2; }, 10000));
}

TEST_F(AuditScanCommandsTest, AScanThatReadsPagesAsksNothing)
{
    const GeneralOptions options([](TAuditGenReg &) {});
    TAuditForm &form = open(site.url(QStringLiteral("/")));
    BoxAnswerer boxes(QMessageBox::Ok);
    ASSERT_TRUE(run([&] { form.acMainScanExecute(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('\n')).toStdString();
    for (const QString &line : std::as_const(talk))
        EXPECT_FALSE(line.contains(QStringLiteral("No page was read"))) << line.toStdString();
}

TEST_F(AuditScanCommandsTest, TheFormsQuestionIsAskedAndItsAnswerFollowed)
{
    const GeneralOptions options([](TAuditGenReg &r) { r.frmPrompt = WordBool16True; });
    const struct
    {
        QMessageBox::StandardButton answer;
        int mode;  // the list shown after the scan
    } cases[] = {{QMessageBox::No, lmPages}, {QMessageBox::Yes, lmForms}};
    TAuditForm &form = open(site.url(QStringLiteral("/")));
    for (const auto &c : cases) {
        BoxAnswerer boxes(c.answer);
        ASSERT_TRUE(run([&] { form.acMainScanExecute(); }));
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Pages with forms found.\r\nFill in the forms?")
                                               .prepend(form.windowTitle() + QStringLiteral("\r\n\r\n"))});
        EXPECT_EQ(form.Lists()->ListModel()->Mode(), c.mode);
        if (c.mode == lmForms) {
            EXPECT_EQ(form.NavigatePages->currentIndex(), 0);
            // The forms list: the page with the form.
            EXPECT_TRUE(processEventsUntil([&] { return form.Lists()->ListModel()->RowOf(record("/form.html")) >= 0; },
                                           5000));
        }
    }
}

// The forms question's Help shows its topic and the question stays: the
// answer given afterwards is the one followed (before, Help closed the box
// and counted as "No").
TEST_F(AuditScanCommandsTest, TheFormsQuestionsHelpShowsTheTopicAndTheQuestionStays)
{
    const GeneralOptions options([](TAuditGenReg &r) { r.frmPrompt = WordBool16True; });
    TAuditForm &form = open(site.url(QStringLiteral("/")));
    QList<int> helped;
    zb::platform::SetHelpContextHandler([&](int context, QWidget *) { helped << context; });
    HelpThenAnswer yes(QMessageBox::Yes);
    ASSERT_TRUE(run([&] { form.acMainScanExecute(); }));
    // the host's router again
    zb::platform::SetHelpContextHandler([](int context, QWidget *parent) { zb::host::ShowHelpContext(context, parent); });
    EXPECT_EQ(helped, QList<int>{5901});
    EXPECT_TRUE(yes.stayed);
    EXPECT_EQ(form.Lists()->ListModel()->Mode(), lmForms); // the Yes given after the help
}

// The Scan drop-down marks the item its button runs: "Scan entire site", or
// "Continue scanning" after an interrupted scan.
TEST_F(AuditScanCommandsTest, TheScanDropDownMarksTheButtonsItem)
{
    const GeneralOptions options([](TAuditGenReg &) {});
    TAuditForm &form = open(site.url(QStringLiteral("/")));
    const struct
    {
        bool interrupted;
        QString button, item;
    } cases[] = {
        {false, QStringLiteral("Scan"), QStringLiteral("Scan entire site")},
        {true, QStringLiteral("Continue "), QStringLiteral("Continue scanning")},
        {false, QStringLiteral("Scan"), QStringLiteral("Scan entire site")},
    };
    ASSERT_TRUE(form.PopupScan->defaultAction());
    EXPECT_EQ(form.PopupScan->defaultAction()->text(), QStringLiteral("Scan entire site")); // as opened
    for (const auto &c : cases) {
        form.UpdateScanButton(c.interrupted);
        EXPECT_EQ(form.tbbRun->text(), c.button);
        ASSERT_TRUE(form.PopupScan->defaultAction()) << c.interrupted;
        EXPECT_EQ(form.PopupScan->defaultAction()->text(), c.item) << c.interrupted;
    }
}

// A page title holding markup is shown as text in the lists' cells and their
// tips; the status bar's panels take texts as they are.
TEST_F(AuditScanCommandsTest, APageTitleHoldingMarkupIsShownAsText)
{
    const GeneralOptions options([](TAuditGenReg &) {});
    site.setReply("/a.html", ScriptedReply::text(page("Hosting &amp; &lt;b&gt;web&lt;/b&gt;", "<a href=\"/\">home</a>")));
    TAuditForm &form = open(site.url(QStringLiteral("/")));
    ASSERT_TRUE(run([&] { form.acMainScanExecute(); }));
    // What a tip shows of a text: markup only where Qt would take it.
    const auto shownTip = [](const QString &Tip) {
        if (!Qt::mightBeRichText(Tip))
            return Tip;
        QTextDocument doc;
        doc.setHtml(Tip);
        return doc.toPlainText();
    };
    // The cells holding the title, and their tips, in the main list's modes
    // and in the home page's list of children.
    const auto check = [&](QAbstractItemModel *model, const char *where) {
        int seen = 0;
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QString text = model->index(row, column).data(Qt::DisplayRole).toString();
                if (!text.contains(QStringLiteral("<b>web</b>")))
                    continue;
                ++seen;
                EXPECT_EQ(shownTip(model->index(row, column).data(Qt::ToolTipRole).toString()), text) << where;
            }
        }
        return seen;
    };
    for (int mode : {lmAll, lmPages}) {
        form.Lists()->SetListMode(mode);
        ASSERT_TRUE(processEventsUntil([&] { return form.Lists()->ListModel()->rowCount() > 0; }, 5000));
        check(form.Lists()->ListModel(), "main list");
    }
    form.Lists()->SetListMode(lmAll);
    ASSERT_TRUE(processEventsUntil([&] { return form.Lists()->ListModel()->RowOf(record("/")) >= 0; }, 5000));
    form.Lists()->SelectInMainList(record("/"));
    QAbstractItemModel *children = form.Details()->AuditChildrenView->model();
    ASSERT_TRUE(children);
    ASSERT_TRUE(processEventsUntil([&] { return children->rowCount() > 0; }, 5000));
    EXPECT_GT(check(children, "children"), 0) << "the title is listed";
    for (QLabel *panel : form.StatusBar->findChildren<QLabel *>())
        if (panel->objectName().startsWith(QStringLiteral("StatusPanel"))) {
            EXPECT_EQ(panel->textFormat(), Qt::PlainText) << qPrintable(panel->objectName());
        }
}

// The window's scan of a site with links to "#" (left out by the default
// exclusion "*#"), anchors into a missing page (that page's failure, once)
// and anchors missing from pages that are there: the window holds the same
// problems zbscan prints, none for "#".
TEST_F(AuditScanCommandsTest, LinksToHashAreLeftOutAndAnchorsIntoAMissingPageAreThatPagesFailure)
{
    const GeneralOptions options([](TAuditGenReg &) {});
    site.setReply("/", ScriptedReply::text(page("Home",
        "<a href=\"#\">top</a> <a href=\"#here\">h</a> <a href=\"#nowhere\">n</a>"
        " <a href=\"gone.html#a1\">1</a> <a href=\"gone.html#a2\">2</a> <a href=\"gone.html#a3\">3</a>"
        " <a href=\"there.html#b\">b</a> <a href=\"there.html\">t</a> <h2 id=\"here\">x</h2>")));
    site.setReply("/there.html", ScriptedReply::text(page("There", "<a href=\"#\">top</a> <a href=\"/#\">home</a>")));
    site.setReply("/gone.html", ScriptedReply::text("gone", 404));
    TAuditForm &form = open(site.url(QStringLiteral("/")));
    ASSERT_TRUE(run([&] { form.acMainScanExecute(); }));
    QStringList lines;
    for (const QByteArray &line : zb::testing::siteProblemLines(*form.Site()))
        lines << QString::fromUtf8(line);
    const QString start = site.url(QStringLiteral("/"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("404 ") + start + QStringLiteral(" -> ") + start + QStringLiteral("gone.html"),
                                  QStringLiteral("anchor ") + start + QStringLiteral(" -> ") + start + QStringLiteral("#nowhere"),
                                  QStringLiteral("anchor ") + start + QStringLiteral(" -> ") + start
                                      + QStringLiteral("there.html#b")}))
        << lines.join(u'\n').toStdString();
}

TEST_F(AuditScanCommandsTest, WithoutTheOptionTheFormsQuestionIsNotAsked)
{
    const GeneralOptions options([](TAuditGenReg &r) { r.frmPrompt = 0; });
    TAuditForm &form = open(site.url(QStringLiteral("/")));
    BoxAnswerer boxes(QMessageBox::Yes);
    ASSERT_TRUE(run([&] { form.acMainScanExecute(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(form.Lists()->ListModel()->Mode(), lmPages);
}

TEST_F(AuditScanCommandsTest, TheScanMenuHoldsTheCommandsWithTheirHints)
{
    const GeneralOptions options([](TAuditGenReg &) {});
    TAuditForm &form = open(site.url(QStringLiteral("/")));
    QStringList items;
    for (QAction *a : form.PopupScan->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text() + QLatin1Char('|') + a->toolTip());
    // A tool tip without its own text repeats the caption.
    for (QString &item : items) {
        const QStringList parts = item.split(QLatin1Char('|'));
        if (parts.size() == 2 && parts.at(0) == parts.at(1))
            item = parts.at(0);
    }
    EXPECT_EQ(items, (QStringList{QStringLiteral("Scan entire site|Scan all site's links"), QStringLiteral("-"),
                                  QStringLiteral("Scan entire list|Scan all links in the list"),
                                  QStringLiteral("Scan marked only"), QStringLiteral("-"),
                                  QStringLiteral("Continue scanning|Resume scanning after break"),
                                  QStringLiteral("Scan bad only"), QStringLiteral("-"),
                                  QStringLiteral("Scan orphaned files only|Search for orphaned files only"),
                                  QStringLiteral("-"), QStringLiteral("Local scanning")}));
    QStringList list;
    for (QAction *a : form.miScanList->actions())
        list << a->text();
    EXPECT_EQ(list, (QStringList{QStringLiteral("URL List"), QStringLiteral("Children"), QStringLiteral("Parent")}));
    // Before any scan only the full scan (and the local switch) can run.
    form.UpdateScanCommands();
    EXPECT_FALSE(form.miScanList->isEnabled());
    EXPECT_FALSE(action("acScanBad")->isEnabled());
    EXPECT_FALSE(action("acScanOrphaned")->isEnabled());
    EXPECT_TRUE(action("Localscanning1")->isEnabled());
}

TEST_F(AuditScanCommandsTest, EachScanMenuCommandRunsItsScan)
{
    const GeneralOptions options([](TAuditGenReg &) {});
    TAuditForm &form = open(site.url(QStringLiteral("/")));
    ASSERT_TRUE(run([&] { form.acMainScanExecute(); }));
    ASSERT_EQ(state("/missing.html"), QStringLiteral("404 Not Found"));
    ASSERT_EQ(form.Site()->ErrorCount.load(), 1);

    // Bad only: the missing page is there now; nothing else is read again.
    site.setReply("/missing.html", ScriptedReply::text(page("Found", "")));
    site.setReply("/a.html", ScriptedReply::text("changed", 500));
    ASSERT_TRUE(runCommand("miScanBad"));
    EXPECT_EQ(state("/missing.html"), QStringLiteral("OK"));
    EXPECT_EQ(state("/a.html"), QStringLiteral("OK"));
    EXPECT_EQ(form.Site()->ErrorCount.load(), 0);

    // Marked only: the marked page alone.
    site.setReply("/b.html", ScriptedReply::text("changed", 500));
    record("/a.html")->ScanMark = true;
    ASSERT_TRUE(runCommand("miScanSelected"));
    EXPECT_EQ(state("/a.html"), QStringLiteral("500 Internal Server Error"));
    EXPECT_EQ(state("/b.html"), QStringLiteral("OK"));

    // URL List: every page of the main list.
    form.Lists()->SetListMode(lmPages);
    ASSERT_TRUE(processEventsUntil([&] { return form.Lists()->ListModel()->rowCount() > 1; }, 5000));
    site.setReply("/a.html", ScriptedReply::text(page("A", "")));
    ASSERT_TRUE(runCommand("acScanURL_L"));
    EXPECT_EQ(state("/a.html"), QStringLiteral("OK"));
    EXPECT_EQ(state("/b.html"), QStringLiteral("500 Internal Server Error"));

    // Children and Parent: the lists of the page selected in the pages list.
    const auto selectPage = [&](const char *Path, const char *View) {
        form.Lists()->SetListMode(lmPages);
        return processEventsUntil([&] { return form.Lists()->ListModel()->RowOf(record(Path)) >= 0; }, 5000)
               && (form.Lists()->SelectInMainList(record(Path)),
                   processEventsUntil([&] { return zb::testing::rows(&form, View) > 0; }, 5000));
    };
    site.setReply("/b.html", ScriptedReply::text(page("B", "")));
    site.setReply("/form.html", ScriptedReply::text("changed", 500));
    ASSERT_TRUE(selectPage("/", "AuditChildrenView"));
    ASSERT_TRUE(runCommand("acScanChild_L"));
    EXPECT_EQ(state("/b.html"), QStringLiteral("OK"));
    EXPECT_EQ(state("/form.html"), QStringLiteral("500 Internal Server Error"));

    site.setReply("/", ScriptedReply::text("changed", 500));
    ASSERT_TRUE(selectPage("/a.html", "AuditParentsView"));
    ASSERT_TRUE(runCommand("acScanParent_L"));
    EXPECT_EQ(state("/"), QStringLiteral("500 Internal Server Error"));

    // Orphaned files only: the folder's file that no page links to.
    QTemporaryDir folder;
    for (const char *name : {"a.html", "b.html", "lost.html"}) {
        QFile f(folder.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TConfig *config = form.Site()->Config();
    config->CheckOrphaned = 2;
    config->locStartDir = folder.path() + QLatin1Char('/');
    config->SaveSiteOptions();
    config->ReadSiteOptions(config->SiteProfile);
    ASSERT_TRUE(runCommand("miScanOrphaned"));
    EXPECT_EQ(zb::testing::panel(&form, 5), QStringLiteral("orphaned    1"));

    // Local scanning: the switch of the options; a full scan then reads the
    // local copy of the site.
    QTemporaryDir copy;
    {
        QFile index(copy.filePath(QStringLiteral("index.html")));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(page("Local home", ""));
    }
    config->LSHomePage = copy.filePath(QStringLiteral("index.html"));
    config->splitLocalHomePage();
    form.UpdateScanCommands();
    action("Localscanning1")->trigger();
    EXPECT_TRUE(config->IsLocalScan);
    ASSERT_TRUE(run([&] { form.acMainScanExecute(); }));
    ASSERT_TRUE(record("/"));
    EXPECT_EQ(record("/")->Title(), QStringLiteral("Local home"));
    form.UpdateScanCommands();
    EXPECT_TRUE(action("Localscanning1")->isChecked());
    action("Localscanning1")->trigger();
    EXPECT_FALSE(config->IsLocalScan);
}
