/*
 * Runs one search engine ranking task without a window. The constructor copies the options into
 * m_run and gives it a host and a job queue; start() loads the engines, unless it rescans, and
 * sets the run going. The run reports back through the event methods at the end, which keep
 * progress, reports and the ended flag under m_lock; row changes and the end also wake waitEnded()
 * and waitFor(). The result rows stay in m_run.SubTasks under that list's own lock, and saveRows()
 * and loadRows() carry them from one object to another through a file.
 */
#include "testing/zbrank/HeadlessRank.h"

#include "testing/zbscan/LocalHost.h"
#include "tools/searchengine/SeData.h"

#include "host/core/Queue.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QUrl>

#include <algorithm>
#include <chrono>

namespace zb::testing {

namespace {

// The stand-in's origin in an engine database: the delivered one's
// (port 8432) or a core path's made to point at another port.
const QRegularExpression kDatabaseOrigin(QStringLiteral(R"(http://127\.0\.0\.1:\d{1,5})"));
const QRegularExpression kDatabaseAuthority(QStringLiteral(R"((?<![\w.])127\.0\.0\.1:\d{1,5})"));

// Engine groups of the headless runs: apart from any window's handle.
std::atomic<JobGroupId> g_nextGroup{0x7a000000};

} // namespace

// A found entry begins with its position and a comma, so entries "3,a" and "12,b" give "3,12" as
// the third column. With nothing found the status text stands there instead.
QString HeadlessRow::line() const
{
    if (!found.isEmpty()) {
        QStringList positions;
        for (const QString &f : found)
            positions << f.section(QLatin1Char(','), 0, 0);
        return engine + QLatin1Char('\t') + phrase + QLatin1Char('\t') + positions.join(QLatin1Char(','));
    }
    return engine + QLatin1Char('\t') + phrase + QLatin1Char('\t') + status;
}

HeadlessRank::HeadlessRank(const HeadlessRankOptions &Options, zb::host::TJobManager *SharedJobs)
    : m_options(Options), m_jobs(SharedJobs)
{
    // Without a shared job manager the object makes its own, with at least one thread, and the
    // destructor frees just that one.
    if (!m_jobs) {
        m_ownJobs = std::make_unique<zb::host::TJobManager>();
        m_ownJobs->QueueCreate(qMax(1, m_options.threads));
        m_jobs = m_ownJobs.get();
    }
    auto host = zb::com::makeObject<LocalHost>(
        m_jobs, [] { return QStringList(); },
        [this](const QString &Message, int Status) {
            std::lock_guard guard(m_lock);
            m_talk << QString::number(Status) + QLatin1Char(':') + Message;
        });
    m_host = zb::com::ComPtr<IHost2>(host.get());
    m_localHost = host.get();
    m_run.Host = m_host;
    m_run.JobManager = zb::com::ComPtr<IJobManager>(static_cast<IJobManager *>(host.get()));
    // Group 0 asks for a fresh number; the counter is raised first, so the first run gets
    // 0x7a000001.
    m_run.Group = m_options.group ? m_options.group : ++g_nextGroup;
    m_run.Events = this;
    m_run.LogList = m_options.keepLog ? &m_log : nullptr;
    m_run.CorePath = m_options.core;
    m_run.SiteURL = m_options.site;
    m_run.SiteID = m_options.siteId.isEmpty() ? QUrl(m_options.site.contains(QLatin1String("://"))
                                                         ? m_options.site
                                                         : QStringLiteral("http://") + m_options.site)
                                                    .host()
                                              : m_options.siteId;
    m_run.Phrases = m_options.phrases;
    m_run.Depth = m_options.depth;
    m_run.FirstFind = m_options.firstFind;
    m_run.CheckIfIndex = !m_options.uniqueText.isEmpty();
    m_run.UniqueText = m_options.uniqueText;
    m_run.RetriesCount = m_options.retries;
    m_run.Timeout = m_options.timeout;
    m_run.StyleSheetFile = m_options.styleSheet;
    m_run.General = m_options.general;
    if (m_run.General.MaxConnections <= 0)
        m_run.General.MaxConnections = qMax(1, m_options.threads);
}

// m_run holds this object as its event receiver, so the run is stopped and given up to 60 s to end
// before the members go.
HeadlessRank::~HeadlessRank()
{
    stop();
    waitEnded(60000);
    if (m_ownJobs) {
        m_ownJobs->KillJobs(m_run.Group, QString());
        m_ownJobs->QueueFree();
    }
}

// An engine is given as "Name" or as "Name=Base/dir", which loads Base from the database and shows
// it under Name with another directory.
bool HeadlessRank::loadEngines(QString *error)
{
    m_run.Engines.Clear();
    TdmSeData db;
    try {
        db.OpenDatabase(m_options.core.endsWith(QLatin1Char('/')) ? m_options.core : m_options.core + QLatin1Char('/'),
                        true);
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    for (const QString &spec : m_options.engines) {
        const QString name = spec.section(QLatin1Char('='), 0, 0);
        const QString alias = spec.section(QLatin1Char('='), 1);
        const QString base = alias.isEmpty() ? name : alias.section(QLatin1Char('/'), 0, 0);
        TSearchEngineStru *engine = NewEngineFromDatabase(db, base);
        if (!engine) {
            if (error)
                *error = QStringLiteral("unknown engine: %1").arg(base);
            return false;
        }
        if (!alias.isEmpty()) {
            const QString from = QStringLiteral("/%1/").arg(QUrl(engine->MainURL.startsWith(QLatin1String("http"))
                                                                     ? engine->MainURL
                                                                     : QStringLiteral("http://") + engine->MainURL)
                                                                .path()
                                                                .section(QLatin1Char('/'), 1, 1));
            const QString to = QStringLiteral("/%1/").arg(alias.section(QLatin1Char('/'), 1));
            engine->Name = name;
            engine->SearchURL.replace(from, to);
            engine->MainURL.replace(from, to);
        }
        // The search URL gets the whole origin, the main URL just host and port, so that one
        // stored without a scheme stays without. The option itself needs its scheme, or QUrl finds
        // no authority in it.
        if (!m_options.searchd.isEmpty()) {
            engine->SearchURL.replace(kDatabaseOrigin, m_options.searchd);
            engine->MainURL.replace(kDatabaseAuthority, QUrl(m_options.searchd).authority());
        }
        m_run.Engines.Add(engine);
    }
    return true;
}

bool HeadlessRank::start(bool rescan, QString *error)
{
    if (!rescan && !loadEngines(error))
        return false;
    {
        // Reset before the run starts: done afterwards, it could wipe out an end already reported.
        std::lock_guard guard(m_lock);
        m_ended = false;
        m_progressMaximum = 0;
        m_progressPosition = 0;
        m_progressSamples.clear();
    }
    if (!m_run.Start(rescan, error)) {
        // Nothing is running, so a later waitEnded(), the destructor's too, must return at once.
        std::lock_guard guard(m_lock);
        m_ended = true;
        return false;
    }
    return true;
}

void HeadlessRank::stop()
{
    m_run.Stop();
}

bool HeadlessRank::waitEnded(int TimeoutMs)
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(TimeoutMs), [this] { return m_ended; });
}

// TimeoutMs holds for each run of the chain, not for the sum: three runs at 60000 may take 180 s.
bool HeadlessRank::runToEnd(int TimeoutMs, QString *error)
{
    // The window's automatic rescans: one pair of reports for the chain.
    bool rescan = false;
    m_run.AutoRescan = true;
    for (;;) {
        m_run.AutomaticRescan = rescan;
        if (!start(rescan, error))
            return false;
        if (!waitEnded(TimeoutMs)) {
            if (error)
                *error = QStringLiteral("the run did not end in time");
            return false;
        }
        if (!m_run.Ended() || !m_run.RescanWouldRun(true) || !m_run.NextRescan())
            return true;
        rescan = true;
    }
}

// Copies the rows under the list's lock, so the caller can read them while the run goes on.
std::vector<HeadlessRow> HeadlessRank::rows()
{
    std::vector<HeadlessRow> out;
    std::lock_guard guard(m_run.SubTasks.Lock);
    for (const TSubTaskProgress *sub : m_run.SubTasks.Items) {
        HeadlessRow row;
        row.engine = sub->EngineName;
        row.phrase = sub->KeywordPhrase;
        row.state = sub->State;
        row.status = sub->StatusText;
        row.found = sub->FoundList;
        out.push_back(row);
    }
    return out;
}

// Five tab-separated columns a row. Found entries hold commas themselves, so the character 0x1f
// parts them.
void HeadlessRank::saveRows(const QString &fileName)
{
    QStringList lines;
    for (const HeadlessRow &row : rows())
        lines << QStringList{row.engine, row.phrase, QString::number(row.state), row.status,
                             row.found.join(QLatin1Char('\x1f'))}
                     .join(QLatin1Char('\t'));
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly)) {
        file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        file.commit();
    }
}

bool HeadlessRank::loadRows(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    m_run.PrepareRows();
    // The records as the last run left them: same engines, phrases, order.
    std::lock_guard guard(m_run.SubTasks.Lock);
    if (lines.size() != qsizetype(m_run.SubTasks.Items.size()))
        return false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(QLatin1Char('\t'));
        TSubTaskProgress *sub = m_run.SubTasks.Items[size_t(i)];
        if (f.size() != 5 || f[0] != sub->EngineName || f[1] != sub->KeywordPhrase)
            return false;
        sub->State = f[2].toInt();
        sub->StatusText = f[3];
        // Splitting an empty text would give one empty entry and so a count of 1.
        sub->FoundList = f[4].isEmpty() ? QStringList() : f[4].split(QLatin1Char('\x1f'));
        sub->FoundPrevious.assign(size_t(sub->FoundList.size()), 0);
        sub->FoundCount = int(sub->FoundList.size());
        // The file has no progress column; a finished row counts as fully done.
        if (sub->State == stDone)
            sub->Done = sub->Total;
    }
    return true;
}

QStringList HeadlessRank::talk()
{
    std::lock_guard guard(m_lock);
    return m_talk;
}

QStringList HeadlessRank::log()
{
    QStringList lines;
    for (QString &line : m_log.Take())
        lines << std::move(line);
    return lines;
}

QString HeadlessRank::firstReport()
{
    std::lock_guard guard(m_lock);
    return m_first;
}

QString HeadlessRank::secondReport()
{
    std::lock_guard guard(m_lock);
    return m_second;
}

int HeadlessRank::reportsReadyCount()
{
    std::lock_guard guard(m_lock);
    return m_reportsReady;
}

// Pred runs with m_lock held: on entry, after each wake by a row change or the run's end, and once
// more at the timeout.
bool HeadlessRank::waitFor(const std::function<bool()> &Pred, int TimeoutMs)
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(TimeoutMs), Pred);
}

// start() does not reset this count, so compare it with an earlier value.
int HeadlessRank::changes()
{
    std::lock_guard guard(m_lock);
    return m_changes;
}

std::vector<int> HeadlessRank::progressSamples()
{
    std::lock_guard guard(m_lock);
    return m_progressSamples;
}

// The caller holds m_lock. Samples are in thousandths: 50 of 200 gives 250. A maximum of 0 counts
// as 1 to avoid dividing by zero, and the 64-bit product keeps large positions from overflowing.
void HeadlessRank::sampleProgress()
{
    // As a bar clamps it: the position within 0..maximum.
    const int maximum = std::max(1, m_progressMaximum);
    const int position = std::clamp(m_progressPosition, 0, maximum);
    m_progressSamples.push_back(int(qint64(position) * 1000 / maximum));
}

void HeadlessRank::ProgressMaximum(int Maximum)
{
    std::lock_guard guard(m_lock);
    m_progressMaximum = Maximum;
    sampleProgress();
}

// The sum is kept unclamped: 120 of 100 samples as 1000, and as 600 once the maximum grows to 200.
void HeadlessRank::ProgressBy(int Delta)
{
    std::lock_guard guard(m_lock);
    m_progressPosition += Delta;
    sampleProgress();
}

// The engine's row is recomputed before the waiters wake, so they find it up to date.
void HeadlessRank::SubTaskChanged(int Index)
{
    m_run.RecomputeEngineRow(Index);
    {
        std::lock_guard guard(m_lock);
        ++m_changes;
    }
    m_changed.notify_all();
}

void HeadlessRank::ReportsReady(const QString &BySearchEngine, const QString &ByPageAndKeyword)
{
    std::lock_guard guard(m_lock);
    m_first = BySearchEngine;
    m_second = ByPageAndKeyword;
    ++m_reportsReady;
}

// The flag is set under m_lock so that a waiter between its check and its sleep cannot miss the
// wake-up.
void HeadlessRank::TaskEnded()
{
    {
        std::lock_guard guard(m_lock);
        m_ended = true;
    }
    m_changed.notify_all();
}

} // namespace zb::testing
