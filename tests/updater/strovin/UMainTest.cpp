// The update engine's module as a COM server: its type library a resource
// that the registration writes, and UMain with its connection point for
// IUMainEvents (one sink at a time) and its members by name.
#include "updater/strovin/Strovin_TLB.h"

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QProcess>

#include <gtest/gtest.h>

using namespace zb::updater;
using zb::com::ComPtr;

namespace {

class UMainSink final : public zb::com::ComObject<UMainSink, Strovin_TLB::IUMainEvents>
{
};

// Answers only IUnknown: not a sink of IUMainEvents.
class OtherSink final : public zb::com::ComObject<OtherSink, Kalumet_TLB::IUDebugLogEvents>
{
};

int regsvr(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(zb::testing::builtFile("zbregsvr"), args);
    if (!p.waitForFinished(30000))
        return -1;
    return p.exitCode();
}

QString braced(const QUuid &id)
{
    return id.toString(QUuid::WithBraces).toUpper();
}

} // namespace

TEST(StrovinModule, RegistersUMainWithItsTypeLibraryAndUnregistersBoth)
{
    const QString module = zb::testing::builtFile("libStrovin.so");
    ASSERT_EQ(regsvr({"-s", module}), 0);
    const auto classes = zb::platform::Registry::classesRoot();
    EXPECT_EQ(zb::com::inprocServerPath(Strovin_TLB::CLASS_UMain), module);
    const QString clsid = "CLSID\\" + braced(Strovin_TLB::CLASS_UMain);
    EXPECT_EQ(classes.openKey(clsid).readString(QString()), "UMain Object");
    EXPECT_EQ(classes.openKey(clsid + "\\TypeLib").readString(QString()), "{CB87F500-494F-4FF0-A1A7-FD49F2091707}");
    const QString lib = "TypeLib\\{CB87F500-494F-4FF0-A1A7-FD49F2091707}\\1.0";
    EXPECT_EQ(classes.openKey(lib).readString(QString()), "Zembra Update Engine");
    EXPECT_EQ(classes.openKey(lib + "\\0\\linux").readString(QString()), module);
    struct Iface
    {
        const char *iid, *name;
    };
    for (const Iface &i : {Iface{"{B7ABA5B6-6477-4D1A-BC77-8C3C9B1A2FFC}", "IUMain"},
                           Iface{"{1C9DFE77-A2F4-43C5-8F6B-42FD3172720F}", "IUMainEvents"}}) {
        SCOPED_TRACE(i.name);
        EXPECT_EQ(classes.openKey(QStringLiteral("Interface\\") + i.iid).readString(QString()), i.name);
        EXPECT_EQ(classes.openKey(QStringLiteral("Interface\\") + i.iid + "\\TypeLib").readString(QString()),
                  "{CB87F500-494F-4FF0-A1A7-FD49F2091707}");
    }
    EXPECT_EQ(braced(Strovin_TLB::IUMain::IID), "{B7ABA5B6-6477-4D1A-BC77-8C3C9B1A2FFC}");
    EXPECT_EQ(braced(Strovin_TLB::IUMainEvents::IID), "{1C9DFE77-A2F4-43C5-8F6B-42FD3172720F}");

    ASSERT_EQ(regsvr({"-s", "-u", module}), 0);
    EXPECT_FALSE(classes.keyExists("TypeLib\\{CB87F500-494F-4FF0-A1A7-FD49F2091707}"));
    EXPECT_FALSE(classes.keyExists("Interface\\{B7ABA5B6-6477-4D1A-BC77-8C3C9B1A2FFC}"));
    EXPECT_FALSE(classes.keyExists("Interface\\{1C9DFE77-A2F4-43C5-8F6B-42FD3172720F}"));
    EXPECT_FALSE(classes.keyExists(clsid));
}

// UMain's connection point takes one IUMainEvents sink at a time; a sink
// without the interface is refused; unadvising frees the place, and a second
// unadvise of the same cookie changes nothing.
TEST(StrovinModule, UMainTakesOneEventsSinkAtATime)
{
    ASSERT_EQ(regsvr({"-s", zb::testing::builtFile("libStrovin.so")}), 0);
    ComPtr<Strovin_TLB::IUMain> umain;
    ASSERT_EQ(zb::com::CoCreateInstance(Strovin_TLB::CLASS_UMain, umain), S_OK);
    EXPECT_TRUE(umain.as<Kalumet_TLB::IUCanRollback>());

    ComPtr<zb::com::IConnectionPoint> point;
    ASSERT_EQ(zb::com::findConnectionPoint(umain.get(), Strovin_TLB::IUMainEvents::IID, point), S_OK);
    QUuid iid;
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, Strovin_TLB::IUMainEvents::IID);
    ComPtr<zb::com::IConnectionPoint> none;
    EXPECT_EQ(zb::com::findConnectionPoint(umain.get(), Kalumet_TLB::IUDebugLogEvents::IID, none),
              CONNECT_E_NOCONNECTION);

    auto first = zb::com::makeObject<UMainSink>();
    auto second = zb::com::makeObject<UMainSink>();
    auto other = zb::com::makeObject<OtherSink>();
    ULONG c1 = 0, c2 = 0, c3 = 0;
    EXPECT_EQ(point->Advise(other.get(), &c3), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(zb::com::adviseSink<Strovin_TLB::IUMainEvents>(umain.get(), first.get(), &c1), S_OK);
    EXPECT_EQ(point->Advise(second.get(), &c2), CONNECT_E_ADVISELIMIT);
    QList<zb::com::ConnectData> connected;
    EXPECT_EQ(point->EnumConnections(&connected), S_OK);
    ASSERT_EQ(connected.size(), 1);
    EXPECT_EQ(connected[0].cookie, c1);
    EXPECT_EQ(zb::com::unadviseSink<Strovin_TLB::IUMainEvents>(umain.get(), c1), S_OK);
    EXPECT_EQ(point->Unadvise(c1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Advise(second.get(), &c2), S_OK);
    EXPECT_EQ(point->Unadvise(c2), S_OK);
}

// IUMain has no members of its own: by name it answers the inherited
// Rollback with dispid 1; with no update running, Rollback fails with the
// engine's error rather than pretending to have undone anything.
TEST(StrovinModule, UMainAnswersRollbackByName)
{
    ASSERT_EQ(regsvr({"-s", zb::testing::builtFile("libStrovin.so")}), 0);
    ComPtr<IDispatch> umain;
    ASSERT_EQ(zb::com::CoCreateInstance(Strovin_TLB::CLASS_UMain, umain), S_OK);
    QList<qint32> ids;
    EXPECT_EQ(umain->GetIDsOfNames({QStringLiteral("ROLLBACK")}, &ids), S_OK);
    EXPECT_EQ(ids, QList<qint32>{1});
    EXPECT_EQ(umain->GetIDsOfNames({QStringLiteral("Reg")}, &ids), DISP_E_UNKNOWNNAME);
    QVariantList args{3, QUuid::createUuid()};
    QVariant result;
    EXPECT_TRUE(FAILED(umain->Invoke(1, args, &result)));
    QVariantList few{3};
    EXPECT_EQ(umain->Invoke(1, few, &result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(umain->Invoke(2, args, &result), DISP_E_MEMBERNOTFOUND);
}
