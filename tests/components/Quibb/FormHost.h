#pragma once
// What a test needs to hold a message log form without its COM object: the
// connection point the form fires through, and a sink that records the
// container's requests (OnNeedShow, OnNeedHide).

#include "components/Quibb/uMessenger.h"

#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"

#include <QtCore/QStringList>

class RecordingEvents : public zb::com::ComObject<RecordingEvents, IMessengerXEvents>
{
public:
    QStringList got;
    HRESULT OnActivate() override { return S_OK; }
    HRESULT OnClick() override { return S_OK; }
    HRESULT OnCreate() override { return S_OK; }
    HRESULT OnNeedHide() override { return note("NeedHide"); }
    HRESULT OnDblClick() override { return S_OK; }
    HRESULT OnDestroy() override { return S_OK; }
    HRESULT OnDeactivate() override { return S_OK; }
    HRESULT OnNeedShow() override { return note("NeedShow"); }
    HRESULT OnKeyPress(std::int16_t &) override { return S_OK; }
    HRESULT OnPaint() override { return S_OK; }

private:
    HRESULT note(const char *what)
    {
        got << QLatin1String(what);
        return S_OK;
    }
};

// Declare before the form: the form fires through the point while it is destroyed.
class FormEvents : public zb::com::IConnectionPointContainer
{
public:
    FormEvents()
    {
        ULONG cookie = 0;
        point.Advise(static_cast<IMessengerXEvents *>(sink.get()), &cookie);
    }
    HRESULT QueryInterface(const QUuid &, void **) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT EnumConnectionPoints(QList<zb::com::ComPtr<zb::com::IConnectionPoint>> *) override { return E_NOTIMPL; }
    HRESULT FindConnectionPoint(const QUuid &, zb::com::IConnectionPoint **) override { return E_NOTIMPL; }

    zb::com::ConnectionPoint<IMessengerXEvents> point{this};
    zb::com::ComPtr<RecordingEvents> sink = zb::com::makeObject<RecordingEvents>();
};
