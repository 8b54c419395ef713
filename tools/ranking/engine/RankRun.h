#pragma once
// TRankingRun: the ranking window's side of a run, without widgets, so that
// the window only calls it and a headless driver runs the same steps: the
// start checks, the run's records (one engine row per engine, one sub-task
// per engine and phrase), the task's inputs and its submission, stop, the
// rescans of unfinished sub-tasks bounded by RetriesCount, and the engine
// rows' totals after a sub-task changed.
//
//   TRankingRun run;
//   run.CorePath = core; run.SiteID = id; run.SiteURL = url; run.Phrases = lines;
//   run.Host = host; run.JobManager = jobs; run.Group = windowHandle; run.Events = &events;
//   run.Engines.Add(NewEngineFromDatabase(db, "Finder"));
//   if (!run.Start(false, &error)) ...      // error: the texts the host's log got
//   ... events: SubTaskChanged(i) -> run.RecomputeEngineRow(i); TaskEnded() -> run.Ended()
//   if (run.Ended() && run.NextRescan()) run.Start(true, &error);
//
// The object owns the engine list, the sub-task list and the engine rows; it
// must outlive the run's task (Stop, then wait for TaskEnded). Main thread,
// but RecomputeEngineRow and AnyUnfinished, which take the list's lock, may
// be called from any thread.

#include "tools/ranking/engine/RancingThread.h"

#include "tools/searchengine/SeTaskList.h"

#include "shared/http/uHTTP.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <mutex>
#include <vector>

class TdmSeData;

// The engine record of the database's engine Name (its query template, entry
// mask, total expression and result-count check); null when there is none.
TSearchEngineStru *NewEngineFromDatabase(TdmSeData &Database, const QString &Name);

class TRankingRun
{
public:
    TRankingRun();
    ~TRankingRun();
    TRankingRun(const TRankingRun &) = delete;
    TRankingRun &operator=(const TRankingRun &) = delete;

    // Empty, or the message shown when there is nothing to scan.
    QString CheckCanStart() const;
    // Starts a run: Rescan redoes the unfinished sub-tasks of the last run
    // only. False with the host's log told (the reason, then "The task
    // cannot be started !") when it cannot start; Error gets the reason.
    bool Start(bool Rescan, QString *Error = nullptr);
    // Cancels the task and kills the group's jobs; the run ends when its
    // task has gone (TaskEnded).
    void Stop();
    // The task has gone (the window's 2134): answers whether a rescan should
    // follow (unfinished sub-tasks and not stopped by the user).
    bool Ended();
    // The rescan button: true (and one attempt fewer) when a rescan may
    // start; otherwise the attempts are reset to RetriesCount and the chain ends.
    bool NextRescan();

    // The engine row of the sub-task at Index, from its sub-tasks (any thread).
    void RecomputeEngineRow(int Index);
    bool AnyUnfinished();
    // Some unfinished row that a rescan would ask again: an automatic one
    // leaves the rows that timed out after all their attempts.
    bool RescanWouldRun(bool Automatic);

    // Inputs.
    QString CorePath;     // the core folder, with or without a closing "/"
    QString SiteID;
    QString SiteURL;
    QString SiteFolder;   // empty: CorePath + "Ranker/" + SiteID + "/"
    QStringList Phrases;  // the memo's lines
    int Depth = 50;
    bool FirstFind = false;
    bool CheckIfIndex = false;
    QString UniqueText;
    QString ProfileName, ProfileDescription;
    int RetriesCount = 1;
    int Timeout = 30;
    // Failed rows are rescanned automatically (the window's "Autorescan if
    // Errors."): a run that such a rescan follows leaves its reports to the
    // chain's last run.
    bool AutoRescan = false;
    // The next Start is an automatic rescan (see TRancingThread::SkipTimedOut).
    bool AutomaticRescan = false;
    QString ProxyHost, ProxyPort, ProxyBypass, ProxyUser, ProxyPassword, UserAgent;
    QString StyleSheetFile;
    // The general settings whose logo, header and footer the reports carry.
    THostConfiguration General;
    zb::com::ComPtr<IHost2> Host;
    zb::com::ComPtr<IJobManager> JobManager;
    JobGroupId Group = 0;
    TRankingEvents *Events = nullptr;  // not owned
    TJobLines *LogList = nullptr;      // not owned

    // The window's host-address cache: every run of the window resolves an
    // engine's host once (the window's TDomainsIPList; the run control is
    // the window's own object).
    TDomainsIPList HostCache;

    // The run's records (TSubTaskList::Lock guards the records' fields).
    TSeInfoList Engines;
    TSubTaskList SubTasks;
    std::vector<TSubTaskProgress *> EngineRows;  // owned, with their sub-tasks

    bool Running() const { return FRunning; }
    bool StoppedByUser() const { return FStoppedByUser; }
    int AttemptsLeft() const { return FAttemptsLeft; }
    bool RescanChain() const { return FRescanChain; }
    QString ReportFolder() const;
    // The run's records anew from the engine list and the phrases: one
    // engine row per engine (total: depth x phrases) with one sub-task per
    // phrase (total: depth), numbered in the sub-task list. Start does it
    // unless it rescans; a driver that resumes a run of another process
    // calls it and then restores the records.
    void PrepareRows();
    // Frees the engine rows with their sub-tasks, empties the sub-task list
    // and the engine list (the window's ClearWork). Not while a run is going.
    void ClearRows();

private:
    void clearRows();
    bool fail(const QString &Reason, QString *Error);

    bool FRunning = false;
    bool FStoppedByUser = false;
    bool FRescanChain = false;
    int FAttemptsLeft = 0;
    bool FDeferring = false;    // the last start let its reports wait for a rescan
    bool FReportsOwed = false;  // the last run's reports wait for the next rescan
    // The running task, cleared by the task as it goes (the job manager owns it).
    struct TaskLink
    {
        std::mutex Lock;
        TRancingThread *Task = nullptr;
    };
    std::shared_ptr<TaskLink> FLink;
};
