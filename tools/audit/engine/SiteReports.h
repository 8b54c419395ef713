#pragma once
// TSiteReports: the report builder's view of an audited site (TSite): its
// URL list, links, options, scan snapshot, orphans and scan history, with
// the template folder and style sheet of the installation. The report job
// (BuildSiteReports) and zbscan build the report list through it; the
// window only shows what they built.

#include "tools/audit/engine/ReporterWrapper.h"

class TSite;

class TSiteReports final : public zb::audit::ReportSite
{
public:
    // DataFolder holds the report templates ("ReportTemplates") and the
    // report list; empty: the core path's "Dezezev" folder.
    explicit TSiteReports(TSite &Site, const QString &DataFolder = QString());

    TEntities *Entities() override;
    TLinks *Links() override;
    TConfig *Config() override;
    zb::audit::ScanSnapshot Snapshot() override;
    QString SiteID() const override;
    QString StartUrl() const override;
    QString Description() const override;
    std::uint32_t ScanDate() const override;
    std::int32_t ElapsedSeconds() const override;
    // The orphans as shown for the site's scan mode, with their sizes.
    std::optional<QList<zb::audit::ReportOrphan>> OrphanFiles() override;
    // history.xml of the site's data folder, in time stamp order; none when
    // the file is missing or unreadable.
    QList<zb::audit::ReportHistoryRecord> History() override;
    QStringList ElementSources() const override;
    QString SessionFolder() const override;
    // The data folder + "/ReportTemplates".
    QString TemplateFolder() const override;
    // Core path + "/Templates/report.css".
    QString CssFilename() const override;
    // The custom logo when it is on, else core path + "/Templates/logo.png".
    QString LogoFilename() const override;
    void Talk(const QString &Message, int Status) override;

    // The data folder + "/reports.xml".
    QString ReportListFile() const;

private:
    TSite &FSite;
    QString FDataFolder;
};

// The folder the site's reports go into, ending in "/": the options'
// ReportsFolder when set, else the session folder's "Reports/".
QString SiteReportsFolder(TSite &Site);

// The report job's work, on its worker: every report of the report list of
// DataFolder (as for TSiteReports) into SiteReportsFolder. False when the
// list cannot be read: no report was built, and the site is told why
// ("Reports not built: ..."); a report that fails alone is told by the
// builder and the others are still built.
bool BuildSiteReports(TSite &Site, const QString &DataFolder = QString());
