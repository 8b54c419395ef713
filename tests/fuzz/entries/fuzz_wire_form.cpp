// The data centre's side of the service wire form on any bytes: the fields
// of a command, their values decoded once, and a field looked up.
#include "testing/datacentre/WireForm.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const zb::testing::WireFields fields = zb::testing::parseFields(input);
    for (const zb::testing::WireField &f : fields) {
        // Decoding never grows a value.
        if (zb::testing::percentDecode(f.value).size() > f.value.size())
            std::abort();
    }
    (void)zb::testing::fieldValue(fields, "command");
    (void)zb::testing::percentDecode(input);
    return 0;
}
