/*
 * Fetches a page's meta data on a background thread and hands it over through a mutex and two
 * atomic flags; one object can serve several reads, one after another.
 */
#include "tools/submission/engine/UILess.h"

#include "tools/submission/engine/Submitter.h"

TUILess::TUILess(TSubmitter &Owner) : FOwner(Owner) {}

TUILess::~TUILess()
{
    Abort();
    if (FThread.joinable())
        FThread.join();
}

bool TUILess::Load(const QString &Url)
{
    // A thread that has finished is still joinable and must be joined before FThread takes a new
    // one.
    if (FThread.joinable()) {
        if (!FComplete)
            return false;
        FThread.join();
    }
    FComplete = false;
    FFailed = false;
    // Reset before the thread starts, so that an Abort right after Load is not lost.
    FSlot.Reset();
    {
        std::lock_guard guard(FLock);
        FMeta.clear();
    }
    FThread = std::thread([this, Url] { read(Url); });
    return true;
}

void TUILess::Abort()
{
    FSlot.Cancel();
}

QStringList TUILess::Meta() const
{
    std::lock_guard guard(FLock);
    return FMeta;
}

void TUILess::read(QString Url)
{
    const TPageMetaRead read = TPageMetaRead::Read(FOwner, Url, FSlot);
    {
        std::lock_guard guard(FLock);
        FMeta = read.Meta;
    }
    // FComplete is set last: whoever sees it finds FMeta and FFailed filled in.
    FFailed = !read.Ok;
    FComplete = true;
}
