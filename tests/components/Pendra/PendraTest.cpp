// The general settings box as the host's settings dialog uses it: registered
// with zbregsvr, reached through its client component, its profiles kept by
// the host-configuration provider in the registry store.
#include "shared/zbcommon/ServerComponents.h"

#include "tests/components/ComponentsTestSupport.h"
#include "tests/shared/zbcommon/QtPrinters.h"

#include "platform/com/ComServer.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/core/CorePath.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "shared/http/HttpCli.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTreeWidget>

using zb::com::ComError;
using zb::platform::Registry;

namespace {

// Each test gets a fresh fixture, with both modules registered before its body and the stored
// profiles deleted after it. The tests share nothing else but the host widget, which is a member
// and so outlives the boxes and providers that the bodies hold as locals.
class Pendra : public ::testing::Test
{
protected:
    void SetUp() override { zb::testing::registerModules({"Tavrin", "Pendra"}); }
    // Runs after the test body has returned, when its boxes and providers are already destroyed.
    // Without it a "default" profile saved by one test would become the starting values that
    // another reads.
    void TearDown() override { Registry::currentUser().deleteKey("Software\\Zembra\\Profiles"); }

    // The page comes back through the reference parameter. The check is EXPECT, since ASSERT needs
    // a function that returns void, so a null page is reported and still returned.
    QWidget *makePage(THostConfigBox &box)
    {
        QWidget *frame = nullptr;
        box.FrameFactory(&host, frame);
        EXPECT_TRUE(frame);
        return frame;
    }
    // The lookup goes by Qt object name, so renaming a control in the form breaks these tests at
    // run time and not at compile time.
    template<typename T>
    T *child(QWidget *page, const char *name)
    {
        return zb::testing::childOf<T>(page, name);
    }
    // Column 0 holds the row's label, 1 the address and 2 the port. Row 0 is HTTP and row 2 FTP.
    // The cell must have an item, since its text is read directly.
    QString cell(QWidget *page, int row, int column)
    {
        return child<QTableWidget>(page, "ProxyGrid")->item(row, column)->text();
    }

    QWidget host;
};

TEST_F(Pendra, CallsBeforeThePageFailAndProfileChangesReachEverySink)
{
    THostConfigBox box;
    EXPECT_EQ(zb::com::inprocServerPath(CLASS_HostConfigBox), zb::testing::builtFile("libPendra.so"));
    // Each call has to throw: ADD_FAILURE is reached when one returns normally, and the
    // description is compared so that a ComError from another cause does not pass.
    for (const auto &call : std::initializer_list<std::function<void()>>{
             [&] { box.Save(); }, [&] { box.Load("default"); }, [&] { box.ProfileChangeNotify("a", "b"); }}) {
        try {
            call();
            ADD_FAILURE() << "succeeded without a page";
        } catch (const ComError &e) {
            EXPECT_EQ(e.description(), "Frame not created");
        }
    }
    EXPECT_EQ(box.Get_ProfileName(), "default");
    EXPECT_EQ(box.Get_ProfileDescription(), "<default>");

    // A second component attaches to the running box; both hear the event.
    THostConfigBox other;
    // Comparing the interface pointers shows that the second component joined the same object and
    // did not start one of its own.
    EXPECT_EQ(other.DefaultInterface(), box.DefaultInterface());
    QStringList heard;
    box.OnProfileChange = [&](QObject *, QString &n, QString &d) { heard << "box:" + n + "|" + d; };
    other.OnProfileChange = [&](QObject *, QString &n, QString &d) { heard << "other:" + n + "|" + d; };
    makePage(box);
    box.ProfileChangeNotify(QString(), QString());
    box.ProfileChangeNotify("office", QString());
    // An empty name is reported as "default" with its "<default>" description, while a named
    // profile without a description keeps the empty text. For each call the first component's sink
    // is heard before the second's.
    EXPECT_EQ(heard, QStringList({"box:default|<default>", "other:default|<default>", "box:office|",
                                  "other:office|"}));
}

TEST_F(Pendra, LoadTakesTheLastProfileAndSaveWritesDefault)
{
    TTavrinProvider provider;
    THostConfiguration office;
    // Nothing has been stored as "office" yet; reading it first fills the fields that are not set
    // below with the provider's own values, so the whole record can be compared later.
    provider.ReadVistrelProfile("office", office);
    office.MaxConnections = 120;
    office.FTP_email = "me@example.test";
    office.FTP_PASV = 0;
    office.HTTP_UserAgent = "Agent/1.0";
    office.HTTP_Authentication = WordBool16True;
    office.HTTP_UserName = "user";
    office.HTTP_Password = "secret";
    office.Proxy_Mode = 3;
    // The four strings cover the ways a proxy can be split: with a port, with no colon, and empty.
    office.HTTP_Proxy = "web:8080";
    office.HTTPS_Proxy = "secure:8443";
    office.FTP_Proxy = "files";
    office.Socks_Proxy = QString();
    office.Proxy_Exclude = "*.corp;<local>";
    office.Timeout = 120;
    office.RetriesCount = 5;
    office.UseHeader = WordBool16True;
    office.HeaderText = "Acme Ltd";
    office.SMTP_server = "mail.example.test";
    office.SMTP_Port = 587;
    provider.WriteVistrelProfile("office", office);
    // Load is called with an empty name below, and this is what makes it pick "office".
    provider.Set_LastProfile("office");

    THostConfigBox box;
    QWidget *page = makePage(box);
    int generalChanges = 0;
    // Hooked up after the profile was written, so the count checked below covers only what the box
    // does in Load and Save.
    provider.OnGeneralChange = [&](QObject *) { ++generalChanges; };
    box.Load(QString());
    EXPECT_EQ(child<QSpinBox>(page, "edMaxConnections")->value(), 120);
    EXPECT_EQ(child<QComboBox>(page, "cbHTTP_UserAgent")->currentText(), "Agent/1.0");
    // The host is not shown in this test, so isVisible would be false for every control. isHidden
    // still tells whether the control itself was hidden.
    EXPECT_FALSE(child<QGroupBox>(page, "gbHTTPLogon")->isHidden());
    EXPECT_TRUE(child<QRadioButton>(page, "rbSystemProxy")->isChecked());
    EXPECT_TRUE(child<QWidget>(page, "pnlProxy")->isHidden());
    EXPECT_FALSE(child<QCheckBox>(page, "cbOneForAll")->isChecked());
    // The grid is filled even though mode 3 keeps its panel hidden, and Save below depends on that
    // to keep the addresses.
    EXPECT_EQ(cell(page, 0, 1), "web");
    EXPECT_EQ(cell(page, 0, 2), "8080");
    EXPECT_EQ(cell(page, 2, 1), QString()); // no ":": all port
    EXPECT_EQ(cell(page, 2, 2), "files");
    // The exclude list "*.corp;<local>" is divided on loading: "<local>" becomes the tick box and
    // only "*.corp" stays in the memo. Save joins them again.
    EXPECT_EQ(child<QPlainTextEdit>(page, "meExcludes")->toPlainText(), "*.corp");
    EXPECT_TRUE(child<QCheckBox>(page, "cbDirectLocal")->isChecked());
    EXPECT_EQ(child<QLineEdit>(page, "edHeaderStr")->text(), "Acme Ltd");

    box.Save();
    EXPECT_EQ(generalChanges, 1);
    THostConfiguration saved;
    provider.ReadVistrelProfile("default", saved);
    THostConfiguration expected = office;
    // Text without a colon was loaded as a port with an empty address, so joining the two cells
    // gives ":files" and not the "files" that was stored.
    expected.FTP_Proxy = ":files";
    expected.Socks_Proxy = ":"; // an empty row
    expected.ServiceURL = saved.ServiceURL; // the provider's own, never the box's
    expected.Language = saved.Language;
    EXPECT_TRUE(saved == expected);
    // The expected record took its ServiceURL from the saved one, so the comparison above cannot
    // notice an empty value; this line does.
    EXPECT_FALSE(saved.ServiceURL.isEmpty());
    EXPECT_EQ(provider.Get_LastProfile(), "office"); // saving does not switch profiles
}

TEST_F(Pendra, AnEmptyAgentShowsTheSuitesOwnAsAHintAndIsSavedEmpty)
{
    // The field shows what is sent while it is empty, without taking it as
    // the user's choice.
    TTavrinProvider provider;
    THostConfigBox box;
    QWidget *page = makePage(box);
    box.Load("default");
    auto *agent = child<QComboBox>(page, "cbHTTP_UserAgent");
    // Only an editable combo box has a line edit, and the hint is read through it below.
    ASSERT_TRUE(agent->lineEdit());
    EXPECT_EQ(agent->currentText(), QString());
    EXPECT_EQ(agent->lineEdit()->placeholderText(), zb::http::suiteAgent());
    box.Save();
    THostConfiguration saved;
    provider.ReadVistrelProfile("default", saved);
    EXPECT_EQ(saved.HTTP_UserAgent, QString());
}

TEST_F(Pendra, EqualProxiesShowOneRowForAll)
{
    TTavrinProvider provider;
    THostConfiguration c;
    provider.ReadVistrelProfile("default", c);
    c.Proxy_Mode = 2;
    // All four must match for the grid to fold into one row; the profile in the previous load test
    // has differing proxies and leaves the box unticked.
    c.HTTP_Proxy = c.HTTPS_Proxy = c.FTP_Proxy = c.Socks_Proxy = "proxy.local:3128";
    c.Proxy_Exclude = QString();
    provider.WriteVistrelProfile("default", c);

    THostConfigBox box;
    QWidget *page = makePage(box);
    box.Load("default");
    auto *grid = child<QTableWidget>(page, "ProxyGrid");
    EXPECT_TRUE(child<QCheckBox>(page, "cbOneForAll")->isChecked());
    EXPECT_EQ(cell(page, 0, 0), "All");
    for (int row = 1; row < 4; ++row)
        EXPECT_TRUE(grid->isRowHidden(row)) << row;
    EXPECT_EQ(cell(page, 0, 1), "proxy.local");
    EXPECT_EQ(cell(page, 0, 2), "3128");

    // An empty by-pass memo with the local box ticked saves "<local>".
    child<QCheckBox>(page, "cbDirectLocal")->setChecked(true);
    box.Save();
    THostConfiguration saved;
    provider.ReadVistrelProfile("default", saved);
    // Three rows are hidden, yet the single visible address and port are joined and written to all
    // four fields.
    EXPECT_EQ(QStringList({saved.HTTP_Proxy, saved.HTTPS_Proxy, saved.FTP_Proxy, saved.Socks_Proxy}),
              QStringList(4, "proxy.local:3128"));
    // With no other entries the result has no leading or trailing semicolon.
    EXPECT_EQ(saved.Proxy_Exclude, "<local>");

    // Unticking gives the four rows back, the first named "HTTP" again.
    child<QCheckBox>(page, "cbOneForAll")->setChecked(false);
    EXPECT_EQ(cell(page, 0, 0), "HTTP");
    EXPECT_FALSE(grid->isRowHidden(3));
}

TEST_F(Pendra, PortCellsTakeDigitsOnly)
{
    THostConfigBox box;
    QWidget *page = makePage(box);
    // The cell editor is found through the application's focus widget, so the host has to be shown
    // and the grid's page made current before a cell can be edited.
    host.show();
    child<QStackedWidget>(page, "GeneralBook")->setCurrentWidget(child<QWidget>(page, "proxies"));
    auto *grid = child<QTableWidget>(page, "ProxyGrid");
    // Opens the cell's editor, types key by key so that any filter sees each character, and reads
    // the text before Return commits it and closes the editor.
    const auto typeInto = [&](int column, const QString &keys) {
        grid->setCurrentCell(0, column);
        grid->editItem(grid->item(0, column));
        QApplication::processEvents();
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        // ASSERT cannot be used in a lambda that returns a value, hence the check followed by an
        // early return.
        EXPECT_TRUE(editor);
        if (!editor)
            return QString();
        QTest::keyClicks(editor, keys);
        const QString text = editor->text();
        QTest::keyClick(editor, Qt::Key_Return);
        return text;
    };
    // The letter and the dash are dropped one at a time, leaving 8, 0 and 8. The next line shows
    // that the address column accepts both.
    EXPECT_EQ(typeInto(2, "8a0-8"), "808");
    EXPECT_EQ(typeInto(1, "proxy-a"), "proxy-a");
    // Read from the grid and not from the editor, to prove that the filtered text was committed.
    EXPECT_EQ(cell(page, 0, 2), "808");
}

TEST_F(Pendra, MessageShowsANamedPageAndTheAgentListComesFromTheCorePath)
{
    // The file has to exist before the page is made, since the list is checked without any Load.
    QFile agents(zb::platform::corePath() + "/browsers.txt");
    ASSERT_TRUE(agents.open(QIODevice::WriteOnly));
    // Mixed line endings and a final newline must still give exactly two entries, with no blank
    // third one.
    agents.write("Agent One\r\nAgent Two\n");
    agents.close();

    THostConfigBox box;
    QWidget *page = makePage(box);
    auto *book = child<QStackedWidget>(page, "GeneralBook");
    EXPECT_EQ(book->currentWidget()->objectName(), "connections");
    auto *agentsBox = child<QComboBox>(page, "cbHTTP_UserAgent");
    ASSERT_EQ(agentsBox->count(), 2);
    EXPECT_EQ(agentsBox->itemText(1), "Agent Two");

    const zb::platform::HWND handle = zb::platform::handleOf(page);
    // Message 3013 carries the page name as a pointer to a narrow C string. The result is checked
    // straight after the call, so the switch must be complete when sendMessage returns.
    zb::platform::sendMessage(handle, 3013, 0, reinterpret_cast<zb::platform::LPARAM>("Logo"));
    // "Logo" selects "logo", and "PROXIES" below selects "proxies": letter case is ignored.
    EXPECT_EQ(book->currentWidget()->objectName(), "logo");
    // The message log's request for the mail settings.
    zb::platform::sendMessage(handle, 3013, 0, reinterpret_cast<zb::platform::LPARAM>("mail transport"));
    EXPECT_EQ(book->currentWidget()->objectName(), "mail transfer");
    zb::platform::sendMessage(handle, 3013, 0, reinterpret_cast<zb::platform::LPARAM>("PROXIES"));
    EXPECT_EQ(book->currentWidget()->objectName(), "proxies");
    // An unknown name leaves the page as it is.
    zb::platform::sendMessage(handle, 3013, 0, reinterpret_cast<zb::platform::LPARAM>("nowhere"));
    EXPECT_EQ(book->currentWidget()->objectName(), "proxies");
    QFile::remove(agents.fileName());
}

TEST_F(Pendra, LogoAndHeaderFilesShowInThePage)
{
    const QString logo = zb::platform::corePath() + "/logo-test.png";
    // The unusual 12 by 8 size identifies the picture when the preview's pixmap is checked.
    QImage picture(12, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(logo));
    const QString header = zb::platform::corePath() + "/header-test.txt";
    QFile headerFile(header);
    ASSERT_TRUE(headerFile.open(QIODevice::WriteOnly));
    headerFile.write("Acme Ltd\nphone 123");
    headerFile.close();

    TTavrinProvider provider;
    THostConfiguration c;
    provider.ReadVistrelProfile("default", c);
    c.UseLogo = WordBool16True;
    c.LogoFile = logo;
    // With HeaderFromFile set, HeaderText holds the path of the file and not the header itself.
    c.UseHeader = c.HeaderFromFile = WordBool16True;
    c.HeaderText = header;
    provider.WriteVistrelProfile("files", c);

    THostConfigBox box;
    QWidget *page = makePage(box);
    box.Load("files");
    auto *preview = child<QLabel>(page, "imgLogo");
    EXPECT_EQ(preview->pixmap().size(), QSize(12, 8));
    EXPECT_TRUE(child<QRadioButton>(page, "rbHeaderFile")->isChecked());
    EXPECT_EQ(child<QPlainTextEdit>(page, "meHeader")->toPlainText(), "Acme Ltd\nphone 123");

    // Files that cannot be read leave the preview and the memo as they were.
    c.LogoFile = logo + ".missing";
    c.HeaderText = header + ".missing";
    provider.WriteVistrelProfile("files", c);
    box.Load("files");
    EXPECT_EQ(preview->pixmap().size(), QSize(12, 8));
    EXPECT_EQ(child<QPlainTextEdit>(page, "meHeader")->toPlainText(), "Acme Ltd\nphone 123");
    // The path field follows the profile even when the memo cannot, so Save below writes the
    // missing paths back unchanged.
    EXPECT_EQ(child<QLineEdit>(page, "edHeaderFile")->text(), header + ".missing");

    box.Save();
    THostConfiguration saved;
    provider.ReadVistrelProfile("default", saved);
    EXPECT_EQ(saved.LogoFile, logo + ".missing");
    EXPECT_EQ(saved.HeaderFromFile, WordBool16True);
    EXPECT_EQ(saved.HeaderText, header + ".missing");
    QFile::remove(logo);
    QFile::remove(header);
}

TEST_F(Pendra, ControlReactions)
{
    THostConfigBox box;
    QWidget *page = makePage(box);
    auto *auth = child<QCheckBox>(page, "cbHTTP_Authentication");
    auth->setChecked(true);
    // isEnabledTo asks about the control relative to the page, so the state of anything above the
    // page does not affect the answer.
    EXPECT_TRUE(child<QLineEdit>(page, "edHTTP_UserName")->isEnabledTo(page));
    auth->setChecked(false);
    EXPECT_TRUE(child<QGroupBox>(page, "gbHTTPLogon")->isHidden());
    EXPECT_FALSE(child<QLineEdit>(page, "edHTTP_Password")->isEnabledTo(page));

    // Proxy panel visibility follows the radio buttons at once, without a Load or Save between the
    // clicks.
    child<QRadioButton>(page, "rbDirect")->click();
    EXPECT_TRUE(child<QWidget>(page, "pnlProxy")->isHidden());
    child<QRadioButton>(page, "rbViaProxy")->click();
    EXPECT_FALSE(child<QWidget>(page, "pnlProxy")->isHidden());

    child<QCheckBox>(page, "chkUserFooter")->setChecked(true);
    EXPECT_FALSE(child<QGroupBox>(page, "gbFooter")->isHidden());
    // Choosing the file source swaps the two edits, so just one of them is on view.
    child<QRadioButton>(page, "rbFooterFile")->setChecked(true);
    EXPECT_FALSE(child<QLineEdit>(page, "edFooterFile")->isHidden());
    EXPECT_TRUE(child<QLineEdit>(page, "edFooterStr")->isHidden());

    // The tree never collapses.
    auto *tree = child<QTreeWidget>(page, "TreeCfg");
    tree->collapseItem(tree->topLevelItem(0));
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
}

} // namespace
