// The submission tool's readers on any bytes: the scan's link extraction and
// the meta tags of a page, register.ini, and a request template filled with
// values taken from the input. None may crash, hang or read past its input;
// the invariants below must hold for every input.
#include "tools/submission/engine/MarkupText.h"
#include "tools/submission/engine/RegisterIni.h"
#include "tools/submission/engine/RequestText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &link : ExtractSiteLinks(bytes, QStringLiteral("http://www.site.test"), QStringLiteral("/a/b.html"))) {
        // Every link is a path of the site, never an address elsewhere.
        if (link.isEmpty() || link.contains(QLatin1Char(':')) || link.contains(QLatin1Char('#')))
            std::abort();
    }
    ExtractPageMeta(bytes);

    const QString text = QString::fromUtf8(bytes);
    TRegisterIni ini;
    ini.LoadFromText(text);
    ini.WriteBool(QStringLiteral("Site"), QStringLiteral("/p.html"), true);
    TRegisterIni again;
    again.LoadFromText(ini.Text());
    // What was written reads back, whatever stood around it.
    if (!again.ReadBool(QStringLiteral("Site"), QStringLiteral("/p.html"), false))
        std::abort();

    const qsizetype half = text.size() / 2;
    TRequestMethod method;
    const QByteArray request = BuildRegistrationText(text.left(half), {QStringLiteral("Url=") + text.mid(half)},
                                                     {QStringLiteral("sid=") + text.mid(half)}, method);
    Q_UNUSED(request);
    return 0;
}
