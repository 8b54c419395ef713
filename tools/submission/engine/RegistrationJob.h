#pragma once
// MyHandReg: submits one page to one engine: sends the engine's registration
// request, keeps the answer page in "<Submitter>/out/<engine>/<page>.htm"
// (names through StripPathChars), judges the answer by the engine's confirm
// string, records the attempt in the history and writes the run's log; an
// HTTP error status (400 to 599) queues the job once more (attempt 2).
//
// The run parameter is the attempt number (1, then 2). A cancelled job does
// nothing when it runs; Cancel during a request aborts it, the answer becomes
// the cancellation page and the attempt is recorded as failed.
//
// Threads: runs on a worker, one registration of the window at a time
// (TWindowJobQueue); Cancel from any thread. It talks to its window only
// through the submitter's events.

#include "shared/zbcommon/ToolJob.h"

#include <QtCore/QStringList>

#include <atomic>
#include <mutex>

class TSubmitter;
class TTimedHttpCli;

// Text without ".", "/", ":", "?", "\", "~" and every character up to the
// space; cut to 200 characters so that it stays a valid file name.
QString StripPathChars(const QString &Text);
// Every byte outside " ".."z" as "%XX".
QByteArray EncodeForMatch(const QByteArray &Text);
// The confirm string found in the answer (both encoded, letter case
// significant); an empty confirm string never matches.
bool AnswerConfirms(const QByteArray &Answer, const QString &Confirm);
// A base element for the referer right after "<HEAD>" (letter case ignored),
// a head element after "<HTML>" when there is none; otherwise unchanged.
QByteArray InsertAnswerBase(const QByteArray &Answer, const QString &Referer);
// The answer saved for a cancelled submission.
inline const QByteArray kCancelledAnswer =
    QByteArrayLiteral("<html><body><font color=\"red\">User canceled submission!</font></body></html>");

class MyHandReg : public zb::common::ToolJob<MyHandReg>
{
public:
    explicit MyHandReg(TSubmitter *Owner);
    HRESULT JobRun(TBaseThread *Thread, const QVariant &Param) override;
    void Cancel();
    bool Cancelled() const { return FCancelled; }

    QString Referer;              // SubmDescrScr, or RegURL when empty
    QString RegistrationAddress;  // RegURL
    QString Template;             // RegMask
    QString ConfirmString;        // RegConfirmStr
    QString EngineName;
    QString Page;                 // the page's address
    QStringList Values;           // Name=Value lines of the request
    QStringList Inserts;
    bool AutoPopulate = false;    // take title, description, keywords from the meta cache

    QString AnswerFileName() const;

private:
    void writeNetworkError(quint8 Outcome, TTimedHttpCli &Client);

    TSubmitter *FOwner;
    std::atomic<bool> FCancelled{false};
    std::mutex FClientLock;
    TTimedHttpCli *FClient = nullptr;
};
