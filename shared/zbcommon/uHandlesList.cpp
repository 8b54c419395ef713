/*
 * Keeps window handles in a list in insertion order, with each operation on it taking m_lock.
 * ForEach in the two derived lists goes through walk, which calls out while holding the lock.
 */
#include "shared/zbcommon/uHandlesList.h"

#include <algorithm>

using zb::platform::HWND;

TProjectsHandlesList ProjectsHandlesList;
TGroupsHandlesList GroupsHandlesList;

void TCustomHandlesList::AddHandle(HWND Handle)
{
    if (Handle == 0)
        return;
    std::lock_guard g(m_lock);
    m_handles.push_back(Handle);
}

void TCustomHandlesList::DeleteHandle(HWND Handle)
{
    std::lock_guard g(m_lock);
    auto it = std::find(m_handles.begin(), m_handles.end(), Handle);
    if (it != m_handles.end())
        m_handles.erase(it);
}

bool TCustomHandlesList::Find(HWND Handle, int &Index) const
{
    std::lock_guard g(m_lock);
    int i = 0;
    for (HWND h : m_handles) {
        if (h == Handle) {
            Index = i;
            return true;
        }
        ++i;
    }
    Index = -1;
    return false;
}

bool TCustomHandlesList::Find(HWND Handle, const HWND *&Entry) const
{
    std::lock_guard g(m_lock);
    auto it = std::find(m_handles.begin(), m_handles.end(), Handle);
    // std::list nodes do not move, so this address survives additions and the removal of other
    // entries; the lock no longer covers it after the return.
    Entry = it == m_handles.end() ? nullptr : &*it;
    return Entry != nullptr;
}

int TCustomHandlesList::Count() const
{
    std::lock_guard g(m_lock);
    return int(m_handles.size());
}

void TCustomHandlesList::walk(const std::function<void(HWND)> &fn) const
{
    // std::mutex is not recursive, so fn calling back into this list would try to lock it twice.
    std::lock_guard g(m_lock);
    for (HWND h : m_handles) {
        try {
            fn(h);
        } catch (...) {
        }
    }
}

void TProjectsHandlesList::ForEach(const TProc &Proc, int Param)
{
    if (Proc)
        walk([&](HWND h) { Proc(h, Param); });
}

void TGroupsHandlesList::ForEach(const TProc &Proc)
{
    if (Proc)
        walk([&](HWND h) { Proc(h); });
}
