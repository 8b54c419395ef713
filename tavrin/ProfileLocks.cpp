/*
 * Keeps recursive locks in a map from the normalised registry key to the owning thread and its
 * depth, all guarded by one mutex. A locker sleeps until the entry is unowned or its own; the last
 * unlock erases the entry and wakes the sleepers. Each successful lock needs one unlock on the
 * same thread.
 */
#include "tavrin/ProfileLocks.h"

#include <QtCore/QHash>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zb::tavrin {

namespace {

struct ListLock
{
    std::thread::id owner;
    int count = 0;
};

std::mutex g_lock;
std::condition_variable g_changed;
QHash<QString, ListLock> g_lists;

// Spellings of one key must meet in one entry: "\Software\App\" becomes "software\app".
QString keyOf(const QString &regKey)
{
    QString k = regKey.toLower();
    while (k.startsWith(u'\\'))
        k.remove(0, 1);
    while (k.endsWith(u'\\'))
        k.chop(1);
    return k;
}

} // namespace

bool lockProfilesList(const QString &regKey, int timeoutMs)
{
    const QString key = keyOf(regKey);
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock g(g_lock);
    const bool free = g_changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        const ListLock &l = g_lists[key];
        return l.count == 0 || l.owner == self;
    });
    if (!free)
        return false;
    ListLock &l = g_lists[key];
    l.owner = self;
    ++l.count;
    return true;
}

void unlockProfilesList(const QString &regKey)
{
    const QString key = keyOf(regKey);
    std::lock_guard g(g_lock);
    auto it = g_lists.find(key);
    if (it == g_lists.end() || it->count == 0 || it->owner != std::this_thread::get_id())
        return;
    if (--it->count == 0) {
        g_lists.erase(it);
        // All are woken because sleepers on different keys share this condition variable.
        g_changed.notify_all();
    }
}

} // namespace zb::tavrin
