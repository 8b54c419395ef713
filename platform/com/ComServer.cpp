/*
 * Creates COM-style objects from a class id and keeps the registry entries that map ids to module
 * files. A request first looks among the factories registered in this process, then reads the
 * module path from the registry, loads or finds the module, pins it, and calls its class object
 * entry point. One process-wide state holds the module cache and the local factories, and its
 * mutex guards both. The pin is held while module code runs without that mutex, so that a
 * concurrent unload pass leaves the module alone.
 */
#include "platform/com/ComServer.h"

#include "platform/registry/Registry.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <vector>

namespace zb::com {

using zb::platform::RegistryError;
using zb::platform::RegKey;
using zb::platform::RegRoot;

namespace {

// Shared by both activation paths, so failures under CoGetClassObject carry this source too.
const QString kSource = QStringLiteral("CoCreateInstance");

// The code's usual text first, so that callers showing it read as usual.
HRESULT classNotRegistered(const QString &why)
{
    return setErrorInfo(REGDB_E_CLASSNOTREG, kSource, hrMessage(REGDB_E_CLASSNOTREG) + QStringLiteral(": ") + why);
}

// One cache entry per loaded module. The pin count is read and changed only under the state mutex.
struct Module
{
    QString path; // as registered
    void *handle = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    int pins = 0; // creations running in the module
};

struct LocalClass
{
    ULONG cookie;
    QUuid clsid;
    ComPtr<IClassFactory> factory;
};

// Never destroyed: unloading modules during static destruction would run
// their code after parts of the process are gone.
struct State
{
    std::recursive_mutex mutex; // module initialisers may create objects
    std::vector<std::unique_ptr<Module>> modules;
    std::vector<LocalClass> localClasses;
    // Shared by all classes, so a cookie identifies one registration even when a class is
    // registered twice.
    ULONG nextCookie = 1;
};

State &state()
{
    static State *s = new State;
    return *s;
}

RegKey classesRoot()
{
    return zb::platform::RegistryStore::instance()->rootKey(RegRoot::ClassesRoot);
}

QString clsidKey(const QUuid &clsid)
{
    return QStringLiteral("CLSID\\") + guidToString(clsid);
}

// Loads (or finds) the module and pins it; nullptr with error info on failure.
Module *pinModule(const QString &path, HRESULT *hr)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    for (auto &m : s.modules) {
        // The path is compared as plain text, so two spellings of one file get two entries, each
        // with its own dlopen to balance its dlclose. A hit skips the file check below, so a
        // module whose file was deleted after loading still serves.
        if (m->path == path) {
            ++m->pins;
            return m.get();
        }
    }
    if (!QFileInfo(path).isFile()) {
        *hr = classNotRegistered(QStringLiteral("module '%1' not found").arg(path));
        return nullptr;
    }
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here rather than at a first call later. RTLD_LOCAL
    // keeps modules that export the same entry point names from resolving to one another; dlsym
    // looks them up through the handle.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *hr = classNotRegistered(QStringLiteral("cannot load module '%1': %2").arg(path, QString::fromLocal8Bit(dlerror())));
        return nullptr;
    }
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    if (!getClassObject) {
        // No cache entry owns the handle yet, so it must be closed here.
        dlclose(handle);
        *hr = classNotRegistered(QStringLiteral("module '%1' has no entry point DllGetClassObject").arg(path));
        return nullptr;
    }
    auto m = std::make_unique<Module>();
    m->path = path;
    m->handle = handle;
    m->getClassObject = getClassObject;
    // This export is optional: when it is missing the pointer stays null and CoFreeUnusedLibraries
    // keeps the module loaded.
    m->canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
    // The first pin belongs to the caller, who gives it back with unpinModule.
    m->pins = 1;
    // The vector holds pointers, so the returned address stays valid when later loads make it
    // grow, and the pin keeps the entry from being erased.
    s.modules.push_back(std::move(m));
    return s.modules.back().get();
}

void unpinModule(Module *m)
{
    std::lock_guard lock(state().mutex);
    --m->pins;
}

// Copies the factory out under the lock and queries it afterwards, so the factory's code runs
// unlocked and a concurrent revoke cannot free it. found tells whether the class is registered
// here, even if the query then fails; callers use it to decide against falling back to the
// registry.
HRESULT localClassObject(const QUuid &clsid, const QUuid &iid, void **out, bool *found)
{
    ComPtr<IClassFactory> factory;
    {
        State &s = state();
        std::lock_guard lock(s.mutex);
        for (const LocalClass &c : s.localClasses) {
            if (c.clsid == clsid) {
                factory = c.factory;
                break;
            }
        }
    }
    *found = bool(factory);
    return factory ? factory->QueryInterface(iid, out) : REGDB_E_CLASSNOTREG;
}

// Runs with(module class object) for a registered class.
template<typename F>
HRESULT withClassObject(const QUuid &clsid, void **out, F &&with)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    QString path;
    try {
        path = inprocServerPath(clsid);
    } catch (const RegistryError &e) {
        return setErrorInfo(REGDB_E_READREGDB, kSource, QString::fromUtf8(e.what()));
    }
    if (path.isEmpty())
        return classNotRegistered(QStringLiteral("no module for %1").arg(guidToString(clsid)));
    HRESULT hr = S_OK;
    Module *m = pinModule(path, &hr);
    if (!m)
        return hr;
    // Runs outside the state mutex, so a slow creation does not block other threads; only the pin
    // protects the module.
    hr = with(m);
    unpinModule(m);
    return hr;
}

} // namespace

// Lets RegistryError through; withClassObject turns it into REGDB_E_READREGDB.
QString inprocServerPath(const QUuid &clsid)
{
    return classesRoot().openKey(clsidKey(clsid) + QStringLiteral("\\InprocServer32")).readString(QString());
}

HRESULT CoGetClassObject(const QUuid &clsid, const QUuid &iid, void **out)
{
    if (!out)
        return E_POINTER;
    bool local = false;
    HRESULT hr = localClassObject(clsid, iid, out, &local);
    if (local)
        return hr;
    // The pin ends with this call. After that, only the module's own DllCanUnloadNow answer keeps
    // it loaded while the caller holds the class object.
    return withClassObject(clsid, out, [&](Module *m) { return m->getClassObject(clsid, iid, out); });
}

HRESULT CoCreateInstance(const QUuid &clsid, const QUuid &iid, void **out)
{
    if (!out)
        return E_POINTER;
    ComPtr<IClassFactory> factory;
    bool local = false;
    HRESULT hr = localClassObject(clsid, IClassFactory::IID, factory.putVoid(), &local);
    if (local)
        return SUCCEEDED(hr) ? factory->CreateInstance(nullptr, iid, out) : hr;
    return withClassObject(clsid, out, [&](Module *m) {
        HRESULT r = m->getClassObject(clsid, IClassFactory::IID, factory.putVoid());
        if (FAILED(r))
            return r;
        r = factory->CreateInstance(nullptr, iid, out);
        // The pointer is captured from the enclosing function and would otherwise be released
        // after unpinModule, calling into code that may already be unmapped.
        factory.reset(); // before the module is unpinned
        return r;
    });
}

HRESULT CoRegisterClassObject(const QUuid &clsid, IClassFactory *factory, ULONG *cookie)
{
    if (!factory || !cookie)
        return E_POINTER;
    State &s = state();
    std::lock_guard lock(s.mutex);
    *cookie = s.nextCookie++;
    // The list takes its own reference. Duplicates are kept: if a class is registered with cookies
    // 1 and 2, lookups use 1 until it is revoked, then 2.
    s.localClasses.push_back({*cookie, clsid, ComPtr<IClassFactory>(factory)});
    return S_OK;
}

HRESULT CoRevokeClassObject(ULONG cookie)
{
    // Declared before the lock so that it is destroyed after it: the last Release of the factory
    // may run its destructor, which should not happen under the mutex.
    ComPtr<IClassFactory> gone;
    State &s = state();
    std::lock_guard lock(s.mutex);
    auto it = std::find_if(s.localClasses.begin(), s.localClasses.end(), [&](const LocalClass &c) { return c.cookie == cookie; });
    if (it == s.localClasses.end())
        return E_INVALIDARG;
    gone = std::move(it->factory);
    s.localClasses.erase(it);
    return S_OK;
}

HRESULT CLSIDFromProgID(const QString &progId, QUuid *clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = QUuid();
    try {
        if (!progId.isEmpty()) {
            *clsid = guidFromString(classesRoot().openKey(progId + QStringLiteral("\\CLSID")).readString(QString()));
            // A null id counts as not registered and falls through to CO_E_CLASSSTRING.
            if (!clsid->isNull())
                return S_OK;
        }
    } catch (const RegistryError &e) {
        return setErrorInfo(REGDB_E_READREGDB, QStringLiteral("CLSIDFromProgID"), QString::fromUtf8(e.what()));
    }
    return setErrorInfo(CO_E_CLASSSTRING, QStringLiteral("CLSIDFromProgID"),
                        QStringLiteral("ProgID '%1' is not registered").arg(progId));
}

HRESULT ProgIDFromCLSID(const QUuid &clsid, QString *progId)
{
    if (!progId)
        return E_POINTER;
    try {
        *progId = classesRoot().openKey(clsidKey(clsid) + QStringLiteral("\\ProgID")).readString(QString());
    } catch (const RegistryError &e) {
        progId->clear();
        return setErrorInfo(REGDB_E_READREGDB, QStringLiteral("ProgIDFromCLSID"), QString::fromUtf8(e.what()));
    }
    if (progId->isEmpty())
        return setErrorInfo(REGDB_E_CLASSNOTREG, QStringLiteral("ProgIDFromCLSID"),
                            QStringLiteral("Class %1 has no ProgID").arg(guidToString(clsid)));
    return S_OK;
}

void CoFreeUnusedLibraries()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    for (auto it = s.modules.begin(); it != s.modules.end();) {
        Module &m = **it;
        // The pin test comes first because a module in the middle of a creation may not count any
        // object yet. Pinning needs the same mutex, so no other thread can pin between this test
        // and dlclose.
        if (m.pins == 0 && m.canUnloadNow && m.canUnloadNow() == S_OK) {
            dlclose(m.handle);
            it = s.modules.erase(it);
        } else {
            ++it;
        }
    }
}

QStringList loadedModules()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    QStringList out;
    for (const auto &m : s.modules)
        out.append(m->path);
    return out;
}

void registerClass(const ClassRegistration &c, const QString &modulePath)
{
    const QString id = guidToString(c.clsid);
    RegKey key = classesRoot().openKey(clsidKey(c.clsid), true);
    if (!c.description.isEmpty())
        key.writeString(QString(), c.description);
    RegKey server = key.openKey(QStringLiteral("InprocServer32"), true);
    server.writeString(QString(), modulePath);
    if (!c.threadingModel.isEmpty())
        server.writeString(QStringLiteral("ThreadingModel"), c.threadingModel);
    if (!c.progId.isEmpty()) {
        key.openKey(QStringLiteral("ProgID"), true).writeString(QString(), c.progId);
        RegKey prog = classesRoot().openKey(c.progId, true);
        // Written even when the description is empty, unlike the class key above.
        prog.writeString(QString(), c.description);
        prog.openKey(QStringLiteral("CLSID"), true).writeString(QString(), id);
    }
    if (!c.typeLib.isNull())
        key.openKey(QStringLiteral("TypeLib"), true).writeString(QString(), guidToString(c.typeLib));
    if (!c.version.isEmpty())
        key.openKey(QStringLiteral("Version"), true).writeString(QString(), c.version);
}

void unregisterClass(const QUuid &clsid, const QString &progId)
{
    RegKey root = classesRoot();
    QString prog = progId;
    // Must be read before the class key is deleted below, since the ProgID is stored under it.
    if (prog.isEmpty())
        prog = root.openKey(clsidKey(clsid) + QStringLiteral("\\ProgID")).readString(QString());
    // If Lib.Class has since been registered for another class, its CLSID value differs and the
    // key stays.
    if (!prog.isEmpty() && guidFromString(root.openKey(prog + QStringLiteral("\\CLSID")).readString(QString())) == clsid)
        root.deleteKey(prog);
    root.deleteKey(clsidKey(clsid));
}

} // namespace zb::com
