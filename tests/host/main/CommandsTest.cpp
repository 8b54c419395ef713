#include "HostFixture.h"

#include "platform/com/ComObject.h"
#include "platform/com/ComServer.h"
#include "testing/gtest/TestSupport.h"

using namespace zb::host;

namespace {

// The online service as the window sees it: records what it is asked to send.
class FakeTormel : public zb::com::ComObject<FakeTormel, ITormel>
{
public:
    // Static because the factory makes a new object per request and the tests hold none of them;
    // SetUp therefore has to empty it.
    static inline QStringList sent;
    HRESULT OpenSession(const QString &, const QString &, ITormelEvents *) override { return S_OK; }
    HRESULT CloseSession(ITormelEvents *) override { return S_OK; }
    HRESULT Communicate(const QString &Command, const QString &Option, ITormelEvents *, bool IsSecure) override
    {
        // The " secure" suffix makes an exact comparison also prove that a command went out
        // unsecured.
        sent << Command + QLatin1Char(' ') + Option + (IsSecure ? QStringLiteral(" secure") : QString());
        return S_OK;
    }
    HRESULT Get_DataEventsEnabled(bool *Value) override { *Value = false; return S_OK; }
    HRESULT Set_DataEventsEnabled(bool) override { return S_OK; }
    HRESULT Abort(std::uintptr_t) override { return S_OK; }
    HRESULT Get_Logged(bool *Value) override { *Value = true; return S_OK; }
};

class FakeTormelFactory : public zb::com::ComObject<FakeTormelFactory, IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown *, const QUuid &iid, void **out) override
    {
        // The temporary holder ends with this statement, so the reference given through out is
        // what keeps the object alive.
        return zb::com::makeObject<FakeTormel>()->QueryInterface(iid, out);
    }
    HRESULT LockServer(bool) override { return S_OK; }
};

class Commands : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        FakeTormel::sent.clear();
        auto factory = zb::com::makeObject<FakeTormelFactory>();
        ASSERT_EQ(zb::com::CoRegisterClassObject(CLASS_TormelMain, factory.get(), &m_cookie), S_OK);
        SetInputHook([this](const QString &caption, const QString &prompt, QString &value) {
            // Noted before value is overwritten, so the third part is the name the window
            // proposed.
            m_asked << caption + QLatin1Char('|') + prompt + QLatin1Char('|') + value;
            value = m_typed;
            return true;
        });
        registerPlugins({});
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it must be gone before the fixture is.
        SetInputHook(nullptr);
        zb::com::CoRevokeClassObject(m_cookie);
        HostFixture::TearDown();
    }
    ULONG m_cookie = 0;
    QStringList m_asked;
    QString m_typed;
};

} // namespace

TEST_F(Commands, AddFolderProposesANameAndSendsTheTrimmedOne)
{
    addSites(1);
    THostForm &host = makeHost();
    m_typed = QStringLiteral("  Shops  ");
    host.acFolderAddExecute();
    EXPECT_EQ(m_asked, QStringList{QStringLiteral("New Folder|Name|Folder02")});
    EXPECT_EQ(FakeTormel::sent, QStringList{QStringLiteral("save_new_grp &gdescription=Shops")});
    // The fake returns at once and raises no event, yet the window must not stay counted as busy.
    EXPECT_EQ(host.BusyCount(), 0);
}

TEST_F(Commands, AddFolderRefusesABlankName)
{
    THostForm &host = makeHost();
    m_typed = QStringLiteral("   ");
    host.acFolderAddExecute();
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("You must give a name to this Folder")});
    EXPECT_TRUE(FakeTormel::sent.isEmpty());
}

TEST_F(Commands, ExitClosesTheWindow)
{
    THostForm &host = makeHost();
    host.FileExit1Execute();
    EXPECT_TRUE(zb::testing::processEventsUntil([&] { return !host.isVisible(); }));
}
