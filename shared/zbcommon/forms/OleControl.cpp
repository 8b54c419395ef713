/*
 * Hosts COM controls inside Qt widgets: a common base creates the object, embeds its widget and
 * connects its events, and two components wrap one interface each. Calls go from a component
 * method through ControlInterface(), which creates the control on demand, to the COM method, whose
 * HRESULT checkHr tests. Events come back through a Sink object that calls the handler of the same
 * name on its owner. The object, the queried interface and the event cookie are kept together in
 * the base and given up together in releaseControl.
 */
#include "shared/zbcommon/forms/OleControl.h"

#include "shared/zbcommon/OleServer.h"

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"
#include "platform/com/ErrorInfo.h"

#include <QtWidgets/QVBoxLayout>

using namespace zb::com;

// Only stores the identifiers. CreateControl must not run from here: it calls the virtual
// eventSink(), which during base construction would still be the base version returning null, so
// no events would be connected.
TOleControl::TOleControl(const QUuid &classId, const QUuid &interfaceId, const QUuid &eventsId, QWidget *parent)
    : QWidget(parent), m_classId(classId), m_interfaceId(interfaceId), m_eventsId(eventsId)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// The derived part, its m_sink and handlers included, is already destroyed here, so releaseControl
// works from the base's own fields and does not call eventSink().
TOleControl::~TOleControl()
{
    releaseControl();
}

void TOleControl::CreateControl()
{
    if (m_intf)
        return;
    ComPtr<IUnknown> object;
    checkHr(CoCreateInstance(m_classId, IUnknown::IID, object.putVoid()));
    ComPtr<IUnknown> intf;
    // The pointer is stored as IUnknown but must come from a query for m_interfaceId: the
    // components' ControlInterface() casts it straight to their interface with static_cast.
    checkHr(object->QueryInterface(m_interfaceId, intf.putVoid()));
    // Hosting is optional. An object without IControlWidget, or one that returns no widget, still
    // counts as created and can be called; ControlWidget() then stays null.
    if (ComPtr<IControlWidget> hosted = object.as<IControlWidget>()) {
        if (QWidget *w = hosted->GetWidget()) {
            w->setParent(this);
            layout()->addWidget(w);
            // setParent hides a widget, so it has to be shown again after the move.
            w->show();
            m_widget = w;
        }
    }
    // Without a sink or an events identifier nothing is advised and the cookie stays 0.
    if (IUnknown *sink = eventSink(); sink && !m_eventsId.isNull())
        m_cookie = zb::common::adviseEvents(object.get(), m_eventsId, sink);
    // The members are set last, so when creation or the interface query raises, m_intf is still
    // null and the next call starts again from the beginning.
    m_object = object;
    m_intf = intf;
}

// The returned pointer is borrowed: the component keeps the reference, and the pointer holds only
// until releaseControl.
IUnknown *TOleControl::controlInterface()
{
    CreateControl();
    return m_intf.get();
}

void TOleControl::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_intf) {
        // The ComError is stopped here because exceptions must not pass through Qt's event
        // dispatch. As m_intf stays null, a later show tries again.
        try {
            CreateControl();
        } catch (const ComError &) {
            // shown empty; the next call reports the failure
        }
    }
}

// Events are disconnected first, while the object is still held and with the same events
// identifier and cookie that advising used. A second call finds m_object null and skips that step.
void TOleControl::releaseControl()
{
    if (m_object)
        zb::common::unadviseEvents(m_object.get(), m_eventsId, m_cookie);
    m_cookie = 0;
    m_intf.reset();
    m_object.reset(); // the object deletes its widget unless it is already gone
}

namespace {

// Shared half of the event sinks, with the component class as Owner. An event is ignored when
// owner is null or the handler is empty.
template<typename Owner>
struct ControlSink
{
    Owner *owner = nullptr;

    // Takes a pointer to the handler member rather than the handler itself, so the handler is
    // looked up when the event arrives and one assigned after creation still takes effect. For
    // example, notify(&TMessengerX::OnClick) tests owner->OnClick and calls it with owner as
    // Sender.
    HRESULT notify(TControlNotifyEvent Owner::*event)
    {
        return safeCall(QString(), [&] {
            if (owner && owner->*event)
                (owner->*event)(owner);
        });
    }
    // Key is passed on by reference, so a handler's change to it reaches the control's own
    // variable.
    HRESULT keyPress(std::int16_t &Key)
    {
        return safeCall(QString(), [&] {
            if (owner && owner->OnKeyPress)
                owner->OnKeyPress(owner, Key);
        });
    }
};

} // namespace

// ---- TMessengerX --------------------------------------------------------------

class TMessengerX::Sink final : public ComObject<TMessengerX::Sink, IMessengerXEvents>,
                                public ControlSink<TMessengerX>
{
public:
    // The qualified name is needed: inside Sink a plain OnActivate means the sink's method, not
    // the component's handler field.
    HRESULT OnActivate() override { return notify(&TMessengerX::OnActivate); }
    HRESULT OnClick() override { return notify(&TMessengerX::OnClick); }
    HRESULT OnCreate() override { return notify(&TMessengerX::OnCreate); }
    HRESULT OnNeedHide() override { return notify(&TMessengerX::OnNeedHide); }
    HRESULT OnDblClick() override { return notify(&TMessengerX::OnDblClick); }
    HRESULT OnDestroy() override { return notify(&TMessengerX::OnDestroy); }
    HRESULT OnDeactivate() override { return notify(&TMessengerX::OnDeactivate); }
    HRESULT OnNeedShow() override { return notify(&TMessengerX::OnNeedShow); }
    HRESULT OnKeyPress(std::int16_t &Key) override { return keyPress(Key); }
    HRESULT OnPaint() override { return notify(&TMessengerX::OnPaint); }
};

TMessengerX::TMessengerX(QWidget *parent)
    : TOleControl(CLASS_MessengerX, IMessengerX::IID, IMessengerXEvents::IID, parent)
{
    setObjectName(QStringLiteral("MessengerX"));
}

// Defined here, where Sink is a complete type; the header only declares it, and destroying m_sink
// may need the full class.
TMessengerX::~TMessengerX() = default;

IUnknown *TMessengerX::eventSink()
{
    // The cast selects the IMessengerXEvents part of the sink, matching the events identifier
    // given to the base, before it converts to IUnknown.
    return static_cast<IMessengerXEvents *>(m_sink.get(this));
}

void TMessengerX::Add(const QString &PluginName, const QString &SiteID, const QString &SiteDesc,
                      const QString &SiteURL, const QString &Message, MessageStatus Status, double TimeStamp)
{
    checkHr(ControlInterface()->Add(PluginName, SiteID, SiteDesc, SiteURL, Message, Status, TimeStamp));
}
void TMessengerX::Save() { checkHr(ControlInterface()->Save()); }
void TMessengerX::Clear() { checkHr(ControlInterface()->Clear()); }
void TMessengerX::Mail() { checkHr(ControlInterface()->Mail()); }

// ---- TMyrtaneX ----------------------------------------------------------------

class TMyrtaneX::Sink final : public ComObject<TMyrtaneX::Sink, IMyrtaneXEvents>, public ControlSink<TMyrtaneX>
{
public:
    HRESULT OnActivate() override { return notify(&TMyrtaneX::OnActivate); }
    HRESULT OnClick() override { return notify(&TMyrtaneX::OnClick); }
    HRESULT OnCreate() override { return notify(&TMyrtaneX::OnCreate); }
    // Events with arguments of their own do not fit notify(), so they repeat its owner and handler
    // checks here.
    HRESULT OnChangeProject(const QString &SiteID, const QString &SiteDesc, const QString &SiteURL) override
    {
        return safeCall(QString(), [&] {
            if (owner && owner->OnChangeProject)
                owner->OnChangeProject(owner, SiteID, SiteDesc, SiteURL);
        });
    }
    HRESULT OnDblClick() override { return notify(&TMyrtaneX::OnDblClick); }
    HRESULT OnDestroy() override { return notify(&TMyrtaneX::OnDestroy); }
    HRESULT OnDeactivate() override { return notify(&TMyrtaneX::OnDeactivate); }
    // AllowChange is the control's variable. With no handler it keeps the value the control passed
    // in, so the control's default decides.
    HRESULT OnChangingProject(const QString &NewSiteID, bool &AllowChange) override
    {
        return safeCall(QString(), [&] {
            if (owner && owner->OnChangingProject)
                owner->OnChangingProject(owner, NewSiteID, AllowChange);
        });
    }
    // Accept works like AllowChange above: a handler overwrites it, otherwise the control's
    // initial value stands.
    HRESULT OnFilterSite(const QString &SiteID, const QString &SiteDesc, const QString &SiteURL,
                         std::int32_t StatActive, bool &Accept) override
    {
        return safeCall(QString(), [&] {
            if (owner && owner->OnFilterSite)
                owner->OnFilterSite(owner, SiteID, SiteDesc, SiteURL, StatActive, Accept);
        });
    }
    HRESULT OnRefresh(TUpdateFlag UpdateFlag) override
    {
        return safeCall(QString(), [&] {
            if (owner && owner->OnRefresh)
                owner->OnRefresh(owner, UpdateFlag);
        });
    }
    HRESULT OnKeyPress(std::int16_t &Key) override { return keyPress(Key); }
    HRESULT OnPaint() override { return notify(&TMyrtaneX::OnPaint); }
};

TMyrtaneX::TMyrtaneX(QWidget *parent)
    : TOleControl(CLASS_MyrtaneX, IMyrtaneX::IID, IMyrtaneXEvents::IID, parent)
{
    setObjectName(QStringLiteral("MyrtaneX"));
}

TMyrtaneX::~TMyrtaneX() = default;

IUnknown *TMyrtaneX::eventSink()
{
    return static_cast<IMyrtaneXEvents *>(m_sink.get(this));
}

void TMyrtaneX::LoadData(const QUuid &PluginGUID) { checkHr(ControlInterface()->LoadData(PluginGUID)); }
// The getters share one pattern: the control fills a local, and checkHr raises before the return
// if the call failed, so the initial value is not mistaken for a result.
QString TMyrtaneX::CurrentSiteID()
{
    QString v;
    checkHr(ControlInterface()->Get_CurrentSiteID(&v));
    return v;
}
void TMyrtaneX::SetCurrentSiteID(const QString &Value) { checkHr(ControlInterface()->Set_CurrentSiteID(Value)); }
std::int32_t TMyrtaneX::DropDownHeight()
{
    std::int32_t v = 0;
    checkHr(ControlInterface()->Get_DropDownHeight(&v));
    return v;
}
void TMyrtaneX::SetDropDownHeight(std::int32_t Value) { checkHr(ControlInterface()->Set_DropDownHeight(Value)); }
std::int32_t TMyrtaneX::DropDownWidth()
{
    std::int32_t v = 0;
    checkHr(ControlInterface()->Get_DropDownWidth(&v));
    return v;
}
void TMyrtaneX::SetDropDownWidth(std::int32_t Value) { checkHr(ControlInterface()->Set_DropDownWidth(Value)); }
bool TMyrtaneX::Filtered()
{
    bool v = false;
    checkHr(ControlInterface()->Get_Filtered(&v));
    return v;
}
// Like the other setters, this creates the control if needed, so a property can be set before the
// component is first shown.
void TMyrtaneX::SetFiltered(bool Value) { checkHr(ControlInterface()->Set_Filtered(Value)); }
