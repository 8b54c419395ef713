/*
 * Builds a text report about the machine and the suite and passes it line by line to a callback,
 * keeping nothing itself. System facts come from Qt, libcurl and /proc; module lines come from
 * ModuleLine, which finds a file on disk and reads its version record. CoreFolder decides where
 * that search starts, and two fixed tables decide which files are looked for and in what order
 * they are listed. A module that cannot be found or carries no version is left out of the report.
 */
#include "components/Quibb/ZembraVersions.h"

#include "platform/core/CorePath.h"
#include "platform/core/VersionRecord.h"
#include "platform/registry/Registry.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QSysInfo>
#include <QtCore/QTimeZone>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <curl/curl.h>

#include <thread>

namespace quibb {

namespace {

// "Name: value" of a /proc file, first match.
QString procValue(const char *path, const QByteArray &name)
{
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // A line without a colon, or with nothing before it, is skipped. With the name "MemTotal", the
    // line "MemTotal:  16384 kB" gives "16384 kB".
    for (const QByteArray &line : f.readAll().split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed() == name)
            return QString::fromUtf8(line.mid(colon + 1).trimmed());
    }
    return {};
}

// Binaries found by a case-insensitive name in folder.
QString findFile(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    // The name filter ignores case because QDir::CaseSensitive is not given; QDir::IgnoreCase
    // affects only the sorting. If several spellings exist, the first in name order wins.
    const QStringList hits = dir.entryList({name}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    return hits.isEmpty() ? QString() : dir.filePath(hits.first());
}

const char *const kCoreModules[] = {
    "zembra", "zembrakrnl", "libzbplatform.so", "libzbcommon.so", "libWendrix.so", "libUpload.so",
    "libTavrin.so", "libTormel.so", "libQuibb.so", "libPendra.so", "libMyrtane.so", "libOssiv.so",
    "libPelagor.so", "libVexlo.so", "libStrovin.so", "libKalumet.so",
};

// The tools and their modules: a tool's folder below the suite's folder, else the suite's folder.
const struct
{
    const char *folder;
    // Unfilled places are null, and the loop over the tools skips them.
    const char *modules[3];
} kTools[] = {
    {"Analyzer", {"libVesmir32.so"}},
    {"Dezezev", {"libDezezev.so"}},
    {"Qorvik", {"libQorvik.so"}},
    {"Doriel", {"libDoriel.so"}},
    {"Ranker", {"libHalsek32.so"}},
    {"Stat", {"libstat.so"}},
    {"Submitter", {"libFerrow.so"}},
    {"Uploader", {"libUploader.so"}},
};

} // namespace

QString CoreFolder()
{
    QString folder = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Core"))
                         .readString(QString())
                         .trimmed();
    if (folder.isEmpty())
        folder = zb::platform::binaryDir();
    // CollectSystemInfo appends a tool's folder name directly, so the slash must be there.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString ModuleLine(const QString &folder, const QString &name)
{
    // An empty folder is not searched, since QDir would take it as the current directory.
    QString path = folder.isEmpty() ? QString() : findFile(folder, name);
    if (path.isEmpty())
        path = findFile(zb::platform::binaryDir(), name);
    if (path.isEmpty())
        return {};
    // A file found in folder but lacking a version ends the search here; the binaries' folder is
    // tried only when folder had no such file.
    const auto record = zb::platform::readVersionRecord(path);
    if (!record || record->fileVersion.isEmpty())
        return {};
    QString line = QFileInfo(path).fileName() + QStringLiteral(" : ") + record->fileVersion;
    const QDateTime stamp = QFileInfo(path).lastModified();
    if (stamp.isValid()) {
        // This is the program's default locale, while the memory figure in the report is written
        // in the system's.
        const QLocale locale;
        line += QStringLiteral(" : ") + locale.toString(stamp.date(), QLocale::ShortFormat) + QLatin1Char(' ')
              + locale.toString(stamp.time(), QLocale::LongFormat);
    }
    return line;
}

bool CollectSystemInfo(const TLineCallback &Line)
{
    const QLocale locale = QLocale::system();
    Line(QStringLiteral("//--------------General System Information-----------------//"));
    Line(QSysInfo::prettyProductName());
    Line(QStringLiteral("Kernel - %1 %2").arg(QSysInfo::kernelType(), QSysInfo::kernelVersion()));
    Line(QStringLiteral("Architecture - %1").arg(QSysInfo::currentCpuArchitecture()));
    const QString cpu = procValue("/proc/cpuinfo", "model name");
    Line(QStringLiteral("Processor - %1 (%2 threads)").arg(cpu.isEmpty() ? QStringLiteral("unknown") : cpu)
             .arg(std::thread::hardware_concurrency()));
    // Keeps the digits before the unit: "16384 kB" gives 16384. If the value cannot be read, the
    // result is 0.
    const qlonglong memKb = procValue("/proc/meminfo", "MemTotal").split(QLatin1Char(' ')).value(0).toLongLong();
    Line(QStringLiteral("Memory Available to Linux - %1 KB").arg(locale.toString(memKb)));

    Line(QStringLiteral(" "));
    Line(QStringLiteral("//--------------System Locale Information-----------------//"));
    Line(QStringLiteral("Language - %1").arg(QLocale::languageToString(locale.language())));
    Line(QStringLiteral("Country - %1").arg(QLocale::territoryToString(locale.territory())));
    Line(QStringLiteral("Locale - %1").arg(locale.name()));
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // Qt counts the offset from UTC as positive to the east, so the sign is turned below: two
    // hours ahead is 7200 seconds and gives a bias of -120.
    const QDateTime now = QDateTime::currentDateTime();
    // The bias counts minutes to add to local time for UTC.
    Line(QStringLiteral("Bias = %1  %2").arg(-zone.offsetFromUtc(now) / 60).arg(zone.abbreviation(now)));

    Line(QStringLiteral(" "));
    Line(QStringLiteral("//--------------Screen Information-----------------//"));
    // Screens can be asked for only under a QGuiApplication; in a program without one the heading
    // stands alone.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        int n = 0;
        for (const QScreen *s : QGuiApplication::screens()) {
            Line(QStringLiteral("Screen %1 - %2 x %3, %4 bits, %5 dpi")
                     .arg(++n)
                     .arg(s->geometry().width())
                     .arg(s->geometry().height())
                     .arg(s->depth())
                     .arg(qRound(s->logicalDotsPerInch())));
        }
        Line(QStringLiteral("Platform - %1").arg(QGuiApplication::platformName()));
    }

    Line(QStringLiteral(" "));
    Line(QStringLiteral("//--------------Libraries Information-----------------//"));
    Line(QStringLiteral("Qt version - %1 (built with %2)").arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR)));
    const curl_version_info_data *curl = curl_version_info(CURLVERSION_NOW);
    // ssl_version is null in a libcurl built without TLS.
    Line(QStringLiteral("libcurl version - %1 (%2)")
             .arg(QString::fromLatin1(curl->version), QString::fromLatin1(curl->ssl_version ? curl->ssl_version : "no TLS")));
    Line(QString());

    const QString core = CoreFolder();
    Line(QStringLiteral("//--------------Zembra Information--------------------------//"));
    for (const char *name : kCoreModules) {
        const QString l = ModuleLine(core, QLatin1String(name));
        if (!l.isEmpty())
            Line(l);
    }
    Line(QString());
    Line(QStringLiteral("//--------------Zembra Installed plugins Information-------------//"));
    for (const auto &tool : kTools) {
        for (const char *name : tool.modules) {
            if (!name)
                continue;
            // ModuleLine itself falls back to the binaries' folder, so the order is the tool's
            // folder, the binaries' folder, then the suite's folder.
            QString l = ModuleLine(core + QLatin1String(tool.folder), QLatin1String(name));
            if (l.isEmpty())
                l = ModuleLine(core, QLatin1String(name));
            if (!l.isEmpty())
                Line(l);
        }
    }
    return true;
}

} // namespace quibb
