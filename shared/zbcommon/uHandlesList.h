#pragma once
// Thread-safe lists of window handles. Windows that want to hear that the
// host's project lists changed put themselves into one of two process-wide
// lists; the host posts its refresh message to every window in the list:
//   ProjectsHandlesList  3016 (projects changed), wParam as given to ForEach
//   GroupsHandlesList    3021 (page groups changed)
// ForEach holds the list's lock while it calls the procedure for every entry,
// so the procedure must only post messages and never touch the same list.

#include "platform/messages/Messages.h"

#include <functional>
#include <list>
#include <mutex>

class TCustomHandlesList
{
public:
    TCustomHandlesList() = default;
    virtual ~TCustomHandlesList() = default;
    TCustomHandlesList(const TCustomHandlesList &) = delete;
    TCustomHandlesList &operator=(const TCustomHandlesList &) = delete;

    // Appends Handle (the same handle may be present more than once); 0 is ignored.
    void AddHandle(zb::platform::HWND Handle);
    // Removes the first entry equal to Handle, if there is one.
    void DeleteHandle(zb::platform::HWND Handle);
    // True and the index of the first equal entry; false and -1 when none.
    virtual bool Find(zb::platform::HWND Handle, int &Index) const;
    // True and the stored entry; false and null when none. The entry stays
    // valid until it is deleted.
    virtual bool Find(zb::platform::HWND Handle, const zb::platform::HWND *&Entry) const;
    int Count() const;

protected:
    // Calls fn for every entry in order under the lock; an exception of fn
    // is dropped and the walk goes on.
    void walk(const std::function<void(zb::platform::HWND)> &fn) const;

private:
    mutable std::mutex m_lock;
    std::list<zb::platform::HWND> m_handles;
};

class TProjectsHandlesList : public TCustomHandlesList
{
public:
    using TProc = std::function<void(zb::platform::HWND Handle, int Param)>;
    virtual void ForEach(const TProc &Proc, int Param);
};

class TGroupsHandlesList : public TCustomHandlesList
{
public:
    using TProc = std::function<void(zb::platform::HWND Handle)>;
    virtual void ForEach(const TProc &Proc);
};

// Process-wide instances.
extern TProjectsHandlesList ProjectsHandlesList;
extern TGroupsHandlesList GroupsHandlesList;
