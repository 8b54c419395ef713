// The download engine's reading of the update server's reply on any bytes:
// the head's keys (never taken from the list after the marker), numbers and
// revisions, the list between its markers, and the list's signed form.
#include "updater/common/UpdateSignature.h"
#include "updater/download/DownloadRun.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zb::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray reply(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const char *key : {"revision", "revision_crc", "signature", "vexlo", "vexlo.crc", "vexlo.size", "vexlo.ver"}) {
        const QString value = ReplyValue(reply, QLatin1String(key));
        if (value.size() > reply.size())
            std::abort();
        (void)ReplyDecimal(reply, QLatin1String(key));
        (void)ReplyHex(reply, QLatin1String(key));
        const qint64 revision = ParseRevision(value);
        if (revision < -1 || revision > 0x7FFFFFFFLL)
            std::abort(); // a revision is 0 .. 2^31-1, or -1
    }
    QByteArray list;
    if (ExtractListData(reply, list)) {
        if (list.size() > reply.size())
            std::abort();
        (void)SignedListForm(list);
    }
    (void)SignedListForm(reply);
    return 0;
}
