// The main window's side of the account: the windows, boxes and indicators
// that the account logic (THostAccount) asks for, its commands and the
// account's window messages.
#include "host/ui/MainAccount.h"

#include "host/ui/Main.h"

#include "host/datas/uAccount.h"
#include "host/datas/uDatas.h"
#include "host/ui/About.h"
#include "host/ui/Dialogs.h"
#include "host/ui/WndDebug.h"
#include "host/ui/uAccountDialogs.h"
#include "host/ui/uSplashForm.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>

namespace zb::host {

QWidget *THostAccountUi::activeForm(QWidget *fallback)
{
    if (QWidget *w = QApplication::activeModalWidget())
        return w;
    if (QWidget *w = QApplication::activeWindow())
        return w;
    return fallback;
}

void THostAccountUi::OpenWaitSplash(const QString &Text)
{
    CloseWaitSplash();
    zb::host::OpenWaitSplash(Text, activeForm(&m_form));
    m_form.statusBar()->showMessage(Text);
    m_splashText = Text;
    m_shown = true;
}

void THostAccountUi::CloseWaitSplash()
{
    zb::host::CloseWaitSplash();
    // A message-log line shown meanwhile stays.
    if (m_shown && m_form.statusBar()->currentMessage() == m_splashText)
        m_form.statusBar()->clearMessage();
    m_shown = false;
}

void THostForm::createAccount()
{
    auto *datas = dynamic_cast<TDatas *>(m_data);
    if (!datas)
        return;
    datas->MainWindow = m_handle;
    m_accountUi = std::make_unique<THostAccountUi>(*this);
    m_account = std::make_unique<THostAccount>(*m_accountUi, *datas);
    SetTormelSink(m_account->TormelMain().SinkInterface());

    m_connectionPanel = new QLabel(this);
    m_connectionPanel->setObjectName(QStringLiteral("ConnectionPanel"));
    m_connectionPanel->setAutoFillBackground(true);
    m_connectionPanel->setMinimumWidth(24);
    m_connectionPanel->installEventFilter(this);
    m_connectPopupMenu = new QMenu(this);
    m_connectPopupMenu->setObjectName(QStringLiteral("ConnectPopupMenu"));
    m_miAutoLogon = m_connectPopupMenu->addAction(QStringLiteral("AutoLogon"), this, &THostForm::miAutoLogonClick);
    m_miAutoLogon->setObjectName(QStringLiteral("miAutoLogon"));
    m_miAutoLogon->setCheckable(true);
    m_miAutoLogon->setStatusTip(QStringLiteral("Allows you to log on automatically"));
    m_miAutoLogon->setToolTip(QStringLiteral("Allows you to log on automatically"));
    connect(m_connectPopupMenu, &QMenu::aboutToShow, this, &THostForm::ConnectPopupMenuPopup);
    m_connectionPanel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_connectionPanel, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_connectPopupMenu->popup(m_connectionPanel->mapToGlobal(at)); });
    m_newsPanel = new QLabel(this);
    m_newsPanel->setObjectName(QStringLiteral("NewsPanel"));
    statusBar()->addWidget(m_connectionPanel);
    statusBar()->addPermanentWidget(m_newsPanel);
    ShowConnectionState(false);

    QMenu *account = menuBar()->addMenu(QStringLiteral("&Account"));
    account->setObjectName(QStringLiteral("miAccount"));
    auto add = [&](const QString &text, const char *name, void (THostForm::*slot)()) {
        QAction *a = account->addAction(text, this, slot);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    QAction *login = add(QStringLiteral("&Log On"), "acLogin", &THostForm::acLoginExecute);
    QAction *logoff = add(QStringLiteral("Log &Off"), "acLogoff", &THostForm::acLogoffExecute);
    logoff->setToolTip(QStringLiteral("Log off"));
    logoff->setStatusTip(QStringLiteral("Ends your session"));
    account->addSeparator();
    add(QStringLiteral("Change &password"), "acChangePass", &THostForm::acChangePassExecute)
        ->setStatusTip(QStringLiteral("Change your current password"));
    QAction *forgot = add(QStringLiteral("&Forgot password"), "acForgotPass", &THostForm::acForgotPassExecute);
    forgot->setStatusTip(QStringLiteral("Get your lost password via e-mail"));
    // Once the window is up: its indicators and the projects manager's lists.
    QTimer::singleShot(0, this, [this] {
        if (!m_account)
            return;
        ShowConnectionState(m_account->Logged());
        m_account->UpdateNewsIndicator(false);
        m_account->Datas().FillProjectsManager(QString(), QString());
        try {
            m_account->LogOnAtStart();
        } catch (...) {
            AppException(std::current_exception()); // the log-on has shown its box
        }
    });
    connect(account, &QMenu::aboutToShow, this, [this, login, logoff, forgot] {
        const bool on = m_account && m_account->Logged();
        login->setEnabled(!on);
        forgot->setEnabled(!on);
        logoff->setEnabled(on);
    });
}

void THostForm::destroyAccount()
{
    if (!m_account)
        return;
    // Closing: a session still open is closed; errors do not stop the exit.
    try {
        if (m_account->Logged() && m_account->TormelMain().Get_Logged())
            m_account->acLogoffExecute();
    } catch (...) {
    }
    SetTormelSink(nullptr);
    m_account.reset();
    m_accountUi.reset();
}

bool THostForm::accountMessage(zb::platform::UINT msg, zb::platform::WPARAM w, zb::platform::LPARAM l)
{
    switch (msg) {
    case 3007: // the status bar laid out anew
        statusBar()->updateGeometry();
        statusBar()->update();
        return true;
    case 3015: { // an action to run after the current event
        // Only an action of this window is run (the number is not trusted
        // before it was found among them).
        for (QAction *action : findChildren<QAction *>()) {
            if (zb::platform::WPARAM(action) == w) {
                if (action->isEnabled())
                    action->trigger();
                break;
            }
        }
        return true;
    }
    default:
        return m_account && m_account->handleMessage(msg, w, l);
    }
}

void THostForm::acLoginExecute()
{
    if (!m_account)
        return;
    try {
        m_account->LogOnToDataCenter();
    } catch (...) {
        // The log-on has told the user; the error's own text goes to the log.
        AppException(std::current_exception());
    }
}

void THostForm::acLogoffExecute()
{
    if (m_account)
        m_account->acLogoffExecute();
}

void THostForm::StatusBarPanels0DblClick()
{
    if (m_account && m_account->Logged())
        acLogoffExecute();
    else
        acLoginExecute();
}

void THostForm::ConnectPopupMenuPopup()
{
    if (m_account && m_miAutoLogon)
        m_miAutoLogon->setChecked(m_account->AutoLogon());
}

void THostForm::miAutoLogonClick()
{
    if (!m_account)
        return;
    m_account->SetAutoLogon(!m_account->AutoLogon());
    if (m_miAutoLogon)
        m_miAutoLogon->setChecked(m_account->AutoLogon());
}

void THostForm::acChangePassExecute()
{
    if (m_account)
        m_account->acChangePassExecute();
}

void THostForm::acForgotPassExecute()
{
    if (m_account)
        m_account->acForgotPassExecute();
}

void THostForm::ShowConnectionState(bool Connected)
{
    if (!m_connectionPanel)
        return;
    QPalette p = m_connectionPanel->palette();
    p.setColor(QPalette::Window, Connected ? QColor(0xC0, 0xDC, 0xC0) : QColor(Qt::yellow));
    m_connectionPanel->setPalette(p);
    m_connectionPanel->setText(Connected ? QStringLiteral("Connected") : QStringLiteral("Not connected"));
    m_connectionPanel->setToolTip(Connected ? QStringLiteral("Connected to Zembra Data Center")
                                            : QStringLiteral("Not connected to Zembra Data Center"));
}

void THostForm::ShowNewsCount(int Count)
{
    if (!m_newsPanel)
        return;
    m_newsPanel->setText(Count > 0 ? QString::number(Count) : QString());
    m_newsPanel->setToolTip(Count > 0 ? QStringLiteral("You have %1 unread message(s)").arg(Count) : QString());
    m_newsPanel->setCursor(Count > 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_newsPanel->setAutoFillBackground(true);
    QPalette p = m_newsPanel->palette();
    p.setColor(QPalette::Window, Count > 0 ? QColor(21, 234, 159) : palette().color(QPalette::Button));
    m_newsPanel->setPalette(p);
    if (m_timerFlash) {
        m_timerFlash->setProperty("Tag", 0);
        Count > 0 ? m_timerFlash->start() : m_timerFlash->stop();
    }
}

} // namespace zb::host
