/*
 * Runs one search at a time on worker threads and puts its rows into a table owned by the main
 * thread. Start queues a watchdog job, which queues the request job; the request sends the
 * command, and a callback stores the parsed answer under a lock. A last main-thread step then
 * copies the answer into the table. The busy flag spans the whole run, and a generation number
 * tells a leftover request from the current one.
 */
#include "tools/keywords/engine/KeywordSearch.h"

#include "platform/com/ErrorInfo.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/uOle.h"

#include <QtCore/QThread>

namespace zb::keywords {

using zb::dataset::DataSet;

void CreateResultsTable(DataSet &Table)
{
    if (Table.Active()) {
        // The sort index is dropped before closing, so the rebuilt table starts in the order of
        // the answer and not in the last one clicked.
        if (!Table.IndexName().isEmpty())
            Table.SetIndexName(QString());
        Table.Close();
    }
    // Fields are defined on the first call only; later calls recreate the table from the same
    // definitions.
    if (Table.FieldCount() == 0) {
        Table.FieldDefs().Clear();
        Table.FieldDefs().Add(QStringLiteral("No"), zb::dataset::ftInteger);
        Table.FieldDefs().Add(QStringLiteral("Phrase"), zb::dataset::ftString, kResultPhraseSize);
        Table.FieldDefs().Add(QStringLiteral("Count"), zb::dataset::ftInteger);
    }
    Table.CreateDataSet();
    Table.FieldByName(QStringLiteral("Count"))->DisplayFormat = QStringLiteral("###,###,###");
}

void FillResults(DataSet &Table, const QList<KeywordRow> &Rows)
{
    // Keeps attached grids from redrawing for each appended row. The values below follow the order
    // of the fields: No, Phrase, Count.
    Table.DisableControls();
    for (const KeywordRow &r : Rows)
        Table.AppendRecord({r.No, r.Phrase, CountField(r.Count)});
    Table.EnableControls();
    Table.First();
}

void SortResults(DataSet &Table, const QString &FieldName, bool Descending)
{
    const QString name = QStringLiteral("Dynamic");
    // The index is taken out of use before it is deleted, and deleted because the same name is
    // reused for another field or direction.
    if (!Table.IndexName().isEmpty())
        Table.SetIndexName(QString());
    if (Table.IndexDefs().Find(name))
        Table.DeleteIndex(name);
    Table.AddIndex(name, FieldName,
                   Descending ? zb::dataset::IndexOptions(zb::dataset::ixDescending)
                              : zb::dataset::IndexOptions(zb::dataset::ixCaseInsensitive));
    Table.SetIndexName(name);
}

// The table is created at once, so a grid has its columns before the first search.
TKeywordSearch::TKeywordSearch(SearchWindow *Window, zb::common::MainThreadCaller *Caller)
    : m_window(Window), m_caller(Caller)
{
    CreateResultsTable(m_results);
}

// Defined here because the header only forward-declares TTormelMain, and destroying the unique_ptr
// needs the complete type.
TKeywordSearch::~TKeywordSearch() = default;

bool TKeywordSearch::Start(IJobManager *Jobs, JobGroupId Group, const QString &Option)
{
    if (m_busy.load() || !Jobs)
        return false;
    // The component is made on the first request and kept. m_tormel is assigned last, so if a step
    // here throws, the search stays idle and the next Start tries again.
    if (!m_tormel) {
        auto tormel = std::make_unique<TTormelMain>();
        m_service = zb::com::ComPtr<ITormel>(tormel->DefaultInterface());
        m_sinkId = reinterpret_cast<std::uintptr_t>(tormel->SinkInterface());
        m_tormel = std::move(tormel);
    }
    m_option = Option;
    // A Stop of an earlier request does not silence this one's failures.
    m_stopped = false;
    // The flag and the generation are set before the job is queued, since the watchdog may start
    // immediately: it leaves its loop when not busy, and the request takes its number from
    // m_generation.
    m_busy = true;
    ++m_generation;
    auto control = zb::com::makeObject<TQorvikControl>(shared_from_this(), Jobs, Group);
    if (Jobs->AddJob(Group, control.get(), QVariant(), QStringLiteral("Request"), QVariant()).isEmpty()) {
        // The group is being killed: nothing runs, nothing is busy.
        m_busy = false;
        return false;
    }
    return true;
}

void TKeywordSearch::Stop()
{
    // Set before the abort, so that when the aborted call fails on the worker, RunRequest already
    // sees the stop and does not report it as a failure.
    m_stopped = true;
    AbortCommand();
}

void TKeywordSearch::Finalize()
{
    m_busy = false;
}

QString TKeywordSearch::FinalStatus() const
{
    // The qualified name is needed: inside the class, FinalStatus alone would find this method and
    // not the free function.
    return zb::keywords::FinalStatus(m_results.Active() && m_results.RecordCount() > 0, Total(), m_error.load(),
                                     m_stopped.load(), Failure());
}

// Locks because the request's worker writes the text while the main thread may read it. The mutex
// is not recursive, so do not call this or Total with m_lock held.
QString TKeywordSearch::Failure() const
{
    QMutexLocker g(&m_lock);
    return m_failure;
}

QString TKeywordSearch::Total() const
{
    QMutexLocker g(&m_lock);
    return m_total;
}

void TKeywordSearch::AbortCommand()
{
    if (m_service)
        m_service->Abort(m_sinkId);
}

void TKeywordSearch::inMainThread(TBaseThread *Thread, const std::function<void()> &Call)
{
    if (m_caller)
        m_caller->RunInMainThread(Thread, Call);
    else
        zb::common::MainThreadCaller().RunInMainThread(Thread, Call);
}

void TKeywordSearch::talk(TBaseThread *Thread, const QString &Message)
{
    inMainThread(Thread, [this, Message] { m_window->Talk(Message, 0); });
}

void TKeywordSearch::RunWatchdog(TBaseThread *Thread, IJobManager *Jobs, JobGroupId Group)
{
    auto request = zb::com::makeObject<TQorvikRequest>(shared_from_this());
    if (Jobs->AddJob(Group, request.get(), QVariant(), QStringLiteral("Request"), QVariant()).isEmpty())
        return; // the group is being killed; the request's end clears the busy flag
    // Gives up this reference, so that the job manager alone decides how long the request lives.
    // If the request is dropped before it runs, its destructor clears the busy flag; holding on to
    // it here would delay that while the loop below waits for the flag.
    request = nullptr;
    // The command is aborted once: a stopped worker stays stopped.
    bool aborted = false;
    while (m_busy.load()) {
        if (zb::common::JobStopped(Thread) && !aborted) {
            AbortCommand();
            aborted = true;
        }
        if (aborted)
            break;
        QThread::msleep(kWatchdogStepMs);
    }
}

void TKeywordSearch::RunRequest(TBaseThread *Thread, quint64 generation)
{
    // The table is rebuilt in the main thread, where the grid reads it. The worker itself does not
    // touch m_results.
    inMainThread(Thread, [this] {
        m_window->ShowRequestBusy();
        CreateResultsTable(m_results);
        m_window->ShowResults();
    });
    {
        // Forgets the previous answer, so a request that fails leaves the table empty instead of
        // showing old rows. The total is kept.
        QMutexLocker g(&m_lock);
        m_answer.clear();
        m_answered = false;
        m_failure.clear();
    }
    // Started after the window's busy display, so that step is not counted in the search time.
    m_started.start();
    m_error = 0;

    // The answer reaches the sink on this worker before the call returns.
    m_tormel->OnCommandComplete = [this](QObject *, QString &Command, QStringList &Answer) {
        if (Command.compare(kSearchCommand, Qt::CaseInsensitive) != 0)
            return;
        // Total takes the lock itself, so it is read before the lock below. The parser starts from
        // the previous total.
        QString total = Total();
        QList<KeywordRow> rows = ReadSearchAnswer(Answer, total);
        QMutexLocker g(&m_lock);
        m_total = total;
        m_answer = std::move(rows);
        m_answered = true;
    };
    m_tormel->OnCommandAborted = nullptr;
    try {
        m_service->Set_DataEventsEnabled(true);
        try {
            m_tormel->Communicate(kSearchCommand, m_option, false);
        } catch (...) {
            // Events are switched off on the failing path too, and the exception then goes on to
            // the handlers below.
            m_service->Set_DataEventsEnabled(false);
            throw;
        }
        m_service->Set_DataEventsEnabled(false);
    } catch (const zb::com::ComError &e) {
        // The number is kept for the final status even after a time-out or a stop; only the
        // message is held back in those cases.
        m_error = HResultToErrorNumber(e.code());
        if (m_error.load() != kTimeoutStatus && !m_stopped.load()) {
            // Called before the lock is taken, so the window can read Failure or Total from its
            // Talk.
            talk(Thread, e.description());
            QMutexLocker g(&m_lock);
            m_failure = e.description();
        }
    } catch (const std::exception &e) {
        // Other exceptions carry no error number, so m_error stays 0 and the failure is known by
        // its text alone.
        if (!m_stopped.load()) {
            talk(Thread, QString::fromUtf8(e.what()));
            QMutexLocker g(&m_lock);
            m_failure = QString::fromUtf8(e.what());
        }
    }

    const QString time = SearchTimeText(m_started.elapsed());
    inMainThread(Thread, [this, generation, time] {
        // If request 4 was stopped and finalized and request 5 has started, request 4 arrives here
        // with 4 against 5 and leaves the table alone.
        if (generation != m_generation.load())
            return;
        QList<KeywordRow> rows;
        {
            QMutexLocker g(&m_lock);
            // Rows are copied out so the lock is not held while the table fills and the window is
            // called.
            rows = m_answer;
        }
        FillResults(m_results, rows);
        m_window->ShowResults();
        m_window->ShowSearchTime(time);
    });
    m_stopped = false;
}

void TKeywordSearch::RequestEnded(quint64 Generation)
{
    if (Generation == m_generation.load())
        m_busy = false;
}

TQorvikControl::TQorvikControl(std::shared_ptr<TKeywordSearch> Search, IJobManager *Jobs, JobGroupId Group)
    : FSearch(std::move(Search)), FJobs(Jobs), FGroup(Group)
{
    // Jobs are counted by the life of the object, not by its run, so a job still waiting in the
    // queue counts as well.
    FSearch->JobMade();
}

TQorvikControl::~TQorvikControl()
{
    FSearch->JobGone();
}

HRESULT TQorvikControl::JobRun(TBaseThread *Thread, const QVariant &)
{
    FSearch->RunWatchdog(Thread, FJobs.get(), FGroup);
    return S_OK;
}

HRESULT TQorvikControl::AfterJobRun(TBaseThread *, const QVariant &)
{
    return S_OK;
}

// FGeneration is read through FSearch, since Search has already been moved from. This relies on
// FSearch being declared before FGeneration.
TQorvikRequest::TQorvikRequest(std::shared_ptr<TKeywordSearch> Search)
    : FSearch(std::move(Search)), FGeneration(FSearch->Generation())
{
    FSearch->JobMade();
}

TQorvikRequest::~TQorvikRequest()
{
    // Covers a request released without AfterJobRun, which would otherwise leave the search busy.
    // The busy flag is settled before the job count drops.
    if (!FEnded)
        FSearch->RequestEnded(FGeneration);
    FSearch->JobGone();
}

HRESULT TQorvikRequest::JobRun(TBaseThread *Thread, const QVariant &)
{
    FSearch->RunRequest(Thread, FGeneration);
    return S_OK;
}

HRESULT TQorvikRequest::AfterJobRun(TBaseThread *, const QVariant &)
{
    FEnded = true;
    FSearch->RequestEnded(FGeneration);
    return S_OK;
}

} // namespace zb::keywords
