// Reads generated result pages (100 distinct pages of about 100 KB, 1,000
// page reads in a round) the way the ranking job does: the entries cut by
// the entry expression, the site looked for in each, the next-page link;
// beside a plain PCRE2 (8-bit, JIT, UTF) scan of the same pages with the same
// expressions (every entry match, every site match, the first next-page
// match). Interleaved rounds, the best of each. Both read the pages as the
// fetch gives them, UTF-8 bytes, and both check each page read once: ours
// takes the bytes as a reader's page (Utf8Page::fromUtf8), PCRE2 checks the
// page at its first match and skips the check at the others. Taking the
// bytes alone is measured apart too (decode_mb_per_s), and so is reading
// pages given as UTF-16 text (text_mb_per_s), which the reader turns into
// UTF-8 first.
// Prints "name: value unit" lines; ratio_to_pcre2 is ours over PCRE2's time
// (goal <= 1.5).
#define PCRE2_CODE_UNIT_WIDTH 8
#include "tools/searchengine/RetPage.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>

#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <vector>

namespace {

constexpr int kDistinctPages = 100;
constexpr int kPageReads = 1000;
constexpr int kPageBytes = 100 * 1024;
constexpr int kRounds = 5;

const char *const kEntryExpression = R"(<li class="g">)";
const char *const kSite = "www.mysite.test";
const char *const kSiteExpression = R"((?i)www\.mysite\.test)";
const char *const kNextExpression = R"~(<a id="pnnext" href="([^"]+)")~";

void line(const char *name, double value, const char *unit) { std::printf("%s: %.2f %s\n", name, value, unit); }
void count(const char *name, qint64 value, const char *unit) { std::printf("%s: %lld %s\n", name, value, unit); }

QByteArray makePage(int n)
{
    QRandomGenerator random(quint32(n + 1));
    static const char *const words[] = {"search", "engine", "ranking", "tools", "position", "keyword", "site",
                                        "optimization", "page", "analysis", "report", "<b>seo</b>", "&nbsp;"};
    QByteArray page = "<html><head><title>seo tools - Search</title></head><body><div id=res><ol>";
    int entry = 0;
    while (page.size() < kPageBytes - 400) {
        ++entry;
        const bool mine = entry % 37 == 11;
        page += "<li class=\"g\"><h3 class=r><a href=\"http://";
        if (mine)
            page += "www.MySite.test/tools/page" + QByteArray::number(n) + ".html";
        else
            page += "site" + QByteArray::number(random.bounded(100000)) + ".example/path/" + QByteArray::number(entry);
        page += "\">Result " + QByteArray::number(entry) + "</a></h3><div class=s>";
        for (int w = 0; w < 120; ++w) {
            page += words[random.bounded(int(std::size(words)))];
            page += ' ';
        }
        page += "<cite>" + QByteArray(mine ? "www.mysite.test" : "elsewhere.example") + "/...</cite></div></li>\n";
    }
    page += "</ol></div><a id=\"pnnext\" href=\"/search?q=seo+tools&amp;start=" + QByteArray::number(n + 10)
          + "\">Next</a></body></html>";
    return page;
}

struct Counts
{
    qint64 entries = 0;
    qint64 sites = 0;
    qint64 nexts = 0;
};

// Pages are Utf8Page or QString.
template<typename Page>
double oursOnce(const std::vector<Page> &pages, Counts &counts)
{
    TRancAnaliser analiser;
    analiser.EntryExpression = QString::fromLatin1(kEntryExpression);
    analiser.SetSite(QString::fromLatin1(kSite));
    TRetPage reader(QStringLiteral("Bench"));
    reader.BaseAddress = QStringLiteral("http://se.test");
    reader.NextPageExpression = QString::fromLatin1(kNextExpression);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kPageReads; ++i) {
        const Page &given = pages[size_t(i % kDistinctPages)];
        // Bytes as fetched: checked as UTF-8 on every read, as the job does.
        const auto page = [&] {
            if constexpr (std::is_same_v<Page, QByteArray>)
                return Utf8Page::fromUtf8(given);
            else
                return given;
        }();
        if constexpr (std::is_same_v<Page, QString>)
            analiser.PageText = page;
        else
            analiser.SetPage(page);
        QStringList found;
        int pageIndex = i, total = 0, onPage = 0;
        bool stop = false;
        analiser.FindSiteEntries(pageIndex, total, stop, &found, onPage);
        counts.entries += onPage;
        counts.sites += found.size();
        bool more = false;
        counts.nexts += !reader.NextPageAddress(page, more).isEmpty();
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

struct Pcre
{
    explicit Pcre(const char *expression)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression), PCRE2_ZERO_TERMINATED,
                             PCRE2_DOTALL | PCRE2_UTF, &error, &offset, nullptr);
        if (code)
            pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
        data = pcre2_match_data_create_from_pattern(code, nullptr);
    }
    ~Pcre()
    {
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
    // Matches from offset; the end of the match, or -1.
    // Check: PCRE2 checks the text as UTF-8 first (the first match on a page).
    qsizetype match(const QByteArray &text, qsizetype offset, qsizetype *start = nullptr, bool check = false) const
    {
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.constData()), PCRE2_SIZE(text.size()),
                                   PCRE2_SIZE(offset), check ? 0 : PCRE2_NO_UTF_CHECK, data, nullptr);
        if (rc < 0)
            return -1;
        const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data);
        if (start)
            *start = qsizetype(ovector[0]);
        return qsizetype(std::max(ovector[1], ovector[0] + 1));
    }
    qint64 all(const QByteArray &text, bool check = false) const
    {
        qint64 n = 0;
        for (qsizetype at = 0; at <= text.size() && (at = match(text, at, nullptr, check && n == 0)) >= 0;)
            ++n;
        return n;
    }
    pcre2_code *code = nullptr;
    pcre2_match_data *data = nullptr;
};

// Check: each page checked as UTF-8 once (at its first match); without it
// PCRE2 trusts the bytes, which a reader of fetched pages cannot.
double pcreOnce(const std::vector<QByteArray> &pages, Counts &counts, bool check = true)
{
    const Pcre entry(kEntryExpression), site(kSiteExpression), next(kNextExpression);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kPageReads; ++i) {
        const QByteArray &page = pages[size_t(i % kDistinctPages)];
        counts.entries += entry.all(page, check);  // the page's one check
        counts.sites += site.all(page);
        counts.nexts += next.match(page, 0) >= 0;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main()
{
    std::vector<QByteArray> bytes;
    qint64 distinctBytes = 0;
    for (int n = 0; n < kDistinctPages; ++n) {
        bytes.push_back(makePage(n));
        distinctBytes += bytes.back().size();
    }
    QElapsedTimer decode;
    decode.start();
    qint64 checked = 0;
    for (const QByteArray &page : bytes)
        checked += Utf8Page::fromUtf8(page).size();
    const double decodeSeconds = double(decode.nsecsElapsed()) / 1e9;
    std::vector<QString> texts;
    for (const QByteArray &page : bytes)
        texts.push_back(QString::fromUtf8(page));

    double ours = 1e9, pcre = 1e9, text = 1e9, unchecked = 1e9;
    Counts oursCounts, pcreCounts, textCounts, uncheckedCounts;
    for (int round = 0; round < kRounds; ++round) {
        oursCounts = Counts();
        pcreCounts = Counts();
        textCounts = Counts();
        ours = std::min(ours, oursOnce(bytes, oursCounts));
        pcre = std::min(pcre, pcreOnce(bytes, pcreCounts));
        text = std::min(text, oursOnce(texts, textCounts));
        uncheckedCounts = Counts();
        unchecked = std::min(unchecked, pcreOnce(bytes, uncheckedCounts, false));
    }
    const double megabytes = double(distinctBytes) * (double(kPageReads) / kDistinctPages) / (1024.0 * 1024.0);
    count("pages", kPageReads, "pages");
    line("page_kb", double(distinctBytes) / kDistinctPages / 1024.0, "KB");
    count("entries", oursCounts.entries, "entries");
    count("pcre2_entries", pcreCounts.entries, "entries");
    count("site_entries", oursCounts.sites, "entries");
    count("next_links", oursCounts.nexts, "links");
    line("read_mb_per_s", megabytes / ours, "MB/s");
    line("pcre2_mb_per_s", megabytes / pcre, "MB/s");
    line("text_mb_per_s", megabytes / text, "MB/s");
    line("decode_mb_per_s", double(checked) / (1024.0 * 1024.0) / decodeSeconds, "MB/s");
    line("pcre2_unchecked_mb_per_s", megabytes / unchecked, "MB/s");
    line("ratio_to_pcre2", ours / pcre, "x");
    // ours (checking every page) beside PCRE2 trusting the bytes unchecked
    line("ratio_to_pcre2_unchecked", ours / unchecked, "x");
    const bool same = oursCounts.entries == pcreCounts.entries && oursCounts.nexts == pcreCounts.nexts
                   && textCounts.entries == oursCounts.entries && textCounts.sites == oursCounts.sites;
    return same ? 0 : 1;
}
