#include "tools/audit/engine/FtpListingStream.h"

#include "tools/audit/engine/FtpCommon.h"

#include <cstring>

namespace {

// Lines parsed at a time: a batch costs a few hundred KB at most.
constexpr qsizetype kBatchLines = 2000;

} // namespace

TFtpListingStream::TFtpListingStream(quint8 Format, qint64 Limit, Handler OnBatch)
    : m_format(Format), m_limit(Limit), m_onBatch(std::move(OnBatch))
{
    open(QIODevice::WriteOnly);
}

qint64 TFtpListingStream::writeData(const char *Data, qint64 Size)
{
    if (m_truncated)
        return -1;
    qint64 take = Size;
    if (m_written + Size > m_limit) {
        m_truncated = true;
        take = m_limit - m_written;
    }
    m_written += take;
    const char *end = Data + take;
    for (const char *p = Data; p < end;) {
        const char *eol = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
        if (!eol) {
            m_partial.append(p, end - p);
            break;
        }
        m_partial.append(p, eol - p);
        if (m_partial.endsWith('\r'))
            m_partial.chop(1);
        m_lines << QString::fromUtf8(m_partial);
        m_partial.clear();
        p = eol + 1;
        if (m_lines.size() > kBatchLines)
            handOn(false);
    }
    if (m_truncated) {
        // The line the limit cut is not an entry.
        m_partial.clear();
        handOn(true);
        setErrorString(QStringLiteral("The listing is longer than %1 KB").arg(m_limit / 1024));
        return -1;
    }
    return Size;
}

void TFtpListingStream::Finish()
{
    if (!m_partial.isEmpty()) {
        if (m_partial.endsWith('\r'))
            m_partial.chop(1);
        m_lines << QString::fromUtf8(m_partial);
        m_partial.clear();
    }
    handOn(true);
}

void TFtpListingStream::handOn(bool Last)
{
    if (m_lines.isEmpty())
        return;
    TFtpListingBatch batch;
    if (Last) {
        batch.Names.swap(m_lines);
    } else {
        // The last line may have more to come; a line of one word before
        // it may be a VMS name whose entry goes on on the next line: they
        // wait for the next batch.
        qsizetype keep = m_lines.size() - 1;
        while (keep > 0 && !m_lines.at(keep - 1).trimmed().contains(QLatin1Char(' ')))
            --keep;
        if (keep == 0)
            keep = m_lines.size() - 1;
        batch.Names = m_lines.mid(0, keep);
        m_lines.remove(0, keep);
    }
    ParseFtpListing(batch.Names, batch.Sizes, batch.Types, m_format, batch.Attributes, batch.LinkTargets,
                    batch.Times, batch.Dates);
    if (m_onBatch && !batch.Names.isEmpty())
        m_onBatch(batch);
}
