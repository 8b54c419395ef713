// The log-on with its dialog and update offer, the refusals of the data
// centre, a session the data centre closed, tracking scripts, the command
// with master-password recovery, news and the handlers' edge cases.
#include "tests/host/datas/AccountFixture.h"

#include "host/core/LauncherServices.h"

using namespace zb::host;
using namespace zb::host::test;
using zb::testing::ScriptedAnswer;

namespace {

QString coreValue(const char *name)
{
    return zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Core"))
        .readString(QLatin1String(name));
}

TUserInfo storedUser()
{
    TUserInfo u;
    TTavrinProvider().ReadUser(u);
    return u;
}

// The wizard of a site as the answers reach it.
class FakeWizard : public IStatWizardLink
{
public:
    explicit FakeWizard(const QString &site) : site(site), ids(QStringLiteral("Software\\Zembra\\Projects"), site) {}
    QString SiteID() const override { return site; }
    void OrChangeFlags(int f) override { flags |= f; }
    void LoadPageNames() override { ++reloads; }
    TPageIDStorage &PageIds() override { return ids; }
    QString site;
    int flags = 0, reloads = 0;
    TPageIDStorage ids;
};

class WizardHost : public FakeHost
{
public:
    IStatWizardLink *wizard = nullptr;
    IStatWizardLink *StatWizard() override { return wizard; }
};

TEST_F(AccountTest, TheDialogAsksUnlessBothPasswordAndAutomaticLogOnAreStored)
{
    storeUser(QStringLiteral("web@master.test"), QString(), true);
    TUserInfo shown;
    host.onLogin = [&](TUserInfo &u) {
        shown = u;
        return false;
    };
    dc->clearRequests();
    EXPECT_FALSE(acc->LogOnToDataCenter());
    EXPECT_EQ(host.logins, 1);
    EXPECT_EQ(shown.UserName, QStringLiteral("web@master.test")); // shown (and locked) in the dialog
    EXPECT_TRUE(dc->requests().isEmpty());                        // cancelled: nothing sent

    host.onLogin = [](TUserInfo &u) {
        u.Password = QStringLiteral("pw&=+%");
        u.AutoLogin = 0;
        return true;
    };
    EXPECT_TRUE(acc->LogOnToDataCenter());
    const auto open = dc->requests().first();
    EXPECT_TRUE(open.secure);
    EXPECT_EQ(zb::testing::percentDecode(zb::testing::fieldValue(open.fields, "password")), "pw&=+%");
    EXPECT_EQ(zb::testing::fieldValue(open.fields, "revision_crc"), "FFFFFFFF"); // no update list
    EXPECT_EQ(zb::testing::fieldValue(open.fields, "FileVersion"), THostAccount::FileVersion().toUtf8());
    EXPECT_EQ(storedUser().Password, QStringLiteral("pw&=+%"));
    EXPECT_EQ(storedUser().AutoLogin, 0);
    EXPECT_EQ(storedUser().CipherKey, QStringLiteral("k3y"));
}

TEST_F(AccountTest, CredentialsTravelEncodedOnce)
{
    // Every character that the query form gives a meaning to, and a blank.
    zb::testing::Account a;
    a.email = QStringLiteral("demo@zembra.test");
    a.password = QStringLiteral("a@&=+% b");
    dc->store().addAccount(a);
    storeUser(a.email, a.password, true);
    dc->clearRequests();
    ASSERT_TRUE(acc->LogOnToDataCenter());
    const auto open = dc->requests().first();
    EXPECT_EQ(open.method, "GET");
    // The bytes of the request line: each value percent-encoded exactly once.
    EXPECT_TRUE(open.target.contains("&user=demo%40zembra.test&password=a%40%26%3D%2B%25%20b&"))
        << open.target.constData();
    EXPECT_FALSE(open.target.contains("%2540"));
}

TEST_F(AccountTest, RefusedCredentialsAreForgotten)
{
    storeUser(QStringLiteral("web@master.test"), QStringLiteral("wrong"), true);
    EXPECT_FALSE(acc->LogOnToDataCenter());
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("You entered the incorrect password!")});
    EXPECT_EQ(storedUser().UserName, QStringLiteral("web@master.test"));
    EXPECT_TRUE(storedUser().Password.isEmpty());
    EXPECT_EQ(storedUser().AutoLogin, 0);

    storeUser(QStringLiteral("nobody@master.test"), QStringLiteral("x"), true);
    host.messages.clear();
    EXPECT_FALSE(acc->LogOnToDataCenter());
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("Zembra doesn't know such user!")});
    EXPECT_TRUE(storedUser().UserName.isEmpty()); // the next log-on shows the dialog
    // Each refusal went back to the dialog (cancelled here).
    EXPECT_EQ(host.logins, 2);
    EXPECT_FALSE(acc->LogOnToDataCenter());
    EXPECT_EQ(host.logins, 3);
    EXPECT_FALSE(host.connected);
}

TEST_F(AccountTest, ARefusalGoesBackToTheDialogUntilTheUserLogsOn)
{
    storeUser(QStringLiteral("web@master.test"), QStringLiteral("wrong"), true);
    QList<bool> remembered; // "Remember my password" as each dialog showed it
    host.onLogin = [&](TUserInfo &u) {
        remembered << (u.AutoLogin != 0);
        u.Password = QStringLiteral("pw&=+%");
        return true;
    };
    EXPECT_TRUE(acc->LogOnToDataCenter());
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("You entered the incorrect password!")});
    EXPECT_EQ(host.logins, 1);
    EXPECT_TRUE(host.connected);
    // The refused stored password was to be remembered: the dialog still says so.
    EXPECT_EQ(remembered, QList<bool>{true});
    EXPECT_NE(storedUser().AutoLogin, 0);

    // A mistyped password keeps each pass's choice, checked or not, for the
    // dialog asking again; the stored choice is the one the log-on succeeded with.
    for (const bool choice : {true, false}) {
        storeUser(QStringLiteral("web@master.test"), QString(), !choice);
        remembered.clear();
        host.onLogin = [&](TUserInfo &u) {
            remembered << (u.AutoLogin != 0);
            u.Password = remembered.size() == 1 ? QStringLiteral("typo") : QStringLiteral("pw&=+%");
            u.AutoLogin = choice ? WordBool16True : 0;
            return true;
        };
        EXPECT_TRUE(acc->LogOnToDataCenter());
        EXPECT_EQ(remembered, QList<bool>({!choice, choice})) << "choice " << choice;
        EXPECT_EQ(storedUser().AutoLogin != 0, choice);
    }
}

TEST_F(AccountTest, AnUnreachableDataCentreIsShown)
{
    ps = nullptr;
    dc.reset(); // its port answers no more
    EXPECT_THROW(acc->LogOnToDataCenter(), zb::com::ComError);
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("You cannot connect to Zembra Data Center")});
    EXPECT_FALSE(host.splash);
    EXPECT_EQ(host.busy, 0);
    EXPECT_FALSE(acc->Logged());
}

TEST_F(AccountTest, AForgottenPasswordForAnUnknownEmailIsShown)
{
    storeUser(QString(), QString(), false);
    host.onForgot = [](QString &email) {
        email = QStringLiteral("nobody@master.test");
        return true;
    };
    acc->acForgotPassExecute();
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("Zembra doesn't know such user!")});
    EXPECT_FALSE(host.splash);
    EXPECT_EQ(host.busy, 0);
}

TEST_F(AccountTest, ARememberedPasswordLogsOnAtStartWithoutTheDialog)
{
    dc->clearRequests();
    EXPECT_TRUE(acc->LogOnAtStart());
    EXPECT_EQ(host.logins, 0);
    EXPECT_EQ(commands().value(0), QStringLiteral("open"));
    EXPECT_TRUE(acc->LogOnAtStart()); // logged on already: nothing sent
    EXPECT_EQ(commands().count(QStringLiteral("open")), 1);

    // Without a remembered password nothing happens until a command asks.
    stop();
    storeUser(QStringLiteral("web@master.test"), QString(), true);
    start();
    dc->clearRequests();
    EXPECT_FALSE(acc->LogOnAtStart());
    EXPECT_EQ(host.logins, 0);
    EXPECT_TRUE(dc->requests().isEmpty());
}

TEST_F(AccountTest, ALogOnCancelledDuringTheStartsProjectsRefreshIsNotAskedAgain)
{
    // A user without a remembered password starts the host with no lists:
    // the refresh meets no session and asks for the log-on. Cancelled once,
    // the refresh ends there: neither list asks again.
    stop();
    storeUser(QStringLiteral("web@master.test"), QString(), false);
    for (const QString &f : QDir(core()).entryList({QStringLiteral("*.cds")}, QDir::Files))
        QFile::remove(core() + QLatin1Char('/') + f);
    host.onLogin = [](TUserInfo &) { return false; };
    dc->clearRequests();
    start(); // posts the refresh
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return host.logins > 0; }, 15000));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(host.logins, 1) << "requests: " << commands().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(host.splash);
    EXPECT_EQ(host.busy, 0);
    EXPECT_FALSE(acc->Logged());
    EXPECT_FALSE(commands().contains(QStringLiteral("sites")));
    EXPECT_TRUE(host.errors.isEmpty()) << qPrintable(host.errors.join('\n'));

    // Lists mirrored for another user are not shown to this one, also when
    // the log-on their refresh asks for is cancelled.
    stop();
    storeUser(QStringLiteral("web@master.test"), QStringLiteral("pw&=+%"), true);
    start();
    ASSERT_TRUE(acc->LogOnToDataCenter());
    ASSERT_TRUE(settled());
    stop();
    storeUser(QStringLiteral("other@master.test"), QString(), false);
    host.logins = 0;
    host.onLogin = [](TUserInfo &) { return false; };
    start();
    ASSERT_TRUE(zb::testing::processEventsUntil([&] { return host.logins > 0; }, 15000));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(host.logins, 1);
    EXPECT_EQ(datas->FoldersCDS().RecordCount(), 0);
    EXPECT_EQ(siteCount(), 0);

    // Logged on in the dialog instead, the same refresh goes on and fetches both lists.
    stop();
    for (const QString &f : QDir(core()).entryList({QStringLiteral("*.cds")}, QDir::Files))
        QFile::remove(core() + QLatin1Char('/') + f);
    host.logins = 0;
    host.onLogin = [](TUserInfo &u) {
        u.UserName = QStringLiteral("web@master.test");
        u.Password = QStringLiteral("pw&=+%");
        u.AutoLogin = 0;
        return true;
    };
    dc->clearRequests();
    start();
    ASSERT_TRUE(settled());
    EXPECT_EQ(host.logins, 1);
    EXPECT_TRUE(acc->Logged());
    EXPECT_EQ(siteCount(), 3);
}

TEST_F(AccountTest, TheDialogsLinksWorkInsideALogOnThatACommandStarted)
{
    ASSERT_TRUE(acc->LogOnToDataCenter());
    ASSERT_TRUE(settled());
    storeUser(QStringLiteral("web@master.test"), QString(), false);
    dc->store().closeAllSessions();
    int forgotsInDialog = -1, mastersInDialog = -1;
    host.onLogin = [&](TUserInfo &) {
        if (host.logins > 1)
            return false; // the command's second pass meets the closed session again
        // The user clicks "Forgot password ?" and a master-password link.
        zb::platform::postMessage(host.MainHandle(), WM_FORGOT_PASSWORD, 0, 0);
        THostAccount::PostForgotMaster(host.MainHandle(), QString::number(site1));
        zb::testing::processEventsUntil(
            [&] { return host.forgots > 0 && commands().contains(QStringLiteral("forgot_master")); }, 5000);
        forgotsInDialog = host.forgots;
        mastersInDialog = int(commands().count(QStringLiteral("forgot_master")));
        return false;
    };
    dc->clearRequests();
    acc->Communicate(QStringLiteral("groups"), QString()); // meets the closed session: log-on
    EXPECT_GE(host.logins, 1);
    EXPECT_EQ(forgotsInDialog, 1);
    EXPECT_GE(mastersInDialog, 1); // sent (the closed session refuses it)
}

TEST_F(AccountTest, UpdateOffersAreAskedOnceADayAndACriticalOneLocksTheSession)
{
    ps->setSetting(QStringLiteral("revision"), QStringLiteral("5"));
    ps->setSetting(QStringLiteral("update_msg"), QStringLiteral(" New version "));
    ps->setSetting(QStringLiteral("update_desc"), QStringLiteral("first#nsecond"));
    ASSERT_TRUE(acc->LogOnToDataCenter());
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_EQ(host.messages[0], QStringLiteral("Description of update:\r\n\r\nNew version\r\n\r\nfirst\r\nsecond"
                                               "\r\n\r\nDo you want to install this update ?"));
    EXPECT_EQ(coreValue("UpdateReminder"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    EXPECT_FALSE(host.updateBar);
    ASSERT_TRUE(acc->LogOnToDataCenter());
    EXPECT_EQ(host.messages.size(), 1); // declined today: not asked again

    // Installed already: nothing offered.
    zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, QStringLiteral("Software\\Zembra\\Core"), true)
        .writeDword(QStringLiteral("Revision"), 5);
    zb::platform::Registry::currentUser().openKey(QStringLiteral("Software\\Zembra\\Core")).deleteValue(QStringLiteral("UpdateReminder"));
    ASSERT_TRUE(acc->LogOnToDataCenter());
    EXPECT_EQ(host.messages.size(), 1);

    // A critical one declined: no reminder, the bar shows, the session is locked.
    ps->setSetting(QStringLiteral("revision"), QStringLiteral("6"));
    ps->setSetting(QStringLiteral("critical"), QStringLiteral("1"));
    ps->setSetting(QStringLiteral("critical_msg"), QStringLiteral("Update now#nplease"));
    acc->LogOnToDataCenter(); // the session ends locked: later sends are answered with the lock
    ASSERT_GE(host.messages.size(), 2);
    EXPECT_TRUE(host.messages[1].contains(QStringLiteral("Update now\r\nplease")));
    EXPECT_TRUE(acc->Critical());
    EXPECT_TRUE(host.updateBar);
    EXPECT_TRUE(coreValue("UpdateReminder").isEmpty());
    const qsizetype before = host.messages.size();
    acc->Communicate(QStringLiteral("groups"), QString()); // answered here, with the lock's message
    ASSERT_EQ(host.messages.size(), before + 1);
    EXPECT_EQ(host.messages.last(), QStringLiteral("You cannot do it at the moment: \r\nUpdate now\r\nplease"));
    acc->Communicate(QStringLiteral("tm:unlock"), QString());
}

TEST_F(AccountTest, ACommandThatMeetsAClosedSessionLogsOnAgainFirst)
{
    ASSERT_TRUE(acc->LogOnToDataCenter());
    ASSERT_TRUE(settled());
    dc->store().closeAllSessions(); // the data centre forgot the log-on
    dc->clearRequests();
    acc->Communicate(QStringLiteral("groups"), QString());
    EXPECT_EQ(commands().mid(0, 2), QStringList({"groups", "open"}));
    EXPECT_EQ(commands().count(QStringLiteral("groups")), 2); // sent again after the log-on
    EXPECT_TRUE(acc->Logged());
    EXPECT_TRUE(host.messages.isEmpty());
    // Refused for good by the server, "open" itself shows the connection error.
    dc->script().add(ScriptedAnswer::answer(QStringLiteral("open"), 6));
    EXPECT_FALSE(acc->LogOnToDataCenter());
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("You cannot connect to Zembra Data Center")});
}

TEST_F(AccountTest, TrackingScriptsAreKeptOnlyWithAMatchingChecksum)
{
    ps->setScript(QStringLiteral("get_script"), QStringLiteral("var zembra = 1;\n"));
    ps->setSetting(QStringLiteral("script_name_mask"), QStringLiteral("zembra.js"));
    ASSERT_TRUE(acc->LogOnToDataCenter());
    ASSERT_TRUE(settled());
    QFile js(core() + QStringLiteral("/embedded.js"));
    ASSERT_TRUE(js.open(QIODevice::ReadOnly));
    EXPECT_EQ(js.readAll(), QByteArray("var zembra = 1;\r\n"));
    js.close();
    const auto user = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, settings.RegUser);
    const QString crc = user.readString(QStringLiteral("JS_CRC32"));
    EXPECT_EQ(crc.size(), 8);
    EXPECT_EQ(XorDecode(user.readString(QStringLiteral("JS_Name")), ScriptCipherKey), QStringLiteral("zembra.js"));

    // A block that does not match its checksum leaves the stored script.
    ps->setScript(QStringLiteral("get_script"), QStringLiteral("var zembra = 2;\n"));
    dc->script().add(ScriptedAnswer::override(QStringLiteral("get_script"), 0).with(QStringLiteral("Data_Crc"),
                                                                                   QStringLiteral("00000000")));
    poke();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(js.open(QIODevice::ReadOnly));
    EXPECT_EQ(js.readAll(), QByteArray("var zembra = 1;\r\n"));
    js.close();
    EXPECT_EQ(user.readString(QStringLiteral("JS_CRC32")), crc);
    EXPECT_EQ(host.talks, QStringList{QStringLiteral("Zembra cannot get your Vistrel tracking code from our Data "
                                                     "Center. Please contact our Support")});

    // The next good one replaces it and tells the user that the code improved.
    ps->setScript(QStringLiteral("get_script"), QStringLiteral("var zembra = 3;\n"));
    poke();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(js.open(QIODevice::ReadOnly));
    EXPECT_EQ(js.readAll(), QByteArray("var zembra = 3;\r\n"));
    EXPECT_TRUE(host.messages.last().startsWith(QStringLiteral("We have made numerous improvements")));
}

TEST_F(AccountTest, MasterPasswordDemandIsAnsweredAndAnsweredCommandsAreNotSentTwice)
{
    zb::testing::Site s = *ps->site(account, site1);
    s.masterPassword = QStringLiteral("m&ster");
    ps->editSite(s);
    WizardHost wizardHost;
    host.account = nullptr;
    acc.reset();
    acc = std::make_unique<THostAccount>(wizardHost, *datas);
    wizardHost.account = acc.get();
    FakeWizard wizard(QString::number(site1));
    wizardHost.wizard = &wizard;
    ASSERT_TRUE(acc->LogOnToDataCenter());

    // pre_pages asks for the master password: the dialog, the check, the
    // request again; the range goes to the wizard's reserve.
    int asked = 0;
    wizardHost.onMaster = [&](const QString &site, QString &pw, bool &save) {
        ++asked;
        EXPECT_EQ(site, QString::number(site1));
        pw = QStringLiteral("m&ster");
        save = true;
        return true;
    };
    acc->ReservePageIds(QString::number(site1), 5, wizard.PageIds());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(wizard.PageIds().Entries(), QStringList{QStringLiteral("5:4:8")}); // pages 1-3 exist
    QString stored;
    acc->AccessSitePassword(QString::number(site1), QString(), stored, false);
    EXPECT_EQ(stored, QStringLiteral("m&ster"));
    EXPECT_EQ(wizardHost.busy, 0);
    EXPECT_FALSE(wizardHost.splash);

    // The reserve covers what is needed: no request.
    dc->clearRequests();
    acc->ReservePageIds(QString::number(site1), 5, wizard.PageIds());
    EXPECT_TRUE(dc->requests().isEmpty());

    // A command that changes data and was answered with a refusal goes once.
    dc->script().add(ScriptedAnswer::answer(QStringLiteral("pre_pages"), 2050, QStringLiteral("Busy")).repeat(3));
    EXPECT_THROW(acc->CommunicateWithRetry(QString::number(site1), QStringLiteral("pre_pages"), QString(), true, false,
                                           QStringLiteral("id_site=%1&count=1").arg(site1)),
                 zb::com::ComError);
    EXPECT_EQ(commands(), QStringList{QStringLiteral("pre_pages")});
    // One that only reads is tried again, and a success on the third try ends it.
    dc->script().clear();
    dc->clearRequests();
    dc->script().add(ScriptedAnswer::answer(QStringLiteral("news"), 2050, QStringLiteral("Busy")).repeat(2));
    acc->CommunicateWithRetry(QString::number(site1), QStringLiteral("news"), QString(), false, false,
                              QStringLiteral("&ids="));
    EXPECT_EQ(commands(), QStringList({"news", "news", "news", "confirm"}));

    // active_stat: a new master password is stored, the same one or none is not.
    QStringList answer{QStringLiteral("master=") + XorEncode(QStringLiteral("n3w"), QStringLiteral("k3y")),
                       QStringLiteral("id_site_1=%1").arg(site1)};
    QString command = QStringLiteral("active_stat");
    acc->TormelMainCommandComplete(command, answer);
    acc->AccessSitePassword(QString::number(site1), QString(), stored, false);
    EXPECT_EQ(stored, QStringLiteral("n3w"));
    EXPECT_EQ(wizard.flags & 8, 8);
    answer = QStringList{QStringLiteral("master="), QStringLiteral("id_site_1=%1").arg(site1)};
    acc->TormelMainCommandComplete(command, answer);
    acc->AccessSitePassword(QString::number(site1), QString(), stored, false);
    EXPECT_EQ(stored, QStringLiteral("n3w"));
    wizardHost.account = nullptr;
    acc.reset();
}

TEST_F(AccountTest, NewsWithoutMessagesAndUnknownKindsAndCurrentListsChangeNothing)
{
    ASSERT_TRUE(acc->LogOnToDataCenter());
    ASSERT_TRUE(settled());
    const int unread = host.newsCount;

    auto post = [&](zb::platform::UINT msg, const QStringList &lines, zb::platform::LPARAM l = 0) {
        ASSERT_TRUE(zb::platform::postMessage(host.MainHandle(), msg, zb::platform::WPARAM(new QStringList(lines)), l));
        QCoreApplication::processEvents();
    };
    host.reminders.clear();
    post(WM_NEWS_ARRIVED, {QStringLiteral("RECC=0")});
    EXPECT_TRUE(host.reminders.isEmpty());
    post(WM_NEWS_ARRIVED, {QStringLiteral("RECC=2"), QStringLiteral("message_1= "), QStringLiteral("message_2=Second"),
                           QStringLiteral("post_date_2=bad")});
    EXPECT_EQ(host.reminders, QStringList{QStringLiteral("You have 2 new message(s)")});
    EXPECT_EQ(host.newsCount, unread + 1); // the empty one was skipped
    datas->LoadNews();
    EXPECT_TRUE(datas->NewsListCDS().Locate(QStringLiteral("Desc"), QStringLiteral("<without subject>")));
    datas->SaveNews(true);

    // A notice of an unknown kind only says so.
    dc->clearRequests();
    QString notice = QStringLiteral("frobs=n1");
    acc->TormelMainDataChanged(notice);
    EXPECT_EQ(commands(), QStringList{QStringLiteral("unsupp")});
    EXPECT_EQ(dc->requests().first().fields.value(3).value, "frobs");

    // Lists equal to the data centre's are not fetched again.
    dc->clearRequests();
    post(WM_REFRESH_PROJECTS,
         {QStringLiteral("groups_crc=") + ps->listCrc(account, QStringLiteral("groups")),
          QStringLiteral("sites_crc=") + ps->listCrc(account, QStringLiteral("sites"))},
         zb::platform::LPARAM(datas->UserCrc()));
    EXPECT_TRUE(dc->requests().isEmpty());
    EXPECT_TRUE(host.errors.isEmpty()) << qPrintable(host.errors.join('\n'));
}

} // namespace
