#pragma once
// Which systems a package of the update list admits: the "OS" list of
// system names and the "OSIncludeVersion" / "OSExcludeVersion" expressions
// (docs/updater.md says how this maps onto Linux).
//
// An expression has one part per platform, "<95/98/Me part>;<NT part>"; a
// part is "any", "skip", or comma text of items a.b.c, >a.b.c, >=a.b.c,
// <a.b.c, <=a.b.c and a.b.c-d.e.f (missing components are 0).

#include <QtCore/QString>

#include <cstdint>

namespace zb::updater {

enum class TOsPlatform { Win9x, NT, Other };

// What the filter knows of the running system.
struct TSystemInfo
{
    TOsPlatform Platform = TOsPlatform::NT;
    std::uint32_t Major = 0;
    std::uint32_t Minor = 0;
    std::uint32_t Build = 0;       // on Win9x only the low 16 bits count
    QString ServicePack;           // "A" marks the second edition of 98
    bool KernelIs490 = false;      // Win9x: the kernel file's version is 4.90 (Me)
    bool IsLinux = false;          // the running system here: named "Linux"
};

// This machine: the NT platform with the kernel's release numbers
// (major.minor.patch of uname), named "Linux".
TSystemInfo CurrentSystem();

// The system's name for the "OS" list, empty when it has none.
QString OsName(const TSystemInfo &system);
int CompareVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint32_t major2,
                   std::uint32_t minor2, std::uint32_t build2);
bool MatchVersionExpr(const TSystemInfo &system, const QString &part);
bool MatchOSVersion(const TSystemInfo &system, const QString &include, const QString &exclude);
bool MatchOSName(const TSystemInfo &system, const QString &list);

} // namespace zb::updater
