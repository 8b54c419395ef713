// Help in the suite's own browser view: "&Help Topics" shows the contents
// whatever the desktop offers, and a context's page replaces it in the same
// window. The browser engine runs in this executable alone.
#include "HostFixture.h"

#include "host/ui/uHelpViewer.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QTimer>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QDialog>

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
