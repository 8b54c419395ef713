/*
 * Prepares, starts, stops and repeats a ranking task, and adds up its results per engine. A start
 * checks its input and files, builds a new set of records or sets back the unfinished ones, then
 * fills a task with settings and hands it to the job manager. The task works on the records
 * through pointers, and the records' lock keeps the two sides apart. When the task goes it clears
 * the shared link and announces its end; the driver then asks Ended and NextRescan whether to
 * start again, and the attempt count bounds that chain.
 */
#include "tools/ranking/engine/RankRun.h"

#include "tools/ranking/engine/RankReports.h"
#include "tools/searchengine/Profiler.h"
#include "tools/searchengine/SeData.h"

#include "platform/text/DateTime.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>

namespace {

// Blank lines drop out and the rest lose their outer spaces, so "a", " ", " b " gives two phrases.
// Repeated phrases stay, and each gets its own sub-task.
QStringList nonEmptyLines(const QStringList &Lines)
{
    QStringList out;
    for (const QString &line : Lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    return out;
}

QString withSlash(const QString &Folder)
{
    return Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
}

} // namespace

// Locate moves the table to the matching record, and the field reads below take their values from
// that record. The caller receives a bare pointer and has to hand it to an engine list or free it.
TSearchEngineStru *NewEngineFromDatabase(TdmSeData &Database, const QString &Name)
{
    zb::dataset::DataSet &table = Database.cdsSearchEngine;
    if (!table.Locate(QStringLiteral("SENAME"), Name))
        return nullptr;
    const auto text = [&](const char *Field) { return table.FieldByName(QString::fromLatin1(Field))->AsString(); };
    TSearchEngineStru *engine =
        NewSearchEngineStru(text("SENAME"), text("MainURL"), text("SearchURL"), text("SearchMask"), text("LinkPopMask"));
    engine->CheckTotal = table.FieldByName(QStringLiteral("CheckResC"))->AsBoolean();
    return engine;
}

TRankingRun::TRankingRun() = default;

TRankingRun::~TRankingRun()
{
    // A task still running holds pointers into the lists: it must have gone.
    if (FLink) {
        std::lock_guard guard(FLink->Lock);
        if (FLink->Task)
            FLink->Task->StopRun();
    }
    clearRows();
}

// With CorePath "core" and SiteID "7" and no SiteFolder, the result is "core/Ranker/7/". The
// closing slash matters because Start appends the history file's name directly.
QString TRankingRun::ReportFolder() const
{
    return SiteFolder.isEmpty() ? withSlash(CorePath) + QStringLiteral("Ranker/") + SiteID + QLatin1Char('/')
                                : withSlash(SiteFolder);
}

QString TRankingRun::CheckCanStart() const
{
    if (nonEmptyLines(Phrases).isEmpty() || Engines.Count() == 0)
        return QStringLiteral("Please check if you have selected search engines or typed keywords to start the task.");
    return QString();
}

void TRankingRun::clearRows()
{
    {
        // The shared list is emptied under its lock before the records are freed, so a reader that
        // takes the lock finds no pointer to a freed sub-task.
        std::lock_guard guard(SubTasks.Lock);
        SubTasks.Items.clear();
    }
    for (TSubTaskProgress *row : EngineRows)
        FreeSubTaskProgress(row);
    EngineRows.clear();
    for (int i = 0; i < Engines.Count(); ++i)
        Engines.Items(i)->SubTasks.clear();
}

void TRankingRun::ClearRows()
{
    // The rows go first: clearRows still walks the engines to empty their sub-task lists, and the
    // rows point to those engines.
    clearRows();
    Engines.Clear();
}

void TRankingRun::PrepareRows()
{
    clearRows();
    const QStringList phrases = nonEmptyLines(Phrases);
    const QString status = CheckIfIndex ? QStringLiteral("Checking if indexed...") : QStringLiteral("Waiting...");
    for (int e = 0; e < Engines.Count(); ++e) {
        TSearchEngineStru *engine = Engines.Items(e);
        // With Depth 50 and three phrases the engine row's total is 150 and each sub-task's is 50.
        TSubTaskProgress *row = NewSubTaskProgress(engine->Name, QString(), Depth * int(phrases.size()), status);
        row->Engine = engine;
        EngineRows.push_back(row);
        for (const QString &phrase : phrases) {
            TSubTaskProgress *sub = NewSubTaskProgress(engine->Name, phrase, Depth, status);
            sub->Engine = engine;
            sub->Parent = row;
            engine->SubTasks.push_back(sub);
            {
                std::lock_guard guard(SubTasks.Lock);
                // The index is the position in the shared list, counted on across engines: with
                // two engines and three phrases the second engine's sub-tasks are 3 to 5.
                // RecomputeEngineRow looks a sub-task up by this number.
                sub->Index = int(SubTasks.Items.size());
                SubTasks.Items.push_back(sub);
            }
            row->Children.push_back(sub);
        }
    }
}

// Logs the reason, if there is one, before the general message, and clears the running mark. It
// returns false so that Start can return its result directly.
bool TRankingRun::fail(const QString &Reason, QString *Error)
{
    if (Host) {
        if (!Reason.isEmpty())
            Host->Talk(QStringLiteral("Ranking"), SiteID, Reason, 1, zb::platform::now());
        Host->Talk(QStringLiteral("Ranking"), SiteID, QStringLiteral("The task cannot be started !"), 1,
                   zb::platform::now());
    }
    if (Error)
        *Error = Reason.isEmpty() ? QStringLiteral("The task cannot be started !") : Reason;
    FRunning = false;
    return false;
}

bool TRankingRun::Start(bool Rescan, QString *Error)
{
    const QString nothing = CheckCanStart();
    if (!nothing.isEmpty()) {
        if (Error)
            *Error = nothing;
        return false;
    }
    // Returns without calling fail, which would clear FRunning while the earlier run is still
    // going.
    if (FRunning) {
        if (Error)
            *Error = QStringLiteral("The task cannot be started !");
        return false;
    }
    // Only a start outside a rescan chain refills the attempts; within a chain the count
    // NextRescan lowered must stand, or the chain would not end.
    if (!FRescanChain)
        FAttemptsLeft = RetriesCount;
    const QString core = withSlash(CorePath);
    const QString config = core + kReportsConfigFile;
    const QString first = core + QStringLiteral("Ranker/") + kSearchPosTemplate;
    const QString second = core + QStringLiteral("Ranker/") + kPageKwTemplate;
    if (!QFileInfo::exists(config))
        return fail(QStringLiteral("Reports configuration file '%1' not found !!!").arg(config), Error);
    for (const QString &templ : {first, second})
        if (!QFileInfo::exists(templ))
            return fail(QStringLiteral("Template '%1' not found !!!").arg(templ), Error);

    FRunning = true;
    FStoppedByUser = false;
    if (Rescan) {
        std::lock_guard guard(SubTasks.Lock);
        for (TSubTaskProgress *sub : SubTasks.Items) {
            if (!IsNotDone(sub->State))
                continue;
            // The row gives back what the unfinished sub-task had counted: a row at 120 with such
            // a sub-task at 20 falls to 100. Finished sub-tasks keep their results.
            if (sub->Parent)
                sub->Parent->Done -= sub->Done;
            sub->Done = 0;
        }
    } else {
        PrepareRows();
    }

    auto task = zb::com::makeObject<TRancingThread>();
    task->Host = Host;
    task->SiteID = SiteID;
    JoinKeywordLines(Phrases, task->Keywords);
    task->UniqueText = CheckIfIndex ? UniqueText.trimmed() : QString();
    task->ProxyHost = ProxyHost;
    task->ProxyPort = ProxyPort;
    task->ProxyBypass = ProxyBypass;
    task->ProxyUser = ProxyUser;
    task->ProxyPassword = ProxyPassword;
    task->UserAgent = UserAgent;
    task->HostCache = &HostCache;
    task->Workers = General.MaxConnections;
    task->Attempts = RetriesCount;
    task->Timeout = Timeout;
    task->Depth = Depth;
    task->FirstFind = FirstFind;
    task->SiteAddress = SiteURL.contains(QLatin1String("http://"), Qt::CaseInsensitive)
                            ? SiteURL
                            : QStringLiteral("http://") + SiteURL;
    // The task gets the addresses of the lists, not copies, so they must not be cleared or
    // destroyed before it has gone.
    task->SeList = &Engines;
    task->SubTasks = &SubTasks;
    task->Events = Events;
    task->ReportsConfig = config;
    task->SetBranding(General, StyleSheetFile);
    task->SearchPosTemplate = first;
    task->PageKwTemplate = second;
    task->HistoryFile = ReportFolder() + kPosDataFile;
    task->ArchiveFile = kRankArchiveFile;
    task->ErrorPage = core + QStringLiteral("ErrorCodes.htm");
    task->StopWordsFile = core + QStringLiteral("StopWords.lst");
    task->SiteFolder = ReportFolder();
    task->CorePath = core;
    task->ProfileName = ProfileName;
    task->ProfileDescription = ProfileDescription;
    task->ExcludeHelp = false;
    task->Resume = Rescan;
    task->SkipTimedOut = Rescan && AutomaticRescan;
    // Reports wait only while another automatic attempt remains. With RetriesCount 1 the first run
    // defers them, and the rescan, with no attempts left, does not.
    task->DeferReports = AutoRescan && FAttemptsLeft > 0;
    task->ReportsOwed = Rescan && FReportsOwed;
    FDeferring = task->DeferReports;
    task->JobManager = JobManager;
    task->GroupID = Group;
    task->LogList = LogList;
    QDir().mkpath(ReportFolder());

    auto link = std::make_shared<TaskLink>();
    link->Task = task.get();
    TRankingEvents *events = Events;
    // The closure holds the link itself and not this object. Clearing the pointer under the lock
    // keeps Stop from calling a task that is going, and the lock is released before TaskEnded so
    // that its handler can take it again.
    task->OnGone = [link, events] {
        {
            std::lock_guard guard(link->Lock);
            link->Task = nullptr;
        }
        if (events)
            events->TaskEnded();
    };
    FLink = link;
    if (!JobManager) {
        FLink.reset();
        // The task is dropped here without having been submitted, so it must not announce the end
        // of a run.
        task->OnGone = nullptr;
        return fail(QString(), Error);
    }
    task->NotifyManager();
    return true;
}

void TRankingRun::Stop()
{
    if (!FRunning)
        return;
    if (FLink) {
        std::lock_guard guard(FLink->Lock);
        if (FLink->Task)
            FLink->Task->StopRun();
    }
    if (JobManager)
        JobManager->KillJobs(Group, QString());
    // Ended reads this mark and then asks for no rescan. FRunning stays set until Ended, so a new
    // Start is refused in the meantime.
    FStoppedByUser = true;
    FRescanChain = false;
}

bool TRankingRun::Ended()
{
    FRunning = false;
    FLink.reset();
    // The task left its reports to the rescan that follows (as it decided).
    FReportsOwed = !FStoppedByUser && FDeferring && RescanWouldRun(true);
    return AnyUnfinished() && !FStoppedByUser;
}

bool TRankingRun::NextRescan()
{
    // With RetriesCount 2, two calls answer true and leave 1, then 0; the third answers false and
    // restores 2.
    if (FAttemptsLeft != 0) {
        --FAttemptsLeft;
        FRescanChain = true;
        return true;
    }
    FAttemptsLeft = RetriesCount;
    FRescanChain = false;
    return false;
}

bool TRankingRun::AnyUnfinished()
{
    return AnyNotDone(SubTasks);
}

bool TRankingRun::RescanWouldRun(bool Automatic)
{
    std::lock_guard guard(SubTasks.Lock);
    // If the only unfinished sub-task timed out, an automatic rescan has nothing to do, but one by
    // hand would ask it again.
    for (const TSubTaskProgress *sub : SubTasks.Items)
        if (sub && IsNotDone(sub->State) && !(Automatic && sub->State == stTimeout))
            return true;
    return false;
}

void TRankingRun::RecomputeEngineRow(int Index)
{
    std::lock_guard guard(SubTasks.Lock);
    if (Index < 0 || size_t(Index) >= SubTasks.Items.size())
        return;
    TSubTaskProgress *changed = SubTasks.Items[size_t(Index)];
    TSubTaskProgress *row = changed ? changed->Parent : nullptr;
    if (!row)
        return;
    int total = 0, done = 0, found = 0, failedRows = 0;
    bool allFinished = true, anyFailed = false, sameState = true;
    QString lastError;
    for (const TSubTaskProgress *sub : row->Children) {
        total += sub->Total;
        // Each sub-task counts at most its own total, so the row's progress cannot pass its end:
        // 60 done of 50 counts as 50.
        done += std::min(sub->Done, sub->Total);
        found += sub->FoundCount;
        const bool failed = IsErrorState(sub->State);
        if (failed) {
            ++failedRows;
            lastError = sub->StatusText;
        }
        allFinished = allFinished && (sub->State == stDone || failed);
        anyFailed = anyFailed || failed;
        sameState = sameState && sub->State == changed->State;
    }
    row->Total = total;
    row->Done = done;
    row->FoundCount = found;
    // Pages found take precedence over failures in the text. With none found and one of three
    // phrases failed, it reads "No pages found; 1 of 3 phrases failed.".
    if (found != 0)
        row->StatusText = QString::number(found) + PagesFoundText(found);
    else if (allFinished && failedRows == int(row->Children.size()) && !lastError.isEmpty())
        // Rows that could not look found nothing because they could not:
        // the engine row says why, never "No pages found.".
        row->StatusText = lastError;
    else if (allFinished && anyFailed)
        row->StatusText = QStringLiteral("No pages found; %1 of %2 phrases failed.").arg(failedRows).arg(row->Children.size());
    else if (allFinished)
        row->StatusText = QStringLiteral("No pages found.");
    else
        row->StatusText = QStringLiteral("Scanning...");
    if (anyFailed && allFinished)
        row->State = stFinishedWithErrors;
    else if (!sameState)
        row->State = stMixed;
}
