// The host program: one instance per user and installation, the logo splash
// while it starts, the main window, and one message loop for the host and
// every plug-in window.
#include "host/core/CommandLine.h"
#include "host/core/ProjectsData.h"
#include "host/datas/uDatas.h"
#include "host/core/uLogOut.h"
#include "host/tracking/ui/uStatWizardLauncher.h"
#include "host/ui/HostApplication.h"
#include "host/ui/Main.h"
#include "host/ui/controls/ControlClasses.h"
#include "host/ui/uHost.h"
#include "host/ui/uPrevInst.h"
#include "host/ui/uSplashForm.h"
#include "platform/com/ComServer.h"
#include "platform/core/BrowserEngineProcess.h"
#include "platform/core/Prefault.h"

#include <QtCore/QTimer>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace zb::host;

namespace {

// Frees the modules no longer in use and removes the exception hooks; runs
// when the application is asked to end, before the windows go.
bool HostTerminateProc()
{
    zb::com::CoFreeUnusedLibraries();
    RemoveExceptionLog();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Everything the host writes under the core path is the user's alone:
    // the registry store, the lists, the cookie jar, the logs.
    ::umask(077);
    // The audit scans in this process.
    zb::platform::fixMmapThreshold();
    // The browser engine: news, the audit's browser and reports, the tracking
    // preview.
    zb::platform::prepareBrowserEngineProcess("zembrakrnl");
    THostApplication app(argc, argv);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { HostTerminateProc(); });
    if (!CheckSingleInstance()) {
        QApplication::beep();
        return 0;
    }
    QApplication::setApplicationName(QStringLiteral("Zembra"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zembra"));
    RegisterControlClasses();
    RegisterHostClassObjects();
    InstallUiExceptionProviders();

    std::unique_ptr<TLogoSplashForm> logo(ShowLogoSplash(QStringLiteral("LOGO_SPLASH")));
    int rc = 0;
    {
        // The data module: the account's mirror under the core path.
        auto data = std::make_unique<TDatas>(ReadHostSettings());
        std::unique_ptr<THostForm> form;
        try {
            form = std::make_unique<THostForm>(QStringList(), data.get());
        } catch (const std::exception &e) {
            qCritical("zembrakrnl: the main window could not be created: %s", e.what());
            return 1;
        }
        ConnectStatWizard(*form);
        SetInstanceWindow(form.get());
        SetLogexFlag(FindCmdLineSwitch(QStringLiteral("logex")));
        SetExceptionHandler([f = form.get()](std::exception_ptr e) { f->AppException(e); });
        InstallExceptionLog();

        form->show();
        logo.reset(); // the main window is shown: the logo has done its work
        rc = app.exec();
        form.reset();
    }
    RevokeHostClassObjects();
    UnregisterControlClasses();
    ReleaseSingleInstance();
    return rc;
}
