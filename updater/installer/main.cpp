// zbunins LOG [APP-ID [APP-NAME]]: writes the installation's uninstall log LOG
// (normally "<core>/Uninstall/unins000.dat") from the names read on standard
// input, one per line: "M <path>" a registered module, any other line a file.
// Every entry becomes a delete-file record; the log is written beside LOG and
// renamed over it, so an interrupted run leaves the old log.
//
// "--help" (or "-h") prints the usage and writes nothing; any other argument
// beginning with "-" is refused (a log whose name begins so is named "./-x").
#include "updater/service/Undo.h"
#include "updater/service/UpdateError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTextStream>

#include <cstdio>

using zb::updater::TUninstallLog;

namespace {

const char *const Usage =
    "usage: zbunins LOG [APP-ID [APP-NAME]] < names\n"
    "Writes the uninstall log LOG from the names on standard input, one per line:\n"
    "\"M <path>\" a registered module, any other line a file. APP-ID and APP-NAME\n"
    "default to \"Zembra\".\n";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    for (const QString &a : args.mid(1)) {
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (a.startsWith(QLatin1Char('-'))) {
            std::fprintf(stderr, "zbunins: unknown option %s\n%s", qPrintable(a), Usage);
            return 2;
        }
    }
    if (args.size() < 2 || args.size() > 4) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const QString target = args[1];
    TUninstallLog log;
    log.AppId = args.value(2, QStringLiteral("Zembra"));
    log.AppName = args.value(3, QStringLiteral("Zembra"));
    QTextStream in(stdin);
    QString line;
    while (in.readLineInto(&line)) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QStringLiteral("M ")))
            log.Add(TUninstallLog::utDeleteFile, {line.mid(2)}, TUninstallLog::ExtraComServer);
        else
            log.Add(TUninstallLog::utDeleteFile, {line}, TUninstallLog::ExtraFile);
    }
    try {
        QDir().mkpath(QFileInfo(target).path());
        const QString temp = target + QStringLiteral("_");
        QFile::remove(temp);
        log.Write(temp);
        if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
            std::perror("zbunins");
            return 1;
        }
    } catch (const zb::updater::EUpdateError &e) {
        std::fprintf(stderr, "zbunins: %s\n", e.what());
        return 1;
    }
    std::printf("%lld entries in %s\n", static_cast<long long>(log.Records.size()), qPrintable(target));
    return 0;
}
