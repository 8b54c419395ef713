#pragma once
// The audit window's session jobs on the host's job manager:
// - TSiteReader (the window's load group) reads the site's session;
// - TSiteWriter (the save group) saves it and then hands the window the
//   message record it was given (close after the save, switch the project
//   after it), or drops the record when the save failed, so that the window
//   neither closes nor switches and the user can try again.
// Both lock the window's controls and show a small progress window while
// they run; their window steps run in the main thread.
//
// Job ownership: the job manager holds a job until it has run or its group
// was killed; a record the writer never posted goes with the job.

#include "platform/messages/Messages.h"
#include "shared/zbcommon/ToolJob.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <memory>

class QWidget;
class TDatas;
class TSite;

// Window messages of the session flow.
inline constexpr zb::platform::UINT WM_AUDIT_CLOSE_AFTER_SAVE = 1026;
inline constexpr zb::platform::UINT WM_AUDIT_SWITCH_AFTER_SAVE = 1027;
inline constexpr zb::platform::UINT WM_AUDIT_LOAD_PROJECT = 1028;
inline constexpr zb::platform::UINT WM_AUDIT_SESSION_LOADED = 1029;

// A window message with a text, made by the window; it travels as the
// message's wParam and the message's handler frees it.
struct TMessageRecord
{
    zb::platform::UINT Msg = 0;
    QString Text;
};

// Posts the record's message to Window with the record as wParam. A message
// nobody takes frees its record. False when Window is gone.
bool PostMessageRecord(zb::platform::HWND Window, std::unique_ptr<TMessageRecord> Record);
// The record carried by a message's wParam; the caller owns it.
std::unique_ptr<TMessageRecord> TakeMessageRecord(zb::platform::WPARAM Param);

// The wait window of a long step: Text centred over CenterOn, on top, no
// input. The caller deletes it to close it.
QWidget *ShowProgressWindow(const QString &Text, QWidget *CenterOn);

// What the reader and the writer share: their site, the data module of the
// session tables, the window, and the locked controls with the progress
// window while they run.
class TSessionJob
{
protected:
    TSessionJob(TSite *Site, TDatas *Datas, QWidget *Window);
    ~TSessionJob();
    // Before the work (main thread): lock the controls, show Text.
    void begin(TBaseThread *Thread, const QString &Text);
    // After it (main thread): close the progress window, unlock the
    // controls, then Then.
    void end(TBaseThread *Thread, const std::function<void()> &Then);
    void unknownError();

    TSite *FSite;
    TDatas *FDatas;
    QPointer<QWidget> FWindow;
    zb::platform::HWND FHandle;
    QPointer<QWidget> FProgress;
};

class TSiteReader : public zb::common::ToolJob<TSiteReader>, private TSessionJob
{
public:
    // Window: the audit window (TSite's form as a widget).
    TSiteReader(TSite *Site, TDatas *Datas, QWidget *Window);

    HRESULT BeforeJobRun(TBaseThread *Thread, const QVariant &Param) override;
    HRESULT JobRun(TBaseThread *Thread, const QVariant &Param) override;
    HRESULT AfterJobRun(TBaseThread *Thread, const QVariant &Param) override;
};

class TSiteWriter : public zb::common::ToolJob<TSiteWriter>, private TSessionJob
{
public:
    // Record: posted to Window after a successful save; may be null.
    // Dropped: run in the main thread when a save that had a record failed
    // (the record is not posted); may be empty.
    TSiteWriter(TSite *Site, TDatas *Datas, QWidget *Window, std::unique_ptr<TMessageRecord> Record,
                std::function<void()> Dropped = {});

    HRESULT BeforeJobRun(TBaseThread *Thread, const QVariant &Param) override;
    HRESULT JobRun(TBaseThread *Thread, const QVariant &Param) override;
    HRESULT AfterJobRun(TBaseThread *Thread, const QVariant &Param) override;

    bool Failed() const { return FFailed; }

private:
    std::unique_ptr<TMessageRecord> FRecord;
    std::function<void()> FDropped;
    std::atomic<bool> FFailed{true};
    std::atomic<bool> FReleased{false};
};
