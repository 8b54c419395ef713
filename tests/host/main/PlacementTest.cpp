#include "HostFixture.h"

#include "platform/registry/Registry.h"
#include "platform/ui/ScreenPlacement.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QToolBar>

using namespace zb::host;

namespace {
zb::platform::RegKey uiKey(const QString &sub = {})
{
    return zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser,
                                    QStringLiteral("Software\\Zembra\\Core\\UI") + sub, false);
}
} // namespace

// What the user arranged comes back on the next start: the bars' docks and
// rows, a hidden bar, the glyph-only mode with its remembered widths, the
// message log left shown; the critical-update bar comes back hidden.
TEST_F(HostFixture, PlacementComesBackOnTheNextStart)
{
    registerPlugins({CLASS_TestAlpha, CLASS_TestBeta});
    {
        THostForm &host = makeHost();
        host.show();
        host.addToolBar(Qt::BottomToolBarArea, host.MainToolBar());
        auto *help = host.findChild<QToolBar *>(QStringLiteral("HelpToolbar"));
        ASSERT_NE(help, nullptr);
        help->hide();
        host.PopupTBPopup(host.PluginsBar());
        host.DocMItem2Click();
        host.ToolbarUpdate()->show();
        host.findChild<QDockWidget *>(QStringLiteral("ToolMessenger"))->show();
        ASSERT_TRUE(host.close());
        m_host.reset();
    }
    EXPECT_TRUE(uiKey().valueExists(QStringLiteral("THostForm.Placement")));
    EXPECT_FALSE(uiKey(QStringLiteral("\\THostForm")).readBinary(QStringLiteral("Positions")).isEmpty());
    EXPECT_EQ(uiKey().readDword(QStringLiteral("PluginsBar.btnDisplayMode")), quint32(dmGlyphOnly));

    THostForm &host = makeHost();
    host.show();
    EXPECT_EQ(host.toolBarArea(host.MainToolBar()), Qt::BottomToolBarArea);
    EXPECT_EQ(host.toolBarArea(host.PluginsBar()), Qt::TopToolBarArea);
    EXPECT_TRUE(host.findChild<QToolBar *>(QStringLiteral("HelpToolbar"))->isHidden());
    EXPECT_TRUE(host.ToolbarUpdate()->isHidden());
    EXPECT_FALSE(host.findChild<QDockWidget *>(QStringLiteral("ToolMessenger"))->isHidden());
    EXPECT_EQ(host.PluginsBar()->btnDisplayMode(), dmGlyphOnly);
    for (auto *b : host.PluginsBar()->buttons())
        EXPECT_EQ(b->width(), 24);
    // the widths the text labels had are remembered across the restart
    const QList<int> saved = host.BarsWidths(2);
    ASSERT_EQ(saved.size(), 2);
    EXPECT_GT(saved[0], 24);
    host.PopupTBPopup(host.PluginsBar());
    EXPECT_TRUE(host.findChild<QAction *>(QStringLiteral("DocMItem2"))->isChecked());
    host.DocMItem1Click();
    EXPECT_EQ(host.PluginsBar()->buttons()[0]->width(), saved[0]);
}

// File -> Exit (the update's restart closes the window the same way) keeps
// the Messenger as the user left it for the next start, with "Show
// &Messenger" checked as it is shown.
TEST_F(HostFixture, TheMessengerComesBackAsTheUserLeftItAfterExit)
{
    registerPlugins({CLASS_TestAlpha});
    const struct { const char *name; bool shown; } rows[] = {{"left shown", true}, {"closed by the user", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        {
            THostForm &host = makeHost();
            host.show();
            QDockWidget *messenger = host.ToolMessenger();
            messenger->show();
            if (!row.shown)
                messenger->close();
            host.findChild<QAction *>(QStringLiteral("FileExit1"))->trigger();
            ASSERT_TRUE(zb::testing::processEventsUntil([&] { return !host.isVisible(); }));
            m_host.reset();
        }
        for (int start = 0; start < 2; ++start) {
            THostForm &host = makeHost();
            host.show();
            QCoreApplication::processEvents();
            EXPECT_EQ(!host.ToolMessenger()->isHidden(), row.shown) << "start " << start;
            EXPECT_EQ(host.findChild<QAction *>(QStringLiteral("acMessenger"))->isChecked(), row.shown);
            // A start that ends untouched keeps it so for the one after.
            ASSERT_TRUE(host.close());
            m_host.reset();
        }
    }
}

TEST_F(HostFixture, CompactDockRowClosesTheGapsOfTheRow)
{
    registerPlugins({CLASS_TestAlpha, CLASS_TestBeta});
    THostForm &host = makeHost({QStringLiteral("/noplugins")});
    host.resize(1200, 600);
    host.show();
    auto *help = host.findChild<QToolBar *>(QStringLiteral("HelpToolbar"));
    ASSERT_NE(help, nullptr);
    // glyph-only Features buttons leave room behind the bar
    host.PopupTBPopup(host.MainToolBar());
    host.DocMItem2Click();
    host.CompactDockRow(Qt::TopToolBarArea);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.PluginsBar()->y(), host.MainToolBar()->y());
    EXPECT_EQ(help->y(), host.MainToolBar()->y());
    EXPECT_LT(host.MainToolBar()->x(), host.PluginsBar()->x());
    EXPECT_LT(host.PluginsBar()->x(), help->x());
    EXPECT_LE(help->x() - (host.PluginsBar()->x() + host.PluginsBar()->width()), 12);
}

// A secondary window opens over the window it serves, frame and all inside
// the screen's available area: moved in where centring would run it off,
// made smaller where the screen is smaller (never below its least size).
TEST(SecondaryWindows, OpenInsideTheScreen)
{
    const QMargins frame(4, 26, 4, 4);
    const struct
    {
        const char *Name;
        QRect Available;
        QPoint Centre; // of the window it serves
        QSize Size, Least;
        QRect Wanted; // the frame's place
    } cases[] = {
        // the help window over a host low on a 1280 x 1024 screen: moved up
        {"moved in", {0, 0, 1280, 1024}, {900, 759}, {760, 560}, {200, 100}, {512, 434, 768, 590}},
        {"centred where it fits", {0, 0, 1280, 1024}, {640, 500}, {760, 560}, {200, 100}, {257, 206, 768, 590}},
        // a 768-pixel screen with a task bar: as high as the room
        {"smaller", {0, 0, 1024, 740}, {512, 600}, {860, 1000}, {200, 100}, {79, 0, 868, 740}},
        // never below its least size: its title bar stays on the screen
        {"least size", {0, 0, 800, 600}, {400, 300}, {760, 900}, {300, 700}, {17, 0, 768, 730}},
        {"a second screen", {1280, 0, 1024, 768}, {1100, 384}, {760, 560}, {200, 100}, {1280, 90, 768, 590}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zb::platform::PlaceInside(c.Available, c.Centre, c.Size, c.Least, frame), c.Wanted) << c.Name;
}
