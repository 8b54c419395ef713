// Vexlo: the download engine the launcher loads for its download step. One
// call of InitUpdateNet is one run: the progress window is shown, the run
// works on its own thread, and the call returns the run's answer once the
// window has closed.

#include "updater/download/ProgressWindow.h"

#include "host/core/uLogOut.h"
#include "platform/com/ComModule.h"

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>

#include <memory>


namespace {

// The folder this module was loaded from: the launcher's, where the engine
// libraries are kept (the process's current folder may be any).
QString moduleFolder()
{
    static const int anchor = 0;
    const QString path = zb::com::modulePathOf(&anchor);
    return path.isEmpty() ? QDir::currentPath() : QFileInfo(path).absolutePath();
}

} // namespace

extern "C" ZB_COM_EXPORT qint32 InitUpdateNet()
{
    using namespace zb::updater;
    // The launcher has its application object; a process without one gets
    // one for the call.
    std::unique_ptr<QApplication> own;
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "zembra";
        static char *argv[] = {name, nullptr};
        own = std::make_unique<QApplication>(argc, argv);
    }
    // The exception log while the run lasts: "logex" from the launcher's
    // command line; without it one record per exception that ends the run.
    zb::host::TModuleExceptionLog exceptionLog;
    try {
        TUpdaterSettings settings;
        QDir().mkpath(settings.CoreFolder() + QStringLiteral("/Updates/Log"));
        TUpdateLog log(UpdateLogPath(settings.CoreFolder()));
        TfrmProgress window(settings, &log);
        window.Run().SetEngineFolder(moduleFolder());
        QEventLoop loop;
        QObject::connect(&window, &TfrmProgress::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        window.show();
        loop.exec();
        return window.Result();
    } catch (...) {
        // Logged, not shown: the launcher tells the user that the download failed.
        if (auto handler = zb::host::ApplicationExceptionHandler())
            handler(std::current_exception());
        return dlFailed;
    }
}
