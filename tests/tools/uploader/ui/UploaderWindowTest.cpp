// The uploader window against a real FTP server (pyftpdlib on 127.0.0.1):
// the first connection asks for the settings and "&Save" connects; a folder
// tree goes up and down; delete and rename on the site; a wrong password
// shows the server's answer and leaves the window usable; a connection
// dropped in the middle of an upload is told and the upload resumes after
// reconnecting; closing is refused while connected.

#include "tools/uploader/ui/frmUploader.h"
#include "tools/uploader/ui/UploaderRules.h"

#include "filemanager/controls/uSTComboEdits.h"
#include "filemanager/controls/uSTControlsVNodes.h"
#include "filemanager/nodes/STDesktopVNode.h"
#include "filemanager/nodes/STFilesThread.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"
#include "shared/zbcommon/forms/FormFrame.h"
#include "tests/components/ComponentsTestSupport.h"
#include "tests/filemanager/DropDownOpen.h"
#include "tests/filemanager/ftp/FtpTestSupport.h"
#include "testing/ftpserver/PyFtpServer.h"
#include "testing/ftpserver/ScriptedFtpServer.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QThread>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <signal.h>

using zb::ftp::test::patternBytes;
using zb::ftp::test::readFile;
using zb::ftp::test::writeFile;
using zb::testing::processEventsUntil;
using zb::testing::PyFtpServer;
using zb::testing::ScriptedFtpServer;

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
        // A dialog the user leaves open for a while: answered once its
        // time has passed.
        if (const int hold = holdMs.value(name); hold > 0) {
            if (!m_held.contains(dlg)) {
                m_held.insert(dlg, QDateTime::currentMSecsSinceEpoch());
                return;
            }
            if (QDateTime::currentMSecsSinceEpoch() - m_held.value(dlg) < hold)
                return;
            holdMs.remove(name);
        }
        shown << name;
        if (const auto look = beforeAnswer.find(name); look != beforeAnswer.end())
            (*look)(dlg);
        if (name == QLatin1String("frmUploaderConfig")) {
            dlg->findChild<QLineEdit *>("edHost_Name")->setText(QStringLiteral("127.0.0.1"));
            dlg->findChild<QLineEdit *>("edHost_Port")->setText(QString::number(port));
            dlg->findChild<QLineEdit *>("edUser_Name")->setText(QStringLiteral("user"));
            dlg->findChild<QLineEdit *>("edPassword")->setText(password);
            dlg->findChild<QLineEdit *>("edHost_TimeOut")->setText(QStringLiteral("10"));
            if (autoLogon)
                dlg->findChild<QCheckBox *>("cbAutoLogon")->setChecked(*autoLogon);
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
    QHash<QString, int> holdMs;
    // Runs while the dialog of that name is up, before it is answered.
    QHash<QString, std::function<void(QDialog *)>> beforeAnswer;
    std::optional<bool> autoLogon; // the settings' "Auto Logon" box; nullopt leaves it

private:
    QTimer m_timer;
    QHash<QDialog *, qint64> m_held;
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
        // Each test starts without the window's stored layout.
        zb::platform::Registry::currentUser().deleteKey(QStringLiteral("Software\\Zembra\\Uploader\\UI"));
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
    TTUploader *open(const QString &Desc = QStringLiteral("Demo"))
    {
        window = new TTUploader(nullptr, {QStringLiteral("ID=") + siteId, QStringLiteral("DESC=") + Desc,
                                          QStringLiteral("URL=http://127.0.0.1/")});
        window->resize(1000, 600);
        window->show();
        // Message 1034 builds the panels.
        processEventsUntil([this] { return window->LeftFrame->FtpRoot() != nullptr; });
        window->RightFrame->Nodes()->SetCurrentPath({local.path()}, -1, &typeid(TSTDesktopVNode));
        return window;
    }
    void saveProfile(const QString &password, quint16 port = 0, const QString &user = QStringLiteral("user"))
    {
        TUploaderProfiler store(nullptr, UploaderPluginRoot(QStringLiteral("Software\\Zembra\\Projects"), siteId));
        store.LoadSite(QStringLiteral("default"), THostConfiguration(), QString());
        store.Site.Host_Name = QStringLiteral("127.0.0.1");
        store.Site.Host_Port = QString::number(port ? port : server->port());
        store.Site.User_Name = user;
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
    source->setText(QStringLiteral("<b>newer</b>"));
    // Cancel keeps the editor and the window open.
    boxAnswer = zb::platform::mrCancel;
    window->pc_Main->tabCloseRequested(1);
    EXPECT_EQ(window->pc_Main->count(), 2);
    boxAnswer = zb::platform::mrYes;
    window->pc_Main->tabCloseRequested(1);
    EXPECT_EQ(window->pc_Main->count(), 1);
    EXPECT_EQ(readFile(remote.path() + "/remote.html"), QByteArray("<b>newer</b>"));
    // The listing shows the file as saved.
    EXPECT_TRUE(processEventsUntil([this] {
        const int row = rowOf(window->LeftFrame, QStringLiteral("remote.html"));
        auto *node = row < 0 ? nullptr : dynamic_cast<TSTBaseFilesVNode *>(window->LeftFrame->ListView->RowData(row));
        return node && node->Size == 12;
    }, 5000));
}

// The files a site's folder holds that were written since a moment: a file
// sent again is rewritten even with the same bytes.
int rewrittenSince(const QString &dir, const QDateTime &since)
{
    int n = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        n += it.fileInfo().metadataChangeTime() >= since ? 1 : 0;
    }
    return n;
}

// A tree uploaded keeps its files' times on the site (MFMT, which the server
// lists in FEAT); "Upload changed today" then sends only the files changed
// since, and so does the overwrite question's "If changed".
TEST_F(UploaderWindow, ChangedFilesOnlyAreSentAndUploadedFilesKeepTheirTimes)
{
    const QString work = local.path() + "/work";
    // Older than half a year: a LIST would give the day only.
    const QDateTime old(QDate(2025, 3, 1), QTime(10, 20, 33));
    QStringList files;
    for (int i = 0; i < 10; ++i) {
        const QString folder = work + (i < 5 ? "/tree/a" : "/tree/b");
        QDir().mkpath(folder);
        files << folder + QStringLiteral("/f%1.html").arg(i);
        writeFile(files.last(), patternBytes(1000 + i, i));
        QFile f(files.last());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    saveProfile(QStringLiteral("secret"));
    open();
    window->RightFrame->Nodes()->SetCurrentPath({work}, -1, &typeid(TSTDesktopVNode));
    ASSERT_TRUE(connectSite());
    select(window->RightFrame, "tree");
    window->acCopyFile->trigger();
    ASSERT_TRUE(processEventsUntil([this] { return window->FtpState == sfIdle; }, 10000));
    for (const QString &file : files) {
        const QString sent = remote.path() + file.mid(work.size());
        ASSERT_TRUE(QFileInfo::exists(sent)) << sent.toStdString();
        EXPECT_EQ(QFileInfo(sent).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch()) << sent.toStdString();
    }

    // Three files change; "Upload changed today" sends those three.
    for (int i : {1, 6, 9}) {
        writeFile(files[i], patternBytes(1000 + i, 50 + i));
        if (i == 9)
            writeFile(files[i], patternBytes(2000, 77)); // another size too
    }
    QThread::msleep(20);
    QDateTime since = QDateTime::currentDateTime();
    select(window->RightFrame, "tree");
    window->ac_CopyChanged->trigger();
    ASSERT_TRUE(processEventsUntil([this] { return window->FtpState == sfIdle; }, 10000));
    EXPECT_EQ(rewrittenSince(remote.path() + "/tree", since), 3);
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(readFile(remote.path() + files[i].mid(work.size())), readFile(files[i])) << i;
    EXPECT_FALSE(answers.shown.contains(QStringLiteral("frm_FTPOverwrite"))) << "nothing to ask";

    // Nothing changed: nothing is sent.
    QThread::msleep(20);
    since = QDateTime::currentDateTime();
    select(window->RightFrame, "tree");
    window->ac_CopyChanged->trigger();
    ASSERT_TRUE(processEventsUntil([this] { return window->FtpState == sfIdle; }, 10000));
    EXPECT_EQ(rewrittenSince(remote.path() + "/tree", since), 0);

    // The overwrite question's "If changed" sends the one changed file.
    writeFile(files[3], patternBytes(1003, 99));
    QThread::msleep(20);
    since = QDateTime::currentDateTime();
    answers.overwriteAnswer = QStringLiteral("btChanged");
    select(window->RightFrame, "tree");
    window->acCopyFile->trigger();
    ASSERT_TRUE(processEventsUntil([this] { return window->FtpState == sfIdle; }, 10000));
    EXPECT_TRUE(answers.shown.contains(QStringLiteral("frm_FTPOverwrite")));
    EXPECT_EQ(rewrittenSince(remote.path() + "/tree", since), 1);
    EXPECT_EQ(readFile(remote.path() + "/tree/a/f3.html"), readFile(files[3]));
}

// A refresh of a panel frees its folder's nodes while editors of its files
// are open, and a new profile replaces the site's whole tree: each editor
// keeps its file by its path, asks about its changes under the file's name
// and saves where the file was read from.
TEST_F(UploaderWindow, EditorsOpenThroughARefreshOfTheirPanelSaveTheirOwnFile)
{
    writeFile(local.path() + "/notes.txt", "first");
    writeFile(remote.path() + "/remote.html", "<b>old</b>");
    saveProfile(QStringLiteral("secret"));
    open();
    window->RightFrame->Refresh();
    ASSERT_TRUE(connectSite());

    select(window->RightFrame, "notes.txt");
    window->acEdit->trigger();
    select(window->LeftFrame, "remote.html");
    window->acEdit->trigger();
    ASSERT_EQ(window->pc_Main->count(), 3);
    auto *localSource = window->pc_Main->widget(1)->findChild<QsciScintilla *>("Source");
    auto *siteSource = window->pc_Main->widget(2)->findChild<QsciScintilla *>("Source");
    ASSERT_TRUE(localSource && siteSource);
    TSTBaseVNode *localBefore = window->Editors[0]->GetFileNode();
    ASSERT_TRUE(localBefore);

    // Both folders read again: every node of them is new.
    window->RightFrame->Refresh();
    window->LeftFrame->Refresh();
    ASSERT_TRUE(processEventsUntil([this] { return window->FtpState == sfIdle; }, 5000));
    TSTBaseVNode *localAfter = window->Editors[0]->GetFileNode();
    ASSERT_TRUE(localAfter);
    EXPECT_EQ(localAfter->GetName(), local.path() + "/notes.txt");
    EXPECT_EQ(window->Editors[0]->GetCaption(), QStringLiteral("notes.txt"));
    ASSERT_TRUE(window->Editors[1]->GetFileNode());
    EXPECT_EQ(window->Editors[1]->GetFileNode()->GetCaption(), QStringLiteral("remote.html"));

    // The local editor saves through the refreshed tree's file.
    localSource->setText(QStringLiteral("second"));
    boxAnswer = zb::platform::mrYes;
    messages.clear();
    window->pc_Main->tabCloseRequested(1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("The text in the \"") + local.path() + "/notes.txt\" file has changed."))
        << messages[0].toStdString();
    EXPECT_EQ(readFile(local.path() + "/notes.txt"), QByteArray("second"));

    // The site's tree goes as a whole (the window disconnects and builds its
    // panels again): the site's editor has no node left and still saves to
    // the site.
    window->LeftFrame->FtpRoot()->Disconnect();
    ASSERT_TRUE(processEventsUntil([this] { return !window->Connected && window->FtpState == sfIdle; }, 5000));
    const TSTNodeGuard oldSite(window->LeftFrame->FtpRoot());
    window->ApplyProfile();
    ASSERT_TRUE(processEventsUntil([&] { return !oldSite && window->LeftFrame->FtpRoot(); }, 10000));
    EXPECT_FALSE(window->Editors[1]->GetFileNode());
    ASSERT_EQ(window->pc_Main->count(), 2);
    siteSource->setText(QStringLiteral("<b>new</b>"));
    messages.clear();
    window->pc_Main->tabCloseRequested(1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("remote.html"))) << messages[0].toStdString();
    EXPECT_EQ(window->pc_Main->count(), 1);
    EXPECT_EQ(readFile(remote.path() + "/remote.html"), QByteArray("<b>new</b>"));
}

// The window opened and closed again and again, each time connected with a
// site folder listed, the folder tree's drop-down opened in both panels and
// a folder chosen in it: every close frees the panels' nodes, tree items and
// list rows once, in their owners' order (a double or late free shows under
// the sanitizers, scripts/sanitize.sh).
TEST_F(UploaderWindow, OpensAndClosesTwentyTimesConnectedWithAListingShown)
{
    QDir(remote.path()).mkpath("docs/sub");
    writeFile(remote.path() + "/docs/page.html", "<p>page</p>");
    saveProfile(QStringLiteral("secret"));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        open();
        ASSERT_TRUE(connectSite()) << window->LeftFrame->StatusText().toStdString();
        // (The window opens in the site folder it showed last.)
        ASSERT_TRUE(window->LeftFrame->FtpRoot()->SetCurrentPath({QStringLiteral("/")}));
        ASSERT_GE(rowOf(window->LeftFrame, "docs"), 0);
        ASSERT_TRUE(window->LeftFrame->FtpRoot()->SetCurrentPath({QStringLiteral("/docs/")}));
        ASSERT_GE(rowOf(window->LeftFrame, "page.html"), 0);
        for (TCustomDrivePanel *panel : {window->LeftFrame, window->RightFrame}) {
            TSTDropDownEdit *edit = panel->STDropDownEdit;
            zb::filemanager::test::whileOpen(*edit, edit->Button(0), [&] {
                auto *tree = panel->TreeView;
                if (HTREEITEM top = tree->topLevelItem(0))
                    tree->Items->SetSelected(top);
                edit->Popup()->ClosePopup(true);
            });
        }
        if (round % 2 == 0)
            window->LeftFrame->ListView->Items->SetSelected(rowOf(window->LeftFrame, "page.html"));
        window->btn_Connect->defaultAction()->trigger();
        ASSERT_TRUE(processEventsUntil([this] { return !window->Connected; }));
        ASSERT_TRUE(window->close());
        ASSERT_TRUE(processEventsUntil([this] { return window.isNull(); }));
    }
}

// Windows -> Close All: three uploader windows in one MDI area, one of them
// with an editor open, two with a site listed, all close together.
TEST_F(UploaderWindow, CloseAllClosesThreeWindowsOfOneArea)
{
    writeFile(local.path() + "/notes.txt", "notes");
    saveProfile(QStringLiteral("secret"));
    QMdiArea area;
    area.resize(1200, 800);
    area.show();
    QList<QPointer<TTUploader>> windows;
    for (int i = 0; i < 3; ++i) {
        auto *w = new TTUploader(nullptr, {QStringLiteral("ID=") + siteId, QStringLiteral("DESC=Demo"),
                                           QStringLiteral("URL=http://127.0.0.1/")});
        area.addSubWindow(w)->showMaximized();
        windows << w;
        ASSERT_TRUE(processEventsUntil([w] { return w->LeftFrame->FtpRoot() != nullptr; }));
        w->RightFrame->Nodes()->SetCurrentPath({local.path()}, -1, &typeid(TSTDesktopVNode));
        window = w;
        if (i < 2) {
            ASSERT_TRUE(connectSite());
            window->btn_Connect->defaultAction()->trigger();
            ASSERT_TRUE(processEventsUntil([this] { return !window->Connected; }));
        } else {
            select(window->RightFrame, "notes.txt");
            window->acEdit->trigger();
            ASSERT_EQ(window->pc_Main->count(), 2);
        }
    }
    area.closeAllSubWindows();
    EXPECT_TRUE(processEventsUntil([&] {
        return std::all_of(windows.begin(), windows.end(), [](const QPointer<TTUploader> &w) { return w.isNull(); });
    }));
    EXPECT_TRUE(area.subWindowList().isEmpty());
}

// A confirmation left open past the server's idle limit: the server has
// closed the session meanwhile; OK opens it again (logs on, goes back to
// the folder) and the upload goes on into that folder.
TEST_F(UploaderWindow, AConfirmationLeftOpenPastTheServersIdleLimitReconnectsAndUploads)
{
    server = std::make_unique<PyFtpServer>(remote.path(), QStringLiteral("user"), QStringLiteral("secret"), 1);
    ASSERT_TRUE(server->isListening()) << server->errorText().toStdString();
    answers.port = server->port();
    QDir(remote.path()).mkpath("docs");
    saveProfile(QStringLiteral("secret"));
    open();
    ASSERT_TRUE(connectSite()) << window->LeftFrame->StatusText().toStdString();
    ASSERT_TRUE(window->LeftFrame->FtpRoot()->SetCurrentPath({QStringLiteral("/docs/")}));
    select(window->RightFrame, "site");
    answers.holdMs.insert(QStringLiteral("frm_FTPCopyFiles"), 2500);
    window->acCopyFile->trigger();
    EXPECT_TRUE(answers.shown.contains(QStringLiteral("frm_FTPCopyFiles")));
    EXPECT_EQ(readFile(remote.path() + "/docs/site/index.html"), patternBytes(300, 1));
    EXPECT_EQ(readFile(remote.path() + "/docs/site/img/logo.gif"), patternBytes(4000, 3));
    EXPECT_TRUE(window->Connected);
    EXPECT_EQ(window->lb_State->text(), QStringLiteral("Ready"));
    EXPECT_NE(window->LeftFrame->StatusColor(), QColor(Qt::red)) << window->LeftFrame->StatusText().toStdString();
    EXPECT_GE(rowOf(window->LeftFrame, "site"), 0);
}

// A site whose listing never ends: the folder shows the entries read up to
// the bound (16 MiB, or what the profile's "MaxListingSize" says in KB), the
// transfer is broken off there, the status line says why, and the session
// goes on.
TEST_F(UploaderWindow, AnEndlessListingStopsAtTheBoundWithAMessage)
{
    // 2,000 entries of one length, over and over.
    QByteArray block;
    for (int i = 0; i < 2000; ++i)
        block += QStringLiteral("-rw-r--r--   1 user  group  %1 Jan 01  2024 page%2.html\r\n")
                     .arg(1000 + i)
                     .arg(i, 5, 10, QLatin1Char('0'))
                     .toUtf8();
    const qint64 line = block.size() / 2000;
    const struct { const char *name; int settingKb; qint64 bound; } rows[] = {
        {"the default bound", 0, 16 * 1024 * 1024}, {"the profile's bound", 64, 64 * 1024}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedFtpServer ftp;
        ScriptedFtpServer::Transfer endless;
        endless.data = block;
        endless.repeatUpTo = qint64(1) << 30;
        ftp.setTransfer("LIST", endless);
        answers.port = ftp.port();
        saveProfile(QStringLiteral("secret"), ftp.port());
        zb::platform::Registry::currentUser()
            .openKey(UploaderPluginRoot(QStringLiteral("Software\\Zembra\\Projects"), siteId)
                         + QStringLiteral("\\Profiles\\default"),
                     true)
            .writeDword(QStringLiteral("MaxListingSize"), quint32(row.settingKb));
        open();
        ASSERT_TRUE(connectSite()) << window->LeftFrame->StatusText().toStdString();
        const qint64 whole = std::min<qint64>(row.bound / line, 2000);
        EXPECT_EQ(window->LeftFrame->ListView->Items->Count, whole);
        EXPECT_TRUE(window->LeftFrame->StatusText().contains(
            QStringLiteral("is longer than %1 KB").arg(row.bound / 1024)))
            << window->LeftFrame->StatusText().toStdString();
        EXPECT_TRUE(ftp.waitForCommand("ABOR"));
        EXPECT_TRUE(window->Connected);
        // The session goes on: the folder reads again.
        window->LeftFrame->Refresh();
        EXPECT_TRUE(ftp.waitForCommand("LIST", 5000, 2));
        EXPECT_TRUE(window->Connected);
        window->btn_Connect->defaultAction()->trigger();
        ASSERT_TRUE(processEventsUntil([this] { return !window->Connected; }));
        ASSERT_TRUE(window->close());
        ASSERT_TRUE(processEventsUntil([this] { return window.isNull(); }));
    }
}

// The path edit shows the folder shown, whether it was opened from the list,
// through its parent row or by a typed path (Enter); a typed folder that
// cannot be opened is told and the edit shows the folder shown again. The
// same on the site.
TEST_F(UploaderWindow, ThePathEditShowsTheFolderShownAndOpensATypedOne)
{
    QDir(remote.path()).mkpath("docs/sub");
    saveProfile(QStringLiteral("secret"));
    open();
    TCustomDrivePanel *panel = window->RightFrame;
    auto *list = panel->ListView;
    auto *edit = panel->STDropDownEdit;
    const auto doubleClick = [&](const QString &caption) {
        const int row = caption.isEmpty() ? 0 : rowOf(panel, caption);
        ASSERT_GE(row, 0) << caption.toStdString();
        const QRect r = list->visualRect(list->model()->index(row, 0));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    };
    const auto type = [&](const QString &text) {
        edit->setFocus();
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    };
    EXPECT_EQ(edit->text(), local.path());
    doubleClick(QStringLiteral("site"));
    EXPECT_EQ(edit->text(), local.path() + "/site");
    doubleClick(QStringLiteral("img"));
    EXPECT_EQ(edit->text(), local.path() + "/site/img");
    doubleClick(QString());  // "[ .. ]"
    EXPECT_EQ(edit->text(), local.path() + "/site");

    const struct { const char *typed; QString shown; bool ok; } rows[] = {
        {"img", local.path() + "/site/img", true},
        {"..", local.path() + "/site", true},
        {"img/../../site/img", local.path() + "/site/img", true},
        {"", local.path() + "/site/img", true},
        {"/no/such/folder", local.path() + "/site/img", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        const QString typed = row.typed == QLatin1String("img/../../site/img") ? local.path() + "/site/img/../../site/img"
                                                                           : QString::fromLatin1(row.typed);
        type(typed);
        EXPECT_EQ(edit->text(), row.shown);
        EXPECT_EQ(panel->CurrentNode()->GetName(), row.shown);
        if (!row.ok) {
            EXPECT_EQ(panel->StatusText(), QStringLiteral("The folder \"/no/such/folder\" cannot be opened."));
            EXPECT_EQ(panel->StatusColor(), QColor(Qt::red));
        }
    }

    ASSERT_TRUE(connectSite());
    panel = window->LeftFrame;
    list = panel->ListView;
    edit = panel->STDropDownEdit;
    EXPECT_EQ(edit->text(), QStringLiteral("/"));
    doubleClick(QStringLiteral("docs"));
    EXPECT_EQ(edit->text(), QStringLiteral("/docs/"));
    type(QStringLiteral("sub"));
    EXPECT_EQ(edit->text(), QStringLiteral("/docs/sub/"));
    type(QStringLiteral("/"));
    EXPECT_EQ(edit->text(), QStringLiteral("/"));
}

// A site, folder and file names holding markup are shown as the text they
// are: the caption, both panels' lists, path boxes, path labels and status
// lines, and every tip of the window.
TEST_F(UploaderWindow, NamesHoldingMarkupAreShownAsText)
{
    // (a file name holds no "/": markup without closing tags)
    const QString markup = QStringLiteral("Hosting & <b>web");
    const QString page = QStringLiteral("<i>page.html");
    QDir(remote.path()).mkpath(markup);
    writeFile(remote.path() + u'/' + markup + u'/' + page, "x");
    QDir(local.path()).mkpath(markup);
    writeFile(local.path() + u'/' + markup + u'/' + page, "x");
    saveProfile(QStringLiteral("secret"));
    open(markup);
    EXPECT_TRUE(window->windowTitle().contains(markup));
    ASSERT_TRUE(connectSite());
    const auto rows = [](TCustomDrivePanel *panel) {
        QStringList out;
        for (int i = 0; i < panel->ListView->Items->Count; ++i)
            out << panel->ListView->Items->GetCaption(i);
        return out.join(u'|').toStdString();
    };
    for (TCustomDrivePanel *panel : {window->LeftFrame, window->RightFrame}) {
        ASSERT_TRUE(processEventsUntil([&] { return rowOf(panel, markup) >= 0; })) << rows(panel);
        panel->STDropDownEdit->setFocus();
        panel->STDropDownEdit->setText(markup);
        QTest::keyClick(panel->STDropDownEdit, Qt::Key_Return);
        EXPECT_TRUE(processEventsUntil([&] { return rowOf(panel, page) >= 0; }))
            << rows(panel);
        EXPECT_TRUE(panel->STDropDownEdit->text().contains(markup)) << panel->STDropDownEdit->text().toStdString();
    }
    zb::testing::saveScreenshot(window, QStringLiteral("uploader-markup"));
    for (const QString &text : {markup, page}) {
        const QStringList shown = zb::testing::markupShownAsMarkup(window, text);
        EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    }
}

// Editing a row's name and leaving it as it was renames nothing and says
// nothing, also when the edit ends because an upload starts.
TEST_F(UploaderWindow, ANameEditLeftAsItWasIsNoRename)
{
    writeFile(remote.path() + "/a.txt", "a");
    saveProfile(QStringLiteral("secret"));
    open();
    ASSERT_TRUE(connectSite());
    for (TCustomDrivePanel *panel : {window->RightFrame, window->LeftFrame}) {
        const QString name = panel == window->RightFrame ? QStringLiteral("site") : QStringLiteral("a.txt");
        SCOPED_TRACE(name.toStdString());
        select(panel, name);
        auto *list = panel->ListView;
        list->setCurrentIndex(list->model()->index(rowOf(panel, name), 0));
        window->acRename->trigger();
        auto *editor = qobject_cast<QLineEdit *>(list->GetEditHandle());
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->text(), name);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_FALSE(panel->StatusText().contains(QStringLiteral("Code: 17"))) << panel->StatusText().toStdString();
        EXPECT_NE(panel->StatusColor(), QColor(Qt::red)) << panel->StatusText().toStdString();
        EXPECT_GE(rowOf(panel, name), 0);
    }
    // An edit still open when an upload starts ends as it was.
    select(window->RightFrame, "site");
    auto *list = window->RightFrame->ListView;
    list->setCurrentIndex(list->model()->index(rowOf(window->RightFrame, "site"), 0));
    window->acRename->trigger();
    ASSERT_TRUE(list->GetEditHandle());
    window->acCopyFile->trigger();
    EXPECT_EQ(readFile(remote.path() + "/site/index.html"), patternBytes(300, 1));
    EXPECT_NE(window->RightFrame->StatusColor(), QColor(Qt::red)) << window->RightFrame->StatusText().toStdString();
    EXPECT_NE(window->LeftFrame->StatusColor(), QColor(Qt::red)) << window->LeftFrame->StatusText().toStdString();
    EXPECT_TRUE(QFileInfo::exists(local.path() + "/site/index.html"));
}

// The progress strip of an upload tells each file's share and bytes and the
// whole job's as the bytes go ("75%, 4,718,592 bytes from 6,291,456 are
// copied"), from a file's start on: while the overwrite question for a file
// waits, its line reads "0%, 0 bytes from 6,291,456", never empty numbers.
TEST_F(UploaderWindow, TheProgressStripCountsTheBytesOfAnUpload)
{
    const QByteArray big = patternBytes(6 * 1024 * 1024, 5);
    writeFile(local.path() + "/site/big.bin", big);
    QDir(remote.path()).mkpath("site");
    writeFile(remote.path() + "/site/big.bin", patternBytes(6 * 1024 * 1024, 6));
    saveProfile(QStringLiteral("secret"));
    open();
    ASSERT_TRUE(connectSite());
    QStringList one, total;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        for (auto *panel : window->CommandPanel->findChildren<TSTProgressPanel *>()) {
            // (By name: a panel being made or going has no labels.)
            auto *oneFile = panel->findChild<QLabel *>(QStringLiteral("lbOneFile"));
            auto *common = panel->findChild<QLabel *>(QStringLiteral("lbCommon"));
            if (!oneFile || !common)
                continue;
            const QString a = oneFile->text(), b = common->text();
            if (!a.isEmpty() && (one.isEmpty() || one.last() != a))
                one << a;
            if (!b.isEmpty() && (total.isEmpty() || total.last() != b))
                total << b;
        }
    });
    sample.start(0);
    answers.holdMs.insert(QStringLiteral("frm_FTPOverwrite"), 300);
    select(window->RightFrame, "site");
    window->acCopyFile->trigger();
    sample.stop();
    ASSERT_TRUE(readFile(remote.path() + "/site/big.bin") == big);
    EXPECT_TRUE(answers.shown.contains(QStringLiteral("frm_FTPOverwrite")));
    EXPECT_TRUE(one.contains(QStringLiteral("0%, 0 bytes from 6,291,456 are copied"))) << one.join(" | ").toStdString();
    const QRegularExpression filled(QStringLiteral("^\\d+%, [\\d,]+ bytes from [\\d,]+ are copied$"));
    const QRegularExpression wholeJob(QStringLiteral("^Total: \\d+%, [\\d,]+ bytes from [\\d,]+ are copied$"));
    for (const QString &line : std::as_const(one))
        EXPECT_TRUE(filled.match(line).hasMatch()) << line.toStdString();
    for (const QString &line : std::as_const(total))
        EXPECT_TRUE(wholeJob.match(line).hasMatch()) << line.toStdString();
}

// The copy's progress window is a part of the uploader window, in the strip
// under its panels, never a window of its own at the screen's corner.
TEST_F(UploaderWindow, TheCopyProgressShowsInsideTheUploaderWindow)
{
    writeFile(local.path() + "/site/big.bin", patternBytes(1024 * 1024, 5));
    QDir(remote.path()).mkpath("site");
    writeFile(remote.path() + "/site/big.bin", patternBytes(1024 * 1024, 6));
    saveProfile(QStringLiteral("secret"));
    open();
    ASSERT_TRUE(connectSite());
    // While the overwrite question waits, the job's window is up.
    int seen = 0;
    answers.beforeAnswer.insert(QStringLiteral("frm_FTPOverwrite"), [&](QDialog *) {
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_EQ(dynamic_cast<TSTProgressPanel *>(w), nullptr) << "a progress window of its own";
        // (The window class has no meta-object of its own: found by its type.)
        for (QWidget *child : window->findChildren<QWidget *>()) {
            auto *panel = dynamic_cast<TSTProgressPanel *>(child);
            if (!panel || !panel->isVisible())
                continue;
            ++seen;
            EXPECT_FALSE(panel->isWindow());
            EXPECT_EQ(panel->parentWidget(), window->CommandPanel);
            const QRect inWindow(panel->mapTo(window, QPoint(0, 0)), panel->size());
            EXPECT_TRUE(window->rect().contains(inWindow)) << inWindow.x() << "," << inWindow.y();
            EXPECT_GE(window->CommandPanel->height(), panel->height());
            // Its caption is the job's, in the window.
            auto *caption = panel->findChild<QLabel *>(QStringLiteral("lbCaption"));
            ASSERT_TRUE(caption);
            EXPECT_TRUE(caption->text().startsWith(QStringLiteral("Copying: "))) << caption->text().toStdString();
        }
    });
    select(window->RightFrame, "site");
    window->acCopyFile->trigger();
    EXPECT_TRUE(answers.shown.contains(QStringLiteral("frm_FTPOverwrite")));
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(readFile(remote.path() + "/site/big.bin"), patternBytes(1024 * 1024, 5));
}

// "&Save" of " Connection Settings " writes the profile and rebuilds both
// panels with it; it connects only when "Auto Logon on Uploader start" is on
// (the dialog that Connect opens goes on connecting: the first test).
// A profile saved with an empty password connects as it is (an anonymous
// log-on wants none); the settings dialog asks for a password only once the
// server has refused the log-on without one, and its "&Save" connects.
TEST_F(UploaderWindow, ASavedProfileWithoutAPasswordConnectsAndIsAskedForOneOnlyAfterARefusal)
{
    struct Case
    {
        const char *name;
        QString user;
        bool refused; // the server wants a password of this user
    };
    const Case cases[] = {
        {"anonymous log-on", QStringLiteral("anonymous"), false},
        {"a user the server knows", QStringLiteral("user"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        siteId = QStringLiteral("w%1").arg(++s_site);
        saveProfile(QString(), 0, c.user);
        open();
        answers.shown.clear();
        window->btn_Connect->defaultAction()->trigger();
        if (c.refused) {
            ASSERT_TRUE(processEventsUntil(
                [this] { return window->LeftFrame->StatusText().contains(QStringLiteral("530")); }, 10000))
                << window->LeftFrame->StatusText().toStdString();
            EXPECT_FALSE(window->Connected);
            EXPECT_TRUE(answers.shown.isEmpty()) << answers.shown.join(u',').toStdString();
            // Connect again: the dialog asks, and its "&Save" connects.
            ASSERT_TRUE(connectSite()) << window->LeftFrame->StatusText().toStdString();
            EXPECT_EQ(answers.shown, QStringList({QStringLiteral("frmUploaderConfig")}));
            EXPECT_EQ(window->Site.Password, QStringLiteral("secret"));
        } else {
            EXPECT_TRUE(processEventsUntil([this] { return window->Connected && window->FtpState == sfIdle; }, 10000))
                << window->LeftFrame->StatusText().toStdString();
            EXPECT_TRUE(answers.shown.isEmpty()) << answers.shown.join(u',').toStdString();
            EXPECT_EQ(window->LeftFrame->FtpRoot()->GetUserName(), c.user);
        }
        if (TSTBaseFTPVNode *ftp = window->LeftFrame->FtpRoot(); ftp && ftp->Connected())
            ftp->Disconnect();
        window->close();
        ASSERT_TRUE(processEventsUntil([this] { return window.isNull(); }, 5000));
    }
}

TEST_F(UploaderWindow, SavedConnectionSettingsConnectOnlyWithAutoLogon)
{
    for (const bool autoLogon : {false, true}) {
        SCOPED_TRACE(autoLogon ? "Auto Logon" : "no Auto Logon");
        siteId = QStringLiteral("w%1").arg(++s_site);
        open();
        ASSERT_FALSE(window->Connected);
        ASSERT_NE(window->LeftFrame->FtpRoot()->GetFTPPort(), QString::number(server->port()));
        answers.autoLogon = autoLogon;
        window->acProfile->trigger();
        EXPECT_EQ(answers.shown.count(QStringLiteral("frmUploaderConfig")), 1);
        answers.shown.clear();
        // The panels are rebuilt with the saved values (and connect or not
        // within that).
        ASSERT_TRUE(processEventsUntil([this] {
            TSTBaseFTPVNode *ftp = window->LeftFrame->FtpRoot();
            return ftp && ftp->GetFTPPort() == QString::number(server->port());
        }));
        if (autoLogon) {
            EXPECT_TRUE(processEventsUntil([this] { return window->Connected && window->FtpState == sfIdle; }, 10000))
                << window->LeftFrame->StatusText().toStdString();
            EXPECT_EQ(window->lb_State->text(), QStringLiteral("Ready"));
        } else {
            EXPECT_FALSE(window->Connected);
            EXPECT_EQ(window->FtpState, sfIdle);
            EXPECT_EQ(window->lb_State->text(), QStringLiteral("Offline"));
            EXPECT_TRUE(window->acConnect->isEnabled());
        }
        EXPECT_TRUE(answers.shown.isEmpty()) << answers.shown.join(u',').toStdString();
        if (TSTBaseFTPVNode *ftp = window->LeftFrame->FtpRoot(); ftp && ftp->Connected())
            ftp->Disconnect();
        window->close();
        ASSERT_TRUE(processEventsUntil([this] { return window.isNull(); }, 5000));
    }
}

// The window at the size it has in the host at 960 x 768 (maximized under
// the main window's bars and the Messenger): no caption is cut short
// offline, connected with either panel active (the copy button says
// "Upload" or "Download", the connect button "Connect" or "Disconnect") or
// while a transfer can be cancelled.
// A panel's file commands stand beside its other buttons where the panel has
// room and wholly under them where it has not; none goes behind the bar's
// extension button (the host's 960-pixel first size is checked with the
// host's tool frames).
TEST_F(UploaderWindow, APanelsFileCommandsShowBesideOrUnderTheOtherButtons)
{
    open();
    // The stored placement comes after the first show.
    QCoreApplication::processEvents();
    for (const int width : {1900, 0, 1900}) {
        SCOPED_TRACE(width);
        // 0: the narrowest the window allows.
        window->resize(width, 478);
        QCoreApplication::processEvents();
        for (TCustomDrivePanel *panel : {window->LeftFrame, window->RightFrame}) {
            const bool beside = panel->FileToolbar->x() > panel->TBToolbar1->x();
            if (width > 0) {
                EXPECT_TRUE(beside);
            }
            if (!beside) {
                EXPECT_GT(panel->FileToolbar->y(), panel->TBToolbar1->geometry().bottom());
            }
            for (QAction *a : {panel->ac_ViewFile, panel->ac_EditFile, panel->ac_DeleteFiles, panel->ac_Property}) {
                QWidget *button = panel->FileToolbar->widgetForAction(a);
                ASSERT_TRUE(button);
                EXPECT_TRUE(button->isVisible()) << a->text().toStdString();
            }
        }
        const QStringList hidden = zb::testing::controlsBehindExtension(window);
        EXPECT_TRUE(hidden.isEmpty()) << hidden.join(u'\n').toStdString();
    }
}

// Each panel keeps its own column widths, the site's columns too (they come
// with the connection), over five reopenings: both lists are "ListView",
// and the one written last was all that came back, for both.
TEST_F(UploaderWindow, EachPanelsColumnWidthsComeBackOverFiveReopenings)
{
    saveProfile(QStringLiteral("secret"));
    // Name, Size, Date; the site's list adds Link path and Attributes.
    const QList<int> localWidths = {231, 71, 143}, siteWidths = {187, 97, 151, 89, 77};
    for (int round = 0; round <= 5; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round));
        open();
        zb::common::TFormStorage *storage = zb::common::PluginFormStorage(window);
        ASSERT_TRUE(storage);
        ASSERT_TRUE(processEventsUntil([&] { return storage->Applied(); }, 60000));
        ASSERT_TRUE(connectSite()) << window->LeftFrame->StatusText().toStdString();
        QHeaderView *localHeader = window->RightFrame->ListView->header();
        QHeaderView *siteHeader = window->LeftFrame->ListView->header();
        ASSERT_EQ(localHeader->count(), localWidths.size());
        ASSERT_EQ(siteHeader->count(), siteWidths.size());
        if (round == 0) {
            // as dragging the dividers sets them
            for (int i = 0; i < localWidths.size(); ++i)
                localHeader->resizeSection(i, localWidths[i]);
            for (int i = 0; i < siteWidths.size(); ++i)
                siteHeader->resizeSection(i, siteWidths[i]);
        }
        for (int i = 0; i < localWidths.size(); ++i)
            EXPECT_EQ(localHeader->sectionSize(i), localWidths[i]) << "local column " << i;
        for (int i = 0; i < siteWidths.size(); ++i)
            EXPECT_EQ(siteHeader->sectionSize(i), siteWidths[i]) << "site column " << i;
        window->btn_Connect->defaultAction()->trigger();
        ASSERT_TRUE(processEventsUntil([this] { return !window->Connected; }, 60000));
        ASSERT_TRUE(window->close());
        ASSERT_TRUE(processEventsUntil([this] { return window.isNull(); }, 60000));
    }
}

TEST_F(UploaderWindow, NoCaptionIsCutShortOfflineOrConnected)
{
    saveProfile(QStringLiteral("secret"));
    open();
    window->resize(960, 478);
    const auto check = [this](const char *State) {
        QCoreApplication::processEvents();
        zb::testing::saveScreenshot(window, QStringLiteral("uploader-") + QLatin1String(State));
        const QStringList cut = zb::testing::textsCutShort(window);
        EXPECT_TRUE(cut.isEmpty()) << State << ":\n" << cut.join(u'\n').toStdString();
    };
    check("offline");
    const QStringList hidden = zb::testing::controlsBehindExtension(window);
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join(u'\n').toStdString();
    ASSERT_TRUE(connectSite());
    window->RightFrame->Activate();
    check("connected-local");
    EXPECT_EQ(window->btn_Copy->text(), window->ac_Upload->text());
    EXPECT_EQ(window->btn_Connect->text(), window->LeftFrame->ac_FTPDisconnect->text());
    window->LeftFrame->Activate();
    check("connected-site");
    EXPECT_EQ(window->btn_Copy->text(), window->ac_Download->text());
    window->btn_Copy->setDefaultAction(window->LeftFrame->ac_FTPCancel);
    check("cancel");
}
