#pragma once
// The account dialogs of the host: log-on, change of password, forgotten
// password and a site's master password. They only collect and check their
// input; the main window reads the values back and sends the commands.
//
// All four share one look: a white header with a bold grey title, a line of
// explanation and the product's logo; OK (default), Cancel and Help at the
// bottom right. Help shows the dialog's help topic.

#include "platform/messages/Messages.h"

#include <QtWidgets/QDialog>

class QCheckBox;
class QKeyEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zb::host {

class TLinkLabel;

// The common frame: header, body, buttons.
class TAccountDialog : public QDialog
{
    Q_OBJECT
public:
    int HelpContext() const { return m_helpContext; }
    QPushButton *btnOK() const { return m_ok; }
    QPushButton *btnCancel() const { return m_cancel; }
    QPushButton *btnHelp() const { return m_help; }

protected:
    TAccountDialog(const QString &title, const QString &line, int helpContext, QWidget *parent);
    // The body between header and buttons.
    QWidget *body() const { return m_body; }
    // A link label that underlines itself and shows the hand while hovered
    // and calls onClick when clicked.
    TLinkLabel *makeLink(const QString &caption, std::function<void()> onClick);
    bool eventFilter(QObject *watched, QEvent *event) override;
    // F1: the help of the focused control's context.
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_helpContext;
    QWidget *m_body;
    QPushButton *m_ok, *m_cancel, *m_help;
    QHash<QObject *, std::function<void()>> m_links;
};

// Log-on: the e-mail (locked once filled), the password, "Remember my
// password"; the link asks the main window for the forgotten-password
// dialog (message 3010).
class TLoginForm : public TAccountDialog
{
    Q_OBJECT
public:
    TLoginForm(zb::platform::HWND MainWindow, QWidget *parent = nullptr);
    // Fills the fields from the stored identity: a stored e-mail is locked,
    // else the e-mail field gets the focus.
    void SetUser(const QString &UserName, bool AutoLogin);

    QLineEdit *edUsername() const { return m_user; }
    QLineEdit *edPassword() const { return m_password; }
    QToolButton *btEditEMail() const { return m_editEMail; }
    QToolButton *btShowPass() const { return m_showPass; }
    QCheckBox *chbAutoLogin() const { return m_autoLogin; }
    TLinkLabel *lbForgot() const { return m_forgot; }
    bool UserLocked() const;

    void edUsernameExit();
    void btEditEMailClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void lock(bool locked);
    QLineEdit *m_user, *m_password;
    QToolButton *m_editEMail, *m_showPass;
    QCheckBox *m_autoLogin;
    TLinkLabel *m_forgot;
};

class TfrmChPass : public TAccountDialog
{
    Q_OBJECT
public:
    explicit TfrmChPass(QWidget *parent = nullptr);
    QLineEdit *edNewPass() const { return m_pass; }
    QLineEdit *edNewPassCfm() const { return m_confirm; }

private:
    QLineEdit *m_pass, *m_confirm;
};

class TfrmForgotPass : public TAccountDialog
{
    Q_OBJECT
public:
    explicit TfrmForgotPass(QWidget *parent = nullptr);
    QLineEdit *edUsername() const { return m_user; }

private:
    QLineEdit *m_user;
};

// A site's master password; its link asks the main window to mail the
// forgotten one (message 3017 with the site id).
class TfrmMaster : public TAccountDialog
{
    Q_OBJECT
public:
    TfrmMaster(const QString &SiteID, zb::platform::HWND MainWindow, QWidget *parent = nullptr);
    const QString &SiteID() const { return m_siteId; }
    QLineEdit *edMaster() const { return m_master; }
    QCheckBox *chbSavePass() const { return m_save; }
    TLinkLabel *lbForgot() const { return m_forgot; }

private:
    QString m_siteId;
    QLineEdit *m_master;
    QCheckBox *m_save;
    TLinkLabel *m_forgot;
};

// Shows the help topic of a context number through the main window's help
// pages, asked by parent (the tool whose window holds parent answers); without
// a main window the page "<context>.htm" in the core path's Help folder. A
// note says so when help is not installed.
void ShowHelpContext(int Context, QWidget *parent = nullptr);
// The suite's logo for the right end of a dialog's white header (`imgLogo`).
QLabel *HeaderLogo(QWidget *parent);
// A dialog's white header (`pnlHeader`): the title in bold grey (`lbTitle`),
// the explaining line below it (`lbLine`), both plain text, and the logo at
// the right.
QFrame *DialogHeader(const QString &title, const QString &line, QWidget *parent);

// The help context of a control: its own ("HelpContext" property), else the
// nearest of its parents' (0: none).
int HelpContextOf(const QWidget *w);
inline void SetHelpContext(QWidget *w, int Context) { w->setProperty("HelpContext", Context); }

} // namespace zb::host
