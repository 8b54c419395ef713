// Help in the suite's own browser view: "&Help Topics" shows the contents
// whatever the desktop offers, and a context's page replaces it in the same
// window. The browser engine runs in this executable alone.
#include "HostFixture.h"

#include "host/ui/uHelpViewer.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QTimer>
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
        if (!host.Messenger())
            EXPECT_TRUE(zb::testing::processEventsUntil([&] {
                const QString line = host.statusBar()->currentMessage();
                return !line.isEmpty() && !line.startsWith(QLatin1String("The tips cannot be shown"));
            })) << c.what;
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
