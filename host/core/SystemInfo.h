#pragma once
// What the exception log records of the machine and the process.

#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace zb::host {

struct OsInfo
{
    QString name;        // "Debian GNU/Linux 12 (bookworm)"
    QString productType; // the kernel type, "linux"
    int major = 0, minor = 0, build = 0; // kernel version
    QString servicePack; // the full kernel release text
};

struct ProcessorInfo
{
    QString manufacturer;
    QString name;
    int mhz = 0;
    bool mmx = false;
};

struct MemoryInfo
{
    quint64 totalPhysical = 0, freePhysical = 0; // bytes
    quint64 totalVirtual = 0, freeVirtual = 0;   // bytes: commit limit and what is left of it
};

struct DisplayInfo
{
    int width = 0, height = 0, bitsPerPixel = 0;
};

struct LoadedModule
{
    std::uintptr_t loadAddress = 0;
    std::uintptr_t preferredBase = 0; // 0 when it equals the load address
    QString fileName;                 // full path
    QString binaryVersion, fileVersion; // from the suite's version record; empty without one
};

struct StackEntry
{
    std::uintptr_t address = 0;
    QString moduleName; // file name without folder
    QString procName;   // demangled symbol, or empty
};

OsInfo readOsInfo();
ProcessorInfo readProcessorInfo();
MemoryInfo readMemoryInfo();
// Display and focus chain come from the widget side when there is one.
DisplayInfo readDisplayInfo();
void setDisplayInfoProvider(std::function<DisplayInfo()> provider);

// Loaded modules in the order of their load addresses; nothing when the
// list cannot be read.
std::vector<LoadedModule> readLoadedModules();
std::vector<StackEntry> resolveStack(const std::vector<void *> &addresses);

} // namespace zb::host
