#pragma once
// TAuditReporter: writes the HTML reports of an audited site. Each report is
// a template of the report language (TTemplateParser) that the builder fills
// with the site's results and writes as one file into the site's report
// folder: template folder + "/_" + F is built into ReportsFolder + F.
//
// Every build runs the same frame (the suite's report frame,
// shared/Wendrix/ReportFrame.h): common blocks (DATA_PRESENT, DATA_ABSENT,
// NODATA, CONFIGURATION, MASTER_BODY, DETAIL_BODY, OPTIONS, help tips ...,
// and the audit's MASTER_COMPLETE_ERRORS_SPECIAL), global variables (style
// sheet, logo, header, footer, configuration link), REPORT_HEADER, then the
// kind's own blocks and rows; the parser's need-data handler fills detail
// rows while the template is processed.
//
// Crawled text (addresses, titles, META values, anchor and form texts) is
// HTML-escaped wherever it enters a report, "%" included, so that neither
// markup nor a variable name of the template language travels from a page
// into the report. A failed build writes nothing: the message goes to the
// host's message log and an old output file of that report is removed.
//
// Threads: all reports of a list are built on the report job's worker; the
// builder keeps nothing between reports and takes no lock of its own (counts
// and selections take the URL list's read lock, options are read as copies).

#include "tools/audit/engine/Configurator.h"
#include "tools/audit/engine/SiteTree.h"

#include "shared/Wendrix/TemplParser.h"
#include "tools/audit/engine/AuditGlobalConst.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zb::audit {

// An orphaned file: its address text as shown for the scan mode, and its size.
struct ReportOrphan
{
    QString Address;
    qint64 Size = 0;
};

// A scan history record (the site's history.xml), in the history index order.
struct ReportHistoryRecord
{
    std::uint32_t TimeStamp = 0;  // DOS date-time of the scan
    std::int32_t ScanTime = 0;    // seconds
    std::int32_t PagesCount = 0;
};

// A row of the report list (reports.xml).
struct ReportListRow
{
    int ID = 0;
    int ID_Parent = 0;
    int Level = 0;  // 0 group, 1 report
    QString Caption;
    QString Template;
};

// What the report builder reads of the audited site. The site implements it;
// tests and benchmarks fill a plain one.
class ReportSite
{
public:
    virtual ~ReportSite() = default;
    virtual TEntities *Entities() = 0;
    virtual TLinks *Links() = 0;
    virtual TConfig *Config() = 0;
    // The scan settings of the last scan (ScanCheckExt, ScanAnch, CheckOrphaned,
    // masks and the orphan search's settings).
    virtual ScanSnapshot Snapshot() = 0;
    virtual QString SiteID() const = 0;
    virtual QString StartUrl() const = 0;
    virtual QString Description() const = 0;
    // DOS date-time of the last scan; 0 when there was none.
    virtual std::uint32_t ScanDate() const = 0;
    virtual std::int32_t ElapsedSeconds() const = 0;
    // The orphan list; nullopt when no search made one.
    virtual std::optional<QList<ReportOrphan>> OrphanFiles() = 0;
    // The scan history, opened when it is not open yet.
    virtual QList<ReportHistoryRecord> History() = 0;
    // Reference sources (tag.attribute) of page elements.
    virtual QStringList ElementSources() const = 0;
    // The site's data folder, without a trailing "/".
    virtual QString SessionFolder() const = 0;
    // The report template folder (core path + "/Dezezev/ReportTemplates").
    virtual QString TemplateFolder() const = 0;
    // The report style sheet file of the host configuration.
    virtual QString CssFilename() const = 0;
    // The report logo file of the host configuration.
    virtual QString LogoFilename() const = 0;
    // One line of the host's message log ("Dezezev", the site's id, now).
    virtual void Talk(const QString &Message, int Status) = 0;
};

} // namespace zb::audit

// The parser of one report build.
class TMyTemplateParser : public TTemplateParser
{
public:
    QString ReportCaption;
    QList<TEntity *> Rows;
    std::vector<int> ClassRows;
};

class TAuditReporter
{
public:
    using Handler = void (TAuditReporter::*)(TMyTemplateParser *, TBloc *);

    explicit TAuditReporter(zb::audit::ReportSite &Site) : FSite(Site) {}

    // The build operation of the report kind; a kind the builder does not
    // know writes nothing. Never raises for a failure of the build.
    void BuildReport(int Kind, const QString &FileName, const QString &Caption);
    // Builds every report (Level 1) row of the list, in list order; Stop,
    // when given, ends the loop between two reports.
    void BuildReports(const QList<zb::audit::ReportListRow> &List, const std::atomic<bool> *Stop = nullptr);

    void BuildSummaryReport(const QString &FileName, const QString &Caption);
    void BuildFileTypesReport(const QString &FileName, const QString &Caption);
    void BuildHistoryReport(const QString &FileName, const QString &Caption);
    void BuildPageListReport(int Kind, const QString &FileName, const QString &Caption);
    void BuildPageSpeedReport(int Kind, const QString &FileName, const QString &Caption);
    void BuildBrokenAnchorsReport(const QString &FileName, const QString &Caption);
    void BuildImageAttributesReport(int Attribute, const QString &FileName, const QString &Caption);
    void BuildOrphanedFilesReport(const QString &FileName, const QString &Caption);
    void BuildBrokenLinksReport(bool External, const QString &FileName, const QString &Caption);
    void BuildRedirectsReport(const QString &FileName, const QString &Caption);
    void BuildConfigurationReport(const QString &FileName, const QString &Caption);

    QString GetStartAddress();

    // The folder the reports are written into (ending in "/"); empty: the
    // site's ReportsFolder.
    QString OutputFolder;

    // Text for a report: & < > " ' and % as character references.
    static QString HtmlEscape(const QString &Text);

private:
    friend struct ReportBuild;
    QString reportFolder();
    void PrepareTemplate(TMyTemplateParser *Parser, const QString &Caption, const QString &FileName);
    void DefineCommonBlocks(TMyTemplateParser *Parser);
    void SetCommonVariables(TMyTemplateParser *Parser);
    void AddReportHeader(TMyTemplateParser *Parser);
    void FillPageRows(TMyTemplateParser *Parser, const QString &Suffix);
    void HandleReportFailure(const QString &Reason, bool ReportError, TMyTemplateParser *Parser);
    // Runs Fill between the frame's steps 1 to 3 and the processing of the
    // template, with the failure handling around all of it. UrlListDecides:
    // an empty URL list shows NODATA and skips Fill. OwnBlocks: plain blocks
    // of the kind, defined and suppressed before the data part is decided.
    void Run(const QString &FileName, const QString &Caption, const std::function<void(TMyTemplateParser *)> &Fill,
             std::vector<int> ClassRows = {}, bool UrlListDecides = true, const QStringList &OwnBlocks = {});
    // True (NODATA selected, CONFIGURATION dropped) when the URL list is empty.
    bool SelectNoData(TMyTemplateParser *Parser);

    // Need-data handlers.
    void FormatOptionsRow(TMyTemplateParser *Parser, TBloc *Bloc);
    void FillPageProblems(TMyTemplateParser *Parser, TBloc *Bloc);
    void FillMetaTagStatus(TMyTemplateParser *Parser, TBloc *Bloc);
    void FillCompleteProblems(TMyTemplateParser *Parser, TBloc *Bloc);
    void FillLinkedPageSpeeds(TMyTemplateParser *Parser, TBloc *Bloc);
    void FillMissingAltImages(TMyTemplateParser *Parser, TBloc *Bloc);
    void FillMissingSizeImages(TMyTemplateParser *Parser, TBloc *Bloc);
    void FillMissingImages(TMyTemplateParser *Parser, TBloc *Bloc, int LinkCode);
    void FillClassDetails(TMyTemplateParser *Parser, TBloc *Bloc);

    zb::audit::ReportSite &FSite;
};

namespace zb::audit {

// The rows of a report list file (an XML data packet); throws
// std::runtime_error when it cannot be read.
QList<ReportListRow> LoadReportList(const QString &FileName);

// Builds every report of the report list file into Folder (ending in "/";
// created when missing), as the window's report job does. Throws
// std::runtime_error when the list cannot be read; a report that fails is
// told to the site and the others are still built.
void BuildAllReports(ReportSite &Site, const QString &ReportListFile, const QString &Folder);

// DOS date-time to days since 1899-12-30 (0 for 0).
zb::platform::TDateTime DosToDateTime(std::uint32_t Value);

} // namespace zb::audit
