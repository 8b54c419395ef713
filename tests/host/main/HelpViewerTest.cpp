// Help in the suite's own browser view: "&Help Topics" shows the contents
// whatever the desktop offers, and a context's page replaces it in the same
// window. The browser engine runs in this executable alone.
#include "HostFixture.h"

#include "host/ui/uAccountDialogs.h"
#include "host/ui/uHelpViewer.h"
#include "platform/core/CorePath.h"
#include "platform/messages/Messages.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QDialog>
#include <QtWidgets/QStatusBar>

#include <functional>

using namespace zb::host;

namespace {
const bool g_engineEnv = zb::testing::prepareBrowserEngine();
} // namespace

TEST_F(HostFixture, HelpTopicsShowsTheContentsInTheSuitesOwnView)
{
    registerPlugins({});
    THostForm &host = makeHost({QStringLiteral("/noplugins")});
    QAction *topics = host.findChild<QAction *>(QStringLiteral("acHelpTopics"));
    ASSERT_TRUE(topics);
    topics->trigger();
    auto *viewer = qobject_cast<THelpViewer *>(host.HelpViewer());
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->Page().toLocalFile().endsWith(QStringLiteral("/Help/zembra/index.html")))
        << qPrintable(viewer->Page().toString());
    EXPECT_TRUE(zb::testing::processEventsUntil([&] { return viewer->View()->title() == QStringLiteral("Zembra Help"); },
                                                30000))
        << qPrintable(viewer->View()->title());

    EXPECT_TRUE(host.ShowHelp(24000));
    EXPECT_EQ(host.HelpViewer(), viewer);
    EXPECT_TRUE(viewer->Page().toLocalFile().endsWith(QStringLiteral("/Help/zembra/24000.html")));
    EXPECT_TRUE(m_messages.isEmpty()) << qPrintable(m_messages.join(QLatin1Char('|')));

    // Asked from a modal dialog, the help is that dialog's own window, which
    // the dialog's modality does not block.
    QDialog dialog(&host);
    QWidget *owner = nullptr;
    QTimer::singleShot(0, &dialog, [&] {
        host.ShowHelp(24000);
        owner = host.HelpViewer() ? host.HelpViewer()->parentWidget() : nullptr;
        dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(owner, &dialog);
}

// Where the desktop has no browser or mail program (the opener answers
// false), "Zembra Online" and "Open in Browser" show the page in the suite's
// own view and say so in the message log; "Contact Support" and an address
// that is no web page's say it in a box and the log. Nothing is silent.
TEST_F(HostFixture, WebPagesAndMailWithoutADesktopHandlerAreNeverSilent)
{
    registerPlugins({});
    THostForm &host = makeHost({QStringLiteral("/noplugins")});
    QList<QUrl> asked;
    THostForm::SetUrlOpener([&](const QUrl &u) { return asked << u, false; });
    const QUrl page(QStringLiteral("http://127.0.0.1:9/site/"));
    const struct
    {
        const char *what;
        std::function<void()> run;
        QUrl viewed;  // shown in the own view (empty: none)
        QString box;  // the start of the box's text (empty: no box)
    } cases[] = {
        {"web page", [&] { host.OpenWebPage(page); }, page, QString()},
        {"mail", [&] { host.findChild<QAction *>(QStringLiteral("acHelpMailSupport"))->trigger(); }, QUrl(),
         QStringLiteral("No e-mail program answered. Please write to ")},
        {"no web address", [&] { host.OpenWebPage(QUrl(QStringLiteral("javascript:alert(1)"))); }, QUrl(),
         QStringLiteral("Cannot open \"javascript:alert(1)\"")},
    };
    for (const auto &c : cases) {
        m_messages.clear();
        asked.clear();
        delete host.HelpViewer();
        c.run();
        auto *viewer = qobject_cast<THelpViewer *>(host.HelpViewer());
        if (c.viewed.isEmpty()) {
            EXPECT_FALSE(viewer) << c.what;
        } else {
            EXPECT_EQ(asked.value(0), c.viewed) << c.what; // the desktop was asked first
            ASSERT_TRUE(viewer) << c.what;
            EXPECT_TRUE(viewer->isVisible()) << c.what;
            EXPECT_EQ(viewer->Page(), c.viewed) << c.what;
        }
        if (c.box.isEmpty()) {
            EXPECT_TRUE(m_messages.isEmpty()) << c.what << qPrintable(m_messages.join(QLatin1Char('|')));
        } else {
            ASSERT_EQ(m_messages.size(), 1) << c.what;
            EXPECT_TRUE(m_messages[0].startsWith(c.box)) << qPrintable(m_messages[0]);
        }
        // the message log has the line too (the status bar shows it without a log control)
        if (!host.Messenger()) {
            EXPECT_TRUE(zb::testing::processEventsUntil([&] {
                const QString line = host.statusBar()->currentMessage();
                return !line.isEmpty() && !line.startsWith(QLatin1String("The tips cannot be shown"));
            })) << c.what;
        }
        host.statusBar()->clearMessage();
    }
    // "Zembra Online" goes through the same way (the desktop is asked first).
    asked.clear();
    THostForm::SetUrlOpener([&](const QUrl &u) { return asked << u, true; });
    host.findChild<QAction *>(QStringLiteral("acHelpWebSite"))->trigger();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].scheme(), QStringLiteral("http"));
    THostForm::SetUrlOpener(nullptr);
}

// A report's error link asks for help topic 30000 + the error's code: the
// error-code page opens at that error's own section, not the contents; a
// context that a running task claims stays the task's.
TEST_F(HostFixture, ErrorTopicsOpenTheErrorsOwnSection)
{
    registerPlugins({});
    THostForm &host = makeHost({QStringLiteral("/noplugins")});
    QList<QUrl> asked;
    THostForm::SetUrlOpener([&](const QUrl &u) { return asked << u, true; });
    for (const int code : {503, 404, 10061}) {
        asked.clear();
        EXPECT_TRUE(host.ShowHelp(30000 + code)) << code;
        ASSERT_EQ(asked.size(), 1) << code;
        EXPECT_TRUE(asked[0].toLocalFile().endsWith(QStringLiteral("/ErrorCodes.htm"))) << qPrintable(asked[0].toString());
        EXPECT_EQ(asked[0].fragment(), QStringLiteral("p%1").arg(code));
        // the section is there to go to
        QFile page(asked[0].toLocalFile());
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        EXPECT_TRUE(page.readAll().contains(QStringLiteral("id=\"p%1\"").arg(code).toUtf8())) << code;
    }
    EXPECT_TRUE(m_messages.isEmpty()) << qPrintable(m_messages.join(QLatin1Char('|')));
    THostForm::SetUrlOpener(nullptr);
}

namespace {

// A help folder of the test tools ("test.chm") in the core path: the
// window's page with two sections and a dialog's page with one.
void writeTestToolPages()
{
    const QString folder = zb::platform::corePath() + QStringLiteral("/Help/test");
    QDir().mkpath(folder);
    const struct
    {
        const char *name, *text;
    } pages[] = {
        {"index.html", "<html><head><title>Test tool</title></head><body><h1 id=\"c1500\">Window</h1>"
                       "<h2 id=\"c9500\">Part from elsewhere</h2></body></html>"},
        {"dialog.html", "<html><head><title>Test dialog</title></head><body><h1 id=\"c1600\">Dialog</h1></body></html>"},
    };
    for (const auto &p : pages) {
        QFile file(folder + u'/' + QLatin1String(p.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(p.text);
    }
}

} // namespace

// A help request carries its asker: the tool whose window (or dialog) asks
// answers with its own pages, at the page and section that has the context;
// the host's contexts stay the host's; a registered tool's context opens its
// pages before the tool runs. The answer is the page and section shown, not
// the number passed.
TEST_F(HostFixture, HelpRequestsOpenTheAskingToolsPageAtItsSection)
{
    registerPlugins({CLASS_TestAlpha});
    addSites(1);
    ASSERT_NO_FATAL_FAILURE(writeTestToolPages());
    THostForm &host = makeHost();
    // Before the tool runs: its registration's range and file.
    EXPECT_TRUE(host.HelpTopic(1500).toString().endsWith(QStringLiteral("/Help/test/index.html#c1500")))
        << host.HelpTopic(1500).toString().toStdString();
    EXPECT_TRUE(host.HelpTopic(9500).isEmpty()); // no tool claims it, no tool asks
    host.PluginExecute(pluginNumber(CLASS_TestAlpha));
    ASSERT_EQ(host.RunningCount(), 1);
    auto *form = qobject_cast<QWidget *>(zb::platform::objectOf(host.RunningItem(0).Handle));
    ASSERT_TRUE(form);
    QDialog dialog(form); // a dialog of the tool's window
    const struct
    {
        int context;
        const QWidget *asker;
        const char *shown; // the end of the address shown ("": nothing)
    } cases[] = {
        {1500, form, "/Help/test/index.html#c1500"},
        {1600, &dialog, "/Help/test/dialog.html#c1600"},
        {9500, &dialog, "/Help/test/index.html#c9500"}, // out of its range, asked by its dialog
        {1700, form, "/Help/test/index.html"},          // no section: the first page, no anchor
        {9500, nullptr, ""},
        {24000, form, "/Help/zembra/24000.html"},       // the host's own context
        {30404, form, "/ErrorCodes.htm#p404"},          // an error's topic
    };
    for (const auto &c : cases) {
        const QString shown = host.HelpTopic(c.context, c.asker).toString();
        if (*c.shown)
            EXPECT_TRUE(shown.endsWith(QLatin1String(c.shown))) << c.context << ": " << shown.toStdString();
        else
            EXPECT_TRUE(shown.isEmpty()) << c.context << ": " << shown.toStdString();
    }
    // Through the suite's router (a dialog's Help button), into the help
    // window: the page loads at the section.
    zb::host::ShowHelpContext(1600, &dialog);
    auto *viewer = qobject_cast<THelpViewer *>(host.HelpViewer());
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(zb::testing::processEventsUntil([&] { return viewer->View()->title() == QStringLiteral("Test dialog"); },
                                                30000))
        << qPrintable(viewer->View()->title());
    EXPECT_TRUE(viewer->View()->url().toString().endsWith(QStringLiteral("/Help/test/dialog.html#c1600")))
        << qPrintable(viewer->View()->url().toString());
    EXPECT_TRUE(m_messages.isEmpty()) << qPrintable(m_messages.join(QLatin1Char('|')));
}

// The help window opens over the host and inside the screen: centred over
// the host where the screen allows; a host placed low and right on the
// screen would have it run off the screen's bottom and right edges, so it
// stands at those edges instead.
TEST_F(HostFixture, TheHelpWindowOpensOverTheHostInsideTheScreen)
{
    registerPlugins({});
    THostForm &host = makeHost({QStringLiteral("/noplugins")});
    const QRect screen = host.screen()->availableGeometry();
    host.showNormal();
    host.resize(screen.width() * 3 / 4, screen.height() * 3 / 4);
    const auto shown = [&] {
        EXPECT_TRUE(host.ShowHelp(24000));
        auto *viewer = qobject_cast<THelpViewer *>(host.HelpViewer());
        EXPECT_TRUE(viewer && zb::testing::processEventsUntil([&] { return viewer->isVisible(); }));
        return viewer;
    };
    const auto text = [](const QRect &r) {
        return QStringLiteral("%1,%2 %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    host.move(screen.center() - QPoint(host.width() / 2, host.height() / 2));
    QCoreApplication::processEvents();
    THelpViewer *viewer = shown();
    ASSERT_TRUE(viewer);
    EXPECT_LE((viewer->frameGeometry().center() - host.frameGeometry().center()).manhattanLength(), 2)
        << text(viewer->frameGeometry()) << " over " << text(host.frameGeometry());
    viewer->close();
    delete viewer;

    host.move(screen.right() - host.width() / 2, screen.bottom() - host.height() / 2);
    QCoreApplication::processEvents();
    viewer = shown();
    ASSERT_TRUE(viewer);
    const QRect frame = viewer->frameGeometry();
    EXPECT_TRUE(screen.contains(frame)) << text(frame) << " on " << text(screen);
    EXPECT_EQ(frame.right(), screen.right()) << text(frame);
    EXPECT_EQ(frame.bottom(), screen.bottom()) << text(frame);
}
