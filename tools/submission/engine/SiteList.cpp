#include "tools/submission/engine/SiteList.h"

#include "tools/submission/engine/Submitter.h"

#include <QtCore/QBuffer>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QHash>
#include <QtCore/QSet>

int MaxDepthOfScanType(int ScanType) { return ScanType >= 1 && ScanType <= 3 ? ScanType : -1; }

TSiteList::TSiteList(TSubmitter *Owner) : FOwner(Owner) {}

void TSiteList::Stop()
{
    FStopped = true;
    std::lock_guard guard(FClientLock);
    if (FClient)
        FClient->CancelRequest();
}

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
        outcome = Body ? Client.TimedGet(FOwner->Settings.TimeoutMs) : Client.TimedHead(FOwner->Settings.TimeoutMs);
    } catch (const std::exception &) {
        outcome = 2;
    }
    Client.RcvdStream = nullptr;
    return outcome;
}

void TSiteList::found(const QString &Path, int Depth)
{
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
    std::lock_guard guard(FClientLock);
    FClient = nullptr;
    return S_OK;
}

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
    const int maxDepth = MaxDepthOfScanType(ScanType);
    const int cap = FOwner->Settings.ScanPageCap;
    const QDeadlineTimer deadline(qint64(FOwner->Settings.ScanTimeLimitS) * 1000);
    std::vector<Entry> pages{{QStringLiteral("/"), 0}};
    QSet<QString> known{PageKey(QStringLiteral("/"))};  // found pages and rejected links
    found(QStringLiteral("/"), 0);
    TTimedHttpCli &client = *FClient;
    int position = 0, max = 1;
    QByteArray body;
    for (size_t next = 0; next < pages.size(); ++next) {
        Entry current = std::move(pages[next]);
        if (maxDepth != -1 && current.depth >= maxDepth)
            break;
        if (stopped(Thread))
            return ended(false, QStringLiteral("stopped"));
        if (deadline.hasExpired())
            return ended(false, QStringLiteral("time limit"));
        const QString address = next == 0 ? SiteAddress : JoinSiteUrl(SiteAddress, current.link);
        FOwner->Post(ProgressEvent(++position, max));
        FOwner->Post(StatusEvent(1, QStringLiteral(" scan url: ") + address));
        if (!current.fetched) {
            current.outcome = request(client, address, &body);
            current.status = client.StatusCode();
            if (current.outcome == 0)
                current.links = ExtractSiteLinks(body, SiteAddress, current.link);
        }
        if (current.outcome != 0 || (current.status >= 400 && current.status <= 599))
            return ended(false, current.outcome == 1 ? QStringLiteral("time-out: ") + address
                                                     : QStringLiteral("not fetched: ") + address);
        if (stopped(Thread))
            return ended(false, QStringLiteral("stopped"));
        // Pages found here are read for links only when the depth allows.
        const bool readFound = maxDepth == -1 || current.depth + 1 < maxDepth;
        for (const QString &link : current.links) {
            const QString key = PageKey(link);
            if (known.contains(key))
                continue;
            known.insert(key);
            if (stopped(Thread))
                return ended(false, QStringLiteral("stopped"));
            if (deadline.hasExpired())
                return ended(false, QStringLiteral("time limit"));
            FOwner->Post(StatusEvent(1, QStringLiteral(" check href: ") + link));
            const QString linkAddress = JoinSiteUrl(SiteAddress, link);
            const quint8 head = request(client, linkAddress, nullptr);
            if (head == 2 && stopped(Thread))
                return ended(false, QStringLiteral("stopped"));
            Entry entry{link, current.depth + 1};
            if (head == 0 && client.StatusCode() == 200) {
                const QString headType = client.ContentType().toUpper();
                if (headType.contains(QLatin1String("HTM")) || headType.contains(QLatin1String("TEXT"))) {
                    entry.fetched = true;
                    entry.outcome = request(client, linkAddress, &body);
                    if (entry.outcome == 2)
                        return ended(false, stopped(Thread) ? QStringLiteral("stopped")
                                                            : QStringLiteral("not fetched: ") + linkAddress);
                    entry.status = client.StatusCode();
                }
            }
            if (stopped(Thread))
                return ended(false, QStringLiteral("stopped"));
            const int status = entry.fetched ? entry.status : head == 0 ? client.StatusCode() : 0;
            const QString type = client.ContentType().toUpper();
            const QString upperLink = link.toUpper();
            const bool page = (head == 0 && (!entry.fetched || entry.outcome == 0)) && status == 200
                && (upperLink.contains(QLatin1String(".HTM")) || upperLink.contains(QLatin1String(".SHTM"))
                    || upperLink.contains(QLatin1String(".PHTM"))
                    || (type.contains(QLatin1String("HTM")) && !upperLink.contains(QLatin1String("MAILTO"))));
            if (!page)
                continue;
            if (entry.fetched && readFound && entry.outcome == 0)
                entry.links = ExtractSiteLinks(body, SiteAddress, link);
            pages.push_back(std::move(entry));
            found(link, current.depth + 1);
            if (readFound)
                ++max;
            if (FPagesFound >= cap)
                return ended(false, QStringLiteral("page cap %1").arg(cap));
        }
    }
    ended(true, QString());
}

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
    if (!accept && outcome != 2 && !stopped(Thread) && ConfirmMissingPage)
        InMainThread(Thread, [&] { accept = ConfirmMissingPage(address); });
    if (accept && !stopped(Thread))
        found(Path, 1);
    ended(accept, accept ? QString() : QStringLiteral("not added: ") + address);
}
