// The main window's floating critical-update bar, the news reminder panel,
// What's This mode routed by help contexts and the view menu of lists.
#include "HostFixture.h"

#include "host/ui/MainAccount.h"
#include "components/controls/SanControlSplitter.h"
#include "host/ui/controls/TViewStyleList.h"
#include "host/ui/uAccountDialogs.h"

#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QWhatsThis>

using namespace zb::host;

// Shown, the bar is a window of its own above the others at the screen's
// top right corner, wherever it was moved before.
TEST_F(HostFixture, TheCriticalUpdateBarFloatsAtTheScreensTopRightCorner)
{
    registerPlugins({});
    THostForm &host = makeHost({QStringLiteral("/noplugins")});
    QToolBar *bar = host.ToolbarUpdate();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(host.toolBarArea(bar), Qt::NoToolBarArea); // in no dock
    for (int round = 0; round < 2; ++round) {
        bar->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(bar->isWindow());
        EXPECT_TRUE(bar->windowFlags() & Qt::WindowStaysOnTopHint);
        const QRect screen = host.screen()->geometry();
        EXPECT_EQ(bar->frameGeometry().right(), screen.right());
        EXPECT_EQ(bar->frameGeometry().top(), screen.top());
        bar->hide();
        bar->move(10, 200);
    }
    EXPECT_TRUE(bar->findChild<QToolButton *>(QStringLiteral("btnUpdateNow")));
    ASSERT_TRUE(host.findChild<QAction *>(QStringLiteral("tbbHelp")));
    EXPECT_EQ(host.findChild<QAction *>(QStringLiteral("tbbHelp"))->text(), QStringLiteral("What's new ?"));
}

// A placement stored while the bar sat in the top dock does not dock it again.
TEST_F(HostFixture, AStoredDockPlacementLeavesTheCriticalUpdateBarFloating)
{
    registerPlugins({CLASS_TestAlpha});
    const QString uiKey = QStringLiteral("Software\\Zembra\\Core\\UI");
    zb::platform::Registry::currentUser().deleteKey(uiKey);
    {
        QMainWindow old;
        QToolBar bar(QStringLiteral("Critical Update"));
        bar.setObjectName(QStringLiteral("ToolbarUpdate"));
        old.addToolBar(Qt::TopToolBarArea, &bar);
        zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser,
                                 uiKey + QStringLiteral("\\THostForm"), true)
            .writeBinary(QStringLiteral("Positions"), old.saveState());
    }
    THostForm &host = makeHost();
    ASSERT_TRUE(host.PlacementActive());
    EXPECT_EQ(host.toolBarArea(host.ToolbarUpdate()), Qt::NoToolBarArea);
    EXPECT_TRUE(host.ToolbarUpdate()->isHidden());
    host.ToolbarUpdate()->show();
    EXPECT_TRUE(host.ToolbarUpdate()->isWindow());
    EXPECT_EQ(host.ToolbarUpdate()->frameGeometry().top(), host.screen()->geometry().top());
    m_host.reset();
    zb::platform::Registry::currentUser().deleteKey(uiKey);
}

// The reminder sits in the child area's bottom right corner for 30 s; its
// close button and the timer hide it; its label reads as a link while the
// mouse is over it and opens the news (which hides it).
TEST_F(HostFixture, TheNewsReminderShowsInTheCornerUntilHidden)
{
    registerPlugins({});
    THostForm &host = makeHost({QStringLiteral("/noplugins")});
    QWidget *panel = host.pnlNewsReminder();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->size(), QSize(162, 113));

    // as the account asks for it when news arrived
    THostAccountUi(host).NewsReminder(QStringLiteral("You have 2 new message(s)"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(host.lbMsg()->text(), QStringLiteral("You have 2 new message(s)"));
    const QRect area(host.MdiArea()->mapTo(&host, QPoint(0, 0)), host.MdiArea()->size());
    EXPECT_EQ(panel->geometry().bottomRight(), area.bottomRight());
    EXPECT_TRUE(host.ReminderTimer()->isActive());
    EXPECT_EQ(host.ReminderTimer()->interval(), 30000);

    panel->findChild<QToolButton *>(QStringLiteral("btnHide"))->click();
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(host.ReminderTimer()->isActive());

    // the timer's end hides it as well
    host.acNewsReminderExecute();
    host.ReminderTimer()->setInterval(1);
    EXPECT_TRUE(zb::testing::processEventsUntil([&] { return panel->isHidden(); }));
    EXPECT_FALSE(host.ReminderTimer()->isActive());

    // the label: blue and underlined under the mouse, plain again after it
    host.acNewsReminderExecute();
    QLabel *label = host.lbMsg();
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(label, &enter);
    EXPECT_TRUE(label->font().underline());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(label, &leave);
    EXPECT_FALSE(label->font().underline());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), host.palette().color(QPalette::WindowText));
    EXPECT_EQ(label->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(zb::testing::processEventsUntil([&] { return panel->isHidden(); }));
}

// In What's This mode a click on a control opens the page of its help
// context: a tool button's action's, else its own or its parent's. The host's
// range opens the host's pages; a number no running tool claims opens none.
TEST_F(HostFixture, WhatsThisClicksOpenTheHelpOfTheControlsContext)
{
    registerPlugins({});
    THostForm &host = makeHost({QStringLiteral("/noplugins")});
    QList<QUrl> opened;
    THostForm::SetUrlOpener([&](const QUrl &u) { return opened << u, true; });

    QWidget form;
    SetHelpContext(&form, 20058);
    auto *inner = new QLabel(QStringLiteral("inherits"), &form);
    auto *own = new QLabel(QStringLiteral("own"), &form);
    own->move(0, 40);
    SetHelpContext(own, 21200);
    auto *foreign = new QLabel(QStringLiteral("foreign"), &form);
    foreign->move(0, 80);
    SetHelpContext(foreign, 1500);
    auto *button = new QToolButton(&form);
    button->move(0, 120);
    button->setDefaultAction(host.findChild<QAction *>(QStringLiteral("acSiteEdit")));
    form.show();
    EXPECT_EQ(THostForm::ControlHelpContext(button), 20052);
    EXPECT_EQ(THostForm::ControlHelpContext(inner), 20058);

    struct Case
    {
        QWidget *control;
        QString page; // empty: nothing opens
    };
    const Case cases[] = {
        {inner, QStringLiteral("/Help/zembra/20058.html")},
        {own, QStringLiteral("/Help/zembra/21200.html")},
        {button, QStringLiteral("/Help/zembra/index.html")}, // 20052 has no page of its own
        {foreign, QString()},
    };
    for (const Case &c : cases) {
        opened.clear();
        host.findChild<QAction *>(QStringLiteral("miWhatsThis"))->trigger();
        ASSERT_TRUE(QWhatsThis::inWhatsThisMode());
        QTest::mouseClick(c.control, Qt::LeftButton, {}, QPoint(2, 2));
        QCoreApplication::processEvents();
        EXPECT_FALSE(QWhatsThis::inWhatsThisMode()) << qPrintable(c.page);
        if (c.page.isEmpty()) {
            EXPECT_TRUE(opened.isEmpty());
        } else {
            ASSERT_EQ(opened.size(), 1) << qPrintable(c.page);
            EXPECT_TRUE(opened[0].toLocalFile().endsWith(c.page)) << qPrintable(opened[0].toString());
        }
    }
    QWhatsThis::leaveWhatsThisMode();
    THostForm::SetUrlOpener(nullptr);

    // the Help bar's button enters the mode and carries its own context
    auto *btn = host.findChild<QToolButton *>(QStringLiteral("btnWhatsThis"));
    ASSERT_TRUE(btn);
    EXPECT_EQ(HelpContextOf(btn), 20009);
    btn->click();
    EXPECT_TRUE(QWhatsThis::inWhatsThisMode());
    QWhatsThis::leaveWhatsThisMode();
    EXPECT_EQ(host.findChild<QAction *>(QStringLiteral("miWhatsThis"))->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F1));
}

// The view menu checks the item of the list's style and sets the style of
// the list it was opened for; the icon views show the same items and
// selection as the details view.
TEST_F(HostFixture, TheViewMenuSetsTheStyleOfItsList)
{
    registerPlugins({});
    THostForm &host = makeHost({QStringLiteral("/noplugins")});
    auto *tree = new QTreeWidget;
    tree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Other")});
    for (const char *name : {"one", "two", "three"})
        (new QTreeWidgetItem(tree))->setText(0, QLatin1String(name));
    TViewStyleList list(tree);
    TViewStyleList other(new QTreeWidget);
    list.resize(300, 200);
    list.show();
    tree->setCurrentItem(tree->topLevelItem(1));

    auto checked = [&] {
        for (QAction *a : host.ViewPopup()->actions())
            if (a->isChecked())
                return a->text();
        return QString();
    };
    auto item = [&](const QString &text) {
        for (QAction *a : host.ViewPopup()->actions())
            if (a->text() == text)
                return a;
        return static_cast<QAction *>(nullptr);
    };
    QMenu *menu = host.PopupView(&list);
    ASSERT_EQ(menu, host.ViewPopup());
    EXPECT_EQ(checked(), QStringLiteral("Details"));
    ASSERT_EQ(menu->actions().size(), 4);
    for (int tag = 1; tag <= 4; ++tag)
        EXPECT_EQ(menu->actions()[tag - 1]->data().toInt(), tag);

    const struct
    {
        const char *item;
        TViewStyle style;
        QListView::ViewMode mode;
        QListView::Flow flow;
    } rows[] = {
        {"Large Icons", vsIcon, QListView::IconMode, QListView::LeftToRight},
        {"Small Icons", vsSmallIcon, QListView::ListMode, QListView::LeftToRight},
        {"List", vsList, QListView::ListMode, QListView::TopToBottom},
    };
    for (const auto &r : rows) {
        host.PopupView(&list);
        item(QLatin1String(r.item))->trigger();
        EXPECT_EQ(list.ViewStyle(), r.style) << r.item;
        EXPECT_EQ(list.currentWidget(), list.Icons());
        EXPECT_EQ(list.Icons()->viewMode(), r.mode) << r.item;
        EXPECT_EQ(list.Icons()->flow(), r.flow) << r.item;
        EXPECT_EQ(list.Icons()->currentIndex().row(), 1); // the same selection
        host.PopupView(&list);
        EXPECT_EQ(checked(), QLatin1String(r.item));
    }
    EXPECT_EQ(other.ViewStyle(), vsReport); // only the list the menu opened on
    // the icon view's item under a point is the tree's item
    const QRect second = list.Icons()->visualRect(list.Icons()->model()->index(2, 0));
    EXPECT_EQ(list.ItemAt(second.center()), tree->topLevelItem(2));
    item(QStringLiteral("Details"))->trigger();
    EXPECT_EQ(list.currentWidget(), tree);
    EXPECT_EQ(list.ItemAt(tree->visualItemRect(tree->topLevelItem(0)).center()), tree->topLevelItem(0));
}

// A Messenger closed by its own button, or stored hidden by the last run,
// comes back through "Show &Messenger", whose check follows it.
TEST_F(HostFixture, AClosedMessengerComesBackThroughShowMessenger)
{
    registerPlugins({CLASS_TestAlpha});
    for (int run = 0; run < 2; ++run) {
        THostForm &host = makeHost();
        QCoreApplication::processEvents();
        QDockWidget *messenger = host.ToolMessenger();
        QAction *show = host.findChild<QAction *>(QStringLiteral("acMessenger"));
        ASSERT_TRUE(show);
        EXPECT_EQ(show->text(), QStringLiteral("Show &Messenger"));
        if (run == 0) {
            messenger->show();
            messenger->close();
        }
        EXPECT_TRUE(messenger->isHidden()); // closed, or stored hidden
        EXPECT_FALSE(show->isChecked());
        show->trigger();
        EXPECT_FALSE(messenger->isHidden());
        EXPECT_TRUE(show->isChecked());
        show->trigger();
        EXPECT_TRUE(messenger->isHidden());
        show->trigger();
        EXPECT_FALSE(messenger->isHidden());
        show->trigger(); // closed by the user: stored hidden for the next run
        ASSERT_TRUE(host.close());
        m_host.reset();
    }
}

// The Messenger's own "Close" hides it and greys "Show &Messenger" (as its
// hide event asks), yet opening the View menu or the bars' pop-up menu
// offers the item again, and it brings the log back.
TEST_F(HostFixture, AMessengerClosedByItsOwnCloseComesBackFromTheViewMenu)
{
    registerPlugins({CLASS_TestAlpha});
    THostForm &host = makeHost();
    QCoreApplication::processEvents();
    QDockWidget *messenger = host.ToolMessenger();
    QAction *show = host.findChild<QAction *>(QStringLiteral("acMessenger"));
    ASSERT_TRUE(show);
    QMenu *view = host.findChild<QMenu *>(QStringLiteral("miView"));
    ASSERT_TRUE(view);
    for (QMenu *menu : {view, host.findChild<QMenu *>(QStringLiteral("PopupTB"))}) {
        ASSERT_TRUE(menu);
        messenger->show();
        host.MessengerX1NeedHide();
        EXPECT_TRUE(messenger->isHidden());
        emit menu->aboutToShow();
        EXPECT_TRUE(show->isEnabled()) << qPrintable(menu->objectName());
        EXPECT_FALSE(show->isChecked());
        show->trigger();
        EXPECT_FALSE(messenger->isHidden()) << qPrintable(menu->objectName());
    }
}

// SplitterMessenger: the suite's splitter bar beside the docked Messenger
// (the window's own dock separators take no room), on the client area's
// side of it; it sizes the log live, never below 60 pixels, and shows only
// while the log shows docked.
TEST_F(HostFixture, TheMessengersSplitterBarSizesTheDockedLog)
{
    registerPlugins({CLASS_TestAlpha});
    THostForm &host = makeHost();
    host.resize(1000, 700);
    QCoreApplication::processEvents();
    QDockWidget *messenger = host.ToolMessenger();
    zb::controls::TSanControlSplitter *bar = host.SplitterMessenger();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->objectName(), QStringLiteral("SplitterMessenger"));
    EXPECT_EQ(bar->MinSize(), 60);
    EXPECT_TRUE(bar->Beveled());
    EXPECT_EQ(bar->ResizeStyle(), zb::controls::TResizeStyle::rsUpdate);
    EXPECT_EQ(host.style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, &host), 0);
    const auto top = [&host](QWidget *w) { return w->mapTo(&host, QPoint(0, 0)).y(); };

    messenger->hide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->isHidden()) << "hidden with the log";
    messenger->show();
    QCoreApplication::processEvents();
    ASSERT_FALSE(bar->isHidden());
    zb::testing::saveScreenshot(&host, QStringLiteral("host-messenger-bar"));
    // docked at the bottom: the bar just above the log
    EXPECT_LE(top(bar) + bar->height(), top(messenger));
    EXPECT_GE(top(bar) + bar->height() + 2, top(messenger));

    const struct
    {
        int asked, expected;
    } sizes[] = {{180, 180}, {20, 60}, {60, 60}, {120, 120}};
    for (const auto &c : sizes) {
        bar->ResizeControlTo(c.asked);
        QCoreApplication::processEvents();
        EXPECT_EQ(messenger->height(), c.expected) << c.asked;
    }

    // docked at the top: the bar below the log
    host.addDockWidget(Qt::TopDockWidgetArea, messenger);
    QCoreApplication::processEvents();
    ASSERT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->Align(), zb::controls::TSplitterAlign::alTop);
    EXPECT_GE(top(bar), top(messenger) + messenger->height());
    EXPECT_LT(top(bar), top(host.MdiArea()));

    // floating: no bar
    messenger->setFloating(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar->isHidden());
    messenger->setFloating(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->isHidden());
}

// Actions by their names, with their hints.
TEST_F(HostFixture, TheWindowsActionsCarryTheirNamesAndHints)
{
    registerPlugins({});
    THostForm &host = makeHost({QStringLiteral("/noplugins")});
    const struct
    {
        const char *name;
        QString caption, hint;
    } cases[] = {
        {"acSiteAdd", QStringLiteral("New Site"), QStringLiteral("Add your site to Zembra projects")},
        {"acHelpWebSite", QStringLiteral("Zembra Online"), QStringLiteral("Visit Zembra on the Web")},
    };
    for (const auto &c : cases) {
        auto *a = host.findChild<QAction *>(QLatin1String(c.name));
        ASSERT_TRUE(a) << c.name;
        EXPECT_EQ(a->text(), c.caption) << c.name;
        EXPECT_EQ(a->statusTip(), c.hint) << c.name;
    }
    EXPECT_FALSE(host.findChild<QAction *>(QStringLiteral("acNewSite")));
}

// "setdefaultui" forgets the window's stored settings before any part of
// the window has read them: the tips check and the projects manager's
// views start from their defaults.
TEST_F(HostFixture, SetDefaultUiForgetsTheStoredSettingsBeforeTheyAreRead)
{
    registerPlugins({});
    const QString uiKey = ReadHostSettings().RegCore + QStringLiteral("\\UI");
    zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, uiKey, true)
        .writeBool(QStringLiteral("miShowTips.Checked"), false);
    {
        THostForm &host = makeHost({QStringLiteral("/noplugins")});
        EXPECT_FALSE(host.findChild<QAction *>(QStringLiteral("miShowTips"))->isChecked()); // the stored value
        m_host.reset();
    }
    THostForm &host = makeHost({QStringLiteral("/noplugins"), QStringLiteral("/setdefaultui")});
    EXPECT_TRUE(host.findChild<QAction *>(QStringLiteral("miShowTips"))->isChecked());
}

// Every bar can be hidden and shown again from the View menu; the task bar
// is offered only while task windows exist; the Features bar's own item
// follows its visibility.
TEST_F(HostFixture, TheBarsAreToggledFromTheViewMenu)
{
    registerPlugins({CLASS_TestAlpha});
    addSites(1);
    THostForm &host = makeHost();
    QMenu *view = host.findChild<QMenu *>(QStringLiteral("miView"));
    ASSERT_TRUE(view);
    const struct { const char *action; QToolBar *bar; } rows[] = {
        {"acTurnStandard", host.MainToolBar()}, {"acTurnTasks", host.PluginsBar()}, {"acTurnHelp", host.HelpToolbar()}};
    for (const auto &row : rows) {
        QAction *a = host.findChild<QAction *>(QLatin1String(row.action));
        ASSERT_TRUE(a) << row.action;
        EXPECT_TRUE(view->actions().contains(a)) << row.action;
        a->trigger();
        EXPECT_TRUE(row.bar->isHidden()) << row.action;
        EXPECT_FALSE(a->isChecked()) << row.action;
        a->trigger();
        EXPECT_FALSE(row.bar->isHidden()) << row.action;
        EXPECT_TRUE(a->isChecked()) << row.action;
    }
    QAction *showPlugins = host.findChild<QAction *>(QStringLiteral("acShowPlugins"));
    ASSERT_TRUE(showPlugins);
    EXPECT_TRUE(view->actions().contains(showPlugins));
    EXPECT_FALSE(host.PluginsMenu()->actions().contains(showPlugins)); // the tools alone
    host.PluginsBar()->hide();
    EXPECT_FALSE(showPlugins->isChecked());
    showPlugins->trigger();
    EXPECT_FALSE(host.PluginsBar()->isHidden());

    QAction *taskBar = host.findChild<QAction *>(QStringLiteral("acTrunTaskBar"));
    ASSERT_TRUE(taskBar);
    EXPECT_TRUE(view->actions().contains(taskBar));
    Q_EMIT view->aboutToShow();
    EXPECT_FALSE(taskBar->isEnabled());
    host.PluginExecute(pluginNumber(CLASS_TestAlpha));
    Q_EMIT view->aboutToShow();
    EXPECT_TRUE(taskBar->isEnabled());
}

// The Wizards bar shows the project commands with glyphs, the Help bar
// glyphs; with text labels every caption fits its button.
TEST_F(HostFixture, TheBarsShowGlyphsAndWholeCaptions)
{
    registerPlugins({});
    THostForm &host = makeHost({QStringLiteral("/noplugins")});
    QCoreApplication::processEvents();
    int shown = 0;
    for (TToolbarButton97 *b : host.MainToolBar()->buttons()) {
        if (b->isHidden())
            continue; // "Debug"
        ++shown;
        EXPECT_FALSE(b->glyph().isNull()) << qPrintable(b->objectName());
    }
    EXPECT_GE(shown, 4);
    for (TToolbarButton97 *b : host.HelpToolbar()->buttons())
        EXPECT_FALSE(b->glyph().isNull()) << qPrintable(b->objectName());
    host.PopupTBPopup(host.HelpToolbar());
    host.DocMItem1Click();
    for (TButtonsToolbar97 *bar : {host.MainToolBar(), host.HelpToolbar()}) {
        for (TToolbarButton97 *b : bar->buttons()) {
            if (b->isHidden())
                continue;
            const int needed = b->glyph().width() + QFontMetrics(b->font()).horizontalAdvance(b->text());
            EXPECT_GE(b->width(), needed) << qPrintable(b->objectName());
        }
    }
    // back to glyphs only: the Features bar's remembered widths are untouched
    const QList<int> before = host.BarsWidths(2);
    host.PopupTBPopup(host.HelpToolbar());
    host.DocMItem2Click();
    EXPECT_EQ(host.BarsWidths(2), before);
    for (TToolbarButton97 *b : host.HelpToolbar()->buttons())
        EXPECT_LT(b->width(), QFontMetrics(b->font()).horizontalAdvance(b->text()));
}

// The first start sizes the window to the screen's available area.
TEST(HostWindow, TheFirstSizeFitsTheScreen)
{
    const struct { QRect available; QSize expected; } cases[] = {
        {QRect(0, 0, 1280, 1024), QSize(960, 768)},
        {QRect(0, 0, 800, 600), QSize(600, 450)},
        {QRect(100, 30, 2560, 1410), QSize(1920, 1057)},
    };
    for (const auto &c : cases) {
        const QSize size = THostForm::FirstWindowSize(c.available);
        EXPECT_EQ(size, c.expected);
        EXPECT_TRUE(QRect(c.available.topLeft(), size).intersected(c.available).size() == size);
    }
}
