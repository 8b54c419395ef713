#pragma once
// TCoOssiv: the statistics window's client of the statistics configurator
// (coclass CoOssiv). It connects to the running configurator object when one
// is registered, else to a new one, and turns the configurator's events into
// handlers: OnChange after every save of the display settings (the window
// re-reads and applies them), OnProfileChange with the profile's name and
// description. Events other than these two are ignored.
//
//   TCoOssiv ossiv;
//   ossiv.OnChange = [&](QObject *) { window.ApplyDisplaySettings(); };
//   ossiv.Connect();            // with the window; Disconnect() with it
//
// Handlers run on the thread that fires the event (the configurator's
// window thread, the main thread). Connecting raises zb::com::ComError when
// the configurator's module is not registered.

#include "shared/zbcommon/Ossiv_TLB.h"
#include "shared/zbcommon/ServerComponents.h"

#include <functional>

namespace zb::stat {

class TCoOssiv : public TConfiguratorClient<ICoOssiv>
{
public:
    explicit TCoOssiv(QObject *parent = nullptr);
    ~TCoOssiv() override;

    QString Get_LastProfile();
    void Set_LastProfile(const QString &Value);
    void SaveTo(const QString &Last);

    TNotifyEvent OnChange;
    std::function<void(QObject *Sender, const QString &AName, const QString &ADescription)> OnProfileChange;

protected:
    IUnknown *eventSink() override;

private:
    class Sink;
    zb::common::SinkHolder<Sink> m_sink;
};

} // namespace zb::stat
