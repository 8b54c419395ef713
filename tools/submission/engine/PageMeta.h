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
// (kMaxMetaPageBytes); a page that cannot be read gives an empty list.

#include "tools/submission/engine/MarkupText.h"

#include "shared/zbcommon/ToolJob.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

#include <atomic>
#include <mutex>

class TSubmitter;
class TTimedHttpCli;

inline constexpr qint64 kMaxMetaPageBytes = 4 << 20;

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
    std::atomic<bool> FCancelled{false};
    std::mutex FClientLock;
    TTimedHttpCli *FClient = nullptr;
};
