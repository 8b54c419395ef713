/*
 * Drives the host window through starting, switching, stopping and closing tools. Tests register
 * plug-ins and add sites, build the window, start tools with PluginExecute, then compare three
 * views of the result: the running list, the task bar's buttons and the event log of the test
 * module. Much of the closing work finishes in the event loop, so the tests wait with
 * processEventsUntil before they check. Switches set through control() make the test tools refuse,
 * save, fail or queue jobs, and their place before or after a launch matters.
 */
#include "HostFixture.h"

#include "host/core/HostSettings.h"
#include "platform/com/ErrorInfo.h"
#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"

#include "shared/zbcommon/Cat.h"
#include "tests/components/ComponentsTestSupport.h"
#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QAction>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>

using namespace zb::host;
using zb::testing::processEventsUntil;

namespace {

QStringList captions(THostForm &host)
{
    QStringList out;
    for (auto *b : host.TaskBar()->buttons())
        out << b->text();
    return out;
}

// Running items count from 0, while plug-in numbers count from 1.
QString siteOfItem(THostForm &host, int i) { return host.RunningItem(i).SiteID; }

} // namespace

TEST_F(HostFixture, SiteBoundToolRunsOncePerSiteAndComesToTheFrontAfterwards)
{
    registerPlugins({CLASS_TestAlpha});
    addSites(2);
    THostForm &host = makeHost();
    const int k = pluginNumber(CLASS_TestAlpha);
    host.PluginExecute(k);
    host.PluginExecute(k); // the first site runs it: the next free site
    ASSERT_EQ(host.RunningCount(), 2);
    EXPECT_EQ(siteOfItem(host, 0), QStringLiteral("site1"));
    EXPECT_EQ(siteOfItem(host, 1), QStringLiteral("site2"));
    EXPECT_EQ(captions(host), (QStringList{"Alpha :: Site 1", "Alpha :: Site 2"}));
    // The tooltip is the button's caption followed by the tool's description.
    EXPECT_EQ(host.TaskBar()->buttons()[0]->toolTip(), QStringLiteral("Alpha :: Site 1 :: Site-bound test tool"));

    host.PluginExecute(k); // every site runs it: the chosen site's window comes to the front
    EXPECT_EQ(host.RunningCount(), 2);
    // Site 2's window was started last, so finding item 0 active shows that the third call
    // switched windows rather than leaving the front one alone.
    EXPECT_EQ(host.MdiArea()->activeSubWindow(), host.FindChildByHandle(host.RunningItem(0).Handle));
    EXPECT_TRUE(host.TaskBar()->buttons()[0]->isChecked());
    EXPECT_FALSE(host.TaskBar()->buttons()[1]->isChecked());
    // The module's own log confirms it: a second form for site1 would make this count 2.
    EXPECT_EQ(events().count(QStringLiteral("CreatePluginForm Alpha site1")), 1);
}

TEST_F(HostFixture, ToolNotBoundToASiteStartsANewWindowEachTime)
{
    registerPlugins({CLASS_TestGamma});
    addSites(1);
    THostForm &host = makeHost();
    for (int i = 0; i < 3; ++i)
        host.PluginExecute(pluginNumber(CLASS_TestGamma));
    EXPECT_EQ(host.RunningCount(), 3);
    // Sub-windows are counted besides the running items, so three entries sharing one window would
    // not pass.
    EXPECT_EQ(host.MdiArea()->subWindowList().size(), 3);
    EXPECT_EQ(captions(host), (QStringList{"Gamma", "Gamma", "Gamma"}));
    EXPECT_TRUE(host.SiteParameters().isEmpty()); // the site lines are not touched
}

TEST_F(HostFixture, SiteChoicePrefersTheDemoSiteThenTheLastClosedOne)
{
    registerPlugins({CLASS_TestAlpha});
    m_data.addFolder(QStringLiteral("f1"), QStringLiteral("Folder 1"));
    m_data.addSite(QStringLiteral("f1"), QStringLiteral("s1"), QStringLiteral("http://a.test/"), QStringLiteral("A"));
    m_data.addSite(QStringLiteral("f1"), QStringLiteral("s2"), QStringLiteral("http://b.test/"), QStringLiteral("B"));
    // The last argument is the site's status, read back below as STAT=4. The site is added last,
    // so its being chosen first cannot come from the order of the list.
    m_data.addSite(QStringLiteral("f1"), QStringLiteral("s3"), QStringLiteral("http://c.test/"), QStringLiteral("C"), 4);
    THostForm &host = makeHost();
    const int k = pluginNumber(CLASS_TestAlpha);
    host.PluginExecute(k);
    ASSERT_EQ(siteOfItem(host, 0), QStringLiteral("s3"));
    // No time zone was given to addSite, which shows here as an offset of 0 and the text "n/a".
    EXPECT_EQ(host.SiteParameters(), (QStringList{"URL=http://c.test/", "DESC=C", "ID=s3", "FID=f1", "STAT=4",
                                                  "TZBIAS=0", "TZDISP=n/a"}));
    host.PluginExecute(k);
    // s3 is taken by the first instance, so the choice falls to the first free site in list order.
    ASSERT_EQ(siteOfItem(host, 1), QStringLiteral("s1"));

    // the site of the instance that closed last is the next default
    host.FindChildByHandle(host.RunningItem(0).Handle)->close();
    ASSERT_TRUE(processEventsUntil([&] { return host.RunningCount() == 1; }));
    // The list has moved up: item 0 was s3 before the first close and is s1 now. The sites
    // therefore close in the order s3, s1, and s1 is the one remembered.
    host.FindChildByHandle(host.RunningItem(0).Handle)->close();
    ASSERT_TRUE(processEventsUntil([&] { return host.RunningCount() == 0; }));
    EXPECT_EQ(ReadPluginRegValue(host.Settings(), CLASS_TestAlpha), QStringLiteral("s1"));
    // Stored as "Plugin" and the 32 hexadecimal digits of the class.
    const QString digits = CLASS_TestAlpha.toString(QUuid::Id128).toUpper();
    const auto projects = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, host.Settings().RegProjects);
    EXPECT_EQ(projects.readString(QStringLiteral("Plugin") + digits), QStringLiteral("s1"));
    // The value must not be stored under the class's usual GUID text as well.
    EXPECT_FALSE(projects.valueExists(zb::com::guidToString(CLASS_TestAlpha)));
    // All three sites are free again and s3 still has status 4, yet s1 is expected: a remembered
    // site goes before the demo site.
    host.PluginExecute(k);
    EXPECT_EQ(siteOfItem(host, 0), QStringLiteral("s1"));
}

TEST_F(HostFixture, ClosingAToolWindowRemovesItsTaskButton)
{
    registerPlugins({CLASS_TestAlpha});
    addSites(1);
    THostForm &host = makeHost();
    host.PluginExecute(pluginNumber(CLASS_TestAlpha));
    ASSERT_EQ(host.RunningCount(), 1);
    // The bar has to be seen first, or the check that it is hidden at the end would prove nothing.
    ASSERT_TRUE(processEventsUntil([&] { return host.TaskBar()->isVisible(); }));
    host.FindChildByHandle(host.RunningItem(0).Handle)->close();
    ASSERT_TRUE(processEventsUntil([&] { return host.RunningCount() == 0 && host.TaskBar()->buttons().isEmpty(); }));
    // The sub-window can outlast its entry in the running list, so its removal is awaited
    // separately.
    ASSERT_TRUE(processEventsUntil([&] { return host.MdiArea()->subWindowList().isEmpty(); }));
    // Brings the bar up to date at once, so the next check does not depend on when the host does
    // it by itself.
    host.UpdateTaskBar();
    EXPECT_FALSE(host.TaskBar()->isVisible());
    EXPECT_TRUE(events().contains(QStringLiteral("Terminate Alpha site1")));
}

TEST_F(HostFixture, ClosingTheHostAsksAndTerminatesEveryToolLastFirst)
{
    registerPlugins({CLASS_TestAlpha, CLASS_TestBeta, CLASS_TestGamma});
    addSites(1);
    THostForm &host = makeHost();
    // The start order differs from the order of registration on purpose. Last started first gives
    // Beta, Gamma, Alpha, while the reverse of the registration would give Gamma, Beta, Alpha.
    for (const QUuid &id : {CLASS_TestAlpha, CLASS_TestGamma, CLASS_TestBeta})
        host.PluginExecute(pluginNumber(id));
    ASSERT_EQ(host.RunningCount(), 3);

    // The fixture answers the host's own question with yes, so it is a tool's refusal that keeps
    // the window open.
    control("refuseClose", 1);
    EXPECT_FALSE(host.close());
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("Do you want to close Zembra ?")});
    EXPECT_EQ(host.RunningCount(), 3);

    control("refuseClose", 0);
    // Removes the queries of the refused attempt, so the order checked below comes from the second
    // close alone.
    control("clear", 0);
    EXPECT_TRUE(host.close());
    QStringList queries = events().filter(QStringLiteral("CloseQuery"));
    EXPECT_EQ(queries, (QStringList{"CloseQuery Beta yes", "CloseQuery Gamma yes", "CloseQuery Alpha yes"}));
    // Destroying the window ends tools that have not been terminated yet, so the log is complete
    // when it is read. The later reset in TearDown then finds nothing to do.
    m_host.reset();
    QStringList terminated = events().filter(QStringLiteral("Terminate"));
    // notices handled before the window went, or the window's own end: last started first
    EXPECT_EQ(terminated, (QStringList{"Terminate Beta site1", "Terminate Gamma", "Terminate Alpha site1"}));
}

// Exit with a tool that saves before it closes: the host asks once, the
// other tools close at once, and the host ends when the saved tool has
// closed itself, without a second Exit.
TEST_F(HostFixture, AConfirmedExitEndsOnceAToolThatSavesFirstHasClosed)
{
    registerPlugins({CLASS_TestAlpha, CLASS_TestGamma});
    addSites(1);
    THostForm &host = makeHost();
    // A tool takes this switch when it starts. Alpha starts with it on and saves at closing time
    // although it is off by then; Gamma starts with it off and closes at once.
    control("saveOnClose", 1);
    host.PluginExecute(pluginNumber(CLASS_TestAlpha));
    control("saveOnClose", 0);
    host.PluginExecute(pluginNumber(CLASS_TestGamma));
    ASSERT_EQ(host.RunningCount(), 2);

    EXPECT_FALSE(host.close()); // Alpha saves first
    // Gamma agreed and leaves, while Alpha is held back until releaseJobs lets its save end.
    ASSERT_TRUE(processEventsUntil([&] { return host.RunningCount() == 1; }));
    EXPECT_EQ(siteOfItem(host, 0), QStringLiteral("site1"));
    EXPECT_TRUE(host.isVisible());
    control("releaseJobs", 1);
    // Nothing calls close() again: the end of Alpha's save has to complete the Exit that was
    // confirmed before.
    ASSERT_TRUE(processEventsUntil([&] { return !host.isVisible(); }));
    EXPECT_EQ(host.RunningCount(), 0);
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("Do you want to close Zembra ?")});
    // The anchored pattern keeps queries and saves and drops the other events. Alpha appears
    // twice: it first answers "later", then is asked again after its save and agrees.
    EXPECT_EQ(events().filter(QRegularExpression(QStringLiteral("^(CloseQuery|Save) "))),
              (QStringList{"CloseQuery Gamma yes", "CloseQuery Alpha later", "Save Alpha done",
                           "CloseQuery Alpha yes"}));
}

// A Cancel in a tool's question ends the Exit: the host and that tool stay,
// also when a tool asked before it closes later after its save. A save that
// fails ends the Exit too: the host and the tool stay, and the next Exit
// asks again and waits for the next save.
TEST_F(HostFixture, ACancelOrAFailedSaveInAToolEndsTheExit)
{
    registerPlugins({CLASS_TestAlpha, CLASS_TestGamma});
    addSites(1);
    THostForm &host = makeHost();
    host.PluginExecute(pluginNumber(CLASS_TestAlpha));
    control("saveOnClose", 1);
    host.PluginExecute(pluginNumber(CLASS_TestGamma));
    control("saveOnClose", 0);
    ASSERT_EQ(host.RunningCount(), 2);
    // A QPointer becomes null when the widget is destroyed, so the test can watch for the deletion
    // without holding a dangling pointer.
    QPointer<QWidget> gamma = host.FindChildByHandle(host.RunningItem(1).Handle);

    // Gamma (asked first) saves, Alpha's user cancels.
    control("refuseClose", 1);
    // Unlike saveOnClose, this switch works at the time of the question: Alpha was started before
    // it was set and still refuses.
    EXPECT_FALSE(host.close());
    // Set back before the save is released, because a tool is asked once more when its save has
    // ended and Gamma must be able to agree then.
    control("refuseClose", 0);
    control("releaseJobs", 1);
    ASSERT_TRUE(processEventsUntil([&] { return gamma.isNull(); }));
    // Gives a host close that might still be queued the chance to run. Without this, the
    // visibility check could pass too early.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.isVisible());
    ASSERT_EQ(host.RunningCount(), 1);
    EXPECT_EQ(siteOfItem(host, 0), QStringLiteral("site1"));
    EXPECT_TRUE(events().contains(QStringLiteral("CloseQuery Alpha no")));

    // A tool whose save fails stays, and so does the host.
    control("releaseJobs", 0);
    // The new Gamma has to start with the switch on, and releaseJobs is already back at 0, so that
    // its save waits until the test lets it go.
    control("saveOnClose", 1);
    host.PluginExecute(pluginNumber(CLASS_TestGamma));
    control("saveOnClose", 0);
    ASSERT_EQ(host.RunningCount(), 2);
    gamma = host.FindChildByHandle(host.RunningItem(1).Handle);
    control("clear", 0);
    control("failSaves", 1);
    EXPECT_FALSE(host.close());
    // Tools that agreed are gone for good, even when the Exit itself fails later; only Gamma
    // remains.
    ASSERT_TRUE(processEventsUntil([&] { return host.RunningCount() == 1; })); // Alpha agreed
    control("releaseJobs", 1);
    // A failed save closes nothing, so there is no change in the running count to wait for; the
    // log entry is the sign.
    ASSERT_TRUE(processEventsUntil([&] { return events().contains(QStringLiteral("Save Gamma failed")); }));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.isVisible());
    EXPECT_FALSE(gamma.isNull());
    EXPECT_EQ(host.RunningCount(), 1);

    // The next Exit asks again; the save that works ends it.
    control("releaseJobs", 0);
    // The failure is switched off before the jobs are released, so the next save can succeed.
    control("failSaves", 0);
    // Questions from the two earlier Exits are still in the list; clearing it lets the last check
    // show that this Exit asked exactly once.
    m_messages.clear();
    EXPECT_FALSE(host.close());
    control("releaseJobs", 1);
    ASSERT_TRUE(processEventsUntil([&] { return !host.isVisible(); }));
    EXPECT_TRUE(gamma.isNull());
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("Do you want to close Zembra ?")});
}

TEST_F(HostFixture, ToolWhoseWindowFailsIsDroppedSilently)
{
    registerPlugins({CLASS_TestDelta});
    addSites(1);
    THostForm &host = makeHost();
    host.PluginExecute(pluginNumber(CLASS_TestDelta));
    EXPECT_EQ(host.RunningCount(), 0);
    EXPECT_TRUE(host.TaskBar()->buttons().isEmpty());
    EXPECT_TRUE(m_messages.isEmpty());
    // Shows that the window was really attempted, so the empty lists above do not just mean that
    // nothing was started.
    EXPECT_TRUE(events().contains(QStringLiteral("CreatePluginForm Delta failed")));
}

TEST_F(HostFixture, FailedLaunchDoesNotBlockTheNextOne)
{
    registerPlugins({CLASS_TestZeta});
    addSites(1);
    THostForm &host = makeHost();
    // No call sets this back before the second launch, so the test relies on the switch covering a
    // single launch.
    control("failSetHost", 1);
    try {
        host.PluginExecute(pluginNumber(CLASS_TestZeta));
        // Reached only when nothing was thrown; FAIL() then leaves the test.
        FAIL() << "the failure of SetHost is raised";
    } catch (const zb::com::ComError &e) {
        EXPECT_EQ(e.description(), QStringLiteral("Zeta refuses its host"));
    }
    EXPECT_EQ(host.RunningCount(), 0);
    host.PluginExecute(pluginNumber(CLASS_TestZeta));
    ASSERT_EQ(host.RunningCount(), 1);
    // There is one site only, so getting site1 here also shows that the failed launch did not keep
    // it occupied.
    EXPECT_EQ(siteOfItem(host, 0), QStringLiteral("site1"));
}

TEST_F(HostFixture, WithoutSitesNothingStarts)
{
    registerPlugins({CLASS_TestAlpha});
    THostForm &host = makeHost();
    // The fixture's data holds no site at this point, and Alpha needs one. The single message
    // expected below takes the place of a window.
    host.PluginExecute(pluginNumber(CLASS_TestAlpha));
    EXPECT_EQ(host.RunningCount(), 0);
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("You must add a site to your Zembra Projects to start this task")});
}

TEST_F(HostFixture, TaskButtonOfTheActiveWindowHidesItAndShowsItAgain)
{
    registerPlugins({CLASS_TestAlpha});
    addSites(1);
    THostForm &host = makeHost();
    host.PluginExecute(pluginNumber(CLASS_TestAlpha));
    QMdiSubWindow *sub = host.FindChildByHandle(host.RunningItem(0).Handle);
    TToolbarButton97 *button = host.RunningItem(0).Button;
    ASSERT_TRUE(sub && button);
    // The click hides a window only while it is the active one, so the test waits for activation
    // before clicking.
    ASSERT_TRUE(processEventsUntil([&] { return sub->isVisible() && host.MdiArea()->activeSubWindow() == sub; }));
    host.TaskButtonClick(button);
    EXPECT_FALSE(sub->isVisible());
    EXPECT_FALSE(button->isChecked());
    // The same two pointers are used for both clicks: hiding keeps the sub-window and its button,
    // and the tool goes on running.
    host.TaskButtonClick(button);
    EXPECT_TRUE(sub->isVisible());
    EXPECT_TRUE(button->isChecked());
}

TEST(TaskBar, ButtonWidthFollowsTheBarAndTheScreen)
{
    // With eight children, 964 / 8 gives 120 after rounding down; with ten it gives 96. With two,
    // 482 is cut to the cap of 160, which grows with the screen's density: 160 * 120 / 96 is 200.
    // No children gives 0 instead of a division by zero.
    const struct { int bar, children, dpi, width; } cases[] = {
        {964, 8, 96, 120}, {964, 2, 96, 160}, {964, 2, 120, 200}, {964, 10, 96, 96}, {100, 0, 96, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(THostForm::TaskButtonWidth(c.bar, c.children, c.dpi), c.width) << c.children;
}

TEST_F(HostFixture, TaskButtonsShareTheBar)
{
    registerPlugins({CLASS_TestGamma});
    addSites(1);
    THostForm &host = makeHost();
    const int dpi = THostForm::ScreenPixelsPerInch();
    // The density is a static setting rather than one of this window, so the old value is kept and
    // put back at the end. At 96 the cap on a button is 160 pixels.
    THostForm::SetScreenPixelsPerInch(96);
    // A bar 964 pixels wide: the buttons share what the bar leaves them
    // (its frame, handle and the spaces between buttons come off), 160
    // pixels at most; every one shows whole, none behind the bar's
    // extension button. A closed window's button goes and the others widen
    // by themselves once its sub-window is gone.
    host.resize(964, host.height());
    host.TaskBar()->setFixedWidth(964);
    for (int i = 0; i < 8; ++i)
        host.PluginExecute(pluginNumber(CLASS_TestGamma));
    host.UpdateTaskBar();
    const auto widths = [&] {
        QList<int> out;
        for (auto *b : host.TaskBar()->buttons())
            out << b->width();
        return out;
    };
    // The buttons are of one width, show whole, and either are 160 wide or
    // fill the bar up to a few pixels.
    const auto shared = [&](int Count) -> bool {
        const QList<int> w = widths();
        // All widths are equal when the first one occurs Count times. value(0) yields 0 for an
        // empty list, so this works before any button exists.
        if (w.size() != Count || w.count(w.value(0)) != Count || w.value(0) > 160)
            return false;
        int right = 0;
        for (auto *b : host.TaskBar()->buttons()) {
            // Button geometry is in the bar's coordinates, so it can be compared with the bar's
            // own rectangle; a button cut off at the edge fails.
            if (!b->isVisible() || !host.TaskBar()->rect().contains(b->geometry()))
                return false;
            right = std::max(right, b->geometry().right());
        }
        // Buttons at the cap need not fill the bar. Otherwise the space right of the last one may
        // be 12 pixels plus one per button, 20 for eight, which leaves room for widths rounded
        // down.
        return w.value(0) == 160 || host.TaskBar()->width() - right <= 4 + 8 + Count;
    };
    ASSERT_TRUE(processEventsUntil([&] { return shared(8); })) << "8 windows, widths " << widths().value(0);
    // Eight buttons of 160 would need 1280 pixels, more than the bar has.
    EXPECT_LT(widths().value(0), 160);
    for (int left = 7; left >= 2; --left) {
        // Item 0 is closed in each round, since the list moves up after every removal.
        QWidget *child = host.FindChildByHandle(host.RunningItem(0).Handle);
        ASSERT_TRUE(child);
        child->close();
        ASSERT_TRUE(processEventsUntil([&] { return host.RunningCount() == left && shared(left); }))
            << left << " windows, " << widths().size() << " buttons of " << widths().value(0);
        // Five buttons at the cap take 800 pixels and fit easily. Six would take 960 of 964,
        // leaving too little for the frame, handle and spaces, so the exact width is checked from
        // five down.
        if (left <= 5) {
            EXPECT_EQ(widths(), QList<int>(left, 160)) << left;
        }
    }
    THostForm::SetScreenPixelsPerInch(dpi);
}

TEST_F(HostFixture, SiteParametersMakeTheSiteKey)
{
    registerPlugins({CLASS_TestAlpha});
    addSites(1);
    THostForm &host = makeHost();
    host.PluginExecute(pluginNumber(CLASS_TestAlpha));
    EXPECT_EQ(host.GetSiteParameters(), (QStringList{"URL=http://s1.test/", "DESC=Site 1", "ID=site1", "FID=f1",
                                                     "STAT=0", "TZBIAS=60", "TZDISP=Zone 1"}));
    // Starting the tool also creates a registry key named after the site's ID below the projects
    // key.
    EXPECT_TRUE(zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, host.Settings().RegProjects)
                    .keyExists(QStringLiteral("site1")));
}

TEST_F(HostFixture, TalkReachesTheLogWithTheSiteLookedUp)
{
    registerPlugins({});
    addSites(2);
    THostForm &host = makeHost();
    QSignalSpy spy(&host, &THostForm::MessageLogged);
    EXPECT_TRUE(host.Talk(QStringLiteral("Tool"), QStringLiteral("site2"), QStringLiteral("hello"), 2, 1.5));
    // An unknown site does not make Talk fail. The message is still logged, with the ID,
    // description and address all empty, so the caller's "gone" does not appear either.
    EXPECT_TRUE(host.Talk(QStringLiteral("Tool"), QStringLiteral("gone"), QStringLiteral("bye"), 3, 2.5));
    ASSERT_TRUE(processEventsUntil([&] { return spy.count() == 2; }));
    EXPECT_EQ(spy.at(0), (QVariantList{"Tool", "site2", "Site 2", "http://s2.test/", "hello", 2, 1.5}));
    EXPECT_EQ(spy.at(1), (QVariantList{"Tool", "", "", "", "bye", 3, 2.5}));
}

TEST_F(HostFixture, StopKillsTheJobsOfTheFrontTask)
{
    registerPlugins({CLASS_TestEpsilon});
    addSites(1);
    // Set before the launch, so that the tool finds the number of jobs to queue when it starts.
    control("queueJobs", 2);
    THostForm &host = makeHost();
    host.PluginExecute(pluginNumber(CLASS_TestEpsilon));
    // Both jobs must be running first, so the stop is tested on work in progress and not on jobs
    // still waiting.
    ASSERT_TRUE(processEventsUntil([&] { return events().filter(QStringLiteral("JobRun")).size() == 2; }));
    // A tool's jobs are grouped under its window handle, which is how the host can stop one task's
    // jobs.
    const JobGroupId group = JobGroupId(host.RunningItem(0).Handle);
    std::int32_t jobs = 0, running = 0;
    host.JobManager().GetGroupCounts(group, &jobs, &running);
    EXPECT_EQ(jobs, 2);
    host.PausePluginsExecute();
    ASSERT_TRUE(processEventsUntil([&] { return events().filter(QStringLiteral("JobStopped")).size() == 2; }));
    // The manager's counts can lag behind the jobs' own events, so they are read anew on each pass
    // until both are 0.
    ASSERT_TRUE(processEventsUntil([&] {
        host.JobManager().GetGroupCounts(group, &jobs, &running);
        return jobs == 0 && running == 0;
    }));
}

TEST_F(HostFixture, MinimisedToolWindowLeavesTheAreaAndReleasesItsButton)
{
    registerPlugins({CLASS_TestAlpha});
    addSites(1);
    THostForm &host = makeHost();
    host.PluginExecute(pluginNumber(CLASS_TestAlpha));
    QMdiSubWindow *sub = host.FindChildByHandle(host.RunningItem(0).Handle);
    TToolbarButton97 *button = host.RunningItem(0).Button;
    ASSERT_TRUE(sub && button);
    ASSERT_TRUE(processEventsUntil([&] { return button->isChecked(); }));
    sub->showMinimized();
    // The minimised window is expected to be hidden altogether, not to stay in the area as a small
    // title bar.
    ASSERT_TRUE(processEventsUntil([&] { return !sub->isVisible(); }));
    EXPECT_FALSE(button->isChecked());
    // The button is unchecked by now, so this click shows the window instead of hiding it.
    host.TaskButtonClick(button); // and back
    EXPECT_TRUE(sub->isVisible());
}

// The uploader itself as a tool of the host: its window opened from the
// Features bar and closed from its task button, again and again, then
// three at once with Windows -> Close All; the host stays, with no tool
// running.
TEST_F(HostFixture, TheUploaderWindowClosesFromItsTaskButtonAndWithCloseAll)
{
    const QUuid uploader{0xF70B4A1E, 0x8518, 0x4D8D, 0xB8, 0x7B, 0x7A, 0x75, 0xA5, 0x96, 0xBA, 0xB7};
    // An empty list clears the plug-ins of earlier tests, which leaves the uploader as the one
    // tool in the table.
    registerPlugins({});
    zb::testing::registerModules({"Tavrin", "Myrtane", "Uploader"});
    RegisterAsPluginClass(uploader, true);
    addSites(3);
    THostForm &host = makeHost();
    const int k = pluginNumber(uploader);
    ASSERT_GT(k, 0);
    // Repeated rounds bring out anything a closed window leaves behind: a leftover entry would
    // make the wait for a count of exactly 1 fail.
    for (int round = 0; round < 5; ++round) {
        host.PluginExecute(k);
        ASSERT_TRUE(processEventsUntil([&] { return host.RunningCount() == 1; }));
        // Handles what the opening has queued before the window is closed again.
        QCoreApplication::processEvents();
        QMdiSubWindow *sub = host.FindChildByHandle(host.RunningItem(0).Handle);
        ASSERT_TRUE(sub);
        sub->close();
        ASSERT_TRUE(processEventsUntil([&] { return host.RunningCount() == 0 && host.MdiArea()->subWindowList().isEmpty(); }));
    }
    for (int i = 0; i < 3; ++i)
        host.PluginExecute(k);
    ASSERT_TRUE(processEventsUntil([&] { return host.RunningCount() == 3; }));
    QCoreApplication::processEvents();
    // The menu action is found by its object name and triggered, so the test takes the same path
    // as the user's command.
    host.findChild<QAction *>(QStringLiteral("WindowCloseAll"))->trigger();
    EXPECT_TRUE(processEventsUntil([&] { return host.RunningCount() == 0 && host.MdiArea()->subWindowList().isEmpty(); }));
}
