#pragma once
// The small jobs of a page analysis run.
//
// THTMLAnaliseThread analyses one page (an address, or a local file) for one
// keyword line and posts its factor lines to its result list in this order:
// "GEN_LASTMDATE=", "VAR_NONE" (local page only), "ADDP_THM_KWPRINTITLE=" and
// "ADDP_THM_KWPRESINS=" (web page only), "GEN_PAGESIZE=", then the
// analyser's lines. For a web page it first reads, on its own worker, the
// linked style sheet (THTTPGetThread without type check), the page's
// internal links (THTTPGetThread: HEAD first, only "text/html" is fetched;
// at most MaxLinkedPages of them) and the host's directory entries
// (TOdpAnalyseThread). Linked pages get the light path only: title,
// description and whether the keyword is in the title and the body.
//
// TExtLinkThread reads a host's link-popularity figure from the first result
// page of the engine's link query; TLiksForPlTread walks an engine's result
// pages for one keyword line and posts the addresses at the wanted places.
//
//   auto job = zb::com::makeObject<THTMLAnaliseThread>();
//   job->Title = url; job->Keyword = "garden tools"; job->ResultList = &slot;
//   job->OdpFolder = toolFolder; job->StopWordsFile = core + "StopWords.lst";
//   job->JobManager = manager; job->GroupID = window; job->NotifyManager();
//
// Sub-requests of an analysis run on the analysis job's own worker, one after
// the other: a job never waits for a worker that the pool may not have free,
// so any number of analyses can run on a pool of any size. A stopped job ends
// at its next request.
//
// Threads: every job runs on one worker; lists are the thread-safe lists of
// the job base, drained by the window in batches.

#include "tools/searchengine/MaxHTTPThread.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <mutex>

// Fixed tokens that pass unchanged into the comparison and the report.
inline const QString kNotFound = QStringLiteral("TIT_NOTFND");
inline const QString kNotFoundDirectory = QStringLiteral("TI1_NOTFND");
inline const QString kNotSupported = QStringLiteral("TIT_NOTSUP");
inline const QString kNothing = QStringLiteral("VAR_NONE");
// The plug-in name of the message-log lines of the page analysis tool.
inline const QString kAnalysisToolName = QStringLiteral("Optimization");

// The pages one run has read, by address: a page that several analyses of a
// run need (the site's page for each phrase, the pages it links) is fetched
// once. The first asker fetches while later askers of the same address wait
// for it; a failed fetch is kept too, so it is not tried again in the run.
// Any thread.
class TFetchCache
{
public:
    struct TEntry
    {
        bool Done = false;
        QString Text;
        QString ContentType;
        double LastModified = 0;
        double Size = 0;
        QString StatusRow;  // the status row the fetch left ("" when fine)
    };
    // The entry of Key, filled by Fetch when no one fetched it yet.
    TEntry Get(const QString &Key, const std::function<TEntry()> &Fetch);

private:
    struct TSlot
    {
        std::mutex Lock;
        TEntry Entry;
    };
    std::mutex FLock;
    QHash<QString, std::shared_ptr<TSlot>> FSlots;
};

// Lines of the form identifier "=" value: the value of Id, or a null string.
QString FactorValue(const QStringList &Lines, const QString &Id);

// The directory lookup name of a page's host: "www." dropped when a dot
// follows later, else the host whole.
QString OdpLookupHost(const QString &Host);

class THTTPGetThread : public TMaxHTTPThread
{
public:
    // HEAD first and fetch only a "text/html" answer.
    bool CheckType = false;
    // The fetched text (also posted to ResultList when there is one).
    QString Text;
    // Fetches made by GET (0 or 1) and by HEAD (0 or 1).
    int Gets = 0;
    int Heads = 0;
    // The run's pages; optional.
    std::shared_ptr<TFetchCache> Cache;

protected:
    void Execute() override;
    void Progress(THttpCli *Client) override;
};

class TOdpAnalyseThread : public TMaxHTTPThread
{
public:
    // A host has more entries than a report shows: the site walk ends at it.
    static constexpr int MaxSites = 50;
    // The directory configuration: folder (with its separator) and file name.
    QString OdpFolder;
    QString OdpFile = QStringLiteral("odpdata.cfg");
    // Directory pages fetched.
    int Pages = 0;

protected:
    void Execute() override;
    void Progress(THttpCli *Client) override;

private:
    QString FLookupHost;
    QString FServiceHost;  // the directory service's host (and port), for the log
};

class THTMLAnaliseThread : public TMaxHTTPThread
{
public:
    // Internal links read per analysis; the rest are not fetched. A page may
    // link thousands of its site's pages, and each costs a HEAD and a GET.
    static constexpr int DefaultMaxLinkedPages = 50;

    QString Keyword;
    bool Local = false;
    bool CaseSensitive = false;
    bool PartialMatch = false;
    bool ShowTitle = false;
    bool ShowDescription = false;
    bool ShowKeywords = false;
    bool ShowHeaders = false;
    QString OdpFolder;
    QString OdpFile = QStringLiteral("odpdata.cfg");
    QString StopWordsFile;
    int MaxLinkedPages = DefaultMaxLinkedPages;
    // The run's pages, shared by its analyses; optional.
    std::shared_ptr<TFetchCache> Cache;

    // What the analysis read, for the run's counters: requests by GET and
    // HEAD (the page, its style sheet, linked pages, directory pages).
    int Gets = 0;
    int Heads = 0;
    // At the end of the run, with those counts; worker thread.
    std::function<void(int Gets, int Heads)> OnFetched;

protected:
    void Execute() override;
    void Progress(THttpCli *Client) override;

private:
    void Analyse();
    // Runs a sub-request on this job's worker with this job's settings.
    void RunChild(TMaxHTTPThread &Child);
    void Emit(const QString &Line);
};

class TExtLinkThread : public TMaxThread
{
protected:
    void Progress(THttpCli *Client) override;
    void HandlePage(TRetPage *Reader, const QString &Text, bool &Stop, int PageIndex) override;
};

class TLiksForPlTread : public TMaxThread
{
public:
    // Comma list of places, e.g. "1,5,7"; read sorted ascending.
    QString Places;
    int PagesRead = 0;
    int EntriesScanned = 0;
    int PlacesFound = 0;

protected:
    void Execute() override;
    void Progress(THttpCli *Client) override;
    void HandlePage(TRetPage *Reader, const QString &Text, bool &Stop, int PageIndex) override;

private:
    std::vector<int> FPlaces;
};
