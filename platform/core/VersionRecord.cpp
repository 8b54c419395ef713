#include "platform/core/VersionRecord.h"

#include <QtCore/QFile>

extern "C" const char zbVersionRecord[];

namespace zb::platform {

namespace {
// Put together at run time, so that this reader's own bytes never hold the
// marker and only a real record matches.
QByteArray marker()
{
    return QByteArray(1, '\x01') + QByteArrayLiteral("ZBVERSION") + QByteArray(1, '\x01');
}
} // namespace

std::optional<VersionRecord> parseVersionRecord(const QByteArray &bytes)
{
    const QByteArray m = marker();
    qsizetype at = bytes.indexOf(m);
    if (at < 0)
        return std::nullopt;
    qsizetype pos = at + m.size();
    QString fields[3];
    for (QString &f : fields) {
        qsizetype end = bytes.indexOf('\0', pos);
        if (end < 0 || end - pos > 64)
            return std::nullopt;
        f = QString::fromLatin1(bytes.constData() + pos, end - pos);
        pos = end + 1;
    }
    return VersionRecord{fields[0], fields[1], fields[2]};
}

VersionRecord versionRecord()
{
    // The record is a fixed, NUL-separated text; 256 bytes cover it.
    return parseVersionRecord(QByteArray(zbVersionRecord, 256)).value_or(VersionRecord{});
}

std::optional<VersionRecord> readVersionRecord(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Read in blocks with an overlap so a record across a block edge is found.
    constexpr qint64 kBlock = 1 << 20;
    QByteArray carry;
    while (!f.atEnd()) {
        QByteArray block = carry + f.read(kBlock);
        if (auto r = parseVersionRecord(block))
            return r;
        carry = block.right(256);
    }
    return std::nullopt;
}

} // namespace zb::platform
