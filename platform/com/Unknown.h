#pragma once
// The object layer's base: IUnknown, HRESULT and the identifier helpers.
// Every interface of the suite is a struct of pure virtuals deriving from
// IUnknown, with its identifier as `static constexpr QUuid IID`, operations in
// slot order. Nothing throws across a module boundary: failures travel as
// HRESULT (plus an error object, see ErrorInfo.h).

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <cstdint>

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;

namespace zb::com {

constexpr HRESULT hr(std::uint32_t v) { return static_cast<HRESULT>(v); }

} // namespace zb::com

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = zb::com::hr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = zb::com::hr(0x80004002);
inline constexpr HRESULT E_POINTER = zb::com::hr(0x80004003);
inline constexpr HRESULT E_ABORT = zb::com::hr(0x80004004);
inline constexpr HRESULT E_FAIL = zb::com::hr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = zb::com::hr(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = zb::com::hr(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = zb::com::hr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = zb::com::hr(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = zb::com::hr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = zb::com::hr(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = zb::com::hr(0x80040150);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = zb::com::hr(0x80040154);
inline constexpr HRESULT MK_E_UNAVAILABLE = zb::com::hr(0x800401E3);
inline constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = zb::com::hr(0x000401E7);
inline constexpr HRESULT CO_E_CLASSSTRING = zb::com::hr(0x800401F3);
inline constexpr HRESULT CO_E_ERRORINDLL = zb::com::hr(0x800401F9);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = zb::com::hr(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = zb::com::hr(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = zb::com::hr(0x80040202);
inline constexpr HRESULT SELFREG_E_CLASS = zb::com::hr(0x80040201);
inline constexpr HRESULT DISP_E_EXCEPTION = zb::com::hr(0x80020009);

constexpr bool SUCCEEDED(HRESULT h) { return h >= 0; }
constexpr bool FAILED(HRESULT h) { return h < 0; }

struct IUnknown
{
    static constexpr QUuid IID{0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

    virtual HRESULT QueryInterface(const QUuid &iid, void **out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// A class factory as served by a module's DllGetClassObject.
struct IClassFactory : IUnknown
{
    static constexpr QUuid IID{0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

    virtual HRESULT CreateInstance(IUnknown *outer, const QUuid &iid, void **out) = 0;
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IClassFactory() = default;
};

namespace zb::com {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, as identifiers are
// written in the registry store.
QString guidToString(const QUuid &id);
// Accepts the text with or without braces, in any letter case; null on error.
QUuid guidFromString(QStringView text);

} // namespace zb::com
