// The script view's copy and Esc, the browser preview on a local page.
#include "host/tracking/ui/uScriptView.h"

#include "testing/gtest/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace zb::host;

namespace {

// Before the test main makes its application: the browser engine runs
// without its sandbox (tests may run as root) and without a GPU.
const bool kEngineSetUp = zb::testing::prepareBrowserEngine();

// The memo starts with a selection set by hand. Position 5 is the "o" of "one" and the anchor is
// moved to 8, so the button has to copy three characters and not the whole text.
TEST(ScriptView, CopiesTheSelectionOrTheWholeScript)
{
    TfrmScriptView v;
    EXPECT_EQ(v.windowTitle(), QStringLiteral("Tracking JavaScript"));
    v.MemoScript()->setPlainText(QStringLiteral("line one\nline two"));
    QTextCursor c = v.MemoScript()->textCursor();
    c.setPosition(5);
    c.setPosition(8, QTextCursor::KeepAnchor);
    v.MemoScript()->setTextCursor(c);
    v.findChild<QPushButton *>(QStringLiteral("btnCopy"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("one"));

    // textCursor() hands out a copy, so clearing the selection in c changes nothing in the memo
    // until setTextCursor puts it back.
    c.clearSelection();
    v.MemoScript()->setTextCursor(c);
    v.CopyToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("line one\nline two"));
    // Both lines have 8 characters and the break between them counts as one: 8 + 1 + 8 = 17.
    EXPECT_EQ(v.MemoScript()->textCursor().selectedText().size(), 17); // left selected
}

TEST(ScriptView, EscClosesLikeCancelAndHelpAsksForItsTopic)
{
    TfrmScriptView v;
    int help = 0;
    v.OnHelp = [&](int context) { help = context; };
    v.findChild<QPushButton *>(QStringLiteral("btnHelp"))->click();
    EXPECT_EQ(help, 20600);
    v.show();
    // The key goes to the memo and not to the dialog, because the editor would have the focus in
    // use and must let Esc through.
    QTest::keyClick(v.MemoScript(), Qt::Key_Escape);
    EXPECT_EQ(v.result(), int(QDialog::Rejected));
    // A new QDialog already has the result Rejected (0), so it is the hidden window that shows Esc
    // closed it.
    EXPECT_FALSE(v.isVisible());
}

TEST(BrowserPreview, ShowsALocalPage)
{
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("index.html"));
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><head><title>Fixture page</title></head><body>hi</body></html>");
    f.close();
    TfrmBrowserPreview p;
    bool finished = false;
    // The view may report other loads too, such as a blank start page. The flag therefore waits
    // for a successful load whose address is a local file.
    QObject::connect(p.WB(), &QWebEngineView::loadFinished, [&](bool ok) {
        if (ok && p.WB()->url().isLocalFile())
            finished = true;
    });
    p.ShowPage(page);
    EXPECT_EQ(p.windowTitle(), page);
    // Loading runs in the browser engine's own processes, so the title and progress can be read
    // only after the event loop has delivered loadFinished.
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return finished; }, 20000));
    EXPECT_EQ(p.WB()->title(), QStringLiteral("Fixture page"));
    EXPECT_EQ(p.Progress()->value(), 100);
}

} // namespace
