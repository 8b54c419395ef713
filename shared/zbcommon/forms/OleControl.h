#pragma once
// Control components: a widget that hosts one of the suite's controls. The
// control object is created (by class identifier) when the component is first
// shown or first called; its widget (IControlWidget) fills the component and
// its events reach the component's handlers while it lives. Failures of the
// creation and of forwarded calls raise zb::com::ComError.

#include "shared/zbcommon/MyrtaneProj_TLB.h"
#include "shared/zbcommon/OleServer.h"
#include "shared/zbcommon/Quibb_TLB.h"

#include "platform/com/ComPtr.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

class TOleControl : public QWidget
{
public:
    ~TOleControl() override;

    // Creates the control unless it exists.
    void CreateControl();
    bool ControlCreated() const { return bool(m_intf); }
    // The control's own widget, null before creation.
    QWidget *ControlWidget() const { return m_widget; }

protected:
    TOleControl(const QUuid &classId, const QUuid &interfaceId, const QUuid &eventsId, QWidget *parent);
    // The control's default interface (creating it first); its IUnknown base.
    IUnknown *controlInterface();
    virtual IUnknown *eventSink() { return nullptr; }
    void showEvent(QShowEvent *event) override;
    // Unadvises the events and releases the control.
    void releaseControl();

private:
    QUuid m_classId, m_interfaceId, m_eventsId;
    zb::com::ComPtr<IUnknown> m_object, m_intf;
    ULONG m_cookie = 0;
    QPointer<QWidget> m_widget;
};

using TControlNotifyEvent = std::function<void(QObject *Sender)>;
using TKeyPressEvent = std::function<void(QObject *Sender, std::int16_t &Key)>;

// The message log control.
class TMessengerX : public TOleControl
{
public:
    explicit TMessengerX(QWidget *parent = nullptr);
    ~TMessengerX() override;

    IMessengerX *ControlInterface() { return static_cast<IMessengerX *>(controlInterface()); }
    void Add(const QString &PluginName, const QString &SiteID, const QString &SiteDesc, const QString &SiteURL,
             const QString &Message, MessageStatus Status, double TimeStamp);
    void Save();
    void Clear();
    void Mail();

    TControlNotifyEvent OnActivate, OnClick, OnCreate, OnNeedHide, OnDblClick, OnDestroy, OnDeactivate,
        OnNeedShow, OnPaint;
    TKeyPressEvent OnKeyPress;

protected:
    IUnknown *eventSink() override;

private:
    class Sink;
    zb::common::SinkHolder<Sink> m_sink;
};

// The projects tree control.
class TMyrtaneX : public TOleControl
{
public:
    explicit TMyrtaneX(QWidget *parent = nullptr);
    ~TMyrtaneX() override;

    IMyrtaneX *ControlInterface() { return static_cast<IMyrtaneX *>(controlInterface()); }
    void LoadData(const QUuid &PluginGUID);
    QString CurrentSiteID();
    void SetCurrentSiteID(const QString &Value);
    std::int32_t DropDownHeight();
    void SetDropDownHeight(std::int32_t Value);
    std::int32_t DropDownWidth();
    void SetDropDownWidth(std::int32_t Value);
    bool Filtered();
    void SetFiltered(bool Value);

    TControlNotifyEvent OnActivate, OnClick, OnCreate, OnDblClick, OnDestroy, OnDeactivate, OnPaint;
    TKeyPressEvent OnKeyPress;
    std::function<void(QObject *Sender, const QString &SiteID, const QString &SiteDesc, const QString &SiteURL)>
        OnChangeProject;
    std::function<void(QObject *Sender, const QString &NewSiteID, bool &AllowChange)> OnChangingProject;
    std::function<void(QObject *Sender, const QString &SiteID, const QString &SiteDesc, const QString &SiteURL,
                       std::int32_t StatActive, bool &Accept)>
        OnFilterSite;
    std::function<void(QObject *Sender, TUpdateFlag UpdateFlag)> OnRefresh;

protected:
    IUnknown *eventSink() override;

private:
    class Sink;
    zb::common::SinkHolder<Sink> m_sink;
};
