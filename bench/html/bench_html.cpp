// Parses two corpora with THTMLParser (the events the content checks use,
// nothing read from the tree) and with libxml2's HTML parser, one thread,
// interleaved rounds, the best round of each: the pages of a real site (by
// default the Python documentation that scripts/setup.sh installs for
// benchmarks: 530 pages of 95 KB on average) and those of a generated
// 10,000-page site (820 bytes a page, where libxml2's cost per document
// weighs most). ratio_to_libxml2 is the real pages' ratio. Also the heap
// bytes a fresh parser's tree of the largest real page holds, per byte of
// that page (the page itself not counted: the caller holds it). Prints
// "name: value unit" lines.
//
//   bench_html [--site DIR] [--ours-only ROUNDS]
//
// --ours-only parses the real pages ROUNDS times with THTMLParser alone and
// prints its rate: a run to profile without the peer in the samples.
#include "shared/html/HTMLParser.h"

#include "testing/sitegen/SiteGenerator.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

namespace {

constexpr int kPages = 10000;
constexpr int kRounds = 5;

void line(const QByteArray &name, double value, const char *unit)
{
    std::printf("%s: %.2f %s\n", name.constData(), value, unit);
}
void count(const QByteArray &name, qint64 value, const char *unit)
{
    std::printf("%s: %lld %s\n", name.constData(), static_cast<long long>(value), unit);
}

// Seconds for one pass over the pages; Events receives a count that the
// compiler cannot drop.
double oursOnce(const std::vector<QByteArray> &pages, qint64 &events)
{
    THTMLParser parser;
    parser.OnStartTag = [&](TCustomMLParser *, TTagNode *) { ++events; };
    parser.OnTag = [&](TCustomMLParser *, TTagNode *) { ++events; };
    parser.OnEndTag = [&](TCustomMLParser *, const QByteArray &) { ++events; };
    parser.OnSyntaxWarning = [&](TCustomMLParser *, const QString &) { ++events; };
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray &page : pages)
        parser.Parse(page);
    parser.Clear();
    return double(timer.nsecsElapsed()) / 1e9;
}

double libxml2Once(const std::vector<QByteArray> &pages, qint64 &nodes)
{
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray &page : pages) {
        htmlDocPtr doc = htmlReadMemory(page.constData(), int(page.size()), "page.html", "UTF-8", options);
        if (doc) {
            nodes += xmlDocGetRootElement(doc) != nullptr;
            xmlFreeDoc(doc);
        }
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// Every .html file under Root (symbolic links followed), in a fixed order.
std::vector<QByteArray> readPages(const QString &root)
{
    QStringList files;
    QDirIterator it(root, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext())
        files << it.next();
    files.sort();
    std::vector<QByteArray> pages;
    for (const QString &name : files) {
        QFile f(name);
        if (f.open(QIODevice::ReadOnly))
            pages.push_back(f.readAll());
    }
    return pages;
}

// Both parsers over Pages; the lines carry Prefix. Answers libxml2's time
// over ours, or -1 when libxml2 did not make a document of every page.
double measure(const QByteArray &prefix, const std::vector<QByteArray> &pages)
{
    qint64 bytes = 0;
    for (const QByteArray &page : pages)
        bytes += page.size();
    const double mb = double(bytes) / 1e6;
    qint64 events = 0, nodes = 0;
    double ours = 1e9, peer = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        ours = std::min(ours, oursOnce(pages, events));
        peer = std::min(peer, libxml2Once(pages, nodes));
    }
    const qint64 n = qint64(pages.size());
    count(prefix + "pages", n, "pages");
    line(prefix + "size", mb, "MB");
    count(prefix + "events_per_pass", events / kRounds, "events");
    line(prefix + "ours_rate", mb / ours, "MB/s");
    count(prefix + "ours_pages_per_s", qint64(double(n) / ours), "pages/s");
    line(prefix + "libxml2_rate", mb / peer, "MB/s");
    count(prefix + "libxml2_pages_per_s", qint64(double(n) / peer), "pages/s");
    line(prefix + "ratio_to_libxml2", peer / ours, "x");
    if (nodes != qint64(kRounds) * n) {
        std::fprintf(stderr, "bench_html: libxml2 made no document of %lld %spages\n",
                     static_cast<long long>(qint64(kRounds) * n - nodes), prefix.constData());
        return -1;
    }
    return peer / ours;
}

// Heap bytes in use by the tree of a fresh parser after it parsed Page.
qint64 treeBytes(const QByteArray &page)
{
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    qint64 bytes = 0;
    {
        THTMLParser parser;
        parser.Parse(page);
        bytes = qint64(mallinfo2().uordblks) - qint64(before);
    }
    return bytes;
}

// The most heap a fresh parser set as the audit's checks set theirs (closed
// elements let go, text in titles and scripts only, no source records)
// holds while it parses Page, sampled every 64 start tags.
qint64 releasedPeakBytes(const QByteArray &page)
{
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    qint64 peak = 0;
    {
        THTMLParser parser;
        parser.KeepSourceRecords = false;
        parser.KeepTextIn = {QByteArrayLiteral("title"), QByteArrayLiteral("script")};
        parser.ReleaseClosed = true;
        qint64 starts = 0;
        parser.OnStartTag = [&](TCustomMLParser *, TTagNode *) {
            if (++starts % 64 == 0)
                peak = std::max(peak, qint64(mallinfo2().uordblks) - qint64(before));
        };
        parser.Parse(page);
        peak = std::max(peak, qint64(mallinfo2().uordblks) - qint64(before));
    }
    return peak;
}

void treeSize(const std::vector<QByteArray> &pages)
{
    const auto largest = std::max_element(pages.begin(), pages.end(),
                                          [](const QByteArray &a, const QByteArray &b) { return a.size() < b.size(); });
    const qint64 bytes = treeBytes(*largest);
    count("real_largest_page_size", largest->size(), "bytes");
    count("real_largest_page_tree", bytes, "bytes");
    line("real_largest_page_tree_per_byte", double(bytes) / double(std::max<qsizetype>(1, largest->size())), "x");
    count("real_largest_page_released_peak", releasedPeakBytes(*largest), "bytes");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int siteArg = static_cast<int>(args.indexOf(QStringLiteral("--site")));
    const QString siteDir = siteArg >= 0 && siteArg + 1 < args.size() ? args.at(siteArg + 1)
                                                                       : QStringLiteral("/usr/share/doc/python3.11-doc/html");
    const std::vector<QByteArray> realPages = readPages(siteDir);
    if (realPages.empty()) {
        std::fprintf(stderr, "bench_html: no .html files under %s (scripts/setup.sh installs python3.11-doc for the "
                             "default)\n",
                     qPrintable(siteDir));
        return 1;
    }

    const int oursOnlyArg = static_cast<int>(args.indexOf(QStringLiteral("--ours-only")));
    if (oursOnlyArg >= 0) {
        const int rounds = oursOnlyArg + 1 < args.size() ? std::max(1, args.at(oursOnlyArg + 1).toInt()) : 20;
        qint64 bytes = 0, events = 0;
        for (const QByteArray &page : realPages)
            bytes += page.size();
        double best = 1e9;
        for (int round = 0; round < rounds; ++round)
            best = std::min(best, oursOnce(realPages, events));
        line("real_ours_rate", double(bytes) / 1e6 / best, "MB/s");
        return 0;
    }

    treeSize(realPages);
    xmlInitParser();
    const zb::testing::SiteGenerator site(kPages);
    std::vector<QByteArray> generated;
    generated.reserve(kPages);
    for (int i = 0; i < kPages; ++i)
        generated.push_back(site.pageHtml(i));

    const double real = measure("real_", realPages);
    const double generatedRatio = measure("generated_", generated);
    xmlCleanupParser();
    // The figure that counts: on small generated pages libxml2's cost per
    // document flatters us.
    line("ratio_to_libxml2", real, "x");
    return real > 0 && generatedRatio > 0 ? 0 : 1;
}
