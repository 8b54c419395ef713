/*
 * Presents an audited site to the report builder and runs the build. The plain getters read the
 * site's members at each call, so nothing is cached and the site must outlive the adapter; orphans
 * and history are copied into fresh lists, the history from a file. BuildSiteReports makes an
 * adapter for one build, hands it to the builder with the report list and target folder, and turns
 * an exception into a message and a false result.
 */
#include "tools/audit/engine/SiteReports.h"

#include "tools/audit/engine/Orphans.h"
#include "tools/audit/engine/Site.h"

#include "platform/core/CorePath.h"
#include "platform/dataset/DataSet.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <exception>

// An empty folder is replaced here once, so templates and report list come from the same place;
// the style sheet and default logo do not follow it.
TSiteReports::TSiteReports(TSite &Site, const QString &DataFolder)
    : FSite(Site),
      FDataFolder(DataFolder.isEmpty() ? zb::platform::corePath() + QStringLiteral("/Dezezev") : DataFolder)
{
}

TEntities *TSiteReports::Entities() { return FSite.Entities.get(); }
TLinks *TSiteReports::Links() { return FSite.Links.get(); }
TConfig *TSiteReports::Config() { return FSite.Config(); }
zb::audit::ScanSnapshot TSiteReports::Snapshot() { return FSite.Snapshot; }
QString TSiteReports::SiteID() const { return FSite.SiteID(); }
QString TSiteReports::StartUrl() const { return FSite.StartUrl(); }
QString TSiteReports::Description() const { return FSite.Description; }
std::uint32_t TSiteReports::ScanDate() const { return FSite.ScanDate; }
std::int32_t TSiteReports::ElapsedSeconds() const { return FSite.ElapsedSeconds.load(); }

std::optional<QList<zb::audit::ReportOrphan>> TSiteReports::OrphanFiles()
{
    TOrphanFiles *orphans = FSite.OrphanFiles();
    // No value means the site keeps no orphan list; an empty list means it keeps one with nothing
    // in it.
    if (!orphans)
        return std::nullopt;
    QList<zb::audit::ReportOrphan> list;
    // Held from the count to the last item, so that the indexes stay valid against writers that
    // take this lock.
    TReadLock lock(orphans->Lock());
    for (int i = 0; i < orphans->GetCount(); ++i) {
        TOrphan *o = orphans->GetItem(i);
        list.append({o->GetDisplayUrl(true), o->Size});
    }
    return list;
}

QList<zb::audit::ReportHistoryRecord> TSiteReports::History()
{
    QList<zb::audit::ReportHistoryRecord> list;
    const QString file = FSite.SessionFolder + QStringLiteral("/History/history.xml");
    if (!QFileInfo::exists(file))
        return list;
    try {
        zb::dataset::DataSet ds(QStringLiteral("HistoryCDS"));
        ds.LoadFromFile(file);
        ds.First();
        while (!ds.Eof()) {
            list.append({std::uint32_t(ds.FieldByName(QStringLiteral("TimeStamp"))->AsInteger()),
                         ds.FieldByName(QStringLiteral("ScanTime"))->AsInteger(),
                         ds.FieldByName(QStringLiteral("PagesCount"))->AsInteger()});
            ds.Next();
        }
    } catch (const std::exception &) {
        // An error part way drops the records already read too: the caller gets the whole history
        // or none.
        return {};
    }
    // Equal time stamps keep the file's order: 30, 10, 10 becomes the first 10, the second 10,
    // then 30.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto &a, const auto &b) { return a.TimeStamp < b.TimeStamp; });
    return list;
}

QStringList TSiteReports::ElementSources() const { return FSite.ElementSources; }
QString TSiteReports::SessionFolder() const { return FSite.SessionFolder; }

QString TSiteReports::TemplateFolder() const
{
    return FDataFolder + QStringLiteral("/ReportTemplates");
}

QString TSiteReports::CssFilename() const
{
    return zb::platform::corePath() + QStringLiteral("/Templates/report.css");
}

QString TSiteReports::LogoFilename() const
{
    THostConfiguration host;
    if (TConfig *config = FSite.Config())
        config->GetHostConfiguration(host);
    if (host.UseLogo && !host.LogoFile.isEmpty())
        return host.LogoFile;
    return zb::platform::corePath() + QStringLiteral("/Templates/logo.png");
}

void TSiteReports::Talk(const QString &Message, int Status) { FSite.Talk(Message, Status); }

QString TSiteReports::ReportListFile() const
{
    return FDataFolder + QStringLiteral("/reports.xml");
}

QString SiteReportsFolder(TSite &Site)
{
    if (TConfig *config = Site.Config(); config && !config->ReportsFolder.isEmpty())
        return config->ReportsFolder;
    // cleanPath drops a trailing slash, so "/data/s1/" gives "/data/s1/Reports/" without a doubled
    // one.
    return QDir::cleanPath(Site.SessionFolder) + QStringLiteral("/Reports/");
}

bool BuildSiteReports(TSite &Site, const QString &DataFolder)
{
    TSiteReports source(Site, DataFolder);
    try {
        zb::audit::BuildAllReports(source, source.ReportListFile(), SiteReportsFolder(Site));
        return true;
    } catch (const std::exception &e) {
        // The report job's own message would say nothing of the cause.
        Site.Talk(QStringLiteral("Reports not built: %1").arg(QString::fromUtf8(e.what())), zb::audit::mpError);
        return false;
    }
}
