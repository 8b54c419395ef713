#pragma once
// The version record compiled into every binary of the suite: product
// version, file version ("7.0.0.1") and build time ("YYYY-MM-DD hh:mm:ss", UTC).

#include <QtCore/QString>

#include <optional>

namespace zb::platform {

struct VersionRecord
{
    QString productVersion;
    QString fileVersion;
    QString buildTime;
};

// The record of the binary this code is linked into (zbplatform's own; all
// binaries of one build carry the same).
VersionRecord versionRecord();
// The record found in a file's bytes (program, module or library of the
// suite); nullopt when the file is missing or carries none.
std::optional<VersionRecord> readVersionRecord(const QString &file);
// Parses the raw record text (for tests).
std::optional<VersionRecord> parseVersionRecord(const QByteArray &bytes);

} // namespace zb::platform
