#pragma once
// The statistics window's request jobs, run by the host's job manager:
//
//   TDoCategoriesAndReports  "get_list_catrep"  -> catalogue files, CatalogueResult
//   TRequestReport           "get_stat"         -> report cache, ReportResult
//   TDoRestriction           the site-state query -> SiteStateResult
//
//   auto job = zb::com::makeObject<TRequestReport>(client, stamp, request, bias, weekStart);
//   jobManager->AddJob(windowHandle, job.get(), {}, {}, {});
//
// Each job makes its own session (TStatTransport::NewSession) on its worker in
// JobRun, sends through TStatClient::SendCommand and gets its answer in
// ProcessAnswer (called by the client's answer handler, under the client's
// answer lock). Unless the window is closing or the data centre reported the
// command cancelled, the job then posts its result to the window; after the
// run, a window that was asked to close meanwhile is told to close.
//
// The client must outlive its jobs: the window waits for its job group
// before it destroys the client.

#include "tools/statistics/engine/ReqReport.h"
#include "tools/statistics/engine/StatProtocol.h"

#include "shared/zbcommon/ToolJob.h"

#include <QtCore/QDateTime>
#include <QtCore/QStringList>

#include <atomic>
#include <memory>

namespace zb::stat {

class TStatClient;

class TDoBase : public zb::common::ToolJob<TDoBase>
{
public:
    ~TDoBase() override;

    HRESULT BeforeJobRun(TBaseThread *Thread, const QVariant &Param) override;
    HRESULT JobRun(TBaseThread *Thread, const QVariant &Param) override;
    HRESULT AfterJobRun(TBaseThread *Thread, const QVariant &Param) override;

    // The answer of this job's own command (not of the check or the notices).
    virtual void ProcessAnswer(const QStringList &Answer) {}
    // The first sentence of this job's failure lines.
    virtual QString FailureFirstSentence() const = 0;
    virtual bool IsReportJob() const { return false; }

    // ---- state shared with the client's sender and handlers ----
    TStatClient &Client;
    TBaseThread *Thread = nullptr;
    std::unique_ptr<TStatSession> Session;
    QString PageGroupsStamp;
    int Attempts = 0;
    std::atomic<bool> Stopped{false}; // the data centre reported the command cancelled
    int PasswordTries = 0;
    bool Sent = false;
    bool CheckRequested = false;
    QString Password;
    bool PasswordCancelled = false;
    bool PasswordFromCache = false;
    // The window's number of the job: a result of a job the window has
    // stopped waiting for is told apart from the current one's.
    std::uint64_t Serial = 0;
    QString MessageText;
    int MessageStatus = mpError;
    QDateTime MessageTime;

protected:
    TDoBase(TStatClient &Client, const QString &PageGroupsStamp);
    // The job's command; runs on the worker after the session was made.
    virtual void Run() = 0;
    // Posts the result unless the window is closing or the command was cancelled.
    virtual void PostResult() = 0;
};

class TDoCategoriesAndReports final : public TDoBase
{
public:
    TDoCategoriesAndReports(TStatClient &Client, const QString &PageGroupsStamp) : TDoBase(Client, PageGroupsStamp) {}
    void ProcessAnswer(const QStringList &Answer) override;
    QString FailureFirstSentence() const override;
    bool Succeeded = false;

protected:
    void Run() override;
    void PostResult() override;
};

class TRequestReport final : public TDoBase
{
public:
    TRequestReport(TStatClient &Client, const QString &PageGroupsStamp, const TReqReport &Request, int TimeZoneBias,
                   int WeekStartDay)
        : TDoBase(Client, PageGroupsStamp), Request(Request), TimeZoneBias(TimeZoneBias), WeekStartDay(WeekStartDay)
    {
    }
    void ProcessAnswer(const QStringList &Answer) override;
    QString FailureFirstSentence() const override;
    bool IsReportJob() const override { return true; }

    const TReqReport Request;
    const int TimeZoneBias;
    const int WeekStartDay;
    bool HasData = false;
    QString FailureText;

protected:
    void Run() override;
    void PostResult() override;
};

class TDoRestriction final : public TDoBase
{
public:
    TDoRestriction(TStatClient &Client, const QString &PageGroupsStamp) : TDoBase(Client, PageGroupsStamp) {}
    void ProcessAnswer(const QStringList &Answer) override;
    QString FailureFirstSentence() const override;
    TSiteStateRecord Record;
    QString Revision; // the catalogue revision the window read when it made the job

protected:
    void Run() override;
    void PostResult() override;
};

// The status-bar text of a tracking state, without its leading blank:
// "active/running" (1), "active/running/show data from cache" (2),
// "active/not running/show data from cache" (3), "Unknown" (-1); empty for
// any other state (0 is a fatal message-log line instead, NotActiveText).
QString TrackingStateText(int State);
// The fatal line of state 0 for the site's address.
QString NotActiveText(const QString &SiteUrl);

// The site-state reply's lines into a record (valid, tracking state, week
// start day 0 or 1; a week start that is not a number is the locale's).
TSiteStateRecord ParseSiteStateAnswer(const QStringList &Answer);

} // namespace zb::stat
