// Full page factor analysis (tag tree, page state, every factor line) with
// three keyword phrases per page (the page read once, measured three times),
// one thread, over a fixed corpus: the 249 pages of the Python documentation
// that python-doc-pages.txt lists (package python3.11-doc, which
// scripts/setup.sh installs for benchmarks) and 120 pages generated the same
// way on every run, so that the figure does not move with what else is
// installed. Then the growth with page size: pages built from the same text at
// 50 KB and at 5 MB, in turn. Best of three rounds each (seven for the sizes).
// Prints "name: value unit" lines:
//   mb_per_s      corpus bytes per second, each page analysed for all three phrases
//   pages_per_s   pages per second, likewise
//   size_growth   the 5 MB page's time per byte over the 50 KB pages'
//   cpu_mb_per_s, cpu_size_growth   the same figures from the thread's CPU
//                 time, which a machine busy with other work disturbs less
//   *_goal        the figure each is held to
//   corpus_missing_pages  listed pages not found (the figures then stand for
//                 another corpus, and say so)
//   bench_analysis --pages COUNT KB   only COUNT generated pages of KB (for a profiler)
//   bench_analysis --real MB          only the first MB of the corpus (for a profiler)
//   bench_analysis --dir DIR          the figures over the .html and .htm pages under DIR instead
//                                     (name order, pages of 512 bytes and more, up to 24 MB),
//                                     to try other real pages
//   bench_analysis --write-generated DIR   writes the generated pages of the corpus into DIR
//                                     (gen-N.html), to compare zbanalyse's lines on them
//   bench_analysis --check            one checksum of every factor and log line over the
//                                     corpus, several keyword lines and every option: the
//                                     same before and after a change of the analyser
#include "tools/analysis/engine/HtmlAnalyzer.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

using zb::analysis::THTMLAnaliser;

namespace {

constexpr int kRounds = 3;
// The growth with size: rounds of the small pages and the large one in turn.
constexpr int kGrowthRounds = 7;
const QByteArray kPhrases[3] = {"the function", "python", "library documentation"};

void line(const char *name, double value, const char *unit) { std::printf("%s: %.2f %s\n", name, value, unit); }

constexpr char kRealRoot[] = "/usr/share/doc/python3.11-doc/html/";

// The listed pages of the Python documentation, in the list's order; Missing
// counts those not found.
std::vector<QByteArray> listedPages(qint64 &bytes, int &missing)
{
    std::vector<QByteArray> pages;
    bytes = 0;
    missing = 0;
    QFile list(QStringLiteral(ZB_SOURCE_DIR "/bench/analysis/python-doc-pages.txt"));
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_analysis: %s: %s\n", qPrintable(list.fileName()), qPrintable(list.errorString()));
        std::exit(2);
    }
    for (const QByteArray &raw : list.readAll().split('\n')) {
        const QByteArray name = raw.trimmed();
        if (name.isEmpty() || name.startsWith('#'))
            continue;
        QFile file(QString::fromUtf8(kRealRoot + name));
        if (!file.open(QIODevice::ReadOnly)) {
            ++missing;
            continue;
        }
        pages.push_back(file.readAll());
        bytes += pages.back().size();
    }
    return pages;
}

// A small generator of its own (xorshift64*), so that the pages are the
// same on every machine and library.
class Random
{
public:
    explicit Random(quint64 seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    quint32 next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return quint32((m_state * 0x2545F4914F6CDD1Dull) >> 32);
    }
    int below(int n) { return int(next() % quint32(n)); }

private:
    quint64 m_state;
};

// Pages of the kinds real sites serve, made afresh from their index: an
// article (headings, paragraphs, emphasis, links, images), a table of data,
// an index of many links, a page heavy with scripts and styles, and an old
// page of FONT markup and colours. Words come from a fixed vocabulary with
// some letters beyond ASCII; the benchmark's phrases occur in it.
QByteArray corpusPage(int index)
{
    static const char *const words[] = {
        "the", "function", "python", "library", "documentation", "returns", "value", "of", "a", "module",
        "class", "object", "list", "data", "file", "string", "with", "and", "for", "is", "in", "to", "this",
        "method", "argument", "name", "type", "error", "see", "also", "example", "Python", "The", "Function",
        "caf\xc3\xa9", "na\xc3\xafve", "\xd0\xb4\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5", "stra\xc3\x9f" "e",
        "e-mail", "version", "3.11", "default", "None", "True", "keyword", "option"};
    constexpr int kWords = int(sizeof words / sizeof *words);
    Random r(quint64(index) + 1);
    const auto text = [&](int count) {
        QByteArray t;
        for (int i = 0; i < count; ++i) {
            if (i)
                t += r.below(12) == 0 ? ", " : " ";
            t += words[r.below(kWords)];
        }
        return t;
    };
    const int kind = index % 5;
    const qsizetype size = 8000 + qsizetype(r.below(24)) * qsizetype(r.below(24)) * 400;
    QByteArray head = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + text(4 + r.below(6)) +
                      "</title>\n<meta name=\"description\" content=\"" + text(10 + r.below(15)) +
                      "\">\n<meta name=\"keywords\" content=\"" + text(5) + "\">\n";
    QByteArray body;
    int n = 0;
    while (body.size() < size) {
        ++n;
        switch (kind) {
        case 0: // article
            if (n % 6 == 1) {
                const QByteArray level = QByteArray::number(2 + r.below(3));
                body += "<h" + level + " id=\"s" + QByteArray::number(n) + "\">" + text(3 + r.below(5)) + "</h" + level + ">\n";
            }
            body += "<p>" + text(20 + r.below(40)) + " <a href=\"" + QByteArray(words[r.below(kWords)]) + ".html#" +
                    QByteArray::number(n) + "\">" + text(2 + r.below(3)) + "</a> " + text(10 + r.below(20)) +
                    " <b>" + text(2) + "</b> <code>" + text(1) + "()</code> " + text(15) + ".</p>\n";
            if (n % 9 == 0)
                body += "<img src=\"_images/f" + QByteArray::number(n) + ".png\" alt=\"" + text(3) + "\" width=\"200\">\n";
            break;
        case 1: // table of data
            if (n == 1)
                body += "<table class=\"data\" border=\"1\"><thead><tr><th>Name</th><th>Value</th><th>Notes</th></tr></thead><tbody>\n";
            body += "<tr><td><a href=\"#r" + QByteArray::number(n) + "\">" + text(1) + "</a></td><td>" +
                    QByteArray::number(r.below(100000)) + "</td><td>" + text(4 + r.below(10)) + "</td></tr>\n";
            break;
        case 2: // index of links
            body += "<li><a href=\"" + (r.below(4) == 0 ? QByteArray("http://www.example.org/") : QByteArray("../lib/")) +
                    QByteArray(words[r.below(kWords)]) + QByteArray::number(n) + ".html\" title=\"" + text(2) + "\">" +
                    text(1 + r.below(4)) + "</a> (" + text(1) + ")</li>\n";
            break;
        case 3: // scripts and styles
            if (n % 4 == 1)
                body += "<script type=\"text/javascript\">\nvar u = 'page" + QByteArray::number(n) +
                        ".html'; function go(x) { if (x < 3 && x > 0) { location.href = u; } }\n// " + text(6) +
                        "\n</script>\n<style type=\"text/css\">.c" + QByteArray::number(n) + " { color: #" +
                        QByteArray::number(0x100000 + r.below(0xEFFFFF), 16) + "; font-size: " +
                        QByteArray::number(1 + r.below(20)) + "px }</style>\n";
            body += "<div class=\"c" + QByteArray::number(n) + "\" onclick=\"go(" + QByteArray::number(n) + ")\"><span>" +
                    text(12 + r.below(30)) + "</span> <!-- " + text(4) + " --></div>\n";
            break;
        default: // old markup
            body += "<font face=\"Arial\" color=\"#" + QByteArray::number(0x100000 + r.below(0xEFFFFF), 16) + "\" size=\"" +
                    QByteArray::number(1 + r.below(6)) + "\">" + text(10 + r.below(20)) + "</font><br>\n<center><i>" +
                    text(5) + "</i> <u>" + text(2) + "</u></center><p>" + text(25) + "\n";
            break;
        }
    }
    if (kind == 1)
        body += "</tbody></table>\n";
    return head + "</head>\n<body bgcolor=\"#FFFFFF\" text=\"#000000\">\n<h1>" + text(5) + "</h1>\n" + body +
           "<p><a href=\"index.html\">" + text(2) + "</a></p>\n</body></html>\n";
}

constexpr int kGeneratedPages = 120;

// The pages under Dir, in name order, of 512 bytes and more, up to Limit bytes.
std::vector<QByteArray> folderPages(const QString &Dir, qint64 &bytes, qint64 limit = 24 * 1024 * 1024)
{
    std::vector<QByteArray> pages;
    bytes = 0;
    QStringList files;
    QDirIterator it(Dir, {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    for (const QString &f : std::as_const(files)) {
        QFile file(f);
        if (bytes >= limit || !file.open(QIODevice::ReadOnly))
            continue;
        QByteArray page = file.readAll();
        if (page.size() < 512)
            continue;
        bytes += page.size();
        pages.push_back(std::move(page));
    }
    return pages;
}

// The corpus: the listed pages, then the generated ones.
std::vector<QByteArray> corpus(qint64 &bytes, int &missing, qint64 limit = qint64(1) << 40)
{
    std::vector<QByteArray> pages = listedPages(bytes, missing);
    for (int i = 0; i < kGeneratedPages; ++i) {
        pages.push_back(corpusPage(i));
        bytes += pages.back().size();
    }
    qint64 kept = 0;
    size_t count = 0;
    while (count < pages.size() && kept < limit)
        kept += pages[count++].size();
    pages.resize(count);
    bytes = kept;
    return pages;
}

QByteArray generatedPage(int index, qsizetype size)
{
    QByteArray body;
    int i = 0;
    while (body.size() < size) {
        body += "<h2>Section " + QByteArray::number(i) + " of the library documentation</h2>\n"
                "<p>The function <b>parse_" + QByteArray::number(index) + "</b> reads a <a href=\"ref" +
                QByteArray::number(i) + ".html\">reference</a> and calls the python binding; see "
                "<font color=\"#303030\">the function table</font>, <i>arguments</i> and "
                "<a href=\"http://www.example.org/\">the home page</a>.</p>\n"
                "<!-- generated -->\n<img src=\"img/fig" + QByteArray::number(i) + ".png\" alt=\"figure " +
                QByteArray::number(i) + "\">\n";
        ++i;
    }
    return "<html><head><title>Library documentation " + QByteArray::number(index) +
           "</title><meta name=\"description\" content=\"The function reference.\">"
           "<style type=\"text/css\">.small { font-size: 2px }</style></head><body>\n" + body + "</body></html>\n";
}

// The seconds of one pass, by the clock and by the thread's CPU time.
struct Timing
{
    double wall = 1e30, cpu = 1e30;
};

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// One pass: every page read into its tree once and measured for every
// phrase, as a run with three keyword lines does.
Timing analyseOnce(const std::vector<QByteArray> &pages, qint64 &lines)
{
    THTMLAnaliser a;
    a.SetPageUrl("http://docs.example.org/doc/page.html");
    a.OnFactor = [&](THTMLAnaliser *, const QByteArray &, bool &) { ++lines; };
    QElapsedTimer timer;
    timer.start();
    const double cpu = threadCpuSeconds();
    for (const QByteArray &page : pages) {
        a.AnalysePage(page);
        for (const QByteArray &phrase : kPhrases) {
            a.SetKeyword(phrase);
            a.WriteFactors(false, false, true, true, true, false, true);
        }
    }
    return {double(timer.nsecsElapsed()) / 1e9, threadCpuSeconds() - cpu};
}

void keepBest(Timing &Best, const Timing &Once)
{
    Best.wall = std::min(Best.wall, Once.wall);
    Best.cpu = std::min(Best.cpu, Once.cpu);
}

// The best of the rounds, for each clock.
Timing best(const std::vector<QByteArray> &pages, qint64 &lines)
{
    Timing t;
    for (int r = 0; r < kRounds; ++r)
        keepBest(t, analyseOnce(pages, lines));
    return t;
}

// The checksum of every line the analyser writes for Pages, for each
// keyword line and option: local page or Web page, case, partial match.
QByteArray checkSum(const std::vector<QByteArray> &Pages)
{
    static const QByteArray keywordLines[] = {"the function", "python", "\"return value\"", "a", "The",
                                              "c++ library", "e-mail and the", "straße Ünïcode", "über",
                                              "data data", "version 2", "_init", "html"};
    QCryptographicHash sum(QCryptographicHash::Sha256);
    for (int options = 0; options < 8; ++options) {
        const bool local = options & 1;
        THTMLAnaliser a;
        a.CaseSensitive = options & 2;
        a.PartialMatch = options & 4;
        a.SetStopWords({"the", "and", "of"});
        a.OnFactor = [&](THTMLAnaliser *, const QByteArray &text, bool &) {
            sum.addData(QByteArray(text + '\n'));
        };
        a.OnLog = [&](THTMLAnaliser *, const QString &text) {
            sum.addData(QByteArray("log: " + text.toUtf8() + '\n'));
        };
        for (const QByteArray &page : Pages) {
            if (!local)
                a.SetPageUrl("http://docs.example.org:8080/doc/sub/page.html?x=1");
            a.AnalysePage(page);
            if (local)
                a.SetLocalFileName("/srv/doc/page.html");
            for (const QByteArray &k : keywordLines) {
                a.SetKeyword(k);
                a.WriteFactors(local, false, true, true, true, false, true);
                const QByteArrayList &links = a.InternalLinks();
                sum.addData(QByteArray(QByteArray::number(links.size()) + links.join('\n')));
            }
        }
    }
    return sum.result().toHex();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--check") == 0) {
        qint64 bytes = 0;
        int missing = 0;
        std::vector<QByteArray> pages = corpus(bytes, missing);
        for (int i = 0; i < 20; ++i)
            pages.push_back(generatedPage(i, 3000 + i * 1000));
        std::printf("checked_pages: %zu\ncorpus_missing_pages: %d\nchecksum: %s\n", pages.size(), missing,
                    checkSum(pages).constData());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-generated") == 0) {
        for (int i = 0; i < kGeneratedPages; ++i) {
            QFile out(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/gen-%1.html").arg(i));
            if (!out.open(QIODevice::WriteOnly) || out.write(corpusPage(i)) < 0) {
                std::fprintf(stderr, "bench_analysis: %s: %s\n", qPrintable(out.fileName()), qPrintable(out.errorString()));
                return 2;
            }
        }
        return 0;
    }
    // --pages COUNT KB: only COUNT generated pages of KB kilobytes (for a profiler)
    if (argc == 4 && std::strcmp(argv[1], "--pages") == 0) {
        std::vector<QByteArray> some;
        qint64 someBytes = 0;
        for (int i = 0; i < std::atoi(argv[2]); ++i) {
            some.push_back(generatedPage(i, qsizetype(std::atoi(argv[3])) * 1000));
            someBytes += some.back().size();
        }
        qint64 lines = 0;
        const Timing t = best(some, lines);
        line("pages_mb_per_s", double(someBytes) / 1e6 / t.wall, "MB/s");
        line("pages_cpu_mb_per_s", double(someBytes) / 1e6 / t.cpu, "MB/s");
        return 0;
    }
    // --real MB: only the first MB of the corpus (for a profiler)
    if (argc == 3 && std::strcmp(argv[1], "--real") == 0) {
        qint64 someBytes = 0;
        int missing = 0;
        const std::vector<QByteArray> some = corpus(someBytes, missing, qint64(std::atoi(argv[2])) << 20);
        qint64 lines = 0;
        const Timing t = best(some, lines);
        line("real_mb_per_s", double(someBytes) / 1e6 / t.wall, "MB/s");
        line("real_cpu_mb_per_s", double(someBytes) / 1e6 / t.cpu, "MB/s");
        return 0;
    }
    qint64 bytes = 0;
    int missing = 0;
    const bool folder = argc == 3 && std::strcmp(argv[1], "--dir") == 0;
    const std::vector<QByteArray> pages =
        folder ? folderPages(QString::fromLocal8Bit(argv[2]), bytes) : corpus(bytes, missing);
    if (folder && pages.empty()) {
        std::fprintf(stderr, "bench_analysis: no pages under %s\n", argv[2]);
        return 2;
    }
    if (missing > 0)
        std::fprintf(stderr,
                     "bench_analysis: %d listed pages are missing under %s (scripts/setup.sh installs "
                     "python3.11-doc): the figures are not those of the fixed corpus\n",
                     missing, kRealRoot);
    qint64 lines = 0;
    const Timing t = best(pages, lines);
    std::printf("corpus: %s\n", folder ? argv[2] : missing ? "incomplete" : "python3.11-doc-list+generated");
    line("corpus_pages", double(pages.size()), "pages");
    line("corpus_missing_pages", double(missing), "pages");
    line("corpus_mb", double(bytes) / 1e6, "MB");
    line("mb_per_s", double(bytes) / 1e6 / t.wall, "MB/s");
    line("pages_per_s", double(pages.size()) / t.wall, "pages/s");
    line("factor_lines_per_page", double(lines) / kRounds / double(pages.size()) / 3, "lines");
    line("cpu_mb_per_s", double(bytes) / 1e6 / t.cpu, "MB/s");
    line("mb_per_s_goal", 25, "MB/s");

    // Growth with size: 100 pages of 50 KB against one page of 5 MB.
    std::vector<QByteArray> small, large{generatedPage(0, 5 * 1000 * 1000)};
    qint64 smallBytes = 0;
    for (int i = 0; i < 100; ++i) {
        small.push_back(generatedPage(i, 50 * 1000));
        smallBytes += small.back().size();
    }
    // The two sizes take turns, so that a machine busier for a while slows
    // both alike rather than the one measured then.
    Timing ts, tl;
    for (int r = 0; r < kGrowthRounds; ++r) {
        keepBest(ts, analyseOnce(small, lines));
        keepBest(tl, analyseOnce(large, lines));
    }
    const double largeBytes = double(large[0].size());
    line("small_pages_mb_per_s", double(smallBytes) / 1e6 / ts.wall, "MB/s");
    line("large_page_mb_per_s", largeBytes / 1e6 / tl.wall, "MB/s");
    line("size_growth", (tl.wall / largeBytes) / (ts.wall / double(smallBytes)), "x");
    line("cpu_size_growth", (tl.cpu / largeBytes) / (ts.cpu / double(smallBytes)), "x");
    line("size_growth_goal", 1.2, "x");
    return 0;
}
