// The uploader window against a real FTP server (pyftpdlib on 127.0.0.1):
// the first connection asks for the settings and "&Save" connects; a folder
// tree goes up and down; delete and rename on the site; a wrong password
// shows the server's answer and leaves the window usable; a connection
// dropped in the middle of an upload is told and the upload resumes after
// reconnecting; closing is refused while connected.

#include "tools/uploader/ui/frmUploader.h"
#include "tools/uploader/ui/UploaderRules.h"

#include "filemanager/controls/uSTControlsVNodes.h"
#include "filemanager/nodes/STDesktopVNode.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"
#include "tests/components/ComponentsTestSupport.h"
#include "tests/filemanager/ftp/FtpTestSupport.h"
#include "testing/ftpserver/PyFtpServer.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <signal.h>

using zb::ftp::test::patternBytes;
using zb::ftp::test::readFile;
using zb::ftp::test::writeFile;
using zb::testing::processEventsUntil;
using zb::testing::PyFtpServer;

namespace {

// Answers every modal dialog the window shows: the settings with the
// server's values and "&Save"; the file prompts with their default
// ("Ok"; the overwrite question with OverwriteAnswer).
class Answerer
{
public:
    Answerer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start(10);
    }
    void answer()
    {
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        const QString name = dlg->objectName();
        shown << name;
        if (name == QLatin1String("frmUploaderConfig")) {
            dlg->findChild<QLineEdit *>("edHost_Name")->setText(QStringLiteral("127.0.0.1"));
            dlg->findChild<QLineEdit *>("edHost_Port")->setText(QString::number(port));
            dlg->findChild<QLineEdit *>("edUser_Name")->setText(QStringLiteral("user"));
            dlg->findChild<QLineEdit *>("edPassword")->setText(password);
            dlg->findChild<QLineEdit *>("edHost_TimeOut")->setText(QStringLiteral("10"));
            dlg->findChild<QPushButton *>("btnOK")->click();
        } else if (name == QLatin1String("frm_FTPOverwrite")) {
            dlg->findChild<QPushButton *>(overwriteAnswer)->click();
        } else if (auto *ok = dlg->findChild<QPushButton *>("btOk")) {
            ok->click();
        } else {
            dlg->reject();
        }
    }
    quint16 port = 0;
    QString password = QStringLiteral("secret");
    QString overwriteAnswer = QStringLiteral("btOverwrite");
    QStringList shown;

private:
    QTimer m_timer;
};

int rowOf(TCustomDrivePanel *panel, const QString &caption)
{
    for (int i = 0; i < panel->ListView->Items->Count; ++i)
        if (panel->ListView->Items->GetCaption(i) == caption)
            return i;
    return -1;
}

class UploaderWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { zb::testing::registerModules({"Tavrin"}); }
    void SetUp() override
    {
        ASSERT_TRUE(remote.isValid() && local.isValid());
        QDir(local.path()).mkpath("site/img");
        writeFile(local.path() + "/site/index.html", patternBytes(300, 1));
        writeFile(local.path() + "/site/img/logo.gif", patternBytes(4000, 3));
        server = std::make_unique<PyFtpServer>(remote.path());
        ASSERT_TRUE(server->isListening()) << server->errorText().toStdString();
        answers.port = server->port();
        messages.clear();
        zb::platform::SetDialogHook([this](const QString &msg, zb::platform::TMsgDlgType, int) {
            messages << msg;
            return boxAnswer;
        });
        siteId = QStringLiteral("w%1").arg(++s_site);
    }
    void TearDown() override
    {
        if (window) {
            if (window->FtpState != sfIdle || window->Connected)
                if (TSTBaseFTPVNode *ftp = window->LeftFrame->FtpRoot())
                    ftp->Disconnect();
            window->close();
            processEventsUntil([this] { return window.isNull(); }, 5000);
            delete window.data();
        }
        zb::platform::SetDialogHook(nullptr);
    }
    TTUploader *open()
    {
        window = new TTUploader(nullptr, {QStringLiteral("ID=") + siteId, QStringLiteral("DESC=Demo"),
                                          QStringLiteral("URL=http://127.0.0.1/")});
        window->resize(1000, 600);
        window->show();
        // Message 1034 builds the panels.
        processEventsUntil([this] { return window->LeftFrame->FtpRoot() != nullptr; });
        window->RightFrame->Nodes()->SetCurrentPath({local.path()}, -1, &typeid(TSTDesktopVNode));
        return window;
    }
    void saveProfile(const QString &password)
    {
        TUploaderProfiler store(nullptr, UploaderPluginRoot(QStringLiteral("Software\\Zembra\\Projects"), siteId));
        store.LoadSite(QStringLiteral("default"), THostConfiguration(), QString());
        store.Site.Host_Name = QStringLiteral("127.0.0.1");
        store.Site.Host_Port = QString::number(server->port());
        store.Site.User_Name = QStringLiteral("user");
        store.Site.Password = password;
        store.Site.Host_TimeOut = 10;
        store.Site.First = false;
        store.SaveSite(QStringLiteral("default"));
    }
    bool connectSite()
    {
        window->btn_Connect->defaultAction()->trigger();
        return processEventsUntil([this] { return window->Connected && window->FtpState == sfIdle; }, 10000);
    }
    void select(TCustomDrivePanel *panel, const QString &caption)
    {
        const int row = rowOf(panel, caption);
        ASSERT_GE(row, 0) << caption.toStdString();
        panel->ListView->setFocus();
        panel->Activate();
        panel->ListView->Items->SetSelected(row);
    }

    static inline int s_site = 0;
    QTemporaryDir remote, local;
    std::unique_ptr<PyFtpServer> server;
    Answerer answers;
    QStringList messages;
    int boxAnswer = zb::platform::mrOk;
    QString siteId;
    QPointer<TTUploader> window;
};

} // namespace

TEST_F(UploaderWindow, FirstRunAsksForTheSettingsAndSaveConnects)
{
    open();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Uploader :: Demo :: http://127.0.0.1/"));
    EXPECT_EQ(window->lb_State->text(), QStringLiteral("Offline"));
    EXPECT_EQ(window->LeftFrame->PathLabel->text(), QStringLiteral("   MY  SITE"));
    EXPECT_EQ(window->RightFrame->PathLabel->text(), QStringLiteral("   MY   COMPUTER"));
    EXPECT_EQ(window->LeftFrame->IncludeMask(), kUploaderDefaultMask);
    EXPECT_TRUE(window->Site.First);
    EXPECT_FALSE(window->Connected);
    ASSERT_TRUE(connectSite()) << window->LeftFrame->StatusText().toStdString();
    EXPECT_EQ(answers.shown.count(QStringLiteral("frmUploaderConfig")), 1);
    EXPECT_FALSE(window->Site.First);
    EXPECT_EQ(window->lb_State->text(), QStringLiteral("Ready"));
    EXPECT_FALSE(window->AnimationRunning());
    EXPECT_EQ(window->AnimationFrame(), 16);
    // Connected: no switching, no settings; copies and disconnect work.
    EXPECT_FALSE(window->acProfile->isEnabled());
    EXPECT_TRUE(window->acDisconnect->isEnabled());
    EXPECT_TRUE(window->ac_Upload->isEnabled());
    EXPECT_EQ(window->btn_Connect->defaultAction(), window->LeftFrame->ac_FTPDisconnect);
    // The profile was written with the values given.
    const auto key = zb::platform::Registry::currentUser().openKey(
        window->PluginRoot + QStringLiteral("\\Profiles\\default"));
    EXPECT_EQ(key.readDword(QStringLiteral("First"), 9), 0u);
    EXPECT_EQ(key.readString(QStringLiteral("User_Name")), QStringLiteral("user"));
    // The password never reached the status line.
    EXPECT_FALSE(window->LeftFrame->StatusText().contains(QStringLiteral("secret")));
}

TEST_F(UploaderWindow, AFolderTreeGoesUpAndDownAndCloseIsRefusedWhileConnected)
{
    saveProfile(QStringLiteral("secret"));
    open();
    ASSERT_TRUE(connectSite()) << window->LeftFrame->StatusText().toStdString();
    EXPECT_TRUE(answers.shown.isEmpty()) << answers.shown.join(',').toStdString();

    select(window->RightFrame, "site");
    EXPECT_EQ(window->ActivePanel(), window->RightFrame);
    window->acCopyFile->trigger();
    EXPECT_EQ(readFile(remote.path() + "/site/index.html"), patternBytes(300, 1));
    EXPECT_EQ(readFile(remote.path() + "/site/img/logo.gif"), patternBytes(4000, 3));
    EXPECT_GE(rowOf(window->LeftFrame, "site"), 0);

    // And back into another local folder.
    QDir(local.path()).mkpath("back");
    window->RightFrame->Refresh();
    window->RightFrame->Nodes()->SetCurrentPath({local.path() + "/back"}, -1, &typeid(TSTDesktopVNode));
    select(window->LeftFrame, "site");
    EXPECT_EQ(window->ActivePanel(), window->LeftFrame);
    window->acCopyFile->trigger();
    EXPECT_EQ(readFile(local.path() + "/back/site/index.html"), patternBytes(300, 1));
    EXPECT_EQ(readFile(local.path() + "/back/site/img/logo.gif"), patternBytes(4000, 3));

    // Closing while connected is refused with the warning; the window stays.
    messages.clear();
    EXPECT_FALSE(window->close());
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.value(0).startsWith(QStringLiteral("You cannot close Rirudu Vozeruz while it is connected!")));
    // Disconnected, it closes.
    window->btn_Connect->defaultAction()->trigger();
    ASSERT_TRUE(processEventsUntil([this] { return !window->Connected; }));
    EXPECT_EQ(window->lb_State->text(), QStringLiteral("Offline"));
    EXPECT_TRUE(window->close());
}

TEST_F(UploaderWindow, DeleteAndRenameOnTheSite)
{
    QDir(remote.path()).mkpath("old");
    writeFile(remote.path() + "/a.txt", "a");
    writeFile(remote.path() + "/old/b.txt", "b");
    saveProfile(QStringLiteral("secret"));
    open();
    ASSERT_TRUE(connectSite());
    select(window->LeftFrame, "old");
    window->acDeleteFile->trigger();
    EXPECT_FALSE(QFileInfo::exists(remote.path() + "/old"));
    EXPECT_EQ(rowOf(window->LeftFrame, "old"), -1);
    EXPECT_TRUE(answers.shown.contains(QStringLiteral("frm_DeleteFiles")));

    select(window->LeftFrame, "a.txt");
    auto *list = window->LeftFrame->ListView;
    list->setCurrentIndex(list->model()->index(rowOf(window->LeftFrame, "a.txt"), 0));
    window->acRename->trigger();
    auto *editor = qobject_cast<QLineEdit *>(list->GetEditHandle());
    ASSERT_TRUE(editor);
    // Del while a name is edited edits the name: nothing is deleted.
    window->AcDeleteFile1->trigger();
    EXPECT_TRUE(QFileInfo::exists(remote.path() + "/a.txt"));
    editor->setText(QStringLiteral("c.txt"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    processEventsUntil([&] { return QFileInfo::exists(remote.path() + "/c.txt"); });
    EXPECT_TRUE(QFileInfo::exists(remote.path() + "/c.txt"));
    EXPECT_FALSE(QFileInfo::exists(remote.path() + "/a.txt"));
}

TEST_F(UploaderWindow, AWrongPasswordShowsTheServersAnswerAndTheWindowStaysUsable)
{
    saveProfile(QStringLiteral("wrong"));
    open();
    window->btn_Connect->defaultAction()->trigger();
    processEventsUntil([this] { return window->LeftFrame->StatusText().contains(QStringLiteral("530")); }, 10000);
    EXPECT_TRUE(window->LeftFrame->StatusText().contains(QStringLiteral("530")))
        << window->LeftFrame->StatusText().toStdString();
    EXPECT_FALSE(window->Connected);
    EXPECT_EQ(window->lb_State->text(), QStringLiteral("Offline"));
    EXPECT_TRUE(window->acConnect->isEnabled());
    EXPECT_TRUE(window->acProfile->isEnabled());
    EXPECT_TRUE(window->LeftFrame->ac_FTPConnect->isEnabled());
    // The local panel still works, and the window closes.
    EXPECT_GE(rowOf(window->RightFrame, "site"), 0);
    EXPECT_TRUE(window->close());
}

TEST_F(UploaderWindow, ADroppedConnectionIsToldAndTheUploadResumes)
{
    const QByteArray big = patternBytes(64 * 1024 * 1024, 9);
    writeFile(local.path() + "/big.bin", big);
    saveProfile(QStringLiteral("secret"));
    open();
    ASSERT_TRUE(connectSite());
    select(window->RightFrame, "big.bin");
    // The server goes away while the file is on its way: a thread of its
    // own watches the file grow, whatever the window's loop is doing.
    const qint64 pid = server->processId();
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        for (int i = 0; i < 20000 && !killed; ++i) {
            if (QFileInfo(remote.path() + "/big.bin").size() > 1024 * 1024) {
                ::kill(pid_t(pid), SIGKILL);
                killed = true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    window->acCopyFile->trigger();
    processEventsUntil([this] { return !window->Connected || window->FtpState == sfLostConnect; }, 20000);
    killer.join();
    ASSERT_TRUE(killed) << "the upload ended before the server went";
    server.reset();
    const qint64 partial = QFileInfo(remote.path() + "/big.bin").size();
    EXPECT_LT(partial, big.size());
    EXPECT_FALSE(window->LeftFrame->StatusText().isEmpty());
    // Told in red on the FTP panel's status line; the window is offline.
    EXPECT_TRUE(window->LeftFrame->StatusText().startsWith(QStringLiteral("421")))
        << window->LeftFrame->StatusText().toStdString();
    EXPECT_EQ(window->LeftFrame->StatusColor(), QColor(Qt::red));
    EXPECT_FALSE(window->Connected);
    EXPECT_TRUE(window->acConnect->isEnabled());
    EXPECT_EQ(window->lb_State->text(), QStringLiteral("Offline"));

    // The server is back (on another port): the settings take it, and the
    // upload resumes where it stopped.
    server = std::make_unique<PyFtpServer>(remote.path());
    ASSERT_TRUE(server->isListening());
    window->Site.Host_Port = QString::number(server->port());
    window->WriteSiteRecord();
    window->ApplyProfile();
    ASSERT_TRUE(processEventsUntil([&] {
        return window->LeftFrame->FtpRoot()->GetFTPPort() == QString::number(server->port());
    }));
    window->RightFrame->Nodes()->SetCurrentPath({local.path()}, -1, &typeid(TSTDesktopVNode));
    ASSERT_TRUE(connectSite()) << window->LeftFrame->StatusText().toStdString();
    select(window->RightFrame, "big.bin");
    answers.overwriteAnswer = QStringLiteral("btResume");
    window->acCopyFile->trigger();
    EXPECT_TRUE(answers.shown.contains(QStringLiteral("frm_FTPOverwrite")));
    EXPECT_EQ(QFileInfo(remote.path() + "/big.bin").size(), big.size());
    EXPECT_TRUE(readFile(remote.path() + "/big.bin") == big);
}

TEST_F(UploaderWindow, EditOpensTheSourceEditorInATabAndSavesWhenTheUserSaysYes)
{
    writeFile(local.path() + "/notes.txt", "first");
    writeFile(local.path() + "/page.HTML", "<p>page</p>");
    writeFile(remote.path() + "/remote.html", "<b>old</b>");
    saveProfile(QStringLiteral("secret"));
    open();
    window->RightFrame->Refresh();

    // Edit always opens the source editor; View opens a page in the viewer.
    select(window->RightFrame, "page.HTML");
    window->acView->trigger();
    ASSERT_EQ(window->pc_Main->count(), 2);
    EXPECT_EQ(window->pc_Main->tabText(1), QStringLiteral("page.HTML    "));
    EXPECT_TRUE(window->pc_Main->widget(1)->findChild<QWidget *>("frmWebView"));
    select(window->RightFrame, "notes.txt");
    window->acEdit->trigger();
    ASSERT_EQ(window->pc_Main->count(), 3);
    EXPECT_EQ(window->pc_Main->currentIndex(), 2);
    auto *source = window->pc_Main->widget(2)->findChild<QsciScintilla *>("Source");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->text(), QStringLiteral("first"));
    EXPECT_FALSE(source->isReadOnly());
    // A folder opens nothing.
    select(window->RightFrame, "site");
    window->acEdit->trigger();
    EXPECT_EQ(window->pc_Main->count(), 3);

    // The first editor closes; the second still closes by its own glyph,
    // asking about its changed text (Yes saves).
    window->pc_Main->tabCloseRequested(1);
    ASSERT_EQ(window->pc_Main->count(), 2);
    EXPECT_FALSE(window->Editors[0]);
    source->setText(QStringLiteral("second"));
    boxAnswer = zb::platform::mrYes;
    messages.clear();
    window->pc_Main->tabCloseRequested(1);
    EXPECT_EQ(window->pc_Main->count(), 1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("The text in the \"") + local.path() + "/notes.txt\" file has changed."))
        << messages[0].toStdString();
    EXPECT_EQ(readFile(local.path() + "/notes.txt"), QByteArray("second"));

    // A file of the site is edited through a copy and written back.
    ASSERT_TRUE(connectSite());
    select(window->LeftFrame, "remote.html");
    window->acEdit->trigger();
    ASSERT_EQ(window->pc_Main->count(), 2);
    source = window->pc_Main->widget(1)->findChild<QsciScintilla *>("Source");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->text(), QStringLiteral("<b>old</b>"));
    source->setText(QStringLiteral("<b>new</b>"));
    // Cancel keeps the editor and the window open.
    boxAnswer = zb::platform::mrCancel;
    window->pc_Main->tabCloseRequested(1);
    EXPECT_EQ(window->pc_Main->count(), 2);
    boxAnswer = zb::platform::mrYes;
    window->pc_Main->tabCloseRequested(1);
    EXPECT_EQ(window->pc_Main->count(), 1);
    EXPECT_EQ(readFile(remote.path() + "/remote.html"), QByteArray("<b>new</b>"));
}
