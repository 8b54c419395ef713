/*
 * Checks that TCoOssiv passes a component's events on to its handler members and lets go of the
 * component when disconnected or destroyed. FakeOssiv stands in for the component: SaveTo raises
 * OnChange and ProfileChangeNotify raises OnProfileChange. ConnectTo must add one sink to the
 * connection point behind m_events, and sinks() lets a test see when that sink is gone.
 */
#include "tools/statistics/engine/Ossiv_TLB.h"

#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"

#include <gtest/gtest.h>

using namespace zb::com;
using zb::stat::TCoOssiv;

namespace {

// A configurator object that raises its two events on request.
class FakeOssiv final : public ComObject<FakeOssiv, ICoOssiv, IConnectionPointContainer>
{
    ConnectionPoint<ICoOssivEvents> m_events{this};
    // Takes the address of m_events, so the list and the connection point must live in the same
    // object.
    ConnectionPointList m_points{&m_events};

public:
    HRESULT FindConnectionPoint(const QUuid &iid, IConnectionPoint **out) override { return m_points.find(iid, out); }
    HRESULT EnumConnectionPoints(QList<ComPtr<IConnectionPoint>> *out) override { return m_points.enumerate(out); }
    HRESULT FrameFactory(QWidget *, QWidget **) override { return E_NOTIMPL; }
    HRESULT Save() override { return S_OK; }
    HRESULT Load(const QString &) override { return S_OK; }
    HRESULT Get_ProfileName(QString *v) override { *v = QStringLiteral("default"); return S_OK; }
    HRESULT Get_ProfileDescription(QString *v) override { v->clear(); return S_OK; }
    HRESULT ProfileChangeNotify(const QString &a, const QString &d) override
    {
        m_events.fire([&](ICoOssivEvents *s) { s->OnProfileChange(a, d); });
        return S_OK;
    }
    HRESULT Get_LastProfile(QString *v) override { *v = QStringLiteral("default"); return S_OK; }
    HRESULT Set_LastProfile(const QString &) override { return S_OK; }
    HRESULT SaveTo(const QString &) override
    {
        // Stores nothing; the call only gives a test a way to raise OnChange.
        m_events.fire([](ICoOssivEvents *s) { s->OnChange(); });
        return S_OK;
    }
    int sinks() const { return m_events.count(); }
};

} // namespace

TEST(StatOssivClient, EventsReachTheHandlersWhileConnected)
{
    auto server = makeObject<FakeOssiv>();
    TCoOssiv ossiv;
    int changes = 0;
    QStringList profiles;
    ossiv.OnChange = [&](QObject *sender) {
        EXPECT_EQ(sender, &ossiv);
        ++changes;
    };
    ossiv.OnProfileChange = [&](QObject *, const QString &n, const QString &d) { profiles << n + "|" + d; };
    ossiv.ConnectTo(server.get());
    EXPECT_EQ(server->sinks(), 1);
    EXPECT_EQ(ossiv.Get_LastProfile(), QStringLiteral("default"));
    ossiv.SaveTo(QString());
    ossiv.ProfileChangeNotify(QStringLiteral("default"), QStringLiteral("desc"));
    // The counters are read straight after the calls, so the events have to arrive before SaveTo
    // and ProfileChangeNotify return.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(profiles, QStringList{"default|desc"});

    ossiv.Disconnect();
    EXPECT_EQ(server->sinks(), 0);
    // Calls the server directly because the client has let go of it; the count stays at 1.
    server->SaveTo(QString());
    EXPECT_EQ(changes, 1);
}

TEST(StatOssivClient, NoHandlerAndAGoneComponentAreHarmless)
{
    auto server = makeObject<FakeOssiv>();
    {
        TCoOssiv ossiv;
        ossiv.ConnectTo(server.get());
        ossiv.SaveTo(QString()); // no handler assigned
    }
    // The inner block has destroyed ossiv without a Disconnect call, so its destructor must have
    // removed the sink.
    EXPECT_EQ(server->sinks(), 0);
    EXPECT_EQ(server->SaveTo(QString()), S_OK);
}
