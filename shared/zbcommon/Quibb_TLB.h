#pragma once
// The message log control (module Quibb, class MessengerX): the docked log of
// the host's main window with its support mail.

#include "shared/zbcommon/ActiveFormControl.h"

inline constexpr QUuid LIBID_Quibb = QUuid{0xB24D644C, 0xA871, 0x11D5, 0xBC, 0xCE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}; // {B24D644C-A871-11D5-BCCE-000000000000}
inline constexpr QUuid CLASS_MessengerX = QUuid{0xB24D6451, 0xA871, 0x11D5, 0xBC, 0xCE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}; // {B24D6451-A871-11D5-BCCE-000000000000}

// Status of a message-log line ({BCE5DCB3-AB35-11D5-9A72-00C0DFF6C7D5}).
enum MessageStatus : std::int32_t { mpFatalError = 0, mpError = 1, mpWarning = 2, mpHint = 3 };

// Dual; slots 7-41 are the standard control members.
struct IMessengerX : IActiveFormControl
{
    static constexpr QUuid IID = QUuid{0xB24D644D, 0xA871, 0x11D5, 0xBC, 0xCE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}; // {B24D644D-A871-11D5-BCCE-000000000000}

    // dispid 15; TimeStamp is a date-time (days since 1899-12-30).
    virtual HRESULT Add(const QString &PluginName, const QString &SiteID, const QString &SiteDesc,
                        const QString &SiteURL, const QString &Message, MessageStatus Status,
                        double TimeStamp) = 0;
    virtual HRESULT Save() = 0;  // dispid 16
    virtual HRESULT Clear() = 0; // dispid 17
    virtual HRESULT Mail() = 0;  // dispid 18

protected:
    ~IMessengerX() = default;
};

// One method per dispid; OnNeedShow and OnNeedHide ask the host to show or
// hide the log's dock.
struct IMessengerXEvents : IUnknown
{
    static constexpr QUuid IID = QUuid{0xB24D644F, 0xA871, 0x11D5, 0xBC, 0xCE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}; // {B24D644F-A871-11D5-BCCE-000000000000}

    virtual HRESULT OnActivate() = 0;                 // 1
    virtual HRESULT OnClick() = 0;                    // 2
    virtual HRESULT OnCreate() = 0;                   // 3
    virtual HRESULT OnNeedHide() = 0;                 // 4
    virtual HRESULT OnDblClick() = 0;                 // 5
    virtual HRESULT OnDestroy() = 0;                  // 6
    virtual HRESULT OnDeactivate() = 0;               // 7
    virtual HRESULT OnNeedShow() = 0;                 // 8
    virtual HRESULT OnKeyPress(std::int16_t &Key) = 0; // 11
    virtual HRESULT OnPaint() = 0;                    // 16

protected:
    ~IMessengerXEvents() = default;
};
