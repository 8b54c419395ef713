// Parses the pages of a generated 10,000-page site with THTMLParser (the
// events the content checks use, nothing read from the tree) and with
// libxml2's HTML parser, one thread, interleaved rounds, the best round of
// each. Prints "name: value unit" lines.
#include "shared/html/HTMLParser.h"

#include "testing/sitegen/SiteGenerator.h"

#include <QtCore/QElapsedTimer>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPages = 10000;
constexpr int kRounds = 5;

void line(const char *name, double value, const char *unit) { std::printf("%s: %.2f %s\n", name, value, unit); }
void count(const char *name, qint64 value, const char *unit) { std::printf("%s: %lld %s\n", name, value, unit); }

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

} // namespace

int main()
{
    xmlInitParser();
    const zb::testing::SiteGenerator site(kPages);
    std::vector<QByteArray> pages;
    pages.reserve(kPages);
    qint64 bytes = 0;
    for (int i = 0; i < kPages; ++i) {
        pages.push_back(site.pageHtml(i));
        bytes += pages.back().size();
    }
    const double mb = double(bytes) / 1e6;

    qint64 events = 0, nodes = 0;
    double ours = 1e9, peer = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        ours = std::min(ours, oursOnce(pages, events));
        peer = std::min(peer, libxml2Once(pages, nodes));
    }
    xmlCleanupParser();

    count("pages", kPages, "pages");
    line("site_size", mb, "MB");
    count("events_per_pass", events / kRounds, "events");
    line("ours_rate", mb / ours, "MB/s");
    count("ours_pages_per_s", qint64(kPages / ours), "pages/s");
    line("libxml2_rate", mb / peer, "MB/s");
    count("libxml2_pages_per_s", qint64(kPages / peer), "pages/s");
    line("ratio_to_libxml2", peer / ours, "x");
    return nodes == qint64(kRounds) * kPages ? 0 : 1;
}
