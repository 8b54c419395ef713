#pragma once
// Writing a module (a .so that serves classes to CoCreateInstance).
//
//   // TFoo.cpp, in a zb_com_module target
//   class TFoo : public zb::com::ComObject<TFoo, IFoo> { ... };
//
//   static zb::com::ModuleDefinition definition()
//   {
//       return {{zb::com::classEntry<TFoo>({CLASS_Foo, u"Foo object"_s, u"Foo.Foo"_s})},
//               /* afterRegister */ {}, /* beforeUnregister */ {}};
//   }
//   ZB_COM_MODULE(definition)
//
// ZB_COM_MODULE exports the four entry points (extern "C", default
// visibility): DllGetClassObject serves a class factory per listed class;
// DllRegisterServer registers every class under the module's own path (see
// ComServer.h) and then runs afterRegister; DllUnregisterServer runs
// beforeUnregister and then removes the classes; DllCanUnloadNow answers S_OK
// while no object, factory or server lock of this module lives.
// An exception from a constructor or a hook becomes the entry point's HRESULT
// with error info (registration failures answer SELFREG_E_CLASS unless the
// exception is a ComError with a code of its own).
//
// Everything here is compiled into the module itself, so the factories and
// objects count in the module's own count (ModuleLock.h).

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/ModuleLock.h"

#include <QtCore/QList>

#include <functional>

#define ZB_COM_LOCAL __attribute__((visibility("hidden")))
#define ZB_COM_EXPORT __attribute__((visibility("default")))

namespace zb::com {

struct ClassEntry
{
    ClassRegistration registration;
    // Creates an object and queries iid from it.
    HRESULT (*create)(const QUuid &iid, void **out) = nullptr;
};

struct ModuleDefinition
{
    QList<ClassEntry> classes;
    std::function<void()> afterRegister;    // throws on failure
    std::function<void()> beforeUnregister; // throws on failure
};

// The directory entry of the module that holds address (dladdr), absolute.
QString modulePathOf(const void *address);
// Registration entry points' bodies (compiled in zbplatform: they count no object).
HRESULT moduleRegisterServer(const ModuleDefinition &def, const QString &modulePath);
HRESULT moduleUnregisterServer(const ModuleDefinition &def);

namespace detail {

template<typename T>
ZB_COM_LOCAL HRESULT createObject(const QUuid &iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return safeCall(QString(), [&] {
        ComPtr<T> object = makeObject<T>();
        return object->QueryInterface(iid, out);
    });
}

class ZB_COM_LOCAL ClassFactory final : public ComObject<ClassFactory, IClassFactory>
{
public:
    explicit ClassFactory(const ClassEntry &entry) : m_entry(entry) {}

    HRESULT CreateInstance(IUnknown *outer, const QUuid &iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        HRESULT hr = m_entry.create(iid, out);
        if (FAILED(hr)) {
            // Give the failure the class's name when the object gave none.
            if (auto info = takeErrorInfo()) {
                if (info->source.isEmpty())
                    info->source = m_entry.registration.progId;
                setErrorInfo(*info);
            }
        }
        return hr;
    }
    HRESULT LockServer(bool lock) override
    {
        lock ? moduleLock() : moduleUnlock();
        return S_OK;
    }

private:
    const ClassEntry &m_entry;
};

inline ZB_COM_LOCAL HRESULT moduleGetClassObject(const ModuleDefinition &def, const QUuid &clsid, const QUuid &iid,
                                                 void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (const ClassEntry &e : def.classes) {
        if (e.registration.clsid == clsid)
            return safeCall(QString(), [&] { return makeObject<ClassFactory>(e)->QueryInterface(iid, out); });
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

} // namespace detail

template<typename T>
ClassEntry classEntry(const ClassRegistration &registration)
{
    return ClassEntry{registration, &detail::createObject<T>};
}

} // namespace zb::com

// definitionFn: a function answering the module's ModuleDefinition; it is
// called once, on the first use of an entry point.
#define ZB_COM_MODULE(definitionFn)                                                                  \
    namespace {                                                                                     \
    const zb::com::ModuleDefinition &zbComModuleDefinition()                                        \
    {                                                                                               \
        static const zb::com::ModuleDefinition zbDefinition = definitionFn();                       \
        return zbDefinition;                                                                        \
    }                                                                                               \
    }                                                                                               \
    extern "C" ZB_COM_EXPORT HRESULT DllGetClassObject(const QUuid &clsid, const QUuid &iid, void **out) \
    {                                                                                               \
        return zb::com::detail::moduleGetClassObject(zbComModuleDefinition(), clsid, iid, out);     \
    }                                                                                               \
    extern "C" ZB_COM_EXPORT HRESULT DllCanUnloadNow()                                              \
    {                                                                                               \
        return zb::com::moduleCanUnload() ? S_OK : S_FALSE;                                         \
    }                                                                                               \
    extern "C" ZB_COM_EXPORT HRESULT DllRegisterServer()                                            \
    {                                                                                               \
        return zb::com::moduleRegisterServer(zbComModuleDefinition(),                               \
                                             zb::com::modulePathOf(reinterpret_cast<const void *>(&DllGetClassObject))); \
    }                                                                                               \
    extern "C" ZB_COM_EXPORT HRESULT DllUnregisterServer()                                          \
    {                                                                                               \
        return zb::com::moduleUnregisterServer(zbComModuleDefinition());                            \
    }
