#pragma once
// Background file jobs: TSTFilesThread flattens a selection into folders and
// files and runs a queue of steps on its own thread; TSTProgressPanel is the
// small window with two captions and bars (current file, whole job) and a
// message line.
//
// The job never waits for the interface to show progress: window updates
// keep only the latest value of each text and bar, and changes of the
// interface's nodes (a waited job works on them) are queued in order; one
// queued call per batch applies both on the interface thread, so that a
// bound view never changes under its painting. The window takes a batch at
// most every TSTFilesThread::FrameMs (a tree of small files repainted it for
// every file, and the interface's work cost the copy more than the copy);
// the job's end and questions that need an answer (Synchronize) take what
// was queued before them at once.

#include "filemanager/nodes/STBaseFilesVNode.h"

#include "platform/kernel/Kernel.h"
#include "platform/messages/Messages.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QLabel;
class TMacProgressBar;
class TSTFilesThread;
class TSTProgressPanel;

using TSTFilesRequestDoneEvent = std::function<void(TSTProgressPanel *Sender, bool AError)>;

class TSTFilesThread
{
public:
    explicit TSTFilesThread(const QString &EventName);
    virtual ~TSTFilesThread();
    TSTFilesThread(const TSTFilesThread &) = delete;
    TSTFilesThread &operator=(const TSTFilesThread &) = delete;

    void SetRoot(TSTBaseFilesVNode *Node) { m_root = Node; }
    virtual void SetTarget(TSTBaseFilesVNode *Node) { m_target = Node; }
    void SetListFiles(const std::vector<TSTBaseFilesVNode *> &List);
    virtual void DeleteFiles();
    virtual void _Terminate() { m_terminated.store(true); }
    bool Terminated() const { return m_terminated.load(); }

    // Starts the thread (the window's Execute calls it). A detached job
    // (InThread) first makes its private model here, in the interface thread.
    void Start(TSTProgressPanel *Panel);
    // Joins the thread when it has run.
    void Join();
    // Applies the queued window updates and node changes; interface thread.
    // The queued call does it; whoever waited for the job does it once more,
    // for a job whose window went first.
    void ApplyPending();
    // The least time between two batches the window takes while a job runs.
    static constexpr int FrameMs = 40;

    bool InThread = false;
    bool Recursive = false;
    QString EventName() const { return m_eventName; }
    bool Done() const { return m_done.load(); }
    bool Error() const { return m_error.load(); }
    int FolderCount() const { return m_folderCount; }
    qint64 TotalSize() const { return m_totalSize; }
    const std::vector<TSTBaseFilesVNode *> &FileList() const { return m_fileList; }
    // Every node whose operation failed, in the order met (a later success
    // never hides an earlier failure).
    QStringList Failures() const;

protected:
    virtual void Execute();
    // A detached job: a private model with private roots for the source and
    // the target (when their trees can make one), and where each node of the
    // selection stands, so that the job never touches the interface's nodes.
    virtual void PrepareDetached();
    virtual void DoCreateFileList();
    virtual void DoDone();
    virtual void DoExecute() {}
    virtual bool _CreateListFiles();
    virtual bool _DeleteFiles();
    void AddFailure(const QString &Name, const QString &Text);

    // Runs Call on the interface thread, after what was queued, and waits.
    void Synchronize(const std::function<void()> &Call);
    // Queues a change of the interface's nodes for the interface thread; a
    // detached job's private nodes are its own and change at once.
    void PostNodeChange(std::function<void()> Change);
    // Window updates, applied on the interface thread without waiting.
    void CallChangeCaption(const QString &Text);
    void CallChangeMainCaption(const QString &Text);
    void CallChangeOneCaption(const QString &Text);
    void CallChangeProgress(int Value);
    void CallChangeMainProgress(int Value);
    void CallDisplay(const QString &Text);

    std::unique_ptr<zb::platform::Event> m_doneEvent;
    qint64 m_totalDone = 0;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_error{false};
    std::atomic<bool> m_terminated{false};
    QString m_eventName;
    int m_folderCount = 0;
    std::vector<TSTBaseFilesVNode *> m_fileList;
    std::vector<TSTBaseFilesVNode *> m_selection;
    std::vector<TSTBaseFilesVNode *> m_createdFolders;
    qint64 m_totalSize = 0;
    TSTVNodeCommands m_steps;
    QPointer<TSTProgressPanel> m_panel;
    TSTBaseFilesVNode *m_root = nullptr;
    TSTBaseFilesVNode *m_target = nullptr;
    // Where a selected node stands, for finding its private copy: the
    // folder to open (the node itself, else its parent, else its tree's root)
    // and, when that is not the node, the node's caption in it.
    struct TNodePlace
    {
        QString Folder;
        QString Name;
        QString Caption;
    };
    static QString FolderOf(TSTBaseFilesVNode *Node);
    // The private node at Place, nil when it is gone.
    static TSTBaseFilesVNode *FindPrivate(TSTBaseFilesVNode *PrivateRoot, const TNodePlace &Place);
    std::unique_ptr<TSTVirtualNodes> m_privateModel;
    TSTBaseFilesVNode *m_privateRoot = nullptr, *m_privateTarget = nullptr;
    QString m_rootPath, m_targetPath;
    std::vector<TNodePlace> m_places;
    std::thread m_thread;
    mutable std::mutex m_failMutex;
    QStringList m_failures;

private:
    // What the next batch applies: the latest value of each window field
    // and the node changes in order.
    struct TPending
    {
        std::optional<QString> Caption, MainText, OneText, Message;
        std::optional<int> Progress, MainProgress;
        std::vector<std::function<void()>> NodeChanges;
        bool Posted = false;
    };
    template<class F> void Queue(F Change);
    // The queued call: the batch now, or once FrameMs have passed since the
    // last one (the batch keeps growing meanwhile, and no other call is
    // queued); interface thread.
    void ApplyPendingSoon();
    std::mutex m_pendingMutex;
    TPending m_pending;
    // Interface thread only.
    QElapsedTimer m_lastApply;
    bool m_applyDeferred = false;
};

// What a progress window tells the window it is docked in (its Parent), so
// that the parent can lay out its progress windows. Both are sent, not
// posted: wParam is the window object, lParam its window handle.
// PM_PROGRESS_SHOWN comes when Execute shows the window; PM_PROGRESS_GONE
// when the window has been hidden to be freed (it goes when the event loop
// next runs, so the parent must not keep the pointer).
inline constexpr zb::platform::UINT PM_PROGRESS_SHOWN = zb::platform::WM_USER + 1;
inline constexpr zb::platform::UINT PM_PROGRESS_GONE = zb::platform::WM_USER + 2;

// A job's progress window. With a Parent it is docked there: a child widget
// that the parent lays out (see the two messages above), showing its caption
// and a close button in a row of its own; without one it is a tool window
// over its Owner.
class TSTProgressPanel : public QWidget
{
public:
    TSTProgressPanel(QWidget *Owner, QWidget *Parent);
    ~TSTProgressPanel() override;

    // Starts the job; shows the window. Returns false.
    bool Execute();
    void SetJob(TSTFilesThread *Job) { m_job = Job; }
    TSTFilesThread *Job() const { return m_job; }
    void DoDone();
    void Terminate();
    // The form-release message: a done window goes, a busy one stops its job.
    void Release();
    bool Done() const { return m_done; }
    void SetDone(bool v) { m_done = v; }
    bool Error() const { return m_errorFlag; }
    void SetError(bool v) { m_errorFlag = v; }
    bool Terminated() const { return m_terminatedFlag; }

    void SetMainFileText(const QString &Text);
    void SetOneFileText(const QString &Text);
    void SetMessageText(const QString &Text);
    void SetMainProgress(int Value);
    void SetOneProgress(int Value);
    QString MainFileText() const;
    QString OneFileText() const;
    QString MessageText() const;
    int MainProgress() const;
    int OneProgress() const;

    TSTFilesRequestDoneEvent OnDone;

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Hides the window, frees it later and tells the parent; once only.
    void ReleaseWindow();
    void TellParent(zb::platform::UINT Message);
    QPointer<QWidget> m_parentWindow;
    bool m_released = false;
    bool m_done = true;
    bool m_errorFlag = false;
    bool m_terminatedFlag = false;
    QString m_eventName;
    TSTFilesThread *m_job = nullptr;
    QLabel *lbOneFile, *lbCommon, *lbText;
    QLabel *lbCaption = nullptr; // docked windows only
    TMacProgressBar *ProgressBar, *ProgressBarCommon;
};
