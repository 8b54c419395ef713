// An FTP folder listing on any bytes: each line through the line parser, and
// the whole through the audit's listing stream in pieces of the sizes the
// first bytes give, under a limit: it never holds more than the limit, and
// stops at it.
#include "filemanager/ftp/ftp_parse.h"
#include "tools/audit/engine/FtpListingStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QByteArray &line : input.split('\n')) {
        TFtpParse parse;
        (void)FtpParse(parse, QString::fromLatin1(line));
    }
    const quint8 format = size > 0 ? quint8(data[0] % 4) : 0;
    const qint64 limit = 4096;
    TFtpListingStream stream(format, limit, [](const TFtpListingBatch &) {});
    stream.open(QIODevice::WriteOnly);
    qsizetype at = 0, piece = size > 1 ? 1 + data[1] % 97 : 16;
    qint64 written = 0;
    while (at < input.size()) {
        const qint64 n = stream.write(input.constData() + at, std::min<qsizetype>(piece, input.size() - at));
        if (n < 0)
            break;
        written += n;
        at += n;
    }
    stream.Finish();
    if (written > limit || (at < input.size() && !stream.Truncated()))
        std::abort();
    return 0;
}
