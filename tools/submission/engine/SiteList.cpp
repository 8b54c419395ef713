#include "tools/submission/engine/SiteList.h"

#include "tools/submission/engine/Submitter.h"

#include <QtCore/QBuffer>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QHash>
#include <QtCore/QSet>

#include <deque>

QString StripHostPrefix(const QString &Text)
{
    QString s = Text;
    const qsizetype scheme = s.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        s = s.mid(scheme + 3);
    if (s.startsWith(QLatin1String("www"), Qt::CaseInsensitive)) {
        const qsizetype dot = s.indexOf(QLatin1Char('.'));
        if (dot >= 0 && dot < 5)
            s = s.mid(dot + 1);
    }
    return s;
}

QString PageKey(const QString &Link)
{
    QString key = Link.toLower();
    if (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key.remove(QLatin1Char(' '));
}

QString JoinSiteUrl(const QString &SiteAddress, const QString &Link)
{
    QString site = SiteAddress;
    if (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site + (Link.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + Link;
}

int MaxDepthOfScanType(int ScanType) { return ScanType >= 1 && ScanType <= 3 ? ScanType : -1; }

namespace {

bool isLinkLead(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '<' || c == '>'; }
bool endsValue(char c) { return c == ' ' || c == '"' || c == '#' || c == '\'' || c == '(' || c == ')' || c == '>'; }

QString resolveDots(QString value)
{
    value.replace(QLatin1String("/./"), QLatin1String("/"));
    qsizetype at;
    while ((at = value.indexOf(QLatin1String("/../"))) >= 0) {
        if (at == 0) {
            value.remove(1, 3);  // at the start only the "../" goes
            continue;
        }
        const qsizetype segment = value.lastIndexOf(QLatin1Char('/'), at - 1);
        value.remove(segment + 1, at + 4 - (segment + 1));
    }
    return value;
}

} // namespace

QStringList ExtractSiteLinks(const QByteArray &Html, const QString &SiteAddress, const QString &CurrentPath)
{
    const QString folder = CurrentPath.left(CurrentPath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString host = StripHostPrefix(SiteAddress);
    QString siteLower = SiteAddress.toLower();
    while (siteLower.startsWith(QLatin1Char('"')) || siteLower.startsWith(QLatin1Char('\'')))
        siteLower.remove(0, 1);
    if (siteLower.endsWith(QLatin1Char('/')))
        siteLower.chop(1);
    const QByteArray upper = Html.toUpper();
    QStringList links;
    for (const QByteArray &keyword : {QByteArray("HREF="), QByteArray("SRC="), QByteArray("URL=")}) {
        qsizetype at = 0;
        while ((at = upper.indexOf(keyword, at)) >= 0) {
            const qsizetype start = at;
            at += keyword.size();
            if (start == 0 || !isLinkLead(upper.at(start - 1)))
                continue;
            qsizetype p = at;
            while (p < Html.size() && (Html[p] == '\t' || Html[p] == '\n' || Html[p] == '\r' || Html[p] == ' '))
                ++p;
            if (p < Html.size() && (Html[p] == '"' || Html[p] == '\''))
                ++p;
            qsizetype end = p;
            while (end < Html.size() && !endsValue(Html[end]))
                ++end;
            QString value = QString::fromUtf8(Html.constData() + p, end - p);
            // Only an absolute address loses a leading "www." part: a
            // relative link such as "www.html" names a page.
            if (value.contains(QLatin1String("://")))
                value = StripHostPrefix(value);
            if (!host.isEmpty() && value.startsWith(host, Qt::CaseInsensitive))
                value.remove(0, host.size());
            if (!value.isEmpty() && !value.startsWith(QLatin1Char('/')))
                value.prepend(folder);
            value = resolveDots(value);
            if (value.isEmpty() || value.toLower() == siteLower || value.contains(QLatin1Char('#')))
                continue;
            if (value == QLatin1String(".") || value == QLatin1String("/") || value.startsWith(QLatin1Char('#'))
                || value.contains(QLatin1String("MAILTO"), Qt::CaseInsensitive) || value.contains(QLatin1Char(':')))
                continue;
            links.append(value);
        }
    }
    return links;
}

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
    struct Entry
    {
        QString link;
        int depth;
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
        const Entry current = pages[next];
        if (maxDepth != -1 && current.depth >= maxDepth)
            break;
        if (stopped(Thread))
            return ended(false, QStringLiteral("stopped"));
        if (deadline.hasExpired())
            return ended(false, QStringLiteral("time limit"));
        const QString address = next == 0 ? SiteAddress : JoinSiteUrl(SiteAddress, current.link);
        FOwner->Post(ProgressEvent(++position, max));
        FOwner->Post(StatusEvent(1, QStringLiteral(" scan url: ") + address));
        const quint8 outcome = request(client, address, &body);
        if (outcome != 0 || (client.StatusCode() >= 400 && client.StatusCode() <= 599))
            return ended(false, outcome == 1 ? QStringLiteral("time-out: ") + address
                                             : QStringLiteral("not fetched: ") + address);
        if (stopped(Thread))
            return ended(false, QStringLiteral("stopped"));
        const QStringList links = ExtractSiteLinks(body, SiteAddress, current.link);
        for (const QString &link : links) {
            const QString key = PageKey(link);
            if (known.contains(key))
                continue;
            known.insert(key);
            if (stopped(Thread))
                return ended(false, QStringLiteral("stopped"));
            if (deadline.hasExpired())
                return ended(false, QStringLiteral("time limit"));
            FOwner->Post(StatusEvent(1, QStringLiteral(" check href: ") + link));
            // The page's own GET comes once, when its turn in the scan comes.
            const quint8 head = request(client, JoinSiteUrl(SiteAddress, link), nullptr);
            if (head == 2 && stopped(Thread))
                return ended(false, QStringLiteral("stopped"));
            const QString type = client.ContentType().toUpper();
            const QString upperLink = link.toUpper();
            const bool page = head == 0 && client.StatusCode() == 200
                && (upperLink.contains(QLatin1String(".HTM")) || upperLink.contains(QLatin1String(".SHTM"))
                    || upperLink.contains(QLatin1String(".PHTM"))
                    || (type.contains(QLatin1String("HTM")) && !upperLink.contains(QLatin1String("MAILTO"))));
            if (!page)
                continue;
            pages.push_back({link, current.depth + 1});
            found(link, current.depth + 1);
            if (maxDepth == -1 || current.depth + 1 < maxDepth)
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
