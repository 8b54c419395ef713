#pragma once
// What the account logic (THostAccount) asks of the main window, answered
// by the main window: its splash, boxes, indicators and dialogs.

#include "host/datas/uAccount.h"
#include "host/ui/About.h"
#include "host/ui/Main.h"
#include "host/ui/Dialogs.h"
#include "host/ui/WndDebug.h"
#include "host/ui/uAccountDialogs.h"
#include "host/ui/uSplashForm.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>

namespace zb::host {

class THostForm;

class THostAccountUi final : public IAccountHost
{
public:
    explicit THostAccountUi(THostForm &form) : m_form(form) {}

    zb::platform::HWND MainHandle() const override { return zb::platform::handleOf(&m_form); }
    void SetBusy(bool Enter, bool Reset) override { m_form.SetBusy(Enter, Reset); }
    // The splash's text also shows in the status bar while it is open.
    void OpenWaitSplash(const QString &Text) override;
    void CloseWaitSplash() override;
    bool WaitSplashShown() const override { return m_shown; }
    // A box or dialog the account shows asks the user something: the wait
    // splash, which stays on top of every window, is closed first so that it
    // covers none of it (a step that waits again opens its own).
    int MessageDlg(const QString &Msg, TMsgDlgType Type, int Buttons, int HelpContext, const QString &) override
    {
        CloseWaitSplash();
        return zb::host::MessageDlg(Msg, Type, Buttons, activeForm(&m_form), HelpContext);
    }
    bool Talk(const QString &PluginName, const QString &SiteID, const QString &Message, int Status,
              double TimeStamp) override
    {
        return m_form.Talk(PluginName, SiteID, Message, Status, TimeStamp);
    }
    void AppException(std::exception_ptr E) override { m_form.AppException(E); }
    void DebugTrace(const QString &Line) override
    {
        if (TWndDebug *w = m_form.WndDebug(); w && w->isVisible())
            w->AddLine(Line);
    }
    void ShowConnectionState(bool Connected) override { m_form.ShowConnectionState(Connected); }
    void ShowNewsCount(int Count) override { m_form.ShowNewsCount(Count); }
    void NewsReminder(const QString &Text) override { m_form.NewsReminder(Text); }
    void ShowUpdateBar(bool Visible) override
    {
        m_form.ToolbarUpdate()->setVisible(Visible);
        if (Visible && m_form.Account())
            m_form.statusBar()->showMessage(QStringLiteral("Critical Update: ") + m_form.Account()->CriticalMessage());
        else if (!Visible)
            m_form.statusBar()->clearMessage();
    }
    QList<QUuid> GarbageCollectors() const override
    {
        QList<QUuid> out;
        for (int k = 1; k <= m_form.PluginCount(); ++k) {
            if (m_form.Plugin(k).HasGarbageCollector)
                out << m_form.Plugin(k).GarbageCollector;
        }
        return out;
    }
    QStringList HostArguments() const override { return QCoreApplication::arguments(); }
    QString SupportAddress() const override { return TMakerInfo::email(); }
    IStatWizardLink *StatWizard() override { return m_form.StatWizard(); }
    void RepaintActiveForm() override
    {
        if (QWidget *w = activeForm(&m_form))
            w->repaint();
    }

    bool LoginDialog(TUserInfo &User) override
    {
        CloseWaitSplash();
        TLoginForm dlg(MainHandle(), &m_form);
        // A first log-on offers to remember the password (the box's own
        // default); later ones show the choice the user made.
        dlg.SetUser(User.UserName, User.AutoLogin != 0 || User.UserName.trimmed().isEmpty());
        if (dlg.exec() != QDialog::Accepted)
            return false;
        User.UserName = dlg.edUsername()->text().trimmed();
        User.Password = dlg.edPassword()->text();
        User.AutoLogin = dlg.chbAutoLogin()->isChecked() ? WordBool16True : 0;
        return true;
    }
    bool ChangePasswordDialog(QString &NewPassword) override
    {
        CloseWaitSplash();
        TfrmChPass dlg(&m_form);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        NewPassword = dlg.edNewPass()->text();
        return true;
    }
    bool ForgotPasswordDialog(QString &Email) override
    {
        // Before any e-mail was stored, the one typed into an open log-on
        // dialog is proposed.
        CloseWaitSplash();
        auto *login = qobject_cast<TLoginForm *>(QApplication::activeModalWidget());
        TfrmForgotPass dlg(login ? static_cast<QWidget *>(login) : &m_form);
        if (Email.trimmed().isEmpty() && login)
            Email = login->edUsername()->text();
        dlg.edUsername()->setText(Email);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        Email = dlg.edUsername()->text();
        return true;
    }
    bool MasterPasswordDialog(const QString &SiteID, QString &Password, bool &SavePassword) override
    {
        CloseWaitSplash();
        TfrmMaster dlg(SiteID, MainHandle(), activeForm(&m_form));
        if (dlg.exec() != QDialog::Accepted)
            return false;
        dlg.hide();
        Password = dlg.edMaster()->text();
        SavePassword = dlg.chbSavePass()->isChecked();
        return true;
    }

    // The form that owns splashes and boxes: the active dialog or window.
    static QWidget *activeForm(QWidget *fallback);

private:
    THostForm &m_form;
    bool m_shown = false;
    QString m_splashText;
};

} // namespace zb::host
