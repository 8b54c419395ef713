/*
 * Gives file nodes their shared behaviour: mask filtering, column texts, the choice of what to
 * copy, sorting, row selection and jobs run behind a progress window. Settings, events, masks and
 * the list of progress windows are variables of the tree's root, so the nodes of one tree work on
 * the same ones. CopySelection and SelectedNodes settle which nodes a command acts on. StartJob
 * builds a job, lists its window and starts it; for a waited job it then stays in WaitForReadyForm
 * until the job's named event is signaled. OnProcessDone takes the window off the list again.
 */
#include "filemanager/nodes/STBaseFilesVNode.h"

#include "filemanager/controls/STSystemImageList.h"
#include "filemanager/nodes/STFilesThread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>

#include "platform/text/Format.h"
#include "platform/text/Mask.h"
#include <QtCore/QRegularExpression>

#include "platform/kernel/Kernel.h"
#include "platform/messages/CloseRequests.h"

#include <QtWidgets/QWidget>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <thread>

// Adds to the masks already there. Only leading blanks go: "*.txt ; *.doc" gives "*.txt " with its
// blank and "*.doc".
void TMaskFilter::AddMasks(const QString &Text)
{
    for (QString part : Text.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        while (part.startsWith(QLatin1Char(' ')))
            part.remove(0, 1);
        // A part made of blanks alone is empty by now; kept as a mask, it would make the filter
        // non-empty.
        if (!part.isEmpty())
            append(part);
    }
}

bool TMaskFilter::Matches(const QString &Name) const
{
    if (isEmpty())
        return true;
    for (const QString &mask : *this)
        if (zb::platform::matchesMask(Name, mask))
            return true;
    return false;
}

QString FormatSizeText(qint64 Size)
{
    return zb::platform::formatFloat(QStringLiteral("#,##"), double(Size));
}

QString FormatDateText(zb::platform::TDateTime Date, zb::platform::TDateTime Time)
{
    // A zero date stands for "not known" and leaves the column blank.
    if (Date == 0)
        return QString();
    // The values are local already: no zone is asked (asking it reads the
    // zone file again for every row).
    const QLocale locale;
    return locale.toString(zb::platform::toQDate(Date), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(zb::platform::toQTime(Time), QLocale::LongFormat);
}

int DateColumnWidth()
{
    // The widest day and month numbers, a long month name where the locale
    // writes one, and a two-digit hour.
    const QDateTime sample(QDate(2000, 12, 28), QTime(23, 58, 58));
    const QLocale locale;
    const QString text = locale.toString(sample.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.toString(sample.time(), QLocale::LongFormat);
    // 16 pixels of room beside the text; 120 is the floor for short locale formats.
    return std::max(120, QFontMetrics(QGuiApplication::font()).horizontalAdvance(text) + 16);
}

// Runs for a root only and declares the variables that the getters and setters of the whole tree
// look up by name.
TSTBaseFilesVNode::TSTBaseFilesVNode(TSTVirtualNodes *Nodes, const std::type_info &RootClass, void *TreeItem, bool ShowRoot)
    : TSTBaseVNode(Nodes, RootClass, TreeItem, ShowRoot)
{
    AddRootVar(QStringLiteral("OnDisplayEvent"), QVariant());
    AddRootVar(QStringLiteral("OnDisplayEvent_Low"), QVariant());
    // The masks and the window list are owned by the root through untyped pointers: the getters
    // must cast back to exactly these types, and the destructor frees them.
    AddRootVar(QStringLiteral("ExcludeMask"), QVariant::fromValue(static_cast<void *>(new TMaskFilter)));
    AddRootVar(QStringLiteral("IncludeMask"), QVariant::fromValue(static_cast<void *>(new TMaskFilter)));
    AddRootVar(QStringLiteral("Sort"), 0);
    AddRootVar(QStringLiteral("SortInvert"), 0);
    AddRootVar(QStringLiteral("OnCopyFiles"), QVariant());
    AddRootVar(QStringLiteral("OnCopyFiles_low"), QVariant());
    AddRootVar(QStringLiteral("OnMakeFolder"), QVariant());
    AddRootVar(QStringLiteral("OnMakeFolder_low"), QVariant());
    AddRootVar(QStringLiteral("OnDeleteFiles"), QVariant());
    AddRootVar(QStringLiteral("OnDeleteFiles_low"), QVariant());
    AddRootVar(QStringLiteral("ThreadListForm"), QVariant::fromValue(static_cast<void *>(new QList<TSTProgressPanel *>)));
    AddRootVar(QStringLiteral("IDFolder"), GetIconIndex(QString(), false, false, FILE_ATTRIBUTE_DIRECTORY, true));
    AddRootVar(QStringLiteral("IDSelectFolder"), GetIconIndex(QString(), false, true, FILE_ATTRIBUTE_DIRECTORY, true));
    AddRootVar(QStringLiteral("IDFile"), GetIconIndex(QString(), false, false, FILE_ATTRIBUTE_NORMAL, true));
    AddRootVar(QStringLiteral("IDSelectFile"), GetIconIndex(QString(), true, false, FILE_ATTRIBUTE_NORMAL, true));
    AddRootVar(QStringLiteral("Faled operation"), QVariant());
    AddRootVar(QStringLiteral("Error string"), QString());
    AddRootVar(QStringLiteral("Slash"), 0x5C);
}

TSTBaseFilesVNode::~TSTBaseFilesVNode()
{
    // Other nodes only borrow the variables, so the root alone frees what they point to.
    if (IsRoot() && m_variables) {
        // Children go first, while the masks and the window list they can reach through the root
        // still exist.
        ClearChildren();
        delete GetExcludeMask();
        delete GetIncludeMask();
        delete &GetListThread();
        // Cleared last, so that no later lookup finds the pointers just deleted.
        m_variables->clear();
    }
}

TMaskFilter *TSTBaseFilesVNode::GetIncludeMask() const
{
    return static_cast<TMaskFilter *>(GetRootVar(QStringLiteral("IncludeMask")).value<void *>());
}

TMaskFilter *TSTBaseFilesVNode::GetExcludeMask() const
{
    return static_cast<TMaskFilter *>(GetRootVar(QStringLiteral("ExcludeMask")).value<void *>());
}

QList<TSTProgressPanel *> &TSTBaseFilesVNode::GetListThread() const
{
    return *static_cast<QList<TSTProgressPanel *> *>(GetRootVar(QStringLiteral("ThreadListForm")).value<void *>());
}

std::vector<TSTBaseFilesVNode *> TSTBaseFilesVNode::CopySelection(void *Control, TSTHowCopy HowCopy)
{
    std::vector<TSTBaseFilesVNode *> nodes;
    if (HowCopy == hc_Selected) {
        // An empty selection gives an empty result; there is no falling back to the current
        // folder.
        for (TSTBaseFilesVNode *n : SelectedNodes(Control))
            if (n->CanCopy())
                nodes.push_back(n);
        return nodes;
    }
    TSTBaseVNode *folder = GetRootVarNode(QStringLiteral("Current Node"));
    if (!folder)
        folder = GetRootClass();
    // "Changed" takes the whole folder, its sub-folders too: which files
    // changed is decided against the target, file by file (so_Changed).
    for (TSTBaseVNode *c : folder->GetChildsList()) {
        auto *f = static_cast<TSTBaseFilesVNode *>(c);
        // hc_All takes files only; hc_Changed lets folders through as well.
        if ((f->IsFolder() && HowCopy != hc_Changed) || !f->CanCopy())
            continue;
        nodes.push_back(f);
    }
    if (HowCopy == hc_Changed && nodes.empty())
        Display(QStringLiteral("Cannot find files which have been modifed today."), sHint);
    return nodes;
}

// Any doubt counts as changed: no existing file, another size or an unreadable date gives false.
bool TSTBaseFilesVNode::Unchanged(qint64 Size, zb::platform::TDateTime Date, const TSTBaseFilesVNode *Existing)
{
    if (!Existing || Size != Existing->Size)
        return false;
    const QDateTime source = zb::platform::toQDateTime(Date);
    const QDateTime existing = zb::platform::toQDateTime(Existing->Date);
    if (!source.isValid() || !existing.isValid())
        return false;
    // Midnight is taken as "time of day unknown". With 5 March 00:00 existing and 5 March 14:30 as
    // source, the days are equal and the file is unchanged; compared by the second, it would count
    // as newer.
    if (existing.time() == QTime(0, 0))
        return source.date() <= existing.date();
    // To the second: a listing carries no milliseconds, a local file does.
    return source.toSecsSinceEpoch() <= existing.toSecsSinceEpoch();
}

TSTFTPOverwriteEvent TSTBaseFilesVNode::GetOnOverwrite() const
{
    // The constructor does not declare "OnOverwrite", so a tree may lack it. The lookup then
    // throws, and the caller gets an empty event it can test.
    try {
        return GetRootEvent<TSTFTPOverwriteEvent>(QStringLiteral("OnOverwrite"));
    } catch (const std::out_of_range &) {
        return {};
    }
}

std::shared_ptr<TSTFilesThread> TSTBaseFilesVNode::StartJob(
    const QString &Prefix, bool InThread,
    const std::function<std::shared_ptr<TSTFilesThread>(const QString &EventName)> &Make,
    const std::function<void(TSTFilesThread &Job)> &OnEnd)
{
    auto *panel = new TSTProgressPanel(static_cast<QWidget *>(m_nodes->OwnerForm),
                                       static_cast<QWidget *>(m_nodes->ProgressParent));
    // The window's address makes the name unique among living windows, so two jobs never wait on
    // each other's event.
    const QString eventName = Prefix + QString::number(quintptr(panel));
    std::shared_ptr<TSTFilesThread> job = Make(eventName);
    job->InThread = InThread;
    // The window holds the job; the job's thread has ended before the window
    // can go, so dropping the job there only joins it.
    QObject::connect(panel, &QObject::destroyed, [job] {});
    panel->SetJob(job.get());
    // The root outlives the nodes a detached job started from.
    auto *root = static_cast<TSTBaseFilesVNode *>(GetRootClass());
    TSTFilesThread *raw = job.get();
    // Set before Execute, so that a job which ends at once is still reported. A plain pointer to
    // the job is enough, because the window that holds this handler also keeps the job alive.
    panel->OnDone = [root, raw, OnEnd](TSTProgressPanel *p, bool error) {
        root->OnProcessDone(p, error);
        if (OnEnd)
            OnEnd(*raw);
    };
    // Listed before the start, so that OnProcessDone finds the window to remove however early the
    // job ends.
    GetListThread().append(panel);
    panel->Execute();
    // A job that cannot run detached runs waited.
    if (!job->InThread) {
        // The window may be gone when this returns; from here on only the job is used, which the
        // local shared pointer keeps alive.
        WaitForReadyForm(panel, eventName, false);
        // The thread has to be over before ApplyPending runs here, so that nothing is added behind
        // it.
        job->Join();
        job->ApplyPending();
    }
    return job;
}

void TSTBaseFilesVNode::Display(const QString &Text, TSTStatusLevel Status)
{
    // Stored before the event fires, so a handler can already read the text from "Error string".
    if (Status >= sError)
        SetError_string(Text);
    if (auto e = GetOnDisplayEvent())
        e(this, Text, Status);
}

bool TSTBaseFilesVNode::_Delete()
{
    // The node goes only when its file or folder did; after a failure it stays in the tree.
    if (!_DeleteEntry())
        return false;
    FreeNode();
    return true;
}

bool TSTBaseFilesVNode::IsParentLinkRow() const
{
    return m_nodes->ListView && m_isParentLink && m_listItem >= 0;
}

// The "[ .. ]" row holds the parent folder's own node. Without this check, a selection including
// that row would copy or delete the folder above.
bool TSTBaseFilesVNode::CanCopy() { return !IsParentLinkRow(); }
bool TSTBaseFilesVNode::CanDelete() { return TSTBaseVNode::CanDelete() && !IsParentLinkRow(); }
bool TSTBaseFilesVNode::CanEdit(void *Sender) { return TSTBaseVNode::CanEdit(Sender) && !IsParentLinkRow(); }

// Remembers the key and direction the children are sorted by; 255 means not sorted.
void TSTBaseFilesVNode::SetSorted(bool Value)
{
    SortedKey = Value ? quint8(SortKey()) : 255;
    SortedInvert = quint8(GetRootVar(QStringLiteral("SortInvert")).toInt());
}

bool TSTBaseFilesVNode::GotoUp()
{
    if (m_parent && m_parent->CanChange())
        return m_parent->Change();
    return false;
}

bool TSTBaseFilesVNode::BeforeCreateListItems()
{
    // Shows the busy cursor until the method returns.
    const TSTBusyCursor busy(m_nodes);
    TSTBaseVNode::BeforeCreateListItems();
    // The parent makes its own row in this list. Its text is not empty, so CreateListItem skips
    // the masks and the way up is not filtered out.
    if (m_parent)
        m_parent->CreateListItem(QStringLiteral("[ .. ]"));
    return true;
}

int TSTBaseFilesVNode::CreateListItem(const QString &Text)
{
    if (Text.isEmpty()) {
        // An Ext of "." means no extension. The added dot lets "README" be tested as "README.",
        // which "*.*" matches.
        const QString match = Ext == QLatin1String(".") ? m_caption + QLatin1Char('.') : m_caption;
        // Folders are never filtered, so the way down stays open whatever the masks; 0 means no
        // row was made.
        if (!m_isFolder && !GetIncludeMask()->Matches(match))
            return 0;
        const TMaskFilter *ex = GetExcludeMask();
        // An empty filter matches everything, so without the isEmpty test an unset exclude mask
        // would hide every file.
        if (!ex->isEmpty() && ex->Matches(match) && !m_isFolder)
            return 0;
    }
    return TSTBaseVNode::CreateListItem(Text);
}

qint64 TSTBaseFilesVNode::CreateListFiles(std::vector<TSTBaseFilesVNode *> &List, int &FolderCount)
{
    // FolderCount is both the number of folders at the front of List and the place for the next
    // one. Folder A with file x and sub-folder B holding y grows as A; A,x; A,B,x; A,B,x,y, with
    // the count ending at 2. A folder thus comes before its sub-folders, and all folders before
    // the files.
    List.insert(List.begin() + FolderCount, this);
    qint64 total = Size;
    if (!m_isFolder)
        return total;
    ++FolderCount;
    // A folder that cannot be read stays in the list without its contents.
    if (Read())
        for (TSTBaseVNode *c : m_children) {
            auto *f = static_cast<TSTBaseFilesVNode *>(c);
            if (f->IsFolder()) {
                total += f->CreateListFiles(List, FolderCount);
            } else {
                List.push_back(f);
                total += f->Size;
            }
        }
    return total;
}

int TSTBaseFilesVNode::CompareFiles(const TSTBaseFilesVNode *A, const TSTBaseFilesVNode *B, int Key,
                                    const QString &DescA, const QString &DescB)
{
    int r = 0;
    switch (Key) {
    case sExtension: r = QString::localeAwareCompare(A->Ext, B->Ext); break;
    case sModification: r = int(qRound(A->Date - B->Date)); break;
    // Larger files come first: A of 10 and B of 20 bytes give 1. Comparing instead of subtracting
    // avoids a 64-bit difference that does not fit an int.
    case sSize: r = B->Size > A->Size ? 1 : (B->Size < A->Size ? -1 : 0); break;
    case sDescript: r = QString::localeAwareCompare(DescA, DescB); break;
    case sLinkPath: r = QString::localeAwareCompare(A->LinkPath, B->LinkPath); break;
    default: break;
    }
    return r != 0 ? r : QString::localeAwareCompare(A->GetCaption(), B->GetCaption());
}

// May run twice for one window, from OnDone and from WaitForReadyForm. Only the pointer's value is
// compared, so a window already freed does no harm.
void TSTBaseFilesVNode::OnProcessDone(TSTProgressPanel *Panel, bool)
{
    GetListThread().removeAll(Panel);
}

bool TSTBaseFilesVNode::ownsListRow() const
{
    // A node keeps its row number after its folder's list gave way to
    // another one (a sub-folder's files reached by a recursive job): only
    // the row that shows the node is its own.
    const TSTNodeListView *list = m_nodes->ListView;
    return list && m_listItem >= 0 && m_listItem < list->RowCount() && list->RowData(m_listItem) == this;
}

void TSTBaseFilesVNode::_SetSelected()
{
    if (ownsListRow())
        m_nodes->ListView->SelectRow(m_listItem, true);
}

void TSTBaseFilesVNode::_ClearSelected()
{
    // Needs more than one selected row, so the last one keeps its selection.
    if (ownsListRow() && m_nodes->ListView->SelectedRows().size() > 1)
        m_nodes->ListView->SelectRow(m_listItem, false);
}

void TSTBaseFilesVNode::SelectAllFiles()
{
    TSTNodeListView *list = m_nodes->ListView;
    if (!list)
        return;
    bool first = true;
    for (int r = 0; r < list->RowCount(); ++r) {
        TSTBaseVNode *n = list->RowData(r);
        if (!n || n->IsFolder() || n->IsParentLink())
            continue;
        list->SelectRow(r, true);
        // The focus goes to the first file, not to a folder or the parent row above it.
        if (first)
            list->FocusRow(r);
        first = false;
    }
}

std::vector<TSTBaseFilesVNode *> TSTBaseFilesVNode::SelectedNodes(void *Control)
{
    std::vector<TSTBaseFilesVNode *> out;
    TSTNodeListView *list = m_nodes->ListView;
    // Control must be the list view's own interface pointer. For that view the result may be
    // empty; anything else, nil included, gives this node alone.
    if (Control && list && Control == static_cast<void *>(list)) {
        for (int r : list->SelectedRows())
            if (auto *n = static_cast<TSTBaseFilesVNode *>(list->RowData(r)))
                out.push_back(n);
    } else {
        out.push_back(this);
    }
    return out;
}

void TSTBaseFilesVNode::Terminate()
{
    for (TSTProgressPanel *p : GetListThread())
        p->Release();
}

void TSTBaseFilesVNode::WaitForReadyForm(TSTProgressPanel *Panel, const QString &EventName, bool Closing)
{
    // The window closes (and frees) itself once its job is done, which may
    // happen while this loop runs the interface's events.
    const QPointer<TSTProgressPanel> guard(Panel);
    std::unique_ptr<zb::platform::Event> ev = zb::platform::Event::open(EventName);
    auto *app = QCoreApplication::instance();
    // Closing the job's window, the owner form or the window the progress
    // windows dock in, or quitting, stops the job; those windows go after it.
    std::optional<zb::platform::CloseRequestGuard> closeRequests;
    if (!Closing && app) {
        auto *owner = static_cast<QWidget *>(m_nodes->OwnerForm);
        auto *dock = static_cast<QWidget *>(m_nodes->ProgressParent);
        closeRequests.emplace(QList<QObject *>{Panel, owner ? owner->window() : nullptr, dock ? dock->window() : nullptr},
                              [guard] {
                                  // Only asks the job to stop; the loop below still waits for its
                                  // event, so the job ends in order.
                                  if (guard && guard->Job())
                                      guard->Job()->_Terminate();
                              });
    }
    if (ev && app) {
        // The loop sleeps until an event comes; the job's end wakes it.
        std::shared_ptr<zb::platform::Event> done(zb::platform::Event::open(EventName));
        std::thread waker([done] {
            if (done)
                done->wait();
            // An empty queued call whose only use is to wake the event loop. Without it the loop
            // could sleep on after the job's end until the user moved the mouse.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        });
        while (ev->wait(0) != zb::platform::WaitResult::Signaled) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            if (!Closing && guard)
                WhileDone(Panel);
        }
        // The event is signaled by now, so this is short; a std::thread destroyed unjoined would
        // end the program.
        waker.join();
    } else {
        // Without an application there are no events to run, so the wait simply blocks; without an
        // event it is skipped.
        while (ev && ev->wait() != zb::platform::WaitResult::Signaled) {
        }
    }
    ev.reset();
    // Handles what the job posted at its end. That may close the window, so the guard is tested
    // only afterwards.
    if (app)
        QCoreApplication::processEvents();
    closeRequests.reset();
    if (!guard) {
        // Only forgets the window; its end was reported when it closed.
        OnProcessDone(Panel, false);
        return;
    }
    // Read before Release, after which the window may no longer exist.
    const bool error = Panel->Error();
    OnProcessDone(Panel, error);
    Panel->SetDone(true);
    Panel->Release();
}
