// The Report and History tabs of the audit window on a generated site, and
// the detail tabs as the main list drives them: a
// site never scanned shows the absent page; after a scan the reports are
// built and open in the report browser; a deleted report is built again;
// archives of two scans fill the history, archiving a scan again keeps its
// description, and deleting the last archive of a day removes its folders.

#include "tools/audit/ui/AuditBrowser.h"
#include "tools/audit/ui/AuditLists.h"
#include "tools/audit/ui/frmAudit.h"
#include "tools/audit/ui/frmAuditDetails.h"
#include "tools/audit/ui/frmAuditReports.h"

#include "host/core/Queue.h"
#include "platform/ui/Dialogs.h"
#include "platform/core/CorePath.h"
#include "testing/gtest/TestSupport.h"
#include "testing/httpserver/TestHttpServer.h"
#include "testing/sitegen/SiteGenerator.h"
#include "testing/zbscan/LocalHost.h"
#include "tests/components/ComponentsTestSupport.h"
#include "tests/shared/zbcommon/QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <memory>

using zb::testing::processEventsUntil;

namespace {

// The installation's audit data (catalogue and templates) in the test's core path.
void installAuditData()
{
    const QString target = zb::platform::corePath() + QStringLiteral("/Dezezev");
    const QString source = QStringLiteral(ZB_SOURCE_DIR "/data/audit");
    QDir().mkpath(target + QStringLiteral("/ReportTemplates"));
    QFile::copy(source + QStringLiteral("/reports.xml"), target + QStringLiteral("/reports.xml"));
    for (const QString &f : QDir(source + QStringLiteral("/ReportTemplates")).entryList(QDir::Files))
        QFile::copy(source + QStringLiteral("/ReportTemplates/") + f, target + QStringLiteral("/ReportTemplates/") + f);
}

QTreeWidgetItem *findItem(QTreeWidget *Tree, const QString &Text)
{
    for (QTreeWidgetItemIterator it(Tree); *it; ++it)
        if ((*it)->text(0) == Text)
            return *it;
    return nullptr;
}

QList<QTreeWidgetItem *> archives(QTreeWidget *Tree)
{
    QList<QTreeWidgetItem *> list;
    for (QTreeWidgetItemIterator it(Tree); *it; ++it)
        if ((*it)->parent())
            list << *it;
    return list;
}

class AuditReportsTest : public ::testing::Test
{
protected:
    // The audit configurator gives the window its options (reports built after a scan).
    static void SetUpTestSuite() { zb::testing::registerModules({"Tavrin", "Pelagor"}); }
    void SetUp() override
    {
        installAuditData();
        m_site.serve(m_server);
        m_jobs.QueueCreate(4);
        const QStringList params{QStringLiteral("URL=") + m_server.url(QStringLiteral("/")),
                                 QStringLiteral("DESC=Reports"),
                                 // One site per test: the tests of a process share the core path.
                                 QStringLiteral("ID=") + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())};
        m_host = zb::com::makeObject<zb::testing::LocalHost>(
            &m_jobs, [params] { return params; },
            [this](const QString &Message, int Status) { m_talk << QStringLiteral("%1:%2").arg(Status).arg(Message); });
        m_form = std::make_unique<TAuditForm>(m_host.get(), params);
        m_form->resize(900, 600);
        m_form->show();
        zb::platform::SetDialogHook([this](const QString &Text, zb::platform::TMsgDlgType, int) {
            m_questions << Text;
            return int(zb::platform::mrYes);
        });
    }
    void TearDown() override
    {
        m_form.reset();
        zb::platform::SetDialogHook(nullptr);
    }

    bool scan()
    {
        bool finished = false;
        const auto c = QObject::connect(m_form.get(), &TAuditForm::ScanFinished, [&] { finished = true; });
        m_form->acMainScanExecute();
        const bool ok = processEventsUntil([&] { return finished && m_form->CountJobs() == 0; }, 60000);
        QObject::disconnect(c);
        return ok;
    }
    TAuditReports &reports() { return *m_form->Reports(); }

    zb::testing::TestHttpServer m_server;
    zb::testing::SiteGenerator m_site{12, 3};
    zb::host::TJobManager m_jobs;
    zb::com::ComPtr<zb::testing::LocalHost> m_host;
    std::unique_ptr<TAuditForm> m_form;
    QStringList m_talk;
    QStringList m_questions;
};

TEST_F(AuditReportsTest, ReportsOpenInTheBrowserAndArchivesFillTheHistory)
{
    TAuditReports &r = reports();
    // Never scanned: nothing to build or archive, the tree greyed, the
    // absent page shown.
    m_form->NavigatePages->setCurrentIndex(TAuditReports::tabReport);
    EXPECT_FALSE(r.btnSaveToHistory->isEnabled());
    EXPECT_FALSE(r.btnBuildReports->isEnabled());
    EXPECT_FALSE(r.TreeReport->isEnabled());
    EXPECT_EQ(r.ShownFile(), r.TemplateFolder() + QStringLiteral("/Absent.html"));
    m_form->NavigatePages->setCurrentIndex(TAuditReports::tabSite);

    // A scan builds the reports (the default options do) and makes them current.
    ASSERT_TRUE(scan());
    EXPECT_EQ(r.btnBuildReports->text(), QStringLiteral("Build"));
    EXPECT_TRUE(QFileInfo::exists(r.ReportsFolder() + QStringLiteral("Summary.html")));

    // The document each finished load showed (a load still running when the
    // next starts finishes for the earlier document).
    QUrl loaded;
    QObject scope; // ends the connection with the test's locals
    QObject::connect(r.WBReport, &TAuditBrowser::LoadFinished, &scope, [&](bool Ok) {
        if (Ok)
            loaded = r.WBReport->Url();
    });
    m_form->NavigatePages->setCurrentIndex(TAuditReports::tabReport);
    EXPECT_TRUE(r.TreeReport->isEnabled());
    EXPECT_TRUE(r.btnSaveToHistory->isEnabled());
    r.TreeReport->setCurrentItem(findItem(r.TreeReport, QStringLiteral("Summary of the audit")));
    const QString summary = r.ReportsFolder() + QStringLiteral("Summary.html");
    EXPECT_EQ(r.ShownFile(), summary);
    // The absent page's load may finish once the report's navigation has
    // begun, and be the last finish seen (the engine reports one for the two):
    // a finished load, no load running, and the report's own address and
    // title tell that its document is the one shown.
    QWebEnginePage *page = r.WBReport->View()->page();
    const QUrl summaryUrl = QUrl::fromLocalFile(summary);
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return loaded.isValid() && !page->isLoading() && page->url() == summaryUrl
                && page->title() == QStringLiteral("Summary of the audit");
        },
        30000))
        << loaded.toString().toStdString() << " " << page->url().toString().toStdString() << " "
        << page->title().toStdString();
    // The answer may come after the test: it is kept where it outlives it.
    const auto answer = std::make_shared<QString>();
    page->runJavaScript(QStringLiteral("document.title + '|' + location.href"),
                        [answer](const QVariant &V) { *answer = V.toString(); });
    ASSERT_TRUE(processEventsUntil([&] { return !answer->isEmpty(); }, 30000));
    EXPECT_EQ(*answer, QStringLiteral("Summary of the audit|") + QUrl::fromLocalFile(summary).toString());
    // The browser tool bar serves the report browser here, with a document to print.
    EXPECT_EQ(m_form->Details()->ActiveBrowser(), r.WBReport);
    EXPECT_TRUE(m_form->Details()->acBrowserPrint->isEnabled());
    EXPECT_EQ(m_form->Details()->ToolbarBrowser->parentWidget(), r.DockReportBrowser);

    // A report deleted on disk is built again when it is selected.
    const QString types = r.ReportsFolder() + QStringLiteral("FileTypes.html");
    ASSERT_TRUE(QFile::remove(types));
    r.TreeReport->setCurrentItem(findItem(r.TreeReport, QStringLiteral("File types statistics")));
    EXPECT_TRUE(QFileInfo::exists(types));
    EXPECT_EQ(r.ShownFile(), types);

    // To history: the History tab shows the archive of this scan.
    r.btnSaveToHistory->click();
    EXPECT_EQ(m_form->NavigatePages->currentIndex(), int(TAuditReports::tabHistory));
    ASSERT_EQ(archives(r.HistoryTreeView).size(), 1);
    const std::uint32_t first = m_form->Site()->ScanDate;
    EXPECT_EQ(r.Datas()->HistoryCDS.RecordCount(), 1);
    const QString date = r.Datas()->HistoryCDS.FieldByName(QStringLiteral("Date"))->AsString();
    const QString time = r.Datas()->HistoryCDS.FieldByName(QStringLiteral("Time"))->AsString();
    const QString folder = r.Datas()->HistoryFolder(date, time);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Summary.html")));
    EXPECT_TRUE(r.pnlReportTree->isVisible());
    r.TreeReport->setCurrentItem(findItem(r.TreeReport, QStringLiteral("Summary of the audit")));
    EXPECT_EQ(r.ShownFile(), folder + QStringLiteral("/Summary.html"));

    // Archiving the same scan again keeps the archive and its description.
    r.Datas()->HistoryCDS.First();
    r.Datas()->HistoryCDS.Edit();
    r.Datas()->HistoryCDS.FieldByName(QStringLiteral("Desc"))->SetAsString(QStringLiteral("before the move"));
    r.Datas()->HistoryCDS.Post();
    m_form->NavigatePages->setCurrentIndex(TAuditReports::tabReport);
    r.btnSaveToHistory->click();
    EXPECT_EQ(r.Datas()->HistoryCDS.RecordCount(), 1);
    EXPECT_EQ(r.Datas()->HistoryCDS.FieldByName(QStringLiteral("Desc"))->AsString(), QStringLiteral("before the move"));

    // A second scan, at a later time stamp (two-second steps), archived beside the first.
    ASSERT_TRUE(processEventsUntil([&] { return TSite::DosNow() != first; }, 5000));
    m_form->NavigatePages->setCurrentIndex(TAuditReports::tabSite);
    ASSERT_TRUE(scan());
    ASSERT_NE(m_form->Site()->ScanDate, first);
    m_form->NavigatePages->setCurrentIndex(TAuditReports::tabReport);
    r.btnSaveToHistory->click();
    QList<QTreeWidgetItem *> rows = archives(r.HistoryTreeView);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(r.Datas()->HistoryCDS.RecordCount(), 2);
    EXPECT_LT(rows[0]->data(0, Qt::UserRole).toLongLong(), rows[1]->data(0, Qt::UserRole).toLongLong());
    EXPECT_EQ(std::uint32_t(rows[1]->data(0, Qt::UserRole).toLongLong()), m_form->Site()->ScanDate);

    // "Build" puts the report job on the scan group: the reports are written again.
    ASSERT_TRUE(QFile::remove(summary));
    ASSERT_TRUE(r.btnBuildReports->isEnabled());
    r.btnBuildReports->click();
    ASSERT_TRUE(processEventsUntil([&] { return m_form->CountJobs() == 0 && QFileInfo::exists(summary); }, 30000));
    EXPECT_EQ(r.btnBuildReports->text(), QStringLiteral("Build"));

    // Deleting both archives: each asks, the last of a day takes the day
    // node and the day's folder with it.
    for (int left = 1; left >= 0; --left) {
        r.HistoryTreeView->setCurrentItem(archives(r.HistoryTreeView).value(0));
        r.tbbDelete->click();
        EXPECT_EQ(archives(r.HistoryTreeView).size(), left);
        EXPECT_EQ(r.Datas()->HistoryCDS.RecordCount(), left);
    }
    ASSERT_EQ(m_questions.size(), 2);
    EXPECT_TRUE(m_questions[0].startsWith(m_form->windowTitle() + QStringLiteral("\r\n\r\nAre you sure")));
    EXPECT_EQ(r.HistoryTreeView->topLevelItemCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(folder).absolutePath()));
    EXPECT_TRUE(m_talk.filter(QStringLiteral("1:")).isEmpty()) << m_talk.join(QLatin1Char('\n')).toStdString();
}

// After a scan that built the reports, the Report tab opens on the first
// report (the summary), not on the absent page of the first group's heading;
// a report the user chose stays chosen.
TEST_F(AuditReportsTest, AfterAScanTheReportTabOpensOnTheSummary)
{
    TAuditReports &r = reports();
    ASSERT_TRUE(scan());
    const QString summary = r.ReportsFolder() + QStringLiteral("Summary.html");
    ASSERT_TRUE(QFileInfo::exists(summary));
    m_form->NavigatePages->setCurrentIndex(TAuditReports::tabReport);
    ASSERT_TRUE(r.TreeReport->currentItem());
    EXPECT_EQ(r.TreeReport->currentItem()->text(0), QStringLiteral("Summary of the audit"));
    EXPECT_EQ(r.ShownFile(), summary);

    r.TreeReport->setCurrentItem(findItem(r.TreeReport, QStringLiteral("Broken internal links")));
    m_form->NavigatePages->setCurrentIndex(TAuditReports::tabSite);
    m_form->NavigatePages->setCurrentIndex(TAuditReports::tabReport);
    EXPECT_EQ(r.ShownFile(), r.ReportsFolder() + QStringLiteral("BrokenInternal.html"));
}

// A project switch while the Report tab shows: the tab shows the new
// project's state (never scanned: the absent page, nothing to build or
// archive), not the previous project's report.
TEST_F(AuditReportsTest, TheReportTabFollowsAProjectSwitch)
{
    TAuditReports &r = reports();
    ASSERT_TRUE(scan());
    m_form->NavigatePages->setCurrentIndex(TAuditReports::tabReport);
    r.TreeReport->setCurrentItem(findItem(r.TreeReport, QStringLiteral("Summary of the audit")));
    const QString previous = r.ShownFile();
    ASSERT_TRUE(previous.endsWith(QStringLiteral("Summary.html"))) << previous.toStdString();

    m_form->LoadProject({QStringLiteral("URL=") + m_server.url(QStringLiteral("/")), QStringLiteral("DESC=Other"),
                         QStringLiteral("ID=TheReportTabFollowsAProjectSwitch-other")});
    EXPECT_EQ(m_form->NavigatePages->currentIndex(), int(TAuditReports::tabReport));
    EXPECT_EQ(r.ShownFile(), r.TemplateFolder() + QStringLiteral("/Absent.html"));
    EXPECT_FALSE(r.TreeReport->isEnabled());
    EXPECT_FALSE(r.btnSaveToHistory->isEnabled());
    EXPECT_FALSE(r.btnBuildReports->isEnabled());
}

TEST_F(AuditReportsTest, WithoutTheLastScanRecordNothingIsArchived)
{
    TAuditReports &r = reports();
    QDir().mkpath(r.ReportsFolder());
    QFile stray(r.ReportsFolder() + QStringLiteral("Summary.html"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    r.acSaveToHistory();
    EXPECT_EQ(m_talk, QStringList{QStringLiteral("2:Reports cannot be archieved. Try to rebuild them. If the reports "
                                                 "can not be saved anyhow, scan the site again.")});
    EXPECT_TRUE(archives(r.HistoryTreeView).isEmpty());

    // A site loaded while the History tab is active, with no archive: the Site tab.
    m_form->NavigatePages->setCurrentIndex(TAuditReports::tabHistory);
    r.SetSite(m_form->Site());
    EXPECT_EQ(m_form->NavigatePages->currentIndex(), int(TAuditReports::tabSite));
}

} // namespace

namespace {

// The window's main list drives the detail tabs.
TEST_F(AuditReportsTest, TheMainListsSelectionFillsTheDetailTabs)
{
    ASSERT_TRUE(scan());
    TAuditDetails &d = *m_form->Details();
    QTableView *list = m_form->AuditListView;
    ASSERT_TRUE(processEventsUntil([&] { return list->model()->rowCount() > 2; }, 10000));
    // Row 0 is the summary row of the pages list.
    list->selectRow(1);
    TEntity *record = m_form->Site()->SelectedEntity;
    ASSERT_TRUE(record);
    EXPECT_EQ(d.PropList->topLevelItem(TAuditDetails::prURL)->text(1), record->GetUrl());
    EXPECT_GT(d.ChildrenModel()->rowCount(), 0);
    EXPECT_EQ(d.ProblemsModel()->columnCount(), 2);
    list->selectRow(0);
    EXPECT_EQ(m_form->Site()->SelectedEntity, nullptr);
    EXPECT_EQ(d.ProblemsModel()->columnCount(), 3);
    EXPECT_EQ(d.ProblemsModel()->rowCount(), 12);

    // The filter tool bar follows the link list shown.
    d.TabSet->setCurrentIndex(TAuditDetails::pgParents);
    EXPECT_EQ(m_form->Lists()->AuditFilterToolbar->parentWidget(), d.ParentsToolDock);
    d.TabSet->setCurrentIndex(TAuditDetails::pgChildren);
    EXPECT_EQ(m_form->Lists()->AuditFilterToolbar->parentWidget(), d.ChildrenToolDock);

    // Another project: the details and reports let go of the old site and
    // show the new one, which was never scanned.
    list->selectRow(1);
    ASSERT_GT(d.ChildrenModel()->rowCount(), 0);
    m_form->NavigatePages->setCurrentIndex(TAuditReports::tabReport);
    m_form->LoadProject({QStringLiteral("URL=") + m_server.url(QStringLiteral("/pages/1.html")),
                         QStringLiteral("DESC=Other"), QStringLiteral("ID=other")});
    EXPECT_EQ(d.ChildrenModel()->rowCount(), 0);
    EXPECT_EQ(d.PropList->topLevelItem(TAuditDetails::prURL)->text(1), QString());
    ASSERT_TRUE(m_form->Reports()->Datas());
    EXPECT_TRUE(m_form->Reports()->Datas()->HistoryFile().contains(QStringLiteral("/other/")));
    m_form->Reports()->UpdateReportView();
    EXPECT_FALSE(m_form->Reports()->TreeReport->isEnabled());
    EXPECT_EQ(m_form->Reports()->ShownFile(), m_form->Reports()->TemplateFolder() + QStringLiteral("/Absent.html"));
}

} // namespace
