#pragma once
// The comparison task of a page analysis run: the page analysed for each
// keyword phrase (THTMLAnaliseThread), its link popularity (TExtLinkThread),
// the same for a competitor (TLidCompareThread) or for the pages ranked at
// given places on the engine (TPlaceCompareThrad, which without places is
// the plain analysis of the page), then one HTML report with advice from the
// engine's limits, filed in the site's report archive.
//
//   auto task = zb::com::makeObject<TPlaceCompareThrad>();
//   task->Page = "http://www.site.example/"; task->Keywords = JoinKeywordLines(lines);
//   task->EngineName = "Finder"; task->SearchURL = ...; task->Places = "1,5,10";
//   task->CorePath = core; task->ReportFolder = core + "Analyzer/site/"; ...
//   task->OnReportReady = [](const QString &file) { ... };   // any thread
//   task->JobManager = manager; task->GroupID = window; task->NotifyManager();
//
// Result slots and status rows: TLidCompareThread, n phrases: page link 0,
// competitor link 1, page analysis of phrase k 2k + 2, competitor's 2k + 3
// (slot and row alike). TPlaceCompareThrad: place walk of phrase k row k;
// page link slot 0 / row n; page analysis k slot k + 1 / row n + k + 1; the
// j-th address found (over all phrases in order) link slot n + 2j + 1 and
// analysis slot n + 2j + 2, rows n higher.
//
// Threads: the task runs on one worker and waits on its named event for its
// children, which run on other workers of the same group; it needs a pool of
// at least two. Callbacks run on the task's or a child's worker and must not
// block. Stopping: kill the group; the task builds no report and ends.
//
// Errors go to the message log ("Optimization"): "Could not open search
// engine database!" ends the run, "Could not create the report!" cancels it;
// neither posts a report.

#include "tools/analysis/engine/AnaliseJobs.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TdmSeData;
class TTemplateParser;
class TBloc;

// Names of the report definition and its files.
inline const QString kCompareTemplate = QStringLiteral("ReportTemplates/CompareRep.html");
inline const QString kReportsConfig = QStringLiteral("raReports.cfg");
inline const QString kAnalysisArchive = QStringLiteral("AnaliseReports.rpa");
inline const QString kAnalysisArchiveStream = QStringLiteral("AnaliseReports");
inline const QString kReportsMutex = QStringLiteral("MAX_MUTEX_ALLJOBS_READ_TPFILE");
// Places are at most five; entries past it are not compared.
inline constexpr int kMaxPlaces = 5;

// One report as its archive lists it.
struct TReportEntry
{
    double Date = 0;  // TDateTime
    QString FileName; // in the report folder
    QString Title;
    QString ProfileName;
    QString ProfileDescription;
    QString PageUrl;
    QString KeyWords;
};

// The site's report archive as the task files a report in it (the archive
// package lives with the windows; a test or a benchmark brings its own).
// Called on the task's worker under the reports mutex.
class TReportFiler
{
public:
    virtual ~TReportFiler() = default;
    // The file name (without folder) the next report of the archive gets;
    // the folder is made when missing. Empty when there is none.
    virtual QString NextReportFile(const QString &Folder, const QString &Stream, const QString &Archive) = 0;
    // Adds the entry and saves the archive; false when it cannot be saved.
    virtual bool AddReport(const QString &Folder, const QString &Stream, const QString &Archive,
                           const TReportEntry &Entry) = 0;
};

// The report definition the comparison reports use: the blocks, cycles and
// alternative lists of CompareRep.html (saved into raReports.cfg by the
// installation and by tests).
void DefineCompareReport(TTemplateParser &Parser);
// Writes that definition as Folder + "raReports.cfg"; false when it cannot.
bool WriteCompareReportsConfig(const QString &Folder);

class TCompareTread : public TCustomJob
{
public:
    // A typed factor value: true/false for the yes/no tokens, an integer, a
    // floating-point number, else the text unchanged.
    static QVariant ParseValue(const QString &Text);
    // "VAR_AL_CENTER" for values shorter than 100 characters, else "VAR_AL_LEFT".
    static QString AlignFor(const QString &Value);

    // Inputs.
    QString Page;
    bool LocalPage = false;
    bool CaseSensitive = false;
    bool PartialMatch = false;
    bool ShowTitle = false;
    bool ShowKeywords = false;
    bool ShowDescription = false;
    bool ShowHeaders = false;
    QString SearchURL;
    QString SearchMask;
    QString TotalExpression;    // the engine's LinkPopMask
    QString LinkQueryTemplate;  // the engine's LinkPopExpr
    QString EngineName;
    QString EngineMainURL;      // without "http://"
    QString TemplateFile;
    QString ReportsConfig;
    QString ArchiveName = kAnalysisArchive;
    QString ReportFolder;
    QString ErrorPage;
    QString OdpFolder;
    QString OdpFile = QStringLiteral("odpdata.cfg");
    QString DatabaseFolder;     // the engine database; the core path when empty
    int MaxLinkedPages = THTMLAnaliseThread::DefaultMaxLinkedPages;
    // Where the report is filed; without one no report is made.
    std::shared_ptr<TReportFiler> Filer;
    // Progress (position, maximum) and the finished report's file; any thread.
    std::function<void(int Position, int Maximum)> OnProgress;
    std::function<void(const QString &ReportFile)> OnReportReady;

    // Run state (readable after the run, e.g. by tests).
    QStringList KeywordsList;
    TJobStatusList StatusLines;
    std::vector<QStringList> Results;
    QStringList ReportedFactors;
    QString EventName;
    QString ReportFile;  // the report written; empty when none
    int Gets = 0;        // GET requests of the run's children
    int Heads = 0;

    int SplitKeywords();
    // Value ("TIT_NOTSUP" without a link query); the job is counted pending.
    void CreateLinkJob(const QString &Address, int StatusRow, int Slot);
    void CreateAnalysisJob(const QString &Address, int Phrase, bool Local, int Slot, int StatusRow);
    // A child's on-destroy notice (the child is half destroyed: only the
    // kind given by its creator is known).
    void ChildEnded(bool PlaceJob);
    // Wires a child to the run (slot, row, event, on-destroy) and submits it.
    void Submit(TMaxHTTPThread &Job, TJobLines *Slot, int StatusRow, bool PlaceJob);
    // The rule of the current factor and engine of Db for the value: the
    // advice group ("MESSAGE01".."MESSAGE05") and text, both empty for none.
    void CheckRule(TdmSeData &Db, const QString &ValueText, QString &Group, QString &Advice);

protected:
    // The texts of the start and end lines.
    void Message(const QString &Text);
    void StartRun(int Slots, int Rows);
    // Waits until no child (or no place walk) is pending; false when the
    // event could not be opened (logged, the task cancelled).
    bool WaitForChildren(bool Places);
    void CollectResults();
    // Builds and files the report; the report file, or empty.
    QString BuildReport(const std::function<void(TTemplateParser &)> &Choose,
                        const std::function<void(TTemplateParser &, TdmSeData &, TBloc &)> &Handler,
                        const QString &Title);
    // Template helpers.
    void ClearAdvice(TTemplateParser &Parser);
    void SelectAdviceBlocks(TTemplateParser &Parser);
    void FlushGroupTitles(TTemplateParser &Parser, const QString &Group);
    void DataRowStyle(TTemplateParser &Parser, TdmSeData &Db, const QString &Bloc);
    void AdviceRowStyle(TTemplateParser &Parser, TdmSeData &Db, const QString &Bloc);
    // The cells of a value of slot Slot (status row Row) for the current
    // factor, with the rule check when Check is set.
    void AddFactorCells(TTemplateParser &Parser, TdmSeData &Db, QStringList &Cells, int Slot, int Row, bool Check);
    // The two cells of a link-popularity slot.
    void AddLinkCells(QStringList &Cells, int Slot, int Row, const QString &Blank);
    QString LinkCell(const QString &Address) const;
    QString ErrorLink(const QString &Code) const;
    QString RowError(int Row) const;
    void Advance(int Step);

    std::mutex FLock;
    int FPendingJobs = 0;
    int FPendingPlaceJobs = 0;
    int FProgressUnits = 0;
    int FProgress = 0;
    std::vector<std::unique_ptr<TJobLines>> FSlots;
    QString FPendingSubtitle;
    QString FPendingTitle;
    int FAdviceNumber = 0;
    int FRowCounter = 0;
    int FDataRowSkip = 0;
    int FPhraseCounter = 0;
    QString FAdviceBloc;
    std::shared_ptr<TFetchCache> FCache;
    bool FReportMade = false;
};

class TLidCompareThread : public TCompareTread
{
public:
    QString CompetitorAddress;

protected:
    void Execute() override;
};

class TPlaceCompareThrad : public TCompareTread
{
public:
    // The places as the user typed them ("10,1,5"); empty: the page alone.
    QString Places;
    QStringList PlacesList;  // normalised: "1", "5", "10"
    std::vector<QStringList> PlaceAddresses;  // per phrase, in place order

    int ParsePlaces();
    int TotalFound() const;

protected:
    void Execute() override;
    void CreatePlaceJob(int Phrase);

private:
    std::vector<std::unique_ptr<TJobLines>> FPlaceLists;
};
