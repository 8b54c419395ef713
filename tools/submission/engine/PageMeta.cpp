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
    return FMeta.value(Url);
}

void TPageMetaCache::Insert(const QString &Url, const QStringList &Meta)
{
    std::lock_guard guard(FLock);
    FMeta.insert(Url, Meta);
}

TPopulateJob::TPopulateJob(TSubmitter *Owner, QStringList Urls) : FOwner(Owner), FUrls(std::move(Urls)) {}

void TPopulateJob::Cancel()
{
    FCancelled = true;
    std::lock_guard guard(FClientLock);
    if (FClient)
        FClient->CancelRequest();
}

HRESULT TPopulateJob::JobRun(TBaseThread *Thread, const QVariant &)
{
    for (const QString &url : FUrls) {
        if (FCancelled || Stopped(Thread))
            break;
        if (FOwner->MetaCache.Contains(url))
            continue;
        FOwner->Post(StatusEvent(1, QStringLiteral("Populate page ") + url));
        QByteArray page;
        TTimedHttpCli cli;
        FOwner->ConfigureClient(cli);
        cli.OnWait = [this, Thread](TTimedHttpCli *, bool &CanAbort) { CanAbort = FCancelled || Stopped(Thread); };
        QBuffer buffer(&page);
        buffer.open(QIODevice::WriteOnly);
        cli.RcvdStream = &buffer;
        cli.URL = url;
        {
            std::lock_guard guard(FClientLock);
            FClient = &cli;
        }
        quint8 outcome = 2;
        try {
            if (!FCancelled)
                outcome = cli.TimedGet(FOwner->Settings.TimeoutMs);
        } catch (const std::exception &) {
            outcome = 1;
        }
        {
            std::lock_guard guard(FClientLock);
            FClient = nullptr;
        }
        cli.RcvdStream = nullptr;
        FOwner->MetaCache.Insert(url, outcome == 0 && cli.StatusCode() < 400 ? ExtractPageMeta(page) : QStringList());
    }
    return S_OK;
}
