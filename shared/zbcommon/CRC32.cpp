#include "shared/zbcommon/CRC32.h"

#include "platform/files/Crc32.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <stdexcept>

void CalcCRC32(const void *Data, std::int32_t Size, std::uint32_t &CRC)
{
    if (Size <= 0 || !Data)
        return;
    // The shared helper continues a finished CRC (complemented on entry and
    // exit); undo both to continue a raw register.
    CRC = ~zb::platform::crc32Update(~CRC, Data, static_cast<std::size_t>(Size));
}

std::uint32_t CalcCRC32ForFile(const QString &FileName)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    if (!QFileInfo(FileName).isFile())
        return crc;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open file \"%1\". %2")
                                     .arg(FileName, file.errorString()).toStdString());
    // Read in blocks: the same result as the whole file at once, without
    // holding a large file in memory.
    QByteArray block;
    for (;;) {
        block = file.read(1 << 20);
        if (block.isEmpty())
            break;
        CalcCRC32(block.constData(), static_cast<std::int32_t>(block.size()), crc);
    }
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(QStringLiteral("Stream read error: %1")
                                     .arg(file.errorString()).toStdString());
    return ~crc;
}
