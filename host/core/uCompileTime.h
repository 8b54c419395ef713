#pragma once
// Build information of the suite's binaries: the build time of the running
// module and the file version of any program file, both taken from the
// version record that every binary of the build carries.

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <cstdint>

namespace zb::host {

// The fixed part of a file's version information. The four parts of the file
// version: major = high word of fileVersionMS, minor = its low word,
// release = high word of fileVersionLS, build = its low word.
struct TFixedFileInfo
{
    std::uint32_t fileVersionMS = 0;
    std::uint32_t fileVersionLS = 0;
    std::uint32_t productVersionMS = 0;
    std::uint32_t productVersionLS = 0;

    int major() const { return int(fileVersionMS >> 16); }
    int minor() const { return int(fileVersionMS & 0xFFFF); }
    int release() const { return int(fileVersionLS >> 16); }
    int build() const { return int(fileVersionLS & 0xFFFF); }
};

// Build time of the running module, in local time; an invalid QDateTime when
// the module carries no record.
QDateTime CompileTime();
// The file's version information; all zero when the file has none or cannot
// be read (answers false then).
bool GetFileVersionRecord(const QString &fileName, TFixedFileInfo &record);
// "%d.%d.%d.%d" of major, minor, release, build.
QString FormatFileVersion(const TFixedFileInfo &record);
// The version of the running program's own file, formatted.
QString ProgramFileVersion();

} // namespace zb::host
