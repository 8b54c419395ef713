// The account dialogs: what enables OK, the locked e-mail of the log-on, the
// links' messages to the main window, and the forgotten-password dialog
// opened over the log-on dialog.
#include "host/ui/MainAccount.h"
#include "host/ui/uAccountDialogs.h"

#include "tests/shared/zbcommon/QtPrinters.h"

#include "host/datas/uDatas.h"
#include "host/ui/Main.h"
#include "host/core/LauncherServices.h"
#include "host/ui/Dialogs.h"
#include "host/ui/controls/TEditPopupMenu.h"
#include "host/ui/controls/TLinkLabel.h"

#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolBar>

#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/ServerComponents.h"
#include "testing/datacentre/LocalDataCentre.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtCore/QProcess>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QStatusBar>

#include <gtest/gtest.h>

using namespace zb::host;

namespace {

// Keeps what the dialogs post to "the main window".
class Receiver : public QObject, public zb::platform::MessageTarget
{
public:
    QList<std::tuple<zb::platform::UINT, QString, zb::platform::LPARAM>> got;
    bool handleMessage(zb::platform::UINT m, zb::platform::WPARAM w, zb::platform::LPARAM l,
                       zb::platform::LRESULT &) override
    {
        QString text;
        if (m == WM_FORGOT_MASTER && w) {
            std::unique_ptr<char[]> buffer(reinterpret_cast<char *>(w));
            text = QString::fromUtf8(buffer.get());
        }
        got.append({m, text, l});
        return true;
    }
};

void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton);
}

TEST(AccountDialogs, OkFollowsTheFields)
{
    TfrmChPass ch;
    EXPECT_FALSE(ch.btnOK()->isEnabled()); // equal empty texts, but nothing edited yet
    ch.edNewPass()->setText(QStringLiteral("a"));
    EXPECT_FALSE(ch.btnOK()->isEnabled());
    ch.edNewPassCfm()->setText(QStringLiteral("a"));
    EXPECT_TRUE(ch.btnOK()->isEnabled());
    ch.edNewPassCfm()->setText(QStringLiteral("A"));
    EXPECT_FALSE(ch.btnOK()->isEnabled()); // letter case counts
    ch.edNewPass()->clear();
    ch.edNewPassCfm()->clear();
    EXPECT_TRUE(ch.btnOK()->isEnabled()); // typed and erased: equal
    EXPECT_EQ(ch.HelpContext(), 20100);

    TfrmForgotPass forgot;
    EXPECT_FALSE(forgot.btnOK()->isEnabled());
    forgot.edUsername()->setText(QStringLiteral("x"));
    EXPECT_TRUE(forgot.btnOK()->isEnabled());

    Receiver main;
    TfrmMaster master(QStringLiteral("42"), zb::platform::handleOf(&main));
    EXPECT_FALSE(master.btnOK()->isEnabled());
    EXPECT_TRUE(master.chbSavePass()->isChecked());
    master.edMaster()->setText(QStringLiteral("m"));
    EXPECT_TRUE(master.btnOK()->isEnabled());
    EXPECT_EQ(master.edMaster()->echoMode(), QLineEdit::Password);
    // The link needs only the site's id: the main window gets a copy of it.
    master.edMaster()->clear();
    click(master.lbForgot());
    QCoreApplication::processEvents();
    ASSERT_EQ(main.got.size(), 1);
    EXPECT_EQ(std::get<0>(main.got[0]), WM_FORGOT_MASTER);
    EXPECT_EQ(std::get<1>(main.got[0]), QStringLiteral("42"));
    EXPECT_EQ(std::get<2>(main.got[0]), 3);
}

// The log-on fields and the master password open the host's shared edit
// menu, enabled by the field's state; a password field gives nothing out.
TEST(AccountDialogs, TextFieldsUseTheSharedEditMenu)
{
    TEditPopupMenu shared;
    ASSERT_EQ(TEditPopupMenu::Shared(), &shared);
    TLoginForm login(0);
    TfrmMaster master(QStringLiteral("7"), 0);
    for (QLineEdit *e : {login.edUsername(), login.edPassword(), master.edMaster()})
        EXPECT_EQ(e->contextMenuPolicy(), Qt::CustomContextMenu) << qPrintable(e->objectName());

    auto enabled = [&] {
        QString out;
        for (QAction *a : {shared.miUndo, shared.miCut, shared.miCopy, shared.miPaste, shared.miDelete, shared.miSelectAll})
            out += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return out;
    };
    QGuiApplication::clipboard()->clear();
    QLineEdit *user = login.edUsername();
    shared.Prepare(user);
    EXPECT_EQ(enabled(), QStringLiteral("000000")); // empty, nothing to paste
    user->setText(QStringLiteral("web@master.test"));
    user->setSelection(0, 3);
    shared.Prepare(user);
    EXPECT_EQ(enabled(), QStringLiteral("011011")); // set by program: no undo
    shared.miCut->trigger();
    EXPECT_EQ(user->text(), QStringLiteral("@master.test"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("web"));
    shared.Prepare(user);
    EXPECT_EQ(enabled(), QStringLiteral("100101"));
    shared.miUndo->trigger();
    EXPECT_EQ(user->text(), QStringLiteral("web@master.test"));

    QLineEdit *pass = master.edMaster();
    pass->setText(QStringLiteral("secret"));
    pass->selectAll();
    shared.Prepare(pass);
    EXPECT_FALSE(shared.miCut->isEnabled());
    EXPECT_FALSE(shared.miCopy->isEnabled());
    EXPECT_TRUE(shared.miDelete->isEnabled());
    EXPECT_TRUE(shared.miPaste->isEnabled());
    shared.miPaste->trigger();
    EXPECT_EQ(pass->text(), QStringLiteral("web"));

    // a right click opens the shared menu on the field
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(QApplication::activePopupWidget(), &shared);
        EXPECT_EQ(shared.Target(), login.edPassword());
        shared.close();
    });
    Q_EMIT login.edPassword()->customContextMenuRequested(QPoint(2, 2));
}

TEST(AccountDialogs, LogOnLocksAStoredEMail)
{
    Receiver main;
    TLoginForm login(zb::platform::handleOf(&main));
    login.show();
    login.SetUser(QStringLiteral("web@master.test"), false);
    EXPECT_TRUE(login.UserLocked());
    EXPECT_TRUE(login.btEditEMail()->isEnabled());
    EXPECT_FALSE(login.chbAutoLogin()->isChecked());
    EXPECT_EQ(login.edPassword()->echoMode(), QLineEdit::Password);
    login.btShowPass()->click();
    EXPECT_EQ(login.edPassword()->echoMode(), QLineEdit::Normal);
    login.btShowPass()->click();
    EXPECT_EQ(login.edPassword()->echoMode(), QLineEdit::Password);

    login.btEditEMailClick();
    EXPECT_FALSE(login.UserLocked());
    EXPECT_FALSE(login.btEditEMail()->isEnabled());
    login.edUsername()->clear();
    login.edUsernameExit();
    EXPECT_FALSE(login.UserLocked());
    EXPECT_FALSE(login.btEditEMail()->isEnabled());
    login.edUsername()->setText(QStringLiteral("other@master.test"));
    login.edUsernameExit();
    EXPECT_TRUE(login.UserLocked());
    EXPECT_TRUE(login.btEditEMail()->isEnabled());

    click(login.lbForgot());
    QCoreApplication::processEvents();
    ASSERT_EQ(main.got.size(), 1);
    EXPECT_EQ(std::get<0>(main.got[0]), WM_FORGOT_PASSWORD);

    TLoginForm empty(zb::platform::handleOf(&main));
    empty.SetUser(QString(), true);
    EXPECT_FALSE(empty.UserLocked());
    EXPECT_FALSE(empty.btEditEMail()->isEnabled());
    EXPECT_TRUE(empty.chbAutoLogin()->isChecked());
}

TEST(AccountDialogs, ForgottenPasswordOverTheLogOnProposesTheTypedEMail)
{
    THostSettings settings = DefaultHostSettings();
    TDatas datas(settings);
    THostForm form({QStringLiteral("/noplugins")}, &datas);
    ASSERT_TRUE(form.Account());
    THostAccountUi ui(form);
    QString proposed;
    bool sawForgot = false;
    QTimer::singleShot(0, [&] {
        auto *login = qobject_cast<TLoginForm *>(QApplication::activeModalWidget());
        ASSERT_TRUE(login);
        login->edUsername()->setText(QStringLiteral("typed@master.test"));
        QTimer::singleShot(0, [&, login] {
            auto *forgot = qobject_cast<TfrmForgotPass *>(QApplication::activeModalWidget());
            if (forgot) {
                sawForgot = true;
                proposed = forgot->edUsername()->text();
                forgot->reject();
            }
            QTimer::singleShot(0, login, &QDialog::reject);
        });
        QString email; // nothing stored
        EXPECT_FALSE(ui.ForgotPasswordDialog(email));
    });
    TUserInfo user;
    EXPECT_FALSE(ui.LoginDialog(user));
    EXPECT_TRUE(sawForgot);
    EXPECT_EQ(proposed, QStringLiteral("typed@master.test"));
}

// Answers each Log On dialog as it shows (polled: the dialog runs a loop of its own).
class LogOnAnswers
{
public:
    explicit LogOnAnswers(std::function<void(TLoginForm *)> answer) : m_answer(std::move(answer))
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto *login = qobject_cast<TLoginForm *>(QApplication::activeModalWidget());
            if (!login || !login->isVisible())
                return;
            ++count;
            m_answer(login);
        });
        m_poll.start();
    }
    int count = 0; // dialogs seen

private:
    std::function<void(TLoginForm *)> m_answer;
    QTimer m_poll;
};

void logOnAsDemo(TLoginForm *login)
{
    login->edUsername()->setText(QStringLiteral("demo@zembra.test"));
    login->edPassword()->setText(QStringLiteral("demo"));
    login->accept();
}

// The demo account at a data centre of the test's own, remembered with its
// password ("Remember my password").
std::unique_ptr<zb::testing::LocalDataCentre> demoDataCentre()
{
    QString error;
    EXPECT_TRUE(zb::testing::registerModules({"libTavrin.so", "libTormel.so"}, &error)) << qPrintable(error);
    auto dc = std::make_unique<zb::testing::LocalDataCentre>(true);
    EXPECT_TRUE(dc->start(&error)) << qPrintable(error);
    TUserInfo user;
    user.UserName = QStringLiteral("demo@zembra.test");
    user.Password = QStringLiteral("demo");
    user.AutoLogin = WordBool16True;
    TTavrinProvider().WriteUser(user);
    return dc;
}

// The main window with the data module: its log-on action mirrors the demo
// account through the window's own messages and shows the connection.
TEST(AccountWindow, LogOnFromTheWindowMirrorsTheAccount)
{
    auto dc = demoDataCentre();
    SetDialogHook([](const QString &, TMsgDlgType, int) { return int(mrNo); });

    TDatas datas(ReadHostSettings());
    {
        THostForm form({QStringLiteral("/noplugins")}, &datas);
        ASSERT_TRUE(form.Account());
        form.acLoginExecute();
        EXPECT_EQ(form.ConnectionPanel()->toolTip(), QStringLiteral("Connected to Zembra Data Center"));
        // The missing lists were asked for through the window's message 3008.
        EXPECT_TRUE(zb::testing::processEventsUntil([&] {
            TMasterLinkOff off(datas.SitesCDS());
            return datas.SitesCDS().RecordCount() == 3 && datas.FoldersCDS().RecordCount() == 2;
        }));
        EXPECT_EQ(datas.ProjectsManager.Folders.size(), 2);
    }
    SetDialogHook(nullptr);
    EXPECT_TRUE(QFile::exists(zb::platform::corePath() + QStringLiteral("/sites.cds")));
}


// Restarted with the password remembered, the window logs on by itself once
// it is up; the status bar shows message-log lines while no log control is
// installed.
TEST(AccountWindow, ARememberedPasswordLogsOnAtStartAndLogLinesAreSeen)
{
    auto dc = demoDataCentre();
    SetDialogHook([](const QString &, TMsgDlgType, int) { return int(mrNo); });
    TDatas datas(ReadHostSettings());
    {
        THostForm form({QStringLiteral("/noplugins")}, &datas);
        form.show();
        EXPECT_TRUE(zb::testing::processEventsUntil([&] { return form.Account()->Logged(); }));
        EXPECT_EQ(form.ConnectionPanel()->toolTip(), QStringLiteral("Connected to Zembra Data Center"));
        EXPECT_TRUE(zb::testing::processEventsUntil([&] {
            TMasterLinkOff off(datas.SitesCDS());
            return datas.SitesCDS().RecordCount() == 3; // the first mirror is done
        }));
        if (!form.Messenger()) {
            form.Talk(QStringLiteral("Main"), QString(), QStringLiteral("Cannot update Zembra."), 0, 0);
            EXPECT_TRUE(zb::testing::processEventsUntil(
                [&] { return form.statusBar()->currentMessage() == QLatin1String("Cannot update Zembra."); }));
        }
    }
    SetDialogHook(nullptr);
}

// A new user logs on in the dialog as it comes ("Remember my password"
// offered checked); the next start then logs on by itself, without the dialog.
// (Before, the box came unchecked and the next start stayed "Not connected".)
TEST(AccountWindow, ANewUsersSecondStartLogsOnWithTheRememberedPassword)
{
    auto dc = demoDataCentre();
    TUserInfo nobody; // nobody has logged on here yet
    TTavrinProvider().WriteUser(nobody);
    SetDialogHook([](const QString &, TMsgDlgType, int) { return int(mrNo); });
    TDatas datas(ReadHostSettings());
    bool offered = false;
    LogOnAnswers dialogs([&](TLoginForm *login) {
        offered = login->chbAutoLogin()->isChecked();
        logOnAsDemo(login);
    });
    {
        // the first mirror of the lists meets no session: the dialog comes by itself
        THostForm form({QStringLiteral("/noplugins")}, &datas);
        form.show();
        EXPECT_TRUE(zb::testing::processEventsUntil([&] { return form.Account()->Logged(); }));
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(form.close());
    }
    EXPECT_EQ(dialogs.count, 1);
    EXPECT_TRUE(offered);
    {
        THostForm form({QStringLiteral("/noplugins")}, &datas);
        form.show();
        EXPECT_TRUE(zb::testing::processEventsUntil([&] { return form.Account()->Logged(); }));
        EXPECT_EQ(form.ConnectionPanel()->toolTip(), QStringLiteral("Connected to Zembra Data Center"));
    }
    EXPECT_EQ(dialogs.count, 1); // the second start asked nothing
    SetDialogHook(nullptr);
}

// The wait splash stays on top of every window: no dialog or box of the
// account shows under it. A new user's first start meets no session while the
// projects are refreshed (the splash "Zembra is updating your Projects" is
// open): the Log On dialog comes without it, and cancelled once it is not
// asked again by the rest of the refresh. Logging on from the menu then
// brings the update offer while "Connecting" waits: that box too comes alone.
TEST(AccountWindow, NoWaitSplashCoversTheAccountsDialogsAndBoxes)
{
    auto dc = demoDataCentre();
    TUserInfo nobody;
    TTavrinProvider().WriteUser(nobody);
    dc->projects().setSetting(QStringLiteral("revision"), QStringLiteral("999999"));
    const THostSettings settings = ReadHostSettings();
    struct Restore
    {
        QString core;
        ~Restore()
        {
            SetDialogHook(nullptr);
            try {
                zb::platform::Registry::currentUser().openKey(core).deleteValue(QStringLiteral("UpdateReminder"));
            } catch (const zb::platform::RegistryError &) {
            }
        }
    } restore{settings.RegCore};
    QStringList boxesUnderSplash, boxes;
    SetDialogHook([&](const QString &msg, TMsgDlgType, int) {
        boxes << msg;
        if (WaitSplash())
            boxesUnderSplash << msg;
        return int(mrNo);
    });
    int dialogsUnderSplash = 0;
    bool logOn = false;
    LogOnAnswers dialogs([&](TLoginForm *login) {
        if (WaitSplash())
            ++dialogsUnderSplash;
        logOn ? logOnAsDemo(login) : login->reject();
    });
    TDatas datas(settings);
    {
        THostForm form({QStringLiteral("/noplugins")}, &datas);
        form.show();
        // The refresh runs inside one event: once the dialog was seen, it has ended.
        ASSERT_TRUE(zb::testing::processEventsUntil([&] { return dialogs.count > 0; }));
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(dialogs.count, 1); // not asked again by the rest of the refresh
        EXPECT_FALSE(WaitSplash());
        EXPECT_FALSE(form.Account()->Logged());

        logOn = true;
        form.acLoginExecute();
        EXPECT_TRUE(form.Account()->Logged());
        EXPECT_EQ(dialogs.count, 2);
        EXPECT_TRUE(boxes.filter(QStringLiteral("Do you want to install this update ?")).size() == 1)
            << boxes.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(zb::testing::processEventsUntil([&] {
            TMasterLinkOff off(datas.SitesCDS());
            return datas.SitesCDS().RecordCount() == 3;
        }));
        EXPECT_TRUE(form.close());
    }
    EXPECT_EQ(dialogsUnderSplash, 0);
    EXPECT_TRUE(boxesUnderSplash.isEmpty()) << boxesUnderSplash.join(QLatin1Char('|')).toStdString();
}

// The connection panel: its pop-up menu's "AutoLogon" shows and switches the
// user record's flag; a double click logs off when connected and logs on
// otherwise. With the flag off, the log-on after a log-off asks again.
TEST(AccountWindow, TheConnectionPanelSwitchesAutoLogonAndLogsOnAndOff)
{
    auto dc = demoDataCentre(); // the password remembered, auto-log-on on
    SetDialogHook([](const QString &, TMsgDlgType, int) { return int(mrNo); });
    LogOnAnswers dialogs([](TLoginForm *login) { login->reject(); });
    TDatas datas(ReadHostSettings());
    {
        THostForm form({QStringLiteral("/noplugins")}, &datas);
        form.show();
        EXPECT_TRUE(zb::testing::processEventsUntil([&] { return form.Account()->Logged(); }));
        EXPECT_TRUE(zb::testing::processEventsUntil([&] {
            TMasterLinkOff off(datas.SitesCDS());
            return datas.SitesCDS().RecordCount() == 3; // the first mirror is done
        }));
        QMenu *menu = form.ConnectPopupMenu();
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->objectName(), QStringLiteral("ConnectPopupMenu"));
        auto *autoLogon = menu->findChild<QAction *>(QStringLiteral("miAutoLogon"));
        if (!autoLogon)
            autoLogon = form.findChild<QAction *>(QStringLiteral("miAutoLogon"));
        ASSERT_TRUE(autoLogon);
        EXPECT_EQ(autoLogon->text(), QStringLiteral("AutoLogon"));
        EXPECT_EQ(autoLogon->statusTip(), QStringLiteral("Allows you to log on automatically"));

        struct Step
        {
            const char *what;
            bool toggle;      // "AutoLogon" clicked
            bool doubleClick; // the panel double-clicked
            bool autoLogon;   // the stored flag afterwards
            bool logged;      // connected afterwards
            int dialogs;      // log-on dialogs so far
        };
        const Step steps[] = {
            {"menu shown", false, false, true, true, 0},
            {"auto-log-on off", true, false, false, true, 0},
            {"log off", false, true, false, false, 0},
            {"log on asks (cancelled)", false, true, false, false, 1},
            {"auto-log-on on", true, false, true, false, 1},
            {"log on without asking", false, true, true, true, 1},
        };
        for (const Step &s : steps) {
            if (s.toggle)
                autoLogon->trigger();
            if (s.doubleClick) {
                QTest::mouseDClick(form.ConnectionPanel(), Qt::LeftButton);
                const bool want = s.logged;
                zb::testing::processEventsUntil(
                    [&] { return form.Account()->Logged() == want && dialogs.count == s.dialogs; });
                QCoreApplication::processEvents();
            }
            emit menu->aboutToShow();
            EXPECT_EQ(autoLogon->isChecked(), s.autoLogon) << s.what;
            TUserInfo stored;
            TTavrinProvider().ReadUser(stored);
            EXPECT_EQ(stored.AutoLogin != 0, s.autoLogon) << s.what;
            EXPECT_EQ(form.Account()->Logged(), s.logged) << s.what;
            EXPECT_EQ(dialogs.count, s.dialogs) << s.what;
        }
    }
    SetDialogHook(nullptr);
}

// With the data centre stopped, the log-on says so in a box.
TEST(AccountWindow, AStoppedDataCentreIsShownAtLogOn)
{
    auto dc = demoDataCentre();
    dc.reset();
    QStringList shown;
    SetDialogHook([&](const QString &msg, TMsgDlgType, int) {
        shown << msg;
        return int(mrOk);
    });
    TDatas datas(ReadHostSettings());
    {
        THostForm form({QStringLiteral("/noplugins")}, &datas);
        form.acLoginExecute();
        EXPECT_FALSE(form.Account()->Logged());
        // The line about a missing tips file may come first: the error's own
        // text is waited for.
        const auto errorLine = [&] {
            const QString line = form.statusBar()->currentMessage();
            return !line.isEmpty() && !line.startsWith(QLatin1String("The tips cannot be shown"));
        };
        zb::testing::processEventsUntil(errorLine, 2000);
        EXPECT_TRUE(errorLine()) << form.statusBar()->currentMessage().toStdString();
    }
    SetDialogHook(nullptr);
    EXPECT_TRUE(shown.contains(QStringLiteral("You cannot connect to Zembra Data Center")))
        << shown.join(QLatin1Char('|')).toStdString();
}

// The updater command hands over to the launcher: LoaderMode 1 first, then
// the launcher started in the core path with "/quiet" and the host's own
// command line; the host waits for nothing and closes while the launcher
// still runs. A launcher that cannot be started is reported in the log.
TEST(AccountWindow, UpdaterHandsOverToTheLauncherAndWaitsForNothing)
{
    const QString core = zb::platform::corePath();
    struct Restore
    {
        ~Restore()
        {
            SetLauncherProgram(QString());
            SetDialogHook(nullptr);
        }
    } restore;
    // a log-on left remembered by an earlier test meets no data centre here
    SetDialogHook([](const QString &, TMsgDlgType, int) { return int(mrOk); });
    SetLauncherProgram(zb::platform::binaryDir() + QStringLiteral("/zblauncherstub"));
    const THostSettings settings = ReadHostSettings();
    // LoaderMode is written only into an existing core key
    zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, settings.RegCore, true);
    TDatas datas(settings);
    {
        THostForm form({QStringLiteral("/noplugins")}, &datas);
        ASSERT_TRUE(form.Account());
        form.ToolbarUpdate()->show();
        form.acUpdaterExecute();
        EXPECT_TRUE(form.ToolbarUpdate()->isHidden());
        EXPECT_EQ(GetLoaderMode(settings), 1);
        EXPECT_EQ(form.Account()->LoaderMode(), 1);
        const QString out = core + QStringLiteral("/launcher.out");
        ASSERT_TRUE(zb::testing::processEventsUntil([&] { return QFile::exists(out); }, 10000));
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(QFileInfo(lines[0]).canonicalFilePath(), QFileInfo(core).canonicalFilePath());
        EXPECT_EQ(lines[2], QStringLiteral("/quiet"));
        EXPECT_EQ(lines.mid(3), QCoreApplication::arguments());
        // the launcher runs on while the host closes
        EXPECT_TRUE(form.close());
        EXPECT_FALSE(QFile::exists(core + QStringLiteral("/launcher.done")));
    }
    QFile release(core + QStringLiteral("/launcher.release"));
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    release.close();
    EXPECT_TRUE(zb::testing::processEventsUntil(
        [&] { return QFile::exists(core + QStringLiteral("/launcher.done")); }, 10000));

    SetLauncherProgram(core + QStringLiteral("/no-such-launcher"));
    THostForm form({QStringLiteral("/noplugins")}, &datas);
    // The line reaches the message log, or the status bar when no log control
    // is registered (an earlier test in this process may have registered one).
    QStringList logged;
    QObject::connect(&form, &THostForm::MessageLogged, &form,
                     [&logged](const QString &, const QString &, const QString &, const QString &,
                               const QString &Message, int Status, double) {
                         if (Status == 0)
                             logged << Message;
                     });
    form.acUpdaterExecute();
    EXPECT_TRUE(zb::testing::processEventsUntil([&] {
        return !logged.filter(QStringLiteral("Cannot update Zembra. Contact Zembra support at ")).isEmpty();
    }));
}

TEST(MessageBoxes, HelpShowsTheTopicAndLeavesTheBoxOpen)
{
    QStringList seen;
    QMessageBox *first = nullptr;
    bool openAfterHelp = false;
    int step = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (step == 0) {
            first = box;
            seen << box->text();
            step = 1;
            // Clicked outside this timer's call: the help box's loop must
            // see the timer again.
            QTimer::singleShot(0, box->findChild<QPushButton *>(QStringLiteral("btnHelp")), &QPushButton::click);
        } else if (step == 1 && box != first) {
            seen << box->text(); // the help topic (not installed here)
            step = 2;
            box->accept();
        } else if (step == 2 && box == first) {
            openAfterHelp = box->isVisible();
            step = 3;
            for (QAbstractButton *b : box->buttons())
                if (box->buttonRole(b) == QMessageBox::RejectRole)
                    b->click();
        }
    });
    poll.start();
    const int result = MessageDlg(QStringLiteral("You entered the incorrect password!"), TMsgDlgType::mtError,
                                  mbCancel | mbHelp, nullptr, 20300);
    EXPECT_EQ(result, mrCancel);
    EXPECT_TRUE(openAfterHelp);
    EXPECT_EQ(seen, QStringList({QStringLiteral("You entered the incorrect password!"),
                                 QStringLiteral("Help is not installed.")}));
}

// Every control of the account dialogs carries its help context (a control
// without one has its dialog's); F1 on a control shows that context's page
// through the main window's help pages.
TEST(AccountDialogs, F1ShowsTheFocusedControlsHelpContext)
{
    QTemporaryDir core;
    ASSERT_TRUE(core.isValid());
    const QString oldCore = zb::platform::corePath();
    zb::platform::setCorePath(core.path());
    struct Restore
    {
        QString core;
        ~Restore()
        {
            zb::platform::setCorePath(core);
            THostForm::SetUrlOpener(nullptr);
        }
    } restore{oldCore};

    THostSettings settings = DefaultHostSettings();
    TDatas datas(settings);
    THostForm form({QStringLiteral("/noplugins")}, &datas);
    QList<QUrl> opened;
    THostForm::SetUrlOpener([&opened](const QUrl &url) {
        opened << url;
        return true;
    });

    TLoginForm login(0);
    TfrmChPass chPass;
    TfrmForgotPass forgot;
    TfrmMaster master(QStringLiteral("7"), 0);
    const struct
    {
        QDialog *dialog;
        const char *control;
        int context;
    } cases[] = {
        {&login, "edUsername", 20301},   {&login, "btEditEMail", 20305},   {&login, "edPassword", 20302},
        {&login, "chbAutoLogin", 20304}, {&login, "btShowPass", 20300},    {&login, "btnLogin", 20300},
        {&chPass, "edNewPass", 20103},   {&chPass, "edNewPassCfm", 20104}, {&chPass, "btnCancel", 20100},
        {&forgot, "edUsername", 20201},  {&forgot, "btnCancel", 20200},    {&master, "edMaster", 26200},
        {&master, "chbSavePass", 20304},
    };
    QDir().mkpath(core.path() + QStringLiteral("/Help/zembra"));
    for (const auto &c : cases) {
        QFile page(core.path() + QStringLiteral("/Help/zembra/%1.html").arg(c.context));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        auto *w = c.dialog->findChild<QWidget *>(QLatin1String(c.control));
        ASSERT_TRUE(w);
        EXPECT_EQ(HelpContextOf(w), c.context);
        if (!w->isEnabled())
            continue; // a disabled control cannot take the focus
        c.dialog->show();
        QApplication::setActiveWindow(c.dialog);
        w->setFocus();
        ASSERT_EQ(c.dialog->focusWidget(), w);
        opened.clear();
        QTest::keyClick(w, Qt::Key_F1);
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0].toLocalFile(), core.path() + QStringLiteral("/Help/zembra/%1.html").arg(c.context));
        c.dialog->hide();
    }
}

} // namespace
