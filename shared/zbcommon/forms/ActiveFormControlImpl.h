#pragma once
// TActiveFormControlImpl<Intf>: the standard control members (slots 7-41 of
// IMessengerX and IMyrtaneX) implemented on the control's widget.
// Visible, Caption, Color, Font, Enabled, Cursor, DoubleBuffered and Active
// act on the widget; the other properties are kept as values.
//
// TActiveFormObject<Impl, Intf, Events, Form>: the object served for such a
// control, built on the members above: it makes its form with the one
// connection point of Events (the form fires through it), hands the form
// out through IControlWidget and deletes it with itself unless the form's
// container did first:
//
//   class TMessengerXObject final
//       : public TActiveFormObject<TMessengerXObject, IMessengerX, IMessengerXEvents, TMessengerX>
//   { ... HRESULT Add(...) override { return call([&](TMessengerX &f) { f.Add(...); }); } };

#include "shared/zbcommon/ActiveFormControl.h"

#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"

#include <QtCore/QPointer>

#include <QtGui/QColor>
#include <QtGui/QCursor>
#include <QtGui/QFont>
#include <QtGui/QPalette>
#include <QtWidgets/QWidget>

template<typename Intf>
class TActiveFormControlImpl : public Intf
{
public:
    HRESULT Get_Visible(bool *Value) override { return get(Value, [this] { return w()->isVisible(); }); }
    HRESULT Set_Visible(bool Value) override { return set([&] { w()->setVisible(Value); }); }
    HRESULT Get_AutoScroll(bool *Value) override { return value(Value, m_autoScroll); }
    HRESULT Set_AutoScroll(bool Value) override { m_autoScroll = Value; return S_OK; }
    HRESULT Get_AutoSize(bool *Value) override { return value(Value, m_autoSize); }
    HRESULT Set_AutoSize(bool Value) override { m_autoSize = Value; return S_OK; }
    HRESULT Get_AxBorderStyle(TxActiveFormBorderStyle *Value) override { return value(Value, m_borderStyle); }
    HRESULT Set_AxBorderStyle(TxActiveFormBorderStyle Value) override { m_borderStyle = Value; return S_OK; }
    HRESULT Get_Caption(QString *Value) override { return get(Value, [this] { return w()->windowTitle(); }); }
    HRESULT Set_Caption(const QString &Value) override { return set([&] { w()->setWindowTitle(Value); }); }
    HRESULT Get_Color(OLE_COLOR *Value) override { return value(Value, m_color); }
    HRESULT Set_Color(OLE_COLOR Value) override
    {
        m_color = Value;
        if (Value & 0x80000000u) // a system colour: the widget keeps its palette
            return S_OK;
        return set([&] {
            QPalette p = w()->palette();
            p.setColor(QPalette::Window, QColor(int(Value & 0xFF), int((Value >> 8) & 0xFF), int((Value >> 16) & 0xFF)));
            w()->setPalette(p);
        });
    }
    HRESULT Get_Font(QFont *Value) override { return get(Value, [this] { return w()->font(); }); }
    HRESULT Set_Font(const QFont &Value) override { return set([&] { w()->setFont(Value); }); }
    HRESULT _Set_Font(const QFont &Value) override { return Set_Font(Value); }
    HRESULT Get_KeyPreview(bool *Value) override { return value(Value, m_keyPreview); }
    HRESULT Set_KeyPreview(bool Value) override { m_keyPreview = Value; return S_OK; }
    HRESULT Get_PixelsPerInch(std::int32_t *Value) override
    {
        return get(Value, [this] { return m_pixelsPerInch ? m_pixelsPerInch : std::int32_t(w()->logicalDpiY()); });
    }
    HRESULT Set_PixelsPerInch(std::int32_t Value) override { m_pixelsPerInch = Value; return S_OK; }
    HRESULT Get_PrintScale(TxPrintScale *Value) override { return value(Value, m_printScale); }
    HRESULT Set_PrintScale(TxPrintScale Value) override { m_printScale = Value; return S_OK; }
    HRESULT Get_Scaled(bool *Value) override { return value(Value, m_scaled); }
    HRESULT Set_Scaled(bool Value) override { m_scaled = Value; return S_OK; }
    HRESULT Get_Active(bool *Value) override { return get(Value, [this] { return w()->isActiveWindow(); }); }
    HRESULT Get_DropTarget(bool *Value) override { return get(Value, [this] { return w()->acceptDrops(); }); }
    HRESULT Set_DropTarget(bool Value) override { return set([&] { w()->setAcceptDrops(Value); }); }
    HRESULT Get_HelpFile(QString *Value) override { return value(Value, m_helpFile); }
    HRESULT Set_HelpFile(const QString &Value) override { m_helpFile = Value; return S_OK; }
    HRESULT Get_DoubleBuffered(bool *Value) override { return value(Value, m_doubleBuffered); }
    HRESULT Set_DoubleBuffered(bool Value) override { m_doubleBuffered = Value; return S_OK; }
    HRESULT Get_VisibleDockClientCount(std::int32_t *Value) override { return value(Value, std::int32_t(0)); }
    HRESULT Get_Enabled(bool *Value) override { return get(Value, [this] { return w()->isEnabled(); }); }
    HRESULT Set_Enabled(bool Value) override { return set([&] { w()->setEnabled(Value); }); }
    HRESULT Get_Cursor(std::int16_t *Value) override { return value(Value, m_cursor); }
    HRESULT Set_Cursor(std::int16_t Value) override
    {
        m_cursor = Value;
        return set([&] {
            switch (Value) {
            case -2: w()->setCursor(Qt::ArrowCursor); break;
            case -3: w()->setCursor(Qt::CrossCursor); break;
            case -4: w()->setCursor(Qt::IBeamCursor); break;
            case -11: w()->setCursor(Qt::WaitCursor); break;
            case -21: w()->setCursor(Qt::PointingHandCursor); break;
            default: w()->unsetCursor(); break;
            }
        });
    }

protected:
    ~TActiveFormControlImpl() = default;
    // The control's widget; may be null before it is made.
    virtual QWidget *ActiveFormWidget() = 0;

private:
    QWidget *w() { return ActiveFormWidget(); }
    template<typename T, typename F>
    HRESULT get(T *out, F &&fn)
    {
        if (!out)
            return E_POINTER;
        if (!w())
            return E_UNEXPECTED;
        *out = fn();
        return S_OK;
    }
    template<typename F>
    HRESULT set(F &&fn)
    {
        if (!w())
            return E_UNEXPECTED;
        fn();
        return S_OK;
    }
    template<typename T>
    HRESULT value(T *out, const T &v)
    {
        if (!out)
            return E_POINTER;
        *out = v;
        return S_OK;
    }

    bool m_autoScroll = false, m_autoSize = false, m_keyPreview = false, m_scaled = true, m_doubleBuffered = false;
    TxActiveFormBorderStyle m_borderStyle = afbNone;
    TxPrintScale m_printScale = poProportional;
    OLE_COLOR m_color = 0x8000000F; // the button face colour
    std::int32_t m_pixelsPerInch = 0;
    QString m_helpFile;
    std::int16_t m_cursor = 0;
};

template<typename Impl, typename Intf, typename Events, typename Form>
class TActiveFormObject
    : public zb::com::ComObject<Impl, TActiveFormControlImpl<Intf>, IControlWidget, zb::com::IConnectionPointContainer>
{
public:
    QWidget *GetWidget() override { return m_form; }
    HRESULT EnumConnectionPoints(QList<zb::com::ComPtr<zb::com::IConnectionPoint>> *out) override
    {
        return m_points.enumerate(out);
    }
    HRESULT FindConnectionPoint(const QUuid &iid, zb::com::IConnectionPoint **out) override
    {
        return m_points.find(iid, out);
    }

protected:
    // Source: the error source that failed calls carry ("Library.Class").
    explicit TActiveFormObject(const QString &Source) : m_source(Source), m_form(new Form(m_events)) {}
    ~TActiveFormObject() override { delete m_form.data(); }
    QWidget *ActiveFormWidget() override { return m_form; }

    // Runs fn on the form: E_UNEXPECTED once the form is gone, an exception
    // as its HRESULT and text.
    template<typename F>
    HRESULT call(F &&fn)
    {
        return zb::com::safeCall(m_source, [&] {
            if (!m_form)
                throw zb::com::ComError(E_UNEXPECTED);
            fn(*m_form);
        });
    }

    zb::com::ConnectionPoint<Events> m_events{this};
    zb::com::ConnectionPointList m_points{&m_events};

private:
    QString m_source;
    QPointer<Form> m_form;
};
