// The web view frame: error-code links routed to help topics, help contexts
// on the frame's controls, pages kept while hidden, and under the browser
// engine the back and forward menus, a link that opens help without moving
// the browser, and a report printed to PDF.

#include "tools/searchengine/ui/WebBox.h"

#include "platform/ui/Dialogs.h"
#include "testing/gtest/TestSupport.h"
#include "tests/shared/zbcommon/QtPrinters.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <vector>

using zb::testing::processEventsUntil;

namespace {

// Tests the web view frame in two settings. The plain tests leave the frame hidden, so no browser
// view is created, and they call the navigation check directly. The WebBoxBrowser tests show the
// frame, load small local pages and wait for the browser to finish before looking at addresses and
// histories. Help requests are caught by HelpTopics, which takes over the platform's help handler
// while it lives. The engine is prepared by this constant's initializer, before any test body
// runs.
const bool kEngineSetUp = zb::testing::prepareBrowserEngine();

// Collects the help topics the frame asks for.
class HelpTopics
{
public:
    HelpTopics()
    {
        zb::platform::SetHelpContextHandler([this](int Context, QWidget *) { Contexts.push_back(Context); });
    }
    // The handler captures this, so it has to be removed before the object is gone.
    ~HelpTopics() { zb::platform::SetHelpContextHandler(nullptr); }
    std::vector<int> Contexts;
};

TEST(WebBoxTest, ErrorCodeLinksOfLocalFilesOpenHelpAndStayOutOfHistory)
{
    struct Case
    {
        const char *Url;
        bool Cancelled;
        int Help;  // 0: none
    };
    // The topic is 30000 plus the number after "#p", so p408 gives 30408. A missing or unreadable
    // number gives 30404. The link counts only for a local file named ErrorCodes.htm with such a
    // fragment; the last three cases each lack one of these and navigate normally.
    const Case cases[] = {
        {"file:///core/Reports/ErrorCodes.htm#p408", true, 30408},
        {"file:///core/Reports/ErrorCodes.htm#p500", true, 30500},
        {"file:///core/Reports/ErrorCodes.htm#pabc", true, 30404},
        {"file:///core/Reports/ErrorCodes.htm#p", true, 30404},
        {"http://site.test/ErrorCodes.htm#p408", false, 0},
        {"file:///core/Reports/ErrorCodes.htm", false, 0},
        {"file:///core/Reports/rep-1.htm#p408", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Url);
        HelpTopics help;
        TWebBox box;
        // Gives the frame a current address, so that the next navigation has something to move
        // into the back history.
        box.WBBeforeNavigate2(QUrl(QStringLiteral("file:///core/Reports/rep-0.htm")));
        EXPECT_EQ(box.WBBeforeNavigate2(QUrl(QString::fromLatin1(c.Url))), c.Cancelled);
        EXPECT_EQ(help.Contexts, c.Help ? std::vector<int>{c.Help} : std::vector<int>{});
        if (c.Cancelled) {
            // A cancelled link must leave both the address and the history as they were.
            EXPECT_EQ(box.CurrentAddress(), QStringLiteral("file:///core/Reports/rep-0.htm"));
            EXPECT_TRUE(box.BackHistory().isEmpty());
        } else {
            EXPECT_EQ(box.CurrentAddress(), QString::fromLatin1(c.Url));
            EXPECT_EQ(box.BackHistory(), QStringList({"file:///core/Reports/rep-0.htm"}));
        }
        EXPECT_FALSE(box.HasView());
    }
}

TEST(WebBoxTest, MinHelpContextAddsToEachControlOnTheFrameAtEveryCall)
{
    TWebBox box;
    box.SetMinHelpContext(4000);
    EXPECT_EQ(box.ToolBar1->property("HelpContext").toInt(), 4330);
    EXPECT_EQ(box.WB->property("HelpContext").toInt(), 4340);
    EXPECT_EQ(box.StatusBar->property("HelpContext").toInt(), 4350);
    // The second call adds to the values already there: 4330 + 10 = 4340 for the toolbar.
    // MinHelpContext itself just holds the last number given.
    box.SetMinHelpContext(10);
    EXPECT_EQ(box.ToolBar1->property("HelpContext").toInt(), 4340);
    EXPECT_EQ(box.MinHelpContext(), 10);
    // Controls inside the toolbar keep no help context of their own.
    EXPECT_FALSE(box.BTN_1_PRINT->property("HelpContext").isValid());
}

TEST(WebBoxTest, HiddenFrameKeepsThePageWithoutStartingTheBrowser)
{
    TWebBox box;
    // The escapes yield doubled backslashes in the string itself, and Page returns them as single
    // ones.
    box.ShowPage(QStringLiteral("C:\\\\Reports\\\\rep-1.htm"));
    EXPECT_EQ(box.Page(), QStringLiteral("C:\\Reports\\rep-1.htm"));
    // An empty name is ignored, so the earlier page stays.
    box.ShowPage(QString());
    EXPECT_EQ(box.Page(), QStringLiteral("C:\\Reports\\rep-1.htm"));
    EXPECT_FALSE(box.HasView());
    EXPECT_FALSE(box.ToolBar1->isEnabled());
    box.SetSendMail(false);
    EXPECT_TRUE(box.BTN_1_SEND->isHidden());
}

// Under the browser engine: local pages A to D.
class WebBoxBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char *name : {"a", "b", "c", "d"}) {
            QFile f(path(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Each page carries the same error-code link, with an id by which a script can click
            // it.
            f.write(QByteArray("<html><body><h1>Page ") + name
                    + "</h1><a id=\"e\" href=\"ErrorCodes.htm#p408\">408</a></body></html>");
        }
        m_box.resize(600, 400);
        // The frame must be visible before connect is called, because that needs the page of an
        // existing view.
        m_box.show();
        connect();
    }

    QString path(const char *Name) const { return m_dir.path() + QLatin1Char('/') + QLatin1String(Name) + ".htm"; }
    // Builds the address in the form the view reports, so that the two strings can be compared.
    QString url(const char *Name) const { return QUrl::fromLocalFile(path(Name)).toString(); }

    void connect()
    {
        // Counts finished loads whether or not they succeeded; showsAfter compares the address
        // separately.
        QObject::connect(m_box.View()->page(), &QWebEnginePage::loadFinished, &m_box, [this](bool) { ++m_loads; });
    }

    // Runs Step and waits until the browser shows Name.
    bool showsAfter(const std::function<void()> &Step, const char *Name)
    {
        // Taken before Step so that a load finishing during Step still counts. Waiting for the
        // address alone could end before the page has loaded, and waiting for a load alone could
        // accept the wrong page.
        const int before = m_loads;
        Step();
        return processEventsUntil(
            [&] { return m_loads > before && m_box.View()->url().toString() == url(Name); }, 20000);
    }

    QTemporaryDir m_dir;
    TWebBox m_box;
    int m_loads = 0;
};

TEST_F(WebBoxBrowser, HistoryMenusHelpLinkAndPdf)
{
    ASSERT_TRUE(showsAfter([&] { m_box.ShowPage(path("a")); }, "a"));
    EXPECT_TRUE(m_box.ToolBar1->isEnabled());
    EXPECT_TRUE(m_box.BTN_1_PRINT->isEnabled());
    ASSERT_TRUE(showsAfter([&] { m_box.ShowPage(path("b")); }, "b"));
    ASSERT_TRUE(showsAfter([&] { m_box.ShowPage(path("c")); }, "c"));
    // The most recent page comes first.
    EXPECT_EQ(m_box.BackHistory(), QStringList({url("b"), url("a")}));

    ASSERT_TRUE(showsAfter([&] { m_box.BTN_1_BACK->click(); }, "b"));
    ASSERT_TRUE(showsAfter([&] { m_box.BTN_1_BACK->click(); }, "a"));
    // Going back from c to b and then to a leaves b and c ahead, the nearest first.
    EXPECT_EQ(m_box.ForwardHistory(), QStringList({url("b"), url("c")}));
    EXPECT_TRUE(m_box.BackHistory().isEmpty());
    EXPECT_FALSE(m_box.BTN_1_BACK->isEnabled());
    EXPECT_TRUE(m_box.BTN_1_FORWARD->isEnabled());

    // A new page keeps the forward entries.
    ASSERT_TRUE(showsAfter([&] { m_box.ShowPage(path("d")); }, "d"));
    EXPECT_EQ(m_box.ForwardHistory(), QStringList({url("b"), url("c")}));
    // Showing d from a adds only a to the back history.
    EXPECT_EQ(m_box.BackHistory(), QStringList({url("a")}));

    // The error-code link opens help 30408; the browser stays on d.
    HelpTopics help;
    // The script runs asynchronously, so the call returns before the click happens and the test
    // has to wait for the help request.
    m_box.View()->page()->runJavaScript(QStringLiteral("document.getElementById('e').click();"));
    ASSERT_TRUE(processEventsUntil([&] { return !help.Contexts.empty(); }, 20000));
    EXPECT_EQ(help.Contexts, std::vector<int>{30408});
    EXPECT_EQ(m_box.View()->url().toString(), url("d"));
    EXPECT_EQ(m_box.CurrentAddress(), url("d"));

    const QString pdf = m_dir.path() + QStringLiteral("/d.pdf");
    ASSERT_TRUE(m_box.PrintToPdf(pdf));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A PDF file starts with these five bytes, so this tells a real document from an empty or
    // foreign file.
    EXPECT_EQ(f.read(5), QByteArray("%PDF-"));
    // The folder "missing" does not exist, so the file cannot be written and the call must report
    // failure.
    EXPECT_FALSE(m_box.PrintToPdf(m_dir.path() + QStringLiteral("/missing/x.pdf")));
}

// A page given while the frame is hidden (a window choosing it before it
// first shows) is shown once the frame shows.
TEST_F(WebBoxBrowser, APageGivenWhileHiddenShowsWhenTheFrameShows)
{
    // Page a is loaded first so that the hidden frame already has a view whose address can be
    // checked.
    ASSERT_TRUE(showsAfter([&] { m_box.ShowPage(path("a")); }, "a"));
    m_box.hide();
    m_box.ShowPage(path("b"));
    EXPECT_EQ(m_box.View()->url().toString(), url("a"));
    // Showing the frame is the only step here, so the load of b must come from the page kept while
    // it was hidden.
    ASSERT_TRUE(showsAfter([&] { m_box.show(); }, "b"));
}

} // namespace
