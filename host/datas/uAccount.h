#pragma once
// THostAccount: the main window's side of the account. It holds the session
// component TormelMain and answers its events: the log-on with its update
// offer, every command the host sends with the handling of its answer, the
// synchronisation of the data store with the data centre's change notices,
// the main window's messages of the account (3004 to 3017) and the services
// that need the session (master password check, command with master
// password recovery, garbage collectors, news indicator).
//
// Everything runs on the main thread. An answer is handled inside the
// Communicate call that sent the command; handlers may send further commands
// (confirmations, fetches, the log-on), which nest inside it.
//
// Option values that may hold "&", "=", "+" or "%" (names, addresses, e-mail,
// passwords, stamps) are percent-encoded; the data centre decodes them.

#include "host/datas/uDatas.h"
#include "host/datas/uPageIDStorage.h"
#include "host/core/DialogNames.h"
#include "platform/messages/Messages.h"
#include "shared/zbcommon/ServerComponents.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <exception>
#include <memory>

namespace zb::host {

// Main window messages of the account.
inline constexpr zb::platform::UINT WM_LOGON_AGAIN = 3004;
inline constexpr zb::platform::UINT WM_NEWS_ARRIVED = 3005;
inline constexpr zb::platform::UINT WM_ALERT_ARRIVED = 3006;
inline constexpr zb::platform::UINT WM_FORGOT_PASSWORD = 3010;
inline constexpr zb::platform::UINT WM_TRACKING_IMPROVED = 3011;
inline constexpr zb::platform::UINT WM_FORGOT_MASTER = 3017;

extern const QString kDataCenterWaitText; // "Communicating with Zembra Data Center. Please wait..."

// The tracking set-up wizard as the answers reach it.
class IStatWizardLink
{
public:
    virtual ~IStatWizardLink() = default;
    virtual QString SiteID() const = 0;
    // Bits: 2 "save_pages" answered, 4 "save_pgroups", 8 "active_stat".
    virtual void OrChangeFlags(int Flags) = 0;
    virtual void LoadPageNames() = 0;
    virtual TPageIDStorage &PageIds() = 0;
};

// What the account side needs of the main window.
class IAccountHost
{
public:
    virtual ~IAccountHost() = default;
    // The main window's handle: messages 3004 to 3017 go there.
    virtual zb::platform::HWND MainHandle() const = 0;
    virtual void SetBusy(bool Enter, bool Reset = false) = 0;
    // Closes a wait splash that is open, then shows one over the active form.
    virtual void OpenWaitSplash(const QString &Text) = 0;
    virtual void CloseWaitSplash() = 0;
    virtual bool WaitSplashShown() const = 0;
    virtual int MessageDlg(const QString &Msg, TMsgDlgType Type, int Buttons, int HelpContext = 0,
                           const QString &Caption = {}) = 0;
    virtual bool Talk(const QString &PluginName, const QString &SiteID, const QString &Message, int Status,
                      double TimeStamp) = 0;
    virtual void AppException(std::exception_ptr E) = 0;
    // A line of the debug window's memo.
    virtual void DebugTrace(const QString &Line) = 0;
    virtual void ShowConnectionState(bool Connected) = 0;
    virtual void ShowNewsCount(int Count) = 0;
    // The news reminder with its text (acNewsReminder).
    virtual void NewsReminder(const QString &Text) = 0;
    // The critical-update bar.
    virtual void ShowUpdateBar(bool Visible) = 0;
    // Class ids of the plug-ins' garbage collectors.
    virtual QList<QUuid> GarbageCollectors() const = 0;
    // The host's full command line, its program first (handed to the launcher).
    virtual QStringList HostArguments() const = 0;
    virtual QString SupportAddress() const = 0;
    virtual void RepaintActiveForm() {}
    virtual IStatWizardLink *StatWizard() { return nullptr; }

    // ---- the account dialogs; false when cancelled --------------------------------
    // Shows UserName (locked when not empty) and AutoLogin; reads back the
    // e-mail, the password and AutoLogin.
    virtual bool LoginDialog(TUserInfo &User) = 0;
    virtual bool ChangePasswordDialog(QString &NewPassword) = 0;
    // In: the stored e-mail (blank: the one typed into an open log-on dialog).
    virtual bool ForgotPasswordDialog(QString &Email) = 0;
    virtual bool MasterPasswordDialog(const QString &SiteID, QString &Password, bool &SavePassword) = 0;
};

// An answer's Name=Value lines by name (letter case ignored, first line wins).
class TAnswer
{
public:
    explicit TAnswer(const QStringList &Lines);
    QString Value(const QString &Name) const { return m_values.value(Name.toLower()); }
    QString Trimmed(const QString &Name) const { return Value(Name).trimmed(); }
    int Int(const QString &Name) const;
    const QStringList &Lines() const { return m_lines; }

private:
    QStringList m_lines;
    QHash<QString, QString> m_values;
};

class THostAccount
{
public:
    THostAccount(IAccountHost &Host, TDatas &Datas);
    ~THostAccount();
    THostAccount(const THostAccount &) = delete;
    THostAccount &operator=(const THostAccount &) = delete;

    TTormelMain &TormelMain() { return *m_tormel; }
    TDatas &Datas() { return m_datas; }
    // The host's view of the log-on.
    bool Logged() const { return m_logged; }
    // The launcher's start mode as last read or written.
    int LoaderMode() const { return m_loaderMode; }
    void SetLoaderModeSeen(int Mode) { m_loaderMode = Mode; }

    // ---- log-on and revisions ----------------------------------------------------
    bool LogOnToDataCenter();
    // When the window is first shown: with "Remember my password" and a
    // stored password the user is logged on at once (no dialog); otherwise
    // nothing happens until a command or the user asks. Answers Logged().
    bool LogOnAtStart();
    // The user record's auto-log-on flag ("AutoLogon"): read from the record,
    // and switched and written back to it.
    bool AutoLogon();
    void SetAutoLogon(bool On);
    bool Critical() const { return m_critical; }
    QString UpdateText() const { return m_updateText; }
    QString CriticalMessage() const { return m_criticalMessage; }
    // acUpdater: the launcher's download step with LoaderMode 1.
    void acUpdaterExecute();
    // "%d.%d.%d.%d" of the host's version record.
    static QString FileVersion();

    // ---- commands of the main window ---------------------------------------------------
    // Sends through the session component; raises the service's error.
    void Communicate(const QString &Command, const QString &Option, bool Secure = false);
    void acLogoffExecute();
    void acChangePassExecute();
    void acForgotPassExecute();
    void NewFolder(const QString &Name);
    void NewSite(const QString &FolderID, const QString &URL, const QString &Name);
    // An own site: folder, address and name; a guest site (5 or 6): no address.
    void EditSite(const QString &SiteID, const QString &FolderID, const QString &URL, const QString &Name,
                  bool Guest = false);
    void MoveSite(const QString &SiteID, const QString &FolderID);
    void RenameFolder(const QString &FolderID, const QString &Name);
    void DeleteFolder(const QString &FolderID, const QString &Name);
    void DeleteSite(const QString &SiteID);

    // ---- the session component's events -----------------------------------------------
    void TormelMainCommandComplete(QString &Command, QStringList &Answer);
    void TormelMainCommandAborted(QString &Command, QStringList &Answer);
    void TormelMainSessionClosed(QString &Command);
    void TormelMainDataChanged(QString &Command);
    void WrongLogin();
    void WrongUser();

    // ---- main window messages 3004, 3005, 3006, 3008, 3010, 3011, 3017 ----------------
    // True when the message is one of these (handled; its list or buffer freed).
    bool handleMessage(zb::platform::UINT Msg, zb::platform::WPARAM W, zb::platform::LPARAM L);
    // The master-password dialog's link: posts 3017 with a copy of the id.
    static bool PostForgotMaster(zb::platform::HWND MainWindow, const QString &SiteID);

    // ---- services ------------------------------------------------------------------------
    QStringList &GetPendingDataChanges() { return m_pending; }
    void NotifyGarbageCollectors(const QString &SiteID);
    void DeleteSiteKey(const QString &SiteID);
    void ClearSiteAddCache();
    void AccessSitePassword(const QString &SiteID, const QString &NewValue, QString &Value, bool Delete);
    bool CheckMasterPassword(const QString &SiteID, QString &Password, bool &Guest);
    bool CheckMaster(const QString &SiteID);
    // Up to three attempts; a master-password demand (2102) runs the check
    // and tries again. A command that changes data is not sent again once the
    // data centre has answered it.
    void CommunicateWithRetry(const QString &SiteID, const QString &Command, const QString &SplashText,
                              bool ShowSplash, bool Secure, const QString &Option);
    int UpdateNewsIndicator(bool Save);
    // The last step of the wizard's rescan: asks for the ids that Needed
    // pages lack beyond the reserve.
    void ReservePageIds(const QString &SiteID, int Needed, TPageIDStorage &Ids);
    // The site's stored stamps, deciphered.
    QString SiteStamp(const QString &SiteID, const QString &Name);

    // What the last "sites" answer said for the new-site action.
    QString NewSiteID, NewSiteFolderID;
    bool NewSiteFlag = false;

private:
    void handleAnswer(const QString &Command, const TAnswer &A);
    void openAnswer(const TAnswer &A);
    void listChecks(const TAnswer &A);
    void groupsAnswer(const TAnswer &A);
    void sitesAnswer(const TAnswer &A);
    void pagesAnswer(const TAnswer &A, bool Groups);
    void newsAnswer(const QString &Command, const TAnswer &A);
    void scriptAnswer(const QString &Command, const TAnswer &A);
    void serveList(const QString &Kind, const QString &Value);
    void serveIds(const QString &Kind, const QString &Value);
    void confirm(const QString &Option);
    void removePending(const QString &Kind);
    void refreshProjects(QStringList *List, quint32 UserCrc);
    void newsArrived(QStringList *List);
    void forgotMaster(const QString &SiteID);
    void reportHandlerError(std::exception_ptr E);
    void trace(const QString &Line);
    QString stamp(const QString &SiteID, const QString &Name);
    void setStamp(const QString &SiteID, const QString &Name, const QString &Value);
    void readUser();
    void writeUser();
    // The data centre refused the log-on: the stored password (and with
    // forgetUser the user name) is dropped and text shown.
    void logonRefused(bool forgetUser, const QString &text);
    // One "open" with the stored identity, under the wait splash.
    void sendOpen();
    QString cipherKey() const { return m_datas.UserInfo().CipherKey; }

    struct Deferred
    {
        zb::platform::UINT Msg;
        zb::platform::WPARAM W;
        zb::platform::LPARAM L;
    };
    void runDeferred();
    static void dropDeferred(const Deferred &d);
    // One piece of work with the data centre (a command, or the refresh of
    // both project lists): posted account messages wait until the outermost
    // piece ends, and a log-on the user declined inside it is not asked for
    // again before it ends.
    class WorkScope;

    IAccountHost &m_host;
    TDatas &m_datas;
    int m_depth = 0; // commands under way
    QList<Deferred> m_deferred;
    // Read by the deferred run queued to the main thread. A type of its own:
    // the browser engine's library exports the control block of a shared
    // bool without type information, and the sanitizer build's type checks
    // then refuse every account (docs/sanitizers.md).
    struct Alive
    {
        bool Value = true;
    };
    std::shared_ptr<Alive> m_alive = std::make_shared<Alive>();
    std::unique_ptr<TTavrinProvider> m_provider;
    std::unique_ptr<TTormelMain> m_tormel;
    bool m_logged = false;
    bool m_refused = false; // the last "open" was answered WrongLogin or WrongUser
    int m_loaderMode = 0;
    int m_sentRevision = 0;
    bool m_critical = false;
    QString m_updateText, m_criticalMessage;
    QStringList m_pending; // sorted, no duplicates
    bool m_inSessionClosed = false;
    // The user declined (or could not complete) the log-on that a closed
    // session asked for during the current piece of work.
    bool m_logOnDeclined = false;
    // The checksums last confirmed to the data centre, which it answers at
    // the next log-on: a list equal to one of them is current there.
    QHash<QString, quint32> m_confirmed;
};

} // namespace zb::host
