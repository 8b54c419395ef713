/*
 * Lets client code use the suite's COM objects as plain C++ objects: results become return values
 * or reference arguments, failures become exceptions and server events become assignable
 * std::function members. A component with events owns a nested Sink through a SinkHolder and
 * offers it by overriding eventSink(). Operations common to the configurators sit in one template,
 * so their components add only what is their own. The Co structs skip all this and hand out bare
 * interface pointers, whose callers check result codes themselves and get no events.
 */
#pragma once
// Client components of the suite's COM classes (see OleServer.h for how they
// connect) and their creator classes. Every method forwards to the default
// interface and raises zb::com::ComError on failure, except the IHost
// operations of THost, which answer the interface's result code. Events reach
// the published handlers in the event interface's order of arguments; in/out
// arguments arrive by reference.

#include "shared/zbcommon/OleServer.h"
#include "shared/zbcommon/PelagorLib_TLB.h"
#include "shared/zbcommon/Tormel_TLB.h"
#include "shared/zbcommon/mdiapp_TLB_cmp.h"
#include "shared/zbcommon/pendra_TLB.h"
#include "shared/zbcommon/tavrin_TLB.h"

#include "platform/com/ErrorInfo.h"

#include <functional>

using TNotifyEvent = std::function<void(QObject *Sender)>;

// ---- tavrin_TLB -------------------------------------------------------------

class TTavrinProvider : public TOleServerOf<ITavrinProvider>
{
public:
    explicit TTavrinProvider(QObject *parent = nullptr); // running or new
    // Declared without a body because Sink is still incomplete here, so whatever destroying m_sink
    // needs of it is settled where Sink is defined. The other components with a sink follow the
    // same pattern.
    ~TTavrinProvider() override;

    // Answers through the reference instead of a return value; a failure throws, so the code after
    // the call may rely on Value.
    void ReadUser(TUserInfo &Value);
    void WriteUser(const TUserInfo &Value);
    QString Get_CorePath();
    QString Get_RegVistrelRoot();
    QString Get_RegHost();
    QString Get_RegUser();
    QString Get_RegCore();
    QString Get_RegProjects();
    void ReadVistrelProfile(const QString &Name, THostConfiguration &Value);
    void WriteVistrelProfile(const QString &Name, const THostConfiguration &Value);
    // Takes no name, only the key and a description, and hands a string back; DelProfile below
    // does want the name.
    QString AddProfile(const QString &RegKey, const QString &Description);
    void DelProfile(const QString &RegKey, const QString &Name);
    // Pair each successful call with UnLockProfilesList for the same RegKey. No guard object does
    // this, and the calls in between can throw, so the unlock must also be reached on the
    // exception path.
    QStringList LockProfilesList(const QString &RegKey, std::int32_t Flag);
    void UnLockProfilesList(const QString &RegKey);
    QString Get_LastProfile();
    void Set_LastProfile(const QString &Value);
    QString Get_CSSFilename();
    QString Get_LogoFilename();
    QString Get_Header();
    QString Get_Footer();

    // Both events carry the sender alone: a handler that needs the new values reads them again
    // through the component.
    TNotifyEvent OnGeneralChange;
    TNotifyEvent OnUserChange;

protected:
    // The hook by which the base class obtains this component's sink. THost and THost2 publish no
    // events and leave it alone.
    IUnknown *eventSink() override;

private:
    class Sink;
    zb::common::SinkHolder<Sink> m_sink;
};

// Has no state, only static creators. The returned ComPtr holds the reference, so the object is
// released when the last such pointer goes.
struct CoTavrinProvider
{
    static zb::com::ComPtr<ITavrinProvider> Create();
    // Only the local machine ("", "localhost", "127.0.0.1") is reachable.
    static zb::com::ComPtr<ITavrinProvider> CreateRemote(const QString &MachineName);
};

// ---- IPluginConfigurator ------------------------------------------------------

// The operations every configurator's component forwards.
template<typename Intf>
class TConfiguratorClient : public TOleServerOf<Intf>
{
public:
    // The address of the caller's own variable goes to the interface, so the frame is stored there
    // directly and Frame must outlive the call.
    void FrameFactory(QWidget *Owner, QWidget *&Frame) { zb::com::checkHr(intf()->FrameFactory(Owner, &Frame)); }
    void Save() { zb::com::checkHr(intf()->Save()); }
    void Load(const QString &ProfileName) { zb::com::checkHr(intf()->Load(ProfileName)); }
    QString Get_ProfileName() { return text(&IPluginConfigurator::Get_ProfileName); }
    QString Get_ProfileDescription() { return text(&IPluginConfigurator::Get_ProfileDescription); }
    void ProfileChangeNotify(const QString &AName, const QString &ADescription)
    {
        // A call to the configurator; news in the other direction arrives through the
        // OnProfileChange event of the derived components.
        zb::com::checkHr(intf()->ProfileChangeNotify(AName, ADescription));
    }

protected:
    using TOleServerOf<Intf>::TOleServerOf;

private:
    // The implicit conversion compiles only when Intf derives from IPluginConfigurator, which
    // keeps the template to configurators. The this-> is required because the base class depends
    // on Intf.
    IPluginConfigurator *intf() { return this->DefaultInterface(); }
    // Shared body of the string getters: get selects the interface method, and the call through
    // the pointer is still virtual. A further getter of the same signature needs just one line.
    QString text(HRESULT (IPluginConfigurator::*get)(QString *))
    {
        QString v;
        zb::com::checkHr((intf()->*get)(&v));
        return v;
    }
};

// ---- pendra_TLB -------------------------------------------------------------

class THostConfigBox : public TConfiguratorClient<IHostConfigBox>
{
public:
    explicit THostConfigBox(QObject *parent = nullptr); // running or new
    ~THostConfigBox() override;


    // Both strings are modifiable references, so a handler can change what the event's source
    // passed in; TPelagor's event of the same name takes them as const.
    std::function<void(QObject *Sender, QString &AName, QString &ADescription)> OnProfileChange;

protected:
    IUnknown *eventSink() override;

private:
    class Sink;
    zb::common::SinkHolder<Sink> m_sink;
};

struct CoHostConfigBox
{
    static zb::com::ComPtr<IHostConfigBox> Create();
    static zb::com::ComPtr<IHostConfigBox> CreateRemote(const QString &MachineName);
};

// ---- mdiapp_TLB_cmp -----------------------------------------------------------

class THost : public TOleServerOf<IHostExt>
{
public:
    explicit THost(QObject *parent = nullptr);

    // This and the next four methods return the HRESULT and do not throw, so a caller that ignores
    // the result misses the failure.
    HRESULT GetApplication(std::uintptr_t &Value);
    HRESULT GetScreen(std::uintptr_t &Value);
    HRESULT OnPluginFormActivate(zb::platform::HWND Handle);
    HRESULT OnPluginFormDeactivate(zb::platform::HWND Handle);
    HRESULT OnPluginFormHide(zb::platform::HWND Handle);
    // With no room for a result code in the signature, failures of this method and GetJobManager
    // arrive as exceptions; users of THost have to handle both styles.
    QStringList GetSiteParameters();
    zb::com::ComPtr<IJobManager> GetJobManager();
};

// Separate from THost because a component is bound to one default interface, and Talk belongs to
// IHostExt2.
class THost2 : public TOleServerOf<IHostExt2>
{
public:
    explicit THost2(QObject *parent = nullptr);

    // The returned number is the call's answer and not an HRESULT: a failed call throws instead of
    // returning.
    std::int32_t Talk(const QString &PluginName, const QString &SiteID, const QString &Message,
                      std::int32_t Status, double TimeStamp);
};

class TProjects : public TOleServerOf<IProjects>
{
public:
    explicit TProjects(QObject *parent = nullptr);
    ~TProjects() override;

    QStringList GetProjectInfo(const QString &ID);
    QByteArray GetFolders();
    QByteArray GetSites();

    // Tells only the kind of update; the handler fetches the data itself, for example with
    // GetFolders or GetSites.
    std::function<void(QObject *Sender, TUpdateFlag UpdateFlag)> OnUpdate;

protected:
    IUnknown *eventSink() override;

private:
    class Sink;
    zb::common::SinkHolder<Sink> m_sink;
};

struct CoHost
{
    static zb::com::ComPtr<IHostExt> Create();
    static zb::com::ComPtr<IHostExt> CreateRemote(const QString &MachineName);
};
struct CoHost2
{
    static zb::com::ComPtr<IHostExt2> Create();
    static zb::com::ComPtr<IHostExt2> CreateRemote(const QString &MachineName);
};
struct CoProjects
{
    static zb::com::ComPtr<IProjects> Create();
    static zb::com::ComPtr<IProjects> CreateRemote(const QString &MachineName);
};

// ---- Tormel_TLB -----------------------------------------------------------------

// Commands go with the component's own sink: their answers come back through
// OnCommandComplete / OnCommandAborted before the call returns, and Abort
// stops this component's request in flight.
class TTormelMain : public TOleServerOf<ITormel>
{
public:
    explicit TTormelMain(QObject *parent = nullptr); // running or new; tools use ckRunningInstance
    ~TTormelMain() override;

    // The sink argument of ITormel::OpenSession is missing here because the component supplies its
    // own.
    void OpenSession(const QString &User, const QString &Password);
    void CloseSession();
    // Assign the answer handlers before calling: they run during the call, so one set afterwards
    // misses this command's answer.
    void Communicate(const QString &Command, const QString &Option, bool IsSecure);
    // Communicate has not returned while its request is in flight, so this has to be called from a
    // handler or other code that runs meanwhile.
    void Abort();
    bool Get_DataEventsEnabled();
    void Set_DataEventsEnabled(bool Value);
    bool Get_Logged();
    // The sink passed with every command; its address is what Abort names.
    ITormelEvents *SinkInterface();

    using TCommandEvent = std::function<void(QObject *Sender, QString &Command)>;
    using TAnswerEvent = std::function<void(QObject *Sender, QString &Command, QStringList &Answer)>;
    using TDataEvent = std::function<void(QObject *Sender, QString &Command, const QVariant &Buff,
                                          std::uint32_t Len, std::uint32_t ContentLength, bool &CanAbort)>;
    // The events from here on stand in the order of ITormelEvents, dispids 1 to 10; keep the two
    // lists in step.
    TCommandEvent OnSessionClosed;
    TAnswerEvent OnCommandAborted;
    TDataEvent OnReceiveData;
    TNotifyEvent OnWrongLogin;
    TCommandEvent OnDataChanged;
    TAnswerEvent OnCommandComplete;
    TDataEvent OnSendData;
    TNotifyEvent OnLogin;
    TNotifyEvent OnLogoff;
    TNotifyEvent OnWrongUser;

protected:
    IUnknown *eventSink() override;

private:
    class Sink;
    zb::common::SinkHolder<Sink> m_sink;
};

struct CoTormelMain
{
    static zb::com::ComPtr<ITormel> Create();
    static zb::com::ComPtr<ITormel> CreateRemote(const QString &MachineName);
};

// ---- PelagorLib_TLB ---------------------------------------------------------------

// The audit configurator (running or new); the audit's window keeps one and
// hears OnChange when the general audit options were saved.
class TPelagor : public TConfiguratorClient<IPelagor>
{
public:
    explicit TPelagor(QObject *parent = nullptr);
    ~TPelagor() override;

    // Value comes first here but last in Record2Registry and Registry2Record.
    void GetRecord(TAuditGenReg &Value, const QString &AProfileName);
    QString Get_LastProfile();
    void Set_LastProfile(const QString &Value);
    QString Get_RegDezezev();
    void Record2Registry(const QString &AProfileName, const TAuditGenReg &Value);
    void Registry2Record(const QString &AProfileName, TAuditGenReg &Value);
    // Three results come back: the return value, General and Plugin. The last two are neighbouring
    // strings, so swapping them compiles without complaint. The setter takes no Site.
    QString GetProjectLastProfile(const QString &RegProjectKey, QString &General, QString &Plugin,
                                  const QString &Site);
    void SetProjectLastProfile(const QString &RegProjectKey, const QString &General, const QString &Plugin,
                               const QString &Value);
    void SaveTo(const QString &Last);
    QString Get_PathToRepTpl();

    TNotifyEvent OnChange;
    std::function<void(QObject *Sender, const QString &AName, const QString &ADescription)> OnProfileChange;

protected:
    IUnknown *eventSink() override;

private:
    class Sink;
    zb::common::SinkHolder<Sink> m_sink;
};
