/*
 * Collects facts about the running system from Qt's system queries, the /proc text files and the
 * dynamic linker, and hands each set back by value in a plain struct. A source that cannot be read
 * leaves zeros or empty strings instead of raising an error. The display provider is the one piece
 * of shared state: it is installed from outside, a mutex guards it, and without it the display
 * reads as all zeros.
 */
#include "host/core/SystemInfo.h"

#include "host/core/ExceptionTracking.h"
#include "platform/core/CorePath.h"
#include "platform/core/VersionRecord.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QSysInfo>

#include <algorithm>
#include <climits>
#include <cmath>

#include <dlfcn.h>
#include <link.h>

namespace zb::host {

namespace {

QByteArray readProcFile(const char *path)
{
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll(); // proc files report size 0: readAll reads to the end
}

// "Name: value" lines of /proc/cpuinfo or /proc/meminfo, first match.
QByteArray procField(const QByteArray &text, const QByteArray &name)
{
    for (const QByteArray &line : text.split('\n')) {
        int colon = line.indexOf(':');
        // The whole name is compared after trimming, because cpuinfo pads names with tabs and has
        // both "model" and "model name". cpuinfo repeats its block for each logical processor, so
        // the first one's values are returned.
        if (colon > 0 && line.left(colon).trimmed() == name)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

quint64 meminfoBytes(const QByteArray &text, const QByteArray &name)
{
    QByteArray v = procField(text, name); // "16318716 kB"
    // "16318716 kB" gives 16318716 * 1024 = 16710365184 bytes; a missing field gives 0.
    return v.split(' ').value(0).toULongLong() * 1024;
}

// Rated frequencies are round numbers: a measured value within 1% of a
// multiple of 50 MHz or of 100/3 MHz is shown as that value.
int roundFrequency(double mhz)
{
    // The step of 50 is tried first and wins where both fit. 1330 is 20 away from 1350, more than
    // its 13.3 tolerance, but 3.3 away from 40 * 100/3, so it becomes 1333. From 2500 up, 50
    // always matches, as no value is more than 25 from a multiple.
    for (double step : {50.0, 100.0 / 3.0}) {
        const double nearest = std::round(mhz / step) * step;
        if (nearest > 0 && std::abs(nearest - mhz) <= mhz / 100)
            return int(std::lround(nearest));
    }
    return int(std::lround(mhz));
}

QMutex g_displayMutex;
std::function<DisplayInfo()> g_displayProvider;

} // namespace

OsInfo readOsInfo()
{
    OsInfo info;
    info.name = QSysInfo::prettyProductName();
    info.productType = QSysInfo::kernelType();
    info.servicePack = QSysInfo::kernelVersion();
    const QStringList parts = info.servicePack.split(QLatin1Char('.'));
    info.major = parts.value(0).toInt();
    info.minor = parts.value(1).toInt();
    QString patch = parts.value(2);
    int digits = 0;
    // Only the leading digits are converted, since toInt answers 0 for text such as "133-generic";
    // this way it gives 133.
    while (digits < patch.size() && patch.at(digits).isDigit())
        ++digits;
    info.build = patch.left(digits).toInt();
    return info;
}

ProcessorInfo readProcessorInfo()
{
    ProcessorInfo info;
    const QByteArray cpu = readProcFile("/proc/cpuinfo");
    info.manufacturer = QString::fromLatin1(procField(cpu, "vendor_id"));
    info.name = QString::fromLatin1(procField(cpu, "model name"));
    info.mhz = roundFrequency(procField(cpu, "cpu MHz").toDouble());
    const QByteArray flags = procField(cpu, "flags");
    // Splitting into words keeps a longer flag such as "mmxext" from counting as a match.
    info.mmx = flags.split(' ').contains("mmx");
    return info;
}

MemoryInfo readMemoryInfo()
{
    MemoryInfo info;
    const QByteArray mem = readProcFile("/proc/meminfo");
    info.totalPhysical = meminfoBytes(mem, "MemTotal");
    info.freePhysical = meminfoBytes(mem, "MemAvailable");
    info.totalVirtual = meminfoBytes(mem, "CommitLimit");
    const quint64 committed = meminfoBytes(mem, "Committed_AS");
    // With overcommit the committed amount can exceed the limit, and the unsigned subtraction
    // would then wrap to a huge number.
    info.freeVirtual = info.totalVirtual > committed ? info.totalVirtual - committed : 0;
    return info;
}

DisplayInfo readDisplayInfo()
{
    QMutexLocker lock(&g_displayMutex);
    // The provider runs with the mutex held, so it must not call back into this function or the
    // setter: the mutex is not recursive.
    return g_displayProvider ? g_displayProvider() : DisplayInfo{};
}

void setDisplayInfoProvider(std::function<DisplayInfo()> provider)
{
    QMutexLocker lock(&g_displayMutex);
    g_displayProvider = std::move(provider);
}

std::vector<LoadedModule> readLoadedModules()
{
    std::vector<LoadedModule> modules;
    // The callback is a plain C function pointer and can capture nothing, so the vector travels
    // through the data argument. Returning 0 continues the walk.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) -> int {
            auto *list = static_cast<std::vector<LoadedModule> *>(data);
            std::uintptr_t lowest = UINTPTR_MAX;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_LOAD)
                    lowest = std::min<std::uintptr_t>(lowest, info->dlpi_phdr[i].p_vaddr);
            }
            if (lowest == UINTPTR_MAX)
                return 0;
            LoadedModule m;
            // dlpi_addr is the offset added to the linked addresses, not the start of the image.
            // Offset 0 with lowest segment 0x400000 loads at 0x400000 and leaves preferredBase 0.
            m.loadAddress = info->dlpi_addr + lowest;
            m.preferredBase = lowest != m.loadAddress ? lowest : 0;
            m.fileName = QString::fromLocal8Bit(info->dlpi_name);
            list->push_back(m);
            return 0;
        },
        &modules);
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString binDir = zb::platform::binaryDir();
    for (LoadedModule &m : modules) {
        if (m.fileName.isEmpty())
            m.fileName = self; // the program itself has no name in the list
        // Only the suite's own files carry a version record; reading every
        // system library in full for none would be wasted work.
        if (QFileInfo(m.fileName).absolutePath() == binDir) {
            if (auto rec = zb::platform::readVersionRecord(m.fileName)) {
                m.binaryVersion = rec->fileVersion;
                m.fileVersion = rec->fileVersion;
            }
        }
    }
    std::sort(modules.begin(), modules.end(),
              [](const LoadedModule &a, const LoadedModule &b) { return a.loadAddress < b.loadAddress; });
    return modules;
}

std::vector<StackEntry> resolveStack(const std::vector<void *> &addresses)
{
    std::vector<StackEntry> entries;
    entries.reserve(addresses.size());
    for (void *addr : addresses) {
        StackEntry e;
        e.address = reinterpret_cast<std::uintptr_t>(addr);
        Dl_info dl{};
        if (dladdr(addr, &dl)) {
            if (dl.dli_fname)
                e.moduleName = QFileInfo(QString::fromLocal8Bit(dl.dli_fname)).fileName();
            if (dl.dli_sname)
                e.procName = demangledTypeName(dl.dli_sname);
        }
        // An address in no known module is still added, so entries match the input in number and
        // order.
        entries.push_back(e);
    }
    return entries;
}

} // namespace zb::host
