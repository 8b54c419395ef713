// Builds a site model of 100,000 pages and 2,000,000 links the way a scan
// does (every link added, its target found or made, the link registered),
// with five hub pages linked from every page, then looks pages up by
// address. The peer is the linear lookup (every record compared in turn),
// timed on a sample. Prints "name: value unit" lines.
#include "tools/audit/engine/SiteTree.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>

#include <cstdio>
#include <ctime>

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

QString pageUrl(int i)
{
    if (i < kHubs) {
        static const char *const hubs[kHubs] = {"index.html", "about.html", "contact.html", "style.css", "logo.png"};
        return QStringLiteral("http://www.example.com/") + QLatin1String(hubs[i]);
    }
    return QStringLiteral("http://www.example.com/section%1/page%2.html").arg(i % 100).arg(i);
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

void line(const char *name, double value, const char *unit) { std::printf("%s: %.3f %s\n", name, value, unit); }

} // namespace

int main()
{
    BenchSite site;
    TEntities entities(&site);
    TLinks links(&site, &entities);
    QRandomGenerator rng(2026);

    // The texts a page parser hands over: absolute addresses and the links
    // as written (relative, the same text for the same target).
    QList<QString> urls;
    QList<QString> written;
    urls.reserve(kPages);
    written.reserve(kPages);
    for (int i = 0; i < kPages; ++i) {
        urls.append(pageUrl(i));
        written.append(QStringLiteral("../section%1/page%2.html").arg(i % 100).arg(i));
    }
    const QString hubSources[kHubs] = {"A.HREF", "A.HREF", "A.HREF", "LINK.STYLESHEET", "IMG.SRC"};
    const QString hubWritten[kHubs] = {"/index.html", "/about.html", "/contact.html", "/style.css", "/logo.png"};
    const QStringList logoAttrs{"SRC=/logo.png", "WIDTH=120", "HEIGHT=40", "ALT=Example"};
    const QString aHref = QStringLiteral("A.HREF");

    // What the parser's texts cost alone (the same copies, made and dropped),
    // to tell the model's own share of the build.
    double copiesCpuS = cpuSeconds();
    {
        QRandomGenerator copyRng(2026);
        qint64 chars = 0;
        for (int p = 0; p < kPages; ++p) {
            for (int k = 0; k < kLinksPerPage; ++k) {
                const int target = k < kHubs ? k : (k == kHubs ? (p + 1) % kPages : int(copyRng.bounded(kPages)));
                const QString &text = k < kHubs ? hubWritten[k] : written[target];
                const QString a(text.constData(), text.size());
                const QString b(urls[target].constData(), urls[target].size());
                chars += a.size() + b.size();
            }
        }
        copiesCpuS = cpuSeconds() - copiesCpuS;
        if (chars == 0)
            return 2;
    }

    const long rssBefore = statusKb("VmRSS:");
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
        for (int k = 0; k < kLinksPerPage; ++k) {
            const int target = k < kHubs ? k : (k == kHubs ? (p + 1) % kPages : int(rng.bounded(kPages)));
            const QString &text = k < kHubs ? hubWritten[k] : written[target];
            const QString &source = k < kHubs ? hubSources[k] : aHref;
            // A parser hands over texts of its own: copies, not shared data.
            TLink *link = links.AddLink(isNew, QString(text.constData(), text.size()),
                                        QString(urls[target].constData(), urls[target].size()), QString());
            link->SetSource(source);
            if (k == 4)
                link->Attributes().SetStrings(logoAttrs);
            site.RegisterLink(link, link->Target(), page);
            if (isNew)
                pages[target] = link->Target();
            ++linkCount;
        }
    }
    const double buildS = double(t.nsecsElapsed()) / 1e9;
    const double buildCpuS = cpuSeconds() - cpu;
    const long rssAfter = statusKb("VmRSS:");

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

    constexpr int kLinearSample = 200;
    t.restart();
    int linearFound = 0;
    for (int i = 0; i < kLinearSample; ++i) {
        for (int k = 0; k < entities.Count(); ++k) {
            if (entities.GetItem(k)->SameUrl(probes[i], QString())) {
                ++linearFound;
                break;
            }
        }
    }
    const double linearPerLookup = double(t.nsecsElapsed()) / 1e9 / kLinearSample;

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
    line("linear_findbyurl_us", linearPerLookup * 1e6, "us");
    line("ratio_to_linear", linearPerLookup / (lookupS / kPages), "x");
    line("linear_found", linearFound, "records");
    line("model_rss_mb", double(rssAfter - rssBefore) / 1024.0, "MB");
    line("bytes_per_link", double(rssAfter - rssBefore) * 1024.0 / double(linkCount), "B");
    line("peak_rss_mb", double(statusKb("VmHWM:")) / 1024.0, "MB");
    return found == kPages && linearFound == kLinearSample ? 0 : 1;
}
