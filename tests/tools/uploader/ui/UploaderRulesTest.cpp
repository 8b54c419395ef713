// The uploader window's rules as tables: the state column per FTP state,
// the animation's frame ranges, the commands each state enables, the FTP
// panel's three actions, the width rule, the status line's filter and the
// prompts' count text.

#include "tools/uploader/ui/UploaderRules.h"

#include <gtest/gtest.h>

// Checks the window's rules as plain functions, without a window or a server: each test walks a
// table of inputs and expected results and names the failing row in its message. The FTP state and
// the connected flag drive the state column, the window's commands and the FTP panel's actions, so
// a change to how a state is treated can touch several tables. The remaining tests cover frame
// stepping, panel width and text filtering.
TEST(UploaderRules, TheStateColumnForEachState)
{
    using A = TAnimationCommand;
    struct Case { TSTFTPState state; bool connected; A animation; int frame; const char *label; };
    // The connected flag decides between the two idle rows: frame 16 and "Ready" or frame 14 and
    // "Offline". Where no frame is given, -1 is expected, and a background file job also leaves
    // the label empty.
    const Case cases[] = {
        {sfIdle, true, A::Stop, 16, "Ready"},
        {sfIdle, false, A::Stop, 14, "Offline"},
        {sfConnect, false, A::Start, -1, "Connecting"},
        {sfWork, true, A::Start, 17, "Busy"},
        {sfFileWork, true, A::Unchanged, -1, ""},
        {sfDisconnect, true, A::Stop, 14, "Disconnecting"},
        {sfLostConnect, false, A::Stop, 14, "Offline"},
    };
    for (const Case &c : cases) {
        const TFtpStateDisplay d = FtpStateDisplay(c.state, c.connected);
        EXPECT_EQ(d.Animation, c.animation) << c.state;
        EXPECT_EQ(d.Frame, c.frame) << c.state;
        EXPECT_EQ(d.Label, QString::fromLatin1(c.label)) << c.state;
    }
}

TEST(UploaderRules, AnimationFramesCycleWithinTheirRange)
{
    // Connecting runs through 0 to 11 and working through 17 to 29. The last frame wraps to the
    // first (11 to 0, 29 to 17), and a frame outside the wanted range, such as 14, jumps to that
    // range's start.
    struct Case { int frame; bool working; int next; };
    const Case cases[] = {
        {0, false, 1}, {10, false, 11}, {11, false, 0}, {14, false, 0}, {16, false, 0},
        {17, true, 18}, {28, true, 29}, {29, true, 17}, {14, true, 17}, {0, true, 17},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NextAnimationFrame(c.frame, c.working), c.next) << c.frame << " " << c.working;
    // A whole connecting cycle visits 0 to 11 and nothing else.
    int frame = kAnimationRestFrame;
    QList<int> seen;
    // 24 steps are twice the 12 frames of the cycle, so the wrap from 11 to 0 is passed too.
    for (int i = 0; i < 24; ++i)
        seen << (frame = NextAnimationFrame(frame, false));
    EXPECT_EQ(*std::min_element(seen.begin(), seen.end()), 0);
    EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 11);
}

TEST(UploaderRules, CommandsFollowTheStateAndTheActivePanel)
{
    struct Case
    {
        // Inputs come first, with local telling that the local panel is active; the expected
        // commands follow in the order of the checks below.
        TSTFTPState state; bool connected, local;
        bool abort, connect, disconnect, copy, files, changed, tree, path;
    };
    // With the connection idle, the active panel changes just CopyChanged, which needs the local
    // one. Offline it also decides the file commands. While disconnecting, the local panel keeps
    // both beside Abort. A lost connection gives the same commands as being idle offline.
    const Case cases[] = {
        // offline: the site can be switched and connected; the local panel works
        {sfIdle, false, true, false, true, false, false, true, true, true, false},
        {sfIdle, false, false, false, true, false, false, false, false, true, false},
        // connected and idle: copies, disconnect; no switching, no settings
        {sfIdle, true, false, false, false, true, true, true, false, false, true},
        {sfIdle, true, true, false, false, true, true, true, true, false, true},
        // a command runs: only Abort
        {sfWork, true, false, true, false, false, false, false, false, false, false},
        {sfConnect, false, false, true, false, false, false, false, false, false, false},
        {sfDisconnect, true, true, true, false, false, false, true, true, false, false},
        // a file job in the background counts as connected and idle
        {sfFileWork, true, false, false, false, true, true, true, false, false, true},
        {sfLostConnect, false, false, false, true, false, false, false, false, true, false},
    };
    for (const Case &c : cases) {
        const TUploaderActionStates a = UploaderActionStates(c.state, c.connected, c.local);
        const QString at = QStringLiteral("%1 %2 %3").arg(c.state).arg(c.connected).arg(c.local);
        EXPECT_EQ(a.Abort, c.abort) << at.toStdString();
        EXPECT_EQ(a.Connect, c.connect) << at.toStdString();
        // Profile has no column of its own: it must match Connect in every row.
        EXPECT_EQ(a.Profile, c.connect) << at.toStdString();
        EXPECT_EQ(a.Disconnect, c.disconnect) << at.toStdString();
        EXPECT_EQ(a.Copy, c.copy) << at.toStdString();
        EXPECT_EQ(a.FileCommands, c.files) << at.toStdString();
        EXPECT_EQ(a.CopyChanged, c.changed) << at.toStdString();
        EXPECT_EQ(a.ProjectsTree, c.tree) << at.toStdString();
        EXPECT_EQ(a.FtpPathEdit, c.path) << at.toStdString();
    }
}

TEST(UploaderRules, TheFtpPanelsThreeActions)
{
    // Exactly one action is on in each row. A background file job gives Cancel here, although the
    // window's commands above treat it as idle with Abort off.
    struct Case { TSTFTPState state; bool connected; bool connect, disconnect, cancel; };
    const Case cases[] = {
        {sfIdle, false, true, false, false},
        {sfIdle, true, false, true, false},
        {sfLostConnect, false, true, false, false},
        {sfWork, true, false, false, true},
        {sfConnect, false, false, false, true},
        {sfFileWork, true, false, false, true},
        {sfDisconnect, true, false, false, true},
    };
    for (const Case &c : cases) {
        const TFtpPanelActions a = FtpPanelActions(c.state, c.connected);
        EXPECT_EQ(a.Connect, c.connect) << c.state;
        EXPECT_EQ(a.Disconnect, c.disconnect) << c.state;
        EXPECT_EQ(a.Cancel, c.cancel) << c.state;
    }
}

TEST(UploaderRules, TheLocalPanelWidth)
{
    // The width is the window less the column, times the position, with halves rounded up: (1001 -
    // 84) * 0.5 = 458.5 gives 459, and (600 - 84) * 0.25 gives 129. A window no wider than the
    // column gives 0.
    struct Case { int window, column; double position; int width; };
    const Case cases[] = {
        {1000, 84, 0.5, 458}, {1001, 84, 0.5, 459}, {1002, 84, 0.5, 459}, {84, 84, 0.5, 0}, {600, 84, 0.25, 129},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LocalPanelWidth(c.window, c.column, c.position), c.width) << c.window;
}

TEST(UploaderRules, TheStatusLineHidesPasswordsAndDropsNoops)
{
    struct Case { const char *text; const char *shown; };
    // A password command is replaced whole, in either letter case, even when its argument is
    // already a star. NOOP drops the line in both directions, while "PASSIVE" shows that the
    // letters PASS alone do not trigger the filter.
    const Case cases[] = {
        {"> PASS secret", " PASS *Hidden*"},
        {"> pass secret", " PASS *Hidden*"},
        {"> PASS *", " PASS *Hidden*"},
        {"> NOOP", nullptr},
        {"< 200 noop ok", nullptr},
        {"> USER joe", "> USER joe"},
        {"< 530 Login incorrect.", "< 530 Login incorrect."},
        {"PASSIVE mode on", "PASSIVE mode on"},
    };
    for (const Case &c : cases) {
        const std::optional<QString> shown = StatusLineText(QString::fromLatin1(c.text));
        // A null expectation means the line is dropped, which the function reports as an empty
        // optional rather than an empty string.
        if (!c.shown)
            EXPECT_FALSE(shown.has_value()) << c.text;
        else
            EXPECT_EQ(shown.value_or(QStringLiteral("<none>")), QString::fromLatin1(c.shown)) << c.text;
    }
    // The trailing space belongs to the expected text.
    EXPECT_EQ(ItemsText(3), QStringLiteral("3 items "));
    EXPECT_EQ(kUploaderDefaultMask, QStringLiteral("*.htm*, *.*tm*"));
}
