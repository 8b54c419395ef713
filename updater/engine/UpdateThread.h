#pragma once
// TUpdateThread: applies the update list "<core>/Updates/update.lst" through
// the update service's classes, keeps every step recoverable, rolls a failed
// update back, and resumes one that a crash or a restart interrupted.
//
//   TUpdateThread t(hooks);     // the window's side: progress, boxes, restart
//   t.Execute();                // on the update thread; blocks until done
//   t.Result();                 // 6518 done, 6520 cancelled/restart, 6521 rolled back, 6528 critical
//
// State across runs: LoaderMode (2 before, 3 during), the history groups
// below, the transaction log and the two finish-state values under
// HKEY_CURRENT_USER\Software\Zembra\Core. A process killed at any point
// leaves a state from which the next run either completes the update or
// rolls it back to exactly what was there.
//
// The engine ends a completed update with LoaderMode 0 itself and writes the
// revision before it deletes the update list, so an interrupted completion
// neither loses the revision nor writes it twice.
//
// Threads: Execute on one thread; RequestCancel, Running and Progress from
// any other; RollbackStep on the thread the transaction log's walk calls it
// from (the update thread waits meanwhile).

#include "updater/engine/UpdateList.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace zb::platform {
class ProfileFile;
}

namespace zb::updater {

// Engine result codes.
// The start mode after an update that could not be finished nor rolled back
// (the launcher writes it on ResultCritical); the engine's run in it undoes
// what it can and ends in mode 4.
inline constexpr int FailedUpdateMode = 5;
inline constexpr int ResultDone = 6518, ResultCancelled = 6520, ResultRolledBack = 6521, ResultCritical = 6528;
// The most an update list may hold; a larger one is refused, never read.
inline constexpr qint64 MaxUpdateListBytes = 16LL * 1024 * 1024;

// History groups and markers.
inline constexpr QUuid UpdateStateGroupID{0x7DA97BD0, 0x95D8, 0x49A5, 0x99, 0x88, 0xD5, 0x75, 0x77, 0x14, 0xED, 0x92};
inline constexpr QUuid RestartFlagGroupID{0xB6B97E3F, 0xF230, 0x4778, 0x88, 0xB4, 0x16, 0xE7, 0xC2, 0x65, 0x89, 0x6B};
inline constexpr QUuid TaskListsGroupID{0x7F4B738D, 0x4C4A, 0x4CC0, 0xAB, 0x64, 0x34, 0x0C, 0xF6, 0x55, 0x8D, 0xF1};
inline constexpr QUuid ActionProgressGroupID{0xB10F657D, 0xA716, 0x4C51, 0x8D, 0xEB, 0x28, 0x49, 0x10, 0x09, 0xBA, 0xDC};
inline constexpr QUuid ActionStartedID{0x93039627, 0xBA82, 0x40CD, 0x8B, 0xE8, 0x49, 0x19, 0x9F, 0xA9, 0xB2, 0xFF};
inline constexpr QUuid ActionDoneID{0xFC3A6506, 0x9DBF, 0x4F31, 0x9B, 0xD7, 0x2E, 0xDD, 0x67, 0x81, 0x26, 0x72};
inline constexpr QUuid StepCheckPointID{0x426FD2F6, 0x34F8, 0x453F, 0xB7, 0x23, 0xFC, 0x04, 0xEF, 0x84, 0x06, 0x6B};
inline constexpr QUuid UnRegStartedGroupID{0x449F6FAC, 0xA371, 0x457D, 0xB8, 0x4D, 0xB0, 0xAF, 0xC8, 0xDF, 0xE9, 0x65};
inline constexpr QUuid UnRegDoneGroupID{0xEC9A24A5, 0x4AC3, 0x4041, 0xA8, 0x09, 0xF1, 0xCD, 0xCF, 0x44, 0xAE, 0x21};
inline constexpr QUuid UpdateListStartedGroupID{0xF577184F, 0xDACB, 0x4944, 0x9E, 0xD4, 0xEA, 0x72, 0x1F, 0x82, 0xB8, 0x08};
inline constexpr QUuid UpdateListDoneGroupID{0x3996B655, 0x5820, 0x48F9, 0x86, 0xE8, 0x77, 0xFA, 0x04, 0x56, 0x46, 0x65};
inline constexpr QUuid RegStartedGroupID{0x89579AB2, 0xE760, 0x43A0, 0xB3, 0xEF, 0x76, 0xB8, 0xAE, 0x5C, 0x9F, 0x01};
inline constexpr QUuid RegDoneGroupID{0x17107B2F, 0x4939, 0x4F80, 0xBA, 0x91, 0x8E, 0xD9, 0x87, 0x0D, 0x31, 0x1C};
inline constexpr QUuid CancelMarkerID{0x3B066013, 0xB1F7, 0x44C4, 0x80, 0xCA, 0x6A, 0x22, 0xAF, 0x3F, 0x73, 0xB4};

// The window's view of the update (message 2025 refreshes it).
struct TProgressRec
{
    bool AnimateActive = false;
    bool AnimateVisible = true;
    QString StepText = QStringLiteral("Starting...");
    QString MsgText;
    int Position = 0;
    bool CancelEnabled = false;
    QString CancelCaption = QStringLiteral("Cancel");
};

// Phase 4's position for action k of n (k from 1): 30 + k*50/n, halves to the even neighbour.
int UpdatingPosition(int k, int n);

// On the core key: "revision" := revision, "revision_name" := name, the old
// revision appended to "old_revision". Writing the revision that is already
// installed changes only the name: a completion run twice records it once.
void WriteRevision(qint32 revision, const QString &name);

class TUpdateThread
{
public:
    struct Hooks
    {
        // After each change of the progress record (message 2025).
        std::function<void()> progressChanged;
        // A box the engine shows itself (owner: its window). Empty: the
        // process's dialog policy answers (a headless run).
        std::function<int(const QString &Text, const QString &Caption, qint32 Style)> messageBox;
        // The computer must restart for the update to go on. Empty: nothing
        // beyond the result 6520; the next launch continues the update.
        std::function<void()> restartComputer;
        // Runs RollbackStep where the window wants it (message 2027); empty:
        // on the thread of the transaction log's walk.
        std::function<void(qint32 step)> rollbackStep;
    };

    explicit TUpdateThread(Hooks hooks = {});
    ~TUpdateThread();
    TUpdateThread(const TUpdateThread &) = delete;
    TUpdateThread &operator=(const TUpdateThread &) = delete;

    // The thread's body; never throws.
    void Execute();
    int Result() const { return m_result.load(); }

    TProgressRec Progress() const;
    bool Running() const { return m_running.load(); }
    // The window's Cancel button: read and cleared after the current action.
    void RequestCancel() { m_cancel.store(true); }

    // The restore actions of one package; raises EUpdateError.
    void RollbackStep(qint32 step);

    // The running engine of this process (the engine's COM object reaches it); null when none.
    static TUpdateThread *running();

    struct Services;

private:
    void RunUpdate();
    bool CloseRunningHost();
    // Refuses an update list past MaxUpdateListBytes or whose revision is not
    // a well-formed revision above the installed one.
    void CheckUpdateList();
    // What the update may never delete or replace; the process's area for the
    // run of the update list.
    QStringList protectedPaths() const;
    // What the next start and update need, in the installation folder and
    // in the folder this engine was loaded from: replaced, never deleted.
    QStringList keptPaths() const;
    void useUpdateArea();
    void FreshUpdate();
    void ResumeUpdate();
    // Start mode 5, after an update whose rollback (or resumed run) failed:
    // the update is undone as far as it can be (what cannot be undone is
    // named to the user and skipped) and ends in mode 4, so that the host
    // starts. Never leaves mode 5 behind except when killed.
    void UndoFailedUpdate();
    void makeServices();
    // In the undo of mode 5: runs what, noting a failure instead of raising it.
    template<typename F>
    void undoing(const QString &what, F &&run);
    void noteNotUndone(const QString &what, const std::exception &failure);
    void reportNotUndone();
    void HandleError(const std::exception &e, bool freshPath);
    void DoUpdates();
    void DoRollback();
    void DoUpdateList();
    // The end of the run of logged copies that starts at action k (k: none).
    int copyRunEnd(int k) const;
    // Actions [first, end), logged copies, with the syncs of one group commit.
    void DoCopyRun(int first, int end, qint32 &previous);
    // After an action: a Cancel the user asked for is confirmed (raises the cancel marker) or withdrawn.
    void AnswerCancelRequest();
    bool HasRestarted();
    void SetRestartFlag(qint32 flag);
    void SetPhase(const QString &name);
    void BuildAndStoreTaskLists();
    void ExtractAllFiles();
    void DoAction(const TUPAction &action);
    void ExecProg(const QString &file, const QString &params, const QString &dir, quint8 state);
    void DoUnRegList();
    void DoRegList();
    void DoRegListRollback();
    void DoUnRegListRollback();
    void FinishUpdate();
    void FinishRollBack();
    void Garbage(bool renameLog);
    void RestartComputer();
    void DeleteWorkFolders();

    // Progress.
    void setStep(const QString &text, int position);
    void setMessage(const QString &text);
    void setCancel(bool enabled, const QString &caption);
    void setAnimation(bool active, bool visible);
    void changed();
    int showDirect(const QString &text, const QString &caption, qint32 style);
    int showService(const QString &text, const QString &caption, qint32 style);

    // Registry values of the core key.
    int LoaderMode() const;
    void SetLoaderMode(int mode);
    bool StateValueExists(const QString &name) const;
    void WriteStateValue(const QString &name);
    void DeleteStateValues();

    bool historyHas(const QUuid &group);
    void record(const QUuid &group);

    Hooks m_hooks;
    std::atomic<int> m_result{ResultCritical};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancel{false};
    mutable std::mutex m_progressLock;
    TProgressRec m_progress;

    int m_loaderMode = 0;
    TMacroValues m_macros;
    QString m_updatesDir;
    QString m_listFile;
    bool m_listTooLarge = false;
    std::unique_ptr<zb::platform::ProfileFile> m_list;
    TUpdateListInfo m_info;
    QList<TUPBasicAction> m_packages;
    TTaskLists m_lists;
    std::unique_ptr<Services> m_svc;
    bool m_undoingFailed = false;  // the run of start mode 5
    QStringList m_notUndone;       // what that run could not undo
};

} // namespace zb::updater
