/*
 * Shows the launcher's message boxes through Qt and carries the launcher from its raw arguments to
 * its exit code. The run saves the arguments, prepares the browser engine, creates the application
 * object and only then the box interface, which the launcher borrows by reference. An exception
 * that leaves the launcher's construction or its run ends as an error box and exit code 1.
 */
#include "updater/launcher/LauncherProgram.h"

#include "platform/core/BrowserEngineProcess.h"
#include "platform/core/CorePath.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <sys/stat.h>

namespace zb::updater {

int TMessageBoxUi::MessageBox(const QString &text, const QString &caption, Buttons buttons, Icon icon)
{
    // Indexed by the Icon value, so the order must follow that enum: Error is 4 and picks
    // Critical.
    static const QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Information, QMessageBox::Question,
                                              QMessageBox::Warning, QMessageBox::Critical};
    QMessageBox::StandardButtons standard;
    switch (buttons) {
    case Ok: standard = QMessageBox::Ok; break;
    case OkCancel: standard = QMessageBox::Ok | QMessageBox::Cancel; break;
    case YesNo: standard = QMessageBox::Yes | QMessageBox::No; break;
    case YesNoCancel: standard = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    }
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QMessageBox box(icons[icon], caption, shown, standard);
    box.setTextFormat(Qt::PlainText);
    // Whatever is not Ok, Yes or No, Cancel included, answers IdCancel.
    switch (box.exec()) {
    case QMessageBox::Ok: return IdOk;
    case QMessageBox::Yes: return IdYes;
    case QMessageBox::No: return IdNo;
    default: return IdCancel;
    }
}

int LauncherProgramMain(int argc, char **argv, const std::function<std::unique_ptr<ILauncherUi>()> &makeUi)
{
    ::umask(077);
    // The whole command line as the system passed it, before the application
    // object takes its own options out.
    QStringList commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine << QString::fromLocal8Bit(argv[i]);
    // The download engine may show its information page, a browser, in this
    // process.
    zb::platform::prepareBrowserEngineProcess("zembra");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zembra"));
    // Declared outside the try so that the handler can still show a box through it, and after app
    // so that it is destroyed first.
    std::unique_ptr<ILauncherUi> ui = makeUi ? makeUi() : std::make_unique<TMessageBoxUi>();
    try {
        TLauncher launcher(commandLine, zb::platform::binaryDir(), *ui);
        return launcher.Run();
    } catch (const std::exception &e) {
        ui->MessageBox(QString::fromLocal8Bit(e.what()), QStringLiteral("Zembra"), ILauncherUi::Ok, ILauncherUi::Error);
        return 1;
    }
}

} // namespace zb::updater
