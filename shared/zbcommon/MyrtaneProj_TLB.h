/*
 * Declares the binary contract between the projects tree control and its host. The host calls
 * IMyrtaneX to load data and to read or set properties, getting values through pointer arguments
 * beside the HRESULT. The control reports back through IMyrtaneXEvents, where some arguments are
 * references by which the handler answers.
 */
#pragma once
// The projects tree control (module Myrtane, class MyrtaneX): the drop-down
// chooser of the site on every tool window.

#include "shared/zbcommon/ActiveFormControl.h"
#include "shared/zbcommon/mdiapp_TLB_cmp.h" // TUpdateFlag, declared once

inline constexpr QUuid LIBID_MyrtaneProj = QUuid{0x5DECBEDB, 0x8BDC, 0x48A3, 0xB5, 0xA1, 0x03, 0xA2, 0x84, 0x1C, 0xF6, 0x32}; // {5DECBEDB-8BDC-48A3-B5A1-03A2841CF632}
inline constexpr QUuid CLASS_MyrtaneX = QUuid{0x91F959D3, 0x8D87, 0x4183, 0xAA, 0xB4, 0xAD, 0x37, 0xB5, 0x32, 0x3B, 0xF2}; // {91F959D3-8D87-4183-AAB4-AD37B5323BF2}

// Dual; slots 7-41 are the standard control members.
struct IMyrtaneX : IActiveFormControl
{
    // Being a static member, the identifier can be reached from the type alone, as TOleServerOf
    // does with Intf::IID.
    static constexpr QUuid IID = QUuid{0x2EAD951A, 0x6FB4, 0x44A6, 0x80, 0xE8, 0x0B, 0x92, 0x72, 0xB3, 0x52, 0xBA}; // {2EAD951A-6FB4-44A6-80E8-0B9272B352BA}

    // Declaration order fixes the slot numbers, so a method inserted or moved here would send
    // existing binary callers to the wrong one. A getter and its setter share one dispid but take
    // two slots.
    virtual HRESULT LoadData(const QUuid &PluginGUID) = 0;            // 42, dispid 15
    virtual HRESULT Get_CurrentSiteID(QString *Value) = 0;            // 43, dispid 16
    virtual HRESULT Set_CurrentSiteID(const QString &Value) = 0;      // 44
    virtual HRESULT Get_DropDownHeight(std::int32_t *Value) = 0;      // 45, dispid 17
    virtual HRESULT Set_DropDownHeight(std::int32_t Value) = 0;       // 46
    virtual HRESULT Get_DropDownWidth(std::int32_t *Value) = 0;       // 47, dispid 18
    virtual HRESULT Set_DropDownWidth(std::int32_t Value) = 0;        // 48
    virtual HRESULT Get_Filtered(bool *Value) = 0;                    // 49, dispid 19
    virtual HRESULT Set_Filtered(bool Value) = 0;                     // 50

protected:
    // Protected and not virtual: nobody can delete the object through this interface, and no extra
    // slot enters the method table.
    ~IMyrtaneX() = default;
};

// One method per dispid.
struct IMyrtaneXEvents : IUnknown
{
    static constexpr QUuid IID = QUuid{0xADEAD1CD, 0x3ACD, 0x47C6, 0x8D, 0x49, 0x57, 0xEA, 0xD9, 0x6D, 0xAE, 0x29}; // {ADEAD1CD-3ACD-47C6-8D49-57EAD96DAE29}

    // The trailing numbers are dispids, not slots; they jump from 11 to 16 at the end.
    virtual HRESULT OnActivate() = 0; // 1
    virtual HRESULT OnClick() = 0;    // 2
    virtual HRESULT OnCreate() = 0;   // 3
    virtual HRESULT OnChangeProject(const QString &SiteID, const QString &SiteDesc,
                                    const QString &SiteURL) = 0; // 4
    virtual HRESULT OnDblClick() = 0;   // 5
    virtual HRESULT OnDestroy() = 0;    // 6
    virtual HRESULT OnDeactivate() = 0; // 7
    // AllowChange is passed by reference so that the handler can write its answer for NewSiteID.
    virtual HRESULT OnChangingProject(const QString &NewSiteID, bool &AllowChange) = 0; // 8
    // Accept carries the handler's answer back for the one site described by the other arguments.
    virtual HRESULT OnFilterSite(const QString &SiteID, const QString &SiteDesc, const QString &SiteURL,
                                 std::int32_t StatActive, bool &Accept) = 0; // 9
    virtual HRESULT OnRefresh(TUpdateFlag UpdateFlag) = 0; // 10
    virtual HRESULT OnKeyPress(std::int16_t &Key) = 0;    // 11
    virtual HRESULT OnPaint() = 0;                        // 16

protected:
    ~IMyrtaneXEvents() = default;
};
