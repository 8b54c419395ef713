#pragma once
// What the statistics client's jobs and answer handlers need of the outside
// world, as seams that the window, the online service and the tests fill:
//
// - TStatSession: one session component per running job. Communicate sends
//   one command; the answer reaches the TStatSessionEvents the session was
//   made with (CommandComplete or CommandAborted) before the call returns;
//   a failure raises TStatServiceError with the service's error number (100
//   time-out, 102 cancelled, 2100/2102 password needed or refused, ...).
// - TStatTransport: makes sessions and aborts the command of one by its
//   handle (the window's Stop, from the main thread).
// - TStatWindow: what the window does for the engine. The "main thread"
//   calls come through the client's MainThreadCaller; the result calls come
//   from a worker and must only post (never wait for the main thread).
//
// The option texts of the commands are built here, each value
// percent-encoded once (the data centre decodes each value once).

#include "tools/statistics/engine/ReqReport.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <memory>

namespace zb::stat {

class TDoBase;

// Window messages of the statistics window.
inline constexpr unsigned WM_SITE_STATE_RESULT = 2024;
inline constexpr unsigned WM_CATALOGUE_RESULT = 2025;
inline constexpr unsigned WM_REPORT_RESULT = 2026;
inline constexpr unsigned WM_PAGEGROUPS_CHANGED = 3021;

// The plug-in's class identifier: also the name of the site-state query and
// of its entry in server notices.
inline const QString kStatClassIdText = QStringLiteral("{AE7CCD49-3EFE-4A63-9D05-FCE3FE773603}");
inline const QString kPluginName = QStringLiteral("Vistrel");

// Message-log statuses.
inline constexpr int mpFatalError = 0, mpError = 1, mpWarning = 2, mpHint = 3;

struct TStatServiceError
{
    int Number = 0;
    QString Message;
    QString Source;
};

class TStatSession
{
public:
    virtual ~TStatSession() = default;
    // Raises TStatServiceError; the answer events run inside the call.
    virtual void Communicate(const QString &Command, const QString &Option, bool Secure) = 0;
    // What TStatTransport::Abort names; non-zero.
    virtual std::uintptr_t Handle() = 0;
    virtual bool Logged() = 0;
    // The job that runs this session.
    TDoBase *Tag = nullptr;
};

class TStatSessionEvents
{
public:
    virtual ~TStatSessionEvents() = default;
    virtual void CommandComplete(TStatSession &Sender, const QString &Command, const QStringList &Answer) = 0;
    virtual void CommandAborted(TStatSession &Sender, const QString &Command, const QStringList &Answer) = 0;
};

class TStatTransport
{
public:
    virtual ~TStatTransport() = default;
    // Called on the job's worker thread; the session lives on it.
    virtual std::unique_ptr<TStatSession> NewSession(TStatSessionEvents &Events) = 0;
    // Any thread: ends the command in flight of the session with that handle.
    virtual void Abort(std::uintptr_t Handle) = 0;
};

// The site-state query's result (message 2024).
struct TSiteStateRecord
{
    bool Valid = false;
    int TrackingState = 0;
    int WeekStartDay = 0;
};

class TStatWindow
{
public:
    virtual ~TStatWindow() = default;
    // ---- main thread ----
    // A line of the host's message log (IHost2.Talk under kPluginName).
    virtual void PostLogLine(const QString &Text, int Status, const QDateTime &Time) = 0;
    // The password dialog; Kind 1 master, 2 guest. Save comes in checked.
    // False when the user cancelled.
    virtual bool AskPassword(int Kind, QString &Password, bool &Save) = 0;
    // A modal error box without caption.
    virtual void ShowErrorBox(const QString &Text) = 0;
    // A "confirm" went through: every open statistics window reloads its catalogue.
    virtual void ReloadCatalogues() {}
    // A notice said the site state changed: tracking state -1 ("Unknown"),
    // Print and Preview off until a report is shown again.
    virtual void SiteStateForgotten() {}
    // ---- any thread: post, never wait ----
    virtual void CatalogueResult(bool Succeeded) = 0;
    virtual void ReportResult(bool HasData, const QString &FailureText) = 0;
    // The report job's result with the job's Serial; ReportResult by default.
    virtual void ReportResultOf(std::uint64_t Serial, bool HasData, const QString &FailureText)
    {
        ReportResult(HasData, FailureText);
    }
    virtual void SiteStateResult(const TSiteStateRecord &Record) = 0;
    // The window was asked to close while a job ran: close now (WM_CLOSE).
    virtual void CloseWindow() {}
    // The session is logged off after a send: resume on the next log-on.
    virtual void ArmLogin() {}
};

// ---- option texts ------------------------------------------------------------
// Every byte but the unreserved ones (letters, digits, "-._~") as %XX.
QString EncodeOptionValue(const QString &Value);
// Server ids in comma text: encoded but for the commas between them.
QString EncodeIds(const QString &Ids);
// Drill-down pairs: names and values encoded, the "&" and "=" between them
// kept; a "%XX" escape already in the text stays as it is.
QString EncodeExtraParams(const QString &ExtraParams);

// "&id_site=..&date_day=..&date_month=..&date_year=..&id_report=..&period=..
//  &report_type=..&representation=..[&batch=..][&extra][&page_group=..]
//  [&stamp_pgroups=..]&stpv=.."
QString BuildReportOptions(const TReqReport &Request, const QString &SiteId, const QString &PageGroupsStamp,
                           const QString &FileVersion);
// "&id_res=" + site, then "&b=b&master=" (Kind 1) or "&guest=" (Kind 2) and
// the password, then "&stamp_pgroups=" when there is a stamp.
QString BuildCheckMasterOptions(const QString &SiteId, int Kind, const QString &Password,
                                const QString &PageGroupsStamp);
// "&id=..&url=..&stpv=..&FileVersion=..&stdb_rev=..[&stamp_pgroups=..]".
QString BuildSiteStateOptions(const QString &SiteId, const QString &SiteUrl, const QString &FileVersion,
                              const QString &Revision, const QString &PageGroupsStamp);

// The failure lines of a failed command. The sender's line carries the
// error's source; the aborted handler's does not (empty Source). A server
// text that begins with "{\rtf" (any case) is the whole line.
QString ComposeFailureLine(const QString &FirstSentence, const QString &Reason, int Code, const QString &Source,
                           bool WithSource);

// "YYYY-M-D h:m:s" (the data centre's last processing); 0 when it does not parse.
double ParseSpiderTime(const QString &Text);

} // namespace zb::stat
