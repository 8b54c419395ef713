// Builds a site model of 100,000 pages and 2,000,000 links the way a scan
// does (every link added, its target found or made, the link registered),
// with five hub pages linked from every page, then looks pages up by
// address. The peer, built in the same run from the same links: a plain hash
// map of URL strings (scheme and host in lower case) to records that hold
// their URL, a vector of referrers (the page, the written text, the tag and
// the attribute lines of each link to the record) and a vector of the
// page's own link targets. Build time, CPU and memory (heap in use and
// resident growth) of both, and their lookups; then the cost of a probe of
// the model's lookup tables. Prints "name: value unit" lines.
#include "tools/audit/engine/SiteTree.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStringList>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kPages = 100000;
constexpr int kLinksPerPage = 20;
constexpr int kHubs = 5;

class BenchSite : public zb::audit::SiteModelHost
{
public:
    TConfig *Config() override { return nullptr; }
    void Talk(const QString &, int) override {}
};

char16_t *putText(char16_t *at, QStringView text)
{
    return std::copy(text.utf16(), text.utf16() + text.size(), at);
}

char16_t *putNumber(char16_t *at, int n)
{
    char16_t digits[10];
    int k = 0;
    do {
        digits[k++] = char16_t(u'0' + n % 10);
        n /= 10;
    } while (n);
    while (k)
        *at++ = digits[--k];
    return at;
}

// A page's links are known before they are added: both models make room for
// them at once, as a scan does.

// A link to page i in a string of its own, as the page parser makes it from
// the page's bytes: absolute ("http://www.example.com/section7/page107.html")
// or as written in the page ("../section7/page107.html"), the same text for
// the same target. The first pages are the hubs.
QString linkText(int i, bool absolute)
{
    static const QStringView hubs[kHubs] = {u"index.html", u"about.html", u"contact.html", u"style.css", u"logo.png"};
    char16_t text[64];
    char16_t *at = putText(text, absolute ? QStringView(u"http://www.example.com/") : QStringView(i < kHubs ? u"/" : u"../"));
    if (i < kHubs) {
        at = putText(at, hubs[i]);
    } else {
        at = putNumber(putText(at, u"section"), i % 100);
        at = putText(putNumber(putText(at, u"/page"), i), u".html");
    }
    return QString(reinterpret_cast<const QChar *>(text), at - text);
}

long statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// CPU time of this process: the machine is shared, so wall times vary with
// the load and the CPU time says what the work itself costs.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Bytes the allocator has handed out and not taken back (this benchmark
// allocates on its main thread only: the main arena and mapped blocks), with
// the blocks of links the model maps itself.
double heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd) + double(zb::audit::LinkBlockBytes());
}

void line(const char *name, double value, const char *unit) { std::printf("%s: %.3f %s\n", name, value, unit); }

// What the page parser hands over for one page: the texts of its links,
// made before the page's links are added, as a scan adds a page's links
// once the page is parsed.
struct ParsedLink
{
    int target = 0;
    QString written;
    QString url;
};

void parsePage(int p, QRandomGenerator &rng, ParsedLink (&out)[kLinksPerPage])
{
    for (int k = 0; k < kLinksPerPage; ++k) {
        const int target = k < kHubs ? k : (k == kHubs ? (p + 1) % kPages : int(rng.bounded(kPages)));
        out[k].target = target;
        out[k].written = linkText(target, false);
        out[k].url = linkText(target, true);
    }
}

struct PeerRecord;

struct PeerReferrer
{
    PeerRecord *page = nullptr;
    QString written;
    QString source;
    QStringList attributes;
};

struct PeerRecord
{
    QString url;
    std::vector<PeerReferrer> referrers;
    std::vector<PeerRecord *> children;
};

// Node-based: records stay in place while the table grows, so the vectors
// may point to them.
using PeerMap = std::unordered_map<QString, PeerRecord>;

// The URL with its scheme and host in lower case: the text itself (shared,
// no copy) when they are already.
QString peerKey(const QString &url)
{
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return url;
    qsizetype end = url.indexOf(QLatin1Char('/'), scheme + 3);
    if (end < 0)
        end = url.size();
    for (qsizetype i = 0; i < end; ++i) {
        if (url.at(i).isUpper())
            return url.left(end).toLower() + QStringView(url).mid(end);
    }
    return url;
}

// The cost of a probe of the model's tables filled just to their load limit
// (three quarters, and half for comparison) in 2^18 slots, the size the
// records of the generated 100,000-page site take: numbers each naming a
// 64-byte item the probe compares, looked up in random order (hits) and
// under hashes filed nowhere (misses).
template<unsigned MaxLoadPercent> void probeCosts(const char *name)
{
    constexpr size_t kItems = (size_t(1) << 18) * MaxLoadPercent / 100 - 64;
    constexpr size_t kProbes = 2000000;
    const auto mix = [](std::uint64_t x) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        return x ^ (x >> 33);
    };
    zb::audit::HashedHandles<std::uint32_t, MaxLoadPercent> table;
    std::vector<std::uint64_t> items((kItems + 1) * 8);
    for (size_t i = 1; i <= kItems; ++i) {
        items[i * 8] = mix(i);
        table.insert(std::uint32_t(i), mix(i));
    }
    QRandomGenerator rng(7);
    std::vector<std::uint32_t> keys(kProbes);
    for (std::uint32_t &k : keys)
        k = std::uint32_t(rng.bounded(quint32(kItems))) + 1;
    size_t found = 0;
    const auto probe = [&](size_t offset) {
        QElapsedTimer t;
        t.start();
        for (const std::uint32_t k : keys) {
            const std::uint64_t h = mix(k + offset);
            found += table.findIf(h, [&](std::uint32_t n) { return items[n * 8] == h; }) != 0;
        }
        return double(t.nsecsElapsed()) / double(kProbes);
    };
    const double hit = probe(0);
    const double miss = probe(kItems + 1);
    const std::string prefix = std::string("table_") + name;
    line((prefix + "_hit_ns").c_str(), hit, "ns");
    line((prefix + "_miss_ns").c_str(), miss, "ns");
    line((prefix + "_mb").c_str(), double(table.bytes()) / (1024.0 * 1024.0), "MB");
    line((prefix + "_items").c_str(), double(kItems), "items");
    if (found != kProbes)
        std::printf("%s: %zu of %zu found\n", prefix.c_str(), found, kProbes);
}

} // namespace

int main()
{
    BenchSite site;
    TEntities entities(&site);
    TLinks links(&site, &entities);
    QRandomGenerator rng(2026);

    QList<QString> urls;
    urls.reserve(kPages);
    for (int i = 0; i < kPages; ++i)
        urls.append(linkText(i, true));
    const QString hubSources[kHubs] = {"A.HREF", "A.HREF", "A.HREF", "LINK.STYLESHEET", "IMG.SRC"};
    const QStringList logoAttrs{"SRC=/logo.png", "WIDTH=120", "HEIGHT=40", "ALT=Example"};
    const QString aHref = QStringLiteral("A.HREF");
    ParsedLink parsed[kLinksPerPage];

    // What the parser's texts cost alone (the same texts, made and dropped),
    // to tell the model's own share of the build.
    double copiesCpuS = cpuSeconds();
    {
        QRandomGenerator copyRng(2026);
        qint64 chars = 0;
        for (int p = 0; p < kPages; ++p) {
            parsePage(p, copyRng, parsed);
            for (const ParsedLink &l : parsed)
                chars += l.written.size() + l.url.size();
        }
        copiesCpuS = cpuSeconds() - copiesCpuS;
        if (chars == 0)
            return 2;
    }

    const long rssBefore = statusKb("VmRSS:");
    const double heapBefore = heapInUse();
    QElapsedTimer t;
    t.start();
    double cpu = cpuSeconds();
    bool isNew = false;
    TEntity *start = links.AddLink(isNew, urls[0], urls[0], QString())->Target();
    site.RegisterLink(links.GetItem(0), start, nullptr);
    QList<TEntity *> pages(kPages, nullptr);
    pages[0] = start;
    qint64 linkCount = 1;
    for (int p = 0; p < kPages; ++p) {
        TEntity *page = pages[p];
        if (!page)
            page = pages[p] = entities.FindByUrl(urls[p]);
        parsePage(p, rng, parsed);
        for (int k = 0; k < kLinksPerPage; ++k) {
            TLink *link = links.AddLink(isNew, parsed[k].written, parsed[k].url, QString());
            link->SetSource(k < kHubs ? hubSources[k] : aHref);
            if (k == 4)
                link->Attributes().SetStrings(logoAttrs);
            site.RegisterLink(link, link->Target(), page);
            if (isNew)
                pages[parsed[k].target] = link->Target();
            ++linkCount;
        }
    }
    const double buildS = double(t.nsecsElapsed()) / 1e9;
    const double buildCpuS = cpuSeconds() - cpu;
    const long rssAfter = statusKb("VmRSS:");
    const double heapAfter = heapInUse();

    // ---- the peer, from the same links (the same seed), while the model lives
    const long peerRssBefore = rssAfter;
    const double peerHeapBefore = heapAfter;
    t.restart();
    cpu = cpuSeconds();
    PeerMap peer;
    {
        QRandomGenerator peerRng(2026);
        std::vector<PeerRecord *> peerPages(kPages, nullptr);
        PeerRecord *first = &peer[peerKey(urls[0])];
        first->url = urls[0];
        peerPages[0] = first;
        for (int p = 0; p < kPages; ++p) {
            PeerRecord *page = peerPages[p];
            if (!page) {
                const auto it = peer.find(peerKey(urls[p]));
                page = peerPages[p] = it == peer.end() ? nullptr : &it->second;
            }
            parsePage(p, peerRng, parsed);
            if (page)
                page->children.reserve(kLinksPerPage);
            for (int k = 0; k < kLinksPerPage; ++k) {
                const auto [it, inserted] = peer.try_emplace(peerKey(parsed[k].url));
                PeerRecord *target = &it->second;
                if (inserted) {
                    target->url = parsed[k].url;
                    peerPages[parsed[k].target] = target;
                }
                target->referrers.push_back({page, parsed[k].written, k < kHubs ? hubSources[k] : aHref,
                                             k == 4 ? logoAttrs : QStringList()});
                if (page)
                    page->children.push_back(target);
            }
        }
    }
    const double peerBuildS = double(t.nsecsElapsed()) / 1e9;
    const double peerBuildCpuS = cpuSeconds() - cpu;
    const long peerRssAfter = statusKb("VmRSS:");
    const double peerHeapAfter = heapInUse();

    // Lookups: the stored spelling and one with the host in capitals.
    QList<QString> probes;
    probes.reserve(kPages);
    for (int i = 0; i < kPages; ++i) {
        QString u = urls[int(rng.bounded(kPages))];
        if (i % 2)
            u.replace(QStringLiteral("www.example.com"), QStringLiteral("WWW.Example.COM"));
        probes.append(u);
    }
    t.restart();
    cpu = cpuSeconds();
    int found = 0;
    for (const QString &u : probes)
        found += entities.FindByUrl(u) ? 1 : 0;
    const double lookupS = double(t.nsecsElapsed()) / 1e9;
    const double lookupCpuS = cpuSeconds() - cpu;

    t.restart();
    int peerFound = 0;
    for (const QString &u : probes)
        peerFound += peer.find(peerKey(u)) != peer.end() ? 1 : 0;
    const double peerLookupS = double(t.nsecsElapsed()) / 1e9;

    line("pages", entities.Count(), "records");
    line("links", double(linkCount), "links");
    line("hub_referrers", start->ParentsEnt().size(), "pages");
    line("build_s", buildS, "s");
    line("build_cpu_s", buildCpuS, "s");
    line("input_copies_cpu_s", copiesCpuS, "s");
    line("build_model_cpu_s", buildCpuS - copiesCpuS, "s");
    line("findbyurl_100k_s", lookupS, "s");
    line("findbyurl_100k_cpu_s", lookupCpuS, "s");
    line("findbyurl_found", found, "records");
    line("findbyurl_us", lookupS * 1e6 / kPages, "us");
    line("model_rss_mb", double(rssAfter - rssBefore) / 1024.0, "MB");
    line("bytes_per_link", double(rssAfter - rssBefore) * 1024.0 / double(linkCount), "B");
    const double heapMb = (heapAfter - heapBefore) / (1024.0 * 1024.0);
    const double peerHeapMb = (peerHeapAfter - peerHeapBefore) / (1024.0 * 1024.0);
    line("model_heap_mb", heapMb, "MB");
    line("heap_bytes_per_link", (heapAfter - heapBefore) / double(linkCount), "B");
    line("lookup_tables_mb", double(entities.TableBytes() + links.TableBytes()) / (1024.0 * 1024.0), "MB");
    line("hashmap_records", double(peer.size()), "records");
    line("hashmap_build_s", peerBuildS, "s");
    line("hashmap_build_cpu_s", peerBuildCpuS, "s");
    line("hashmap_build_model_cpu_s", peerBuildCpuS - copiesCpuS, "s");
    line("hashmap_rss_mb", double(peerRssAfter - peerRssBefore) / 1024.0, "MB");
    line("hashmap_heap_mb", peerHeapMb, "MB");
    line("hashmap_heap_bytes_per_link", (peerHeapAfter - peerHeapBefore) / double(linkCount), "B");
    line("hashmap_findbyurl_us", peerLookupS * 1e6 / kPages, "us");
    line("hashmap_found", peerFound, "records");
    // Above 1: ours builds faster / finds faster; below 1: ours takes less memory.
    line("build_ratio_to_hashmap", peerBuildS / buildS, "x");
    line("build_cpu_ratio_to_hashmap", peerBuildCpuS / buildCpuS, "x");
    line("memory_ratio_to_hashmap", heapMb / peerHeapMb, "x");
    line("findbyurl_ratio_to_hashmap", peerLookupS / lookupS, "x");
    line("peak_rss_mb", double(statusKb("VmHWM:")) / 1024.0, "MB");
    probeCosts<75>("load75");
    probeCosts<50>("load50");
    return found == kPages && peerFound == kPages && peer.size() == size_t(entities.Count()) ? 0 : 1;
}
