#pragma once
// What a program that may show a page in the browser engine sets before its
// application object exists (the engine reads both then): shared contexts,
// and, under root, no sandbox (the engine cannot keep it there and would end
// the whole program as soon as a page is shown).
//
//   zb::platform::prepareBrowserEngineProcess("zembrakrnl");
//   THostApplication app(argc, argv);

#include <QtCore/QCoreApplication>
#include <QtCore/QtGlobal>

#include <unistd.h>

namespace zb::platform {

// Program names the warning logged when the sandbox is turned off.
inline void prepareBrowserEngineProcess(const char *program)
{
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qWarning("%s: running as root, the browser engine runs without its sandbox", program);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace zb::platform
