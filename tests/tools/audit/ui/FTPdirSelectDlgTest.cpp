// The FTP folder browser's window against a real FTP server: it logs on
// when shown, lists the start folder, goes down into a folder the user
// picks and hands it back; the password never shows in the server's
// answers; a refused log-on leaves the tree empty and says why, and the
// connection settings mend it.

#include "tools/audit/ui/FTPdirSelectDlg.h"

#include "components/controls/HETreeView.h"
#include "testing/ftpserver/PyFtpServer.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

using zb::testing::processEventsUntil;

namespace {

// Runs the FTP folder browser against a local server that serves a temporary directory, so
// listings and log-on replies come over a real connection. The fixture lays out the folders before
// it starts the server and hands each test connection values with the password of its choice. A
// test shows the window, lets events run until the tree, the list or the status text reaches the
// expected state, and then drives the widgets directly. Once logged on, later steps are checked
// without another wait, so the browser must finish a listing before its handler returns.
QStringList listed(const QListWidget *view)
{
    QStringList r;
    for (int i = 0; i < view->count(); ++i)
        r << view->item(i)->text();
    return r;
}

class FtpBrowserWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkpath also makes the missing parents, so this one call gives the start folder, alpha
        // and the nested deep.
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("site/a/alpha/deep")));
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("site/a/Beta")));
        QFile f(m_root.path() + QStringLiteral("/site/a/Zeta.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("zeta");
        // Closing writes the file out before the server can list it.
        f.close();
        m_server = std::make_unique<zb::testing::PyFtpServer>(m_root.path());
        ASSERT_TRUE(m_server->isListening()) << m_server->errorText().toStdString();
    }
    TFTPConnectionValues values(const QString &password) const
    {
        TFTPConnectionValues v;
        v.Server = QStringLiteral("127.0.0.1");
        // The port is read from the running server, so values() can be called only after SetUp has
        // started it.
        v.Port = QString::number(m_server->port());
        v.User = QStringLiteral("user");
        v.Password = password;
        v.StartDir = QStringLiteral("/site/a");
        v.Passive = true;
        return v;
    }
    // Declared before the server and therefore destroyed after it: the directory outlives the
    // process of serving it.
    QTemporaryDir m_root;
    std::unique_ptr<zb::testing::PyFtpServer> m_server;
};

} // namespace

TEST_F(FtpBrowserWindow, ListsTheStartFolderAndPicksAFolderBelowIt)
{
    TfrmFTPdir browser(nullptr, values(QStringLiteral("secret")));
    EXPECT_EQ(browser.windowTitle(), QStringLiteral("Select initial directory"));
    browser.show();
    // The wait ends as soon as the top item appears; on a timeout the server's answers are printed
    // as the reason.
    ASSERT_TRUE(processEventsUntil([&] { return browser.DirTree->topLevelItemCount() == 1; }, 20000))
        << browser.StatusPanel->toPlainText().toStdString();
    // The top item carries the whole start path, while the items below it carry just their own
    // names.
    EXPECT_EQ(browser.DirTree->topLevelItem(0)->text(0), QStringLiteral("/site/a"));
    // The list puts alpha before Beta; an order by character code would not, as "B" is 66 and "a"
    // is 97.
    EXPECT_EQ(listed(browser.DirView), (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"),
                                                    QStringLiteral("Zeta.txt")}));
    EXPECT_EQ(browser.cbDir->currentText(), QStringLiteral("/site/a"));
    // The start folder is the ceiling: there is no way up from /site/a to /site.
    EXPECT_FALSE(browser.btnLevelUp->isEnabled());
    const QString answers = browser.StatusPanel->toPlainText();
    EXPECT_TRUE(answers.contains(QStringLiteral("> PASS *"))) << answers.toStdString();
    EXPECT_FALSE(answers.contains(QStringLiteral("secret")));

    // A double click in the list goes down into the folder.
    QListWidgetItem *alpha = browser.DirView->findItems(QStringLiteral("alpha"), Qt::MatchExactly).value(0);
    // value(0) gives null when nothing matches, so this stops the test before the pointer is used.
    ASSERT_TRUE(alpha);
    Q_EMIT browser.DirView->itemDoubleClicked(alpha);
    // No events are processed after the signal, so the folder must be listed by the time the
    // emission returns.
    EXPECT_EQ(listed(browser.DirView), QStringList{QStringLiteral("deep")});
    EXPECT_EQ(browser.DirTree->currentItem()->text(0), QStringLiteral("alpha"));
    // The box may pad an entry with spaces, hence the trim before comparing.
    EXPECT_EQ(browser.cbDir->currentText().trimmed(), QStringLiteral("alpha"));
    EXPECT_TRUE(browser.btnLevelUp->isEnabled());

    // Level up goes back to the top; the tree keeps what was listed.
    browser.btnLevelUp->click();
    EXPECT_EQ(browser.DirTree->currentItem()->text(0), QStringLiteral("/site/a"));
    // Child 0 is alpha, and its one child is deep, found by the double click.
    EXPECT_EQ(browser.DirTree->topLevelItem(0)->child(0)->childCount(), 1);

    // Beta sits below the top item, so the search has to be recursive.
    QTreeWidgetItem *beta = browser.DirTree->findItems(QStringLiteral("Beta"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_TRUE(beta);
    browser.DirTree->setCurrentItem(beta);
    // Selecting in the tree lists the folder too; Beta is empty, which also shows that the earlier
    // entries were cleared.
    EXPECT_TRUE(listed(browser.DirView).isEmpty());
    browser.findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    EXPECT_EQ(browser.result(), QDialog::Accepted);
    // The result is built from the tree path: top item "/site/a" plus "Beta".
    EXPECT_EQ(browser.Folder(), QStringLiteral("/site/a/Beta"));
    EXPECT_EQ(browser.Values().User, QStringLiteral("user"));
    EXPECT_EQ(browser.Values().Port, QString::number(m_server->port()));
    // Accepting the dialog also closes the connection.
    EXPECT_FALSE(browser.Browser().Connected());
}

// At the size it opens with, the browser shows every text whole once the
// start folder is listed: its labels and buttons, the tree's and the
// list's names.
TEST_F(FtpBrowserWindow, EveryTextShowsWholeAtTheFirstSize)
{
    TfrmFTPdir browser(nullptr, values(QStringLiteral("secret")));
    browser.show();
    // Three entries are alpha, Beta and Zeta.txt; measuring earlier would miss names not yet
    // shown.
    ASSERT_TRUE(processEventsUntil([&] { return browser.DirView->count() == 3; }, 20000))
        << browser.StatusPanel->toPlainText().toStdString();
    QStringList cut = zb::testing::textsCutShort(&browser);
    cut << zb::testing::cellsCutShort(browser.DirTree) << zb::testing::cellsCutShort(browser.DirView);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FtpBrowserWindow, ARefusedLogOnLeavesTheTreeEmptyUntilTheConnectionIsMended)
{
    TfrmFTPdir browser(nullptr, values(QStringLiteral("wrong")));
    browser.show();
    // The tree is empty both before and after a refusal, so the wait looks for the server's 530
    // reply instead.
    ASSERT_TRUE(processEventsUntil([&] { return browser.StatusPanel->toPlainText().contains(QStringLiteral("530")); },
                                   20000))
        << browser.StatusPanel->toPlainText().toStdString();
    EXPECT_EQ(browser.DirTree->topLevelItemCount(), 0);
    EXPECT_EQ(browser.DirView->count(), 0);
    EXPECT_FALSE(browser.StatusPanel->toPlainText().contains(QStringLiteral("wrong")));

    // "Connection" takes the right password; the browser logs on with it.
    QTimer settings;
    // The click on "Connection" does not return while the modal settings dialog is open, so a
    // timer, served by that dialog's own event loop, fills it in.
    QObject::connect(&settings, &QTimer::timeout, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        // Ticks that come before the dialog is up, or after it has closed, do nothing.
        if (!dialog || dialog->objectName() != QLatin1String("frmFTPoptions"))
            return;
        auto *password = dialog->findChild<QLineEdit *>(QStringLiteral("edPass"));
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("edHost"))->text(), QStringLiteral("127.0.0.1"));
        password->setText(QStringLiteral("secret"));
        dialog->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
    });
    // Must be started before the click below, which blocks until the dialog is closed.
    settings.start(10);
    browser.findChild<QPushButton *>(QStringLiteral("btnConnection"))->click();
    // The new log-on and listing are complete when the click returns, so no wait is needed.
    ASSERT_EQ(browser.DirTree->topLevelItemCount(), 1) << browser.StatusPanel->toPlainText().toStdString();
    EXPECT_EQ(browser.DirTree->topLevelItem(0)->text(0), QStringLiteral("/site/a"));
    EXPECT_EQ(browser.Values().Password, QStringLiteral("secret"));
    browser.reject();
}
