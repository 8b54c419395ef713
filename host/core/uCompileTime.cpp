/*
 * Turns the version record of a binary into a build time and packed version numbers. Version texts
 * go through parseVersion into a TFixedFileInfo, which FormatFileVersion turns back into dotted
 * text.
 */
#include "host/core/uCompileTime.h"

#include "platform/core/VersionRecord.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

namespace zb::host {

namespace {

// "7.0.0.1" -> the two double words; false unless four numbers below 65536.
bool parseVersion(const QString &text, std::uint32_t &ms, std::uint32_t &ls)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    std::uint32_t v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint n = parts[i].toUInt(&ok);
        if (!ok || n > 0xFFFF)
            return false;
        v[i] = n;
    }
    ms = (v[0] << 16) | v[1];
    ls = (v[2] << 16) | v[3];
    return true;
}

} // namespace

QDateTime CompileTime()
{
    const QString text = zb::platform::versionRecord().buildTime;
    QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!t.isValid())
        return {};
    // Only relabels the parsed clock time as UTC, without shifting it; the next line converts, so
    // 12:00 shows as 14:00 at UTC+2.
    t.setTimeSpec(Qt::UTC);
    return t.toLocalTime();
}

bool GetFileVersionRecord(const QString &fileName, TFixedFileInfo &record)
{
    record = TFixedFileInfo{};
    const auto rec = zb::platform::readVersionRecord(fileName);
    if (!rec)
        return false;
    TFixedFileInfo r;
    if (!parseVersion(rec->fileVersion, r.fileVersionMS, r.fileVersionLS))
        return false;
    // An unreadable product version leaves its fields zero and does not fail the call.
    parseVersion(rec->productVersion, r.productVersionMS, r.productVersionLS);
    record = r;
    return true;
}

QString FormatFileVersion(const TFixedFileInfo &record)
{
    return QStringLiteral("%1.%2.%3.%4").arg(record.major()).arg(record.minor()).arg(record.release()).arg(record.build());
}

QString ProgramFileVersion()
{
    TFixedFileInfo record;
    GetFileVersionRecord(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), record);
    return FormatFileVersion(record);
}

} // namespace zb::host
