// The submission window under offscreen Qt against the search-engine
// stand-in: the delivered engine database aimed at the stand-in, with a few
// engines of the tests' own (a major engine feeding three, a recommendation
// too wide for the display, a guide with a lower-case placeholder).
#include "tools/submission/ui/Submit.h"

#include "tools/submission/engine/WindowText.h"
#include "tools/searchengine/ui/Led.h"
#include "tools/searchengine/ui/PageControlEx.h"
#include "tools/searchengine/ui/SwitchSpeedBtn.h"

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
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using namespace zb::testing::searchengine;
using zb::testing::processEventsUntil;

namespace {

// Every window gets a site of its own: the registry is the process's.
int g_site = 500;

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

        m_jobs.QueueCreate(4);
        m_host = zb::com::makeObject<zb::testing::LocalHost>(
            &m_jobs, [] { return QStringList(); },
            [this](const QString &Message, int Status) { m_talks << QString::number(Status) + u':' + Message; });
        zb::platform::SetDialogHook([this](const QString &Message, zb::platform::TMsgDlgType, int) {
            m_boxes << Message;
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
    ASSERT_EQ(form->CurrencyEdit1->text(), QStringLiteral("5"));
    EXPECT_EQ(form->Led13->Value(), 5);
    EXPECT_EQ(form->Led1->Value(), 14);

    m_answer = zb::platform::mrNo;
    form->CurrencyEdit1->setText(QStringLiteral("9"));
    form->ValueEdited(TRuleValue::PagesPerDay);
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes.first().startsWith(QStringLiteral("You are breaking submission rules for Googlex search engine!")));
    EXPECT_EQ(form->Rules().MaxVal(QStringLiteral("Googlex")), 5);
    EXPECT_EQ(form->CurrencyEdit1->text(), QStringLiteral("5"));

    m_answer = zb::platform::mrYes;
    form->CurrencyEdit1->setText(QStringLiteral("9"));
    form->ValueEdited(TRuleValue::PagesPerDay);
    EXPECT_EQ(form->Rules().MaxVal(QStringLiteral("Googlex")), 9);
    // Within the recommendation nothing is asked.
    m_boxes.clear();
    form->CurrencyEdit1->setText(QStringLiteral("3"));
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
                          "<html><head><title>Garden tools</title><meta name=\"description\" content=\"Spades\">"
                          "</head><body><img src=\"/big.png\"></body></html>"));
    TSubmit *form = open(web.baseUrl());
    form->edKeywords->setPlainText(QStringLiteral("kept"));
    form->btnPopulateInfo->click();
    EXPECT_EQ(form->btnPopulateInfo->text(), QStringLiteral("Populate"));
    EXPECT_EQ(form->edTitle->toPlainText(), QStringLiteral("Garden tools"));
    EXPECT_EQ(form->edDescription->toPlainText(), QStringLiteral("Spades"));
    // No keywords on the page: the field stays.
    EXPECT_EQ(form->edKeywords->toPlainText(), QStringLiteral("kept"));
    // The page alone was read.
    EXPECT_EQ(web.requestCount(), 1);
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

} // namespace
