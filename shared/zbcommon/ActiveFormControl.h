#pragma once
// What the suite's two ActiveX control libraries (the message log MessengerX
// and the projects tree MyrtaneX) declare alike: the control enumerations,
// the standard control members that fill slots 7-41 of both control
// interfaces, and the interface through which a control hands out its widget.

#include "platform/com/Unknown.h"

#include <QtCore/QString>

#include <cstdint>

class QFont;
class QWidget;

enum TxActiveFormBorderStyle : std::int32_t { afbNone = 0, afbSingle = 1, afbSunken = 2, afbRaised = 3 };
enum TxPrintScale : std::int32_t { poNone = 0, poProportional = 1, poPrintToFit = 2 };
enum TxMouseButton : std::int32_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

// An OLE colour: 0x00BBGGRR, or a system colour with the high bit set.
using OLE_COLOR = std::uint32_t;

// The standard control members, in slot order (7..41). Not an interface of
// its own: IMessengerX and IMyrtaneX derive from it so the slots are
// declared once. Each property has a read and, unless read-only, a write.
struct IActiveFormControl : IUnknown
{
    virtual HRESULT Get_Visible(bool *Value) = 0;                        // dispid 1
    virtual HRESULT Set_Visible(bool Value) = 0;
    virtual HRESULT Get_AutoScroll(bool *Value) = 0;                     // 2
    virtual HRESULT Set_AutoScroll(bool Value) = 0;
    virtual HRESULT Get_AutoSize(bool *Value) = 0;                       // 3
    virtual HRESULT Set_AutoSize(bool Value) = 0;
    virtual HRESULT Get_AxBorderStyle(TxActiveFormBorderStyle *Value) = 0; // 4
    virtual HRESULT Set_AxBorderStyle(TxActiveFormBorderStyle Value) = 0;
    virtual HRESULT Get_Caption(QString *Value) = 0;                     // -518
    virtual HRESULT Set_Caption(const QString &Value) = 0;
    virtual HRESULT Get_Color(OLE_COLOR *Value) = 0;                     // -501
    virtual HRESULT Set_Color(OLE_COLOR Value) = 0;
    virtual HRESULT Get_Font(QFont *Value) = 0;                          // -512
    virtual HRESULT Set_Font(const QFont &Value) = 0;
    virtual HRESULT _Set_Font(const QFont &Value) = 0;                   // by reference
    virtual HRESULT Get_KeyPreview(bool *Value) = 0;                     // 5
    virtual HRESULT Set_KeyPreview(bool Value) = 0;
    virtual HRESULT Get_PixelsPerInch(std::int32_t *Value) = 0;          // 6
    virtual HRESULT Set_PixelsPerInch(std::int32_t Value) = 0;
    virtual HRESULT Get_PrintScale(TxPrintScale *Value) = 0;             // 7
    virtual HRESULT Set_PrintScale(TxPrintScale Value) = 0;
    virtual HRESULT Get_Scaled(bool *Value) = 0;                         // 8
    virtual HRESULT Set_Scaled(bool Value) = 0;
    virtual HRESULT Get_Active(bool *Value) = 0;                         // 9, read-only
    virtual HRESULT Get_DropTarget(bool *Value) = 0;                     // 10
    virtual HRESULT Set_DropTarget(bool Value) = 0;
    virtual HRESULT Get_HelpFile(QString *Value) = 0;                    // 11
    virtual HRESULT Set_HelpFile(const QString &Value) = 0;
    virtual HRESULT Get_DoubleBuffered(bool *Value) = 0;                 // 12
    virtual HRESULT Set_DoubleBuffered(bool Value) = 0;
    virtual HRESULT Get_VisibleDockClientCount(std::int32_t *Value) = 0; // 13, read-only
    virtual HRESULT Get_Enabled(bool *Value) = 0;                        // -514
    virtual HRESULT Set_Enabled(bool Value) = 0;
    virtual HRESULT Get_Cursor(std::int16_t *Value) = 0;                 // 14
    virtual HRESULT Set_Cursor(std::int16_t Value) = 0;

protected:
    ~IActiveFormControl() = default;
};

// A control object hands out its widget through this interface. The widget
// is made on the first call and stays the object's: the container reparents
// it into its own layout; the object deletes it when it is released last,
// unless the widget's parent has already deleted it.
struct IControlWidget : IUnknown
{
    static constexpr QUuid IID = QUuid{0x0618A40A, 0x5387, 0x42D4, 0xAA, 0x79, 0x0B, 0x78, 0x0A, 0x7C, 0xF1, 0xFA}; // {0618A40A-5387-42D4-AA79-0B780A7CF1FA}

    virtual QWidget *GetWidget() = 0;

protected:
    ~IControlWidget() = default;
};
