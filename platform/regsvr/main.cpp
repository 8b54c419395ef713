// zbregsvr: registers a module's classes (DllRegisterServer), unregisters them
// (-u, DllUnregisterServer) or prints a registry key (--dump).
//
//   zbregsvr [-u] [-s] MODULE    -s: no message on success
//   zbregsvr --dump KEY          KEY such as "HKEY_CLASSES_ROOT\CLSID" or "HKCU\Software"
//
// Switches are matched without regard to case after "-" or "/". Exit codes:
// 0 done, 1 bad command line, 2 key not found, 3 module not loadable,
// 4 entry point missing, 5 the entry point failed, 6 registry store error.
// Errors always go to stderr, with the module's own error text when it gave one.

#include "platform/com/ComServer.h"
#include "platform/com/ErrorInfo.h"
#include "platform/registry/Registry.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <dlfcn.h>

#include <cstdio>

namespace {

enum ExitCode { Ok = 0, Usage = 1, NoKey = 2, NotLoadable = 3, NoEntry = 4, Failed = 5, StoreError = 6 };

void out(FILE *f, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), f);
    std::fputc('\n', f);
}

int usage()
{
    out(stderr, QStringLiteral("Usage: zbregsvr [-u] [-s] MODULE\n       zbregsvr --dump KEY\n"
                               "       zbregsvr --set KEY NAME TEXT   (a string value; the key is created)"));
    return Usage;
}

bool isSwitch(const QString &arg, const char *name)
{
    return (arg.startsWith(QLatin1Char('-')) || arg.startsWith(QLatin1Char('/')))
           && arg.mid(1).compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

int dump(const QString &keyPath)
{
    auto split = zb::platform::splitRegPath(keyPath);
    if (!split) {
        out(stderr, QStringLiteral("'%1' does not start with a root key name").arg(keyPath));
        return Usage;
    }
    try {
        QString text = zb::platform::RegistryStore::instance()->dump(split->first, split->second);
        if (text.isEmpty()) {
            out(stderr, QStringLiteral("Key '%1' not found").arg(keyPath));
            return NoKey;
        }
        std::fputs(text.toUtf8().constData(), stdout);
        return Ok;
    } catch (const zb::platform::RegistryError &e) {
        out(stderr, QString::fromUtf8(e.what()));
        return StoreError;
    }
}

// Writes a string value, creating the key; set-up scripts use it for the
// installation values (the data centre's address).
int setString(const QString &keyPath, const QString &name, const QString &text)
{
    auto split = zb::platform::splitRegPath(keyPath);
    if (!split) {
        out(stderr, QStringLiteral("'%1' does not start with a root key name").arg(keyPath));
        return Usage;
    }
    try {
        zb::platform::openRegKey(split->first, split->second, true).writeString(name, text);
        return Ok;
    } catch (const zb::platform::RegistryError &e) {
        out(stderr, QString::fromUtf8(e.what()));
        return StoreError;
    }
}

int callEntry(const QString &module, bool unregister, bool silent)
{
    const QString path = QFileInfo(module).absoluteFilePath();
    const char *entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    if (!QFileInfo(path).isFile()) {
        out(stderr, QStringLiteral("Module '%1' not found").arg(path));
        return NotLoadable;
    }
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        out(stderr, QStringLiteral("Cannot load module '%1': %2").arg(path, QString::fromLocal8Bit(dlerror())));
        return NotLoadable;
    }
    auto entry = reinterpret_cast<zb::com::DllRegisterServerFn>(dlsym(handle, entryName));
    if (!entry) {
        out(stderr, QStringLiteral("Module '%1' has no entry point %2").arg(path, QLatin1String(entryName)));
        return NoEntry;
    }
    zb::com::clearErrorInfo();
    const HRESULT hr = entry();
    if (FAILED(hr)) {
        auto info = zb::com::takeErrorInfo();
        const QString text = info && !info->description.isEmpty() ? info->description : zb::com::hrMessage(hr);
        out(stderr, QStringLiteral("%1 in '%2' failed (0x%3): %4")
                        .arg(QLatin1String(entryName), path, QString::number(quint32(hr), 16).toUpper(), text));
        return Failed;
    }
    if (!silent)
        out(stdout, QStringLiteral("%1 in '%2' succeeded.").arg(QLatin1String(entryName), path));
    // The module stays loaded until exit: its static objects may be in use.
    return Ok;
}

} // namespace

int main(int argc, char **argv)
{
    // Modules that show web pages load the browser engine, which wants this
    // set before the application object exists (else it warns on every load).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    bool unregister = false, silent = false;
    QString module;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--dump")) {
            if (i + 1 >= args.size() || args.size() != 2)
                return usage();
            return dump(args[i + 1]);
        }
        if (a == QLatin1String("--set")) {
            if (i != 0 || args.size() != 4)
                return usage();
            return setString(args[1], args[2], args[3]);
        }
        if (isSwitch(a, "u")) {
            unregister = true;
        } else if (isSwitch(a, "s")) {
            silent = true;
        } else if (a.startsWith(QLatin1Char('-')) || !module.isEmpty()) {
            return usage();
        } else {
            module = a;
        }
    }
    if (module.isEmpty())
        return usage();
    return callEntry(module, unregister, silent);
}
