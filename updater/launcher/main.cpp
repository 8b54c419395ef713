// zembra: the launcher. Starts the host, or runs the download or update step,
// by the start mode; see Launcher.h.
#include "platform/core/CorePath.h"
#include "updater/launcher/Launcher.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <sys/stat.h>

using namespace zb::updater;

namespace {

class TMessageBoxUi : public ILauncherUi
{
public:
    int MessageBox(const QString &text, const QString &caption, Buttons buttons, Icon icon) override
    {
        static const QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Information,
                                                  QMessageBox::Question, QMessageBox::Warning,
                                                  QMessageBox::Critical};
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
        switch (box.exec()) {
        case QMessageBox::Ok: return IdOk;
        case QMessageBox::Yes: return IdYes;
        case QMessageBox::No: return IdNo;
        default: return IdCancel;
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    ::umask(077);
    // The whole command line as the system passed it, before the application
    // object takes its own options out.
    QStringList commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine << QString::fromLocal8Bit(argv[i]);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zembra"));
    TMessageBoxUi ui;
    try {
        TLauncher launcher(commandLine, zb::platform::binaryDir(), ui);
        return launcher.Run();
    } catch (const std::exception &e) {
        ui.MessageBox(QString::fromLocal8Bit(e.what()), QStringLiteral("Zembra"), ILauncherUi::Ok, ILauncherUi::Error);
        return 1;
    }
}
