#pragma once
// A page's title, description and keywords, read over HTTP for the
// automatic filling of a registration's values, and the run's cache of them.
//
//   TPageMetaCache cache;
//   auto job = zb::com::makeObject<TPopulateJob>(submitter, urls);  // reads each once
//   ...
//   QStringList meta = cache.Find(url);   // "title=..", "description=..", "keywords=.."
//
// A page is read with the tool's time-out per request and a bounded answer
// (kMaxMetaPageBytes, the page's head); a page that cannot be read gives an
// empty list.

#include "tools/submission/engine/MarkupText.h"

#include "shared/zbcommon/ToolJob.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <mutex>

class TSubmitter;
class TTimedHttpCli;

inline constexpr qint64 kMaxMetaPageBytes = 4 << 20;

// The client of a page read under way, for a cancel from another thread:
// Cancel ends the request at once and every later read of the slot's owner.
class TMetaReadSlot
{
public:
    void Cancel();
    bool Cancelled() const { return FCancelled; }
    void Reset() { FCancelled = false; }

private:
    friend struct TPageMetaRead;
    std::atomic<bool> FCancelled{false};
    std::mutex FLock;
    TTimedHttpCli *FClient = nullptr;
};

// One page read for its meta data (ExtractPageMeta) with the owner's
// connection settings and time-out; an answer longer than kMaxMetaPageBytes
// is cut off there and read as far as it came. Ok: the page answered
// (status below 400) and the read was neither cancelled nor stopped (Stop is
// asked while the read waits).
// Any thread.
struct TPageMetaRead
{
    QStringList Meta;
    bool Ok = false;

    static TPageMetaRead Read(TSubmitter &Owner, const QString &Url, TMetaReadSlot &Slot,
                              const std::function<bool()> &Stop = {});
};

class TPageMetaCache
{
public:
    void Clear();
    bool Contains(const QString &Url) const;
    QStringList Find(const QString &Url) const;
    void Insert(const QString &Url, const QStringList &Meta);

private:
    mutable std::mutex FLock;
    QHash<QString, QStringList> FMeta;
};

// Reads the pages' meta data into the submitter's cache, one page at a time,
// each once; stops at Cancel.
class TPopulateJob : public zb::common::ToolJob<TPopulateJob>
{
public:
    TPopulateJob(TSubmitter *Owner, QStringList Urls);
    HRESULT JobRun(TBaseThread *Thread, const QVariant &Param) override;
    void Cancel();

private:
    TSubmitter *FOwner;
    QStringList FUrls;
    TMetaReadSlot FSlot;
};
