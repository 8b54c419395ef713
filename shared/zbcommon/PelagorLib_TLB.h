#pragma once
// The audit configurator (module Pelagor, coclass Pelagor): the general
// audit options as named profiles under "<product key>\Dezezev\Profiles",
// their settings page, the last profile globally and per project, and the
// folder of the audit's report templates. Registered weakly as a running
// object so that the settings dialog and the audit tool share one instance.
//
// Failures answer the module error results of the numbers 1 (reading), 2
// (saving) and 3 (a registry key that cannot be opened), see
// ErrorNumberToHResult, with these texts: "Frame not created", "Configuration
// read error", "Configuration saving error", "Registry key "<key>" not found".

#include "shared/zbcommon/AuditGenReg.h"
#include "shared/zbcommon/PluginLib_TLB.h"

inline constexpr QUuid LIBID_PelagorLib = QUuid{0xB593C631, 0x37DC, 0x11D5, 0xAE, 0xF9, 0x00, 0x00, 0x21, 0x28, 0x4A, 0xFD}; // {B593C631-37DC-11D5-AEF9-000021284AFD}
inline constexpr QUuid CLASS_Pelagor = QUuid{0xB593C636, 0x37DC, 0x11D5, 0xAE, 0xF9, 0x00, 0x00, 0x21, 0x28, 0x4A, 0xFD}; // {B593C636-37DC-11D5-AEF9-000021284AFD}

struct IPelagor : IPluginConfigurator
{
    static constexpr QUuid IID = QUuid{0xB593C632, 0x37DC, 0x11D5, 0xAE, 0xF9, 0x00, 0x00, 0x21, 0x28, 0x4A, 0xFD}; // {B593C632-37DC-11D5-AEF9-000021284AFD}

    // The options of the profile (an empty name is "default"); on failure
    // Value is the empty record.
    virtual HRESULT GetRecord(TAuditGenReg *Value, const QString &AProfileName) = 0;
    // "LastProfile" of the Profiles key; "default" when empty or missing.
    virtual HRESULT Get_LastProfile(QString *Value) = 0;
    virtual HRESULT Set_LastProfile(const QString &Value) = 0;
    // The audit root: "<product key>\Dezezev".
    virtual HRESULT Get_RegDezezev(QString *Value) = 0;
    virtual HRESULT Record2Registry(const QString &AProfileName, const TAuditGenReg &Value) = 0;
    virtual HRESULT Registry2Record(const QString &AProfileName, TAuditGenReg *Value) = 0;
    // Answers "default" in General, Plugin and Value; reads nothing.
    virtual HRESULT GetProjectLastProfile(const QString &RegProjectKey, QString *General, QString *Plugin,
                                          const QString &Site, QString *Value) = 0;
    // "LastProfile" = Value under RegProjectKey + "\Profiles"; when General
    // or Plugin is given, "profile.general" and "profile.plugin" under that
    // key + "\" + Value.
    virtual HRESULT SetProjectLastProfile(const QString &RegProjectKey, const QString &General,
                                          const QString &Plugin, const QString &Value) = 0;
    // Saves the page as profile Last and makes it the last profile; fires
    // OnChange whatever happened.
    virtual HRESULT SaveTo(const QString &Last) = 0;
    // The core path + "/Dezezev/ReportTemplates".
    virtual HRESULT Get_PathToRepTpl(QString *Value) = 0;

protected:
    ~IPelagor() = default;
};

// dispid 100 OnChange (after every SaveTo), dispid 20 OnProfileChange
// (declared, never fired).
struct IPelagorEvents : IUnknown
{
    static constexpr QUuid IID = QUuid{0xB593C634, 0x37DC, 0x11D5, 0xAE, 0xF9, 0x00, 0x00, 0x21, 0x28, 0x4A, 0xFD}; // {B593C634-37DC-11D5-AEF9-000021284AFD}

    virtual HRESULT OnChange() = 0;
    virtual HRESULT OnProfileChange(const QString &AName, const QString &ADescription) = 0;

protected:
    ~IPelagorEvents() = default;
};
