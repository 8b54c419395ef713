// The editor's source reader (the meta tag editor's and the uploader's
// source editor's) on any bytes: the charset they are read in, from the
// byte-order mark, the charset declarations or the bytes themselves, the
// frame around the HTML element, and the refusal of what cannot be kept.
// A page the reader keeps comes back byte for byte when it is saved
// unchanged (its text in the charset it was read in, after its mark); a
// page it refuses says why.
#include "tools/metaeditor/engine/PageDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace zb::metaeditor;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const TPageText page = ReadPage(bytes);
    if (page.Charset.isEmpty() || !bytes.startsWith(page.Bom))
        std::abort();
    if (page.Problem.isEmpty() && EncodePage(page.Text, page.Charset, page.Bom) != bytes)
        std::abort();
    // What a save in the charset the page names now (an edited declaration)
    // would write is text in that charset again.
    const QString declared = CharsetOfBytes(bytes);
    const QString saveIn = SaveCharset(declared, page.Charset, page.Bom);
    if (saveIn.isEmpty())
        std::abort();
    (void)Encode(page.Text, saveIn);
    return 0;
}
