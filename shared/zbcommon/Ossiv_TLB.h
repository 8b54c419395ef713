#pragma once
// The statistics configurator (module Ossiv, coclass CoOssiv): the report
// layout settings of the traffic statistics tool, one fixed set of string
// values under "<product key>\Stat\Profiles\default". Every profile
// operation answers "default". Registered weakly as a running object.

#include "shared/zbcommon/PluginLib_TLB.h"

inline constexpr QUuid LIBID_Ossiv = QUuid{0xC0722AE2, 0xF780, 0x4915, 0xA8, 0x3D, 0xE6, 0x0C, 0xA0, 0x38, 0x98, 0x6E}; // {C0722AE2-F780-4915-A83D-E60CA038986E}
inline constexpr QUuid CLASS_CoOssiv = QUuid{0x8F29086D, 0x0146, 0x48EC, 0xA3, 0x38, 0x04, 0xCF, 0x89, 0x8B, 0x70, 0x56}; // {8F29086D-0146-48EC-A338-04CF898B7056}

struct ICoOssiv : IPluginConfigurator
{
    static constexpr QUuid IID = QUuid{0xE0F8DA4B, 0xF72E, 0x44CD, 0xA9, 0xCF, 0xC8, 0x8A, 0x73, 0xF7, 0x0A, 0x1F}; // {E0F8DA4B-F72E-44CD-A9CF-C88A73F70A1F}

    virtual HRESULT Get_LastProfile(QString *Value) = 0; // "default"
    virtual HRESULT Set_LastProfile(const QString &Value) = 0; // does nothing
    // Writes every value of the frame (Last is not looked at), then fires
    // OnChange, also when writing failed.
    virtual HRESULT SaveTo(const QString &Last) = 0;

protected:
    ~ICoOssiv() = default;
};

// dispid 1 OnChange (after every save), dispid 2 OnProfileChange (declared,
// never fired).
struct ICoOssivEvents : IUnknown
{
    static constexpr QUuid IID = QUuid{0xDB38C3DF, 0x24A2, 0x45A1, 0x95, 0xBE, 0x2D, 0x56, 0x87, 0xEA, 0x74, 0xAE}; // {DB38C3DF-24A2-45A1-95BE-2D5687EA74AE}

    virtual HRESULT OnChange() = 0;
    virtual HRESULT OnProfileChange(const QString &AName, const QString &ADescription) = 0;

protected:
    ~ICoOssivEvents() = default;
};
