// The provider as every module reaches it: registered with zbregsvr, created
// through the client component, its values kept in the registry store.
#include "shared/zbcommon/ServerComponents.h"

#include "tests/shared/zbcommon/QtPrinters.h"

#include "platform/com/ComServer.h"
#include "platform/com/ErrorInfo.h"
#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"
#include "testing/gtest/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <atomic>
#include <iostream>
#include <latch>
#include <thread>

using namespace zb::platform;

namespace {

// Registers the library by running zbregsvr as a separate process. The function returns void
// because the ASSERT macros leave it with a plain return; a failure here, called from SetUp, keeps
// the test body from running.
void registerTavrin()
{
    QProcess p;
    // Error output is merged into standard output so that readAll in the failure message below
    // shows both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(zb::testing::builtFile("zbregsvr"), {"-s", zb::testing::builtFile("libTavrin.so")});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAll().constData();
}

// Registers again before each test, so none of them relies on another having run first.
class Tavrin : public ::testing::Test
{
protected:
    void SetUp() override { registerTavrin(); }
};

TEST_F(Tavrin, RegistersItsClassAndServesTheRoots)
{
    // The registered server path must be exactly the built library, otherwise the tests would run
    // against some other copy.
    EXPECT_EQ(zb::com::inprocServerPath(CLASS_TavrinProvider), zb::testing::builtFile("libTavrin.so"));
    TTavrinProvider p;
    EXPECT_EQ(p.Get_CorePath(), corePath());
    EXPECT_EQ(p.Get_RegVistrelRoot(), "Software\\Zembra");
    EXPECT_EQ(p.Get_RegCore(), "Software\\Zembra\\Core");
    EXPECT_EQ(p.Get_RegUser(), "Software\\Zembra\\User");
    EXPECT_EQ(p.Get_RegHost(), "Software\\Zembra\\Host");
    EXPECT_EQ(p.Get_RegProjects(), "Software\\Zembra\\Projects");
    EXPECT_EQ(p.Get_LastProfile(), "default");

    // One object per process: a second component attaches to the running one.
    TTavrinProvider q;
    // Equal interface pointers show that q got the object p already holds. The settings and locks
    // reached through both are therefore the same.
    EXPECT_EQ(q.DefaultInterface(), p.DefaultInterface());
}

TEST_F(Tavrin, GeneralSettingsProfiles)
{
    TTavrinProvider p;
    THostConfiguration c;
    // Reading a profile that was never saved is no error: it fills the structure with the defaults
    // checked below.
    p.ReadVistrelProfile("never saved", c);
    EXPECT_EQ(c.MaxConnections, 50);
    EXPECT_EQ(c.Proxy_Mode, 1);
    EXPECT_EQ(c.Timeout, 60);
    EXPECT_EQ(c.RetriesCount, 3);
    EXPECT_EQ(c.SMTP_Port, 25);
    EXPECT_EQ(c.ServiceURL, "http://127.0.0.1:8431/service");
    EXPECT_EQ(c.Language, 1033);

    // What the settings box writes: ServiceURL empty and Language 0; the
    // provider keeps its own.
    c.MaxConnections = 20;
    c.FTP_PASV = 0;
    c.HTTP_Authentication = -1;
    c.HTTP_UserName = "user";
    c.HTTP_Proxy = "proxy:8080";
    c.Proxy_Exclude = "*.local;<local>";
    c.Proxy_Mode = 3;
    c.UseHeader = 1; // any nonzero value is true
    c.HeaderText = "Head";
    c.SMTP_server = "smtp.example";
    c.ServiceURL.clear();
    c.Language = 0;
    // The service address lives in the common Core key and not in a profile, so setting it here
    // changes what each profile reads back.
    openRegKey(RegRoot::CurrentUser, "Software\\Zembra\\Core", true).writeString("ServiceURL", "http://dc.test/service");
    p.WriteVistrelProfile("work", c);

    THostConfiguration back;
    p.ReadVistrelProfile("work", back);
    // Starts from what was written and alters the three fields that come back different: true is
    // normalized from 1 to -1, the address comes from the Core key, and the language is the
    // provider's 1033 instead of the 0 passed in.
    THostConfiguration expected = c;
    expected.UseHeader = -1;
    expected.ServiceURL = "http://dc.test/service";
    expected.Language = 1033;
    EXPECT_TRUE(back == expected);

    // The values the download engine reads directly, under the field names.
    const RegKey stored = openRegKey(RegRoot::CurrentUser, "Software\\Zembra\\Profiles\\work");
    EXPECT_EQ(stored.readString("HTTP_UserName"), "user");
    EXPECT_EQ(stored.readDword("Proxy_Mode"), 3u);
    // The test never set Timeout. The 60 is the default from the first read, so a write stores
    // untouched fields as well.
    EXPECT_EQ(stored.readDword("Timeout"), 60u);
    EXPECT_EQ(stored.readString("Proxy_Exclude"), "*.local;<local>");
    // The address must not be copied into the profile, where it could differ from the one in the
    // Core key.
    EXPECT_FALSE(stored.valueExists("ServiceURL"));

    // Header and footer of the current profile.
    EXPECT_EQ(p.Get_Header(), "");
    p.Set_LastProfile("work");
    EXPECT_EQ(p.Get_LastProfile(), "work");
    EXPECT_EQ(p.Get_Header(), "Head");
    QFile footer(corePath() + "/footer.html");
    ASSERT_TRUE(footer.open(QIODevice::WriteOnly));
    footer.write("<b>foot</b>");
    // Closing writes out the buffered text; the provider opens the file by name and would
    // otherwise possibly find it empty.
    footer.close();
    // With FooterFromFile set, FooterText holds a path and Get_Footer returns the content of that
    // file.
    c.UseFooter = -1;
    c.FooterFromFile = -1;
    c.FooterText = footer.fileName();
    // Rewriting the current profile is enough: the footer below follows without another
    // Set_LastProfile.
    p.WriteVistrelProfile("work", c);
    EXPECT_EQ(p.Get_Footer(), "<b>foot</b>");
    EXPECT_EQ(p.Get_LogoFilename(), corePath() + "/Templates/logo.png");

    try {
        // A backslash separates key levels, so such a name would reach into a subkey. The provider
        // refuses it with E_INVALIDARG, which the component turns into a ComError.
        p.ReadVistrelProfile("a\\b", back);
        ADD_FAILURE() << "a name with a separator was accepted";
    } catch (const zb::com::ComError &e) {
        EXPECT_EQ(e.code(), E_INVALIDARG);
    }
}

TEST_F(Tavrin, ToolProfilesAreAddedListedLockedAndUnlocked)
{
    const QString root = "Software\\Zembra\\Dezezev";
    TTavrinProvider p;
    // A tool without any profiles gives an empty list and not an error, and the lock is still
    // taken, so it needs its unlock.
    EXPECT_EQ(p.LockProfilesList(root, 0), QStringList());
    p.UnLockProfilesList(root);

    // The key is made by hand without a description; the listing then uses the key name for both
    // halves, "default=default".
    openRegKey(RegRoot::CurrentUser, root + "\\Profiles\\default", true);
    EXPECT_EQ(p.LockProfilesList(root, 1), QStringList{"default=default"});
    // AddProfile returns the key name it chose: the description itself if that is free and usable,
    // otherwise "Profile" with a number. The thread already holds the lock here.
    EXPECT_EQ(p.AddProfile(root, "Deep scan"), "Deep scan");
    EXPECT_EQ(p.AddProfile(root, "Deep scan"), "Profile1");  // the name is taken
    EXPECT_EQ(p.AddProfile(root, "a=b\\c"), "Profile2");     // not usable as a key name
    p.UnLockProfilesList(root);

    // The full description survives even where the key name had to differ. Key names contain no
    // "=", so "Profile2=a=b\c" still splits correctly at its first "=".
    EXPECT_EQ(p.LockProfilesList(root, 0),
              (QStringList{"default=default", "Deep scan=Deep scan", "Profile1=Deep scan", "Profile2=a=b\\c"}));
    p.UnLockProfilesList(root);

    // Deletion goes by key name, not by description: "Deep scan" has the same description as
    // Profile1 and stays, leaving three of four.
    p.DelProfile(root, "Profile1");
    EXPECT_EQ(p.LockProfilesList(root, 0).size(), 3);
    p.UnLockProfilesList(root);

    // The lock is recursive for its thread and excludes other threads.
    p.LockProfilesList(root, 0);
    // Two locks and one unlock leave the list held once, so the other thread has to wait until the
    // second unlock below.
    p.LockProfilesList(root, 0);
    p.UnLockProfilesList(root);
    std::latch trying(1);
    std::atomic<bool> released{false}, lockedAfterRelease{false};
    // The thread uses a component of its own; the lock still works between the two because both
    // reach the same object.
    std::thread other([&] {
        TTavrinProvider q;
        q.Get_CorePath(); // connected before the attempt
        trying.count_down();
        q.LockProfilesList(root, 0);
        // Read while the lock is held: true means that this thread got in only after the main
        // thread had let go.
        lockedAfterRelease = released.load();
        q.UnLockProfilesList(root);
    });
    trying.wait();
    // Has to be set before the unlock. In the other order the waiting thread could get the lock
    // and still read false.
    released = true;
    p.UnLockProfilesList(root);
    other.join();
    EXPECT_TRUE(lockedAfterRelease);
    p.UnLockProfilesList(root); // not held: harmless
}

TEST_F(Tavrin, EventsReachEveryAdvisedComponentOfTheProcess)
{
    TTavrinProvider writer, listener;
    int general = 0, user = 0;
    QObject *sender = nullptr;
    listener.OnGeneralChange = [&](QObject *s) { ++general; sender = s; };
    listener.OnUserChange = [&](QObject *) { ++user; };
    // Only a component that calls Connect receives events. The writer never does, although its
    // calls reach the same object.
    listener.Connect();

    THostConfiguration c;
    writer.ReadVistrelProfile("", c);
    writer.WriteVistrelProfile("", c);
    writer.Set_LastProfile("default");
    TUserInfo u;
    u.UserName = "me@zembra.test";
    writer.WriteUser(u);
    // Saving a profile and setting the last profile count as one general change each; reading
    // raises none. The counts are read without running an event loop, so the events must have
    // arrived by the time the writes return.
    EXPECT_EQ(general, 2);
    EXPECT_EQ(user, 1);
    // The handler gets its own component as the sender, not the one that made the change.
    EXPECT_EQ(sender, &listener);

    listener.Disconnect();
    // The write itself still works after Disconnect; only the notice no longer arrives, so the
    // count stays at 1.
    writer.WriteUser(u);
    EXPECT_EQ(user, 1);
}

// Run as a child by the test below, on the parent's core path.
TEST(TavrinChild, DISABLED_Reader)
{
    // Has to come before the first component is created, because the registration and the stored
    // values are looked up under the core path.
    setCorePath(qEnvironmentVariable("ZB_TAVRIN_CHILD_CORE"));
    TTavrinProvider p;
    TUserInfo u;
    p.ReadUser(u);
    THostConfiguration c;
    p.ReadVistrelProfile(p.Get_LastProfile(), c);
    // The @@ prefix sets these lines apart from GoogleTest's own output. The parent searches for
    // them literally, so a changed label, separator or field order has to be changed there too.
    std::cout << "@@last=" << p.Get_LastProfile().toStdString() << "\n"
              << "@@user=" << u.UserName.toStdString() << "|" << u.Password.toStdString() << "|"
              << u.CipherKey.toStdString() << "|" << u.AutoLogin << "|" << u.TimeZone.toStdString() << "\n"
              << "@@agent=" << c.HTTP_UserAgent.toStdString() << std::endl;
}

TEST_F(Tavrin, ASecondProcessReadsTheStoredValues)
{
    {
        // The block destroys this component before the child starts, so the child can only see
        // what was written to the store.
        TTavrinProvider p;
        TUserInfo u{"me@zembra.test", "secret", "k3y", -1, "GMT+2"};
        p.WriteUser(u);
        TUserInfo back;
        p.ReadUser(back);
        EXPECT_TRUE(back == u);
        THostConfiguration c;
        p.ReadVistrelProfile("second", c);
        c.HTTP_UserAgent = "Agent/1";
        p.WriteVistrelProfile("second", c);
        p.Set_LastProfile("second");
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Added to a copy of the parent's environment, so the child keeps the other settings it needs
    // to start.
    env.insert("ZB_TAVRIN_CHILD_CORE", corePath());
    child.setProcessEnvironment(env);
    // The child's error output goes straight to this process's own, while its standard output
    // stays readable for the checks below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same test program with only the reader selected. The DISABLED_ prefix keeps the
    // reader out of normal runs, so the second option is needed to run it at all.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=TavrinChild.DISABLED_Reader", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    // The line break is part of the searched text, so a longer value that merely begins with
    // "second" does not match.
    EXPECT_TRUE(out.contains("@@last=second\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("@@user=me@zembra.test|secret|k3y|-1|GMT+2\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("@@agent=Agent/1\n")) << out.toStdString();
}

} // namespace
