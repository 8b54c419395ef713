/*
 * Passes a COM control's hide and show requests on to two plain callbacks. AdviseMessengerEvents
 * asks the control for its connection point and advises a sink there; from then on the control
 * calls the sink, which runs the matching callback. The other events are answered with S_OK and
 * nothing else.
 */
#include "host/ui/MessengerSink.h"

#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"

namespace zb::host {

namespace {

class TMessengerSink : public zb::com::ComObject<TMessengerSink, IMessengerXEvents>
{
public:
    TMessengerSink(std::function<void()> hide, std::function<void()> show) : m_hide(std::move(hide)), m_show(std::move(show)) {}
    HRESULT OnActivate() override { return S_OK; }
    HRESULT OnClick() override { return S_OK; }
    HRESULT OnCreate() override { return S_OK; }
    HRESULT OnNeedHide() override
    {
        // Calling an empty std::function throws, so a callback that was not given is skipped and
        // the control still gets S_OK.
        if (m_hide)
            m_hide();
        return S_OK;
    }
    HRESULT OnDblClick() override { return S_OK; }
    HRESULT OnDestroy() override { return S_OK; }
    HRESULT OnDeactivate() override { return S_OK; }
    HRESULT OnNeedShow() override
    {
        if (m_show)
            m_show();
        return S_OK;
    }
    HRESULT OnKeyPress(std::int16_t &) override { return S_OK; }
    HRESULT OnPaint() override { return S_OK; }

private:
    std::function<void()> m_hide, m_show;
};

} // namespace

bool AdviseMessengerEvents(IMessengerX *control, std::function<void()> needHide, std::function<void()> needShow)
{
    zb::com::ComPtr<zb::com::IConnectionPointContainer> container;
    if (!control || FAILED(control->QueryInterface(zb::com::IConnectionPointContainer::IID, container.putVoid())))
        return false;
    zb::com::ComPtr<zb::com::IConnectionPoint> point;
    if (FAILED(container->FindConnectionPoint(IMessengerXEvents::IID, point.put())) || !point)
        return false;
    auto sink = zb::com::makeObject<TMessengerSink>(std::move(needHide), std::move(needShow));
    // The cookie is not handed back, so both callbacks must stay callable for as long as the
    // control can raise events.
    ULONG cookie = 0;
    return SUCCEEDED(point->Advise(static_cast<IMessengerXEvents *>(sink.get()), &cookie));
}

} // namespace zb::host
