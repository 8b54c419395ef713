/*
 * Wraps the program's COM servers as components. A call goes through DefaultInterface() to the
 * server; checkHr turns a failed HRESULT into an exception, and outValue also turns the last out
 * argument into a return value. THost and THost2 hand the server's answers on untested. Events run
 * the other way: the server calls the component's nested Sink, which finds the component through
 * its owner pointer and calls the handler set there. The Co classes skip all this and hand out the
 * bare interface, so their callers check each HRESULT themselves.
 */
#include "shared/zbcommon/ServerComponents.h"

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"
#include "platform/com/ErrorInfo.h"

using namespace zb::com;

namespace {

// Calls a method that answers through its last argument; a failure throws.
template<typename Value, typename Obj, typename Intf, typename... Params, typename... Args>
Value outValue(Obj *intf, HRESULT (Intf::*method)(Params...), const Args &...args)
{
    // Value-initialised, so a bool or a number starts as false or 0 even if the method succeeds
    // without writing to it. The method must take its out pointer last, because &v is appended
    // after the other arguments.
    Value v{};
    checkHr((intf->*method)(args..., &v));
    return v;
}

template<typename Intf>
ComPtr<Intf> createLocal(const QUuid &clsid, const QString &machine)
{
    // Only the spelling of the name is tested: " LocalHost " becomes "localhost" and passes, as
    // does an empty name, while this computer's own network name is refused like any other. The
    // name is not handed to createInstance, so the object is made here in every case that gets
    // through.
    const QString m = machine.trimmed().toLower();
    if (!m.isEmpty() && m != u"localhost" && m != u"127.0.0.1" && m != u"::1")
        throw ComError(hr(0x800706BA), QStringLiteral("The RPC server is unavailable"));
    return createInstance<Intf>(clsid);
}

// The base of the components' sinks: the owner is cleared when the
// component goes (SinkHolder), so a late event finds nobody to call.
template<typename Owner>
struct SinkOwner
{
    // A plain pointer that keeps nothing alive. Each sink method tests it before use, since the
    // server may still hold the sink after the component is gone.
    Owner *owner = nullptr;
};

} // namespace

// ---- TTavrinProvider --------------------------------------------------------

class TTavrinProvider::Sink final : public ComObject<TTavrinProvider::Sink, ITavrinProviderEvents>,
                                    public SinkOwner<TTavrinProvider>
{
public:
    HRESULT OnGeneralChange() override
    {
        return safeCall(QString(), [this] {
            // Two separate tests: a null owner means the component is gone, an empty handler means
            // that nobody asked for this event. In both cases the event is dropped without an
            // error to the server.
            if (owner && owner->OnGeneralChange)
                owner->OnGeneralChange(owner);
        });
    }
    HRESULT OnUserChange() override
    {
        return safeCall(QString(), [this] {
            if (owner && owner->OnUserChange)
                owner->OnUserChange(owner);
        });
    }
};

// The event interface id given here must be that of the interface which Sink implements and
// eventSink() returns; change the three together.
TTavrinProvider::TTavrinProvider(QObject *parent)
    : TOleServerOf(CLASS_TavrinProvider, ITavrinProviderEvents::IID, ckRunningOrNew, parent)
{
}

// Defined here rather than in the header because Sink is complete only from this point on, and
// destroying m_sink may need the full type. The same holds for the other components that have a
// sink.
TTavrinProvider::~TTavrinProvider() = default;

IUnknown *TTavrinProvider::eventSink()
{
    // The cast picks the event interface as the base through which IUnknown is reached, so the
    // server gets the pointer that belongs to the events.
    return static_cast<ITavrinProviderEvents *>(m_sink.get(this));
}

// The server fills the caller's own record directly. If checkHr throws, whatever was written to
// Value by then stays there, so its contents should not be used after an exception.
void TTavrinProvider::ReadUser(TUserInfo &Value) { checkHr(DefaultInterface()->ReadUser(&Value)); }
void TTavrinProvider::WriteUser(const TUserInfo &Value) { checkHr(DefaultInterface()->WriteUser(Value)); }
QString TTavrinProvider::Get_CorePath() { return outValue<QString>(DefaultInterface(), &ITavrinProvider::Get_CorePath); }
QString TTavrinProvider::Get_RegVistrelRoot() { return outValue<QString>(DefaultInterface(), &ITavrinProvider::Get_RegVistrelRoot); }
QString TTavrinProvider::Get_RegHost() { return outValue<QString>(DefaultInterface(), &ITavrinProvider::Get_RegHost); }
QString TTavrinProvider::Get_RegUser() { return outValue<QString>(DefaultInterface(), &ITavrinProvider::Get_RegUser); }
QString TTavrinProvider::Get_RegCore() { return outValue<QString>(DefaultInterface(), &ITavrinProvider::Get_RegCore); }
QString TTavrinProvider::Get_RegProjects() { return outValue<QString>(DefaultInterface(), &ITavrinProvider::Get_RegProjects); }
QString TTavrinProvider::Get_LastProfile() { return outValue<QString>(DefaultInterface(), &ITavrinProvider::Get_LastProfile); }
QString TTavrinProvider::Get_CSSFilename() { return outValue<QString>(DefaultInterface(), &ITavrinProvider::Get_CSSFilename); }
QString TTavrinProvider::Get_LogoFilename() { return outValue<QString>(DefaultInterface(), &ITavrinProvider::Get_LogoFilename); }
QString TTavrinProvider::Get_Header() { return outValue<QString>(DefaultInterface(), &ITavrinProvider::Get_Header); }
QString TTavrinProvider::Get_Footer() { return outValue<QString>(DefaultInterface(), &ITavrinProvider::Get_Footer); }

void TTavrinProvider::ReadVistrelProfile(const QString &Name, THostConfiguration &Value)
{
    checkHr(DefaultInterface()->ReadVistrelProfile(Name, &Value));
}

void TTavrinProvider::WriteVistrelProfile(const QString &Name, const THostConfiguration &Value)
{
    checkHr(DefaultInterface()->WriteVistrelProfile(Name, Value));
}

QString TTavrinProvider::AddProfile(const QString &RegKey, const QString &Description)
{
    return outValue<QString>(DefaultInterface(), &ITavrinProvider::AddProfile, RegKey, Description);
}

void TTavrinProvider::DelProfile(const QString &RegKey, const QString &Name)
{
    checkHr(DefaultInterface()->DelProfile(RegKey, Name));
}

// Nothing here ties the lock to the returned list or releases it later. The caller has to call
// UnLockProfilesList with the same RegKey, also on its error paths.
QStringList TTavrinProvider::LockProfilesList(const QString &RegKey, std::int32_t Flag)
{
    return outValue<QStringList>(DefaultInterface(), &ITavrinProvider::LockProfilesList, RegKey, Flag);
}

void TTavrinProvider::UnLockProfilesList(const QString &RegKey)
{
    checkHr(DefaultInterface()->UnLockProfilesList(RegKey));
}

void TTavrinProvider::Set_LastProfile(const QString &Value)
{
    checkHr(DefaultInterface()->Set_LastProfile(Value));
}

// Asks for an object directly, without the ckRunningOrNew choice that the component makes, and
// connects no sink to it.
ComPtr<ITavrinProvider> CoTavrinProvider::Create() { return createInstance<ITavrinProvider>(CLASS_TavrinProvider); }
ComPtr<ITavrinProvider> CoTavrinProvider::CreateRemote(const QString &MachineName)
{
    return createLocal<ITavrinProvider>(CLASS_TavrinProvider, MachineName);
}

// ---- THostConfigBox -------------------------------------------------------------

class THostConfigBox::Sink final : public ComObject<THostConfigBox::Sink, IHostConfigBoxEvents>,
                                   public SinkOwner<THostConfigBox>
{
public:
    // Both texts arrive as references to the server's own strings and are handed on without a copy
    // being made here.
    HRESULT ProfileChange(QString &AName, QString &ADescription) override
    {
        return safeCall(QString(), [&] {
            if (owner && owner->OnProfileChange)
                owner->OnProfileChange(owner, AName, ADescription);
        });
    }
};

THostConfigBox::THostConfigBox(QObject *parent)
    : TConfiguratorClient(CLASS_HostConfigBox, IHostConfigBoxEvents::IID, ckRunningOrNew, parent)
{
}

THostConfigBox::~THostConfigBox() = default;

IUnknown *THostConfigBox::eventSink()
{
    return static_cast<IHostConfigBoxEvents *>(m_sink.get(this));
}


ComPtr<IHostConfigBox> CoHostConfigBox::Create() { return createInstance<IHostConfigBox>(CLASS_HostConfigBox); }
ComPtr<IHostConfigBox> CoHostConfigBox::CreateRemote(const QString &MachineName)
{
    return createLocal<IHostConfigBox>(CLASS_HostConfigBox, MachineName);
}

// ---- THost, THost2, TProjects ---------------------------------------------------

THost::THost(QObject *parent) : TOleServerOf(CLASS_Host, QUuid(), ckRunningOrNew, parent) {}

// The HRESULT is returned, not thrown, for this and the next four methods. A caller that ignores
// it cannot tell whether Value was written, so Value should be set beforehand or the result
// tested.
HRESULT THost::GetApplication(std::uintptr_t &Value) { return DefaultInterface()->GetApplication(&Value); }
HRESULT THost::GetScreen(std::uintptr_t &Value) { return DefaultInterface()->GetScreen(&Value); }
HRESULT THost::OnPluginFormActivate(zb::platform::HWND Handle) { return DefaultInterface()->OnPluginFormActivate(Handle); }
HRESULT THost::OnPluginFormDeactivate(zb::platform::HWND Handle) { return DefaultInterface()->OnPluginFormDeactivate(Handle); }
HRESULT THost::OnPluginFormHide(zb::platform::HWND Handle) { return DefaultInterface()->OnPluginFormHide(Handle); }
// The answer is the list itself, so there is no HRESULT to report a failure with.
QStringList THost::GetSiteParameters() { return DefaultInterface()->GetSiteParameters(); }
ComPtr<IJobManager> THost::GetJobManager() { return DefaultInterface()->GetJobManager(); }

THost2::THost2(QObject *parent) : TOleServerOf(CLASS_Host2, QUuid(), ckRunningOrNew, parent) {}

std::int32_t THost2::Talk(const QString &PluginName, const QString &SiteID, const QString &Message,
                          std::int32_t Status, double TimeStamp)
{
    // Not passed through checkHr, because this is no HRESULT: by the contract of IHost2::Talk
    // nonzero means that the line was queued. Read as an HRESULT, the 0 of a line that was not
    // queued would count as success.
    return DefaultInterface()->Talk(PluginName, SiteID, Message, Status, TimeStamp);
}

class TProjects::Sink final : public ComObject<TProjects::Sink, IProjectsEvents>, public SinkOwner<TProjects>
{
public:
    HRESULT Update(TUpdateFlag UpdateFlag) override
    {
        return safeCall(QString(), [&] {
            if (owner && owner->OnUpdate)
                owner->OnUpdate(owner, UpdateFlag);
        });
    }
};

TProjects::TProjects(QObject *parent) : TOleServerOf(CLASS_Projects, IProjectsEvents::IID, ckRunningOrNew, parent) {}

TProjects::~TProjects() = default;

IUnknown *TProjects::eventSink()
{
    return static_cast<IProjectsEvents *>(m_sink.get(this));
}

QStringList TProjects::GetProjectInfo(const QString &ID)
{
    return outValue<QStringList>(DefaultInterface(), &IProjects::GetProjectInfo, ID);
}
// The bytes are handed on as the server gives them; decoding them is left to the caller, here and
// in GetSites.
QByteArray TProjects::GetFolders()
{
    return outValue<QByteArray>(DefaultInterface(), &IProjects::GetFolders);
}
QByteArray TProjects::GetSites()
{
    return outValue<QByteArray>(DefaultInterface(), &IProjects::GetSites);
}

ComPtr<IHostExt> CoHost::Create() { return createInstance<IHostExt>(CLASS_Host); }
ComPtr<IHostExt> CoHost::CreateRemote(const QString &MachineName) { return createLocal<IHostExt>(CLASS_Host, MachineName); }
ComPtr<IHostExt2> CoHost2::Create() { return createInstance<IHostExt2>(CLASS_Host2); }
ComPtr<IHostExt2> CoHost2::CreateRemote(const QString &MachineName) { return createLocal<IHostExt2>(CLASS_Host2, MachineName); }
ComPtr<IProjects> CoProjects::Create() { return createInstance<IProjects>(CLASS_Projects); }
ComPtr<IProjects> CoProjects::CreateRemote(const QString &MachineName)
{
    return createLocal<IProjects>(CLASS_Projects, MachineName);
}

// ---- TTormelMain --------------------------------------------------------------------

class TTormelMain::Sink final : public ComObject<TTormelMain::Sink, ITormelEvents>, public SinkOwner<TTormelMain>
{
public:
    HRESULT SessionClosed(QString &Command) override { return command(&TTormelMain::OnSessionClosed, Command); }
    HRESULT CommandAborted(QString &Command, QStringList &Answer) override
    {
        return answer(&TTormelMain::OnCommandAborted, Command, Answer);
    }
    HRESULT ReceiveData(QString &Command, const QVariant &Buff, std::uint32_t Len, std::uint32_t ContentLength,
                        bool *CanAbort) override
    {
        return data(&TTormelMain::OnReceiveData, Command, Buff, Len, ContentLength, CanAbort);
    }
    HRESULT WrongLogin() override { return notify(&TTormelMain::OnWrongLogin); }
    HRESULT DataChanged(QString &Command) override { return command(&TTormelMain::OnDataChanged, Command); }
    HRESULT CommandComplete(QString &Command, QStringList &Answer) override
    {
        return answer(&TTormelMain::OnCommandComplete, Command, Answer);
    }
    HRESULT SendData(QString &Command, const QVariant &Buff, std::uint32_t Len, std::uint32_t ContentLength,
                     bool *CanAbort) override
    {
        return data(&TTormelMain::OnSendData, Command, Buff, Len, ContentLength, CanAbort);
    }
    HRESULT Login() override { return notify(&TTormelMain::OnLogin); }
    HRESULT Logoff() override { return notify(&TTormelMain::OnLogoff); }
    HRESULT WrongUser() override { return notify(&TTormelMain::OnWrongUser); }

private:
    // The ten events come in four shapes, each with one helper. The member pointer says which
    // handler of the owner is meant, so an event with a known shape needs only one more forwarding
    // line.
    HRESULT notify(TNotifyEvent TTormelMain::*event)
    {
        return safeCall(QString(), [&] {
            // The parentheses around owner->*event are needed in the call, since a function call
            // binds tighter than ->*.
            if (owner && owner->*event)
                (owner->*event)(owner);
        });
    }
    HRESULT command(TCommandEvent TTormelMain::*event, QString &Command)
    {
        return safeCall(QString(), [&] {
            if (owner && owner->*event)
                (owner->*event)(owner, Command);
        });
    }
    HRESULT answer(TAnswerEvent TTormelMain::*event, QString &Command, QStringList &Answer)
    {
        return safeCall(QString(), [&] {
            if (owner && owner->*event)
                (owner->*event)(owner, Command, Answer);
        });
    }
    HRESULT data(TDataEvent TTormelMain::*event, QString &Command, const QVariant &Buff, std::uint32_t Len,
                 std::uint32_t ContentLength, bool *CanAbort)
    {
        return safeCall(QString(), [&] {
            // The handler works with a local flag, so it never meets a null pointer. A null
            // CanAbort reads as false; otherwise the server's value is the starting point, and
            // with no handler set a true comes back as true.
            bool canAbort = CanAbort ? *CanAbort : false;
            if (owner && owner->*event)
                (owner->*event)(owner, Command, Buff, Len, ContentLength, canAbort);
            // Reached only when the handler returns. If it throws, the server's flag keeps the
            // value it came with.
            if (CanAbort)
                *CanAbort = canAbort;
        });
    }
};

TTormelMain::TTormelMain(QObject *parent) : TOleServerOf(CLASS_TormelMain, ITormelEvents::IID, ckRunningOrNew, parent) {}

TTormelMain::~TTormelMain() = default;

IUnknown *TTormelMain::eventSink()
{
    return SinkInterface();
}

// The one source of the sink pointer for eventSink() and for the session calls below, so that the
// server sees the same ITormelEvents pointer in all of them.
ITormelEvents *TTormelMain::SinkInterface()
{
    return m_sink.get(this);
}

// The sink travels with the call itself, as it does in CloseSession and Communicate, which tells
// the server whose session is meant besides the connection made through eventSink().
void TTormelMain::OpenSession(const QString &User, const QString &Password)
{
    checkHr(DefaultInterface()->OpenSession(User, Password, SinkInterface()));
}
void TTormelMain::CloseSession() { checkHr(DefaultInterface()->CloseSession(SinkInterface())); }
void TTormelMain::Communicate(const QString &Command, const QString &Option, bool IsSecure)
{
    checkHr(DefaultInterface()->Communicate(Command, Option, SinkInterface(), IsSecure));
}
void TTormelMain::Abort()
{
    // Here the sink goes as a bare number. It has to be made from the ITormelEvents pointer, as
    // the other calls pass it, because a pointer to another base of the sink could have a
    // different address. A number also holds no reference to the sink.
    checkHr(DefaultInterface()->Abort(reinterpret_cast<std::uintptr_t>(SinkInterface())));
}
bool TTormelMain::Get_DataEventsEnabled()
{
    return outValue<bool>(DefaultInterface(), &ITormel::Get_DataEventsEnabled);
}
void TTormelMain::Set_DataEventsEnabled(bool Value) { checkHr(DefaultInterface()->Set_DataEventsEnabled(Value)); }
bool TTormelMain::Get_Logged()
{
    return outValue<bool>(DefaultInterface(), &ITormel::Get_Logged);
}

ComPtr<ITormel> CoTormelMain::Create() { return createInstance<ITormel>(CLASS_TormelMain); }
ComPtr<ITormel> CoTormelMain::CreateRemote(const QString &MachineName)
{
    return createLocal<ITormel>(CLASS_TormelMain, MachineName);
}

// ---- TPelagor ---------------------------------------------------------------------

class TPelagor::Sink final : public ComObject<TPelagor::Sink, IPelagorEvents>, public SinkOwner<TPelagor>
{
public:
    HRESULT OnChange() override
    {
        return safeCall(QString(), [this] {
            if (owner && owner->OnChange)
                owner->OnChange(owner);
        });
    }
    // Implemented because the interface declares it pure; the handler is wired up like that of
    // OnChange.
    HRESULT OnProfileChange(const QString &AName, const QString &ADescription) override
    {
        return safeCall(QString(), [&] {
            if (owner && owner->OnProfileChange)
                owner->OnProfileChange(owner, AName, ADescription);
        });
    }
};

// With ckRunningOrNew the component can join the instance that the coclass registers as a running
// object, which is how the settings dialog and the audit tool come to share one configurator.
TPelagor::TPelagor(QObject *parent) : TConfiguratorClient(CLASS_Pelagor, IPelagorEvents::IID, ckRunningOrNew, parent) {}

TPelagor::~TPelagor() = default;

IUnknown *TPelagor::eventSink()
{
    return static_cast<IPelagorEvents *>(m_sink.get(this));
}

// By the contract of IPelagor a failed read leaves the empty record in Value. The exception is
// therefore the only sign that the options are not real ones; a caller that swallows it goes on
// with empty options.
void TPelagor::GetRecord(TAuditGenReg &Value, const QString &AProfileName)
{
    checkHr(DefaultInterface()->GetRecord(&Value, AProfileName));
}
QString TPelagor::Get_LastProfile() { return outValue<QString>(DefaultInterface(), &IPelagor::Get_LastProfile); }
void TPelagor::Set_LastProfile(const QString &Value) { checkHr(DefaultInterface()->Set_LastProfile(Value)); }
QString TPelagor::Get_RegDezezev() { return outValue<QString>(DefaultInterface(), &IPelagor::Get_RegDezezev); }
void TPelagor::Record2Registry(const QString &AProfileName, const TAuditGenReg &Value)
{
    checkHr(DefaultInterface()->Record2Registry(AProfileName, Value));
}
void TPelagor::Registry2Record(const QString &AProfileName, TAuditGenReg &Value)
{
    checkHr(DefaultInterface()->Registry2Record(AProfileName, &Value));
}
QString TPelagor::GetProjectLastProfile(const QString &RegProjectKey, QString &General, QString &Plugin,
                                        const QString &Site)
{
    QString value;
    // General and Plugin are written straight into the caller's variables, and only the last
    // answer becomes the return value. An exception does not restore what the two held before.
    checkHr(DefaultInterface()->GetProjectLastProfile(RegProjectKey, &General, &Plugin, Site, &value));
    return value;
}
void TPelagor::SetProjectLastProfile(const QString &RegProjectKey, const QString &General, const QString &Plugin,
                                     const QString &Value)
{
    checkHr(DefaultInterface()->SetProjectLastProfile(RegProjectKey, General, Plugin, Value));
}
// The server fires OnChange whatever the outcome, so an OnChange handler may already have run when
// this throws. It must not take the event as proof that the profile was saved.
void TPelagor::SaveTo(const QString &Last) { checkHr(DefaultInterface()->SaveTo(Last)); }
QString TPelagor::Get_PathToRepTpl() { return outValue<QString>(DefaultInterface(), &IPelagor::Get_PathToRepTpl); }
