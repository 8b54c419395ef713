/*
 * Finds the pages of a site by asking its links, or checks one typed page. JobRun lends its client
 * to Stop through FClient and runs either scan or checkPage, each of which closes with one call of
 * ended. The scan thread alone owns the page list and the set of known links; it collects
 * candidates, lets checkAll ask them on several threads, and then judges the answers in link
 * order. FClientLock guards FClient and the changes to FCheckers against Stop, and FStopped, once
 * set, stays set for the object.
 */
#include "tools/submission/engine/SiteList.h"

#include "tools/submission/engine/Submitter.h"

#include <QtCore/QBuffer>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QHash>
#include <QtCore/QSet>

#include <algorithm>
#include <thread>

int MaxDepthOfScanType(int ScanType) { return ScanType >= 1 && ScanType <= 3 ? ScanType : -1; }

TSiteList::TSiteList(TSubmitter *Owner) : FOwner(Owner) {}

// Defined here, where TTimedHttpCli is a complete type, as the unique_ptr elements of FCheckers
// need it for deletion; the header only declares the class.
TSiteList::~TSiteList() = default;

void TSiteList::Stop()
{
    // Set before the lock is taken: checkAll asks the flag under the same lock for each client it
    // adds, so a client is cancelled either there or by the loop below.
    FStopped = true;
    std::lock_guard guard(FClientLock);
    if (FClient)
        FClient->CancelRequest();
    for (const auto &c : FCheckers)
        c->CancelRequest();
}

// What asking a candidate link gave: its HEAD and, for HTML or text, its GET
// with the links of its page.
struct TSiteList::LinkCheck
{
    // Outcomes are 0 for an answer, 1 for a time-out and 2 for an abort or exception. Starting at
    // 2 makes a link that was left unasked after a stop look like an aborted one.
    quint8 head = 2;
    bool fetched = false;
    quint8 outcome = 0;
    int status = 0;      // of the GET when fetched, else of the HEAD (0: none)
    QString type;        // the same way, in upper case
    QStringList links;   // of a fetched page
};

TSiteList::LinkCheck TSiteList::check(TTimedHttpCli &Client, const QString &Link)
{
    LinkCheck c;
    const QString address = JoinSiteUrl(SiteAddress, Link);
    c.head = request(Client, address, nullptr);
    c.status = c.head == 0 ? Client.StatusCode() : 0;
    c.type = Client.ContentType().toUpper();
    // Only a 200 with an HTML or text type is worth a GET. Status and type are then taken from the
    // GET, so its answer overrules the HEAD.
    if (c.head == 0 && c.status == 200
        && (c.type.contains(QLatin1String("HTM")) || c.type.contains(QLatin1String("TEXT")))) {
        QByteArray body;
        c.fetched = true;
        c.outcome = request(Client, address, &body);
        c.status = Client.StatusCode();
        c.type = Client.ContentType().toUpper();
        if (c.outcome == 0)
            c.links = ExtractSiteLinks(body, SiteAddress, Link);
    }
    return c;
}

// The calling thread works too, with FClient, so workers - 1 further clients and threads are
// needed: 3 links at a width of 4 give 3 workers and 2 checkers. Checkers of an earlier window are
// used again. Without links no thread starts. All threads are joined before the return, so Out is
// complete and no client is in use.
void TSiteList::checkAll(TBaseThread *Thread, const QStringList &Links, std::vector<LinkCheck> &Out)
{
    // Sized before the threads start: each writes only its own elements, which needs no lock as
    // long as the vector is not resized.
    Out.assign(size_t(Links.size()), LinkCheck());
    // A setting of 0 or less still gives one connection, and one of 200 is held to 64.
    const int width = std::clamp(FOwner->Settings.ScanConnections, 1, 64);
    const int workers = std::min<int>(width, int(Links.size()));
    {
        std::lock_guard guard(FClientLock);
        while (int(FCheckers.size()) + 1 < workers) {
            auto c = std::make_unique<TTimedHttpCli>();
            FOwner->ConfigureClient(*c);
            c->OnWait = [this, Thread](TTimedHttpCli *, bool &CanAbort) { CanAbort = stopped(Thread); };
            if (FStopped)
                c->CancelRequest();
            FCheckers.push_back(std::move(c));
        }
    }
    std::atomic<int> next{0};
    auto work = [&](TTimedHttpCli &client) {
        // The shared counter hands out each index once, so a slow link holds up one worker while
        // the others go on.
        for (int i = next++; i < Links.size(); i = next++) {
            if (stopped(Thread))
                return;
            Out[size_t(i)] = check(client, Links[i]);
        }
    };
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w)
        threads.emplace_back(work, std::ref(*FCheckers[size_t(w - 1)]));
    work(*FClient);
    for (std::thread &t : threads)
        t.join();
}

// The outcome tells how the exchange ended, not what the server said: a 404 is outcome 0 and the
// caller must ask the status. Called from several threads at once, each with its own client, which
// is why FRequests is atomic.
quint8 TSiteList::request(TTimedHttpCli &Client, const QString &Address, QByteArray *Body)
{
    ++FRequests;
    QBuffer buffer(Body);
    if (Body) {
        Body->clear();
        buffer.open(QIODevice::WriteOnly);
        Client.RcvdStream = &buffer;
    }
    Client.URL = Address;
    quint8 outcome = 2;
    try {
        // An exception is turned into outcome 2 here; let out of a checker's thread it would end
        // the whole program.
        outcome = Body ? Client.TimedGet(FOwner->Settings.TimeoutMs) : Client.TimedHead(FOwner->Settings.TimeoutMs);
    } catch (const std::exception &) {
        outcome = 2;
    }
    // The buffer is local, so the client must not keep its address past this call; a later HEAD
    // has no stream either.
    Client.RcvdStream = nullptr;
    return outcome;
}

void TSiteList::found(const QString &Path, int Depth)
{
    // The root counts as well, and the page cap is compared with this number.
    ++FPagesFound;
    TSubmitEvent e = SubmitEvent(TSubmitEvent::PageFound, Path);
    e.Depth = Depth;
    FOwner->Post(std::move(e));
}

void TSiteList::ended(bool Complete, const QString &Why)
{
    TSubmitEvent e = SubmitEvent(TSubmitEvent::ScanEnded, Why);
    e.Flag = Complete;
    FOwner->Post(std::move(e));
    FOwner->Post(ProgressEvent(0, 0));
    FOwner->Post(StatusEvent(1, QString()));
}

HRESULT TSiteList::JobRun(TBaseThread *Thread, const QVariant &Param)
{
    FPagesFound = 0;
    FRequests = 0;
    TTimedHttpCli client;
    FOwner->ConfigureClient(client);
    client.OnWait = [this, Thread](TTimedHttpCli *, bool &CanAbort) { CanAbort = stopped(Thread); };
    {
        std::lock_guard guard(FClientLock);
        FClient = &client;
    }
    const QString param = Param.toString();
    if (param == QLatin1String("Scan"))
        scan(Thread);
    else
        checkPage(Thread, param);
    // The clients go under the lock, so that Stop finds either a live client or none. The checkers
    // cannot wait for the next run, since their OnWait holds this run's Thread.
    std::lock_guard guard(FClientLock);
    FClient = nullptr;
    FCheckers.clear();
    return S_OK;
}

// Each round takes a group of pages whose links are known, gathers their new links, has them asked
// and appends the pages among them to the list. As pages are appended in the order of their
// parents, depths never decrease along the list, which gives the breadth-first order.
void TSiteList::scan(TBaseThread *Thread)
{
    // A page is fetched once: a link whose HEAD says HTML or text is fetched
    // at once, and a page found so keeps its fetch's outcome and links for
    // its turn in the breadth-first order.
    struct Entry
    {
        QString link;
        int depth = 0;
        bool fetched = false;
        quint8 outcome = 0;
        int status = 0;
        QStringList links;
    };
    // A page at maxDepth is listed but not read: with scan type 1 only the root is read and its
    // links are found at depth 1.
    const int maxDepth = MaxDepthOfScanType(ScanType);
    const int cap = FOwner->Settings.ScanPageCap;
    const QDeadlineTimer deadline(qint64(FOwner->Settings.ScanTimeLimitS) * 1000);
    std::vector<Entry> pages{{QStringLiteral("/"), 0, false, 0, 0, {}}};
    QSet<QString> known{PageKey(QStringLiteral("/"))};  // found pages and rejected links
    found(QStringLiteral("/"), 0);
    TTimedHttpCli &client = *FClient;
    // position counts the pages whose turn has come, max those known to get one. If the root leads
    // to 3 pages, max is 4 with scan type 2 and stays 1 with type 1.
    int position = 0, max = 1;
    QByteArray body;
    // Candidates asked at once at most: a scan that ends early (stop, time
    // limit, page cap) asks few links beyond its end.
    constexpr int kWindow = 256;
    const auto failed = [](const Entry &e) { return e.outcome != 0 || (e.status >= 400 && e.status <= 599); };
    for (size_t next = 0; next < pages.size();) {
        // The pages whose turns come now: this one, and the pages after it
        // that were fetched when they were found (their links known), while
        // the window of candidates is not full. Which links are candidates
        // does not depend on what the earlier ones answer: every candidate
        // is known from its turn on, page or not.
        size_t end = next;
        QStringList candidates;
        std::vector<qsizetype> firstOf;
        while (end < pages.size() && (end == next || candidates.size() < kWindow)) {
            Entry &e = pages[end];
            // All later pages are at least as deep, so the group can end here; when this is its
            // first page the scan is complete.
            if (maxDepth != -1 && e.depth >= maxDepth)
                break;
            // A page that still needs its request must be first in a group, because only the first
            // one is fetched here.
            if (end > next && (!e.fetched || failed(e)))
                break;
            if (end == next) {
                if (stopped(Thread))
                    return ended(false, QStringLiteral("stopped"));
                if (deadline.hasExpired())
                    return ended(false, QStringLiteral("time limit"));
                const QString address = next == 0 ? SiteAddress : JoinSiteUrl(SiteAddress, e.link);
                FOwner->Post(ProgressEvent(++position, max));
                FOwner->Post(StatusEvent(1, QStringLiteral(" scan url: ") + address));
                // Apart from the root, these are pages accepted by name alone, whose HEAD gave a
                // type that is neither HTML nor text.
                if (!e.fetched) {
                    e.outcome = request(client, address, &body);
                    e.status = client.StatusCode();
                    if (e.outcome == 0)
                        e.links = ExtractSiteLinks(body, SiteAddress, e.link);
                }
                if (failed(e))
                    return ended(false, e.outcome == 1 ? QStringLiteral("time-out: ") + address
                                                       : QStringLiteral("not fetched: ") + address);
                if (stopped(Thread))
                    return ended(false, QStringLiteral("stopped"));
            }
            // Start of this page's share of candidates; a closing entry follows after the loop.
            // Pages with 3 and 2 new links give 0, 3, 5, so the second one owns candidates 3 and
            // 4.
            firstOf.push_back(candidates.size());
            for (const QString &link : std::as_const(e.links)) {
                const QString key = PageKey(link);
                if (known.contains(key))
                    continue;
                // Entered before the link is asked, so that the same link on a later page of the
                // group is not asked twice.
                known.insert(key);
                candidates.append(link);
            }
            e.links.clear();
            ++end;
        }
        if (end == next)
            break; // the depth reached
        firstOf.push_back(candidates.size());

        std::vector<LinkCheck> checks(size_t(candidates.size()));
        qsizetype checked = 0;
        for (size_t p = next; p < end; ++p) {
            // Copied, because the push_back below may move the entries and leave a reference into
            // pages dangling.
            const int depth = pages[p].depth;
            if (p > next) {
                // The turn of a page fetched when it was found.
                if (stopped(Thread))
                    return ended(false, QStringLiteral("stopped"));
                if (deadline.hasExpired())
                    return ended(false, QStringLiteral("time limit"));
                FOwner->Post(ProgressEvent(++position, max));
                FOwner->Post(StatusEvent(1, QStringLiteral(" scan url: ") + JoinSiteUrl(SiteAddress, pages[p].link)));
            }
            // Pages found here are read for links only when the depth allows.
            const bool readFound = maxDepth == -1 || depth + 1 < maxDepth;
            for (qsizetype i = firstOf[p - next]; i < firstOf[p - next + 1]; ++i) {
                if (stopped(Thread))
                    return ended(false, QStringLiteral("stopped"));
                if (deadline.hasExpired())
                    return ended(false, QStringLiteral("time limit"));
                // The next window is asked only when its first answer is needed: 600 candidates go
                // out at i = 0, 256 and 512, as 256, 256 and 88 links. A scan that ends in the
                // first window never asks the rest.
                if (i == checked) {
                    std::vector<LinkCheck> window;
                    checkAll(Thread, candidates.mid(checked, kWindow), window);
                    for (LinkCheck &c : window)
                        checks[size_t(checked++)] = std::move(c);
                }
                const QString &link = candidates[i];
                LinkCheck &c = checks[size_t(i)];
                if (stopped(Thread))
                    return ended(false, QStringLiteral("stopped"));
                FOwner->Post(StatusEvent(1, QStringLiteral(" check href: ") + link));
                if (c.head == 2 && stopped(Thread))
                    return ended(false, QStringLiteral("stopped"));
                // An aborted GET ends the scan, while a HEAD without an answer only rejects its
                // link.
                if (c.fetched && c.outcome == 2)
                    return ended(false, stopped(Thread) ? QStringLiteral("stopped")
                                                        : QStringLiteral("not fetched: ")
                                        + JoinSiteUrl(SiteAddress, link));
                const QString upperLink = link.toUpper();
                // Name or type may make a page: "/a.htm" counts whatever its type, "/list" only
                // with an HTML type. A "/notes.txt" sent as plain text was fetched but is no page,
                // and stays in known as rejected.
                const bool page = (c.head == 0 && (!c.fetched || c.outcome == 0)) && c.status == 200
                    && (upperLink.contains(QLatin1String(".HTM")) || upperLink.contains(QLatin1String(".SHTM"))
                        || upperLink.contains(QLatin1String(".PHTM"))
                        || (c.type.contains(QLatin1String("HTM")) && !upperLink.contains(QLatin1String("MAILTO"))));
                if (!page)
                    continue;
                Entry entry{link, depth + 1, false, 0, 0, {}};
                entry.fetched = c.fetched;
                entry.outcome = c.outcome;
                entry.status = c.status;
                // Links are kept only for a page that will have a turn; at the last level they
                // would just take up memory.
                if (c.fetched && readFound && c.outcome == 0)
                    entry.links = std::move(c.links);
                pages.push_back(std::move(entry));
                found(link, depth + 1);
                if (readFound)
                    ++max;
                // With a cap of 10 the scan ends at the root and nine more pages, the tenth
                // already reported.
                if (FPagesFound >= cap)
                    return ended(false, QStringLiteral("page cap %1").arg(cap));
            }
        }
        // end is past next here, so every round moves on by at least one page.
        next = end;
    }
    ended(true, QString());
}

// The typed path is appended to the site address as it stands and fetched with GET. It is reported
// at depth 1, like a page linked from the root.
void TSiteList::checkPage(TBaseThread *Thread, const QString &Path)
{
    if (stopped(Thread))
        return ended(false, QStringLiteral("stopped"));
    const QString address = SiteAddress + Path;
    FOwner->Post(StatusEvent(1, QStringLiteral(" check href: ") + address));
    QByteArray body;
    const quint8 outcome = request(*FClient, address, &body);
    const int status = FClient->StatusCode();
    bool accept = outcome == 0 && !(status >= 400 && status <= 599);
    // The user is asked after a time-out or an HTTP error, but not after an abort (outcome 2) or a
    // stop. Without a ConfirmMissingPage the page is turned down.
    if (!accept && outcome != 2 && !stopped(Thread) && ConfirmMissingPage)
        InMainThread(Thread, [&] { accept = ConfirmMissingPage(address); });
    if (accept && !stopped(Thread))
        found(Path, 1);
    ended(accept, accept ? QString() : QStringLiteral("not added: ") + address);
}
