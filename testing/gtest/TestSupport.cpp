#include "testing/gtest/TestSupport.h"

#include "platform/com/Unknown.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>

#include <dlfcn.h>

namespace zb::testing {

QString binDir()
{
    QString dir = qEnvironmentVariable("ZB_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir;
}

QString builtFile(const QString &name)
{
    return binDir() + QLatin1Char('/') + name;
}

bool processEventsUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool prepareBrowserEngine()
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}

::testing::AssertionResult registerInProcess(const QString &name, void **Module)
{
    void *module = dlopen(builtFile(name).toLocal8Bit().constData(), RTLD_NOW);
    if (!module)
        return ::testing::AssertionFailure() << dlerror();
    if (Module)
        *Module = module;
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    if (!reg)
        return ::testing::AssertionFailure() << name.toStdString() << " has no DllRegisterServer";
    const HRESULT hr = reg();
    if (hr != S_OK)
        return ::testing::AssertionFailure() << name.toStdString() << ": DllRegisterServer answered " << hr;
    return ::testing::AssertionSuccess();
}

} // namespace zb::testing
