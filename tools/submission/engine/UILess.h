#pragma once
// TUILess: reads a page without showing it, for its title, description and
// keywords (the website info's "Populate"). The page is fetched on a thread
// of the object's own with the tool's connection settings and time-out, then
// read with the suite's markup reader; no script runs and nothing but the
// page itself is fetched.
//
//   TUILess host(submitter);
//   host.Load("http://www.site.test/");
//   while (!host.Complete()) { processEvents(); if (stopPressed) host.Abort(); }
//   QStringList meta = host.Meta();      // "title=..", "description=..", "keywords=.."
//
// A page that cannot be read (time-out, abort, an HTTP error) completes with
// no meta data and Failed() set; a page longer than kMaxMetaPageBytes is
// read up to there.
// Load, Complete, Abort and Meta from the window's thread; the destructor
// aborts and joins the reading thread.

#include "tools/submission/engine/PageMeta.h"

#include <QtCore/QStringList>

#include <atomic>
#include <mutex>
#include <thread>

class TSubmitter;

class TUILess
{
public:
    explicit TUILess(TSubmitter &Owner);
    ~TUILess();
    TUILess(const TUILess &) = delete;
    TUILess &operator=(const TUILess &) = delete;

    // Starts reading Url; false when a read is under way already.
    bool Load(const QString &Url);
    bool Complete() const { return FComplete; }
    bool Failed() const { return FFailed; }
    // Any thread: the request under way ends at once.
    void Abort();
    QStringList Meta() const;

private:
    void read(QString Url);

    TSubmitter &FOwner;
    std::thread FThread;
    std::atomic<bool> FComplete{false};
    std::atomic<bool> FFailed{false};
    TMetaReadSlot FSlot;
    mutable std::mutex FLock;  // FMeta
    QStringList FMeta;
};
