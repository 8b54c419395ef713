/*
 * Runs loading and saving of a site's session as jobs, with the window steps before and after the
 * work sent to the main thread. Both jobs follow the same path: begin() locks the controls and
 * shows the wait window, JobRun() works on the session through a TSiteSessionBinding, and end()
 * undoes begin() and runs a last step. Exceptions are caught inside the steps and reported through
 * the site's message log. The writer also carries a message record, whose ownership passes to the
 * message queue only after a successful save.
 */
#include "tools/audit/ui/SiteSessionJobs.h"

#include "tools/audit/engine/Site.h"
#include "tools/audit/engine/SiteSession.h"

#include "shared/zbcommon/BaseThread.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

using zb::audit::SiteAction;

namespace {

const QString kUnknownError = QStringLiteral("Unknown error. It is recommended that you restart Dezezev");

} // namespace

// Ownership leaves the unique_ptr before the call: from here on either the handler frees the
// record through TakeMessageRecord, or the clean-up function given to postMessage does. Msg is
// read first, as the record may be gone once it is posted.
bool PostMessageRecord(zb::platform::HWND Window, std::unique_ptr<TMessageRecord> Record)
{
    TMessageRecord *record = Record.release();
    const zb::platform::UINT msg = record->Msg;
    return zb::platform::postMessage(Window, msg, reinterpret_cast<zb::platform::WPARAM>(record), 0,
                                     [record] { delete record; });
}

// Call this once for a message: a second call with the same wParam would make a second owner and
// free the record twice.
std::unique_ptr<TMessageRecord> TakeMessageRecord(zb::platform::WPARAM Param)
{
    return std::unique_ptr<TMessageRecord>(reinterpret_cast<TMessageRecord *>(Param));
}

QWidget *ShowProgressWindow(const QString &Text, QWidget *CenterOn)
{
    auto *frame = new QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    frame->setObjectName(QStringLiteral("ProgressWindow"));
    frame->setAttribute(Qt::WA_ShowWithoutActivating);
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(24, 16, 24, 16);
    auto *label = new QLabel(Text, frame);
    label->setObjectName(QStringLiteral("ProgressText"));
    layout->addWidget(label);
    frame->adjustSize();
    if (CenterOn && CenterOn->isVisible()) {
        const QPoint centre = CenterOn->mapToGlobal(CenterOn->rect().center());
        frame->move(centre - frame->rect().center());
    }
    frame->show();
    return frame;
}

// ---------------------------------------------------------------- TSessionJob

TSessionJob::TSessionJob(TSite *Site, TDatas *Datas, QWidget *Window)
    : FSite(Site), FDatas(Datas), FWindow(Window), FHandle(zb::platform::handleOf(Window))
{
}

TSessionJob::~TSessionJob() = default;

void TSessionJob::unknownError()
{
    FSite->Talk(kUnknownError, zb::audit::mpError);
}

// Lock and wait window go up in one main thread step. Text is captured by value, so the step
// doesn't depend on the caller's string.
void TSessionJob::begin(TBaseThread *Thread, const QString &Text)
{
    try {
        zb::audit::SiteWindow *w = FSite->Form;
        w->RunInMainThread(Thread, [this, w, Text] {
            w->ExecuteAction(SiteAction::LockControls);
            FProgress = ShowProgressWindow(Text, FWindow);
        });
    } catch (const std::exception &) {
        unknownError();
    }
}

// Then is captured by reference, so the step has to have run before this call returns. The wait
// window may already be gone: the QPointer is null then, and deleting null does nothing.
void TSessionJob::end(TBaseThread *Thread, const std::function<void()> &Then)
{
    try {
        zb::audit::SiteWindow *w = FSite->Form;
        w->RunInMainThread(Thread, [this, w, &Then] {
            delete FProgress.data();
            w->ExecuteAction(SiteAction::UnlockControls);
            Then();
        });
    } catch (const std::exception &) {
        unknownError();
    }
}

// ---------------------------------------------------------------- TSiteReader

TSiteReader::TSiteReader(TSite *Site, TDatas *Datas, QWidget *Window) : TSessionJob(Site, Datas, Window) {}

HRESULT TSiteReader::BeforeJobRun(TBaseThread *Thread, const QVariant &)
{
    begin(Thread, QStringLiteral("Reading session"));
    return S_OK;
}

HRESULT TSiteReader::JobRun(TBaseThread *Thread, const QVariant &)
{
    try {
        if (Stopped(Thread))
            return S_OK;
        TSiteSessionBinding binding(*FSite, *FDatas, Thread);
        binding.Session().ReadSession();
    } catch (const std::exception &) {
        unknownError();
    }
    return S_OK;
}

HRESULT TSiteReader::AfterJobRun(TBaseThread *Thread, const QVariant &)
{
    // Posted whatever JobRun did: the message carries no word on success, and a stopped or failed
    // read sends it too.
    zb::platform::postMessage(FHandle, WM_AUDIT_SESSION_LOADED);
    zb::audit::SiteWindow *w = FSite->Form;
    end(Thread, [w] { w->RefreshReportView(); });
    return S_OK;
}

// ---------------------------------------------------------------- TSiteWriter

TSiteWriter::TSiteWriter(TSite *Site, TDatas *Datas, QWidget *Window, std::unique_ptr<TMessageRecord> Record,
                         std::function<void()> Dropped)
    : TSessionJob(Site, Datas, Window), FRecord(std::move(Record)), FDropped(std::move(Dropped))
{
}

HRESULT TSiteWriter::BeforeJobRun(TBaseThread *Thread, const QVariant &)
{
    // Failure is assumed until SaveAndClean reports success, so a stop before the work or an
    // exception leaves the job marked as failed.
    FFailed = true;
    begin(Thread, QStringLiteral("Saving session"));
    return S_OK;
}

HRESULT TSiteWriter::JobRun(TBaseThread *Thread, const QVariant &)
{
    try {
        // Stopped before it began: nothing was saved, so nothing may follow.
        if (Stopped(Thread))
            return S_OK;
        TSiteSessionBinding binding(*FSite, *FDatas, Thread);
        FFailed = !binding.Session().SaveAndClean();
        FReleased = binding.RecordsReleased();
    } catch (const std::exception &) {
        unknownError();
    }
    return S_OK;
}

// Controls are unlocked before the record is posted, so the close or project switch it asks for
// meets a window that is no longer locked. Dropped runs only when the save failed and a record was
// waiting; a plain save that fails calls nothing.
HRESULT TSiteWriter::AfterJobRun(TBaseThread *Thread, const QVariant &)
{
    zb::audit::SiteWindow *w = FSite->Form;
    const bool refill = FReleased;
    const std::function<void()> dropped = FFailed && FRecord ? FDropped : std::function<void()>();
    end(Thread, [w, refill, &dropped] {
        // The save dropped records the lists showed: they show the rest.
        if (refill)
            w->ShowResults();
        if (dropped)
            dropped();
    });
    FSite->ScanState = 0;
    // Only a finished save lets the window go on (close, switch project);
    // after a failed one the record goes with the job and the window stays.
    if (!FFailed && FRecord)
        PostMessageRecord(FHandle, std::move(FRecord));
    // Frees a record that wasn't posted; after a post the pointer is already empty.
    FRecord.reset();
    return S_OK;
}
