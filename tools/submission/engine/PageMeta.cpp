/*
 * Fetches pages and caches the title, description and keywords found in them, keyed by address.
 * TPopulateJob walks its address list, skips what the cache holds and has TPageMetaRead::Read
 * fetch the rest. The job's TMetaReadSlot links the two: Read publishes its client there, so that
 * Cancel can reach a request in progress.
 */
#include "tools/submission/engine/PageMeta.h"

#include "tools/submission/engine/Submitter.h"

#include "shared/http/uHTTP.h"

#include <QtCore/QBuffer>

void TPageMetaCache::Clear()
{
    std::lock_guard guard(FLock);
    FMeta.clear();
}

bool TPageMetaCache::Contains(const QString &Url) const
{
    std::lock_guard guard(FLock);
    return FMeta.contains(Url);
}

QStringList TPageMetaCache::Find(const QString &Url) const
{
    std::lock_guard guard(FLock);
    // An unknown address and a page without meta data both give an empty list; Contains tells them
    // apart.
    return FMeta.value(Url);
}

void TPageMetaCache::Insert(const QString &Url, const QStringList &Meta)
{
    std::lock_guard guard(FLock);
    FMeta.insert(Url, Meta);
}

void TMetaReadSlot::Cancel()
{
    // The flag is set before the lock is taken: a Read that has not yet published its client sees
    // it in stopped() and skips the request.
    FCancelled = true;
    std::lock_guard guard(FLock);
    if (FClient)
        FClient->CancelRequest();
}

TPageMetaRead TPageMetaRead::Read(TSubmitter &Owner, const QString &Url, TMetaReadSlot &Slot,
                                  const std::function<bool()> &Stop)
{
    const auto stopped = [&] { return Slot.Cancelled() || (Stop && Stop()); };
    QByteArray page;
    QBuffer buffer(&page);
    buffer.open(QIODevice::WriteOnly);
    quint8 outcome = 2;
    int status = 0;
    std::atomic<bool> cut{false};
    {
        TTimedHttpCli cli;
        Owner.ConfigureClient(cli);
        // A page is read for its head: a longer answer is cut off, and what
        // came is read as the whole page.
        cli.OnDocData = [&cut, &cli](THttpCli *, const char *, int) {
            if (cli.RcvdStream && cli.RcvdStream->pos() > kMaxMetaPageBytes && !cut.exchange(true))
                cli.CancelRequest();  // the status stays the page's
        };
        cli.OnWait = [&](TTimedHttpCli *, bool &CanAbort) { CanAbort = stopped(); };
        cli.RcvdStream = &buffer;
        cli.URL = Url;
        {
            std::lock_guard guard(Slot.FLock);
            Slot.FClient = &cli;
        }
        try {
            if (!stopped())
                outcome = cli.TimedGet(Owner.Settings.TimeoutMs);
        } catch (const std::exception &) {
            outcome = 1;
        }
        status = cli.StatusCode();
        // Cancel uses the client under this same lock, so once the pointer is cleared here the
        // client can be destroyed.
        std::lock_guard guard(Slot.FLock);
        Slot.FClient = nullptr;
        cli.RcvdStream = nullptr;
    }
    TPageMetaRead read;
    // A page cut at the size limit counts as read although its request was cancelled; status 200
    // passes, 404 and 0 do not.
    read.Ok = (outcome == 0 || cut) && !stopped() && status > 0 && status < 400;
    if (read.Ok)
        read.Meta = ExtractPageMeta(page);
    return read;
}

TPopulateJob::TPopulateJob(TSubmitter *Owner, QStringList Urls) : FOwner(Owner), FUrls(std::move(Urls)) {}

void TPopulateJob::Cancel()
{
    FSlot.Cancel();
}

HRESULT TPopulateJob::JobRun(TBaseThread *Thread, const QVariant &)
{
    for (const QString &url : FUrls) {
        if (FSlot.Cancelled() || Stopped(Thread))
            break;
        if (FOwner->MetaCache.Contains(url))
            continue;
        FOwner->Post(StatusEvent(1, QStringLiteral("Populate page ") + url));
        // A failed read is stored as well, as an empty list, so the address is not fetched again
        // until the cache is cleared.
        FOwner->MetaCache.Insert(url, TPageMetaRead::Read(*FOwner, url, FSlot, [&] { return Stopped(Thread); }).Meta);
    }
    return S_OK;
}
