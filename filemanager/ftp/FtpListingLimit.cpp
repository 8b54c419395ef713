/*
 * Holds one folder listing in memory up to a fixed number of bytes and splits what was kept into
 * lines.
 */
#include "filemanager/ftp/FtpListingLimit.h"

namespace zb::ftp {

qint64 listingLimitBytes(qint64 SettingKb)
{
    return (SettingKb > 0 ? SettingKb : kDefaultMaxListingKb) * 1024;
}

CappedListingBuffer::CappedListingBuffer(qint64 Limit) : m_limit(Limit < 0 ? 0 : Limit)
{
    open(QIODevice::WriteOnly);
}

qint64 CappedListingBuffer::writeData(const char *Data, qint64 Size)
{
    if (m_truncated)
        return -1;
    // With a limit of 10 and 8 bytes held, a write of 5 keeps 2 and fails.
    if (m_data.size() + Size > m_limit) {
        m_data.append(Data, qsizetype(m_limit - m_data.size()));
        m_truncated = true;
        setErrorString(QStringLiteral("The listing is longer than %1 KB").arg(m_limit / 1024));
        return -1;
    }
    m_data.append(Data, qsizetype(Size));
    return Size;
}

QList<QByteArray> CappedListingBuffer::Lines() const
{
    QList<QByteArray> lines = m_data.split('\n');
    // A listing that ends in a line break splits into one empty last element.
    if (m_truncated || (!lines.isEmpty() && lines.last().isEmpty()))
        lines.removeLast();
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

} // namespace zb::ftp
