// The keyword research window against the local data centre, offscreen:
// a search fills the results, Add fills the site's basket, baskets are per
// site, the basket report is loaded into the report browser, and closing
// is refused while a query runs (Stop then ends it at once).
#include "tools/keywords/ui/frmQorvik.h"

#include "host/core/Queue.h"
#include "platform/core/CorePath.h"
#include "platform/dataset/DataSetModel.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"
#include "testing/datacentre/LocalDataCentre.h"
#include "testing/gtest/TestSupport.h"
#include "testing/zbscan/LocalHost.h"
#include "tests/tools/audit/ui/WindowParts.h"
#include "shared/zbcommon/forms/FormFrame.h"
#include "shared/zbcommon/forms/uProfileBox.h"
#include "tools/keywords/ui/MyButton97.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtGui/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QToolBar>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace zb::keywords;
using zb::testing::processEventsUntil;
using zb::testing::ScriptedAnswer;

namespace {

const bool kEngineSetUp = zb::testing::prepareBrowserEngine();

using zb::testing::panel;

class QorvikWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(zb::testing::registerModules({"libTavrin.so", "libTormel.so"}, &error)) << error.toStdString();
        ASSERT_TRUE(m_dc.start(&error)) << error.toStdString();
        // Each test starts without the window's stored layout.
        zb::platform::Registry::currentUser().deleteKey(QStringLiteral("Software\\Zembra\\Qorvik\\UI"));
        // The report template as an installation holds it.
        const QString folder = zb::platform::corePath() + QStringLiteral("/Qorvik");
        QDir().mkpath(folder);
        QFile::remove(folder + QStringLiteral("/kw.tpl"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZB_SOURCE_DIR "/data/keywords/kw.tpl"), folder + QStringLiteral("/kw.tpl")));
        m_jobs.QueueCreate(4);
        m_host = zb::com::makeObject<zb::testing::LocalHost>(
            &m_jobs, [] { return QStringList(); }, [this](const QString &Message, int Status) {
                m_talks << QString::number(Status) + u':' + Message;
            });
        zb::platform::SetDialogHook([this](const QString &Message, zb::platform::TMsgDlgType, int) {
            m_boxes << Message;
            return int(zb::platform::mrCancel);
        });
    }
    void TearDown() override
    {
        m_dc.script().releaseStalls();
        if (m_form) {
            m_form->ToolbarButton972Click();
            processEventsUntil([&] {
                if (m_form)
                    m_form->close();
                return m_form.isNull();
            }, 60000);
        }
        zb::platform::SetDialogHook(nullptr);
        m_jobs.QueueFree();
        m_dc.stop();
    }
    TQorvikForm *open(const QString &Id, const QString &Desc)
    {
        m_form = new TQorvikForm(m_host.get(), {QStringLiteral("ID=") + Id, QStringLiteral("DESC=") + Desc,
                                                QStringLiteral("URL=http://") + Id + QStringLiteral(".test/")});
        m_form->resize(900, 600);
        m_form->show();
        placed(m_form);
        return m_form;
    }
    // The window's stored values are read once the window is placed (a
    // queued step after its first show).
    static void placed(TQorvikForm *Form)
    {
        zb::common::TFormStorage *storage = zb::common::PluginFormStorage(Form);
        ASSERT_TRUE(storage);
        ASSERT_TRUE(processEventsUntil([&] { return storage->Applied(); }, 60000));
    }
    bool search(const QString &Text)
    {
        m_form->Edit1->setCurrentText(Text);
        m_form->acRequest->trigger();
        return processEventsUntil([&] { return !m_form->Busy() && !m_form->Timer1->isActive(); }, 60000);
    }
    static int phraseColumn(TQorvikForm *Form)
    {
        return static_cast<zb::dataset::DataSetModel *>(Form->DBGrid5->model())->columnOf(QStringLiteral("Phrase"));
    }
    int rows(QTableView *View) { return View->model() ? View->model()->rowCount() : -1; }
    QStringList basket()
    {
        QStringList out;
        for (const KeywordRow &r : m_form->Baskets().CurrentPhrases())
            out << r.Phrase;
        return out;
    }

    zb::testing::LocalDataCentre m_dc;
    zb::host::TJobManager m_jobs;
    zb::com::ComPtr<zb::testing::LocalHost> m_host;
    QPointer<TQorvikForm> m_form;
    QStringList m_talks;
    QStringList m_boxes;
};

TEST_F(QorvikWindowTest, SearchAddSwitchSitesAndReport)
{
    TQorvikForm *form = open(QStringLiteral("101"), QStringLiteral("Shop <one>"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Dudized Orodive :: Shop <one> :: http://101.test/"));
    // First use of the site: the basket "<default>".
    EXPECT_EQ(form->ProfileBox->currentText(), kDefaultBasket);
    EXPECT_EQ(form->pnlSelectedKeywords->text(), QStringLiteral("Basket: \"<default>\""));
    EXPECT_FALSE(form->acRequest->isEnabled() && form->Edit1->currentText().isEmpty());

    ASSERT_TRUE(search(QStringLiteral("seo")));
    const int found = rows(form->DBGrid1);
    ASSERT_GT(found, 2);
    EXPECT_FALSE(IsAlertStatus(panel(form, 0)));
    EXPECT_TRUE(panel(form, 0).contains(QStringLiteral("found"))) << panel(form, 0).toStdString();
    EXPECT_TRUE(panel(form, 2).startsWith(QStringLiteral("Search time: ")));
    EXPECT_TRUE(form->ToolbarButton971->isVisibleTo(form));
    EXPECT_FALSE(form->ToolbarButton972->isVisibleTo(form));
    EXPECT_EQ(form->Edit1->itemText(0), QStringLiteral("seo"));

    form->DBGrid1->selectRow(0);
    form->DBGrid1->selectionModel()->select(form->DBGrid1->model()->index(1, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QString copied = form->CopyToClipboardAll(form->DBGrid1);
    EXPECT_EQ(copied.count(u'\n'), 2);
    EXPECT_TRUE(copied.startsWith(QStringLiteral("1\t")));
    EXPECT_EQ(panel(form, 0), QStringLiteral("2 records copied to clipboard"));
    // The command follows the selection at once.
    ASSERT_TRUE(form->acCopySelectedToPivot->isEnabled());
    form->acCopySelectedToPivot->trigger();
    EXPECT_EQ(rows(form->DBGrid5), 2);
    const QStringList firstSite = basket();

    // Another site: its own "<default>", empty; then back.
    form->MyrtaneXChangeProject(QStringLiteral("102"), QStringLiteral("Shop two"), QStringLiteral("http://102.test/"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Dudized Orodive :: Shop two :: http://102.test/"));
    EXPECT_EQ(form->ProfileBox->currentText(), kDefaultBasket);
    EXPECT_EQ(rows(form->DBGrid5), 0);
    form->DBGrid1->selectRow(found - 1);
    form->acCopySelectedToPivotExecute();
    EXPECT_EQ(rows(form->DBGrid5), 1);
    form->MyrtaneXChangeProject(QStringLiteral("101"), QStringLiteral("Shop <one>"), QStringLiteral("http://101.test/"));
    EXPECT_EQ(basket(), firstSite);

    // The report of the basket, in the report browser.
    bool ready = false;
    form->OnReportReady = [&](bool Preview) { ready = Preview; };
    ASSERT_TRUE(form->acPreview->isEnabled());
    form->acPreview->trigger();
    ASSERT_TRUE(ready) << m_boxes.join(u'|').toStdString();
    const QString report = form->LastReport();
    ASSERT_TRUE(QFile::exists(report));
    EXPECT_TRUE(report.startsWith(zb::platform::corePath() + QStringLiteral("/Qorvik/History/")));
    EXPECT_EQ(form->WebBrowser2->url(), QUrl::fromLocalFile(report));
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(html.contains(firstSite.first()));
    EXPECT_TRUE(html.contains(QStringLiteral("Shop &lt;one&gt;")));
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(m_talks.isEmpty()) << m_talks.join(u'|').toStdString();
}

TEST_F(QorvikWindowTest, WithoutASiteNoBasketIsLoaded)
{
    m_form = new TQorvikForm(m_host.get(), {QStringLiteral("DESC=nothing")});
    m_form->show();
    EXPECT_EQ(m_form->windowTitle(), QStringLiteral("Dudized Orodive"));
    EXPECT_EQ(m_form->ProfileBox->count(), 0);
    EXPECT_FALSE(m_form->Baskets().HasCurrent());
    EXPECT_EQ(m_form->pnlSelectedKeywords->text(), QStringLiteral("Basket: "));
    EXPECT_FALSE(m_form->acPreview->isEnabled());
    // The user picks a project: its baskets come.
    m_form->MyrtaneXChangeProject(QStringLiteral("107"), QStringLiteral("Late"), QStringLiteral("http://late.test/"));
    EXPECT_EQ(m_form->ProfileBox->currentText(), kDefaultBasket);
    EXPECT_TRUE(m_form->Baskets().HasCurrent());
}

TEST_F(QorvikWindowTest, CloseIsRefusedWhileAQueryRunsAndStopEndsItAtOnce)
{
    TQorvikForm *form = open(QStringLiteral("103"), QStringLiteral("Shop three"));
    m_dc.script().add(ScriptedAnswer::answer(kSearchCommand, 0).stalled());
    form->Edit1->setCurrentText(QStringLiteral("seo"));
    form->acRequest->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return m_dc.script().stalledCount() == 1; }, 60000));
    EXPECT_EQ(panel(form, 0), kInProcessing);
    EXPECT_TRUE(form->ToolbarButton972->isVisibleTo(form));
    EXPECT_FALSE(form->Edit1->isEnabled());
    // Find while busy does nothing.
    form->acRequestExecute();
    EXPECT_EQ(m_dc.script().stalledCount(), 1);

    // The close question is answered inside close().
    form->close();
    ASSERT_FALSE(m_form.isNull());
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("Dudized Orodive cannot be closed while your query is being processed")});

    form->ToolbarButton972->click();
    EXPECT_EQ(panel(form, 0), kCancelled);
    EXPECT_TRUE(form->ToolbarButton971->isVisibleTo(form));
    EXPECT_TRUE(form->Edit1->isEnabled());
    EXPECT_FALSE(form->Busy());
    form->close();
    ASSERT_TRUE(processEventsUntil([&] { return m_form.isNull(); }, 60000));
    EXPECT_TRUE(m_talks.isEmpty()) << m_talks.join(u'|').toStdString();
}

// The gauge slides while a query runs and rests once it ended, answered or
// stopped: the sliding went on for good after the first query (the style
// repainted the bar many times a second, and with it the whole window).
TEST_F(QorvikWindowTest, TheGaugeSlidesOnlyWhileAQueryRuns)
{
    TQorvikForm *form = open(QStringLiteral("110"), QStringLiteral("Shop ten"));
    auto *gauge = form->findChild<QProgressBar *>(QStringLiteral("imGauge"));
    ASSERT_TRUE(gauge);
    const auto sliding = [&] { return zb::testing::styleAnimationRuns(gauge); };
    struct Case
    {
        const char *name;
        std::function<void()> end;
    } cases[] = {
        {"answered", [&] { m_dc.script().releaseStalls(); }},
        {"stopped", [&] { form->ToolbarButton972->click(); }},
    };
    for (const Case &c : cases) {
        m_dc.script().add(ScriptedAnswer::answer(kSearchCommand, 0).stalled());
        form->Edit1->setCurrentText(QStringLiteral("seo"));
        form->acRequest->trigger();
        ASSERT_TRUE(processEventsUntil([&] { return m_dc.script().stalledCount() == 1; }, 60000)) << c.name;
        EXPECT_TRUE(sliding()) << c.name << ": the busy gauge does not slide";
        c.end();
        ASSERT_TRUE(processEventsUntil([&] { return !form->Busy() && !form->Timer1->isActive(); }, 60000)) << c.name;
        m_dc.script().releaseStalls();
        EXPECT_FALSE(sliding()) << c.name << ": the gauge still slides";
    }
}

// At the window's first size both grids show their three columns, the
// counts whole (they ran past the grid's right edge, cut at their last
// digits); a phrase column the user sized keeps its width.
TEST_F(QorvikWindowTest, TheGridsShowTheirColumnsWholeAtTheFirstSize)
{
    TQorvikForm *form = open(QStringLiteral("109"), QStringLiteral("Shop nine"));
    form->resize(738, 480);
    ASSERT_TRUE(search(QStringLiteral("seo")));
    ASSERT_GT(rows(form->DBGrid1), 8); // enough for a scroll bar
    form->DBGrid1->selectAll();
    form->acCopySelectedToPivotExecute();
    ASSERT_GT(rows(form->DBGrid5), 8);
    QCoreApplication::processEvents();
    for (QTableView *grid : {form->DBGrid1, form->DBGrid5}) {
        const std::string name = grid->objectName().toStdString();
        EXPECT_LE(grid->horizontalHeader()->length(), grid->viewport()->width()) << name;
        // the numbers and counts (a long phrase may run on in a narrow grid)
        const QStringList cut = zb::testing::cellsCutShort(grid).filter(QRegularExpression(QStringLiteral("\"[0-9,]+\"")));
        EXPECT_TRUE(cut.isEmpty()) << name << ":\n" << cut.join(u'\n').toStdString();
    }
    const int phrase = phraseColumn(form);
    form->DBGrid5->horizontalHeader()->resizeSection(phrase, 90); // the user's
    form->resize(900, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->DBGrid5->columnWidth(phrase), 90);
    EXPECT_LE(form->DBGrid1->horizontalHeader()->length(), form->DBGrid1->viewport()->width());
}

TEST_F(QorvikWindowTest, BasketCommandsSaveAsRenameDeleteAndDeletePhrases)
{
    TQorvikForm *form = open(QStringLiteral("105"), QStringLiteral("Shop five"));
    // The basket starts in the order of its counts, highest first, and its
    // count column's title says so.
    QHeaderView *titles = form->DBGrid5->horizontalHeader();
    EXPECT_EQ(titles->sortIndicatorSection(),
              static_cast<zb::dataset::DataSetModel *>(form->DBGrid5->model())->columnOf(QStringLiteral("Count")));
    EXPECT_EQ(titles->sortIndicatorOrder(), Qt::DescendingOrder);
    form->Baskets().AddPhrases({{1, QStringLiteral("alpha"), 3}, {2, QStringLiteral("beta"), 2}});
    QStringList answers;
    QStringList captions;
    zb::platform::SetInputHook([&](const QString &Caption, const QString &, QString &Value) {
        captions << Caption;
        if (answers.isEmpty())
            return false;
        Value = answers.takeFirst();
        return true;
    });
    struct Unhook
    {
        ~Unhook() { zb::platform::SetInputHook(nullptr); }
    } unhook;

    // Save As with a listed name: asked again (the hook answers Cancel to
    // the question), nothing changes.
    answers = {QStringLiteral("<DEFAULT>")};
    ASSERT_TRUE(form->acSaveProfileAs->isEnabled());
    form->acSaveProfileAs->trigger();
    EXPECT_EQ(m_boxes.value(0), QStringLiteral("Basket \"<DEFAULT>\" already exist!\rDo you want to enter another name ?"));
    EXPECT_EQ(form->ProfileBox->count(), 1);

    // Save As a new name: a copy that becomes current.
    answers = {QStringLiteral("copy")};
    form->acSaveProfileAs->trigger();
    EXPECT_EQ(form->ProfileBox->count(), 2);
    EXPECT_EQ(form->ProfileBox->currentText(), QStringLiteral("copy"));
    EXPECT_EQ(basket(), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    EXPECT_EQ(form->pnlSelectedKeywords->text(), QStringLiteral("Basket: \"copy\""));

    // Rename: the new basket holds the phrases, the old name is gone.
    answers = {QStringLiteral("renamed")};
    form->findChild<QAction *>(QStringLiteral("tbbRename"))->trigger();
    EXPECT_EQ(captions.last(), QStringLiteral("Rename basket to ..."));
    QStringList names;
    for (int i = 0; i < form->ProfileBox->count(); ++i)
        names << form->ProfileBox->itemText(i);
    EXPECT_EQ(names, (QStringList{kDefaultBasket, QStringLiteral("renamed")}));
    EXPECT_EQ(form->ProfileBox->currentText(), QStringLiteral("renamed"));
    EXPECT_EQ(basket(), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));

    // Delete phrases: Yes to the question.
    zb::platform::SetDialogHook([this](const QString &Message, zb::platform::TMsgDlgType, int) {
        m_boxes << Message;
        return int(zb::platform::mrYes);
    });
    form->DBGrid5->selectRow(0);
    form->acDeleteKeywordExecute();
    EXPECT_EQ(m_boxes.last(), QStringLiteral("Do you want to delete the selected record ?"));
    EXPECT_EQ(basket(), QStringList{QStringLiteral("beta")});

    // Delete the basket: gone from the selector, a neighbour is current.
    ASSERT_TRUE(form->acDeleteProfile->isEnabled());
    form->acDeleteProfile->trigger();
    EXPECT_EQ(m_boxes.last(), QStringLiteral("Do you want to delete basket \"renamed\" ?"));
    EXPECT_EQ(form->ProfileBox->count(), 1);
    EXPECT_EQ(form->ProfileBox->currentText(), kDefaultBasket);
    EXPECT_EQ(basket(), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
    // The last basket of a site cannot be deleted.
    EXPECT_FALSE(form->acDeleteProfile->isEnabled());
}

TEST_F(QorvikWindowTest, TheHistoryKeepsItsTenNewestWhenTheWindowCloses)
{
    TQorvikForm *form = open(QStringLiteral("104"), QStringLiteral("Shop four"));
    for (int i = 1; i <= 15; ++i)
        form->Edit1->insertItem(0, QStringLiteral("phrase %1").arg(i));
    form->ShowButtonsText(form->KWProfileToolbar, false);
    form->DBGrid5->setColumnWidth(phraseColumn(form), 211);
    form->close();
    ASSERT_TRUE(processEventsUntil([&] { return m_form.isNull(); }, 60000));
    const QStringList kept = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser,
                                                      QStringLiteral("Software\\Zembra\\Qorvik\\UI"))
                                 .readMultiString(QStringLiteral("Edit1.Items"));
    ASSERT_EQ(kept.size(), 10) << kept.join(u'|').toStdString();
    EXPECT_EQ(kept.first(), QStringLiteral("phrase 15"));

    // The next window starts with them.
    form = open(QStringLiteral("104"), QStringLiteral("Shop four"));
    EXPECT_EQ(form->Edit1->count(), 10);
    EXPECT_EQ(form->Edit1->currentText(), QString());
    // And with the stored label mode and column width.
    EXPECT_EQ(form->KWProfileToolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_NE(form->KWMainToolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(form->DBGrid5->columnWidth(phraseColumn(form)), 211);
}

// In the host the window opens maximized in the client area, after a first
// layout at its design size: the phrase columns the user sized come back
// at those widths at every reopening (they came back at what the first,
// narrower layout left of them, and that was stored in turn).
TEST_F(QorvikWindowTest, ColumnWidthsComeBackAsStoredOverReopenings)
{
    QMdiArea area;
    area.resize(960, 640);
    area.show();
    const int basketWidth = 221, resultsWidth = 201;
    const auto stored = [](const char *Name) {
        return int(zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Qorvik\\UI"))
                       .readDword(QLatin1String(Name)));
    };
    for (int round = 0; round <= 5; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round));
        m_form = new TQorvikForm(m_host.get(), {QStringLiteral("ID=111"), QStringLiteral("DESC=Shop eleven"),
                                                QStringLiteral("URL=http://111.test/")});
        QMdiSubWindow *sub = area.addSubWindow(m_form);
        m_form->show();
        placed(m_form);
        ASSERT_TRUE(sub->isMaximized());
        QCoreApplication::processEvents();
        const int basketPhrase = phraseColumn(m_form);
        const int resultsPhrase =
            static_cast<zb::dataset::DataSetModel *>(m_form->DBGrid1->model())->columnOf(QStringLiteral("Phrase"));
        if (round == 0) {
            // as a drag of the column's edge sets them
            m_form->DBGrid5->horizontalHeader()->resizeSection(basketPhrase, basketWidth);
            m_form->DBGrid1->horizontalHeader()->resizeSection(resultsPhrase, resultsWidth);
        }
        EXPECT_EQ(m_form->DBGrid5->columnWidth(basketPhrase), basketWidth);
        EXPECT_EQ(m_form->DBGrid1->columnWidth(resultsPhrase), resultsWidth);
        sub->close();
        ASSERT_TRUE(processEventsUntil([&] { return m_form.isNull(); }, 60000));
        EXPECT_EQ(stored("KeyListDSPhrase"), basketWidth);
        EXPECT_EQ(stored("TickerDSPhrase"), resultsWidth);
    }
}

// Both tool bars' commands and "Add" show pictures; "No text labels" on a
// bar leaves its pictures alone, each button as wide as it is high plus 2
// pixels, and "Show text labels" gives the buttons their widths back (the
// basket bar's one width: 60 pixels, or what its widest caption needs).
// The menu acts on the bar it opened on; no caption is cut short.
TEST_F(QorvikWindowTest, TheToolBarsShowPicturesAndTheLabelCommandsActOnThem)
{
    TQorvikForm *form = open(QStringLiteral("112"), QStringLiteral("Shop twelve"));
    const auto buttons = [](QToolBar *Bar) {
        QList<QToolButton *> out;
        for (QAction *a : Bar->actions())
            if (auto *b = qobject_cast<QToolButton *>(Bar->widgetForAction(a)))
                out << b;
        return out;
    };
    ASSERT_EQ(buttons(form->KWMainToolbar).size(), 2);
    ASSERT_EQ(buttons(form->KWProfileToolbar).size(), 4);
    for (QToolBar *bar : {form->KWMainToolbar, form->KWProfileToolbar})
        for (QToolButton *b : buttons(bar)) {
            EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
            EXPECT_NE(b->toolButtonStyle(), Qt::ToolButtonIconOnly) << b->objectName().toStdString();
        }
    const int basketWidth = buttons(form->KWProfileToolbar)[0]->width();
    EXPECT_GE(basketWidth, 60);
    for (const char *name : {"tbbNew", "tbbRename", "tbbSaveAll", "tbbDeleteProfile"}) {
        auto *b = form->KWProfileToolbar->findChild<QToolButton *>(QLatin1String(name));
        ASSERT_TRUE(b) << name;
        EXPECT_EQ(b->width(), basketWidth) << name;
    }
    EXPECT_FALSE(form->btnCopyToReport->icon().isNull());
    EXPECT_EQ(form->btnCopyToReport->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(form->btnCopyToReport->size(), QSize(44, 65));
    EXPECT_TRUE(form->btnCopyToReport->font().bold());
    // The page control's first page, its tabs never shown.
    EXPECT_EQ(form->TabSheet1->property("HelpContext").toInt(), 1002);
    EXPECT_FALSE(form->PageControl1->tabBar()->isVisible());
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet1);

    // Before the menu has opened on a bar the commands act on none.
    form->acShowButtonsGlyph->trigger();
    EXPECT_NE(form->KWMainToolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_NE(form->KWProfileToolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);

    // The basket bar's menu: pictures only, then captions again; the main
    // bar keeps its captions meanwhile.
    const QList<int> mainWidths = {buttons(form->KWMainToolbar)[0]->width(), buttons(form->KWMainToolbar)[1]->width()};
    for (const bool captions : {false, true}) {
        SCOPED_TRACE(captions ? "Show text labels" : "No text labels");
        Q_EMIT form->KWProfileToolbar->customContextMenuRequested(QPoint(4, 4));
        ASSERT_TRUE(processEventsUntil([&] { return QApplication::activePopupWidget() == form->QorvikToolBarPopupMenu; }, 20000));
        // the tick shows the bar's mode before the command
        EXPECT_EQ(form->acShowButtonsBoth->isChecked(), !captions);
        EXPECT_EQ(form->acShowButtonsGlyph->isChecked(), captions);
        (captions ? form->acShowButtonsBoth : form->acShowButtonsGlyph)->trigger();
        form->QorvikToolBarPopupMenu->close();
        QCoreApplication::processEvents();
        for (QToolButton *b : buttons(form->KWProfileToolbar)) {
            const std::string name = b->objectName().toStdString();
            EXPECT_EQ(b->toolButtonStyle() != Qt::ToolButtonIconOnly, captions) << name;
            EXPECT_EQ(b->width(), captions ? basketWidth : b->height() + 2) << name;
        }
        EXPECT_EQ(buttons(form->KWMainToolbar)[0]->width(), mainWidths[0]);
        EXPECT_EQ(buttons(form->KWMainToolbar)[1]->width(), mainWidths[1]);
        EXPECT_NE(form->KWMainToolbar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }
    const QStringList cut = zb::testing::textsCutShort(form);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

TEST_F(QorvikWindowTest, ATitleClickSortsTheResultsAndTurnsTheOrder)
{
    TQorvikForm *form = open(QStringLiteral("106"), QStringLiteral("Shop six"));
    ASSERT_TRUE(search(QStringLiteral("seo")));
    QAbstractItemModel *m = form->DBGrid1->model();
    ASSERT_GT(m->rowCount(), 3);
    const auto column = [&](int c) {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, c).data(Qt::EditRole).toString();
        return out;
    };
    // The answer's order: highest count first.
    QList<qint64> counts;
    for (const QString &v : column(2))
        counts << v.toLongLong();
    EXPECT_TRUE(std::is_sorted(counts.rbegin(), counts.rend()));

    Q_EMIT form->DBGrid1->horizontalHeader()->sectionClicked(1);
    QStringList phrases = column(1);
    QStringList sorted = phrases;
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a > b; });
    EXPECT_EQ(phrases, sorted);
    Q_EMIT form->DBGrid1->horizontalHeader()->sectionClicked(1);
    phrases = column(1);
    std::sort(sorted.begin(), sorted.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(phrases, sorted);
    // The row numbers stay the answer's ranks.
    EXPECT_NE(column(0).first(), QStringLiteral("1"));
}

} // namespace

namespace {

// A History folder that cannot be made is told in an error box; the window
// stays usable and the next report, once the folder can be made, is built.
TEST_F(QorvikWindowTest, AHistoryFolderThatCannotBeMadeIsTold)
{
    TQorvikForm *form = open(QStringLiteral("108"), QStringLiteral("Shop eight"));
    form->Baskets().AddPhrases({{1, QStringLiteral("alpha"), 3}});
    const QString history = zb::platform::corePath() + QStringLiteral("/Qorvik/History");
    QDir(history).removeRecursively();
    QFile blocker(history);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder goes
    blocker.close();
    bool ready = false;
    form->OnReportReady = [&](bool) { ready = true; };
    ASSERT_TRUE(form->acPreview->isEnabled());
    form->acPreview->trigger();
    EXPECT_FALSE(ready);
    EXPECT_EQ(m_boxes, QStringList{QStringLiteral("Cannot create the folder %1").arg(history)});
    EXPECT_FALSE(form->Busy());
    ASSERT_TRUE(QFile::remove(history));
    m_boxes.clear();
    form->acPreview->trigger();
    EXPECT_TRUE(ready) << m_boxes.join(u'|').toStdString();
    EXPECT_TRUE(m_boxes.isEmpty());
}

// Both grids' own selection rules, with real mouse, key and focus events:
// a right press makes the row under the pointer current and, when it is not
// selected, the only selected one (with Ctrl it is added); after a key is
// released the current row is selected; leaving the basket grid clears its
// selection, while a pop-up menu over it or leaving the results grid keeps
// what is selected.
TEST_F(QorvikWindowTest, TheGridsKeepTheirOwnSelectionRules)
{
    TQorvikForm *form = open(QStringLiteral("107"), QStringLiteral("Shop seven"));
    form->Baskets().AddPhrases({{1, QStringLiteral("alpha"), 4}, {2, QStringLiteral("beta"), 3},
                                {3, QStringLiteral("gamma"), 2}, {4, QStringLiteral("delta"), 1}});
    ASSERT_TRUE(search(QStringLiteral("seo")));
    ASSERT_GE(rows(form->DBGrid1), 4);
    ASSERT_EQ(rows(form->DBGrid5), 4);

    const auto selected = [](QTableView *Grid) {
        QList<int> out;
        for (const QModelIndex &i : Grid->selectionModel()->selectedRows())
            out << i.row();
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto setSelection = [](QTableView *Grid, const QList<int> &Rows, int Current) {
        Grid->clearSelection();
        QItemSelectionModel *m = Grid->selectionModel();
        m->setCurrentIndex(Grid->model()->index(Current, 1), QItemSelectionModel::NoUpdate);
        for (int r : Rows)
            m->select(Grid->model()->index(r, 1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    const auto rowPoint = [](QTableView *Grid, int Row) { return Grid->visualRect(Grid->model()->index(Row, 1)).center(); };

    struct Press
    {
        QList<int> before;
        int row;
        Qt::KeyboardModifiers modifiers;
        QList<int> after;
    };
    const Press presses[] = {
        {{0, 1}, 2, Qt::NoModifier, {2}},
        {{0, 1}, 1, Qt::NoModifier, {0, 1}},
        {{}, 2, Qt::NoModifier, {2}},
        {{0}, 2, Qt::ControlModifier, {0, 2}},
        {{0, 2}, 2, Qt::ControlModifier, {0, 2}},
    };
    for (QTableView *grid : {form->DBGrid1, form->DBGrid5}) {
        for (const Press &p : presses) {
            SCOPED_TRACE(grid->objectName().toStdString() + " row " + std::to_string(p.row));
            setSelection(grid, p.before, 0);
            QTest::mouseClick(grid->viewport(), Qt::RightButton, p.modifiers, rowPoint(grid, p.row));
            EXPECT_EQ(selected(grid), p.after);
            EXPECT_EQ(grid->currentIndex().row(), p.row);
        }
        // Ctrl with an arrow key moves the current row without selecting it;
        // once the key is up, the current row is selected too.
        SCOPED_TRACE(grid->objectName().toStdString() + " keys");
        setSelection(grid, {0}, 0);
        QTest::keyPress(grid, Qt::Key_Down, Qt::ControlModifier);
        EXPECT_EQ(grid->currentIndex().row(), 1);
        EXPECT_EQ(selected(grid), (QList<int>{0}));
        QTest::keyRelease(grid, Qt::Key_Down, Qt::ControlModifier);
        EXPECT_EQ(selected(grid), (QList<int>{0, 1}));
    }

    // Leaving: the basket grid's selection goes, the results grid's stays; a
    // pop-up menu is no leaving.
    struct Leave
    {
        QTableView *grid;
        bool byPopup;
        QList<int> after;
    };
    const Leave leaves[] = {
        {form->DBGrid5, false, {}},
        {form->DBGrid5, true, {0, 1}},
        {form->DBGrid1, false, {0, 1}},
    };
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    for (const Leave &l : leaves) {
        SCOPED_TRACE(l.grid->objectName().toStdString() + (l.byPopup ? " pop-up" : " focus"));
        l.grid->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(processEventsUntil([&] { return l.grid->hasFocus(); }, 20000));
        setSelection(l.grid, {0, 1}, 1);
        if (l.byPopup) {
            QMenu menu(l.grid);
            menu.addAction(QStringLiteral("Copy"));
            menu.popup(l.grid->mapToGlobal(rowPoint(l.grid, 1)));
            ASSERT_TRUE(processEventsUntil([&] { return QApplication::activePopupWidget() == &menu; }, 20000));
            EXPECT_EQ(selected(l.grid), l.after);
            menu.close();
        } else {
            // The user goes on to the search box.
            form->Edit1->setFocus(Qt::MouseFocusReason);
            ASSERT_TRUE(processEventsUntil([&] { return !l.grid->hasFocus(); }, 20000));
            EXPECT_EQ(selected(l.grid), l.after);
        }
    }
}

// A site, a basket and phrases whose names hold markup are shown as the
// text they are: caption, basket label and drop-down, both grids, the
// status panels and every tip of the window.
TEST_F(QorvikWindowTest, NamesHoldingMarkupAreShownAsText)
{
    const QString markup = QStringLiteral("Hosting & <b>web</b>");
    TQorvikForm *form = open(QStringLiteral("106"), markup);
    form->Baskets().AddPhrases({{1, markup, 3}, {2, QStringLiteral("<i>beta</i>"), 2}});
    zb::platform::SetInputHook([&](const QString &, const QString &, QString &Value) {
        Value = markup;
        return true;
    });
    struct Unhook
    {
        ~Unhook() { zb::platform::SetInputHook(nullptr); }
    } unhook;
    ASSERT_TRUE(form->acSaveProfileAs->isEnabled());
    form->acSaveProfileAs->trigger();
    ASSERT_EQ(form->ProfileBox->currentText(), markup);
    ASSERT_TRUE(search(markup));
    form->DBGrid5->selectRow(0);
    form->CopyToClipboardAll(form->DBGrid5);

    zb::testing::saveScreenshot(form, QStringLiteral("keywords-markup"));
    EXPECT_EQ(form->pnlSelectedKeywords->text(), QStringLiteral("Basket: \"%1\"").arg(markup));
    EXPECT_TRUE(form->windowTitle().contains(markup));
    const QStringList shownAsMarkup = zb::testing::markupShownAsMarkup(form, markup);
    EXPECT_TRUE(shownAsMarkup.isEmpty()) << shownAsMarkup.join(u'|').toStdString();
}

} // namespace
