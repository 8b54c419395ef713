#pragma once
// A ranking run without the window, for zbrank, the engine's tests and the
// benchmark: a job manager of its own, the host's side as LocalHost, the
// engines from the engine database of a core folder (their addresses aimed
// at a stand-in's origin when given), and the run control of the engine.
//
//   HeadlessRankOptions o;  o.core = dir; o.site = url; o.engines = {"Finder"}; o.phrases = {...};
//   HeadlessRank rank(o);
//   if (!rank.start(false, &error)) ...;
//   rank.waitEnded(60000);          // the task has gone
//   for (const HeadlessRow &row : rank.rows()) ...
//
// Events come from the run's workers; the object records them under its lock.

#include "tools/ranking/engine/RankRun.h"

#include "platform/com/ComPtr.h"
#include "shared/zbcommon/PluginLib_TLB.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace zb::host {
class TJobManager;
}

namespace zb::testing {

class LocalHost;

struct HeadlessRankOptions
{
    QString core;          // the core folder: engine database, raReports.cfg, Ranker/ReportTemplates, ErrorCodes.htm
    QString site;          // the site's address
    QString siteId;        // empty: the site's host name
    QString searchd;       // when set, the database's "http://127.0.0.1:PORT" (any port) becomes this origin
    // Engine names of the database, in run order; "Name=Base/key" is an
    // engine of its own that reads like Base at the stand-in's path "/key/".
    QStringList engines;
    QStringList phrases;
    int depth = 50;
    bool firstFind = false;
    QString uniqueText;    // when set: the index check first
    int threads = 8;       // workers of the job manager (MaxConnections)
    int retries = 1;       // attempts per request, and the rescans of a chain
    int timeout = 10;      // seconds per attempt
    JobGroupId group = 0;  // 0: a group of its own
    QString styleSheet;    // the reports' style sheet
    THostConfiguration general; // the reports' logo, header and footer
    // The task's and the children's log lines, for log(); the ranking
    // window keeps none (a run of many phrases logs several lines a page).
    bool keepLog = true;
};

struct HeadlessRow
{
    QString engine;
    QString phrase;
    int state = 0;
    QString status;
    QStringList found;     // "position,page,address" lines
    // "ENGINE\tPHRASE\tPOSITIONS" (positions joined by ",") when the row
    // found the site, "ENGINE\tPHRASE\tSTATUS" otherwise.
    QString line() const;
};

class HeadlessRank : public TRankingEvents
{
public:
    explicit HeadlessRank(const HeadlessRankOptions &Options, zb::host::TJobManager *SharedJobs = nullptr);
    ~HeadlessRank() override;

    // False with the reason (an unknown engine, a missing file, nothing to scan).
    bool start(bool rescan, QString *error);
    void stop();
    // True once the task has gone; false when TimeoutMs passed first.
    bool waitEnded(int TimeoutMs);
    // Start, wait, and the rescans that the run control allows.
    bool runToEnd(int TimeoutMs, QString *error);

    std::vector<HeadlessRow> rows();
    // The engines of the options from the core folder's database.
    bool loadEngines(QString *error);
    // Rows as a file keeps them, for a rescan in a later process: loadRows
    // makes the records (loadEngines first) and restores them.
    void saveRows(const QString &fileName);
    bool loadRows(const QString &fileName);
    QStringList talk();     // the host's message log lines: "STATUS:TEXT"
    QStringList log();      // the task's and the children's log lines
    QString firstReport();
    QString secondReport();
    int reportsReadyCount();
    // Waits until Pred (called under the object's lock) holds after some
    // record changed or the task went; false when TimeoutMs passed first.
    bool waitFor(const std::function<bool()> &Pred, int TimeoutMs);
    int changes();
    TRankingRun &run() { return m_run; }
    zb::host::TJobManager *jobs() const { return m_jobs; }
    // The host's side of the run (its message log and job manager).
    LocalHost &host() const { return *m_localHost; }

    // The run's progress as a bar shows it, in thousandths of its range,
    // after every change of the range or the position.
    std::vector<int> progressSamples();

    // TRankingEvents
    void SubTaskChanged(int Index) override;
    void ProgressMaximum(int Maximum) override;
    void ProgressBy(int Delta) override;
    void ReportsReady(const QString &BySearchEngine, const QString &ByPageAndKeyword) override;
    void TaskEnded() override;

private:
    HeadlessRankOptions m_options;
    std::unique_ptr<zb::host::TJobManager> m_ownJobs;
    zb::host::TJobManager *m_jobs;
    zb::com::ComPtr<IHost2> m_host;
    LocalHost *m_localHost = nullptr;  // m_host's object
    TJobLines m_log;
    TRankingRun m_run;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_ended = true;
    QStringList m_talk;
    QString m_first, m_second;
    int m_reportsReady = 0;
    int m_changes = 0;
    int m_progressMaximum = 0;
    int m_progressPosition = 0;
    std::vector<int> m_progressSamples;
    void sampleProgress();  // under m_lock
};

} // namespace zb::testing
