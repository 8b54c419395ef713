// Builds every report of the report list for a site model of 100,000 pages
// (and of 50,000, to show how the time grows with the pages). Each page
// links to ten pages of the site and to two images; one page in fifty links
// to a broken address, one in a hundred to a redirect; one page in ten is
// slow, one in seven lacks its title, one in five has images without ALT.
// Prints "name: value unit" lines.
#include "tools/audit/engine/ReporterWrapper.h"

#include "platform/core/CorePath.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

// Page answers by the page's number, so that every list report has rows.
class BenchContent : public THtmlContentBehavior
{
public:
    // Each test is a remainder of the page's number, so the groups overlap: page 350 is slow,
    // lacks its title, has images without ALT and has broken links, but is neither deep nor old.
    // Page 0 meets every condition.
    BenchContent(TEntity *Entity, int Index) : THtmlContentBehavior(Entity), FIndex(Index) {}
    bool IsWebPage() override { return true; }
    bool IsSlow() override { return FIndex % 10 == 0; }
    bool NoTitle() override { return FIndex % 7 == 0; }
    bool MetaProblem() override { return NoTitle(); }
    bool IsDeep() override { return FIndex % 13 == 0; }
    bool IsOld() override { return FIndex % 11 == 0; }
    bool HasImagesWithoutAlt() override { return FIndex % 5 == 0; }
    bool HasBrokenLinks() override { return FIndex % 50 == 0; }
    bool HasBrokenInternalLinks() override { return HasBrokenLinks(); }

private:
    int FIndex;
};

class BenchConfigurator : public zb::audit::AuditConfigurator
{
public:
    // The profile name is ignored and the whole record is reset first, so a field not set below
    // keeps its value-initialized state and nothing is carried over from the caller's record.
    void GetRecord(TAuditGenReg &Value, const QString &) override
    {
        Value = TAuditGenReg{};
        Value.ScanCheckAlt = WordBool16True;
        Value.ScanCheckSizes = WordBool16True;
        Value.DeepPage = 5;
        Value.SlowPageSize = 60;
    }
    QString LastProfile() override { return QStringLiteral("default"); }
    QString GetProjectLastProfile(const QString &, QString &General, QString &Plugin, const QString &) override
    {
        General = Plugin = QStringLiteral("default");
        return QStringLiteral("default");
    }
};

class BenchConfigHost : public zb::audit::ConfigHost
{
public:
    QString folder;
    zb::audit::ScanSnapshot snapshot;
    QString SiteID() const override { return QStringLiteral("bench"); }
    QString StartUrl() const override { return QStringLiteral("http://www.example.com/"); }
    QString SiteDataFolder() const override { return folder; }
    QString RegProjects() const override { return QStringLiteral("Software\\Zembra\\Projects"); }
    void ReadVistrelProfile(const QString &, THostConfiguration &) override {}
    zb::audit::AuditConfigurator *Configurator() override { return &configurator; }
    BenchConfigurator configurator;
    // Messages go to stderr, which keeps stdout to the "name: value unit" lines.
    void Talk(const QString &Message, int) override { std::fprintf(stderr, "%s\n", qPrintable(Message)); }
    zb::audit::ScanSnapshot &SiteSnapshot() override { return snapshot; }
};

class BenchSite : public zb::audit::SiteModelHost, public zb::audit::ReportSite
{
public:
    // The order matters: the folder is set before TConfig gets the host, and the entities exist
    // before TLinks receives a pointer to them.
    explicit BenchSite(const QString &Folder)
    {
        host.folder = Folder;
        config = std::make_unique<TConfig>(host);
        config->SiteHost = QStringLiteral("www.example.com");
        entities = std::make_unique<TEntities>(this);
        links = std::make_unique<TLinks>(this, entities.get());
    }
    // The links refer to entities as their targets, so they are cleared while the entities still
    // exist.
    ~BenchSite() override
    {
        links->Clear();
        entities->Clear();
    }

    // SiteModelHost
    TConfig *Config() override { return config.get(); }
    void Talk(const QString &Message, int Status) override { host.Talk(Message, Status); }

    // ReportSite
    TEntities *Entities() override { return entities.get(); }
    TLinks *Links() override { return links.get(); }
    zb::audit::ScanSnapshot Snapshot() override { return snap; }
    QString SiteID() const override { return QStringLiteral("bench"); }
    QString StartUrl() const override { return host.StartUrl(); }
    QString Description() const override { return QStringLiteral("bench"); }
    std::uint32_t ScanDate() const override { return 0; }
    std::int32_t ElapsedSeconds() const override { return 600; }
    std::optional<QList<zb::audit::ReportOrphan>> OrphanFiles() override { return QList<zb::audit::ReportOrphan>{}; }
    QList<zb::audit::ReportHistoryRecord> History() override { return {}; }
    QStringList ElementSources() const override { return zb::audit::ElementSourceList(); }
    QString SessionFolder() const override { return host.folder; }
    QString TemplateFolder() const override { return QStringLiteral(ZB_SOURCE_DIR "/data/audit/ReportTemplates"); }
    QString CssFilename() const override { return QStringLiteral("report.css"); }
    QString LogoFilename() const override { return QString(); }

    // Adds one link from Parent to Url and answers the target's entity. Code, Flags and Type take
    // effect only when the address is new; a later link to the same address leaves them alone. So
    // logo.png gets its code and type from page 0, and the links from the other pages only
    // register themselves.
    TEntity *link(TEntity *Parent, const QString &Url, const char *Source, int Code, int Flags, const char *Type)
    {
        bool isNew = false;
        TLink *l = links->AddLink(isNew, Url, Url, QString());
        l->SetSource(QString::fromLatin1(Source));
        RegisterLink(l, l->Target(), Parent);
        TEntity *e = l->Target();
        if (isNew) {
            e->RespCode = Code;
            e->SetFlags(Flags);
            if (Type)
                e->SetContentType(QString::fromLatin1(Type));
        }
        return e;
    }

    // The host is declared first because config is built on it: members are destroyed in reverse
    // order, so links, entities and config are gone before the host.
    BenchConfigHost host;
    std::unique_ptr<TConfig> config;
    std::unique_ptr<TEntities> entities;
    std::unique_ptr<TLinks> links;
    zb::audit::ScanSnapshot snap;
};

// Spreads the pages over 100 sections by the last two digits: page 12345 becomes
// /section45/page12345.html.
QString pageUrl(int i)
{
    return QStringLiteral("http://www.example.com/section%1/page%2.html").arg(i % 100).arg(i);
}

// Works in two passes. The first links every page from the home page, so that all page entities
// exist and pages[i] matches page number i; the second sets their data and adds the links between
// them, which then find known addresses.
void fill(BenchSite &Site, int Pages)
{
    Site.snap.ScanCheckExt = true;
    Site.snap.ScanAnch = true;
    TEntity *home = Site.link(nullptr, pageUrl(0), "A.HREF", 200, esOk, "text/html");
    QList<TEntity *> pages{home};
    for (int i = 1; i < Pages; ++i)
        pages.append(Site.link(home, pageUrl(i), "A.HREF", 200, esOk, "text/html"));
    for (int i = 0; i < Pages; ++i) {
        TEntity *p = pages[i];
        // Sizes run from 2000 to 51990 in steps of 10 and repeat every 5000 pages, so sorted
        // reports meet many equal values.
        p->SizeN = 2000 + (i % 5000) * 10;
        p->SetSizeS(QString::number(p->SizeN));
        p->TotalSize = p->SizeN * 3;
        p->Deep = i % 7;
        p->SetTitle(QStringLiteral("Page %1").arg(i));
        p->SetContentBehavior(std::make_shared<BenchContent>(p, i));
        // The steps of 13 give a page ten different targets, since they span only 117 numbers, far
        // fewer than Pages. Page 1 links to 20, 33 and so on up to 137; the remainder wraps the
        // last pages round to the first ones.
        for (int k = 1; k <= 10; ++k)
            Site.link(p, pageUrl((i * 7 + k * 13) % Pages), "A.HREF", 200, esOk, "text/html");
        Site.link(p, QStringLiteral("http://www.example.com/img/logo.png"), "IMG.SRC", 200, esOk, "image/png");
        // Only 1000 such images exist, so with 100,000 pages each is shared by 100 of them.
        Site.link(p, QStringLiteral("http://www.example.com/img/p%1.png").arg(i % 1000), "IMG.SRC", 200, esOk, "image/png");
        // The page's number makes each address distinct: 100,000 pages give 2000 missing addresses
        // and 1000 moved ones. Every page with a redirect also has a missing link, 100 being a
        // multiple of 50.
        if (i % 50 == 0)
            Site.link(p, QStringLiteral("http://www.example.com/missing%1.html").arg(i), "A.HREF", 404, esError, nullptr);
        if (i % 100 == 0)
            Site.link(p, QStringLiteral("http://www.example.com/moved%1").arg(i), "A.HREF", 301, esOk | esRedirect, nullptr);
    }
}

// Seconds for all reports; Each, when given, receives the seconds of each
// report by its file name.
double buildAll(int Pages, const QList<zb::audit::ReportListRow> &List, const QString &Folder,
                QList<QPair<QString, double>> *Each = nullptr)
{
    // The model is filled and the reporter constructed before the timer starts, so the result
    // covers the building of reports alone.
    BenchSite site(Folder);
    fill(site, Pages);
    TAuditReporter reporter(site);
    QElapsedTimer timer;
    timer.start();
    // Without Each the whole list is handed over in one call. With it the rows are built one at a
    // time, so that each can be timed, and only rows of level 1 count as reports.
    if (!Each) {
        reporter.BuildReports(List);
        return double(timer.nsecsElapsed()) / 1e9;
    }
    for (const zb::audit::ReportListRow &row : List) {
        if (row.Level != 1)
            continue;
        QElapsedTimer one;
        one.start();
        reporter.BuildReport(row.ID, row.Template, row.Caption);
        Each->append({row.Template, double(one.nsecsElapsed()) / 1e9});
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir core;
    // Set before the application object and the report code run, so that whatever reads
    // ZEMBRA_HOME later in this process finds the temporary folder. That folder is removed when
    // core goes out of scope at the end of main.
    qputenv("ZEMBRA_HOME", core.path().toUtf8());
    QCoreApplication app(argc, argv);
    const QList<zb::audit::ReportListRow> list =
        zb::audit::LoadReportList(QStringLiteral(ZB_SOURCE_DIR "/data/audit/reports.xml"));
    const double half = buildAll(50000, list, core.path() + QStringLiteral("/half"));
    QList<QPair<QString, double>> each;
    const double full = buildAll(100000, list, core.path() + QStringLiteral("/full"), &each);
    qint64 bytes = 0;
    // Counts the files directly in the Reports folder, not those in subfolders. It has to happen
    // before main returns, while the temporary folder still exists.
    for (const QFileInfo &f : QDir(core.path() + QStringLiteral("/full/Reports")).entryInfoList(QDir::Files))
        bytes += f.size();
    std::printf("reports_50000_pages: %.3f s\n", half);
    std::printf("reports_100000_pages: %.3f s\n", full);
    std::printf("growth_100000_over_50000: %.2f x\n", half > 0 ? full / half : 0.0);
    std::printf("report_bytes_100000_pages: %.1f MB\n", double(bytes) / 1e6);
    for (const auto &[name, seconds] : each)
        std::printf("report_%s_100000_pages: %.3f s\n", qPrintable(QString(name).remove(QStringLiteral(".html"))), seconds);
    return 0;
}
