/*
 * Carries out a module's registration and unregistration and turns each exception on the way into
 * an HRESULT with matching error info. Both entry bodies work alike: clear old error info, run the
 * hook and the class list inside a try block, and leave failures to one shared translator.
 */
#include "platform/com/ComModule.h"

#include "platform/registry/Registry.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <dlfcn.h>

namespace zb::com {

// Returns an empty string when no loaded file holds the address; moduleRegisterServer treats that
// as a failure.
QString modulePathOf(const void *address)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
}

namespace {

// A registration failure answers SELFREG_E_CLASS unless the failure chose a
// code of its own.
HRESULT registrationFailure(const QString &source)
{
    // Works only inside a catch block, because the rethrow below needs a current exception.
    HRESULT hr = hrFromCurrentException(source);
    auto info = takeErrorInfo();
    try {
        throw;
    } catch (const ComError &) {
    } catch (...) {
        hr = SELFREG_E_CLASS;
    }
    if (info) {
        // The stored record must carry the same code as the return value.
        info->code = hr;
        setErrorInfo(*info);
    }
    return hr;
}

} // namespace

HRESULT moduleRegisterServer(const ModuleDefinition &def, const QString &modulePath)
{
    clearErrorInfo();
    try {
        if (modulePath.isEmpty())
            throw ComError(SELFREG_E_CLASS, QStringLiteral("Cannot find the module's own file"));
        for (const ClassEntry &e : def.classes)
            registerClass(e.registration, modulePath);
        if (def.afterRegister)
            def.afterRegister();
        return S_OK;
    } catch (...) {
        return registrationFailure(QStringLiteral("DllRegisterServer"));
    }
}

HRESULT moduleUnregisterServer(const ModuleDefinition &def)
{
    clearErrorInfo();
    try {
        if (def.beforeUnregister)
            def.beforeUnregister();
        for (const ClassEntry &e : def.classes)
            unregisterClass(e.registration.clsid, e.registration.progId);
        return S_OK;
    } catch (...) {
        return registrationFailure(QStringLiteral("DllUnregisterServer"));
    }
}

} // namespace zb::com
