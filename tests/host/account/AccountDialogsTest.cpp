// The account dialogs: what enables OK, the locked e-mail of the log-on, the
// links' messages to the main window, and the forgotten-password dialog
// opened over the log-on dialog.
#include "host/ui/MainAccount.h"
#include "host/ui/uAccountDialogs.h"

#include "tests/shared/zbcommon/QtPrinters.h"

#include "host/datas/uDatas.h"
#include "host/ui/Main.h"
#include "host/ui/controls/TLinkLabel.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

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

} // namespace
