// Every tool's window as the host runs it (offscreen), against the shared
// frame: a window comes back where and as the user left it (position, size,
// maximized, a moved tool bar, a moved splitter that still moves and whose
// panes fill a wider window, hidden button captions); the projects drop-down
// (the editor's address box) is sized by its splitter bar, never below its
// smallest width, and comes back at its width with its list's size; a tool
// opened while another is maximized opens maximized; a profile saved in the
// host's settings reaches every open window; the controls carry their help
// contexts; no text of any tool window (the audit's too) or of the host
// around it is cut short as the user sees it at 960 x 768 and at
// 1280 x 1024, every control is in reach there without the client area's
// scroll bars, and no tool bar's control is behind the bar's extension
// button; a tool opens on the site selected in the host's projects tree and
// follows the selection.
#include "host/datas/HostServices.h"
#include "host/datas/uAccount.h"
#include "host/datas/uDatas.h"
#include "host/ui/Main.h"
#include "host/ui/WndDebug.h"
#include "host/ui/uHost.h"
#include "host/ui/uHelpViewer.h"
#include "host/ui/uProjectsMgr.h"
#include "host/ui/uSettings.h"
#include "platform/core/CorePath.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/forms/FormFrame.h"
#include "shared/zbcommon/forms/OleControl.h"
#include "components/controls/SanControlSplitter.h"
#include "testing/datacentre/LocalDataCentre.h"
#include "testing/datacentre/StatisticsStore.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QPushButton>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionHeader>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QTreeWidgetItemIterator>

#include <gtest/gtest.h>

using namespace zb::host;
using zb::common::TFormStorage;
using zb::common::TGeneralSettingsLink;
using zb::testing::processEventsUntil;

namespace {

const bool kEngineSetUp = zb::testing::prepareBrowserEngine();

struct HelpCase
{
    const char *Name;
    int Context;
};

struct ToolCase
{
    const char *Module;       // the plug-in module
    const char *Description;  // how the host lists it ("7. Ranking")
    const char *Form;         // the window's object name
    std::vector<HelpCase> Help;
    // The control that a splitter bar sizes (the projects drop-down, the
    // editor's address box), the bar, and the smallest width it allows.
    const char *Sized = "MyrtaneX";
    const char *SizeBar = "SplitterProjects";
    int SizeMin = 64;
};

// What the tools' windows must carry of help (a selection of each window's
// own list: the parts users ask about first).
const std::vector<ToolCase> &tools()
{
    static const std::vector<ToolCase> t = {
        {"libHalsek32.so",
         "7. Ranking",
         "fmRank",
         {{"tbbRanking", 4100}, {"tbbReports", 4110}, {"ProfileBox", 4150}, {"FSeList", 4160}, {"mKeyWord", 4210},
          {"gbUniqueText", 4220}, {"edPos", 4240}, {"chbAutoRescan", 4245}, {"chbForFirstFind", 4250},
          {"chbCheckIfIndex", 4260}, {"stlWork", 4270}, {"pnProgress", 4280}},
         "MyrtaneX",
         "SplitterProjects",
         63},
        {"libVesmir32.so",
         "3. Optimization",
         "tfmAnalisePlug",
         {{"", 3000}, {"tbbLiders", 3100}, {"tbbReports", 3110}, {"FSeList", 3160}, {"cbPage", 3200},
          {"mmWork", 3270}}},
        {"libFerrow.so",
         "6. Submission",
         "Submit",
         {{"", 6010}, {"btnAutoSubmission", 6380}, {"btnManualSubmission", 6370}, {"ListView1", 6040},
          {"ScanButton", 6250}, {"AutoListView", 6110}, {"TreeView", 6270}, {"WBMHolder", 6450}}},
        {"libstat.so", "8. Vistrel", "StatForm", {}, "MyrtaneX", "SplitterProjects", 63},
        {"libQorvik.so",
         "1. Keywords",
         "QorvikForm",
         {{"", 1001}, {"Edit1", 1011}, {"DBGrid1", 1016}, {"MyrtaneX", 1020}, {"DBGrid5", 1024}},
         "MyrtaneX",
         "Splitter2"},
        {"libDoriel.so",
         "2. Editor",
         "DorielForm",
         {{"", 2004}, {"DHTML", 2002}, {"Meta", 2005}, {"HTML", 2012}},
         "IEAddress1",
         "Splitter1"},
        {"libUploader.so",
         "4. Uploader",
         "TUploader",
         {{"", 8000}, {"AuditProjectsToolbar", 8003}, {"MyrtaneX", 8013}, {"AuditProfileToolbar", 8016},
          {"RightPanel", 8002}, {"LeftFrame", 8015}}},
    };
    return t;
}

// Every tool window: the tools on the shared frame and the site audit,
// which keeps its own.
const std::vector<ToolCase> &windows()
{
    static const std::vector<ToolCase> w = [] {
        std::vector<ToolCase> all = tools();
        all.push_back({"libDezezev.so", "5. Dezezev", "AuditForm", {}, "MyrtaneX", "SplitterProjects", 63});
        return all;
    }();
    return w;
}

std::string caseName(const ::testing::TestParamInfo<size_t> &Info)
{
    std::string s = windows()[Info.param].Form;
    return s;
}

// A host of one account with three sites, logged on to the local data
// centre, with every tool registered.
class ToolFrames : public ::testing::TestWithParam<size_t>
{
protected:
    static void SetUpTestSuite()
    {
        QString error;
        ASSERT_TRUE(zb::testing::registerModules(
            {"libTavrin.so", "libTormel.so", "libMyrtane.so", "libOssiv.so", "libPendra.so", "libPelagor.so"}, &error))
            << error.toStdString();
        for (const ToolCase &t : windows())
            ASSERT_TRUE(zb::testing::registerInProcess(QString::fromLatin1(t.Module)));
        // The host's own classes (the projects, the running list), as the
        // host program serves them.
        RegisterHostClassObjects();
        // The engine database as an installation holds it.
        const QString core = zb::platform::corePath() + QLatin1Char('/');
        for (const char *name : {"SeData.cds", "SeParams.cds", "ParDescr.cds", "ErrorCodes.htm"}) {
            QFile::remove(core + QLatin1String(name));
            QFile::copy(zb::testing::binDir() + QLatin1Char('/') + QLatin1String(name), core + QLatin1String(name));
        }
    }

    static void TearDownTestSuite() { RevokeHostClassObjects(); }

    // What the tools' windows keep of their layouts: each opens as at its first start.
    static void forgetLayouts()
    {
        auto hkcu = zb::platform::Registry::currentUser();
        for (const char *tool : {"Ranker", "Analyzer", "Submitter", "Stat", "Qorvik", "Doriel", "Uploader", "Dezezev"})
            hkcu.deleteKey(QStringLiteral("Software\\Zembra\\") + QLatin1String(tool));
        hkcu.deleteKey(QStringLiteral("Software\\Zembra\\Projects"));
    }

    void SetUp() override
    {
        forgetLayouts();
        zb::platform::Registry::currentUser().deleteKey(QStringLiteral("Software\\Zembra\\Core\\UI"));
        zb::platform::SetDialogHook([](const QString &, zb::platform::TMsgDlgType, int) { return int(zb::platform::mrNo); });
        zb::platform::SetInputHook([](const QString &, const QString &, QString &) { return false; });

        dc = std::make_unique<zb::testing::LocalDataCentre>();
        QString error;
        ASSERT_TRUE(dc->start(&error)) << error.toStdString();
        const QString email = QStringLiteral("frames@master.test"), password = QStringLiteral("pw");
        account = dc->addAccount(email, password);
        folder = dc->projects().addFolder(account, QStringLiteral("Own sites"));
        siteA = dc->addSite(account, folder, QStringLiteral("http://alpha.test/"), QStringLiteral("Alpha"), 1);
        siteB = dc->addSite(account, folder, QStringLiteral("http://beta.test/"), QStringLiteral("Beta"), 1);
        siteC = dc->addSite(account, folder, QStringLiteral("http://gamma.test/"), QStringLiteral("Gamma"), 1);
        TUserInfo user;
        user.UserName = email;
        user.Password = password;
        user.AutoLogin = WordBool16True;
        TTavrinProvider().WriteUser(user);

        datas = std::make_unique<TDatas>(ReadHostSettings());
        host = std::make_unique<THostForm>(QStringList{QStringLiteral("-none")}, datas.get());
        ASSERT_TRUE(host->ProjectsMgr());
        host->resize(1200, 750);
        host->show();
        host->acLoginExecute();
        ASSERT_TRUE(processEventsUntil(
            [&] {
                TMasterLinkOff off(datas->SitesCDS());
                return datas->SitesCDS().Active() && datas->SitesCDS().RecordCount() == 3;
            },
            15000));
        selectSite(siteA);
    }

    void TearDown() override
    {
        if (host) {
            for (QMdiSubWindow *sub : host->MdiArea()->subWindowList()) {
                if (QWidget *form = sub->widget()) {
                    const std::string name = form->objectName().toStdString();
                    EXPECT_TRUE(close(form)) << name << " did not close";
                }
            }
        }
        host.reset();
        datas.reset();
        dc.reset();
        zb::platform::SetDialogHook(nullptr);
        zb::platform::SetInputHook(nullptr);
    }

    const ToolCase &tool() const { return windows()[GetParam()]; }

    int pluginOf(const ToolCase &t) const
    {
        for (int k = 1; k <= host->PluginCount(); ++k)
            if (host->Plugin(k).Description.startsWith(QLatin1String(t.Description)))
                return k;
        return 0;
    }

    // Runs the tool from the Features bar; answers its window once it has
    // been placed.
    QWidget *open(const ToolCase &t)
    {
        const int k = pluginOf(t);
        if (k == 0)
            return nullptr;
        const int before = host->RunningCount();
        host->PluginExecute(k);
        if (host->RunningCount() <= before)
            return nullptr;
        QMdiSubWindow *sub = host->FindChildByHandle(host->RunningItem(host->RunningCount() - 1).Handle);
        QPointer<QWidget> form = sub ? sub->widget() : nullptr;
        if (!form)
            return nullptr;
        QPointer<TFormStorage> store = zb::common::PluginFormStorage(form);
        // The storage is restored after the first show, once the host has
        // placed the window.
        processEventsUntil([&] { return !store || store->Applied(); }, 5000);
        QCoreApplication::processEvents();
        return form.data();
    }

    // Closes the window; answers once the host has let go of its tool.
    bool close(QWidget *form)
    {
        QPointer<QWidget> alive(form);
        const int running = host ? host->RunningCount() : 0;
        return processEventsUntil(
            [&] {
                if (alive)
                    alive->close();
                return alive.isNull() && (!host || host->RunningCount() < running);
            },
            10000);
    }

    static QMdiSubWindow *subOf(QWidget *form) { return qobject_cast<QMdiSubWindow *>(form->parentWidget()); }

    void selectSite(qint64 id)
    {
        TfrmProjectsMgr &pm = *host->ProjectsMgr();
        for (int i = 0; i < pm.FoldersView()->topLevelItemCount(); ++i)
            if (pm.FoldersView()->topLevelItem(i)->data(0, Qt::UserRole).toString() == QString::number(folder))
                pm.SelectFolder(i);
        for (int i = 0; i < pm.SitesView()->topLevelItemCount(); ++i)
            if (pm.SitesView()->topLevelItem(i)->text(2) == QString::number(id))
                pm.SelectSite(i);
        ASSERT_EQ(pm.SelectedSiteID(), QString::number(id));
    }

    std::unique_ptr<zb::testing::LocalDataCentre> dc;
    std::unique_ptr<TDatas> datas;
    std::unique_ptr<THostForm> host;
    qint64 account = 0, folder = 0, siteA = 0, siteB = 0, siteC = 0;
};

// The first tool bar of the window that shares its dock with another, and
// the first splitter that shows two panes.
QToolBar *movableBar(QWidget *form)
{
    for (QToolBar *bar : form->findChildren<QToolBar *>()) {
        auto *dock = bar->parentWidget() ? qobject_cast<QBoxLayout *>(bar->parentWidget()->layout()) : nullptr;
        if (!dock || bar->isHidden())
            continue;
        int bars = 0;
        for (int i = 0; i < dock->count(); ++i)
            bars += qobject_cast<QToolBar *>(dock->itemAt(i)->widget()) ? 1 : 0;
        if (bars >= 2)
            return bar;
    }
    return nullptr;
}

QSplitter *movableSplitter(QWidget *form)
{
    for (QSplitter *s : form->findChildren<QSplitter *>()) {
        if (!s->isVisible() || s->count() < 2)
            continue;
        const QList<int> sizes = s->sizes();
        if (sizes.value(0) > 120 && sizes.value(1) > 120)
            return s;
    }
    return nullptr;
}

// The visible splitters of two panes of 100 pixels or more each.
QList<QSplitter *> shownSplitters(QWidget *form)
{
    QList<QSplitter *> out;
    for (QSplitter *s : form->findChildren<QSplitter *>()) {
        if (!s->isVisible() || s->count() != 2 || !s->handle(1)->isVisible())
            continue;
        if (s->sizes().value(0) >= 100 && s->sizes().value(1) >= 100)
            out << s;
    }
    return out;
}

// The room the panes and bars of a splitter take.
int paneRoom(QSplitter *s)
{
    int room = 0;
    for (int i = 0; i < s->count(); ++i)
        room += s->sizes().value(i) + (i > 0 && !s->handle(i)->isHidden() ? s->handleWidth() : 0);
    return room;
}

// Drags a splitter's bar (or a bar beside a control) by D pixels along it.
void dragHandle(QWidget *Bar, int D)
{
    auto *handle = qobject_cast<QSplitterHandle *>(Bar);
    const bool vertical = handle && handle->orientation() == Qt::Vertical;
    // (the mouse's path is the screen's, whatever the bar does under it)
    const QPoint at = Bar->mapToGlobal(QPoint(Bar->width() / 2, Bar->height() / 2));
    const QPoint to = at + (vertical ? QPoint(0, D) : QPoint(D, 0));
    QTest::mousePress(Bar, Qt::LeftButton, {}, Bar->mapFromGlobal(at));
    QTest::mouseMove(Bar, Bar->mapFromGlobal(to));
    QTest::mouseRelease(Bar, Qt::LeftButton, {}, Bar->mapFromGlobal(to));
}

// The room the tool bars of Control's row leave free: the width of the row
// (the box layout that holds Control's bar) less what the row asks for with
// every part at its wanted width; bars standing one under another have the
// row to themselves.
int freeInRow(QWidget *Control)
{
    QWidget *item = Control;
    while (item && !qobject_cast<QToolBar *>(item))
        item = item->parentWidget();
    QWidget *row = item ? item->parentWidget() : nullptr;
    std::function<QBoxLayout *(QLayout *)> holding = [&](QLayout *Layout) -> QBoxLayout * {
        for (int i = 0; Layout && i < Layout->count(); ++i) {
            if (Layout->itemAt(i)->widget() == item)
                return qobject_cast<QBoxLayout *>(Layout);
            if (QBoxLayout *inner = holding(Layout->itemAt(i)->layout()))
                return inner;
        }
        return nullptr;
    };
    QBoxLayout *box = row ? holding(row->layout()) : nullptr;
    if (!box)
        return 0;
    const bool across = box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft;
    return box->geometry().width()
        - (across ? box->sizeHint().width()
                  : item->sizeHint().width() + box->contentsMargins().left() + box->contentsMargins().right());
}

// The cut-text check runs over every tool window, the shared frame's and the
// audit's; so does the splitter bar beside the projects drop-down.
class ToolTexts : public ToolFrames
{
};
class ToolBars : public ToolFrames
{
};

// The buttons whose captions a tool bar's menu hides and shows again.
struct CaptionCase
{
    const char *Form;
    const char *Show, *Hide; // the menu's two items
    std::vector<const char *> Buttons;
};
const CaptionCase kCaptionModes[] = {
    {"fmRank", "DocMItem1", "DocMItem2", {"tbbRanking", "tbbReports"}},
    {"tfmAnalisePlug", "DocMItem1", "DocMItem2", {"tbbLiders", "tbbReports"}},
    {"Submit", "N1", "N2", {"btnAutoSubmission", "btnManualSubmission"}},
};

// Help: the windows (the audit's too) against their tools' help pages.
class ToolHelp : public ToolFrames
{
protected:
    // The help folder of the tool whose window form is: its help file's name
    // without extension, as the host keeps it for the running tool.
    QString toolHelpFolder(QWidget *form) const
    {
        for (int i = 0; i < host->RunningCount(); ++i)
            if (zb::platform::objectOf(host->RunningItem(i).Handle) == form)
                return QFileInfo(host->RunningItem(i).HelpFile).completeBaseName();
        return QString();
    }
    // What is wrong with the topic shown for a context (empty: nothing): it
    // must be a page of Folder ("/Help/<tool>/") that has the context's
    // section, opened at it (or the context's own page).
    static QString sectionFault(const QUrl &Topic, int Context, const QString &Folder)
    {
        if (Topic.isEmpty())
            return QStringLiteral("no page answers");
        const QString file = Topic.toLocalFile();
        if (!file.contains(Folder))
            return QStringLiteral("opens %1, not a page of %2").arg(Topic.toString(), Folder);
        if (QFileInfo(file).fileName() == QStringLiteral("%1.html").arg(Context))
            return QString();
        if (Topic.fragment() != QStringLiteral("c%1").arg(Context))
            return QStringLiteral("opens %1 without its section").arg(Topic.toString());
        QFile page(file);
        if (!page.open(QIODevice::ReadOnly) || !page.readAll().contains(QStringLiteral("id=\"c%1\"").arg(Context).toUtf8()))
            return QStringLiteral("%1 has no section c%2").arg(file).arg(Context);
        return QString();
    }
    static QString captionOf(const QObject *Part)
    {
        for (const char *name : {"text", "title", "windowTitle", "toolTip"}) {
            const QString text = Part->property(name).toString();
            if (!text.isEmpty())
                return text.left(40);
        }
        return QString();
    }
};

// The help window with a page of a tool: the tools' frame without a URL
// opener, so that the suite's own view shows the page.
class ToolHelpViewer : public ToolHelp
{
};

// F1 on a control of a tool window, the page it opens taken from the host.
class ToolHelpKey : public ToolHelp
{
};

int dockIndex(QToolBar *bar)
{
    auto *dock = qobject_cast<QBoxLayout *>(bar->parentWidget()->layout());
    return dock ? dock->indexOf(bar) : -1;
}

} // namespace

TEST_P(ToolFrames, AWindowComesBackAsItWasLeft)
{
    const ToolCase &t = tool();
    QWidget *form = open(t);
    ASSERT_TRUE(form) << t.Description;
    ASSERT_TRUE(zb::common::PluginFormStorage(form)) << "the window has no stored frame";
    QMdiSubWindow *sub = subOf(form);
    ASSERT_TRUE(sub);

    // Moved, resized (inside the client area, where a window stays), a tool
    // bar and a splitter moved.
    host->resize(1200, 1000);
    sub->showNormal();
    QCoreApplication::processEvents();
    const QRect placed(23, 19, std::max(820, sub->minimumWidth()), std::max(560, sub->minimumHeight()));
    ASSERT_TRUE(host->MdiArea()->viewport()->rect().contains(placed));
    sub->setGeometry(placed);
    QCoreApplication::processEvents();
    QToolBar *bar = movableBar(form);
    QString barName;
    int barAt = -1;
    if (bar) {
        barName = bar->objectName();
        const int from = dockIndex(bar);
        TFormStorage::MoveToolBar(bar, from == 0 ? 1 : 0);
        barAt = dockIndex(bar);
        ASSERT_NE(barAt, from);
    }
    QSplitter *splitter = movableSplitter(form);
    QString splitterName;
    QList<int> split;
    if (splitter) {
        splitterName = splitter->objectName();
        QList<int> sizes = splitter->sizes();
        sizes[0] += 40;
        sizes[1] -= 40;
        splitter->setSizes(sizes);
        QCoreApplication::processEvents();
        split = splitter->sizes();
    }
    ASSERT_TRUE(close(form));

    form = open(t);
    ASSERT_TRUE(form);
    sub = subOf(form);
    EXPECT_FALSE(sub->isMaximized());
    EXPECT_EQ(sub->geometry(), placed);
    if (!barName.isEmpty()) {
        auto *again = form->findChild<QToolBar *>(barName);
        ASSERT_TRUE(again) << barName.toStdString();
        EXPECT_EQ(dockIndex(again), barAt) << barName.toStdString();
    }
    if (!splitterName.isEmpty()) {
        auto *again = form->findChild<QSplitter *>(splitterName);
        ASSERT_TRUE(again) << splitterName.toStdString();
        processEventsUntil([&] { return again->sizes() == split; }, 1000);
        const QList<int> now = again->sizes();
        ASSERT_EQ(now.size(), split.size());
        for (int i = 0; i < now.size(); ++i)
            EXPECT_NEAR(now[i], split[i], 2) << splitterName.toStdString() << " pane " << i;
    }
    // Every splitter that shows two panes still moves them after the
    // reopen, and a wider window leaves no strip beside them.
    const QList<QSplitter *> shown = shownSplitters(form);
    for (QSplitter *s : shown) {
        const std::string name = s->objectName().toStdString();
        const QList<int> before = s->sizes();
        dragHandle(s->handle(1), -30);
        EXPECT_NEAR(s->sizes().value(0), before.value(0) - 30, 2) << name << " does not move";
    }
    sub->resize(sub->width() + 200, sub->height() + 80);
    QCoreApplication::processEvents();
    for (QSplitter *s : shown)
        EXPECT_EQ(paneRoom(s), s->orientation() == Qt::Horizontal ? s->width() : s->height())
            << s->objectName().toStdString() << ": the panes do not fill the wider window";

    // Maximized, it comes back maximized.
    sub->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(close(form));
    form = open(t);
    ASSERT_TRUE(form);
    EXPECT_TRUE(subOf(form)->isMaximized());
    // and fills the client area
    EXPECT_EQ(subOf(form)->geometry(), host->MdiArea()->viewport()->rect());
}

// The splitter bar right of the projects drop-down (the editor's address
// box): dragged as a hand drags it on a wide host, it sizes the drop-down,
// never below the smallest width and as far right as the drop-down's row
// has room (its bars still show every control); the width and the list's
// size come back exactly after five reopenings, normal and maximized, and
// the bar still sizes the drop-down then.
TEST_P(ToolBars, TheProjectsDropDownIsSizedByItsSplitterBarAndComesBack)
{
    using zb::controls::TSanControlSplitter;
    const ToolCase &t = tool();
    host->showNormal();
    host->resize(1270, 950);
    QCoreApplication::processEvents();
    QWidget *form = open(t);
    ASSERT_TRUE(form);
    auto *control = form->findChild<QWidget *>(QLatin1String(t.Sized));
    auto *bar = form->findChild<TSanControlSplitter *>(QLatin1String(t.SizeBar));
    ASSERT_TRUE(control && bar) << t.Form << " has no " << t.SizeBar << " beside " << t.Sized;
    EXPECT_TRUE(bar->isVisible()) << t.Form;
    EXPECT_EQ(bar->parentWidget(), control->parentWidget()) << t.Form;
    EXPECT_GE(bar->geometry().left(), control->geometry().right()) << t.Form << ": the bar is not right of it";
    zb::testing::dragAsAHand(bar, -1500);
    EXPECT_EQ(control->width(), t.SizeMin) << t.Form << ": narrower than " << t.SizeMin;

    // Far right: all the room the row has.
    const int least = control->width(), free = freeInRow(control);
    zb::testing::dragAsAHand(bar, 1500);
    EXPECT_GE(control->width(), least + free - 8) << t.Form << ": " << free << " px free in the row";
    EXPECT_GT(control->width(), least) << t.Form;
    const QStringList hidden = zb::testing::controlsBehindExtension(form);
    EXPECT_TRUE(hidden.isEmpty()) << t.Form << ":\n" << hidden.join(QLatin1Char('\n')).toStdString();
    const int widest = control->width();
    zb::testing::dragAsAHand(bar, 40);
    EXPECT_EQ(control->width(), widest) << t.Form << ": wider than its row";

    zb::testing::dragAsAHand(bar, -1500);
    zb::testing::dragAsAHand(bar, 41);
    const int wanted = control->width();
    EXPECT_EQ(wanted, t.SizeMin + 41) << t.Form;
    auto *tree = dynamic_cast<TMyrtaneX *>(control);
    if (tree) {
        tree->SetDropDownWidth(333);
        tree->SetDropDownHeight(222);
    }
    if (QLatin1String(t.Form) == QLatin1String("TUploader")) {
        auto *profiles = form->findChild<TSanControlSplitter *>(QStringLiteral("SplitterProfiles"));
        ASSERT_TRUE(profiles);
        EXPECT_FALSE(profiles->isVisible()) << "the profiles bar's splitter is hidden";
    }
    subOf(form)->showNormal();
    ASSERT_TRUE(close(form));

    for (const bool maximized : {false, true}) {
        for (int round = 1; round <= 5; ++round) {
            form = open(t);
            ASSERT_TRUE(form);
            control = form->findChild<QWidget *>(QLatin1String(t.Sized));
            ASSERT_TRUE(control);
            EXPECT_EQ(control->width(), wanted) << t.Form << (maximized ? " maximized" : " normal") << ", reopening " << round;
            tree = dynamic_cast<TMyrtaneX *>(control);
            if (tree) {
                EXPECT_EQ(tree->DropDownWidth(), 333) << t.Form;
                EXPECT_EQ(tree->DropDownHeight(), 222) << t.Form;
            }
            if (maximized)
                subOf(form)->showMaximized();
            else
                subOf(form)->showNormal();
            QCoreApplication::processEvents();
            ASSERT_TRUE(close(form));
        }
    }
    form = open(t);
    ASSERT_TRUE(form);
    control = form->findChild<QWidget *>(QLatin1String(t.Sized));
    bar = form->findChild<TSanControlSplitter *>(QLatin1String(t.SizeBar));
    ASSERT_TRUE(control && bar);
    EXPECT_TRUE(subOf(form)->isMaximized());
    zb::testing::dragAsAHand(bar, 20);
    EXPECT_EQ(control->width(), wanted + 20) << t.Form << ": not sized by its bar after the reopen";
}

// The panes of every splitter that shows two come back exactly as the user
// left them, over five reopenings, maximized and normal (a maximized ranking
// window lost 14 pixels of its engines pane at each reopening).
TEST_P(ToolFrames, PaneWidthsComeBackExactlyOverFiveReopenings)
{
    const ToolCase &t = tool();
    // (a window made normal is taller than this client area)
    host->showNormal();
    host->resize(1270, 700);
    QCoreApplication::processEvents();
    for (const bool maximized : {true, false}) {
        QWidget *form = open(t);
        ASSERT_TRUE(form);
        if (maximized)
            subOf(form)->showMaximized();
        else
            subOf(form)->showNormal();
        QCoreApplication::processEvents();
        // The user moves each splitter's bar.
        QMap<QString, QList<int>> left;
        for (QSplitter *s : shownSplitters(form)) {
            dragHandle(s->handle(1), -24);
            left.insert(s->objectName(), s->sizes());
        }
        if (left.isEmpty())
            GTEST_SKIP() << "no splitter of two panes";
        ASSERT_TRUE(close(form));
        for (int round = 1; round <= 5; ++round) {
            form = open(t);
            ASSERT_TRUE(form);
            EXPECT_EQ(subOf(form)->isMaximized(), maximized);
            for (auto it = left.cbegin(); it != left.cend(); ++it) {
                auto *s = form->findChild<QSplitter *>(it.key());
                ASSERT_TRUE(s) << it.key().toStdString();
                processEventsUntil([&] { return s->sizes() == it.value(); }, 1000);
                EXPECT_EQ(s->sizes(), it.value()) << t.Form << (maximized ? " maximized" : " normal") << ": "
                                                  << it.key().toStdString() << " at reopening " << round;
            }
            ASSERT_TRUE(close(form));
        }
    }
}

// A tool bar of a window's dock area (the editor's view bar) comes back on
// the side the user moved it to, with the window's placement.
TEST_P(ToolFrames, ADockAreasToolBarComesBackWhereItWasMoved)
{
    const ToolCase &t = tool();
    QWidget *form = open(t);
    ASSERT_TRUE(form);
    QToolBar *moved = nullptr;
    QMainWindow *docks = nullptr;
    for (QMainWindow *m : form->findChildren<QMainWindow *>())
        for (QToolBar *bar : m->findChildren<QToolBar *>())
            if (!moved && bar->isMovable() && bar->parentWidget() == m && m->toolBarArea(bar) == Qt::TopToolBarArea)
                moved = bar, docks = m;
    if (!moved)
        GTEST_SKIP() << "no movable tool bar in a dock area";
    const QString name = moved->objectName();
    docks->addToolBar(Qt::BottomToolBarArea, moved);
    QCoreApplication::processEvents();
    ASSERT_EQ(docks->toolBarArea(moved), Qt::BottomToolBarArea);
    ASSERT_TRUE(close(form));

    form = open(t);
    ASSERT_TRUE(form);
    auto *again = form->findChild<QToolBar *>(name);
    ASSERT_TRUE(again) << name.toStdString();
    auto *area = qobject_cast<QMainWindow *>(again->parentWidget());
    ASSERT_TRUE(area);
    EXPECT_EQ(area->toolBarArea(again), Qt::BottomToolBarArea) << t.Form << "'s " << name.toStdString();
}

// Captions hidden through the tool bar's menu come back hidden, not only
// ticked in the menu; shown again, the buttons get their widths back.
TEST_P(ToolFrames, HiddenButtonCaptionsComeBackHidden)
{
    const ToolCase &t = tool();
    const CaptionCase *c = nullptr;
    for (const CaptionCase &k : kCaptionModes)
        if (QLatin1String(k.Form) == QLatin1String(t.Form))
            c = &k;
    if (!c)
        GTEST_SKIP() << "no caption modes";
    QWidget *form = open(t);
    ASSERT_TRUE(form);
    const auto action = [&](const char *Name) { return form->findChild<QAction *>(QLatin1String(Name)); };
    const auto button = [&](const char *Name) { return form->findChild<QToolButton *>(QLatin1String(Name)); };
    ASSERT_TRUE(action(c->Hide) && action(c->Show));
    std::vector<int> shownWidths;
    for (const char *b : c->Buttons) {
        ASSERT_TRUE(button(b)) << b;
        shownWidths.push_back(button(b)->width());
    }
    action(c->Hide)->trigger();
    QCoreApplication::processEvents();
    std::vector<int> hiddenWidths;
    for (const char *b : c->Buttons)
        hiddenWidths.push_back(button(b)->width());
    ASSERT_TRUE(close(form));

    form = open(t);
    ASSERT_TRUE(form);
    EXPECT_TRUE(action(c->Hide)->isChecked());
    EXPECT_FALSE(action(c->Show)->isChecked());
    for (size_t i = 0; i < c->Buttons.size(); ++i) {
        QToolButton *b = button(c->Buttons[i]);
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly) << c->Buttons[i] << " shows its caption";
        EXPECT_EQ(b->width(), hiddenWidths[i]) << c->Buttons[i];
    }
    action(c->Show)->trigger();
    QCoreApplication::processEvents();
    for (size_t i = 0; i < c->Buttons.size(); ++i) {
        QToolButton *b = button(c->Buttons[i]);
        EXPECT_NE(b->toolButtonStyle(), Qt::ToolButtonIconOnly) << c->Buttons[i];
        EXPECT_GE(b->width(), shownWidths[i]) << c->Buttons[i];
    }
}

TEST_P(ToolFrames, OpenedWhileAnotherIsMaximizedItOpensMaximized)
{
    const ToolCase &t = tool();
    const ToolCase &other = tools()[(GetParam() + 1) % tools().size()];
    // Stored small: the neighbour's state wins all the same.
    QWidget *form = open(t);
    ASSERT_TRUE(form);
    subOf(form)->showNormal();
    ASSERT_TRUE(close(form));

    QWidget *first = open(other);
    ASSERT_TRUE(first);
    subOf(first)->showMaximized();
    QCoreApplication::processEvents();
    form = open(t);
    ASSERT_TRUE(form);
    EXPECT_TRUE(subOf(form)->isMaximized()) << t.Description;
}

TEST_P(ToolFrames, AProfileSavedInTheHostsSettingsReachesTheOpenWindow)
{
    const ToolCase &t = tool();
    QWidget *form = open(t);
    ASSERT_TRUE(form);
    auto *link = form->findChild<TGeneralSettingsLink *>();
    ASSERT_TRUE(link) << "the window does not follow the general settings";

    // The host's profile becomes "branded" (a window with a general profile
    // of its own keeps that), and the user saves the host's settings.
    TTavrinProvider provider;
    THostConfiguration other;
    provider.ReadVistrelProfile(provider.Get_LastProfile(), other);
    other.UseLogo = WordBool16True;
    other.LogoFile = QStringLiteral("/brand/") + QLatin1String(t.Form) + QStringLiteral(".png");
    provider.WriteVistrelProfile(QStringLiteral("branded"), other);
    provider.Set_LastProfile(QStringLiteral("branded"));
    {
        TfrmSettings settings(false, host.get());
        ASSERT_EQ(settings.ProfileName(), QStringLiteral("branded"));
        settings.btnApply()->click();
    }
    EXPECT_TRUE(processEventsUntil([&] { return link->Profile() == QLatin1String("branded"); }, 3000))
        << t.Form << " keeps the profile " << link->Profile().toStdString();
    EXPECT_EQ(link->Settings().LogoFile, other.LogoFile) << t.Form;
    provider.Set_LastProfile(QStringLiteral("default"));
}

TEST_P(ToolFrames, EveryControlGivenAHelpContextCarriesIt)
{
    const ToolCase &t = tool();
    QWidget *form = open(t);
    ASSERT_TRUE(form);
    for (const HelpCase &h : t.Help) {
        QObject *o = *h.Name ? form->findChild<QObject *>(QLatin1String(h.Name)) : form;
        ASSERT_TRUE(o) << h.Name;
        EXPECT_EQ(o->property("HelpContext").toInt(), h.Context) << t.Form << "." << h.Name;
    }
}

// Every help context a tool window's parts carry (its controls' and its
// actions') opens a section of that tool's own help pages: the router's
// answer for the control is a page of the tool's help folder at the
// context's section, which the page has; a context of the host's range opens
// the host's pages. Before, every request opened the suite's front page and
// the pages had no section for most contexts.
TEST_P(ToolHelp, EveryContextTheWindowSetsOpensItsSectionOfTheToolsPages)
{
    const ToolCase &t = windows()[GetParam()];
    QWidget *form = open(t);
    ASSERT_TRUE(form);
    const QString folder = QStringLiteral("/Help/%1/").arg(toolHelpFolder(form));
    ASSERT_NE(folder, QStringLiteral("/Help//"));
    QList<QObject *> parts = form->findChildren<QObject *>();
    parts.prepend(form);
    QStringList faults;
    int checked = 0;
    for (QObject *part : std::as_const(parts)) {
        const int context = part->property("HelpContext").toInt();
        if (context <= 0)
            continue;
        ++checked;
        // An action asks through its window.
        auto *asker = part->isWidgetType() ? static_cast<QWidget *>(part) : form;
        const QUrl topic = host->HelpTopic(context, asker);
        const QString own = context >= 20000 && context <= 29999 ? QStringLiteral("/Help/zembra/") : folder;
        const QString why = sectionFault(topic, context, own);
        if (!why.isEmpty())
            faults << QStringLiteral("%1 %2 \"%3\" (%4): %5")
                          .arg(QLatin1String(part->metaObject()->className()), part->objectName(), captionOf(part))
                          .arg(context)
                          .arg(why);
    }
    EXPECT_GT(checked, 0) << t.Form;
    faults.removeDuplicates();
    EXPECT_TRUE(faults.isEmpty()) << t.Form << ":\n" << faults.join(QLatin1Char('\n')).toStdString();
}

// The contexts of a tool's dialogs and questions, which its window makes
// only when they are shown (asked through the window that owns them), and
// of its page in the host's settings (asked while the tool is not running:
// the registered tool's range answers).
struct DialogHelp
{
    const char *Form;
    std::vector<int> Owned;     // dialogs and questions of the window
    std::vector<int> Settings;  // its page in the host's settings
};
const DialogHelp kDialogHelp[] = {
    {"fmRank", {4385}, {}},
    {"TUploader", {8050, 8051, 8052, 8053, 8054, 8055, 8056}, {}},
    {"StatForm", {7180, 7200, 7380, 7900, 7901, 7902}, {7471, 7512}},
    {"AuditForm", {5200, 5300, 5350, 5901, 5902, 5903, 5904, 5908, 5002, 5003, 5004, 5005, 5006, 5007, 5009},
     {5430, 5951}},
    {"DorielForm", {2000, 2001, 2002, 2003, 2005, 2010, 2012}, {}},
};

TEST_P(ToolHelp, TheContextsOfItsDialogsAndSettingsOpenItsSections)
{
    const ToolCase &t = windows()[GetParam()];
    const DialogHelp *help = nullptr;
    for (const DialogHelp &d : kDialogHelp)
        if (QLatin1String(d.Form) == QLatin1String(t.Form))
            help = &d;
    if (!help)
        GTEST_SKIP() << "no dialogs of its own";
    // The settings pages first, while the tool is not running.
    QString folder;
    for (int k = 1; k <= host->PluginCount(); ++k)
        if (host->Plugin(k).Description.startsWith(QLatin1String(t.Description)))
            folder = QStringLiteral("/Help/%1/").arg(QFileInfo(host->Plugin(k).HelpFile).completeBaseName());
    ASSERT_NE(folder, QStringLiteral("/Help//"));
    ASSERT_FALSE(folder.isEmpty());
    for (const int context : help->Settings) {
        const QString why = sectionFault(host->HelpTopic(context, nullptr), context, folder);
        EXPECT_TRUE(why.isEmpty()) << t.Form << " " << context << ": " << why.toStdString();
    }
    QWidget *form = open(t);
    ASSERT_TRUE(form);
    for (const int context : help->Owned) {
        const QString why = sectionFault(host->HelpTopic(context, form), context, folder);
        EXPECT_TRUE(why.isEmpty()) << t.Form << " " << context << ": " << why.toStdString();
    }
}

// A tool dialog's F1 and Help button (the uploader's connection settings,
// a modal dialog) show the tool's own page in the suite's help window, at
// the focused control's or the dialog's section, and the dialog stays open.
TEST_F(ToolHelpViewer, ADialogsF1AndHelpButtonShowTheToolsPageAtTheirSections)
{
    QWidget *form = open(windows()[6]);
    ASSERT_TRUE(form);
    ASSERT_EQ(QLatin1String(windows()[6].Form), QLatin1String("TUploader"));
    auto *settings = form->findChild<QAction *>(QStringLiteral("acProfile"));
    ASSERT_TRUE(settings);
    // What the help window shows once its page has loaded: the address and
    // whether the page has the section.
    const auto shown = [&](const QString &Section) -> QString {
        auto *viewer = qobject_cast<THelpViewer *>(host->HelpViewer());
        if (!viewer)
            return QStringLiteral("no help window");
        QWebEngineView *view = viewer->View();
        processEventsUntil([&] { return view->title() == QLatin1String("Uploader: connection settings")
                                     && view->url().fragment() == Section; },
                           30000);
        bool answered = false, has = false;
        view->page()->runJavaScript(QStringLiteral("document.getElementById('%1') !== null").arg(Section),
                                    [&](const QVariant &Result) {
                                        has = Result.toBool();
                                        answered = true;
                                    });
        processEventsUntil([&] { return answered; }, 30000);
        return view->url().toString() + (has ? QString() : QStringLiteral(" without the section"));
    };
    QStringList pages;
    bool stayed = false;
    QTimer::singleShot(0, form, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        auto *button = dialog ? dialog->findChild<QPushButton *>(QStringLiteral("btnHelp")) : nullptr;
        auto *hostName = dialog ? dialog->findChild<QWidget *>(QStringLiteral("edHost_Name")) : nullptr;
        if (!button || !hostName) {
            if (dialog)
                dialog->reject();
            return;
        }
        QApplication::setActiveWindow(dialog);
        hostName->setFocus();
        QTest::keyClick(hostName, Qt::Key_F1);
        pages << shown(QStringLiteral("c8052"));
        button->click();
        pages << shown(QStringLiteral("c8050"));
        stayed = dialog->isVisible();
        dialog->reject();
    });
    settings->trigger();
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].endsWith(QStringLiteral("/Help/Uploader/settings.html#c8052"))) << pages[0].toStdString();
    EXPECT_TRUE(pages[1].endsWith(QStringLiteral("/Help/Uploader/settings.html#c8050"))) << pages[1].toStdString();
    EXPECT_TRUE(stayed);
}

// F1 on a button of the statistics window's legend (a series' or a pie
// sector's) shows the legend's section of the tool's pages: the buttons
// carried no help context, and F1 opened the window's page.
TEST_F(ToolHelpKey, F1OnALegendButtonOfTheStatisticsWindowOpensTheLegendsSection)
{
    const ToolCase &t = windows()[3];
    ASSERT_EQ(QLatin1String(t.Form), QLatin1String("StatForm"));
    // A month of visits up to today, so that the first report has a chart.
    const QDate today = QDateTime::currentDateTimeUtc().date();
    ASSERT_GT(zb::testing::StatisticsStore(dc->store()).ensureDemoHistory(siteA, today, 31), 0);
    QWidget *form = open(t);
    ASSERT_TRUE(form);
    const QString folder = QStringLiteral("/Help/%1/").arg(toolHelpFolder(form));
    QToolButton *button = nullptr;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            for (const char *bar : {"LegendToolBar", "PieLegendToolBar"})
                if (auto *legend = form->findChild<QWidget *>(QLatin1String(bar)); legend && legend->isVisible())
                    for (QToolButton *b : legend->findChildren<QToolButton *>())
                        if (b->isVisible())
                            button = b;
            return button != nullptr;
        },
        30000))
        << "no legend button shows";
    QList<QUrl> opened;
    THostForm::SetUrlOpener([&](const QUrl &Url) {
        opened << Url;
        return true;
    });
    QApplication::setActiveWindow(host.get());
    // as the user does: a click on the button, then F1
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return button->hasFocus(); }, 5000));
    QTest::keyClick(button, Qt::Key_F1);
    THostForm::SetUrlOpener(nullptr);
    ASSERT_EQ(opened.size(), 1) << "F1 opened no page";
    const QString why = sectionFault(opened.first(), 7380, folder);
    EXPECT_TRUE(why.isEmpty()) << button->text().toStdString() << ": " << why.toStdString();
}

// The host's first size (960 x 768, a quarter of it the docked Messenger, as
// the host docks it at its first start) and a larger screen's.
struct HostSize
{
    int Width, Height;
};
const HostSize kHostSizes[] = {{960, 768}, {1280, 1024}};

// Every tool window as a new user opens and tries it, at both sizes: as it
// opens, made normal (a tool opened beside a normal one opens normal) and
// maximized, on every page of its tabs. It shows whole in the client area as
// it opens; no text of it or of the host around it is cut short (elided or
// clipped by its control, cut by the edge of what shows); every control is
// in reach without the client area's scroll bars; no control is behind a
// tool bar's "»" button. Each fault is named by its control and text, after
// the size, the window's state and the page.
TEST_P(ToolTexts, EveryTextShowsWholeAndEveryControlIsInReachAtBothSizes)
{
    const ToolCase &t = tool();
    ASSERT_TRUE(host->ToolMessenger());
    QStringList faults;
    const auto look = [&] {
        return zb::testing::textsCutShort(host.get()) + zb::testing::controlsOutOfReach(host.get())
            + zb::testing::controlsBehindExtension(host.get());
    };
    // A window lays its bars out and is fitted to the client area over a few
    // turns of the event loop (longer on a loaded machine): until the same is
    // found three turns running, at most 5 s. Nothing found at the first turn
    // may be a window still to be fitted and laid out.
    const auto settled = [&] {
        QStringList found, last;
        int same = 0;
        processEventsUntil(
            [&] {
                found = look();
                same = found == last ? same + 1 : 0;
                last = found;
                return same >= 3;
            },
            5000);
        return found;
    };
    for (const HostSize &size : kHostSizes) {
        const QString at = QStringLiteral("%1 x %2").arg(size.Width).arg(size.Height);
        // a first start of the window at each size
        forgetLayouts();
        host->showNormal();
        host->resize(size.Width, size.Height);
        host->ToolMessenger()->show();
        host->resizeDocks({host->ToolMessenger()}, {size.Height / 4}, Qt::Vertical);
        QCoreApplication::processEvents();
        QWidget *form = open(t);
        ASSERT_TRUE(form) << t.Description;
        QMdiSubWindow *sub = subOf(form);
        ASSERT_TRUE(sub);
        // The window shows whole in the client area as it opens,
        const QRect area = host->MdiArea()->viewport()->rect();
        if (!area.contains(sub->geometry()))
            faults << at + QStringLiteral(": the window at %1,%2 %3 x %4 in a client area of %5 x %6")
                               .arg(sub->x())
                               .arg(sub->y())
                               .arg(sub->width())
                               .arg(sub->height())
                               .arg(area.width())
                               .arg(area.height());
        // and, on each of its pages, whole to the user.
        QStringList seen;
        const auto check = [&](const QString &Where) {
            const QStringList found = settled();
            zb::testing::saveScreenshot(host.get(), QStringLiteral("frame-%1-%2-%3")
                                                        .arg(QLatin1String(t.Form))
                                                        .arg(size.Width)
                                                        .arg(QString(Where).replace(QRegularExpression(QStringLiteral("\\W+")),
                                                                                    QStringLiteral("_"))));
            for (const QString &f : found)
                if (!seen.contains(f)) {
                    seen << f;
                    faults << at + QStringLiteral(", ") + Where + QStringLiteral(": ") + f;
                }
        };
        // Every page of the window's tabs, those of a page's tabs with it.
        std::function<void(const QString &, QTabWidget *)> pages = [&](const QString &Where, QTabWidget *Tabs) {
            const int was = Tabs->currentIndex();
            for (int i = 0; i < Tabs->count(); ++i) {
                if (!Tabs->isTabEnabled(i) || !Tabs->isTabVisible(i))
                    continue;
                // (a page the window refuses now is not the user's either)
                Tabs->setCurrentIndex(i);
                if (Tabs->currentIndex() != i)
                    continue;
                const QString here = Where + QStringLiteral(" / ") + Tabs->tabText(i).remove(QLatin1Char('&'));
                check(here);
                for (QTabWidget *inner : Tabs->widget(i)->findChildren<QTabWidget *>())
                    if (inner->isVisible() && inner->parentWidget()
                        && inner->parentWidget()->window() == form->window())
                        pages(here, inner);
            }
            Tabs->setCurrentIndex(was);
        };
        const auto everyPage = [&](const QString &State) {
            check(State);
            QList<QTabWidget *> outer;
            for (QTabWidget *tabs : form->findChildren<QTabWidget *>()) {
                bool nested = false;
                for (QWidget *p = tabs->parentWidget(); p && p != form; p = p->parentWidget())
                    nested = nested || qobject_cast<QTabWidget *>(p);
                if (tabs->isVisible() && !nested)
                    outer << tabs;
            }
            for (QTabWidget *tabs : std::as_const(outer))
                pages(State, tabs);
        };
        everyPage(QStringLiteral("as it opens"));
        if (sub->isMaximized()) {
            sub->showNormal();
            everyPage(QStringLiteral("normal"));
        } else {
            sub->showMaximized();
            everyPage(QStringLiteral("maximized"));
            sub->showNormal();
        }
        ASSERT_TRUE(close(form)) << t.Description;
    }
    EXPECT_TRUE(faults.isEmpty()) << t.Form << ":\n" << faults.join(QLatin1Char('\n')).toStdString();
}

TEST_P(ToolFrames, AToolOpensOnTheSiteSelectedInTheHostAndFollowsIt)
{
    const ToolCase &t = tool();
    if (QLatin1String(t.Form) == QLatin1String("DorielForm"))
        GTEST_SKIP() << "the editor works on pages, not on a site";
    selectSite(siteB);
    QWidget *form = open(t);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("Beta"))) << form->windowTitle().toStdString();
    selectSite(siteC);
    EXPECT_TRUE(processEventsUntil([&] { return form->windowTitle().contains(QStringLiteral("Gamma")); }, 5000))
        << form->windowTitle().toStdString();
}

// A site the user picks in the window's own projects drop-down: with the
// mouse in its list, or with the arrow keys on the closed drop-down, which
// go from site to site across the folders.
TEST_P(ToolBars, AToolFollowsASitePickedInItsOwnDropDown)
{
    const ToolCase &t = tool();
    if (QLatin1String(t.Form) == QLatin1String("DorielForm"))
        GTEST_SKIP() << "the editor works on pages, not on a site";
    // The window opens on a demo site (statistics state 4); the user's own
    // sites have their statistics active: Alpha, Beta, Gamma, then Demo in
    // the first folder, Delta in another.
    const qint64 demo = dc->addSite(account, folder, QStringLiteral("http://demo.test/"), QStringLiteral("Demo"), 4);
    const qint64 others = dc->projects().addFolder(account, QStringLiteral("Others"));
    const qint64 delta = dc->addSite(account, others, QStringLiteral("http://delta.test/"), QStringLiteral("Delta"), 1);
    // and one whose statistics are not active, which the statistics window
    // does not offer
    dc->addSite(account, dc->projects().addFolder(account, QStringLiteral("Idle sites")), QStringLiteral("http://idle.test/"),
                QStringLiteral("Idle"), 0);
    host->Account()->Communicate(QStringLiteral("unsupp"), QStringLiteral("&data="));
    ASSERT_TRUE(processEventsUntil(
        [&] {
            TMasterLinkOff off(datas->SitesCDS());
            return datas->SitesCDS().RecordCount() == 6;
        },
        15000));
    selectSite(demo);
    QWidget *form = open(t);
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->windowTitle().contains(QStringLiteral("Demo"))) << form->windowTitle().toStdString();
    auto *edit = form->findChild<QWidget *>(QStringLiteral("fsTree"));
    auto *list = form->findChild<QTreeWidget *>(QStringLiteral("TreeView"));
    auto *tree = dynamic_cast<TMyrtaneX *>(form->findChild<QWidget *>(QStringLiteral("MyrtaneX")));
    ASSERT_TRUE(edit && list && tree) << t.Form;
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(list->isVisible()) << t.Form << ": the list did not open";
    const QList<QTreeWidgetItem *> gamma = list->findItems(QStringLiteral("Gamma"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(gamma.size(), 1);
    const bool statistics = QLatin1String(t.Form) == QLatin1String("StatForm");
    EXPECT_EQ(list->findItems(QStringLiteral("Idle"), Qt::MatchExactly | Qt::MatchRecursive).size(), statistics ? 0 : 1)
        << t.Form;
    // the list shows the sites of the current site's folder
    ASSERT_FALSE(list->visualItemRect(gamma.first()).isEmpty()) << t.Form << ": Gamma is not shown";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(gamma.first()).center());
    EXPECT_TRUE(processEventsUntil([&] { return form->windowTitle().contains(QStringLiteral("Gamma")); }, 5000))
        << t.Form << " stays on " << form->windowTitle().toStdString();
    // One key down, one site down: to Demo, then past the folder to Delta (a
    // window still busy with the site it was given refuses a change, and the
    // key is pressed again).
    for (const auto &[from, to, caption] :
         {std::tuple{siteC, demo, "Demo"}, std::tuple{demo, delta, "Delta"}}) {
        const QString fromId = QString::number(from);
        EXPECT_TRUE(processEventsUntil(
            [&] {
                if (tree->CurrentSiteID() == fromId)
                    QTest::keyClick(edit, Qt::Key_Down);
                return form->windowTitle().contains(QLatin1String(caption));
            },
            5000))
            << t.Form << " after a key down: " << form->windowTitle().toStdString();
        EXPECT_EQ(tree->CurrentSiteID(), QString::number(to)) << t.Form;
    }
}

INSTANTIATE_TEST_SUITE_P(AllTools, ToolFrames, ::testing::Range<size_t>(0, tools().size()), caseName);
INSTANTIATE_TEST_SUITE_P(AllTools, ToolTexts, ::testing::Range<size_t>(0, windows().size()), caseName);
INSTANTIATE_TEST_SUITE_P(AllTools, ToolHelp, ::testing::Range<size_t>(0, windows().size()), caseName);
INSTANTIATE_TEST_SUITE_P(AllTools, ToolBars, ::testing::Range<size_t>(0, windows().size()), caseName);

// The host's own windows at the first size of 960 x 768: the news window (a
// modal box, looked at while it is open) and the debug window.
class HostWindows : public ToolFrames
{
};

TEST_F(HostWindows, TheNewsAndDebugWindowsShowEveryTextWhole)
{
    host->showNormal();
    host->resize(960, 768);
    QCoreApplication::processEvents();

    TWndDebug *debug = host->WndDebug();
    ASSERT_TRUE(debug);
    debug->show();
    processEventsUntil([] { return false; }, 200);
    zb::testing::saveScreenshot(debug, QStringLiteral("frame-WndDebug"));
    QStringList cut = zb::testing::textsCutShort(debug);
    EXPECT_TRUE(cut.isEmpty()) << "WndDebug:\n" << cut.join(QLatin1Char('\n')).toStdString();
    debug->hide();

    bool seen = false;
    cut.clear();
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QLatin1String("frmNewsFlash") || seen)
            return;
        seen = true;
        processEventsUntil([] { return false; }, 200);
        zb::testing::saveScreenshot(box, QStringLiteral("frame-frmNewsFlash"));
        cut = zb::testing::textsCutShort(box);
        box->reject();
    });
    poll.start();
    QTimer::singleShot(10000, [] {
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            box->reject();
    });
    host->acShowNewsExecute();
    EXPECT_TRUE(seen) << "the news window did not open";
    EXPECT_TRUE(cut.isEmpty()) << "frmNewsFlash:\n" << cut.join(QLatin1Char('\n')).toStdString();
}

// The host's settings box at the size it opens with: every page (the
// general settings' pages and each tool's page with its own pages) shows
// every text whole, the trees' captions too.
TEST_F(HostWindows, TheSettingsBoxShowsEveryTextWholeOnEveryPage)
{
    TfrmSettings dialog(true, host.get(), host->SettingsPages());
    dialog.show();
    QCoreApplication::processEvents();
    QTabWidget *book = dialog.Notebook();
    ASSERT_GE(book->count(), 3);
    QStringList cut;
    const auto look = [&](const QString &Where) {
        QCoreApplication::processEvents();
        QStringList found = zb::testing::textsCutShort(&dialog);
        for (const QAbstractItemView *view : dialog.findChildren<QAbstractItemView *>())
            if (view->isVisible())
                found << zb::testing::cellsCutShort(view);
        for (const QString &f : found)
            cut << Where + QStringLiteral(": ") + f;
        zb::testing::saveScreenshot(&dialog, QStringLiteral("frame-frmSettings-") + QString(Where).replace(QRegularExpression(QStringLiteral("\\W+")), QStringLiteral("_")));
    };
    for (int tab = 0; tab < book->count(); ++tab) {
        book->setCurrentIndex(tab);
        look(book->tabText(tab));
        // A tree that chooses the page's own pages: each of them.
        for (QTreeWidget *tree : book->widget(tab)->findChildren<QTreeWidget *>()) {
            if (!tree->isVisible())
                continue;
            for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                tree->setCurrentItem(*it);
                look(book->tabText(tab) + QStringLiteral(" / ") + (*it)->text(0));
            }
        }
    }
    cut.removeDuplicates();
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
}

// A host whose client area is about 1000 x 690, the Messenger docked in it:
// every tool window shows whole, its status bar too, as it opens, made
// normal (when its minimum size fits) and maximized.
TEST_F(HostWindows, EveryToolWindowShowsWholeInASmallClientArea)
{
    host->showNormal();
    ASSERT_TRUE(host->ToolMessenger());
    host->ToolMessenger()->show();
    host->resizeDocks({host->ToolMessenger()}, {200}, Qt::Vertical);
    QCoreApplication::processEvents();
    // the client area: the MDI area and the docked Messenger below it
    const auto client = [&] {
        return host->MdiArea()->viewport()->height() + host->ToolMessenger()->height();
    };
    for (int i = 0; i < 3; ++i) {
        host->resize(1000, host->height() + 690 - client());
        QCoreApplication::processEvents();
    }
    ASSERT_NEAR(client(), 690, 12);
    const auto whole = [&](QWidget *form, const char *state) {
        // (the area the task bar leaves, as it is now)
        const QRect area = host->MdiArea()->viewport()->rect();
        QMdiSubWindow *sub = subOf(form);
        // (a window made normal is never smaller than its minimum size)
        if (!sub->isMaximized() && sub->minimumSizeHint().height() > area.height())
            return;
        EXPECT_TRUE(area.contains(sub->geometry()))
            << form->objectName().toStdString() << " " << state << " at " << sub->y() << "+" << sub->height()
            << " in a client area " << area.height() << " high";
        // inside the window's frame as it shows in the client area
        const QRect inside = area.intersected(
            QRect(sub->widget()->mapTo(host->MdiArea()->viewport(), QPoint(0, 0)), sub->contentsRect().size()));
        for (QStatusBar *bar : form->findChildren<QStatusBar *>()) {
            if (!bar->isVisible())
                continue;
            const QRect shown(bar->mapTo(host->MdiArea()->viewport(), QPoint(0, 0)), bar->size());
            EXPECT_TRUE(inside.contains(shown)) << form->objectName().toStdString() << " " << state
                                                << ": the status bar at " << shown.y() << "+" << shown.height()
                                                << " in a window showing " << inside.y() << "+" << inside.height();
        }
    };
    for (const ToolCase &t : windows()) {
        QWidget *form = open(t);
        ASSERT_TRUE(form) << t.Description;
        processEventsUntil([] { return false; }, 100);
        whole(form, "as it opens");
        zb::testing::saveScreenshot(host.get(), QStringLiteral("small-") + QLatin1String(t.Form));
        subOf(form)->showNormal();
        processEventsUntil([] { return false; }, 100);
        whole(form, "normal");
        subOf(form)->showMaximized();
        processEventsUntil([] { return false; }, 100);
        whole(form, "maximized");
        ASSERT_TRUE(close(form));
    }
}

// A tool window is never made smaller than its minimum size; where the
// client area is smaller still (a 960 x 768 host with a tall Messenger),
// the area's scroll bars reach the window's bottom (the ranking window's
// Start) and its right edge.
TEST_F(HostWindows, AToolWindowLargerThanTheClientAreaIsReachedByScrolling)
{
    host->showNormal();
    host->resize(960, 768);
    ASSERT_TRUE(host->ToolMessenger());
    host->ToolMessenger()->show();
    host->resizeDocks({host->ToolMessenger()}, {330}, Qt::Vertical);
    QCoreApplication::processEvents();
    QMdiArea *mdi = host->MdiArea();
    int larger = 0;
    for (const ToolCase &t : windows()) {
        QWidget *form = open(t);
        ASSERT_TRUE(form) << t.Description;
        QMdiSubWindow *sub = subOf(form);
        sub->showNormal();
        // The window takes its size over a few turns of the event loop (its
        // bars and splitters lay out first): wait until it stops changing.
        QSize last;
        processEventsUntil([&] {
            const bool same = sub->size() == last;
            last = sub->size();
            return same && !sub->testAttribute(Qt::WA_PendingResizeEvent);
        }, 5000);
        const QSize room = mdi->viewport()->size();
        if (sub->height() > room.height() || sub->width() > room.width()) {
            ++larger;
            // The area's scroll range follows the window's size as it settles:
            // each turn scrolls to the range as it now is, until the window's
            // end shows (or 5 s pass, which is a fault).
            const auto scrolled = [&](bool toEnd) {
                for (QScrollBar *bar : {mdi->verticalScrollBar(), mdi->horizontalScrollBar()})
                    bar->setValue(toEnd ? bar->maximum() : bar->minimum());
                const QRect viewport = mdi->viewport()->rect();
                const QRect shown = sub->geometry();
                return toEnd ? shown.bottom() <= viewport.bottom() && shown.right() <= viewport.right()
                             : shown.top() >= 0 && shown.left() >= 0;
            };
            processEventsUntil([&] { return scrolled(true); }, 5000);
            const QRect viewport = mdi->viewport()->rect();
            EXPECT_LE(sub->geometry().bottom(), viewport.bottom()) << t.Form << " scrolled to its end";
            EXPECT_LE(sub->geometry().right(), viewport.right()) << t.Form << " scrolled to its end";
            processEventsUntil([&] { return scrolled(false); }, 5000);
            EXPECT_GE(sub->geometry().top(), 0) << t.Form << " scrolled back";
            EXPECT_GE(sub->geometry().left(), 0) << t.Form << " scrolled back";
        }
        ASSERT_TRUE(close(form)) << t.Description;
    }
    EXPECT_GT(larger, 0) << "no window was larger than the area: the case is not tried";
}

TEST_F(HostWindows, EveryRunningToolsTaskButtonShowsAtTheFirstSize)
{
    host->showNormal();
    host->resize(960, 768);
    QCoreApplication::processEvents();
    for (const ToolCase &t : windows())
        ASSERT_TRUE(open(t)) << t.Description;
    processEventsUntil([] { return false; }, 200);
    zb::testing::saveScreenshot(host.get(), QStringLiteral("frame-taskbar"));
    auto *bar = host->TaskBar();
    ASSERT_TRUE(bar);
    int shown = 0;
    for (QAction *a : bar->actions()) {
        QWidget *w = bar->widgetForAction(a);
        if (!a->isVisible() || !w)
            continue;
        ++shown;
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString() << " is behind the extension button";
        EXPECT_TRUE(bar->rect().contains(w->geometry())) << w->objectName().toStdString();
    }
    EXPECT_EQ(shown, int(windows().size()));
}

TEST(FeaturesBar, EveryToolsButtonShowsAtTheFirstSize)
{
    // The tools' buttons without their windows: the host's first size.
    QString error;
    ASSERT_TRUE(zb::testing::registerModules({"libTavrin.so", "libTormel.so"}, &error)) << error.toStdString();
    for (const ToolCase &t : tools())
        ASSERT_TRUE(zb::testing::registerInProcess(QString::fromLatin1(t.Module)));
    zb::platform::Registry::currentUser().deleteKey(QStringLiteral("Software\\Zembra\\Core\\UI"));
    TProjectsMemoryData data;
    THostForm host(QStringList{QStringLiteral("-none")}, &data);
    host.resize(1200, 750);
    host.show();
    QCoreApplication::processEvents();
    auto *features = host.findChild<QToolBar *>(QStringLiteral("PluginsBar"));
    ASSERT_TRUE(features);
    int shown = 0;
    for (QAction *a : features->actions()) {
        QWidget *w = features->widgetForAction(a);
        if (!a->isVisible() || !w)
            continue;
        ++shown;
        EXPECT_TRUE(w->isVisible()) << a->text().toStdString() << " is behind the extension button";
        EXPECT_TRUE(features->rect().contains(w->geometry())) << a->text().toStdString();
    }
    EXPECT_GE(shown, 7);
}
