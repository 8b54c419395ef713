#pragma once
// The general settings box (module Pendra): a configurator whose frame edits
// THostConfiguration. Registered weakly as a running object so that the
// settings dialog and the tools of one process share one instance.

#include "shared/zbcommon/PluginLib_TLB.h"

inline constexpr QUuid LIBID_pendra = QUuid{0x7AFAA651, 0x746C, 0x11D5, 0x9A, 0x50, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5}; // {7AFAA651-746C-11D5-9A50-00C0DFF6C7D5}
inline constexpr QUuid CLASS_HostConfigBox = QUuid{0x7AFAA656, 0x746C, 0x11D5, 0x9A, 0x50, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5}; // {7AFAA656-746C-11D5-9A50-00C0DFF6C7D5}

// Dual, no members of its own: FrameFactory, Save, Load, ProfileName,
// ProfileDescription, ProfileChangeNotify as in IPluginConfigurator.
struct IHostConfigBox : IPluginConfigurator
{
    static constexpr QUuid IID = QUuid{0x7AFAA652, 0x746C, 0x11D5, 0x9A, 0x50, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5}; // {7AFAA652-746C-11D5-9A50-00C0DFF6C7D5}

protected:
    ~IHostConfigBox() = default;
};

// dispid 1 ProfileChange.
struct IHostConfigBoxEvents : IUnknown
{
    static constexpr QUuid IID = QUuid{0x7AFAA654, 0x746C, 0x11D5, 0x9A, 0x50, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5}; // {7AFAA654-746C-11D5-9A50-00C0DFF6C7D5}

    virtual HRESULT ProfileChange(QString &AName, QString &ADescription) = 0;

protected:
    ~IHostConfigBoxEvents() = default;
};
