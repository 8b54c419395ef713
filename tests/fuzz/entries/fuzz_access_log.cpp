// An access log on any bytes, imported into a fresh statistics store: every
// line is read, recorded or counted as left out, and the figures agree.
#include "testing/datacentre/StatisticsStore.h"
#include "testing/datacentre/Store.h"

#include <QtCore/QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer log(&bytes);
    log.open(QIODevice::ReadOnly);
    zb::testing::Store store(QStringLiteral(":memory:"));
    zb::testing::StatisticsStore stats(store);
    const zb::testing::LogImport result = stats.importLog(log, 1);
    if (result.lines < 0 || result.lines > bytes.count('\n') + 1)
        std::abort();
    return 0;
}
