#pragma once
// Creating objects by class identifier, and the registration of classes in
// the registry store.
//
// A class served by a module is registered under HKEY_CLASSES_ROOT:
//   CLSID\{clsid}                   @ = description
//   CLSID\{clsid}\InprocServer32    @ = absolute module path, ThreadingModel
//   CLSID\{clsid}\ProgID            @ = "Lib.Class"          (with a ProgID)
//   CLSID\{clsid}\TypeLib           @ = {library id}          (with a library)
//   CLSID\{clsid}\Version           @ = "1.0"                 (with a version)
//   Lib.Class                       @ = description           (with a ProgID)
//   Lib.Class\CLSID                 @ = {clsid}
// CoCreateInstance() looks the class up (classes registered in the process
// with CoRegisterClassObject first), loads its module once (dlopen; the module
// cache keeps it until CoFreeUnusedLibraries finds it unused), asks the
// module's DllGetClassObject for the class factory and the factory for the
// object. A class that is not registered, whose module file is gone or cannot
// be loaded, or whose module lacks DllGetClassObject answers
// REGDB_E_CLASSNOTREG; its error info reads "Class not registered: " and
// which of them it was.
// Every function here is thread-safe.

#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Unknown.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zb::com {

// The four exports of a module (extern "C"; see ComModule.h).
using DllGetClassObjectFn = HRESULT (*)(const QUuid &clsid, const QUuid &iid, void **out);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

HRESULT CoCreateInstance(const QUuid &clsid, const QUuid &iid, void **out);
// The class factory (or another interface iid of the class object).
HRESULT CoGetClassObject(const QUuid &clsid, const QUuid &iid, void **out);

template<typename T>
HRESULT CoCreateInstance(const QUuid &clsid, ComPtr<T> &out)
{
    return CoCreateInstance(clsid, T::IID, out.putVoid());
}

// Throwing forms for the suite's creator classes: ComError on failure.
template<typename T>
ComPtr<T> createInstance(const QUuid &clsid)
{
    ComPtr<T> out;
    checkHr(CoCreateInstance(clsid, T::IID, out.putVoid()));
    return out;
}
// The running object of the class when one is registered, else a new
// instance; T is queried from either.
template<typename T>
ComPtr<T> activeOrNewInstance(const QUuid &clsid);

// Classes served by the process itself (the host's automation classes): they
// take precedence over the registry until revoked.
HRESULT CoRegisterClassObject(const QUuid &clsid, IClassFactory *factory, ULONG *cookie);
HRESULT CoRevokeClassObject(ULONG cookie);

// CO_E_CLASSSTRING when the ProgID is not registered.
HRESULT CLSIDFromProgID(const QString &progId, QUuid *clsid);
// REGDB_E_CLASSNOTREG when the class has no ProgID.
HRESULT ProgIDFromCLSID(const QUuid &clsid, QString *progId);

// Unloads every cached module whose DllCanUnloadNow answers S_OK and that no
// creation is using at the moment.
void CoFreeUnusedLibraries();
// Paths of the modules in the cache, in load order.
QStringList loadedModules();

// The registered module path of a class; empty when it has none.
QString inprocServerPath(const QUuid &clsid);

struct ClassRegistration
{
    ClassRegistration() = default;
    ClassRegistration(const QUuid &clsid, const QString &description, const QString &progId = {},
                      const QString &threadingModel = QStringLiteral("Apartment"))
        : clsid(clsid), description(description), progId(progId), threadingModel(threadingModel)
    {
    }

    QUuid clsid;
    QString description;                           // may be empty
    QString progId;                                // "Lib.Class", or empty
    QString threadingModel = QStringLiteral("Apartment");
    QUuid typeLib;                                 // null: none
    QString version;                               // "1.0", or empty
};

// Writes the keys above; throws RegistryError.
void registerClass(const ClassRegistration &c, const QString &modulePath);
// Removes the class's key, and its ProgID key when that still names this
// class. Missing keys are no error; throws RegistryError.
void unregisterClass(const QUuid &clsid, const QString &progId = {});

} // namespace zb::com

#include "platform/com/RunningObjectTable.h"

template<typename T>
zb::com::ComPtr<T> zb::com::activeOrNewInstance(const QUuid &clsid)
{
    ComPtr<T> out;
    if (SUCCEEDED(GetActiveObject(clsid, out)) && out)
        return out;
    return createInstance<T>(clsid);
}
