// Saves and loads the session of a site model: 10,000 pages with 200,000
// links, then 100,000 pages with 2,000,000 links (20 links a page, five of
// them to hub pages), through the session files (backups written, swapped
// in, the registry snapshot). The growth figure is the CPU time per link of
// the large session over that of the small one: 1 means linear time.
// Prints "name: value unit" lines; "--pages N" sets the large size.
#include "tools/audit/engine/SessionFiles.h"
#include "tools/audit/engine/uAuditDatas.h"

#include "platform/core/CorePath.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

using namespace zb::audit;

namespace {

constexpr int kLinksPerPage = 20;
constexpr int kHubs = 5;

class BenchSite : public SiteModelHost, public SessionSite
{
public:
    explicit BenchSite(const QString &folder) : m_folder(folder) { QDir().mkpath(SessionFolderPath()); }

private:
    QString m_folder;  // first: the members below are made from it

public:
    TEntities entities{this};
    TLinks links{this, &entities};
    std::unique_ptr<TOrphanFiles> orphans;
    ScanSnapshot snapshot;
    SessionCounters counters;
    QStringList talks;
    TDatas datas{m_folder + QStringLiteral("/core"), m_folder + QStringLiteral("/data")};
    TSiteSession session{*this, datas};

    TConfig *Config() override { return nullptr; }
    void Talk(const QString &Message, int) override { talks << Message; }
    QString SiteID() const override { return QStringLiteral("bench"); }
    QString SessionFolderPath() const override { return m_folder + QStringLiteral("/session/"); }
    QString RegProjects() const override { return QStringLiteral("Software\\Zembra\\Projects"); }
    TLinks &Links() override { return links; }
    TEntities &Entities() override { return entities; }
    TOrphanFiles *OrphanFiles() override { return orphans.get(); }
    TOrphanFiles &MakeOrphanFiles() override
    {
        if (!orphans)
            orphans = std::make_unique<TOrphanFiles>(this, &entities);
        return *orphans;
    }
    ScanSnapshot &SiteSnapshot() override { return snapshot; }
    SessionCounters Counters() override { return counters; }
    void SetCounters(const SessionCounters &Value) override { counters = Value; }
    void SetSessionModified(bool) override {}
};

QString pageUrl(int i)
{
    if (i < kHubs) {
        static const char *const hubs[kHubs] = {"index.html", "about.html", "contact.html", "style.css", "logo.png"};
        return QStringLiteral("http://www.example.com/") + QLatin1String(hubs[i]);
    }
    return QStringLiteral("http://www.example.com/section%1/page%2.html").arg(i % 100).arg(i);
}

void buildSite(BenchSite &site, int pages)
{
    QRandomGenerator rng(2026);
    bool isNew = false;
    TLink *first = site.links.AddLink(isNew, pageUrl(0), pageUrl(0), QString());
    site.RegisterLink(first, first->Target(), nullptr);
    QList<TEntity *> byIndex(pages, nullptr);
    byIndex[0] = first->Target();
    const QStringList logoAttrs{"SRC=/logo.png", "WIDTH=120", "HEIGHT=40", "ALT=Example"};
    for (int p = 0; p < pages; ++p) {
        TEntity *page = byIndex[p] ? byIndex[p] : (byIndex[p] = site.entities.FindByUrl(pageUrl(p)));
        page->SetContentType(QStringLiteral("text/html"));
        page->SetFlags(esOk);
        page->RespCode = 200;
        page->SetTitle(QStringLiteral("Page %1").arg(p));
        for (int k = 0; k < kLinksPerPage; ++k) {
            const int target = k < kHubs ? k : (k == kHubs ? (p + 1) % pages : int(rng.bounded(pages)));
            const QString url = pageUrl(target);
            TLink *link = site.links.AddLink(isNew, url, url, QString());
            link->SetSource(k == 4 ? QStringLiteral("IMG.SRC") : QStringLiteral("A.HREF"));
            if (k == 4)
                link->Attributes().SetStrings(logoAttrs);
            site.RegisterLink(link, link->Target(), page);
            if (isNew)
                byIndex[target] = link->Target();
        }
    }
}

void line(const char *name, double value, const char *unit) { std::printf("%s: %.3f %s\n", name, value, unit); }

// CPU time of this process: the machine is shared, so wall times vary with
// its load; the CPU time says what the work itself costs.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Resident memory of this process in MB: now, and its peak since the last
// reset of the peak (Linux: "5" written to clear_refs resets it).
double rssMb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &l : status.readAll().split('\n')) {
        if (l.startsWith(key))
            return l.mid(qsizetype(std::strlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

void resetPeakRss()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

struct Figures
{
    qint64 links = 0;
    double save = 0;
    double load = 0;
    double saveCpu = 0;
    double loadCpu = 0;
    double saveExtraMb = 0;  // peak during the save over the memory before it
    double loadExtraMb = 0;  // peak during the load over the memory after it
};

Figures measure(int pages, const char *label)
{
    QTemporaryDir dir;
    Figures f;
    QElapsedTimer t;
    {
        BenchSite site(dir.path());
        buildSite(site, pages);
        f.links = site.links.Count();
        resetPeakRss();
        const double before = rssMb("VmRSS:");
        t.start();
        const double cpu = cpuSeconds();
        if (!site.session.SaveAndClean())
            std::fprintf(stderr, "save failed: %s\n", qPrintable(site.talks.join(QLatin1Char('\n'))));
        f.save = double(t.nsecsElapsed()) / 1e9;
        f.saveCpu = cpuSeconds() - cpu;
        f.saveExtraMb = rssMb("VmHWM:") - before;
    }
    qint64 bytes = 0;
    for (const QFileInfo &file : QDir(dir.path() + QStringLiteral("/session")).entryInfoList(QDir::Files))
        bytes += file.size();
    BenchSite loaded(dir.path());
    resetPeakRss();
    t.restart();
    const double cpu = cpuSeconds();
    if (!loaded.session.ReadSession())
        std::fprintf(stderr, "load failed: %s\n", qPrintable(loaded.talks.join(QLatin1Char('\n'))));
    f.load = double(t.nsecsElapsed()) / 1e9;
    f.loadCpu = cpuSeconds() - cpu;
    f.loadExtraMb = rssMb("VmHWM:") - rssMb("VmRSS:");
    if (loaded.links.Count() != f.links)
        std::fprintf(stderr, "loaded %d of %lld links\n", loaded.links.Count(), f.links);
    std::printf("%s_links: %lld links\n", label, f.links);
    std::printf("%s_files: %lld bytes\n", label, bytes);
    line(QByteArray(QByteArray(label) + "_save").constData(), f.save, "s");
    line(QByteArray(QByteArray(label) + "_load").constData(), f.load, "s");
    line(QByteArray(QByteArray(label) + "_save_cpu").constData(), f.saveCpu, "s");
    line(QByteArray(QByteArray(label) + "_load_cpu").constData(), f.loadCpu, "s");
    // Memory a save or load takes beyond the site model it reads or builds.
    line(QByteArray(QByteArray(label) + "_save_peak_over_model").constData(), f.saveExtraMb, "MB");
    line(QByteArray(QByteArray(label) + "_load_peak_over_model").constData(), f.loadExtraMb, "MB");
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int pages = 100000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--pages") == 0)
            pages = QByteArray(argv[i + 1]).toInt();
    }
    QTemporaryDir core;
    zb::platform::setCorePath(core.path());
    const Figures small = measure(pages / 10, "small");
    const Figures large = measure(pages, "large");
    const double perSmall = (small.saveCpu + small.loadCpu) / double(small.links);
    const double perLarge = (large.saveCpu + large.loadCpu) / double(large.links);
    line("large_save_links_per_s", double(large.links) / large.save, "links/s");
    line("large_load_links_per_s", double(large.links) / large.load, "links/s");
    line("growth_per_link_large_over_small", perLarge / perSmall, "x");
    return 0;
}
