/*
 * Tests event sources that keep lists of sinks: finding a connection point, advising, unadvising,
 * firing, and who keeps whom alive. Source is a container with two points; Sink logs its calls and
 * its own destruction, so one log shows both call order and lifetime. Advise hands out a cookie,
 * which Unadvise needs to end the connection. A point holds a reference to each advised sink, and
 * a reference to a point keeps its container alive.
 */
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace zb::com;

// The destructor is protected, so an object cannot be deleted through this interface; its life
// ends through reference counting.
struct ITickEvents : IUnknown
{
    static constexpr QUuid IID{0x3D5E7A90, 0x0C1B, 0x4A2D, 0x9F, 0x30, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01};
    virtual HRESULT Tick(int n) = 0;

protected:
    ~ITickEvents() = default;
};

// Sink does not implement this interface, which makes it fit for the refused Advise. Its IID
// differs from the one above in the last byte.
struct IOtherEvents : IUnknown
{
    static constexpr QUuid IID{0x3D5E7A90, 0x0C1B, 0x4A2D, 0x9F, 0x30, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x02};
    virtual HRESULT Other() = 0;

protected:
    ~IOtherEvents() = default;
};

// maxTickSinks limits the tick point: with 2 a third sink is refused, while the default 0 accepts
// the four or more that the firing test connects.
class Source final : public ComObject<Source, IConnectionPointContainer>
{
public:
    explicit Source(bool *destroyed = nullptr, int maxTickSinks = 0) : m_ticks(this, maxTickSinks), m_destroyed(destroyed) {}
    ~Source() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }
    HRESULT EnumConnectionPoints(QList<ComPtr<IConnectionPoint>> *out) override { return m_points.enumerate(out); }
    HRESULT FindConnectionPoint(const QUuid &iid, IConnectionPoint **out) override { return m_points.find(iid, out); }

    ConnectionPoint<ITickEvents> m_ticks;
    ConnectionPoint<IOtherEvents> m_other{this};

private:
    // Holds the addresses of the two points and is declared after them, so it is built last and
    // destroyed first.
    ConnectionPointList m_points{&m_ticks, &m_other};
    // Not owned and may be null; the flag has to outlive the source, whose destructor writes to
    // it.
    bool *m_destroyed;
};

// Records its ticks and runs an action from inside the event.
class Sink final : public ComObject<Sink, ITickEvents>
{
public:
    Sink(QStringList *log, QString name) : m_log(log), m_name(std::move(name)) {}
    ~Sink() override { m_log->append(m_name + QStringLiteral(" gone")); }
    HRESULT Tick(int n) override
    {
        m_log->append(QStringLiteral("%1:%2").arg(m_name).arg(n));
        if (onTick)
            onTick();
        m_log->append(m_name + QStringLiteral(" back")); // still alive here
        return S_OK;
    }
    // Runs between the two log entries of Tick, so "back" shows that the sink survived whatever
    // the action did.
    std::function<void()> onTick;
    ULONG cookie = 0;

private:
    // Not owned. The destructor still appends to it, so each test declares its log before the
    // sinks.
    QStringList *m_log;
    QString m_name;
};

// The returned pointer is a reference of its own and, through the point, also keeps the source
// alive.
ComPtr<IConnectionPoint> ticksOf(const ComPtr<Source> &src)
{
    ComPtr<IConnectionPoint> cp;
    EXPECT_EQ(src->FindConnectionPoint(ITickEvents::IID, cp.put()), S_OK);
    return cp;
}

TEST(ConnectionPoint, FindAdviseAndRefuse)
{
    QStringList log;
    auto src = makeObject<Source>(nullptr, 2);
    ComPtr<IConnectionPoint> cp = ticksOf(src);
    QUuid iid;
    EXPECT_EQ(cp->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, ITickEvents::IID);
    ComPtr<IConnectionPointContainer> back;
    EXPECT_EQ(cp->GetConnectionPointContainer(back.put()), S_OK);
    EXPECT_EQ(back.get(), static_cast<IConnectionPointContainer *>(src.get()));
    QList<ComPtr<IConnectionPoint>> all;
    EXPECT_EQ(src->EnumConnectionPoints(&all), S_OK);
    EXPECT_EQ(all.size(), 2);

    ComPtr<IConnectionPoint> none;
    const QUuid unknown{0x3D5E7A90, 0x0C1B, 0x4A2D, 0x9F, 0x30, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x09};
    EXPECT_EQ(src->FindConnectionPoint(unknown, none.put()), CONNECT_E_NOCONNECTION);
    EXPECT_FALSE(none);

    auto a = makeObject<Sink>(&log, QStringLiteral("a"));
    auto b = makeObject<Sink>(&log, QStringLiteral("b"));
    auto c = makeObject<Sink>(&log, QStringLiteral("c"));
    ULONG ca = 0, cb = 0, cc = 0, co = 0;
    // adviseSink goes through the container and reaches the same point as cp, so a and b together
    // fill the limit of 2 and c is refused.
    EXPECT_EQ(adviseSink<ITickEvents>(src.get(), a.get(), &ca), S_OK);
    EXPECT_EQ(cp->Advise(b.get(), &cb), S_OK);
    EXPECT_NE(ca, cb);
    EXPECT_EQ(cp->Advise(c.get(), &cc), CONNECT_E_ADVISELIMIT);
    ComPtr<IConnectionPoint> other;
    ASSERT_EQ(src->FindConnectionPoint(IOtherEvents::IID, other.put()), S_OK);
    EXPECT_EQ(other->Advise(c.get(), &co), CONNECT_E_CANNOTCONNECT); // c lacks IOtherEvents
    // One reference is the local pointer's and one the point's; advising left no extra one behind.
    EXPECT_EQ(a->refCount(), 2u);

    QList<ConnectData> conns;
    EXPECT_EQ(cp->EnumConnections(&conns), S_OK);
    ASSERT_EQ(conns.size(), 2);
    EXPECT_EQ(conns[0].cookie, ca);
    // Sinks are compared as IUnknown, the pointer by which COM defines an object's identity.
    EXPECT_EQ(conns[0].sink, a.as<IUnknown>());
    EXPECT_EQ(conns[1].cookie, cb);
}

TEST(ConnectionPoint, UnadviseTwiceIsHarmless)
{
    QStringList log;
    auto src = makeObject<Source>();
    auto cp = ticksOf(src);
    auto a = makeObject<Sink>(&log, QStringLiteral("a"));
    auto b = makeObject<Sink>(&log, QStringLiteral("b"));
    ULONG ca = 0, cb = 0;
    ASSERT_EQ(cp->Advise(a.get(), &ca), S_OK);
    ASSERT_EQ(cp->Advise(b.get(), &cb), S_OK);
    EXPECT_EQ(cp->Unadvise(ca), S_OK);
    EXPECT_EQ(a->refCount(), 1u); // released by the point
    // A cookie that is used up and a cookie of 0 both give an error code and leave b connected, as
    // the firing below shows.
    EXPECT_EQ(unadviseSink<ITickEvents>(src.get(), ca), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(cp->Unadvise(0), CONNECT_E_NOCONNECTION);
    src->m_ticks.fire([](ITickEvents *s) { s->Tick(1); });
    EXPECT_EQ(log, (QStringList{QStringLiteral("b:1"), QStringLiteral("b back")}));
    EXPECT_EQ(src->m_ticks.count(), 1);
}

TEST(ConnectionPoint, FiringToleratesSinksThatChangeTheList)
{
    QStringList log;
    auto src = makeObject<Source>();
    auto cp = ticksOf(src);
    ComPtr<Sink> late = makeObject<Sink>(&log, QStringLiteral("late"));
    // The actions run after the block below has closed, so what they use by reference (round, cp,
    // late) has to be declared outside it.
    int round = 1;
    {
        auto self = makeObject<Sink>(&log, QStringLiteral("self"));
        auto killer = makeObject<Sink>(&log, QStringLiteral("killer"));
        auto victim = makeObject<Sink>(&log, QStringLiteral("victim"));
        auto adder = makeObject<Sink>(&log, QStringLiteral("adder"));
        for (Sink *s : {self.get(), killer.get(), victim.get(), adder.get()})
            ASSERT_EQ(cp->Advise(s, &s->cookie), S_OK);
        // self unadvises itself while the point holds its only other reference.
        self->onTick = [&, raw = self.get()] { EXPECT_EQ(cp->Unadvise(raw->cookie), S_OK); };
        // The cookie is copied because the local victim no longer exists when this runs. Holding a
        // ComPtr to victim here would keep it alive and hide its release.
        killer->onTick = [&, cookie = victim->cookie] {
            EXPECT_EQ(cp->Unadvise(cookie), round == 1 ? S_OK : CONNECT_E_NOCONNECTION);
        };
        adder->onTick = [&] {
            if (round == 1) {
                EXPECT_EQ(cp->Advise(late.get(), &late->cookie), S_OK);
            }
        };
        // From here the point holds the only references.
    }
    src->m_ticks.fire([](ITickEvents *s) { s->Tick(1); });
    // Each sink was held while called; the unadvised ones went once firing ended.
    ASSERT_EQ(log.size(), 8);
    // The sinks are called in the order they were advised. victim is removed before its turn and
    // is skipped; late joins during the firing and has to wait for the next one. That makes three
    // sinks with two entries each, then two "gone" entries: 8 in all.
    EXPECT_EQ(log.mid(0, 6), (QStringList{QStringLiteral("self:1"), QStringLiteral("self back"), QStringLiteral("killer:1"),
                                          QStringLiteral("killer back"), QStringLiteral("adder:1"), QStringLiteral("adder back")}));
    // Sorted, so that the test does not depend on the order in which the two sinks are released.
    QStringList gone = log.mid(6);
    gone.sort();
    EXPECT_EQ(gone, (QStringList{QStringLiteral("self gone"), QStringLiteral("victim gone")}));
    log.clear();
    round = 2;
    src->m_ticks.fire([](ITickEvents *s) { s->Tick(2); });
    // killer's cookie for victim is now refused, adder adds nothing more, and late comes last
    // because it was advised last.
    EXPECT_EQ(log, (QStringList{QStringLiteral("killer:2"), QStringLiteral("killer back"), QStringLiteral("adder:2"),
                                QStringLiteral("adder back"), QStringLiteral("late:2"), QStringLiteral("late back")}));
}

TEST(ConnectionPoint, PointSharesTheContainersLifetime)
{
    QStringList log;
    bool destroyed = false;
    auto src = makeObject<Source>(&destroyed);
    ComPtr<IConnectionPoint> cp = ticksOf(src);
    auto a = makeObject<Sink>(&log, QStringLiteral("a"));
    ULONG cookie = 0;
    ASSERT_EQ(cp->Advise(a.get(), &cookie), S_OK);
    src.reset();
    EXPECT_FALSE(destroyed); // the point keeps its container
    // The point shares the container's lifetime but not its identity: asked for IUnknown, it
    // answers with itself.
    EXPECT_EQ(cp.as<IUnknown>().get(), static_cast<IUnknown *>(cp.get()));
    cp.reset();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(a->refCount(), 1u); // the container let its sinks go
}

} // namespace
