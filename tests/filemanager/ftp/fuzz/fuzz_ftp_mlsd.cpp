// A site node's folder listing on any bytes, read as the file manager's FTP
// nodes (and so the uploader) read one: the data connection's bytes go into
// the capped listing buffer in pieces, its whole lines are decoded as UTF-8,
// cut at a NUL, and parsed as MLSD facts or as LIST lines.
//
// Input: byte 0 picks MLSD (even) or LIST (odd), byte 1 the piece size
// (1..97 bytes), byte 2 the buffer's bound (64 bytes and up, in steps of 64);
// the rest is the listing. Aborts when a bound or an entry is wrong: the
// buffer holds more than its bound, a write passes it, a line holds a line
// feed, or an MLSD entry is neither file nor folder, has a negative size or
// a partial mode, or (of a line that is whole UTF-8) does not carry that
// line's name as written. LIST lines must parse without a fault.
#include "filemanager/ftp/FtpListingLimit.h"
#include "filemanager/ftp/ftp_parse.h"

#include <QtCore/QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool Holds)
{
    if (!Holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const bool machine = size > 0 && data[0] % 2 == 0;
    const qsizetype piece = size > 1 ? 1 + data[1] % 97 : 16;
    const qint64 limit = 64 * (1 + (size > 2 ? data[2] : 0));
    const qsizetype skip = std::min<qsizetype>(qsizetype(size), 3);
    const QByteArray input(reinterpret_cast<const char *>(data) + skip, qsizetype(size) - skip);

    zb::ftp::CappedListingBuffer listing(limit);
    qsizetype at = 0;
    while (at < input.size()) {
        const qint64 n = listing.write(input.constData() + at, std::min<qsizetype>(piece, input.size() - at));
        if (n < 0)
            break;
        check(n > 0);
        at += qsizetype(n);
    }
    check(listing.Data().size() <= limit);
    check(listing.Truncated() == (input.size() > limit));
    check(!listing.Truncated() || listing.write("x", 1) < 0);

    for (const QByteArray &raw : listing.Lines()) {
        check(!raw.contains('\n'));
        const QString line = QString::fromUtf8(raw);
        const int nul = int(line.indexOf(QChar(0)));
        TFtpParse p;
        if (!machine) {
            (void)FtpParse(p, line, nul < 0 ? -1 : nul);
            continue;
        }
        if (FtpParseMlsd(p, nul < 0 ? line : line.left(nul)) == 0)
            continue;
        check(p.TryCwd || p.TryRetr);
        check(p.Size >= 0);
        check(p.Attr.isEmpty() || p.Attr.size() == 9);
        // "facts name": the name is everything after the first blank (less
        // the line's ends), so a line that decodes whole keeps its name's
        // bytes as they came.
        QByteArray whole = nul < 0 ? raw : raw.left(raw.indexOf('\0'));
        while (whole.endsWith('\r'))
            whole.chop(1);
        check(!p.Name.isEmpty());
        if (QString::fromUtf8(whole).toUtf8() == whole)
            check(p.Name.toUtf8() == whole.mid(whole.indexOf(' ') + 1));
    }
    return 0;
}
