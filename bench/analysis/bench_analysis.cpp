// Full page factor analysis (tag tree, page state, every factor line) with
// three keyword phrases per page (the page read once, measured three times), one thread, over real HTML: the Debian
// HTML documentation under /usr/share/doc, or generated pages when fewer
// than 2 MB of it are present. Then the growth with page size: pages built
// from the same text at 50 KB and at 5 MB. Best of three rounds each.
// Prints "name: value unit" lines:
//   mb_per_s      corpus bytes per second, each page analysed for all three phrases
//   pages_per_s   pages per second, likewise
//   size_growth   the 5 MB page's time per byte over the 50 KB pages'
//   cpu_mb_per_s, cpu_size_growth   the same figures from the thread's CPU
//                 time, which a machine busy with other work disturbs less
//   *_goal        the figure each is held to
//   bench_analysis --pages COUNT KB   only COUNT generated pages of KB (for a profiler)
//   bench_analysis --real MB          only the first MB of the real pages (for a profiler)
//   bench_analysis --check            one checksum of every factor and log line over all the
//                                     real and generated pages, several keyword lines and every
//                                     option: the same before and after a change of the analyser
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

constexpr qint64 kCorpusLimit = 24 * 1024 * 1024;
constexpr int kRounds = 3;
const QByteArray kPhrases[3] = {"the function", "python", "library documentation"};

void line(const char *name, double value, const char *unit) { std::printf("%s: %.2f %s\n", name, value, unit); }

std::vector<QByteArray> realPages(qint64 &bytes, qint64 limit = kCorpusLimit)
{
    std::vector<QByteArray> pages;
    bytes = 0;
    QStringList files;
    QDirIterator it(QStringLiteral("/usr/share/doc"), {QStringLiteral("*.html"), QStringLiteral("*.htm")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort(); // the same corpus from run to run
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

// The best of the rounds, for each clock.
Timing best(const std::vector<QByteArray> &pages, qint64 &lines)
{
    Timing t;
    for (int r = 0; r < kRounds; ++r) {
        const Timing once = analyseOnce(pages, lines);
        t.wall = std::min(t.wall, once.wall);
        t.cpu = std::min(t.cpu, once.cpu);
    }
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
        std::vector<QByteArray> pages = realPages(bytes, qint64(1) << 40);
        for (int i = 0; i < 20; ++i)
            pages.push_back(generatedPage(i, 3000 + i * 1000));
        std::printf("checked_pages: %zu\nchecksum: %s\n", pages.size(), checkSum(pages).constData());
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
    // --real MB: only the first MB of the real pages (for a profiler)
    if (argc == 3 && std::strcmp(argv[1], "--real") == 0) {
        qint64 someBytes = 0;
        const std::vector<QByteArray> some = realPages(someBytes, qint64(std::atoi(argv[2])) << 20);
        qint64 lines = 0;
        const Timing t = best(some, lines);
        line("real_mb_per_s", double(someBytes) / 1e6 / t.wall, "MB/s");
        line("real_cpu_mb_per_s", double(someBytes) / 1e6 / t.cpu, "MB/s");
        return 0;
    }
    qint64 bytes = 0;
    std::vector<QByteArray> pages = realPages(bytes);
    const bool real = bytes >= 2 * 1024 * 1024;
    if (!real) {
        pages.clear();
        bytes = 0;
        for (int i = 0; i < 400; ++i) {
            pages.push_back(generatedPage(i, 20000 + (i % 7) * 10000));
            bytes += pages.back().size();
        }
    }
    qint64 lines = 0;
    const Timing t = best(pages, lines);
    std::printf("corpus: %s\n", real ? "debian-html-doc" : "generated");
    line("corpus_pages", double(pages.size()), "pages");
    line("corpus_mb", double(bytes) / 1e6, "MB");
    line("mb_per_s", double(bytes) / 1e6 / t.wall, "MB/s");
    line("pages_per_s", double(pages.size()) / t.wall, "pages/s");
    line("factor_lines_per_page", double(lines) / kRounds / double(pages.size()) / 3, "lines");
    line("cpu_mb_per_s", double(bytes) / 1e6 / t.cpu, "MB/s");
    line("mb_per_s_goal", 20, "MB/s");

    // Growth with size: 100 pages of 50 KB against one page of 5 MB.
    std::vector<QByteArray> small, large{generatedPage(0, 5 * 1000 * 1000)};
    qint64 smallBytes = 0;
    for (int i = 0; i < 100; ++i) {
        small.push_back(generatedPage(i, 50 * 1000));
        smallBytes += small.back().size();
    }
    const Timing ts = best(small, lines);
    const Timing tl = best(large, lines);
    const double largeBytes = double(large[0].size());
    line("small_pages_mb_per_s", double(smallBytes) / 1e6 / ts.wall, "MB/s");
    line("large_page_mb_per_s", largeBytes / 1e6 / tl.wall, "MB/s");
    line("size_growth", (tl.wall / largeBytes) / (ts.wall / double(smallBytes)), "x");
    line("cpu_size_growth", (tl.cpu / largeBytes) / (ts.cpu / double(smallBytes)), "x");
    line("size_growth_goal", 1.2, "x");
    return 0;
}
