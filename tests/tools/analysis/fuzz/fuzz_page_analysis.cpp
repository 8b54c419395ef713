// libFuzzer entry point (built with clang only). The input's first line is
// the keyword line, the rest the page; the page is analysed as a Web page
// and as a local one, with the matching options the first byte selects.
#include "tools/analysis/engine/HtmlAnalyzer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype eol = input.indexOf('\n');
    const QByteArray keyword = eol < 0 ? input.left(40) : input.left(eol);
    const QByteArray page = eol < 0 ? input : input.mid(eol + 1);
    zb::analysis::THTMLAnaliser a;
    a.CaseSensitive = size > 0 && (data[0] & 1);
    a.PartialMatch = size > 0 && (data[0] & 2);
    a.SetKeyword(keyword);
    a.SetPageUrl("http://www.example.com/dir/page.html");
    a.LinkedStyleText = page.left(200);
    a.OdpTitle = keyword;
    a.AnalysePage(page);
    int lines = 0;
    a.OnFactor = [&](zb::analysis::THTMLAnaliser *, const QByteArray &, bool &) { ++lines; };
    a.OnLog = [](zb::analysis::THTMLAnaliser *, const QString &) {};
    a.WriteFactors(size > 0 && (data[0] & 4), false, true, true, true, false, true);
    (void)a.KeywordInTitle();
    (void)a.KeywordInBody();
    return 0;
}
