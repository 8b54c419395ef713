/*
 * Runs the account component against a local data centre inside the test process. SetUp fills the
 * centre, stores the user and starts the host; a test then changes the centre or the lists, calls
 * settled() to pump events until both sides agree, and looks at the data sets or at what FakeHost
 * recorded. FakeHost answers dialogs through replaceable functions, so a test sets these before
 * the step that asks. stop() and start() can also be used in the middle of a test to play a
 * restart of the host.
 */
#pragma once
// The account side against the local data centre: the real session module
// (Tormel) and provider (Tavrin) registered in the test's core path, a main
// window stand-in that answers the dialogs from the test, and an account on
// the data centre with folders, sites, pages, page groups and news.

#include "host/datas/HostServices.h"
#include "host/datas/uAccount.h"
#include "host/datas/uDatas.h"

#include "tests/shared/zbcommon/QtPrinters.h"

#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/core/CorePath.h"
#include "platform/dataset/WrappedData.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/PluginLib_TLB.h"
#include "testing/datacentre/LocalDataCentre.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace zb::host::test {

using zb::testing::LocalDataCentre;
using zb::testing::ProjectsStore;

// The main window as the account sees it.
class FakeHost : public QObject, public zb::platform::MessageTarget, public IAccountHost
{
public:
    // Not owned. start() sets it and stop() clears it before the account is destroyed, so a late
    // message finds null instead of a dead object.
    THostAccount *account = nullptr;
    std::function<bool(TUserInfo &)> onLogin = [](TUserInfo &) { return false; };
    // Unless a test replaces it, a question with a Yes button is answered No and anything else OK,
    // so nothing is confirmed by accident.
    std::function<int(const QString &, TMsgDlgType, int)> onMessage = [](const QString &, TMsgDlgType, int b) {
        return b & mbYes ? int(mrNo) : int(mrOk);
    };
    std::function<bool(QString &)> onForgot = [](QString &) { return false; };
    std::function<bool(const QString &, QString &, bool &)> onMaster = [](const QString &, QString &, bool &) {
        return false;
    };
    QStringList messages, talks, errors, reminders;
    int logins = 0, forgots = 0, busy = 0, traces = 0;
    bool connected = false, splash = false, updateBar = false;
    // Starts at -1 to tell "never reported" from a reported count of 0.
    int newsCount = -1;
    QList<QUuid> collectors;

    bool handleMessage(zb::platform::UINT m, zb::platform::WPARAM w, zb::platform::LPARAM l,
                       zb::platform::LRESULT &r) override
    {
        // The result is preset to 1 for messages the account does not handle; without an account
        // the message counts as unhandled.
        r = 1;
        return account && account->handleMessage(m, w, l);
    }
    zb::platform::HWND MainHandle() const override { return zb::platform::handleOf(const_cast<FakeHost *>(this)); }
    // Counts nested busy sections and never drops below 0: enter, enter, leave gives 1, and a
    // reset gives 0 whatever the depth.
    void SetBusy(bool enter, bool reset) override { busy = reset ? 0 : qMax(0, busy + (enter ? 1 : -1)); }
    void OpenWaitSplash(const QString &) override { splash = true; }
    void CloseWaitSplash() override { splash = false; }
    bool WaitSplashShown() const override { return splash; }
    int MessageDlg(const QString &msg, TMsgDlgType type, int buttons, int, const QString &) override
    {
        messages << msg;
        return onMessage(msg, type, buttons);
    }
    bool Talk(const QString &, const QString &, const QString &msg, int, double) override
    {
        talks << msg;
        return true;
    }
    void AppException(std::exception_ptr e) override
    {
        // An exception_ptr can be inspected only by rethrowing it. The ComError handler stands
        // first so that its description is recorded rather than a general what() text.
        try {
            std::rethrow_exception(e);
        } catch (const zb::com::ComError &c) {
            errors << c.description();
        } catch (const std::exception &x) {
            errors << QString::fromUtf8(x.what());
        }
    }
    void DebugTrace(const QString &) override { ++traces; }
    void ShowConnectionState(bool c) override { connected = c; }
    void ShowNewsCount(int n) override { newsCount = n; }
    void NewsReminder(const QString &text) override { reminders << text; }
    void ShowUpdateBar(bool v) override { updateBar = v; }
    QList<QUuid> GarbageCollectors() const override { return collectors; }
    QStringList HostArguments() const override { return {}; }
    QString SupportAddress() const override { return QStringLiteral("support@zembra.test"); }
    bool LoginDialog(TUserInfo &u) override
    {
        ++logins;
        return onLogin(u);
    }
    bool ChangePasswordDialog(QString &) override { return false; }
    bool ForgotPasswordDialog(QString &email) override
    {
        ++forgots;
        return onForgot(email);
    }
    bool MasterPasswordDialog(const QString &site, QString &pw, bool &save) override
    {
        return onMaster(site, pw, save);
    }
};

// A plug-in's garbage collector, reached as a running object.
class TestCollector final : public zb::com::ComObject<TestCollector, IGarbageCollector>
{
public:
    QStringList deleted;
    HRESULT DeleteSiteData(const QString &SiteID) override
    {
        deleted << SiteID;
        return S_OK;
    }
};

class AccountTest : public ::testing::Test
{
protected:
    // Registration is done once for the suite; every test then creates the session and provider
    // from the same registered modules.
    static void SetUpTestSuite()
    {
        QString error;
        ASSERT_TRUE(zb::testing::registerModules({"libTavrin.so", "libTormel.so"}, &error)) << qPrintable(error);
    }

    void SetUp() override
    {
        // Lists and scripts from an earlier test would be loaded as this user's own, so they go
        // before the host starts. Other files in the core folder stay, since that is where the
        // registered modules and settings live.
        for (const QString &f : QDir(core()).entryList({QStringLiteral("*.cds"), QStringLiteral("*.js")}, QDir::Files))
            QFile::remove(core() + QLatin1Char('/') + f);
        zb::platform::Registry::currentUser().deleteKey(QStringLiteral("Software\\Zembra\\Projects"));
        zb::platform::Registry::currentUser().deleteKey(QStringLiteral("Software\\Zembra\\User"));

        // The order matters: the centre must run before accounts can be added, and the user must
        // be stored before start() reads the settings and connects.
        dc = std::make_unique<LocalDataCentre>();
        QString error;
        ASSERT_TRUE(dc->start(&error)) << qPrintable(error);
        ps = &dc->projects();
        makeAccount();
        storeUser(QStringLiteral("web@master.test"), QStringLiteral("pw&=+%"), true);
        start();
    }

    // The host is stopped while the centre is still alive, since the account may still talk to it.
    // The pointer ps belongs to dc and is cleared before dc goes.
    void TearDown() override
    {
        stop();
        if (m_collectorCookie)
            zb::com::RevokeActiveObject(m_collectorCookie);
        ps = nullptr;
        dc.reset();
    }

    // Two folders; sites one (tracked, 3 pages, 2 page groups) and two in the
    // first folder, three (tracked, 1 page) in the second; one news item.
    void makeAccount()
    {
        // The password is made of characters with a meaning in URL-encoded forms, so a missing
        // escape on the way shows up as a failed login.
        account = dc->addAccount(QStringLiteral("web@master.test"), QStringLiteral("pw&=+%"));
        folder1 = ps->addFolder(account, QStringLiteral("Own sites"));
        folder2 = ps->addFolder(account, QStringLiteral("Clients"));
        site1 = addSite(folder1, QStringLiteral("http://one.test/"), QStringLiteral("One"), 1);
        site2 = addSite(folder1, QStringLiteral("http://two.test/"), QStringLiteral("Two"), 0);
        site3 = addSite(folder2, QStringLiteral("http://three.test/"), QStringLiteral("Three, & more"), 1);
        ps->setPageGroup(site1, 0, QStringLiteral("News & views"));
        ps->setPageGroup(site1, 0, QStringLiteral("Shop"));
        // The groups text has an empty middle part: groups 1 and 2 sit in the first and third
        // places. The next page has no name at all, and the one after it has a comma, plus and
        // percent sign in its name.
        ps->setPage(site1, 0, QStringLiteral("Home page"), QStringLiteral("1,,2"));
        ps->setPage(site1, 0, QString());
        ps->setPage(site1, 0, QStringLiteral("a,b+c%"), QString(), 1);
        ps->setPage(site3, 0, QStringLiteral("Index"));
        ps->addNews(account, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), QStringLiteral("Welcome"),
                    QStringLiteral("Hello there"));
    }

    qint64 addSite(qint64 folder, const QString &url, const QString &desc, int state)
    {
        return dc->addSite(account, folder, url, desc, state, QStringLiteral("GMT"));
    }

    // Writes through the provider, as the host would, so ReadHostSettings in start() finds the
    // user.
    void storeUser(const QString &name, const QString &password, bool autoLogin)
    {
        TUserInfo u;
        u.UserName = name;
        u.Password = password;
        u.AutoLogin = autoLogin ? WordBool16True : 0;
        TTavrinProvider().WriteUser(u);
    }

    // The host as it starts: the data module loads its lists, the account
    // component connects to the session.
    void start()
    {
        settings = ReadHostSettings();
        datas = std::make_unique<TDatas>(settings);
        // The window handle is set before loading, because LoadFoldersAndSites may already post
        // messages to it. The account is built on the finished data module and must be known to
        // the host by then as well.
        datas->MainWindow = host.MainHandle();
        acc = std::make_unique<THostAccount>(host, *datas);
        host.account = acc.get();
        datas->LoadFoldersAndSites();
    }

    void stop()
    {
        // The account is taken from the host first, then destroyed, as it holds a reference to the
        // data module; the lists are saved last. The check for datas lets stop() run again in
        // TearDown after a test has called it.
        host.account = nullptr;
        acc.reset();
        if (datas)
            datas->SaveFoldersAndSites();
        datas.reset();
        QCoreApplication::processEvents(); // posted messages of the old host are dropped
    }

    // Waits until the data centre has nothing left to tell and the host has
    // handled what it posted.
    bool settled(int timeoutMs = 15000)
    {
        // Done means no waiting notices and equal numbers of folders and sites on both sides. With
        // the data of makeAccount that is 2 folders and 3 sites.
        const bool done = zb::testing::processEventsUntil(
            [&] {
                return ps->notices(account).isEmpty() && datas->FoldersCDS().Active()
                    && datas->FoldersCDS().RecordCount() == int(dc->store().folders(account).size())
                    && siteCount() == int(dc->store().sites(account).size());
            },
            timeoutMs);
        // What the host posted to itself meanwhile runs now.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        // On a timeout the failure lists the notices left, the requests made and the errors and
        // talks recorded, which usually shows where the exchange stopped.
        if (!done) {
            for (const auto &n : ps->notices(account))
                ADD_FAILURE() << "left: " << n.kind.toStdString() << "=" << n.entry.toStdString() << " " << n.state;
            ADD_FAILURE() << "requests: " << commands().join(QLatin1Char(' ')).toStdString() << "\nerrors: "
                          << host.errors.join(QLatin1Char('\n')).toStdString() << "\ntalks: "
                          << host.talks.join(QLatin1Char('\n')).toStdString();
        }
        return done;
    }

    // A command that changes nothing: its answer carries the waiting notices.
    void poke() { acc->Communicate(QStringLiteral("unsupp"), QStringLiteral("&data=")); }

    int siteCount()
    {
        // The -1 for a closed list can never equal a real count, so settled() keeps waiting.
        if (!datas->SitesCDS().Active())
            return -1;
        // With the master link on, RecordCount would cover only the sites of the current folder;
        // the guard lifts the link until it goes out of scope.
        TMasterLinkOff off(datas->SitesCDS());
        return datas->SitesCDS().RecordCount();
    }

    QVariant siteValue(qint64 site, const char *field)
    {
        TMasterLinkOff off(datas->SitesCDS());
        return datas->SitesCDS().Lookup(QStringLiteral("SiteID"), QString::number(site), QLatin1String(field));
    }

    QStringList commands() { return dc->commandNames(); }

    // Created on first use, so tests that don't need a collector run with an empty list. Its fresh
    // id is added to the list that GarbageCollectors() returns, and later calls give the same
    // object.
    TestCollector *collector()
    {
        if (!m_collector) {
            m_collector = zb::com::makeObject<TestCollector>();
            const QUuid id = QUuid::createUuid();
            // A strong registration holds a reference of its own until it is revoked, so TearDown
            // has to revoke the cookie.
            zb::com::RegisterActiveObject(static_cast<IGarbageCollector *>(m_collector.get()), id,
                                          zb::com::ACTIVEOBJECT_STRONG, &m_collectorCookie);
            host.collectors << id;
        }
        return m_collector.get();
    }

    static QString core() { return zb::platform::corePath(); }

    std::unique_ptr<LocalDataCentre> dc;
    ProjectsStore *ps = nullptr;
    qint64 account = 0, folder1 = 0, folder2 = 0, site1 = 0, site2 = 0, site3 = 0;
    THostSettings settings;
    FakeHost host;
    // Declared after host and settings and before acc, so if stop() never ran, destruction still
    // takes the account first and then the data it refers to.
    std::unique_ptr<TDatas> datas;
    std::unique_ptr<THostAccount> acc;

private:
    zb::com::ComPtr<TestCollector> m_collector;
    ULONG m_collectorCookie = 0;
};

} // namespace zb::host::test
