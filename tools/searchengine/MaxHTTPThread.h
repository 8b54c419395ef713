#pragma once
// The job bases of the ranking and page analysis tools.
//
// TMaxHTTPThread fetches one address over HTTP: a fixed number of attempts
// (at least one), each bounded by the time-out; redirections followed by
// hand (at most MaxRedirections hops; a "use proxy" answer is refused); an
// HTML page without "</html>" is fetched again. Every fetch ends with the
// job's status row: "408" (the last attempt timed out), "400" (no answer:
// the connection closed or was reset before a status arrived, a redirection
// loop, a refused proxy answer), the status when it is 400 or more, else the
// row as it was; a row of 400 or more cancels the job, so its walk ends.
//
// TMaxThread walks the result pages of one query (TRetPage) and hands each
// page to HandlePage. TCustomJob is the base of the long tasks: connection
// settings for its child jobs and the report variables every template holds.
//
//   class TMyWalk : public TMaxThread {
//       void Progress(THttpCli *) override {}
//       void HandlePage(TRetPage *, const QString &page, bool &stop, int index) override { ... }
//   };
//   auto job = zb::com::makeObject<TMyWalk>();
//   job->QueryTemplate = searchUrl; job->QueryText = phrase; job->Attempts = 3; job->Timeout = 30;
//   job->StatusList = &rows; job->StatusRow = rows.Add(); job->NotifyManager();
//
// Threads: requests run on the job's worker. Log lines, result lines and
// status rows go to thread-safe lists that the window drains in batches (no
// call into the main thread per line); the lists outlive the jobs.

#include "tools/searchengine/JobThread.h"
#include "tools/searchengine/RetPage.h"

#include "platform/text/DateTime.h"
#include "shared/zbcommon/ProgressBuffer.h"
#include "shared/zbcommon/tavrin_TLB.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <mutex>

class THttpCli;
class TTimedHttpCli;
class TDomainsIPList;
class TClientPool;
class TTemplateParser;

// Lines of a run's jobs (log lines, result lines), drained by the window.
using TJobLines = zb::common::ProgressBuffer<QString>;

// One status row per job. Any thread; OnChange (called outside the lock, on
// the changing thread, must not block) tells the window that rows changed.
class TJobStatusList
{
public:
    explicit TJobStatusList(std::function<void()> OnChange = {}) : FOnChange(std::move(OnChange)) {}
    // A new row; answers its index.
    int Add(const QString &Text = QString());
    // Nothing for a row that does not exist.
    void Set(int Row, const QString &Text);
    QString Text(int Row) const;
    int Count() const;
    QStringList Rows() const;

private:
    mutable std::mutex FLock;
    QStringList FRows;
    std::function<void()> FOnChange;
};

class TMaxHTTPThread : public TJobThread
{
public:
    static constexpr int MaxRedirections = 20;
    // A body that grows past this ends the fetch as failed (no retry).
    static constexpr qint64 MaxPageBytes = 16 * 1024 * 1024;

    // GET with the attempts and redirections above; Text is the body of the
    // last successful answer, UTF-8 decoded (empty otherwise). Raises
    // EUrlHandle when an answer's Location cannot be joined with the address.
    void GetPage(TRetPage *Reader, const QString &Address, QString &Text);
    // The same loop with HEAD requests and no pause between attempts.
    void CheckUrl(const QString &Address);
    void SetupClient(TTimedHttpCli &Client, const QString &Address);
    // The last answer is not "text/html", or Text holds "</html>" (any case).
    bool IsComplete(const QString &Text) const;
    // The client's handlers: Progress, then the log line.
    void StateChanged(THttpCli *Client);
    // A block of Size bytes arrived: as StateChanged; a body past
    // MaxPageBytes ends the request.
    void DocData(THttpCli *Client, int Size);
    // Stop: the job was cancelled or its worker told to stop.
    void WaitAbort(bool &Stop);
    void LogCurrentLine();
    // The status row of the fetch that just ended (see the top of this file).
    void ReportStatus();

    int Attempt = 0;
    bool TimedOut = false;  // the last attempt of the last fetch timed out
    QString Location;
    QString LogLine;
    QString LogPrefix;
    QString Reason;
    int Status = 0;
    QString ContentType;
    QString ContentLanguage;
    zb::platform::TDateTime LastModified = 0;
    int BlockSize = 0;
    double Size = 0;  // kilobytes
    QString Title;
    QString QueryText;
    QString ProxyHost;
    QString ProxyPort;
    QString ProxyBypass;
    TDomainsIPList *HostCache = nullptr;  // not owned
    // The run's kept-alive clients (ClientPool.h): a fetch takes one of
    // ClientKey's and gives it back after a clean answer. Without a pool
    // every fetch has a client of its own.
    std::shared_ptr<TClientPool> Clients;
    QString ClientKey;
    QString ProxyUser;
    QString ProxyPassword;
    QString UserAgent;
    int Attempts = 1;  // 0 or less counts as 1
    int Timeout = 30;  // seconds per attempt
    TJobLines *ResultList = nullptr;  // not owned; optional
    int StatusRow = -1;
    TJobLines *LogList = nullptr;     // not owned; optional
    TJobStatusList *StatusList = nullptr;  // not owned; optional

protected:
    // On every state change and every block received, before the log line is
    // written; worker thread. Descendants set LogLine.
    virtual void Progress(THttpCli *Client) = 0;
    // Between attempts of a GET; ends early when the job stops.
    virtual void RetryPause();
    // Before each attempt after the first (Attempt: the attempts made).
    virtual void RetryStarted() {}

private:
    void fetch(const QString &Address, bool Head, QString &Text, int Depth);

    bool FBodyTooLarge = false;
};

void AddJobLine(TMaxHTTPThread *Job, const QString &Text);
void AddResultLine(TMaxHTTPThread *Job, const QString &Text);

class TMaxThread : public TMaxHTTPThread
{
public:
    // Lowers ResultCap to the number in TotalExpression's first group (its
    // digits only: "1,234" reads 1234); a group without digits changes nothing.
    void ParseTotal(const QString &Text);

    TRetPage *Reader = nullptr;  // the running walk's reader
    int PageNumber = 0;
    int Total = 0;
    int EntriesOnLastPage = 0;
    QString TotalExpression;
    int ResultCap = 0;
    QString EntryMask;
    QString QueryTemplate;
    QString EngineName;

protected:
    // The walk of QueryText's result pages; with an empty QueryTemplate,
    // HandlePage once with no reader, an empty page and page index 1. The
    // walk ends when HandlePage sets Stop or the job stops (a failed page
    // cancels it).
    void Execute() override;
    virtual void HandlePage(TRetPage *Reader, const QString &Text, bool &Stop, int PageIndex) = 0;
};

class TCustomJob : public TJobThread
{
public:
    // The variables every report template holds; answers the warnings to log
    // (a header or footer file that cannot be read).
    QStringList FillReport(TTemplateParser *Parser) const;
    // The user's branding from the general settings: the style sheet, the
    // logo, the page header and footer (the report reads title files).
    void SetBranding(const THostConfiguration &Settings, const QString &CssFile);
    // Copies the connection settings into a child job.
    void CopySettingsTo(TMaxHTTPThread &Child) const;

    TTemplateParser *Parser = nullptr;
    QString Keywords;
    QString CorePath;
    QString ProfileName;
    QString ProfileDescription;
    QString ProxyHost;
    QString ProxyBypass;
    TDomainsIPList *HostCache = nullptr;
    std::shared_ptr<TClientPool> Clients;  // handed to the children
    QString ProxyPort;
    QString ProxyUser;
    QString ProxyPassword;
    QString UserAgent;
    int Attempts = 1;
    int Timeout = 30;
    QString ResultAddress;
    bool ExcludeHelp = false;
    QString StyleSheetFile;
    QString LogoFile;
    bool HeaderIsFile = false;
    bool FooterIsFile = false;
    bool LogoPresent = false;
    QString Header;
    QString Footer;
    QString StopWordsFile;
    TJobLines *LogList = nullptr;
};
