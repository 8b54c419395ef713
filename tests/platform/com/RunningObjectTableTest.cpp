/*
 * Exercises the table through which a class identifier leads to a live object. A strong
 * registration holds a reference, a weak one does not, so a weakly registered object has to revoke
 * itself while it dies. Probe plays that object and reports its destruction, the number of live
 * instances and what a lookup finds during its destructor. The tests use one identifier in one
 * process-wide table, so each has to leave the table empty for the next.
 */
#include "platform/com/ComObject.h"
#include "platform/com/RunningObjectTable.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace {

using namespace zb::com;

struct IRotProbe : IUnknown
{
    static constexpr QUuid IID{0x7C2A4E10, 0x51B3, 0x4D6F, 0x8E, 0x20, 0x11, 0x22, 0x33, 0x44, 0x55, 0x01};
    virtual int id() = 0;

protected:
    // Protected, so that nobody can delete an object through the interface; its life is governed
    // by the reference count.
    ~IRotProbe() = default;
};

const QUuid kClass{0x7C2A4E10, 0x51B3, 0x4D6F, 0x8E, 0x20, 0x11, 0x22, 0x33, 0x44, 0x55, 0x10};

// Registers itself weakly when asked and revokes in its destructor, as the
// suite's shared objects do. Records what a lookup saw while it was dying.
class Probe final : public ComObject<Probe, IRotProbe>
{
public:
    Probe(int id, bool *destroyed, bool registerWeakly = false) : m_id(id), m_destroyed(destroyed)
    {
        ++s_live;
        if (registerWeakly)
            RegisterActiveObject(static_cast<IRotProbe *>(this), kClass, ACTIVEOBJECT_WEAK, &m_cookie);
    }
    ~Probe() override
    {
        if (m_cookie) {
            ComPtr<IUnknown> seen;
            // The lookup must come before the revocation: at this moment the entry is still in the
            // table while the count has already dropped to zero. Handing the object out now would
            // leave the caller with a pointer to freed memory.
            m_lookupWhileDying = GetActiveObject(kClass, seen.put());
            RevokeActiveObject(m_cookie);
        }
        if (m_destroyed)
            *m_destroyed = true;
        --s_live;
    }
    int id() override { return m_id; }

    static inline std::atomic<HRESULT> m_lookupWhileDying{S_OK};
    static inline std::atomic<int> s_live{0};

private:
    int m_id;
    bool *m_destroyed;
    ULONG m_cookie = 0;
};

// Gives the id of the object that a lookup finds, or -1 if there is none; the ids in these tests
// start at 0.
int activeId()
{
    ComPtr<IRotProbe> p;
    return SUCCEEDED(GetActiveObject(kClass, p)) ? p->id() : -1;
}

TEST(RunningObjectTable, StrongRegistrationKeepsTheObjectUntilRevoked)
{
    bool destroyed = false;
    auto obj = makeObject<Probe>(1, &destroyed);
    ULONG cookie = 0;
    ASSERT_EQ(RegisterActiveObject(obj.get(), kClass, ACTIVEOBJECT_STRONG, &cookie), S_OK);
    // The table now holds the last reference, so the revocation below is what destroys the object.
    obj.reset();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(activeId(), 1);
    EXPECT_EQ(RevokeActiveObject(cookie), S_OK);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(RevokeActiveObject(cookie), E_INVALIDARG);
    IUnknown *none = reinterpret_cast<IUnknown *>(0x1);
    EXPECT_EQ(GetActiveObject(kClass, &none), MK_E_UNAVAILABLE);
    EXPECT_EQ(none, nullptr);
}

TEST(RunningObjectTable, WeakRegistrationEndsWithTheObject)
{
    bool destroyed = false;
    auto obj = makeObject<Probe>(2, &destroyed, true);
    EXPECT_EQ(obj->refCount(), 1u); // the table holds no reference
    {
        ComPtr<IRotProbe> again;
        ASSERT_EQ(GetActiveObject(kClass, again), S_OK);
        EXPECT_EQ(again.get(), static_cast<IRotProbe *>(obj.get()));
    }
    obj.reset();
    EXPECT_TRUE(destroyed);
    // In its destructor, before revoking, the dying object was not handed out.
    EXPECT_EQ(Probe::m_lookupWhileDying, MK_E_UNAVAILABLE);
    EXPECT_EQ(activeId(), -1);
}

TEST(RunningObjectTable, SecondRegistrationWaitsBehindTheFirst)
{
    auto first = makeObject<Probe>(1, nullptr);
    auto second = makeObject<Probe>(2, nullptr);
    ULONG c1 = 0, c2 = 0;
    ASSERT_EQ(RegisterActiveObject(first.get(), kClass, ACTIVEOBJECT_STRONG, &c1), S_OK);
    // This is a success code: the second registration is accepted and gets a cookie of its own,
    // but lookups keep finding the first.
    ASSERT_EQ(RegisterActiveObject(second.get(), kClass, ACTIVEOBJECT_WEAK, &c2), MK_S_MONIKERALREADYREGISTERED);
    EXPECT_NE(c1, c2);
    EXPECT_EQ(activeId(), 1);
    EXPECT_EQ(RevokeActiveObject(c1), S_OK);
    EXPECT_EQ(activeId(), 2);
    EXPECT_EQ(RevokeActiveObject(c2), S_OK);
    EXPECT_EQ(activeId(), -1);
    // The strong reference was returned and the weak registration never took one, so both counts
    // are back at 1.
    EXPECT_EQ(first->refCount(), 1u);
    EXPECT_EQ(second->refCount(), 1u);
}

TEST(RunningObjectTable, ThreadsRegisterLookUpAndRevokeAtOnce)
{
    constexpr int kThreads = 4, kRounds = 300;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Makes the threads wait for one another, so that their rounds really overlap.
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i) {
                // Even rounds register weakly in the constructor and odd rounds strongly below:
                // round 0 is weak, round 1 strong.
                auto obj = makeObject<Probe>(t, nullptr, i % 2 == 0);
                ULONG cookie = 0;
                if (i % 2)
                    RegisterActiveObject(obj.get(), kClass, ACTIVEOBJECT_STRONG, &cookie);
                ComPtr<IRotProbe> seen;
                // The object found may belong to another thread, so its id is not checked.
                if (FAILED(GetActiveObject(kClass, seen)) || !seen)
                    ++failures; // this thread's own object is registered
                seen.reset();
                if (cookie)
                    RevokeActiveObject(cookie);
                // If another thread has just looked this object up, the destructor and its
                // revocation run over there.
                obj.reset();
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(activeId(), -1);
    EXPECT_EQ(Probe::s_live.load(), 0);
}

} // namespace
