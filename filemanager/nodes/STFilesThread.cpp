/*
 * Runs a file job on a worker thread and shows it in a small window. The panel's Execute calls
 * Start, which for a detached job first builds a private node tree, then the worker runs the steps
 * in order: a scan fills m_fileList, a delete walks it backwards. What the job has to say goes
 * into one pending batch under a mutex, and a call queued to the panel applies it on the interface
 * thread. At the end the worker queues a last call that applies the rest, reports the error flag
 * and lets the window close, then sets the done event.
 */
#include "filemanager/nodes/STFilesThread.h"

#include "filemanager/controls/MacProgressBar.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <tuple>

// ---- TSTFilesThread --------------------------------------------------------

TSTFilesThread::TSTFilesThread(const QString &EventName)
    : m_doneEvent(std::make_unique<zb::platform::Event>(EventName, true, false))
    , m_eventName(EventName)
    , m_steps(1)
{
}

// A std::thread that is still joinable when destroyed ends the program, so the job is waited for
// here.
TSTFilesThread::~TSTFilesThread() { Join(); }

void TSTFilesThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

// Appends, so several calls build up one selection; nothing here drops duplicates.
void TSTFilesThread::SetListFiles(const std::vector<TSTBaseFilesVNode *> &List)
{
    m_selection.insert(m_selection.end(), List.begin(), List.end());
}

// Replaces whatever steps were set. The scan must come first: the delete works from the m_fileList
// and m_folderCount it leaves, and a scan that returns false keeps the delete from running.
void TSTFilesThread::DeleteFiles()
{
    m_steps = {[this] { return _CreateListFiles(); }, [this] { return _DeleteFiles(); }};
}

QStringList TSTFilesThread::Failures() const
{
    std::lock_guard<std::mutex> lock(m_failMutex);
    return m_failures;
}

void TSTFilesThread::AddFailure(const QString &Name, const QString &Text)
{
    {
        // The lock covers just the list and is released before CallDisplay, which takes the mutex
        // of the pending batch; the two are not held together here.
        std::lock_guard<std::mutex> lock(m_failMutex);
        m_failures.append(Name);
    }
    CallDisplay(Text);
}

void TSTFilesThread::Start(TSTProgressPanel *Panel)
{
    m_panel = Panel;
    m_doneEvent->reset();
    Join();
    // Must happen before the thread exists, since it reads the interface's nodes. A private model
    // left from an earlier Start is used again.
    if (InThread && !m_privateModel)
        PrepareDetached();
    m_thread = std::thread([this] { Execute(); });
}

// Gives the path to open in order to reach Node: a folder's own name, a file's parent, or the
// root's name for a file without a parent.
QString TSTFilesThread::FolderOf(TSTBaseFilesVNode *Node)
{
    if (Node->IsFolder())
        return Node->GetName();
    if (Node->GetParent())
        return Node->GetParent()->GetName();
    return Node->GetRootClass()->GetName();
}

// Swaps root and target for private ones and notes the selection as text. CreatePrivateRoot may
// give null; then, or when no root was set at all, everything is put back and the job goes on as a
// waited one.
void TSTFilesThread::PrepareDetached()
{
    TSTBaseFilesVNode *const root = m_root, *const target = m_target;
    m_privateModel = std::make_unique<TSTVirtualNodes>();
    m_privateModel->BusyCursor = -19;
    if (m_target) {
        m_targetPath = m_target->GetName();
        if ((m_privateTarget = m_target->CreatePrivateRoot(m_privateModel.get())))
            m_target = m_privateTarget;
    }
    if (m_root) {
        m_rootPath = FolderOf(m_root);
        if ((m_privateRoot = m_root->CreatePrivateRoot(m_privateModel.get())))
            m_root = m_privateRoot;
    }
    // Without a private tree of its own the job must work on the interface's
    // nodes, and so it runs with the interface waiting after all.
    if (!m_privateRoot || (target && !m_privateTarget)) {
        // From here every InThread test takes the waited path: the scan uses m_selection itself
        // and node changes are queued for the interface thread.
        InThread = false;
        m_root = root;
        m_target = target;
        // The private pointers are cleared along with the model their nodes were made in, so that
        // none is left dangling.
        m_privateRoot = m_privateTarget = nullptr;
        m_privateModel.reset();
        return;
    }
    // Only strings are kept, so the worker can look the nodes up in its own tree without reading
    // the interface's.
    m_places.clear();
    for (TSTBaseFilesVNode *n : m_selection)
        m_places.push_back({FolderOf(n), n->GetName(), n->GetCaption()});
}

TSTBaseFilesVNode *TSTFilesThread::FindPrivate(TSTBaseFilesVNode *PrivateRoot, const TNodePlace &Place)
{
    if (!PrivateRoot->SetCurrentPath({Place.Folder}))
        return nullptr;
    auto *folder = static_cast<TSTBaseFilesVNode *>(PrivateRoot->GetRootVarNode(QStringLiteral("Current Node")));
    if (!folder || folder->GetName() == Place.Name)
        return folder;
    return folder->Read() ? static_cast<TSTBaseFilesVNode *>(folder->FindNodeByCaption(Place.Caption)) : nullptr;
}

void TSTFilesThread::DoCreateFileList()
{
    if (!InThread)
        return;
    // Moves m_root and m_target from the private roots down to the folders the job was given.
    // SetCurrentPath leaves its result in the root variable "Current Node"; when a path cannot be
    // opened, the slot keeps the private root.
    for (auto [root, path, slot] : {std::tuple{m_privateRoot, m_rootPath, &m_root},
                                    std::tuple{m_privateTarget, m_targetPath, &m_target}}) {
        if (!root)
            continue;
        if (root->SetCurrentPath({path}))
            if (auto *cur = static_cast<TSTBaseFilesVNode *>(root->GetRootVarNode(QStringLiteral("Current Node"))))
                *slot = cur;
    }
}

void TSTFilesThread::Execute()
{
    m_totalDone = 0;
    m_done = false;
    DoExecute();
    // The private tree is first filled here, on the worker, so a slow read does not hold up the
    // interface.
    if (InThread && m_privateModel)
        m_privateModel->InitRoot();
    for (const TSTVNodeCommand &step : m_steps) {
        // The constructor leaves one empty step, and calling an empty std::function would throw.
        if (!step)
            continue;
        try {
            m_error = !step();
        } catch (...) {
            continue;
        }
        if (m_error || m_terminated)
            break;
    }
    // An exception that left the thread's function would end the program.
    try {
        DoDone();
    } catch (...) {
    }
    m_done = true;
    QPointer<TSTProgressPanel> panel = m_panel;
    const bool error = m_error;
    // The window holds the job: while it is there, so is this.
    if (panel)
        QMetaObject::invokeMethod(panel, [this, panel, error] {
            if (panel) {
                // The last texts and node changes go in before OnDone runs. The job is detached
                // from the panel after DoDone, so OnDone can still reach it through Job(); the
                // close that DoDone queues comes later still.
                ApplyPending();
                panel->SetError(error);
                panel->DoDone();
                panel->SetJob(nullptr);
            }
        }, Qt::QueuedConnection);
    // Set last: whoever waits for it finds m_done and m_error final and the finishing call already
    // queued.
    m_doneEvent->set();
}

void TSTFilesThread::DoDone()
{
    if (!InThread && m_target)
        m_target->SetIsRead(false);
}

// Change runs with m_pendingMutex held, so it should do no more than store its value; calling
// Queue from inside it would deadlock.
template<class F> void TSTFilesThread::Queue(F Change)
{
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        Change(m_pending);
        post = !m_pending.Posted;
        m_pending.Posted = true;
    }
    // One queued call per batch; a job without a window keeps its batch for
    // whoever waits for it.
    if (post)
        if (QPointer<TSTProgressPanel> panel = m_panel)
            QMetaObject::invokeMethod(panel, [this] { ApplyPendingSoon(); }, Qt::QueuedConnection);
}

void TSTFilesThread::ApplyPendingSoon()
{
    // Before the first batch the clock is not valid and the full FrameMs is assumed, so that batch
    // is applied at once. Later, a call 15 ms after the last batch waits another 25 ms.
    const qint64 since = m_lastApply.isValid() ? m_lastApply.elapsed() : FrameMs;
    if (since >= FrameMs) {
        ApplyPending();
        return;
    }
    // The window holds the job, so the timer never outlives it.
    if (!m_applyDeferred && m_panel) {
        // Posted stays true during the wait, so Queue adds to the batch without posting. An
        // ApplyPending that comes in between clears the flag and takes the batch; the timer then
        // finds an empty or newer one, which does no harm.
        m_applyDeferred = true;
        QTimer::singleShot(int(FrameMs - since), m_panel.data(), [this] { ApplyPending(); });
    }
}

void TSTFilesThread::ApplyPending()
{
    m_applyDeferred = false;
    m_lastApply.start();
    TPending batch;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        // The swap takes the whole batch and leaves Posted false, so the next Queue posts a new
        // call. The changes then run without the lock, and the job can keep queuing meanwhile.
        std::swap(batch, m_pending);
    }
    // Node changes are applied even when the window is gone; only the texts and bars need it.
    for (const std::function<void()> &change : batch.NodeChanges)
        change();
    TSTProgressPanel *panel = m_panel;
    if (!panel)
        return;
    if (batch.Caption)
        panel->setWindowTitle(*batch.Caption);
    if (batch.MainText)
        panel->SetMainFileText(*batch.MainText);
    if (batch.OneText)
        panel->SetOneFileText(*batch.OneText);
    if (batch.Message)
        panel->SetMessageText(*batch.Message);
    if (batch.Progress)
        panel->SetOneProgress(*batch.Progress);
    if (batch.MainProgress)
        panel->SetMainProgress(*batch.MainProgress);
}

void TSTFilesThread::Synchronize(const std::function<void()> &Call)
{
    TSTProgressPanel *panel = m_panel;
    // Without a window Call is not run at all, so the caller needs an answer set beforehand.
    if (!panel)
        return;
    const auto run = [this, &Call] {
        ApplyPending();
        Call();
    };
    // A blocking queued call to one's own thread would wait for itself forever, hence the direct
    // call.
    if (QThread::currentThread() == panel->thread())
        run();
    else
        QMetaObject::invokeMethod(panel, run, Qt::BlockingQueuedConnection);
}

void TSTFilesThread::PostNodeChange(std::function<void()> Change)
{
    if (InThread) {
        Change();
        return;
    }
    Queue([&](TPending &p) { p.NodeChanges.push_back(std::move(Change)); });
}

void TSTFilesThread::CallChangeCaption(const QString &Text)
{
    Queue([&](TPending &p) { p.Caption = Text; });
}
void TSTFilesThread::CallChangeMainCaption(const QString &Text)
{
    Queue([&](TPending &p) { p.MainText = Text; });
}
void TSTFilesThread::CallChangeOneCaption(const QString &Text)
{
    Queue([&](TPending &p) { p.OneText = Text; });
}
// A later value overwrites one not yet applied: when a small file's 0 and 100 fall into the same
// batch, the bar just gets 100.
void TSTFilesThread::CallChangeProgress(int Value)
{
    Queue([&](TPending &p) { p.Progress = Value; });
}
void TSTFilesThread::CallChangeMainProgress(int Value)
{
    Queue([&](TPending &p) { p.MainProgress = Value; });
}
void TSTFilesThread::CallDisplay(const QString &Text)
{
    Queue([&](TPending &p) { p.Message = Text; });
}

bool TSTFilesThread::_CreateListFiles()
{
    CallChangeCaption(QStringLiteral("Scan folder : %1").arg(QString()));
    DoCreateFileList();
    m_folderCount = 0;
    m_totalSize = 0;
    m_fileList.clear();
    // Works on a copy, so m_selection still holds the interface's nodes afterwards.
    std::vector<TSTBaseFilesVNode *> selection = m_selection;
    if (InThread) {
        selection.clear();
        for (const TNodePlace &place : m_places) {
            if (m_terminated)
                break;
            if (TSTBaseFilesVNode *n = FindPrivate(m_privateRoot, place))
                selection.push_back(n);
            else
                AddFailure(place.Name, QStringLiteral("Cannot find %1").arg(place.Name));
        }
    }
    for (TSTBaseFilesVNode *node : selection) {
        if (m_terminated)
            break;
        CallChangeCaption(QStringLiteral("Scan folder : %1").arg(node->GetName()));
        if (Recursive && node->IsFolder()) {
            m_totalSize += node->CreateListFiles(m_fileList, m_folderCount);
        } else {
            m_totalSize += node->Size;
            m_fileList.push_back(node);
        }
    }
    // Nothing found counts as failure, which ends the job before its next step.
    return !m_fileList.empty() && !m_terminated;
}

// Relies on the order of m_fileList: the first m_folderCount entries are folders, parents before
// their subfolders, and the files follow. Going backwards removes files first, then the deepest
// folders, so each folder's listed contents are tried before it. A failed entry is noted and the
// loop goes on.
bool TSTFilesThread::_DeleteFiles()
{
    const int count = int(m_fileList.size());
    bool allOk = true;
    CallChangeMainProgress(0);
    CallChangeCaption(QStringLiteral("Delete file : %1").arg(QString()));
    auto deleteOne = [&](TSTBaseFilesVNode *node) {
        // Taken before the delete, because a detached job frees the node at once; callers of
        // deleteOne must not touch the node afterwards either.
        const QString name = node->GetName();
        CallChangeProgress(0);
        bool ok = false;
        try {
            // The entry goes here; the node goes on the interface thread,
            // which may be painting its row.
            ok = node->_DeleteEntry();
        } catch (...) {
            ok = false;
        }
        if (ok)
            PostNodeChange([node] { node->FreeNode(); });
        if (!ok) {
            allOk = false;
            AddFailure(name, QStringLiteral("Cannot delete %1").arg(name));
        }
        CallChangeProgress(100);
    };
    for (int i = count - 1; i >= m_folderCount && !m_terminated; --i) {
        TSTBaseFilesVNode *node = m_fileList[size_t(i)];
        if (node->IsFolder())
            break;
        CallChangeCaption(QStringLiteral("Delete file : %1").arg(node->GetName()));
        deleteOne(node);
        CallChangeMainProgress(int(double(count - i + m_folderCount) / count * 100));
    }
    if (m_terminated)
        return false;
    if (m_folderCount > 0) {
        CallChangeCaption(QStringLiteral("Delete folder : %1").arg(QString()));
        for (int i = m_folderCount - 1; i >= 0 && !m_terminated; --i) {
            TSTBaseFilesVNode *node = m_fileList[size_t(i)];
            if (!node->IsFolder())
                break;
            CallChangeCaption(QStringLiteral("Delete folder : %1").arg(node->GetName()));
            deleteOne(node);
            // Entries from i up have been handled. With 10 entries, 3 of them folders, the folders
            // bring the bar to 80, 90 and 100; the cast to double keeps the division from giving
            // 0.
            CallChangeMainProgress(int(double(count - i) / count * 100));
        }
    }
    return allOk && !m_terminated;
}

// ---- TSTProgressPanel -------------------------------------------------------

TSTProgressPanel::TSTProgressPanel(QWidget *Owner, QWidget *Parent)
    : QWidget(Parent ? Parent : Owner, Parent ? Qt::Widget : Qt::Tool), m_parentWindow(Parent)
{
    setObjectName(QStringLiteral("TSTProgressPanel"));
    setMinimumSize(160, 90);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 0, 2, 0);
    lay->setSpacing(0);
    if (Parent) {
        // Docked into its parent: the caption and the close button that a
        // window's title bar would show.
        auto *title = new QHBoxLayout;
        title->setContentsMargins(0, 0, 0, 0);
        lbCaption = new QLabel(this);
        lbCaption->setObjectName(QStringLiteral("lbCaption"));
        // The caption carries file names, and plain text shows one that looks like markup letter
        // for letter.
        lbCaption->setTextFormat(Qt::PlainText);
        // A long file name must not widen the strip: the label takes the
        // width it is given.
        lbCaption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QFont bold = lbCaption->font();
        bold.setBold(true);
        lbCaption->setFont(bold);
        auto *close = new QToolButton(this);
        close->setObjectName(QStringLiteral("btn_Close"));
        close->setAutoRaise(true);
        close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
        close->setToolTip(QStringLiteral("Stop"));
        close->setFocusPolicy(Qt::NoFocus);
        // Queued, so that the button has finished with its click before the window closes. While
        // the job runs, closeEvent turns this into a request to stop.
        connect(close, &QToolButton::clicked, this, [this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); });
        title->addWidget(lbCaption, 1);
        title->addWidget(close);
        lay->addLayout(title);
    }
    lbOneFile = new QLabel(this);
    lbOneFile->setObjectName(QStringLiteral("lbOneFile"));
    ProgressBar = new TMacProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    lbCommon = new QLabel(this);
    lbCommon->setObjectName(QStringLiteral("lbCommon"));
    ProgressBarCommon = new TMacProgressBar(this);
    ProgressBarCommon->setObjectName(QStringLiteral("ProgressBarCommon"));
    lbText = new QLabel(this);
    lbText->setObjectName(QStringLiteral("lbText"));
    for (QLabel *l : {lbOneFile, lbCommon, lbText})
        l->setMaximumHeight(14);
    for (QWidget *w : std::initializer_list<QWidget *>{lbOneFile, ProgressBar, lbCommon, ProgressBarCommon, lbText})
        lay->addWidget(w);
}

TSTProgressPanel::~TSTProgressPanel() = default;

bool TSTProgressPanel::Execute()
{
    m_errorFlag = false;
    show();
    TellParent(PM_PROGRESS_SHOWN);
    // From here until DoDone a close does not remove the window.
    m_done = false;
    if (m_job) {
        m_eventName = m_job->EventName();
        m_job->Start(this);
    }
    return false;
}

void TSTProgressPanel::DoDone()
{
    // Must be true before the queued close arrives, or closeEvent would refuse it. The error flag
    // has to be set before this call, as OnDone is handed its value.
    m_done = true;
    if (OnDone)
        OnDone(this, m_errorFlag);
    // A detached job has nobody waiting for it: its window closes (and frees
    // itself) on its own.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// Only asks: the job stops when it next checks its flag, and the window stays until then.
void TSTProgressPanel::Terminate()
{
    m_terminatedFlag = true;
    if (m_job)
        m_job->_Terminate();
}

void TSTProgressPanel::Release()
{
    if (m_done)
        ReleaseWindow();
    else if (m_job)
        m_job->_Terminate();
}

void TSTProgressPanel::ReleaseWindow()
{
    // Both Release and a close can lead here; the guard keeps the parent from being told twice.
    if (m_released)
        return;
    m_released = true;
    hide();
    // The object lives until the event loop runs again, so the pointer in the message below is
    // still valid while the parent handles it.
    deleteLater();
    TellParent(PM_PROGRESS_GONE);
}

void TSTProgressPanel::TellParent(zb::platform::UINT Message)
{
    // The guarded pointer is null for an undocked window and once the parent has been destroyed.
    if (m_parentWindow)
        zb::platform::sendMessage(zb::platform::handleOf(m_parentWindow), Message, zb::platform::WPARAM(this),
                                  zb::platform::LPARAM(zb::platform::handleOf(this)));
}

void TSTProgressPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Setting the window title is thus enough for both forms: a docked window copies it to its own
    // caption label, an undocked one has no such label.
    if (event->type() == QEvent::WindowTitleChange && lbCaption)
        lbCaption->setText(windowTitle());
}

void TSTProgressPanel::closeEvent(QCloseEvent *event)
{
    if (!m_done) {
        if (m_job)
            m_job->_Terminate();
        // The window stays up while the job winds down; the job's end then closes it through
        // DoDone.
        event->ignore();
        return;
    }
    event->accept();
    ReleaseWindow();
}

// The "Common" label and bar stand for the whole job, the "One" label and ProgressBar for the
// current file. These touch widgets, so they belong on the interface thread; a job goes through
// the CallChange methods instead.
void TSTProgressPanel::SetMainFileText(const QString &Text) { lbCommon->setText(Text); }
void TSTProgressPanel::SetOneFileText(const QString &Text) { lbOneFile->setText(Text); }
void TSTProgressPanel::SetMessageText(const QString &Text) { lbText->setText(Text); }
void TSTProgressPanel::SetMainProgress(int Value) { ProgressBarCommon->SetProgress(Value); }
void TSTProgressPanel::SetOneProgress(int Value) { ProgressBar->SetProgress(Value); }
QString TSTProgressPanel::MainFileText() const { return lbCommon->text(); }
QString TSTProgressPanel::OneFileText() const { return lbOneFile->text(); }
QString TSTProgressPanel::MessageText() const { return lbText->text(); }
int TSTProgressPanel::MainProgress() const { return ProgressBarCommon->Progress(); }
int TSTProgressPanel::OneProgress() const { return ProgressBar->Progress(); }
