#include "tools/submission/engine/UILess.h"

#include "tools/submission/engine/PageMeta.h"
#include "tools/submission/engine/Submitter.h"

#include "shared/http/uHTTP.h"

#include <QtCore/QBuffer>

TUILess::TUILess(TSubmitter &Owner) : FOwner(Owner) {}

TUILess::~TUILess()
{
    Abort();
    if (FThread.joinable())
        FThread.join();
}

bool TUILess::Load(const QString &Url)
{
    if (FThread.joinable()) {
        if (!FComplete)
            return false;
        FThread.join();
    }
    FComplete = false;
    FFailed = false;
    FAborted = false;
    {
        std::lock_guard guard(FLock);
        FMeta.clear();
    }
    FThread = std::thread([this, Url] { read(Url); });
    return true;
}

void TUILess::Abort()
{
    FAborted = true;
    std::lock_guard guard(FLock);
    if (FClient)
        FClient->CancelRequest();
}

QStringList TUILess::Meta() const
{
    std::lock_guard guard(FLock);
    return FMeta;
}

void TUILess::read(QString Url)
{
    QByteArray page;
    QBuffer buffer(&page);
    buffer.open(QIODevice::WriteOnly);
    quint8 outcome = 2;
    int status = 0;
    {
        TTimedHttpCli cli;
        FOwner.ConfigureClient(cli);
        // A page is read for its head: a longer answer is cut off.
        cli.OnDocData = [](THttpCli *Sender, const char *, int) {
            if (Sender->RcvdStream && Sender->RcvdStream->pos() > kMaxMetaPageBytes)
                Sender->Abort();
        };
        cli.OnWait = [this](TTimedHttpCli *, bool &CanAbort) { CanAbort = FAborted; };
        cli.RcvdStream = &buffer;
        cli.URL = Url;
        {
            std::lock_guard guard(FLock);
            FClient = &cli;
        }
        try {
            if (!FAborted)
                outcome = cli.TimedGet(FOwner.Settings.TimeoutMs);
        } catch (const std::exception &) {
            outcome = 1;
        }
        status = cli.StatusCode();
        std::lock_guard guard(FLock);
        FClient = nullptr;
        cli.RcvdStream = nullptr;
    }
    const bool ok = outcome == 0 && !FAborted && status > 0 && status < 400;
    {
        std::lock_guard guard(FLock);
        FMeta = ok ? ExtractPageMeta(page) : QStringList();
    }
    FFailed = !ok;
    FComplete = true;
}
