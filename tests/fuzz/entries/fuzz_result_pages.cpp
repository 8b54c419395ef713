// A result page and an entry expression on any bytes: the first line is the
// engine's entry expression, the rest the page, read as UTF-8 and as
// windows-1251. The reader counts and finds the site's entries.
#include "tools/searchengine/RetPage.h"
#include "tools/searchengine/Utf8Page.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype eol = input.indexOf('\n');
    const QString expression = QString::fromUtf8(eol < 0 ? QByteArray("<a href=\"([^\"]+)\"") : input.left(eol));
    const QByteArray page = eol < 0 ? input : input.mid(eol + 1);
    for (const Utf8Page &text : {Utf8Page::fromUtf8(page), Utf8Page::decode(page, "windows-1251")}) {
        TRancAnaliser reader;
        reader.SetSite(QStringLiteral("http://www.site.test"));
        reader.EntryExpression = expression;
        reader.FirstFind = true;
        reader.SetPage(text);
        int pageIndex = 1, total = 0, entries = 0;
        bool stop = false;
        QStringList found;
        const int position = reader.FindSiteEntries(pageIndex, total, stop, &found, entries);
        if (position < 0 || entries < 0)
            std::abort();
        (void)reader.CountEntries();
        reader.ParsePositions(QString::fromUtf8(page.left(64)));
        int count = 0, next = 0;
        reader.ExtractAtPositions(count, next, stop, &found);
    }
    (void)TRancAnaliser::ExtractUrl(QString::fromUtf8(page));
    return 0;
}
