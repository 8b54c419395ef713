/*
 * Runs one ranking task: a task thread asks each planned engine and phrase through child jobs, and
 * each child walks result pages and collects the site's entries. The task may first check whether
 * an engine knows the site at all, then queues rows as room appears, and ends with the reports.
 * Children and task meet in the row list under its own Lock, in the pending counters under FLock,
 * and in the status lines. Each child points back into the task, so the task waits until its
 * counters reach zero before it ends. Windows are told of changes only by posted messages.
 */
#include "tools/ranking/engine/RancingThread.h"

#include "tools/searchengine/ClientPool.h"

#include "platform/regex/RegExpr.h"
#include "platform/text/DateTime.h"
#include "shared/zbcommon/MaxSUtils.h"

#include <QtCore/QDateTime>

namespace {

QString nowText()
{
    return zb::platform::dateTimeToStr(zb::platform::now());
}

// The record at Index, or null; the caller holds the list's lock.
TSubTaskProgress *recordAt(TSubTaskList *List, int Index)
{
    if (!List || Index < 0 || size_t(Index) >= List->Items.size())
        return nullptr;
    return List->Items[size_t(Index)];
}

// 404 and 408 have states of their own; every other code, such as the 403 of a rejected page or
// the 400 of a broken walk, becomes stError. Both callers come here only with codes of 400 and up.
int stateOfCode(int Code)
{
    if (Code == 404)
        return stNotFound;
    if (Code == 408)
        return stTimeout;
    return stError;
}

// The record and its engine row take the state.
void setState(TSubTaskProgress *Record, int State)
{
    // The caller holds the list's lock. The engine row takes the state of whichever of its rows
    // changed last, so it is no summary of them.
    Record->State = State;
    if (Record->Parent)
        Record->Parent->State = State;
}

// The entry mask ("name","start","end") marks where the results stand.
bool hasRegionMarker(const QString &Mask)
{
    // A mask whose second part is empty counts as having no marker; HandlePage then needs other
    // proof that an empty page is a result page.
    const QStringList parts = Mask.split(kTemplateSeparator);
    return parts.size() >= 2 && !parts.at(1).isEmpty();
}

// The start expression of an entry mask ("name","start","end") matches the
// page, or the mask has none. A bad expression is a page we cannot read.
bool regionFound(const QString &Mask, const QString &Text)
{
    const QStringList parts = Mask.split(kTemplateSeparator);
    if (parts.size() < 2 || parts.at(1).isEmpty())
        return true;
    try {
        zb::platform::TRegExpr re(parts.at(1));
        return re.Exec(Text);
    } catch (const zb::platform::ERegExpr &) {
        return false;
    }
}

// Atomic because tasks on different threads may take their number at the same moment.
std::atomic<int> g_taskSerial{0};

} // namespace

// Takes over the two strings that ReportsReady allocated and frees them on return, so it may be
// called once for a message. A null parameter gives an empty path.
std::pair<QString, QString> TakeReportPaths(zb::platform::WPARAM W, zb::platform::LPARAM L)
{
    std::unique_ptr<QString> first(reinterpret_cast<QString *>(W));
    std::unique_ptr<QString> second(reinterpret_cast<QString *>(L));
    return {first ? *first : QString(), second ? *second : QString()};
}

// Matches the word anywhere in the name and in any letter case, so national variants count as
// well. The answer decides which engines must take a semaphore unit before a query.
bool IsGoogleEngine(const QString &EngineName)
{
    return EngineName.contains(QLatin1String("google"), Qt::CaseInsensitive);
}

// ---- TRankingEvents ------------------------------------------------------------

void TRankingEvents::SubTaskChanged(int Index)
{
    if (Window)
        zb::platform::postMessage(Window, WM_RANK_SUBTASK_CHANGED, zb::platform::WPARAM(Index), 0);
}

void TRankingEvents::ProgressMaximum(int Maximum)
{
    if (ProgressBar)
        zb::platform::postMessage(ProgressBar, PBM_SETRANGE32, 0, zb::platform::LPARAM(Maximum));
}

void TRankingEvents::ProgressBy(int Delta)
{
    // The cast through LPARAM keeps the sign: a negative Delta, which Execute passes when more
    // entries were counted than the cap, moves the bar back.
    if (ProgressBar && Delta != 0)
        zb::platform::postMessage(ProgressBar, PBM_DELTAPOS, zb::platform::WPARAM(zb::platform::LPARAM(Delta)), 0);
}

void TRankingEvents::ReportsReady(const QString &BySearchEngine, const QString &ByPageAndKeyword)
{
    if (!Window)
        return;
    // Copies of their own: the run's strings may change or go before the
    // window reads them (two windows, two runs).
    auto *first = new QString(BySearchEngine);
    auto *second = new QString(ByPageAndKeyword);
    // The message carries the ownership of both strings. Either TakeReportPaths or this callback
    // frees them, and for one message only one of the two may run.
    zb::platform::postMessage(Window, WM_RANK_REPORTS_READY, reinterpret_cast<zb::platform::WPARAM>(first),
                              reinterpret_cast<zb::platform::LPARAM>(second), [first, second] {
                                  delete first;
                                  delete second;
                              });
}

void TRankingEvents::TaskEnded()
{
    if (Window)
        zb::platform::postMessage(Window, WM_RANK_TASK_ENDED, 0, 0);
}

// ---- TRancAnaliseThread ----------------------------------------------------------

TRancAnaliseThread::TRancAnaliseThread() = default;

TRancAnaliseThread::~TRancAnaliseThread()
{
    // Covers a child that was given a unit but went before Execute ran; otherwise that unit would
    // be lost to the other rows.
    ReleaseUnit();
}

void TRancAnaliseThread::ReleaseUnit()
{
    // The exchange lets only the first caller release. Execute's guard and the destructor both
    // come here, and a second release would hand out a unit nobody had taken.
    if (HoldsUnit.exchange(false) && Unit)
        Unit->release(1);
}

void TRancAnaliseThread::Execute()
{
    // Each Execute counts its pages and entries from zero, and a row is marked as cached only by
    // pages of this walk.
    PageNumber = 0;
    Total = 0;
    FromCache = false;
    struct UnitGuard
    {
        TRancAnaliseThread *Job;
        // Gives the unit back on every way out, early returns included, so a waiting row need not
        // wait for this object to be destroyed.
        ~UnitGuard() { Job->ReleaseUnit(); }
    } unitGuard{this};
    if (CheckStopped())
        return;
    // Read before the walk, so the last progress step is measured against the cap the job was
    // planned with, even if the walk changes ResultCap.
    const int capBefore = ResultCap;
    if (!IndexCheck)
        UpdateSubTask(false);
    try {
        TMaxThread::Execute();
    } catch (const std::exception &e) {
        // A walk that breaks off (an address that cannot be joined, ...) is
        // an error of this row, never a finished one.
        if (Status < 400) {
            // Set only when no error stands yet: a more exact code, such as the 403 of rejectPage,
            // is kept.
            Status = 400;
            Reason = QString::fromUtf8(e.what());
            if (StatusList)
                StatusList->Set(StatusRow, QStringLiteral("400"));
        }
    }
    // Asks the worker rather than CheckStopped: rejectPage cancels its own job, and its 403 must
    // still reach the row through the final update below.
    if (zb::common::JobStopped(Worker))
        return;
    if (IndexCheck) {
        if (IndexFound && IndexLock) {
            // The list goes to the task's slot for this engine under the task's lock; the task
            // reads it after the checks have ended, and an empty list means the site was not
            // found.
            std::lock_guard guard(*IndexLock);
            *IndexFound = FFound;
        }
    } else {
        UpdateSubTask(true);
    }
    // Brings the job's share of the bar to exactly its cap. With a cap of 50 and two pages of 10
    // entries, HandlePage has moved it by 20 and this adds 30.
    if (Events)
        Events->ProgressBy(capBefore - Total);
}

void TRancAnaliseThread::Progress(THttpCli *)
{
    // PageNumber counts the pages already handled, so the page being fetched is one more.
    LogPrefix = QStringLiteral("Retrieved  page %1 from %2 (%3) - ").arg(PageNumber + 1).arg(EngineMainURL, QueryText);
    LogLine = LogPrefix + QStringLiteral("%1 bytes  on %2").arg(BlockSize).arg(nowText());
}

// Takes one fetched page: it first proves that this is a result page, then counts the site's
// entries, then decides whether the walk goes on. A page that fails the proof goes to rejectPage
// and adds nothing to Total.
void TRancAnaliseThread::HandlePage(TRetPage *PageReader, const QString &Text, bool &Stop, int PageIndex)
{
    if (CheckStopped()) {
        Stop = true;
        return;
    }
    // PageIndex starts at 0, so after this line PageNumber is both the page's number as shown and
    // the count of pages handled.
    PageNumber = PageIndex + 1;
    AddJobLine(this, QStringLiteral("search engine results page - %1 analysis started on %2").arg(PageNumber).arg(nowText()));
    if (CheckTotal && !TotalExpression.isEmpty())
        ParseTotal(Text);
    // ParsRe works on this copy; Text stays whole because ShowsTotal may need to search the full
    // page later.
    QString region = Text;
    QString expression;
    bool readable = regionFound(EntryMask, Text);
    if (readable) {
        try {
            expression = ParsRe(EntryMask, region);
            // Compiled here only as a test, so that a bad entry expression rejects the page
            // instead of breaking off the analysis.
            zb::platform::TRegExpr(expression).Compile();
        } catch (const zb::platform::ERegExpr &) {
            readable = false;
        }
    }
    if (!readable) {
        rejectPage(PageReader, Stop);
        return;
    }
    TRancAnaliser analiser;
    analiser.PageText = region;
    analiser.EntryExpression = expression;
    // "http://host/" must match entries shown as "http://host" too: the
    // reader compares the site with the entry's address as a prefix.
    QString site = SiteAddress;
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    analiser.SetSite(site);
    analiser.FirstFind = FirstFind;
    analiser.Cap = ResultCap;
    AddJobLine(this, QStringLiteral("Checking  URL rank: ") + SiteAddress);
    int page = PageIndex;
    int onPage = 0;
    // Total still holds the entries of the earlier pages here; this page's count is added only
    // after the page has been accepted.
    if (!CheckStopped())
        analiser.FindSiteEntries(page, Total, Stop, &FFound, onPage);
    if (onPage == 0 && !hasRegionMarker(EntryMask) && !ShowsTotal(Text)) {
        // Without region markers only the entries, or the engine's count of
        // results ("of 0 pages"), show that this is a result page at all: an
        // empty page that shows neither (a check for robots) is no answer.
        rejectPage(PageReader, Stop);
        return;
    }
    // Must be set before UpdateSubTask, which adds it to the row's Done.
    EntriesOnLastPage = onPage;
    Total += onPage;
    AddJobLine(this, QStringLiteral("%1 entry(ies) found on search engine results page - %2").arg(onPage).arg(PageNumber));
    AddJobLine(this, QStringLiteral("search engine results page - %1 analysis finished on %2").arg(PageNumber).arg(nowText()));
    if (!CheckStopped()) {
        if (Events)
            Events->ProgressBy(onPage);
        if (!IndexCheck)
            UpdateSubTask(false);
    }
    // One page from the cache is enough to mark the whole row as cached.
    if (PageReader && PageReader->CachedPages > 0)
        FromCache = true;
    // A page without entries ends the walk, since it is taken as the end of the results. An index
    // check sets FirstPageOnly and so ends here after one page.
    if (CheckStopped() || FirstPageOnly || onPage == 0)
        Stop = true;
}

// Changes only the row's text; its state, its entries and its progress stay as they were.
void TRancAnaliseThread::RetryStarted()
{
    if (IndexCheck || !SubTasks)
        return;
    {
        std::lock_guard guard(SubTasks->Lock);
        TSubTaskProgress *record = recordAt(SubTasks, SubTaskIndex);
        if (!record)
            return;
        // Attempt counts from 0: on the first page with Attempt 1 of 3 the text is "Scanning page
        // 1 - retrying (2 of 3)".
        record->StatusText = QStringLiteral("Scanning page %1 - retrying (%2 of %3)")
                                 .arg(PageNumber + 1)
                                 .arg(Attempt + 1)
                                 .arg(Attempts > 0 ? Attempts : 1);
    }
    // Posted after the lock is released, so a window that reacts at once does not find the list
    // held by this thread.
    if (Events)
        Events->SubTaskChanged(SubTaskIndex);
}

bool TRancAnaliseThread::ShowsTotal(const QString &Text) const
{
    if (TotalExpression.isEmpty())
        return false;
    try {
        zb::platform::TRegExpr re(TotalExpression);
        return re.Exec(Text);
    } catch (const zb::platform::ERegExpr &) {
        // A bad expression proves nothing, so it counts as no total shown, and an empty page
        // without region markers is then rejected.
        return false;
    }
}

void TRancAnaliseThread::rejectPage(TRetPage *PageReader, bool &Stop)
{
    // A blocked page (a check for robots, a changed layout) says nothing
    // about the site's place: the row fails, the history keeps the place and
    // the page never enters the same-day cache.
    Unrecognised = true;
    Status = 403;
    Reason = QStringLiteral("result page not recognised");
    if (StatusList)
        StatusList->Set(StatusRow, QStringLiteral("403"));
    if (PageReader)
        PageReader->PageRejected = true;
    EntriesOnLastPage = 0;
    Cancel();
    Stop = true;
}

// Copies the walk's result so far into the row, under the list's lock. Without Final it is a step
// between pages; with Final it settles the row. An index check has no row and leaves at once.
void TRancAnaliseThread::UpdateSubTask(bool Final)
{
    if (IndexCheck || !SubTasks)
        return;
    {
        std::lock_guard guard(SubTasks->Lock);
        TSubTaskProgress *record = recordAt(SubTasks, SubTaskIndex);
        if (!record)
            return;
        // The walk's own entries: a rerun row starts from none.
        record->FoundList = FFound;
        // One zero for each found entry, so the two lists keep the same length.
        record->FoundPrevious.assign(size_t(FFound.size()), 0);
        const int found = int(FFound.size());
        record->FoundCount = found;
        record->Total = ResultCap;
        // Added page by page only while the walk runs; a final call adds nothing, as the last page
        // was counted already and a good end sets Done to Total.
        if (!Final)
            record->Done += EntriesOnLastPage;
        // An error wins over what was found: if page 1 gave three entries and page 2 failed, the
        // row shows the error although FoundList keeps the three.
        if (Status >= 400) {
            record->FromCache = false;
            setState(record, stateOfCode(Status));
            record->StatusText = QStringLiteral("Error - %1 (%2)").arg(Status).arg(Reason);
        } else if (Final) {
            record->StatusText = found == 0 ? QStringLiteral("No pages found.") : QString::number(found) + PagesFoundText(found);
            record->FromCache = FromCache;
            if (FromCache)
                record->StatusText += QStringLiteral(" (from today's cache)");
            setState(record, stDone);
            record->Done = record->Total;
        } else {
            // After the first page PageNumber is 1, so the text names page 2, the one asked next.
            record->StatusText = QStringLiteral("Scanning page %1").arg(PageNumber + 1);
            if (EntriesOnLastPage > 0 && found != 0)
                record->StatusText += QStringLiteral(" (%1%2)").arg(found).arg(PagesFoundText(found));
            setState(record, stScanning);
        }
    }
    if (Events)
        Events->SubTaskChanged(SubTaskIndex);
}

// ---- TRancingThread ---------------------------------------------------------------

TRancingThread::TRancingThread() = default;

TRancingThread::~TRancingThread()
{
    // An exception that left a destructor would end the program, so whatever OnGone throws is
    // dropped here.
    if (OnGone) {
        try {
            OnGone();
        } catch (...) {
        }
    }
}

void TRancingThread::PreloadHistory()
{
    // A second call starts no second read while the first is still held.
    if (!HistoryFile.isEmpty() && !FHistoryPreload)
        FHistoryPreload = std::make_unique<THistoryPreload>(HistoryFile);
}

std::unique_ptr<TInfoStorage> TRancingThread::TakePreloadedHistory()
{
    if (!FHistoryPreload)
        return nullptr;
    // Waits for the read to end. The preload is dropped afterwards in either case, so a later call
    // answers null; on null the caller has to read the file itself.
    std::unique_ptr<TInfoStorage> store = FHistoryPreload->Take();
    FHistoryPreload.reset();
    return store;
}

void TRancingThread::WaitPreloadedHistory()
{
    // Unlike TakePreloadedHistory this leaves the preload in place, so the store can still be
    // taken.
    if (FHistoryPreload)
        FHistoryPreload->Wait();
}

void TRancingThread::StopRun()
{
    // Cancelled before the event is set, so a task woken by the event already sees the cancel.
    Cancel();
    QString name;
    {
        std::lock_guard guard(FLock);
        name = FEventName;
    }
    if (name.isEmpty())
        return;  // not started: it sees the cancel before it waits
    // Opened by name instead of through FEvent, because the task's own thread creates and frees
    // that object without a lock. If the event is not there, the cancel alone has to do.
    if (auto event = zb::platform::Event::open(name))
        event->set();
}

void TRancingThread::log(const QString &Text)
{
    if (LogList)
        LogList->Post(Text);
}

bool TRancingThread::deferred(const QString &EngineName) const
{
    return IsGoogleEngine(EngineName);
}

// Called when a child is destroyed, so the counters hold the children that exist, not just those
// at work. FEngineJobs counts ranking rows only; checks do not use up an engine's share.
void TRancingThread::childGone(bool IndexCheck, int EngineIndex)
{
    std::lock_guard guard(FLock);
    if (IndexCheck) {
        --FPendingChecks;
    } else {
        --FPendingJobs;
        if (EngineIndex >= 0 && size_t(EngineIndex) < FEngineJobs.size())
            --FEngineJobs[size_t(EngineIndex)];
    }
}

// Sets what checks and ranking rows have in common. QueryText is the only query difference: the
// row's phrase, or UniqueText for a check.
void TRancingThread::fillChild(TRancAnaliseThread &Child, int EngineIndex, const QString &QueryText)
{
    const TSearchEngineStru *engine = SeList->Items(EngineIndex);
    CopySettingsTo(Child);
    Child.Host = Host;
    Child.SiteID = SiteID;
    Child.EventName = FEventName;
    Child.JobManager = JobManager;
    Child.GroupID = GroupID;
    Child.QueryTemplate = engine->SearchURL;
    Child.EntryMask = engine->SearchMask;
    Child.EngineName = engine->Name;
    Child.EngineMainURL = engine->MainURL;
    Child.CheckTotal = engine->CheckTotal;
    Child.TotalExpression = engine->LinkPopMask;
    Child.QueryText = QueryText;
    Child.SiteAddress = SiteAddress;
    // The same Depth that plannedProgress counts for each child, which makes the bar end at its
    // maximum.
    Child.ResultCap = Depth;
    Child.FirstFind = FirstFind;
    Child.EngineIndex = EngineIndex;
    Child.ClientKey = engine->Name;
    Child.Events = Events;
    Child.SubTasks = SubTasks;
}

void TRancingThread::enqueue(TRancAnaliseThread &Child, bool IndexCheck, bool SubmitNow)
{
    const int engine = Child.EngineIndex;
    // The callback holds a pointer to this task, so the task must outlive every child; the waiting
    // loops see to that.
    Child.OnDestroy = [this, IndexCheck, engine](TJobThread *) { childGone(IndexCheck, engine); };
    FTotal += Depth;
    {
        // Raised before the child is queued: it may go at once.
        std::lock_guard guard(FLock);
        ++(IndexCheck ? FPendingChecks : FPendingJobs);
        if (!IndexCheck && engine >= 0 && size_t(engine) < FEngineJobs.size())
            ++FEngineJobs[size_t(engine)];
    }
    // With SubmitNow false the child is counted but not queued: the caller gives it a semaphore
    // unit first and then calls NotifyManager itself.
    if (SubmitNow)
        Child.NotifyManager();
}

zb::com::ComPtr<TRancAnaliseThread> TRancingThread::CreateRankJob(int SubTaskIndex, int EngineIndex, bool SubmitNow,
                                                                  bool FirstPageOnly, const QString &QueryText)
{
    auto child = zb::com::makeObject<TRancAnaliseThread>();
    fillChild(*child, EngineIndex, QueryText);
    child->StatusList = &FStatusLines;
    // The status lines have one line for each row of the list, so the row's index serves both.
    child->StatusRow = SubTaskIndex;
    child->SubTaskIndex = SubTaskIndex;
    child->FirstPageOnly = FirstPageOnly;
    enqueue(*child, false, SubmitNow);
    return child;
}

zb::com::ComPtr<TRancAnaliseThread> TRancingThread::CreateCheckJob(int EngineIndex, bool SubmitNow)
{
    auto child = zb::com::makeObject<TRancAnaliseThread>();
    fillChild(*child, EngineIndex, UniqueText);
    child->StatusList = &FIndexLines;
    child->StatusRow = EngineIndex;
    child->IndexCheck = true;
    // One page is enough, as the check only asks whether the engine shows any entry of the site.
    child->FirstPageOnly = true;
    // Points into the vector, which must not change its size while a check is alive; Execute sizes
    // it before the first one is made.
    child->IndexFound = &FIndexFound[size_t(EngineIndex)];
    child->IndexLock = &FIndexLock;
    enqueue(*child, true, SubmitNow);
    return child;
}

// Settles a row without a query. A code below 400 gives a finished row with no pages, as with the
// 200 Execute passes for a site that is not indexed; 408 gives stTimeout. The progress bar is left
// to the caller.
void TRancingThread::FailSubTask(int Code, int SubTaskIndex)
{
    if (!SubTasks)
        return;
    {
        std::lock_guard guard(SubTasks->Lock);
        TSubTaskProgress *record = recordAt(SubTasks, SubTaskIndex);
        if (!record)
            return;
        record->FoundCount = 0;
        record->FoundList.clear();
        record->FoundPrevious.clear();
        record->FromCache = false;
        if (Code < 400) {
            record->StatusText = QStringLiteral("No pages found.");
            setState(record, stDone);
            record->Done = record->Total;
        } else {
            record->StatusText = QStringLiteral("Error - %1").arg(Code);
            setState(record, stateOfCode(Code));
        }
    }
    if (Events)
        Events->SubTaskChanged(SubTaskIndex);
}

// Counts the children that will run or be settled, times Depth: 3 checks and 20 rows at depth 50
// give 1150. On Resume it leaves out the same rows that Execute passes over; if the two tests
// differ, the bar ends short or too far.
int TRancingThread::plannedProgress(int Engines) const
{
    int children = !UniqueText.isEmpty() && !Resume ? Engines : 0;
    if (SubTasks) {
        std::lock_guard guard(SubTasks->Lock);
        for (const TSubTaskProgress *sub : SubTasks->Items) {
            if (!sub || (Resume && !IsNotDone(sub->State)) || (Resume && SkipTimedOut && sub->State == stTimeout))
                continue;
            ++children;
        }
    }
    return children * Depth;
}

void TRancingThread::waitForChildren(int &Pending, std::deque<zb::com::ComPtr<TRancAnaliseThread>> &Deferred)
{
    for (;;) {
        {
            std::lock_guard guard(FLock);
            if (Pending <= 0)
                break;
        }
        // FLock is free here on purpose: dropping a child runs childGone, which takes that lock.
        if (CheckStopped()) {
            // Children never queued go without a query; their going lowers
            // the counter and sets the event.
            while (!Deferred.empty())
                Deferred.pop_front();
        }
        // The order matters: index 0 is the event and index 1, tested below, is the semaphore.
        std::vector<zb::platform::Waitable *> handles{FEvent.get()};
        // The semaphore only while a child waits for a unit: a unit taken
        // with nothing to queue would be held for nothing.
        if (!Deferred.empty())
            handles.push_back(FSemaphore.get());
        // The time limit makes the loop look for a stop even if no event arrives.
        const zb::platform::WaitAnyResult woke = zb::platform::waitForAnyObject(handles, kStopCheckMs);
        // The semaphore is in the list only when Deferred has a child, so front() is valid. Waking
        // on it has taken a unit, which must now go to a child or back.
        if (woke.index == 1) {
            zb::com::ComPtr<TRancAnaliseThread> child = Deferred.front();
            Deferred.pop_front();
            if (CheckStopped()) {
                FSemaphore->release(1);
            } else {
                child->Unit = FSemaphore;
                // Both fields are set before NotifyManager, because the child may run and release
                // its unit at once.
                child->HoldsUnit = true;
                child->NotifyManager();
            }
        }
    }
}

// Takes the next row of the engines that need a unit, in turn, so one with many rows does not hold
// back the others. When none is left it answers false and leaves both arguments alone.
bool TRancingThread::takeDeferredRow(int &SubTaskIndex, int &EngineIndex)
{
    const size_t engines = FPlanned.size();
    for (size_t k = 0; k < engines; ++k) {
        // With three engines and FNextDeferred at 2 the order is 2, 0, 1. FNextDeferred may equal
        // the number of engines; the remainder brings it back to 0.
        const size_t t = (FNextDeferred + k) % engines;
        if (FPlanned[t].empty() || !deferred(SeList->Items(int(t))->Name))
            continue;
        SubTaskIndex = FPlanned[t].front();
        FPlanned[t].pop_front();
        EngineIndex = int(t);
        FNextDeferred = t + 1;
        return true;
    }
    return false;
}

// Makes rows into jobs only when there is room: up to FEngineShare at a time for an ordinary
// engine, one for each semaphore unit for a deferred one. After a stop it plans nothing more but
// still waits for the jobs already made.
void TRancingThread::runPlannedRows()
{
    const int engines = int(FPlanned.size());
    const auto phraseOf = [this](int SubTaskIndex) {
        std::lock_guard guard(SubTasks->Lock);
        const TSubTaskProgress *sub = recordAt(SubTasks, SubTaskIndex);
        return sub ? sub->KeywordPhrase : QString();
    };
    for (;;) {
        bool waitingForUnit = false;
        if (CheckStopped()) {
            // Rows never made into jobs are never asked.
            for (auto &rows : FPlanned)
                rows.clear();
        }
        for (int t = 0; t < engines; ++t) {
            std::deque<int> &rows = FPlanned[size_t(t)];
            if (rows.empty())
                continue;
            if (deferred(SeList->Items(t)->Name)) {
                waitingForUnit = true;
                continue;
            }
            for (;;) {
                {
                    // Held only for the test, since CreateRankJob takes FLock again in enqueue.
                    // With a share of 2 and five rows, two are queued and the third waits until
                    // childGone lowers the count.
                    std::lock_guard guard(FLock);
                    if (rows.empty() || FEngineJobs[size_t(t)] >= FEngineShare)
                        break;
                }
                const int v = rows.front();
                rows.pop_front();
                CreateRankJob(v, t, true, false, phraseOf(v));
            }
        }
        {
            std::lock_guard guard(FLock);
            // The loop ends only when no job is alive and no row is planned; either alone would
            // leave rows unasked or children pointing to a finished task.
            if (FPendingJobs <= 0) {
                bool planned = false;
                for (const auto &rows : FPlanned)
                    planned = planned || !rows.empty();
                if (!planned)
                    break;
            }
        }
        std::vector<zb::platform::Waitable *> handles{FEvent.get()};
        // The semaphore only while a row waits for a unit: a unit taken with
        // nothing to queue would be held for nothing.
        if (waitingForUnit)
            handles.push_back(FSemaphore.get());
        const zb::platform::WaitAnyResult woke = zb::platform::waitForAnyObject(handles, kStopCheckMs);
        if (woke.index == 1) {
            int v = -1, t = -1;
            // The unit taken by the wait goes back if the run has stopped or no row needs it.
            if (CheckStopped() || !takeDeferredRow(v, t)) {
                FSemaphore->release(1);
            } else {
                auto child = CreateRankJob(v, t, false, false, phraseOf(v));
                child->Unit = FSemaphore;
                child->HoldsUnit = true;
                child->NotifyManager();
            }
        }
    }
}

void TRancingThread::Execute()
{
    // The history is read while the engines are asked: the reports at the
    // end need not wait for it.
    PreloadHistory();
    // Opened by name, so tasks that use the same name share one allowance of units.
    FSemaphore = std::make_shared<zb::platform::Semaphore>(kGoogleSemaphore, kGoogleQueries, kGoogleQueries);
    {
        std::lock_guard guard(FLock);
        FPendingChecks = 0;
        FPendingJobs = 0;
    }
    FTotal = 0;
    // A text of blanks becomes empty and so means that no index check is wanted.
    UniqueText = UniqueText.trimmed();
    const int engines = SeList ? SeList->Count() : 0;
    {
        std::lock_guard guard(FLock);
        FPlanned.assign(size_t(engines), std::deque<int>());
        FEngineJobs.assign(size_t(engines), 0);
        FNextDeferred = 0;
    }
    const int workers = Workers > 0 ? Workers : 8;
    // Workers divided by engines, rounded up, but at least 2: 8 workers and 3 engines give 3, 8
    // workers and 10 engines give 2. Without engines it is the number of workers.
    FEngineShare = qMax(2, engines > 0 ? (workers + engines - 1) / engines : workers);
    // One pool of kept-alive clients for the run, a share's worth an engine.
    Clients = std::make_shared<TClientPool>(FEngineShare);
    FIndexFound.assign(size_t(engines), QStringList());
    for (int i = 0; i < engines; ++i)
        FIndexLines.Add();
    // Unique among the tasks of the process, even of one window in one second.
    const QString eventName = QStringLiteral("_RankingerEvent_%1_%2_%3")
                                  .arg(quint64(GroupID))
                                  .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")))
                                  .arg(++g_taskSerial);
    {
        // StopRun reads the name from another thread under this lock.
        std::lock_guard guard(FLock);
        FEventName = eventName;
    }
    Message = QStringLiteral("The task started(rank URL - %1 by keywords - %2) on %3")
                  .arg(SiteAddress, QString(Keywords).replace(QStringLiteral("_@@@_"), QStringLiteral(", ")), nowText());
    log(Message);
    const int subTaskCount = SubTasks ? int(SubTasks->Items.size()) : 0;
    for (int i = 0; i < subTaskCount; ++i)
        FStatusLines.Add();
    FFoundPerEngine.assign(size_t(engines), 0);
    // Made before any child, since fillChild passes its name on.
    FEvent = std::make_unique<zb::platform::Event>(FEventName, false, false);
    // The whole run's range at once: every check and every row advances it
    // by the depth, whether it asks its engine or settles without a query.
    if (Events)
        Events->ProgressMaximum(plannedProgress(engines));

    // A resumed run makes no check; it chooses its rows by their state alone.
    if (!UniqueText.isEmpty() && !Resume && engines > 0) {
        Message = QStringLiteral("Started to search for site entries in search engine database on ") + nowText();
        log(Message);
        try {
            for (int t = 0; t < engines; ++t) {
                const bool later = deferred(SeList->Items(t)->Name);
                auto child = CreateCheckJob(t, !later);
                if (later)
                    FDeferredChecks.push_back(child);
            }
            waitForChildren(FPendingChecks, FDeferredChecks);
        } catch (...) {
            if (Host)
                Host->Talk(QStringLiteral("Ranking"), SiteID,
                           QStringLiteral("Fatal indexation check error ! Task will be terminated !"), 1,
                           zb::platform::now());
            // Cancelled first, so the wait below gives up quickly. Checks already queued still
            // point into this task and must be gone before it goes on.
            Cancel();
            FDeferredChecks.clear();
            waitForChildren(FPendingChecks, FDeferredChecks);
        }
        if (!Cancelled()) {
            Message = QStringLiteral("Site indexation check successfully done on ") + nowText();
            log(Message);
        }
    }
    // Clears a signal left over from the checks, so it does not wake the wait for the ranking
    // rows.
    FEvent->reset();

    if (!CheckStopped()) {
        for (int t = 0; t < engines; ++t) {
            TSearchEngineStru *engine = SeList->Items(t);
            // An empty line means the check met no error. Otherwise it holds the error, which is
            // passed on to each of the engine's rows.
            const QString indexLine = FIndexLines.Text(t);
            bool indexed = false;
            {
                std::lock_guard guard(FIndexLock);
                indexed = !FIndexFound[size_t(t)].isEmpty();
            }
            for (TSubTaskProgress *sub : engine->SubTasks) {
                if (!sub)
                    continue;
                const int v = sub->Index;
                bool run = false;
                if (Resume) {
                    std::lock_guard guard(SubTasks->Lock);
                    run = IsNotDone(sub->State);
                    if (!run)
                        continue;
                    if (SkipTimedOut && sub->State == stTimeout) {
                        // Its engine let every attempt run out: asked again
                        // at once it would hold the run as long again.
                        FStatusLines.Set(v, QStringLiteral("408"));
                        // The bar is not moved, because plannedProgress did not count this row.
                        continue;
                    }
                } else if (UniqueText.isEmpty() || (indexLine.isEmpty() && indexed)) {
                    // Without a check every row runs; with one, only rows of an engine that
                    // answered without error and showed the site.
                    run = true;
                }
                if (run) {
                    FPlanned[size_t(t)].push_back(v);
                } else if (!indexLine.isEmpty()) {
                    FStatusLines.Set(v, indexLine);
                    bool numeric = false;
                    const int code = indexLine.toInt(&numeric);
                    // A line of "403" fails the row with 403; a line that is not a number counts
                    // as 400.
                    FailSubTask(numeric ? code : 400, v);
                    if (Events)
                        Events->ProgressBy(Depth);
                } else {
                    // The engine has not indexed the site: nothing to ask it.
                    FailSubTask(200, v);
                    if (Events)
                        Events->ProgressBy(Depth);
                }
            }
        }
    }
    // Called after a stop too: with nothing planned and no job alive it returns at once.
    runPlannedRows();
    FReportsDeferred = false;
    if (!CheckStopped() && DeferReports) {
        // Rows an automatic rescan redoes (not those that timed out): the
        // chain's last run merges the history and files the reports.
        std::lock_guard guard(SubTasks->Lock);
        for (const TSubTaskProgress *sub : SubTasks->Items)
            if (sub && IsNotDone(sub->State) && sub->State != stTimeout)
                FReportsDeferred = true;
    }
    if (FReportsDeferred) {
        log(QStringLiteral("The reports follow the automatic rescan of the failed rows"));
    } else if (CheckStopped() && ReportsOwed) {
        // The chain's earlier runs found pages that no report took in yet:
        // the history keeps them (the reports are not filed: stopped).
        try {
            BuildReports();
        } catch (const std::exception &) {
        }
    } else if (!CheckStopped()) {
        try {
            BuildReports();
        } catch (const std::exception &e) {
            if (Host)
                Host->Talk(QStringLiteral("Ranking"), SiteID, QString::fromUtf8(e.what()), 1, zb::platform::now());
            // A failed report counts as a broken-off task, so the closing message below does not
            // say that it finished.
            Cancel();
        }
    }
    Message = (Cancelled() ? QStringLiteral("Successful task termination on ")
                           : QStringLiteral("The task successfully finished on "))
              + nowText();
    log(Message);
    // Freed only here, after the last wait that uses them.
    FEvent.reset();
    FSemaphore.reset();
}
