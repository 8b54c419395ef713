// The submission window under offscreen Qt against the search-engine
// stand-in: the delivered engine database aimed at the stand-in, with a few
// engines of the tests' own (a major engine feeding three, a recommendation
// too wide for the display, a guide with a lower-case placeholder).
#include "tools/submission/ui/Submit.h"
#include "tools/submission/ui/SubmitBox.h"

#include "tools/submission/engine/WindowText.h"
#include "tools/searchengine/ui/Led.h"
#include "tools/searchengine/ui/PageControlEx.h"
#include "tools/searchengine/ui/SwitchSpeedBtn.h"
#include "tools/searchengine/ui/imGauge.h"

#include "host/core/Queue.h"
#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"
#include "platform/text/StringList.h"
#include "platform/ui/Dialogs.h"
#include "testing/gtest/TestSupport.h"
#include "testing/httpserver/TestHttpServer.h"
#include "testing/searchengine/SearchServer.h"
#include "testing/zbscan/LocalHost.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QTreeWidgetItemIterator>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtGui/QAction>
#include <QtGui/QTextBlock>
#include <QtWidgets/QMenu>
#include <QtTest/QSignalSpy>
#include <QtWebEngineCore/QWebEngineFindTextResult>
#include <QtTest/QTest>

#include <QtGui/QTextDocument>

#include <gtest/gtest.h>

using namespace zb::testing::searchengine;
using zb::testing::processEventsUntil;

namespace {

// Every window gets a site of its own: the registry is the process's.
int g_site = 500;
// Shown windows make their browsers.
const bool kEngineSetUp = zb::testing::prepareBrowserEngine();

class SubmitWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Scenario sc;
        const QString error = Scenario::load(QStringLiteral(ZB_SOURCE_DIR "/testing/searchengine/submission.scenario"), sc);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        m_server = std::make_unique<SearchServer>(sc, ServerOptions{});
        QString startError;
        ASSERT_TRUE(m_server->start(&startError)) << startError.toStdString();

        m_core = m_dir.path() + QLatin1Char('/');
        m_oldCore = zb::platform::corePath();
        zb::platform::setCorePath(m_core);
        // The tool's delivered files.
        const QString data = QStringLiteral(ZB_SOURCE_DIR "/data/submission");
        QDirIterator it(data, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString to = m_core + QStringLiteral("Submitter/") + QDir(data).relativeFilePath(from);
            QDir().mkpath(QFileInfo(to).path());
            ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
        }
        writeEngineDatabase();

        // The mode the tool kept when another test ended it: automatic.
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Submitter"), true)
            .writeString(QStringLiteral("Number"), QStringLiteral("1"));
        m_jobs.QueueCreate(4);
        m_host = zb::com::makeObject<zb::testing::LocalHost>(
            &m_jobs, [] { return QStringList(); },
            [this](const QString &Message, int Status) { m_talks << QString::number(Status) + u':' + Message; });
        zb::platform::SetDialogHook([this](const QString &Message, zb::platform::TMsgDlgType, int) {
            m_boxes << Message;
            return m_answer;
        });
        SetSubmitBoxHook([this](const QString &Caption, const QString &Message, int, int Default) {
            m_boxes << Message;
            m_captions << Caption;
            m_defaults << Default;
            return m_answer;
        });
    }
    void TearDown() override
    {
        if (m_form) {
            if (m_form->Busy())
                m_form->Submitter().StopRun();
            // A window that was never shown frees itself on a deferred
            // delete, which plain event processing does not run.
            EXPECT_TRUE(processEventsUntil([&] {
                if (m_form)
                    m_form->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return m_form.isNull();
            }, 30000));
        }
        zb::platform::SetDialogHook(nullptr);
        SetSubmitBoxHook(nullptr);
        m_jobs.QueueFree();
        m_server->stop();
        zb::platform::setCorePath(m_oldCore);
    }
    void writeEngineDatabase()
    {
        zb::dataset::DataSet db;
        db.LoadFromFile(zb::testing::binDir() + QStringLiteral("/SeData.cds"));
        for (db.First(); !db.Eof(); db.Next()) {
            db.Edit();
            for (const char *f : {"RegURL", "SubmDescrScr", "MainURL"}) {
                zb::dataset::Field *field = db.FieldByName(QLatin1String(f));
                field->SetAsString(field->AsString().replace(QStringLiteral("http://127.0.0.1:8432"), m_server->origin()));
            }
            db.Post();
        }
        auto add = [&](const QString &Name, const QString &Group, const QString &Rules, const QString &Mask,
                       const QString &Script) {
            db.Append();
            db.FieldByName(QStringLiteral("SENAME"))->SetAsString(Name);
            db.FieldByName(QStringLiteral("grName"))->SetAsString(Group);
            db.FieldByName(QStringLiteral("RegRules"))->SetAsString(Rules);
            db.FieldByName(QStringLiteral("RegMask"))->SetAsString(Mask);
            db.FieldByName(QStringLiteral("RegSkript"))->SetAsString(Script);
            db.FieldByName(QStringLiteral("RegURL"))->SetAsString(m_server->origin() + QStringLiteral("/nowhere/submit"));
            db.FieldByName(QStringLiteral("UsesInSubmiter"))->SetAsBoolean(true);
            db.Post();
        };
        const QString rules = QStringLiteral("1,0,30,0,0,0,0,0,0");
        add(QStringLiteral("Bigfeed"), QString(), rules, QStringLiteral("?u=\"Url\""), QString());
        for (const char *fed : {"Feed One", "Feed Two", "Feed Three"})
            add(QLatin1String(fed), QStringLiteral("Bigfeed"), rules, QStringLiteral("?u=\"Url\""), QString());
        add(QStringLiteral("Ledge"), QString(), QStringLiteral("12345,0,3,0,0,0,0,0,0"), QStringLiteral("?u=\"Url\""), QString());
        add(QStringLiteral("Lowerguide"), QString(), rules, QStringLiteral("tmManual"),
            QStringLiteral("<html><img src=%baseurl%logo.gif></html>"));
        db.SaveToFile(m_core + QStringLiteral("SeData.cds"));
    }
    TSubmit *open(const QString &Url, const QString &Stat = QStringLiteral("1"))
    {
        m_id = QString::number(++g_site);
        m_form = new TSubmit(m_host.get(), {QStringLiteral("ID=") + m_id, QStringLiteral("DESC=Demo site"),
                                            QStringLiteral("URL=") + Url, QStringLiteral("STAT=") + Stat});
        m_form->resize(900, 650);
        // The projects service of the tests: the sites' "STAT" values.
        m_stats[m_id] = Stat;
        m_form->ProjectInfo = [this](const QString &Id) {
            return m_stats.contains(Id) ? QStringList{QStringLiteral("ID=") + Id, QStringLiteral("STAT=") + m_stats.value(Id)}
                                        : QStringList();
        };
        EXPECT_TRUE(processEventsUntil([&] { return m_form && !m_form->Loading(); }, 20000));
        return m_form;
    }
    // A complete website info, saved.
    void fillWebsiteInfo()
    {
        m_form->edTitle->setPlainText(QStringLiteral("Garden tools"));
        m_form->edDescription->setPlainText(QStringLiteral("Spades and rakes for every garden"));
        m_form->edKeywords->setPlainText(QStringLiteral("spade, rake"));
        m_form->edCategory->setCurrentText(QStringLiteral("Business"));
        m_form->edSubCategory->setCurrentText(QStringLiteral("Marketing"));
        m_form->edEmail->setText(QStringLiteral("me@site.test"));
        m_form->edContact->setText(QStringLiteral("Jean-Paul Martin"));
        m_form->edPhone->setText(QStringLiteral("555 0100"));
        m_form->edOrganization->setText(QStringLiteral("Garden Ltd"));
        m_form->edCountry->setCurrentText(QStringLiteral("France"));
        m_form->edCity->setText(QStringLiteral("Lyon"));
        m_form->acAcceptPropertiesExecute();
        m_form->acSubmissionUpdate();
    }
    QTreeWidgetItem *reportItem(const QString &Engine, const QString &Page = QString())
    {
        for (int i = 0; i < m_form->TreeView->topLevelItemCount(); ++i) {
            QTreeWidgetItem *top = m_form->TreeView->topLevelItem(i);
            if (top->text(0) != Engine)
                continue;
            if (Page.isEmpty())
                return top;
            for (int k = 0; k < top->childCount(); ++k)
                if (top->child(k)->text(0) == Page)
                    return top->child(k);
        }
        return nullptr;
    }
    QString site() const { return m_server->origin() + QStringLiteral("/site"); }

    QTemporaryDir m_dir;
    QString m_core;
    QString m_oldCore;
    QString m_id;
    std::unique_ptr<SearchServer> m_server;
    zb::host::TJobManager m_jobs;
    zb::com::ComPtr<zb::testing::LocalHost> m_host;
    QPointer<TSubmit> m_form;
    QStringList m_talks;
    QStringList m_boxes;
    int m_answer = zb::platform::mrYes;
    QHash<QString, QString> m_stats;  // site ID -> "STAT"
    QStringList m_captions;  // of the boxes with a caption of their own
    QList<int> m_defaults;   // and their default buttons
};

TEST_F(SubmitWindowTest, OpensOnTheDemoSiteInTheAutomaticMode)
{
    TSubmit *form = open(QStringLiteral("www.demo.test/"));
    EXPECT_EQ(form->SiteUrl, QStringLiteral("http://www.demo.test"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Submission :: Demo site :: www.demo.test/"));
    EXPECT_EQ(form->lbUrl->text(), QStringLiteral("http://www.demo.test/"));
    // No stored "Number": the automatic mode.
    EXPECT_EQ(form->Mode(), 1);
    EXPECT_EQ(form->StatusText(3), QStringLiteral("Auto Submission"));
    EXPECT_EQ(form->Pages(), QStringList{QStringLiteral("/")});
    EXPECT_GT(form->edCountry->count(), 193);
    // A site without its website info keeps the first tab: a disabled tab
    // keeps the current page.
    EXPECT_EQ(form->pgcAutoSubmission->currentIndex(), 0);
    EXPECT_FALSE(form->tsRules->isEnabled());
    EXPECT_FALSE(form->pgcAutoSubmission->SetActivePage(1));
    form->pgcAutoSubmission->setCurrentIndex(2);
    EXPECT_EQ(form->pgcAutoSubmission->currentIndex(), 0);
    fillWebsiteInfo();
    EXPECT_TRUE(form->tsRules->isEnabled());
    EXPECT_TRUE(form->pgcAutoSubmission->SetActivePage(1));
}

TEST_F(SubmitWindowTest, AStoredManualModeOpensTheGuide)
{
    const QString id = QString::number(g_site + 1);
    zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser,
                             QStringLiteral("Software\\Zembra\\Projects\\") + id + QStringLiteral("\\Submitter"), true)
        .writeString(QStringLiteral("Number"), QStringLiteral("2"));
    TSubmit *form = open(QStringLiteral("http://www.demo.test"));
    ASSERT_EQ(form->SiteID, id);
    EXPECT_EQ(form->Mode(), 2);
    EXPECT_EQ(form->StatusText(3), QStringLiteral("Manual Submission"));
    // When the host ends the tool its mode is kept for sites that have none.
    QPointer<TSubmit> ended = form;
    form->FormTerminate();
    ASSERT_TRUE(processEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ended.isNull();
    }, 20000));
    form = open(QStringLiteral("http://www.fresh.test"));
    EXPECT_EQ(form->Mode(), 2);
}

TEST_F(SubmitWindowTest, AnEngineDatabaseThatIsNotABarePacketClosesTheWindow)
{
    for (const QByteArray &content : {QByteArray(), QByteArray("not a packet")}) {
        QFile::remove(m_core + QStringLiteral("SeData.cds"));
        if (!content.isEmpty()) {
            QFile f(m_core + QStringLiteral("SeData.cds"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        m_talks.clear();
        QPointer<TSubmit> form = new TSubmit(m_host.get(), {QStringLiteral("ID=1"), QStringLiteral("URL=www.demo.test")});
        EXPECT_TRUE(form->DataError());
        EXPECT_TRUE(processEventsUntil([&] { return form.isNull(); }, 10000));
        EXPECT_EQ(m_talks, QStringList{QStringLiteral("0:File open error SeData.cds")});
    }
}

struct CounterCase
{
    QStringList checked;
    int engines;
    int total;
};

TEST_F(SubmitWindowTest, SelectionCountersCountFedEngines)
{
    TSubmit *form = open(site());
    QTreeWidgetItem *big = form->EngineItem(QStringLiteral("Bigfeed"));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->childCount(), 3);
    EXPECT_FALSE(form->EngineItem(QStringLiteral("Lowerguide")));  // manual: the guide's tree only
    const CounterCase cases[] = {{{QStringLiteral("Bigfeed")}, 1, 3},
                                 {{QStringLiteral("Googlex")}, 1, 1},
                                 {{QStringLiteral("Bigfeed"), QStringLiteral("Googlex")}, 2, 4},
                                 {{}, 0, 0}};
    for (const CounterCase &c : cases) {
        form->CheckAllEngines(false);
        for (const QString &e : c.checked)
            form->SetEngineChecked(e, true);
        EXPECT_EQ(form->SelEngines->text().toInt(), c.engines) << c.checked.join(u',').toStdString();
        EXPECT_EQ(form->SelTotal->text().toInt(), c.total) << c.checked.join(u',').toStdString();
        EXPECT_EQ(form->AutoListView->topLevelItemCount(), c.engines);
    }
    // A fed engine shows the note instead of its rules.
    form->FocusEngine(QStringLiteral("Feed Two"));
    EXPECT_EQ(form->RulesPanel->currentIndex(), 1);
    form->FocusEngine(QStringLiteral("Bigfeed"));
    EXPECT_EQ(form->RulesPanel->currentIndex(), 0);
}

TEST_F(SubmitWindowTest, BreakingARecommendationAsksAndNoRestoresIt)
{
    TSubmit *form = open(site());
    form->FocusEngine(QStringLiteral("Googlex"));
    ASSERT_EQ(form->CurrencyEdit1->value(), 5);
    EXPECT_EQ(form->Led13->Value(), 5);
    EXPECT_EQ(form->Led1->Value(), 14);

    m_answer = zb::platform::mrNo;
    form->CurrencyEdit1->setValue(9);
    form->ValueEdited(TRuleValue::PagesPerDay);
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes.first().startsWith(QStringLiteral("You are breaking submission rules for Googlex search engine!")));
    EXPECT_EQ(form->Rules().MaxVal(QStringLiteral("Googlex")), 5);
    EXPECT_EQ(form->CurrencyEdit1->value(), 5);

    m_answer = zb::platform::mrYes;
    form->CurrencyEdit1->setValue(9);
    form->ValueEdited(TRuleValue::PagesPerDay);
    EXPECT_EQ(form->Rules().MaxVal(QStringLiteral("Googlex")), 9);
    // Within the recommendation nothing is asked.
    m_boxes.clear();
    form->CurrencyEdit1->setValue(3);
    form->ValueEdited(TRuleValue::PagesPerDay);
    EXPECT_TRUE(m_boxes.isEmpty());
    EXPECT_EQ(form->Rules().MaxVal(QStringLiteral("Googlex")), 3);
}

TEST_F(SubmitWindowTest, TheLedShowsTheRightmostDigitsOfARecommendation)
{
    TSubmit *form = open(site());
    form->FocusEngine(QStringLiteral("Ledge"));
    EXPECT_EQ(form->Led13->Value(), 12345);
    EXPECT_EQ(form->Led13->DigitNum(), 3);
    TLed reference;
    reference.resize(form->Led13->size());
    reference.SetDigitNum(3);
    reference.SetValue(345);
    EXPECT_EQ(form->Led13->Picture(), reference.Picture());
}

TEST_F(SubmitWindowTest, TypedPagesAreAddedRefusedOrDuplicates)
{
    TSubmit *form = open(site());
    // The stand-in has no such page: the question, answered Yes, adds it.
    form->ComboEdit2->setText(QStringLiteral("about us.html"));
    form->AddTypedPage();
    ASSERT_TRUE(processEventsUntil([&] { return !form->Scanning(); }, 30000));
    EXPECT_EQ(form->Pages(), (QStringList{QStringLiteral("/"), QStringLiteral("/aboutus.html")}));
    EXPECT_EQ(form->ReadPageSetup(QStringLiteral("ExtUrlList")), QStringLiteral("/,/aboutus.html"));
    EXPECT_EQ(m_boxes, QStringList{kMissingPageQuestion});

    struct Refused
    {
        const char *typed;
        QString box;
    };
    for (const Refused &r : {Refused{"/AboutUs.HTML", kDuplicatePageText}, Refused{"www.demo.test/x.html", kTypedAddressText}}) {
        m_boxes.clear();
        form->ComboEdit2->setText(QLatin1String(r.typed));
        form->AddTypedPage();
        EXPECT_FALSE(form->Scanning());
        EXPECT_EQ(m_boxes, QStringList{r.box}) << r.typed;
        EXPECT_EQ(form->Pages().size(), 2);
    }
    // Deleting every page leaves the main page.
    form->ListView1->selectAll();
    form->SpeedButton5Click();
    EXPECT_EQ(form->Pages(), QStringList{QStringLiteral("/")});
}

TEST_F(SubmitWindowTest, ARunSubmitsToTheAllowedEnginesAndTheHistoryShowsTheAnswers)
{
    TSubmit *form = open(site());
    form->WritePageSetup(QStringLiteral("ExtUrlList"), QStringLiteral("/,/a.html"));
    form->MyrtaneXChangeProject(form->SiteID, QStringLiteral("Demo site"), site());
    ASSERT_TRUE(processEventsUntil([&] { return !form->Loading(); }, 20000));
    fillWebsiteInfo();
    form->SetEngineChecked(QStringLiteral("Finder"), true);   // the main page only
    form->SetEngineChecked(QStringLiteral("Googlex"), true);  // five pages a day
    ASSERT_EQ(form->AutoListView->topLevelItemCount(), 2);
    form->acSubmissionUpdate();
    ASSERT_TRUE(form->AutoSpeedButton2->isEnabled());

    form->AutoSpeedButton2->click();
    ASSERT_TRUE(form->Busy());
    ASSERT_TRUE(processEventsUntil([&] { return !form->Busy(); }, 60000));
    EXPECT_EQ(form->AutoSpeedButton2->text(), QStringLiteral("Submit"));
    EXPECT_TRUE(m_talks.isEmpty()) << m_talks.join(u'\n').toStdString();
    EXPECT_TRUE(form->RichEdit->toPlainText().contains(QStringLiteral("Submitting to search engines finished")));

    // One job for Finder's main page, two for Googlex.
    EXPECT_TRUE(form->History().Read(QStringLiteral("Finder"), site() + QStringLiteral("/")).Result);
    EXPECT_FALSE(form->History().Read(QStringLiteral("Finder"), site() + QStringLiteral("/a.html")).ADate > 0);
    EXPECT_TRUE(form->History().Read(QStringLiteral("Googlex"), site() + QStringLiteral("/a.html")).Result);
    ASSERT_TRUE(reportItem(QStringLiteral("Finder"), QStringLiteral("/")));
    ASSERT_TRUE(reportItem(QStringLiteral("Googlex"), QStringLiteral("/a.html")));
    EXPECT_EQ(reportItem(QStringLiteral("Finder"))->childCount(), 1);
    EXPECT_EQ(reportItem(QStringLiteral("Googlex"))->childCount(), 2);
    EXPECT_EQ(reportItem(QStringLiteral("Googlex"), QStringLiteral("/"))->text(2), QStringLiteral("Ok"));
    EXPECT_EQ(form->AutoListView->topLevelItem(0)->text(2), QStringLiteral("Ok"));

    // The answer is shown through the report page, or the empty-answer page.
    QTreeWidgetItem *page = reportItem(QStringLiteral("Googlex"), QStringLiteral("/a.html"));
    const QString answer = AnswerPagePath(form->WorkFolder.chopped(1), QStringLiteral("Googlex"), site() + QStringLiteral("/a.html"));
    ASSERT_TRUE(QFile::exists(answer));
    form->TreeView->setCurrentItem(page);
    EXPECT_EQ(form->ReportPage(), form->WorkFolder + QStringLiteral("template/rep.html"));
    QFile shown(form->WorkFolder + QStringLiteral("out/report.htm"));
    QFile saved(answer);
    ASSERT_TRUE(shown.open(QIODevice::ReadOnly) && saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(shown.readAll(), saved.readAll());
    EXPECT_TRUE(QFile::exists(form->WorkFolder + QStringLiteral("out/report.htm")));

    struct SizeCase
    {
        QByteArray content;
        const char *page;
    };
    for (const SizeCase &c : {SizeCase{"abcd", "template/not.html"}, SizeCase{"abcde", "template/rep.html"}}) {
        QFile f(answer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        form->TreeView->setCurrentItem(reportItem(QStringLiteral("Googlex")));
        EXPECT_EQ(form->ReportPage(), form->WorkFolder + QStringLiteral("template/arc.html"));
        form->TreeView->setCurrentItem(page);
        EXPECT_EQ(form->ReportPage(), form->WorkFolder + QLatin1String(c.page)) << c.content.size() << " bytes";
    }

    // Deleting the only page record of an engine drops the engine's node.
    form->TreeView->setCurrentItem(reportItem(QStringLiteral("Finder"), QStringLiteral("/")));
    m_boxes.clear();
    form->acDeleteHistoryItemExecute();
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("Do you want to delete the selected record ?")});
    EXPECT_FALSE(reportItem(QStringLiteral("Finder")));
    EXPECT_FALSE(QFile::exists(AnswerPagePath(form->WorkFolder.chopped(1), QStringLiteral("Finder"), site() + QStringLiteral("/"))));
    EXPECT_EQ(form->History().Read(QStringLiteral("Finder"), site() + QStringLiteral("/")).SType, -1);
    // One of two pages goes alone.
    form->TreeView->setCurrentItem(reportItem(QStringLiteral("Googlex"), QStringLiteral("/")));
    form->acDeleteHistoryItemExecute();
    ASSERT_TRUE(reportItem(QStringLiteral("Googlex")));
    EXPECT_EQ(reportItem(QStringLiteral("Googlex"))->childCount(), 1);

    // Today's allowance is used up: nothing is eligible now.
    m_boxes.clear();
    form->AutoSpeedButton2->click();
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(form->RichEdit->toPlainText().contains(QStringLiteral("None of URL's abides by the rules of submission")));
    EXPECT_EQ(form->AutoSpeedButton2->text(), QStringLiteral("Submit"));
}

TEST_F(SubmitWindowTest, ADemoProjectIsNeverSubmitted)
{
    TSubmit *form = open(site(), QStringLiteral("4"));
    fillWebsiteInfo();
    form->SetEngineChecked(QStringLiteral("Googlex"), true);
    form->acSubmissionUpdate();
    ASSERT_TRUE(form->AutoSpeedButton2->isEnabled());
    form->AutoSpeedButton2->click();
    EXPECT_FALSE(form->Busy());
    ASSERT_FALSE(m_boxes.isEmpty());
    EXPECT_EQ(m_boxes.last(), kDemoRefusal);
    EXPECT_EQ(form->AutoSpeedButton2->text(), QStringLiteral("Submit"));
    EXPECT_EQ(form->History().Count(), 0);
}

TEST_F(SubmitWindowTest, TheGuideReplacesALowerCasePlaceholder)
{
    TSubmit *form = open(site());
    form->acManualSubmissionExecute();
    const QList<QTreeWidgetItem *> items = form->ManualElTree->findItems(QStringLiteral("Lowerguide"), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    form->ManualElTree->setCurrentItem(items.first());
    form->UpdateActions();
    EXPECT_FALSE(form->btnMakeRecord->isEnabled());  // a top-level engine
    EXPECT_FALSE(form->btnManualSubmitNow->isEnabled());
    EXPECT_EQ(form->ManualHtml(), QStringLiteral("<html><img src=\"") + form->CorePath + QStringLiteral("\"logo.gif></html>"));
    // A top-level manual engine has no record to make; its child has.
    form->memManualComments->setPlainText(QStringLiteral("sent by hand"));
    EXPECT_EQ(form->History().Read(QStringLiteral("Lowerguide"), form->SiteUrl).Comment, QStringLiteral("sent by hand"));
    const QList<QTreeWidgetItem *> kids = form->ManualElTree->findItems(QStringLiteral("Openlinks Kids"),
                                                                         Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(kids.size(), 1);
    form->ManualElTree->setCurrentItem(kids.first());
    form->UpdateActions();
    EXPECT_TRUE(form->btnMakeRecord->isEnabled());
    EXPECT_FALSE(form->btnResetRecord->isEnabled());  // no date yet
    form->acManualMakeRecordExecute();
    form->UpdateActions();
    EXPECT_TRUE(form->btnResetRecord->isEnabled());
    EXPECT_FALSE(kids.first()->text(1).isEmpty());
    EXPECT_TRUE(form->History().Read(QStringLiteral("Openlinks Kids"), form->SiteUrl).Result);

    // To the submission page and back: No keeps the submission page.
    form->btnManualSubmitNow->click();
    EXPECT_EQ(form->btnManualSubmitNow->text(), QStringLiteral("Go to Infopage"));
    EXPECT_FALSE(form->ManualElTree->isEnabled());
    EXPECT_EQ(form->ManualUrl(), m_server->origin() + QStringLiteral("/openlinks-kids/add"));
    m_answer = zb::platform::mrNo;
    form->btnManualSubmitNow->click();
    ASSERT_FALSE(m_boxes.isEmpty());
    EXPECT_EQ(m_boxes.last(), QStringLiteral("Are you sure you want to interrupt submission and go back to Info Page ?"));
    EXPECT_EQ(form->btnManualSubmitNow->text(), QStringLiteral("Go to Infopage"));
    EXPECT_FALSE(form->ManualUrl().isEmpty());
    m_answer = zb::platform::mrYes;
    form->btnManualSubmitNow->click();
    EXPECT_EQ(form->btnManualSubmitNow->text(), QStringLiteral("Go to Submission"));
    EXPECT_TRUE(form->ManualElTree->isEnabled());
    EXPECT_TRUE(form->ManualUrl().isEmpty());
    // Reset clears the date.
    form->acManualResetRecordExecute();
    EXPECT_TRUE(kids.first()->text(1).isEmpty());
    EXPECT_FALSE(form->History().Read(QStringLiteral("Openlinks Kids"), form->SiteUrl).Result);
}

TEST_F(SubmitWindowTest, AWebsiteInfoWithReasonsIsSavedOnlyWhenAccepted)
{
    TSubmit *form = open(site());
    fillWebsiteInfo();
    m_boxes.clear();
    m_answer = zb::platform::mrNo;
    form->edDescription->setPlainText(QString(151, u'a'));
    form->acAcceptPropertiesExecute();
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes.first().contains(QStringLiteral("-- too long Description;")));
    // Unsaved: the rules stay out of reach.
    form->acSubmissionUpdate();
    EXPECT_FALSE(form->tsRules->isEnabled());
    EXPECT_NE(zb::platform::valueOf(form->WebsiteInfoList(), QStringLiteral("Description")), QString(151, u'a'));
    m_boxes.clear();
    form->edDescription->setPlainText(QString(150, u'a'));
    form->acAcceptPropertiesExecute();
    EXPECT_TRUE(m_boxes.isEmpty());
    EXPECT_EQ(zb::platform::valueOf(form->WebsiteInfoList(), QStringLiteral("Description")), QString(150, u'a'));
    EXPECT_EQ(zb::platform::valueOf(form->WebsiteInfoList(), QStringLiteral("Contact")), QStringLiteral("Jean-Paul Martin"));
    EXPECT_EQ(zb::platform::valueOf(form->WebsiteInfoList(), QStringLiteral("SubCategory")), QStringLiteral("Marketing"));

    // Another category empties the subcategory and offers its own.
    form->edCategory->setCurrentText(QStringLiteral("Arts"));
    EXPECT_EQ(form->edSubCategory->currentText(), QString());
    EXPECT_GE(form->edSubCategory->findText(QStringLiteral("Music")), 0);
    EXPECT_LT(form->edSubCategory->findText(QStringLiteral("Marketing")), 0);
}

TEST_F(SubmitWindowTest, AScanFillsThePageListAndTheWindowRefusesToCloseMeanwhile)
{
    zb::testing::TestHttpServer web;
    web.setReply("/", zb::testing::ScriptedReply::text("<a href=\"/a.html\"><a href=\"b.html\">"));
    web.setReply("/a.html", zb::testing::ScriptedReply::text("<a href=\"/slow.html\">"));
    web.setReply("/b.html", zb::testing::ScriptedReply::text("end"));
    zb::testing::ScriptedReply slow = zb::testing::ScriptedReply::text("late");
    slow.stallMs = 120000;
    web.setReply("/slow.html", slow);
    TSubmit *form = open(web.baseUrl());
    form->SetScanType(1);
    // One page in the list: no question.
    form->ScanButtonClick();
    EXPECT_TRUE(m_boxes.isEmpty());
    ASSERT_TRUE(processEventsUntil([&] { return !form->Scanning(); }, 30000));
    EXPECT_EQ(form->Pages(), (QStringList{QStringLiteral("/"), QStringLiteral("/a.html"), QStringLiteral("/b.html")}));
    EXPECT_EQ(form->ReadPageSetup(QStringLiteral("ExtUrlList")), QStringLiteral("/,/a.html,/b.html"));
    EXPECT_EQ(form->ReadPageSetup(QStringLiteral("MainUrl")), web.baseUrl());

    // More pages: the question first; No keeps the list.
    m_answer = zb::platform::mrNo;
    form->ScanButtonClick();
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("Attention! Current pages will be removed. Are you sure you want to continue?")});
    EXPECT_FALSE(form->Scanning());
    EXPECT_EQ(form->Pages().size(), 3);

    // A scan that waits on a page: the window stays until it is stopped.
    m_answer = zb::platform::mrYes;
    m_boxes.clear();
    form->SetScanType(4);
    form->ScanButtonClick();
    ASSERT_TRUE(form->Scanning());
    ASSERT_TRUE(processEventsUntil([&] {
        for (const auto &r : web.requests())
            if (r.path == "/slow.html")
                return true;
        return false;
    }, 30000));
    EXPECT_FALSE(form->close());
    ASSERT_FALSE(m_boxes.isEmpty());
    EXPECT_EQ(m_boxes.last(), QStringLiteral("Submission cannot to be closed while query is processing"));
    form->ScanButtonClick();  // Stop
    ASSERT_TRUE(processEventsUntil([&] { return !form->Scanning(); }, 30000));
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(form->Pages().contains(QStringLiteral("/a.html")));
}

TEST_F(SubmitWindowTest, PopulateFillsTheTextFieldsFromTheMainPage)
{
    zb::testing::TestHttpServer web;
    web.setReply("/", zb::testing::ScriptedReply::text(
                          "<html><head><title>Django documentation &#8212; Django 3.2.25 documentation</title>"
                          "<meta name=\"description\" content=\"Spades &amp;\n   rakes&#x2c; caf&eacute;\">"
                          "</head><body><img src=\"/big.png\"></body></html>"));
    TSubmit *form = open(web.baseUrl());
    form->edKeywords->setPlainText(QStringLiteral("kept"));
    form->btnPopulateInfo->click();
    EXPECT_EQ(form->btnPopulateInfo->text(), QStringLiteral("Populate"));
    // What the browser shows: references decoded, white space folded.
    EXPECT_EQ(form->edTitle->toPlainText(), QStringLiteral("Django documentation \u2014 Django 3.2.25 documentation"));
    EXPECT_EQ(form->edDescription->toPlainText(), QStringLiteral("Spades & rakes, caf\u00E9"));
    // No keywords on the page: the field stays.
    EXPECT_EQ(form->edKeywords->toPlainText(), QStringLiteral("kept"));
    // The page alone was read.
    EXPECT_EQ(web.requestCount(), 1);
}

// A message that names the user's address reads whole in the status line's
// hint, as text: an address holding markup is not drawn as markup there.
TEST_F(SubmitWindowTest, TheStatusLinesHintShowsItsMessageAsText)
{
    TSubmit *form = open(QStringLiteral("http://127.0.0.1:9/<i>shop</i>"));
    form->btnPopulateInfo->click();
    ASSERT_TRUE(processEventsUntil([&] { return form->StatusText(1).startsWith(QStringLiteral("Cannot read the page")); }, 20000))
        << form->StatusText(1).toStdString();
    QTextDocument shown;
    shown.setHtml(form->StatusPanel[1]->toolTip());
    EXPECT_EQ(shown.toPlainText(), form->StatusText(1));
    EXPECT_TRUE(form->StatusText(1).contains(QStringLiteral("<i>shop</i>")));
}

TEST_F(SubmitWindowTest, RulesHistoryAndTheSitesChoicesOutliveTheWindow)
{
    TSubmit *form = open(site());
    const QString id = form->SiteID;
    form->SetEngineChecked(QStringLiteral("Googlex"), true);
    form->Rules().SetMaxVal(QStringLiteral("Googlex"), 4);
    form->acManualSubmissionExecute();
    const QList<QTreeWidgetItem *> kids = form->ManualElTree->findItems(QStringLiteral("Openlinks Kids"),
                                                                         Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(kids.size(), 1);
    form->ManualElTree->setCurrentItem(kids.first());
    form->acManualMakeRecordExecute();
    // Another site and back: the first site's checked engines come back.
    form->MyrtaneXChangeProject(QStringLiteral("other-") + id, QStringLiteral("Other"), QStringLiteral("www.other.test"));
    ASSERT_TRUE(processEventsUntil([&] { return !form->Loading(); }, 20000));
    EXPECT_TRUE(form->CheckedEngines().isEmpty());
    form->MyrtaneXChangeProject(id, QStringLiteral("Demo site"), site());
    ASSERT_TRUE(processEventsUntil([&] { return !form->Loading(); }, 20000));
    EXPECT_EQ(form->CheckedEngines(), QStringList{QStringLiteral("Googlex")});

    // The host ends the tool: history.cds and register.ini are written.
    QPointer<TSubmit> ended = form;
    form->FormTerminate();
    EXPECT_TRUE(processEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ended.isNull();
    }, 20000));
    EXPECT_TRUE(QFile::exists(m_core + QStringLiteral("Submitter/history.cds")));
    EXPECT_TRUE(QFile::exists(m_core + QStringLiteral("Submitter/register.ini")));
    g_site = id.toInt() - 1;  // the same site again
    form = open(site());
    ASSERT_EQ(form->SiteID, id);
    EXPECT_EQ(form->Rules().MaxVal(QStringLiteral("Googlex")), 4);
    EXPECT_TRUE(form->History().Read(QStringLiteral("Openlinks Kids"), form->SiteUrl).Result);
    EXPECT_EQ(form->CheckedEngines(), QStringList{QStringLiteral("Googlex")});

    // A window the user closes keeps them as well.
    form->Rules().SetMaxVal(QStringLiteral("Googlex"), 2);
    form->SetEngineChecked(QStringLiteral("Finder"), true);
    ended = form;
    EXPECT_TRUE(processEventsUntil([&] {
        if (ended)
            ended->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ended.isNull();
    }, 20000));
    g_site = id.toInt() - 1;
    form = open(site());
    EXPECT_EQ(form->Rules().MaxVal(QStringLiteral("Googlex")), 2);
    EXPECT_EQ(form->CheckedEngines(), (QStringList{QStringLiteral("Finder"), QStringLiteral("Googlex")}));
}


// The rules an engine shows are never written by showing them: an engine
// whose recommendation is "no resubmission" keeps it after one that showed
// a period, and leaving its empty edit untouched stores nothing either.
TEST_F(SubmitWindowTest, BrowsingTheEnginesNeverChangesTheirRules)
{
    TSubmit *form = open(site());
    form->show();
    fillWebsiteInfo();
    form->pgcAutoSubmission->SetActivePage(1);
    for (const char *engine : {"Googlex", "Seekwell", "Quickdir", "Seekwell", "Finder", "Seekwell"}) {
        form->FocusEngine(QLatin1String(engine));
        if (QLatin1String(engine) == QLatin1String("Seekwell")) {
            EXPECT_EQ(form->CurrencyEdit2->value(), -1);
            EXPECT_EQ(form->CurrencyEdit2->text().trimmed(), QString());
            // In and out of the empty edit without typing.
            form->CurrencyEdit2->setFocus();
            form->CurrencyEdit1->setFocus();
            QCoreApplication::processEvents();
        }
    }
    EXPECT_EQ(form->Rules().ResubmitVal(QStringLiteral("Seekwell")), -1);
    EXPECT_FALSE(form->Rules().ReadRule(QStringLiteral("Seekwell"), kRuleCanResubmit));
    EXPECT_TRUE(m_boxes.isEmpty());
    // What the user sets is written, an emptied edit as 0.
    form->FocusEngine(QStringLiteral("Seekwell"));
    form->CurrencyEdit2->setValue(4);
    EXPECT_EQ(form->Rules().ResubmitVal(QStringLiteral("Seekwell")), 4);
    form->CurrencyEdit2->setValue(-1);
    EXPECT_EQ(form->Rules().ResubmitVal(QStringLiteral("Seekwell")), 0);
}

// Every pane has a width of its own when its tab is first shown: the
// engines and pages, the answers beside the report tree and the guide
// beside the manual tree.
TEST_F(SubmitWindowTest, PanesOpenWideEnoughToRead)
{
    TSubmit *form = open(site());
    form->show();
    fillWebsiteInfo();
    form->SetEngineChecked(QStringLiteral("Googlex"), true);
    form->History().Write(QStringLiteral("Googlex"), 1, QString(), true, form->SiteUrl + QStringLiteral("/"), 46000);
    QDir().mkpath(form->WorkFolder + QStringLiteral("out/Googlex"));
    form->LoadReportTree();
    ASSERT_GT(form->TreeView->topLevelItemCount(), 0);
    form->acSubmissionUpdate();
    struct
    {
        int tab;  // -1: the manual guide
        const char *pane;
        int minWidth;
    } cases[] = {{1, "EngineElTree", 150}, {1, "Panel6", 200},        {2, "AutoListView", 250},
                 {2, "ListView2", 150},    {3, "TreeView", 150},      {3, "WBHolder", 240},
                 {-1, "ManualElTree", 150}, {-1, "WBMHolder", 240}};
    for (const auto &c : cases) {
        if (c.tab < 0) {
            form->acManualSubmissionExecute();
        } else {
            form->acSubmissionExecute();
            form->pgcAutoSubmission->setCurrentIndex(c.tab);
        }
        QCoreApplication::processEvents();
        auto *pane = form->findChild<QWidget *>(QLatin1String(c.pane));
        ASSERT_TRUE(pane) << c.pane;
        EXPECT_TRUE(pane->isVisible()) << c.pane;
        EXPECT_GE(pane->width(), c.minWidth) << c.pane;
    }
}

// The pop-up menus' commands do what their buttons do; Ctrl+A and Del
// reach them from the page list.
TEST_F(SubmitWindowTest, PopupMenusOfThePageListAndTheTrees)
{
    TSubmit *form = open(site());
    form->WritePageSetup(QStringLiteral("ExtUrlList"), QStringLiteral("/,/a.html,/b.html,/c.html"));
    form->MyrtaneXChangeProject(form->SiteID, QStringLiteral("Demo site"), site());
    ASSERT_TRUE(processEventsUntil([&] { return !form->Loading(); }, 20000));
    form->show();
    fillWebsiteInfo();
    form->pgcAutoSubmission->SetActivePage(1);
    form->FocusEngine(QStringLiteral("Googlex"));
    // Shortcuts reach the active window only.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    const auto action = [](QWidget *W, const char *Name) {
        for (QAction *a : W->actions())
            if (a->objectName() == QLatin1String(Name))
                return a;
        return static_cast<QAction *>(nullptr);
    };
    for (QWidget *list : {static_cast<QWidget *>(form->ListView1), static_cast<QWidget *>(form->ListView2)})
        for (const char *name : {"SelectAll1", "Scansite1", "Delete1"})
            ASSERT_TRUE(action(list, name)) << name;
    EXPECT_EQ(action(form->ListView1, "SelectAll1")->text(), QStringLiteral("Select All"));
    EXPECT_EQ(action(form->ListView1, "SelectAll1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
    EXPECT_EQ(action(form->ListView1, "Scansite1")->text(), QStringLiteral("Scan site"));
    EXPECT_EQ(action(form->ListView1, "Delete1")->shortcut(), QKeySequence(Qt::Key_Delete));

    // "Select All" (Ctrl+A) checks every page for the engine.
    form->acClearCheckedPagesExecute();
    EXPECT_FALSE(form->Rules().PageChecked(QStringLiteral("Googlex"), QStringLiteral("/b.html")));
    form->ListView1->setFocus();
    QTest::keyClick(form->ListView1, Qt::Key_A, Qt::ControlModifier);
    for (const QString &page : form->Pages())
        EXPECT_TRUE(form->Rules().PageChecked(QStringLiteral("Googlex"), page)) << page.toStdString();

    // "Delete" (Del) asks in a "Warning!" box whose default is No.
    form->ListView1->clearSelection();
    form->ListView1->topLevelItem(2)->setSelected(true);
    m_answer = zb::platform::mrNo;
    QTest::keyClick(form->ListView1, Qt::Key_Delete);
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("Delete page(s) from the list?")});
    EXPECT_EQ(m_captions, QStringList{kWarningCaption});
    EXPECT_EQ(m_defaults, QList<int>{zb::platform::mbNo});
    EXPECT_EQ(form->Pages().size(), 4);
    m_answer = zb::platform::mrYes;
    action(form->ListView1, "Delete1")->trigger();
    EXPECT_EQ(form->Pages(), (QStringList{QStringLiteral("/"), QStringLiteral("/a.html"), QStringLiteral("/c.html")}));

    // "Scan site" asks before the pages go, No keeping them.
    m_boxes.clear();
    m_captions.clear();
    m_defaults.clear();
    m_answer = zb::platform::mrNo;
    action(form->ListView1, "Scansite1")->trigger();
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("Attention! Current pages will be removed. Are you sure you want to continue?")});
    EXPECT_EQ(m_captions, QStringList{kWarningCaption});
    EXPECT_EQ(m_defaults, QList<int>{zb::platform::mbNo});
    EXPECT_FALSE(form->Scanning());
    EXPECT_EQ(form->Pages().size(), 3);

    // Typed addresses are refused in an "Information" box.
    m_captions.clear();
    form->ComboEdit2->setText(QStringLiteral("http://www.demo.test/x.html"));
    form->AddTypedPage();
    EXPECT_EQ(m_captions, QStringList{kInformationCaption});

    // The manual tree's menu: Make Record, Reset Record, Go to Submission.
    m_answer = zb::platform::mrYes;
    form->acManualSubmissionExecute();
    const QList<QTreeWidgetItem *> kids =
        form->ManualElTree->findItems(QStringLiteral("Openlinks Kids"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(kids.size(), 1);
    form->ManualElTree->setCurrentItem(kids.first()->parent());
    form->UpdateActions();
    for (const char *name : {"acManualSubmitNow", "acManualMakeRecord", "acManualResetRecord"})
        EXPECT_FALSE(action(form->ManualElTree, name)->isEnabled()) << name;
    form->ManualElTree->setCurrentItem(kids.first());
    form->UpdateActions();
    EXPECT_FALSE(action(form->ManualElTree, "acManualResetRecord")->isEnabled());
    action(form->ManualElTree, "acManualMakeRecord")->trigger();
    EXPECT_TRUE(form->History().Read(QStringLiteral("Openlinks Kids"), form->SiteUrl).Result);
    EXPECT_FALSE(kids.first()->text(1).isEmpty());
    form->UpdateActions();
    ASSERT_TRUE(action(form->ManualElTree, "acManualResetRecord")->isEnabled());
    m_boxes.clear();
    action(form->ManualElTree, "acManualResetRecord")->trigger();
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("Are you sure you want to reset record ?")});
    EXPECT_FALSE(form->History().Read(QStringLiteral("Openlinks Kids"), form->SiteUrl).Result);
    EXPECT_TRUE(kids.first()->text(1).isEmpty());
    action(form->ManualElTree, "acManualSubmitNow")->trigger();
    EXPECT_TRUE(form->btnManualSubmitNow->Swithced());
    EXPECT_EQ(form->btnManualSubmitNow->text(), QStringLiteral("Go to Infopage"));
    EXPECT_FALSE(form->ManualUrl().isEmpty());
    EXPECT_FALSE(form->ManualElTree->isEnabled());
    action(form->ManualElTree, "acManualSubmitNow")->trigger();  // back, answered Yes
    EXPECT_TRUE(form->ManualElTree->isEnabled());
    EXPECT_EQ(form->btnManualSubmitNow->text(), QStringLiteral("Go to Submission"));
}

// The rules panel: the engine's name opens its site; "Submit the main page
// only" takes away the page choice and the pages per day, and shows why.
TEST_F(SubmitWindowTest, TheRulesPanelsNameMainPageOnlyAndTextLabels)
{
    TSubmit *form = open(site());
    form->show();
    fillWebsiteInfo();
    form->pgcAutoSubmission->SetActivePage(1);
    form->FocusEngine(QStringLiteral("Googlex"));

    QList<QUrl> opened;
    form->OpenUrl = [&](const QUrl &Url) { opened.append(Url); };
    QTest::mouseClick(form->lbSEname, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().toString().startsWith(m_server->origin())) << opened.first().toString().toStdString();

    form->UpdateActions();
    EXPECT_FALSE(form->CheckBox3->isChecked());
    EXPECT_TRUE(form->CurrencyEdit1->isEnabled());
    EXPECT_FALSE(form->Label6->isVisible());
    form->CheckBox3->setChecked(true);
    form->UpdateActions();
    EXPECT_FALSE(form->CurrencyEdit1->isEnabled());
    EXPECT_FALSE(form->PagesBox->isVisible());
    EXPECT_TRUE(form->Label6->isVisible());
    EXPECT_TRUE(form->Rules().ReadRule(QStringLiteral("Googlex"), kRuleOnlyMain));
    form->CheckBox3->setChecked(false);
    form->UpdateActions();
    EXPECT_TRUE(form->CurrencyEdit1->isEnabled());
    EXPECT_FALSE(form->Label6->isVisible());

    // "No text labels": glyphs alone, 23 wide; "Show text labels" brings
    // the captions back.
    form->N2->trigger();
    EXPECT_TRUE(form->N2->isChecked());
    EXPECT_EQ(form->btnAutoSubmission->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(form->btnAutoSubmission->maximumWidth(), 23);
    form->N1->trigger();
    EXPECT_FALSE(form->N2->isChecked());
    EXPECT_EQ(form->btnAutoSubmission->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_GE(form->btnAutoSubmission->minimumWidth(), 120);
}

// The website info: red marks on the required fields, Enter moving on, and
// a save that shows.
TEST_F(SubmitWindowTest, WebsiteInfoMarksRequiredFieldsMovesOnWithEnterAndShowsItsSave)
{
    TSubmit *form = open(site());
    form->show();
    const QList<QLabel *> marks = form->tsWebsiteInfo->findChildren<QLabel *>(QStringLiteral("RequiredMark"));
    EXPECT_EQ(marks.size(), 11);
    for (QLabel *mark : marks) {
        EXPECT_EQ(mark->text(), QStringLiteral("*"));
        EXPECT_EQ(mark->palette().color(QPalette::WindowText), QColor(Qt::red));
    }
    for (QWidget *field : {static_cast<QWidget *>(form->edTitle), static_cast<QWidget *>(form->edDescription),
                           static_cast<QWidget *>(form->edKeywords), static_cast<QWidget *>(form->edCategory)}) {
        field->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(field->hasFocus()) << field->objectName().toStdString();
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_FALSE(field->hasFocus()) << field->objectName().toStdString();
    }
    EXPECT_FALSE(form->edDescription->toPlainText().contains(QLatin1Char('\n')));
    fillWebsiteInfo();
    EXPECT_EQ(form->StatusText(1), kWebsiteInfoSaved);
    EXPECT_TRUE(form->SaveShown());
    EXPECT_TRUE(form->GProgressBar->Running());
    EXPECT_TRUE(processEventsUntil([&] { return !form->SaveShown(); }, 5000));
    EXPECT_FALSE(form->GProgressBar->Running());
}

// The guide's browser: history, stop and refresh follow the browser, and a
// print or preview that fails says so.
TEST_F(SubmitWindowTest, TheGuideBrowserGoesBackAndForthAndTellsAFailedPrint)
{
    TSubmit *form = open(site());
    form->show();
    form->acManualSubmissionExecute();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->tbbBack->isEnabled());
    EXPECT_FALSE(form->acPrint->isEnabled());
    const QList<QTreeWidgetItem *> kids =
        form->ManualElTree->findItems(QStringLiteral("Openlinks Kids"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(kids.size(), 1);
    form->ManualElTree->setCurrentItem(kids.first());
    // The guide may load before the window's action update enables the
    // button, as a user sees it only then.
    ASSERT_TRUE(processEventsUntil(
        [&] { return form->acPrint->isEnabled() && form->btnManualSubmitNow->isEnabled(); }, 30000));
    auto *view = form->findChild<QWebEngineView *>(QStringLiteral("WBM"));
    ASSERT_TRUE(view);
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    const auto step = [&](QAction *Action) {
        loaded.clear();
        if (Action)
            Action->trigger();
        else
            form->btnManualSubmitNow->click();
        return processEventsUntil([&] { return !loaded.isEmpty() && !form->tbbStop->isEnabled(); }, 30000);
    };
    ASSERT_TRUE(step(nullptr));
    EXPECT_EQ(view->url(), QUrl(form->ManualUrl()));
    EXPECT_TRUE(form->tbbBack->isEnabled());
    EXPECT_FALSE(form->tbbForward->isEnabled());
    ASSERT_TRUE(step(form->tbbBack));
    EXPECT_NE(view->url(), QUrl(form->ManualUrl()));
    EXPECT_TRUE(form->tbbForward->isEnabled());
    ASSERT_TRUE(step(form->tbbForward));
    EXPECT_EQ(view->url(), QUrl(form->ManualUrl()));
    ASSERT_TRUE(step(form->tbbRefresh));
    EXPECT_EQ(view->url(), QUrl(form->ManualUrl()));
    EXPECT_TRUE(form->acPrint->isEnabled());

    QList<bool> asked;
    form->PrintHook = [&](QWebEngineView *, bool Preview) {
        asked << Preview;
        return zb::webview::PrintOutcome::Failed;
    };
    m_boxes.clear();
    form->acPrintPreview->trigger();
    form->acPrint->trigger();
    EXPECT_EQ(asked, (QList<bool>{true, false}));
    ASSERT_EQ(m_boxes.size(), 2);
    EXPECT_TRUE(m_boxes[0].startsWith(QStringLiteral("Error preview. "))) << m_boxes[0].toStdString();
    EXPECT_TRUE(m_boxes[1].startsWith(QStringLiteral("Error printing. "))) << m_boxes[1].toStdString();
    EXPECT_TRUE(m_boxes[1].endsWith(QLatin1Char('.')));
    // A print that went through says nothing.
    form->PrintHook = [](QWebEngineView *, bool) { return zb::webview::PrintOutcome::Printed; };
    form->acPrint->trigger();
    EXPECT_EQ(m_boxes.size(), 2);
}

// After a run the answer pane shows what the engine answered to the page
// chosen in the report tree, accepted or failed, one after the other, and
// still when the report templates are missing.
TEST_F(SubmitWindowTest, AfterARunTheAnswerPaneShowsTheSelectedAnswer)
{
    TSubmit *form = open(site());
    form->show();
    fillWebsiteInfo();
    form->SetEngineChecked(QStringLiteral("Googlex"), true);   // accepts
    form->SetEngineChecked(QStringLiteral("Quickdir"), true);  // refuses
    form->acSubmissionUpdate();
    form->AutoSpeedButton2->click();
    ASSERT_TRUE(processEventsUntil([&] { return !form->Busy(); }, 60000));
    // A refused page counts against the day as an accepted one does: both
    // rows have nothing ready until tomorrow.
    for (int i = 0; i < form->AutoListView->topLevelItemCount(); ++i)
        EXPECT_EQ(form->AutoListView->topLevelItem(i)->text(5), QStringLiteral("0"))
            << form->AutoListView->topLevelItem(i)->text(0).toStdString();
    form->acSubmissionUpdate();
    ASSERT_TRUE(form->pgcAutoSubmission->SetActivePage(3));
    QCoreApplication::processEvents();
    auto *view = form->findChild<QWebEngineView *>(QStringLiteral("WB"));
    ASSERT_TRUE(view);
    auto *holder = form->findChild<QWidget *>(QStringLiteral("WBHolder"));
    EXPECT_GE(holder->width(), 240);
    // The text is in the pane's document or in the answer it frames.
    const auto shows = [&](const QString &Text) {
        int matches = -1;
        view->page()->findText(Text, {}, [&](const QWebEngineFindTextResult &r) { matches = r.numberOfMatches(); });
        processEventsUntil([&] { return matches >= 0; }, 10000);
        view->page()->findText(QString());
        return matches > 0;
    };
    struct
    {
        const char *engine;
        const char *answer;  // a phrase of the stand-in's answer
        const char *other;   // the other engine's
        bool ok;
    } cases[] = {{"Googlex", "will be visited soon", "could not be processed", true},
                 {"Quickdir", "could not be processed", "will be visited soon", false},
                 {"Googlex", "will be visited soon", "could not be processed", true}};
    for (bool templates : {true, false}) {
        if (!templates)
            QDir(form->WorkFolder + QStringLiteral("template")).removeRecursively();
        for (const auto &c : cases) {
            QTreeWidgetItem *page = reportItem(QLatin1String(c.engine), QStringLiteral("/"));
            ASSERT_TRUE(page) << c.engine;
            EXPECT_EQ(page->text(2), c.ok ? QStringLiteral("Ok") : QStringLiteral("Error"));
            QSignalSpy loaded(view, &QWebEngineView::loadFinished);
            form->TreeView->setCurrentItem(page);
            ASSERT_TRUE(processEventsUntil([&] { return !loaded.isEmpty(); }, 30000)) << c.engine;
            EXPECT_TRUE(shows(QLatin1String(c.answer))) << c.engine << (templates ? "" : " without templates");
            EXPECT_FALSE(shows(QLatin1String(c.other))) << c.engine;
            // Back to the engine: no answer in the pane.
            form->TreeView->setCurrentItem(reportItem(QLatin1String(c.engine)));
        }
    }
    // The report tree's pop-up "Delete" deletes as its button does, after a
    // "Warning!" whose default is No.
    QAction *remove = nullptr;
    for (QAction *a : form->TreeView->actions())
        if (a->objectName() == QLatin1String("acDeleteHistoryItem"))
            remove = a;
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->text(), QStringLiteral("Delete"));
    form->TreeView->setCurrentItem(reportItem(QStringLiteral("Quickdir"), QStringLiteral("/")));
    m_boxes.clear();
    m_captions.clear();
    m_defaults.clear();
    remove->trigger();
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("Do you want to delete the selected record ?")});
    EXPECT_EQ(m_captions, QStringList{kWarningCaption});
    EXPECT_EQ(m_defaults, QList<int>{zb::platform::mbNo});
    EXPECT_FALSE(reportItem(QStringLiteral("Quickdir")));
    EXPECT_EQ(form->History().Read(QStringLiteral("Quickdir"), form->SiteUrl + QStringLiteral("/")).SType, -1);
}

// The demo rule is asked of the projects service at every Submit: it
// follows the site chosen in the open window, both ways.
TEST_F(SubmitWindowTest, TheDemoRuleFollowsTheSiteChosenInTheWindow)
{
    TSubmit *form = open(site(), QStringLiteral("4"));
    const QString demo = form->SiteID;
    const QString real = QStringLiteral("real-") + demo;
    m_stats[real] = QStringLiteral("1");
    const auto submit = [&] {
        m_boxes.clear();
        fillWebsiteInfo();
        form->SetEngineChecked(QStringLiteral("Googlex"), true);
        form->acSubmissionUpdate();
        form->AutoSpeedButton2->click();
        EXPECT_TRUE(processEventsUntil([&] { return !form->Busy(); }, 60000));
    };
    const auto choose = [&](const QString &Id) {
        form->MyrtaneXChangeProject(Id, QStringLiteral("Site"), site());
        ASSERT_TRUE(processEventsUntil([&] { return !form->Loading(); }, 20000));
    };
    struct
    {
        const QString *id;
        bool refused;
    } steps[] = {{&demo, true}, {&real, false}, {&demo, true}};
    int records = 0;
    for (const auto &step : steps) {
        choose(*step.id);
        submit();
        EXPECT_EQ(m_boxes.contains(kDemoRefusal), step.refused) << step.id->toStdString();
        if (step.refused)
            EXPECT_EQ(form->History().Count(), records);
        else
            EXPECT_GT(form->History().Count(), records);
        records = form->History().Count();
    }
    // A project that becomes the demo project while the window is open.
    choose(real);
    m_stats[real] = QStringLiteral("4");
    submit();
    EXPECT_TRUE(m_boxes.contains(kDemoRefusal));
    EXPECT_EQ(form->History().Count(), records);
}

// A month of runs on two sites, with the engine list browsed before each
// run, the page list changed, "Resubmit in" switched on and off and answers
// that fail now and then. The window's own rules and history decide each
// run, as Submit does; the answers are recorded as the jobs record them.
TEST_F(SubmitWindowTest, AMonthOfRunsKeepsEveryEnginesDailyRule)
{
    TSubmit *form = open(QStringLiteral("www.one.test"));
    TDateTime clock = 46000.0;
    form->Rules().Now = [&] { return clock; };
    const QString sites[2] = {form->SiteID, QStringLiteral("two-") + form->SiteID};
    const QString urls[2] = {QStringLiteral("http://www.one.test"), QStringLiteral("http://www.two.test")};
    m_stats[sites[1]] = QStringLiteral("1");
    const QStringList engines{QStringLiteral("Finder"), QStringLiteral("Googlex"), QStringLiteral("Quickdir"),
                              QStringLiteral("Seekwell")};
    struct RunCase
    {
        double hour;
        int site;
        const char *pages;        // the page list besides "/"
        const char *resubmitOff;  // "Resubmit in" cleared for it before the run
        const char *resubmitOn;   // and set for this one
        const char *failing;      // its answers fail in this run
    };
    const RunCase cases[] = {
        {9.0, 0, "/a.html,/b.html,/c.html,/d.html,/e.html,/f.html", nullptr, nullptr, nullptr},
        {9.5, 0, "/g.html,/h.html,/i.html,/j.html,/k.html,/l.html", nullptr, nullptr, "Quickdir"},
        {10.0, 1, "/a.html,/b.html,/c.html", "Googlex", nullptr, "Seekwell"},
        {13.0, 0, "/a.html,/m.html,/n.html,/o.html,/p.html,/q.html,/r.html,/s.html,/t.html,/u.html,/v.html,/w.html",
         nullptr, "Googlex", nullptr},
        {16.0, 1, "/x.html,/y.html,/z.html,/a.html", "Quickdir", nullptr, "Googlex"},
        {23.5, 0, "/b.html,/c.html", nullptr, "Quickdir", "Finder"},
        {0.5, 0, "/d.html,/e.html,/f.html,/g.html", nullptr, nullptr, nullptr},
        {8.0, 1, "/b.html,/c.html,/d.html,/e.html,/f.html,/g.html,/h.html", nullptr, nullptr, "Quickdir"},
    };
    struct Sent
    {
        QString engine;
        int site;
        QString url;
        TDateTime at;
        bool ok;
    };
    std::vector<Sent> sent;
    QSet<QString> checked[2];
    int current = 0;
    const auto choose = [&](int Site) {
        if (current == Site)
            return;
        form->MyrtaneXChangeProject(sites[Site], QStringLiteral("Site"), urls[Site]);
        ASSERT_TRUE(processEventsUntil([&] { return !form->Loading(); }, 20000));
        current = Site;
    };
    for (int day = 0; day < 30; ++day) {
        // Three runs a day, in the order of their hours.
        std::vector<const RunCase *> today;
        for (int k = 0; k < 3; ++k)
            today.push_back(&cases[size_t(day * 3 + k) % std::size(cases)]);
        std::stable_sort(today.begin(), today.end(), [](const RunCase *a, const RunCase *b) { return a->hour < b->hour; });
        for (int k = 0; k < 3; ++k) {
            const RunCase &c = *today[size_t(k)];
            clock = 46000.0 + day + c.hour / 24 + k * 0.001;
            choose(c.site);
            for (const QString &e : engines)
                if (!checked[c.site].contains(e)) {
                    form->SetEngineChecked(e, true);
                    checked[c.site].insert(e);
                }
            form->WritePageSetup(QStringLiteral("ExtUrlList"), QStringLiteral("/,") + QLatin1String(c.pages));
            form->LoadPageList();
            // Browsing every engine of the list, as a user looks them over.
            for (int i = 0; i < form->EngineElTree->topLevelItemCount(); ++i)
                form->FocusEngine(form->EngineElTree->topLevelItem(i)->text(0));
            for (const auto &[name, on] : {std::pair{c.resubmitOff, false}, std::pair{c.resubmitOn, true}})
                if (name) {
                    form->FocusEngine(QLatin1String(name));
                    form->cbCanResubmit->setChecked(on);
                }
            form->BuildSubmissionList();
            QStringList rows;
            QHash<QString, int> ready;
            for (int i = 0; i < form->AutoListView->topLevelItemCount(); ++i) {
                rows.append(form->AutoListView->topLevelItem(i)->text(0));
                ready[rows.last()] = form->AutoListView->topLevelItem(i)->text(5).toInt();
            }
            const TRunPlan plan = form->Rules().ScheduleRun(rows, form->Pages(), clock);
            QHash<QString, int> planned;
            int n = 0;
            for (const TScheduledJob &job : plan.Jobs) {
                ++planned[job.Engine];
                const bool resubmit = form->Rules().ReadRule(job.Engine, kRuleCanResubmit);
                const TStatistic last = form->History().Read(job.Engine, job.PageUrl);
                // Without resubmission a page the engine accepted never goes again.
                if (!resubmit) {
                    EXPECT_FALSE(last.ADate > 2 && last.Result)
                        << job.Engine.toStdString() << " " << job.PageUrl.toStdString() << " day " << day;
                }
                const bool ok = !(c.failing && job.Engine == QLatin1String(c.failing));
                const TDateTime at = clock + (++n) / 86400.0;
                form->History().Write(job.Engine, 1, QString(), ok, job.PageUrl, at);
                sent.push_back({job.Engine, c.site, job.PageUrl, at, ok});
            }
            // "Ready" said what Submit sends.
            for (const QString &e : rows)
                EXPECT_EQ(ready.value(e), planned.value(e)) << e.toStdString() << " day " << day << " run " << k;
        }
    }
    // No engine got more in any day (a calendar day, or any 24 hours) than
    // its pages per day, on either site; the never-resubmitting engine never
    // got a page again once accepted.
    for (const QString &e : engines) {
        const int max = form->Rules().MaxVal(e);
        for (int site = 0; site < 2; ++site) {
            std::vector<const Sent *> list;
            for (const Sent &s : sent)
                if (s.engine == e && s.site == site)
                    list.push_back(&s);
            EXPECT_FALSE(list.empty()) << e.toStdString();
            QHash<int, int> perDay;
            for (size_t i = 0; i < list.size(); ++i) {
                EXPECT_LE(++perDay[int(list[i]->at)], max) << e.toStdString() << " site " << site;
                int window = 0;
                for (size_t j = i; j < list.size() && list[j]->at < list[i]->at + 1; ++j)
                    ++window;
                EXPECT_LE(window, max) << e.toStdString() << " site " << site << " from " << i;
            }
            if (e == QLatin1String("Seekwell")) {
                QSet<QString> accepted;
                for (const Sent *s : list) {
                    EXPECT_FALSE(accepted.contains(s->url)) << s->url.toStdString();
                    if (s->ok)
                        accepted.insert(s->url);
                }
            }
        }
    }
    // The rules of the engines were never changed by browsing them.
    for (const QString &e : {QStringLiteral("Seekwell"), QStringLiteral("Finder")})
        EXPECT_EQ(form->Rules().ResubmitVal(e), form->Rules().ParseRegRules(e)[2]) << e.toStdString();
}


// "Show text labels" and "No text labels" are items of the tool bar's
// pop-up menu, not buttons of the bar itself.
TEST_F(SubmitWindowTest, TextLabelsAreChosenInTheToolBarsPopupMenuOnly)
{
    TSubmit *form = open(site());
    form->show();
    auto *bar = form->findChild<QToolBar *>(QStringLiteral("SubmitterPanel"));
    ASSERT_TRUE(bar);
    for (QAction *item : {form->N1, form->N2}) {
        EXPECT_FALSE(bar->actions().contains(item)) << item->text().toStdString();
        EXPECT_TRUE(form->PopupMenu1->actions().contains(item)) << item->text().toStdString();
    }
    for (QToolButton *button : bar->findChildren<QToolButton *>())
        EXPECT_FALSE(button->text().endsWith(QLatin1String("text labels")) && button->isVisible())
            << button->text().toStdString();
    // A right click on the bar offers the menu.
    Q_EMIT bar->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(form->PopupMenu1->isVisible());
    form->PopupMenu1->close();
}

// Each tab of the automatic mode and the guide's browser bar have a help
// topic of their own (before, all of them gave the window's).
TEST_F(SubmitWindowTest, TheTabsAndTheGuidesBrowserBarHaveTheirOwnHelp)
{
    TSubmit *form = open(site());
    const auto contextOf = [](const QWidget *W) {
        for (; W; W = W->parentWidget())
            if (const int c = W->property("HelpContext").toInt(); c > 0)
                return c;
        return 0;
    };
    const struct
    {
        QWidget *part;
        int context;
    } cases[] = {
        {form->tsWebsiteInfo, 6390}, {form->edTitle, 6390}, {form->tsRules, 6320}, {form->SelEngines, 6320},
        {form->tsSubmission, 6330}, {form->lbSubmitMaxPerDay, 6330}, {form->tsReports, 6280},
        {form->Toolbar972, 6460}, {form->Toolbar972->widgetForAction(form->tbbBack), 6460},
        {form->AutoListView, 6110}, {form, 6010},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(c.part);
        EXPECT_EQ(contextOf(c.part), c.context) << c.part->objectName().toStdString();
    }
}

// The log's addresses and error codes are links (an address opens in the
// desktop's browser, a code n shows help topic 30000 + n); the rest of a
// line, a page's or server's markup included, is text.
TEST_F(SubmitWindowTest, TheLogsAddressesAndErrorCodesAreLinks)
{
    TSubmit *form = open(site());
    form->show();
    fillWebsiteInfo();
    form->SetEngineChecked(QStringLiteral("Googlex"), true);
    form->BuildSubmissionList();
    form->acSubmissionUpdate();
    form->pgcAutoSubmission->setCurrentIndex(2);
    QList<QUrl> opened;
    form->OpenUrl = [&](const QUrl &Url) { opened << Url; };
    QList<int> topics;
    zb::platform::SetHelpContextHandler([&](int Context, QWidget *) { topics << Context; });
    const struct
    {
        const char *line;   // as the run writes it
        const char *shown;  // as the log shows it
        QStringList links;
        const char *bold;   // the bold part ("" none)
    } cases[] = {
        {"Network error (<?503/?>) Service Unavailable", "Network error (503) Service Unavailable", {"503"}, "503"},
        {"Socket error (10061) Connection refused", "Socket error (10061) Connection refused", {"10061"}, ""},
        {"<?Submitting http://127.0.0.1:9/a.html?x=1 again/?>", "Submitting http://127.0.0.1:9/a.html?x=1 again",
         {"http://127.0.0.1:9/a.html?x=1"}, "Submitting http://127.0.0.1:9/a.html?x=1 again"},
        {"Contacting <b>Engine</b> (see https://127.0.0.1:9/faq).", "Contacting <b>Engine</b> (see https://127.0.0.1:9/faq).",
         {"https://127.0.0.1:9/faq"}, ""},
        {"Submission Failed", "Submission Failed", {}, ""},
    };
    for (const auto &c : cases) {
        form->RichEdit->clear();
        form->Submitter().Log(QString::fromUtf8(c.line), TLogColor::Red);
        ASSERT_TRUE(processEventsUntil([&] { return !form->RichEdit->document()->isEmpty(); })) << c.line;
        form->UpdateActions();
        QCoreApplication::processEvents();
        EXPECT_EQ(form->RichEdit->toPlainText(), QString::fromUtf8(c.shown)) << c.line;
        // The links and the bold part, as the document holds them.
        QStringList links;
        QString bold;
        for (QTextBlock b = form->RichEdit->document()->begin(); b.isValid(); b = b.next())
            for (auto f = b.begin(); !f.atEnd(); ++f) {
                const QTextCharFormat format = f.fragment().charFormat();
                if (format.isAnchor())
                    links << format.anchorHref();
                if (format.fontWeight() == QFont::Bold)
                    bold += f.fragment().text();
            }
        EXPECT_EQ(links, c.links) << c.line;
        EXPECT_EQ(bold, QString::fromUtf8(c.bold)) << c.line;
        // A left click on each link does what the link says.
        for (const QString &link : std::as_const(links)) {
            opened.clear();
            topics.clear();
            QTextCursor at(form->RichEdit->document());
            at.setPosition(form->RichEdit->toPlainText().indexOf(link) + 1);
            const QPoint point = form->RichEdit->cursorRect(at).center();
            ASSERT_EQ(form->RichEdit->anchorAt(point), link) << c.line;
            QTest::mouseClick(form->RichEdit->viewport(), Qt::LeftButton, {}, point);
            if (link.contains(QLatin1String("://"))) {
                EXPECT_EQ(opened, QList<QUrl>{QUrl(link)}) << c.line;
                EXPECT_TRUE(topics.isEmpty()) << c.line;
            } else {
                EXPECT_EQ(topics, QList<int>{30000 + link.toInt()}) << c.line;
                EXPECT_TRUE(opened.isEmpty()) << c.line;
            }
        }
    }
    zb::platform::SetHelpContextHandler(nullptr);
}

// At the host's first size the owner's fields are wide enough for what goes
// in them (the site's long hints beside them once squeezed them to a few
// letters).
TEST_F(SubmitWindowTest, TheOwnerFieldsShowAnAddressWholeAtTheFirstSize)
{
    TSubmit *form = open(site());
    form->resize(960, 700);
    form->show();
    form->pgcAutoSubmission->setCurrentWidget(form->tsWebsiteInfo);
    QCoreApplication::processEvents();
    const QString address = QStringLiteral("jean-paul.martin@example.com");
    for (QWidget *field : {static_cast<QWidget *>(form->edEmail), static_cast<QWidget *>(form->edContact),
                           static_cast<QWidget *>(form->edOrganization), static_cast<QWidget *>(form->edCountry)})
        EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(address) + 12)
            << field->objectName().toStdString() << " " << field->width();
    // The auto-populate box's caption wraps beside it and ticks it when clicked.
    EXPECT_GT(form->lbAutoPopulate->height(), form->lbAutoPopulate->fontMetrics().height());
    QTest::mouseClick(form->lbAutoPopulate, Qt::LeftButton);
    EXPECT_TRUE(form->edAutoPopulate->isChecked());
    if (const QByteArray dir = qgetenv("ZB_SCREENSHOTS"); !dir.isEmpty())
        form->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/submit-website-info-960.png"));
}

// What of a window the user cannot read or reach: texts cut short (the
// lists' cells and the edits' texts among them), controls out of reach,
// tool bar buttons behind the bar's extension button.
QStringList cutShort(QWidget *Form)
{
    return zb::testing::textsCutShort(Form) + zb::testing::controlsOutOfReach(Form)
        + zb::testing::controlsBehindExtension(Form);
}

// Every page of the window shows every text whole at the room the host's
// client area gives a tool window at its first size (960 x 768 with the
// message log docked; the log is higher on an X desktop) and at 1280 x
// 1024: maximized, and at its narrowest in the first size's height, where
// the pages scroll inside themselves.
// The cases a new user met there: the auto-populate caption, the rules'
// limitations, the reports' dates, the Submission list's last columns, the
// guide's descriptions, the engine's limits under its pages, the owner's
// e-mail address.
TEST_F(SubmitWindowTest, EveryTextShowsWholeAtTheHostsSizes)
{
    // (a width stored by an earlier window, the header's default)
    zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Submitter"), true)
        .writeString(QStringLiteral("EngineElTree.Col0"), QStringLiteral("100"));
    TSubmit *form = open(site());
    form->WritePageSetup(QStringLiteral("ExtUrlList"),
                         QStringLiteral("/,/a.html,/catalogue/garden-tools-and-spades-for-every-kind-of-garden.html"));
    form->MyrtaneXChangeProject(form->SiteID, QStringLiteral("Demo site"), site());
    ASSERT_TRUE(processEventsUntil([&] { return !form->Loading(); }, 20000));
    form->show();
    fillWebsiteInfo();
    form->edEmail->setText(QStringLiteral("jean-paul.martin@example.com"));
    form->acAcceptPropertiesExecute();
    for (const char *engine : {"Googlex", "Finder", "Seekwell", "Hotlist Directory", "Quickdir", "Bigfeed", "Ledge"})
        form->SetEngineChecked(QLatin1String(engine), true);
    for (const char *engine : {"Googlex", "Finder", "Seekwell"}) {
        form->History().Write(QLatin1String(engine), 1, QString(), false, form->SiteUrl + QStringLiteral("/"), 46000.5);
        form->History().Write(QLatin1String(engine), 1, QString(), true, form->SiteUrl + QStringLiteral("/a.html"), 46001.5);
        QDir().mkpath(form->WorkFolder + QStringLiteral("out/") + QLatin1String(engine));
    }
    form->BuildSubmissionList();
    form->LoadReportTree();
    form->acSubmissionUpdate();
    ASSERT_EQ(form->AutoListView->topLevelItemCount(), 7);
    ASSERT_TRUE(form->tsReports->isEnabled());

    const struct
    {
        int width, height;  // 0: the window's narrowest
    } sizes[] = {{960, 479}, {960, 437}, {1280, 735}, {0, 451}};
    for (const auto &size : sizes) {
        form->resize(size.width ? size.width : form->minimumWidth(), size.height);
        for (int page = 0; page < 5; ++page) {
            if (page == 4) {
                form->acManualSubmissionExecute();
            } else {
                form->acSubmissionExecute();
                form->pgcAutoSubmission->setCurrentIndex(page);
            }
            form->EngineElTree->expandAll();
            form->TreeView->expandAll();
            // The page and its lists lay out over a few turns of the event
            // loop: a page's scroll bar shows or hides a turn after its range
            // changed.
            QStringList cut;
            processEventsUntil(
                [&] {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                    for (const QAbstractScrollArea *area : form->findChildren<QAbstractScrollArea *>()) {
                        if (!area->isVisible())
                            continue;
                        for (const QScrollBar *bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
                            if ((bar->maximum() > bar->minimum()) != bar->isVisible())
                                return false;
                    }
                    return (cut = cutShort(form)).isEmpty();
                },
                5000);
            EXPECT_TRUE(cut.isEmpty()) << form->width() << " x " << form->height() << ", page " << page << ":\n"
                                       << cut.join(QLatin1Char('\n')).toStdString();
            zb::testing::saveScreenshot(form, QStringLiteral("submit-%1x%2-%3").arg(form->width()).arg(form->height()).arg(page));
        }
    }
    // The cases themselves are there to be seen.
    EXPECT_FALSE(form->AutoListView->findItems(QStringLiteral("Failed. Click to see report"), Qt::MatchExactly, 2).isEmpty());
    EXPECT_FALSE(form->ManualElTree->findItems(QStringLiteral("Openlinks Directory"), Qt::MatchExactly).isEmpty());
    EXPECT_FALSE(form->EngineElTree->findItems(QStringLiteral("Hotlist Regional"), Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
}

// A click on a closed tab keeps the page and says in the status bar why the
// tab is closed: the website info first, then an engine for "Submission", a
// recorded submission for "RealReports".
TEST_F(SubmitWindowTest, AClickOnAClosedTabSaysWhy)
{
    TSubmit *form = open(site());
    form->show();
    QTabBar *tabs = form->pgcAutoSubmission->tabBar();
    const auto click = [&](int Tab) {
        form->StatusPanel[1]->clear();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(Tab).center());
        return form->StatusText(1);
    };
    EXPECT_EQ(click(2), kTabNeedsWebsiteInfo);
    EXPECT_EQ(click(1), kTabNeedsWebsiteInfo);
    EXPECT_EQ(form->pgcAutoSubmission->currentIndex(), 0);
    fillWebsiteInfo();
    form->edCity->setText(QStringLiteral("Paris"));
    form->UpdateActions();
    EXPECT_EQ(click(2), kTabNeedsSavedInfo);
    form->acAcceptPropertiesExecute();
    form->UpdateActions();
    // No engine chosen: the Submission tab stays closed and says so.
    ASSERT_EQ(form->AutoListView->topLevelItemCount(), 0);
    EXPECT_EQ(click(2), kTabNeedsEngine);
    EXPECT_EQ(click(3), kTabNeedsHistory);
    EXPECT_EQ(form->pgcAutoSubmission->currentIndex(), 0);
    form->SetEngineChecked(QStringLiteral("Googlex"), true);
    form->UpdateActions();
    EXPECT_EQ(click(2), QString());
    EXPECT_EQ(form->pgcAutoSubmission->currentIndex(), 2);
}

} // namespace

