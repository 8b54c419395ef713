// The uploader's site profiles in the registry store: the defaults of a new
// profile, what a saved one reads back as, the start-folder block, the
// damaged values and the store's file mode.

#include "tools/uploader/engine/UploaderProfiler.h"

#include "tests/tools/searchengine/FakeProfilesProvider.h"

#include "platform/registry/Registry.h"
#include "shared/zbcommon/uVarRegistry.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using zb::platform::RegKey;
using zb::platform::Registry;

namespace {

using zb::testing::FakeProvider;

// Each test works on one store from two sides: m_store loads and saves the profile as the uploader
// does, while profileKey opens the same registry key directly, to plant values before a load or to
// look at what a save left.
class UploaderProfiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The rising number gives each test a root of its own (s1, s2 and so on), so a profile
        // "default" saved by one test is not found by the next.
        m_root = UploaderPluginRoot(QStringLiteral("Software\\Zembra\\Projects"), QStringLiteral("s%1").arg(++s_site));
        m_store = std::make_unique<TUploaderProfiler>(&m_provider, m_root);
        // An unusual number, so that a time-out taken from the general configuration can be told
        // from one read out of the profile.
        m_general.Timeout = 42;
    }
    RegKey profileKey(const QString &name = QStringLiteral("default")) const
    {
        return Registry::currentUser().openKey(m_root + QStringLiteral("\\Profiles\\") + name, true);
    }
    TUploaderSiteRec load(const QString &address = QStringLiteral("http://www.site.com"))
    {
        // LoadSite fills the store's own record; the caller gets a copy, which later loads leave
        // unchanged.
        m_store->LoadSite(QStringLiteral("default"), m_general, address);
        return m_store->Site;
    }

    // Static, because the test framework builds a new fixture object for each test and the count
    // has to go on across them.
    static inline int s_site = 0;
    QString m_root;
    // Declared before m_store, which holds its address: members are destroyed in reverse order, so
    // the store goes first.
    FakeProvider m_provider;
    THostConfiguration m_general;
    std::unique_ptr<TUploaderProfiler> m_store;
};

} // namespace

TEST_F(UploaderProfiles, ANewProfileHasTheDefaults)
{
    const TUploaderSiteRec s = load();
    EXPECT_EQ(s.Host_Name, QStringLiteral("www.site.com"));
    EXPECT_EQ(s.User_Name, QString());
    EXPECT_EQ(s.Password, QString());
    EXPECT_FALSE(s.SeaPassword);
    EXPECT_EQ(s.Host_Port, QStringLiteral("ftp"));
    // The time-out has no fixed default: it comes from m_general.Timeout, set in SetUp.
    EXPECT_EQ(s.Host_TimeOut, 42);
    EXPECT_FALSE(s.AutoLogon);
    EXPECT_TRUE(s.UserHome);
    EXPECT_TRUE(s.PassiveMode);
    EXPECT_TRUE(s.ShowDriveBar && s.ShowCommandBar && s.ShowPanelsBar);
    EXPECT_EQ(s.FTPStartDir, QStringLiteral("/"));
    EXPECT_EQ(s.LocalStartDir, QStringLiteral("c:\\"));
    // The start folder's text and its block are separate values: the text has a default, the block
    // starts empty with length 0.
    EXPECT_TRUE(s.LocalStartBuf.isEmpty());
    EXPECT_EQ(s.LocalStartLen, 0);
    EXPECT_TRUE(s.FTPSaveDir && s.LocalSaveDir);
    EXPECT_EQ(s.FTPIgnoreMask, QStringLiteral("*.bak"));
    EXPECT_EQ(s.LocalIgnoreMask, QString());
    EXPECT_EQ(s.FTPShowMask, QString());
    EXPECT_EQ(s.LocalShowMask, QString());
    EXPECT_TRUE(s.First);
    // Reading made the key and wrote nothing into it.
    EXPECT_TRUE(profileKey().isValid());
    // The defaults exist only in the loaded record until SaveSite writes them.
    EXPECT_TRUE(profileKey().valueNames().isEmpty());
}

// An FTP server shares only the web address's host name: the scheme, a
// log-on, the web port and the path are no part of the FTP host.
TEST_F(UploaderProfiles, TheDefaultHostNameIsTheWebAddresssHostNameOnly)
{
    struct Case { const char *address, *host; };
    const Case cases[] = {
        {"http://www.site.com", "www.site.com"},
        {"HTTP://WWW.Site.com/", "WWW.Site.com"},
        {"http://www.site.com/dir/index.html", "www.site.com"},
        {"www.site.com", "www.site.com"},
        // The web port is no FTP port.
        {"http://127.0.0.1:8080/", "127.0.0.1"},
        {"www.site.com:81/shop/", "www.site.com"},
        {"https://www.site.com", "www.site.com"},
        {"https://www.site.com:8443/a?b#c", "www.site.com"},
        {"http://user:pw@www.site.com/", "www.site.com"},
        {"http://[::1]:8080/", "::1"},
        {"  http://www.site.com  ", "www.site.com"},
        {"http://www.site.com?q=1", "www.site.com"},
        // "://" further on (a redirect parameter) is no scheme to cut.
        {"www.site.com/go?to=http://x.org", "www.site.com"},
        {"ftp.site.com/http://", "ftp.site.com"},
        // Nothing but a scheme: no host to offer.
        {"http://", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UploaderDefaultHostName(QString::fromLatin1(c.address)), QString::fromLatin1(c.host)) << c.address;
    // The same rule as seen through LoadSite: the port and the query with its second "://" do not
    // reach Host_Name.
    EXPECT_EQ(load(QStringLiteral("http://www.x.org:8080/?u=http://y")).Host_Name, QStringLiteral("www.x.org"));
}

TEST_F(UploaderProfiles, ASavedProfileReadsBackAsWritten)
{
    // A reference to the store's own record, so each assignment below changes what SaveSite will
    // write.
    TUploaderSiteRec &s = m_store->Site;
    s = load();
    s.Host_Name = QStringLiteral("ftp.site.com");
    s.User_Name = QStringLiteral("joe");
    // The letter outside ASCII shows that the text survives the way into the registry and back.
    s.Password = QStringLiteral("p\u00e4ss word");
    s.SeaPassword = true;
    s.Host_Port = QStringLiteral("2121");
    s.Host_TimeOut = 7;
    s.AutoLogon = true;
    s.UserHome = false;
    s.PassiveMode = false;
    s.FTPStartDir = QStringLiteral("/www");
    s.LocalStartDir = QStringLiteral("/home/joe/site");
    s.LocalStartBuf = QByteArrayLiteral("/home/joe/site");
    // The length goes with the bytes and has to be set together with them; on reading, a length
    // that does not fit gives no block.
    s.LocalStartLen = s.LocalStartBuf.size();
    s.FTPShowMask = QStringLiteral("*.php");
    s.First = false;
    m_store->SaveSite(QStringLiteral("default"));
    // The whole call list is compared: the save takes one lock on the root and gives it back, and
    // the load before it made no calls to the provider.
    EXPECT_EQ(m_provider.calls, (QStringList{QStringLiteral("lock ") + m_root + QStringLiteral(" 0"),
                                             QStringLiteral("unlock ") + m_root}));

    // Registry types: texts as strings, flags as 0/1 integers, the password
    // as plain text.
    const RegKey key = profileKey();
    EXPECT_EQ(key.valueType(QStringLiteral("Password")), zb::platform::RegType::Sz);
    EXPECT_EQ(key.readString(QStringLiteral("Password")), QStringLiteral("p\u00e4ss word"));
    EXPECT_EQ(key.valueType(QStringLiteral("First")), zb::platform::RegType::Dword);
    EXPECT_EQ(key.readDword(QStringLiteral("First")), 0u);
    EXPECT_EQ(key.readDword(QStringLiteral("SeaPassword")), 1u);
    // "/home/joe/site" is 5 + 4 + 5 = 14 bytes, without a closing zero.
    EXPECT_EQ(key.readDword(QStringLiteral("LocalStartLen")), 14u);

    // A second store on the same root has nothing in memory from the first, so what it shows was
    // read from the registry. It loads without a provider.
    TUploaderProfiler other(nullptr, m_root);
    // This address would give the host "elsewhere" if the default were used; the stored name has
    // to win.
    other.LoadSite(QStringLiteral("default"), m_general, QStringLiteral("http://elsewhere"));
    const TUploaderSiteRec &r = other.Site;
    EXPECT_EQ(r.Host_Name, QStringLiteral("ftp.site.com"));
    EXPECT_EQ(r.User_Name, QStringLiteral("joe"));
    EXPECT_EQ(r.Password, QStringLiteral("p\u00e4ss word"));
    EXPECT_TRUE(r.SeaPassword);
    EXPECT_EQ(r.Host_Port, QStringLiteral("2121"));
    // The stored 7 wins over the 42 of the general configuration.
    EXPECT_EQ(r.Host_TimeOut, 7);
    EXPECT_TRUE(r.AutoLogon);
    EXPECT_FALSE(r.UserHome);
    EXPECT_FALSE(r.PassiveMode);
    EXPECT_EQ(r.FTPStartDir, QStringLiteral("/www"));
    EXPECT_EQ(r.LocalStartBuf, QByteArrayLiteral("/home/joe/site"));
    EXPECT_EQ(r.LocalStartLen, 14);
    EXPECT_EQ(r.FTPShowMask, QStringLiteral("*.php"));
    EXPECT_FALSE(r.First);
}

// The two save flags come back true although 0 is stored. PassiveMode, stored as 0 as well, reads
// false, so the exception is for those two and not for zeros in general. AutoLogon shows that 7
// counts as true, not only 1.
TEST_F(UploaderProfiles, BothSaveFlagsAlwaysReadAsOnAndAnyNonZeroIsTrue)
{
    const RegKey key = profileKey();
    key.writeDword(QStringLiteral("FTPSaveDir"), 0);
    key.writeDword(QStringLiteral("LocalSaveDir"), 0);
    key.writeDword(QStringLiteral("AutoLogon"), 7);
    key.writeDword(QStringLiteral("PassiveMode"), 0);
    const TUploaderSiteRec s = load();
    EXPECT_TRUE(s.FTPSaveDir);
    EXPECT_TRUE(s.LocalSaveDir);
    EXPECT_TRUE(s.AutoLogon);
    EXPECT_FALSE(s.PassiveMode);
}

TEST_F(UploaderProfiles, TheStartBlockNeedsBothValues)
{
    // The len and buf flags tell which of the two values is written at all; a missing value is a
    // different case from a zero or empty one.
    struct Case { bool len, buf; qint32 lenValue; QByteArray bytes; QByteArray expected; };
    const Case cases[] = {
        {true, false, 5, {}, {}},
        {false, true, 0, "/tmp/x", {}},
        {true, true, 6, "/tmp/x", "/tmp/x"},
        // A length beyond the stored bytes (or not positive) gives no block.
        {true, true, 60, "/tmp/x", {}},
        {true, true, -1, "/tmp/x", {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A new profile for each row (p1 to p5), so that a value left out in one row is not
        // supplied by the row before.
        const QString name = QStringLiteral("p%1").arg(++n);
        const RegKey key = profileKey(name);
        // The registry integer is unsigned: the -1 of the last row is stored as 4294967295 and
        // still has to give no block.
        if (c.len)
            key.writeDword(QStringLiteral("LocalStartLen"), quint32(c.lenValue));
        if (c.buf)
            key.writeBinary(QStringLiteral("LocalStartBuf"), c.bytes);
        m_store->LoadSite(name, m_general, QString());
        // Site is reused from row to row. The third row leaves "/tmp/x" in it, so the fourth
        // passes only if loading clears the old block.
        EXPECT_EQ(m_store->Site.LocalStartBuf, c.expected) << n;
        // The length follows the block actually read: with 60 stored over 6 bytes it becomes 0,
        // not 60.
        EXPECT_EQ(m_store->Site.LocalStartLen, c.expected.size()) << n;
    }
}

// An empty block in the record means "nothing to write", not "delete": SaveSite leaves both stored
// values as they are.
TEST_F(UploaderProfiles, ARecordWithoutABlockLeavesTheStoredOneAlone)
{
    const RegKey key = profileKey();
    key.writeDword(QStringLiteral("LocalStartLen"), 4);
    key.writeBinary(QStringLiteral("LocalStartBuf"), QByteArrayLiteral("/old"));
    m_store->Site = load();
    // The load has just read "/old" into the record, so the block is emptied by hand to get a
    // record without one.
    m_store->Site.LocalStartBuf.clear();
    m_store->Site.LocalStartLen = 0;
    m_store->SaveSite(QStringLiteral("default"));
    EXPECT_EQ(key.readDword(QStringLiteral("LocalStartLen")), 4u);
    EXPECT_EQ(key.readBinary(QStringLiteral("LocalStartBuf")), QByteArrayLiteral("/old"));
}

TEST_F(UploaderProfiles, ADamagedValueIsTheReadError)
{
    const RegKey key = profileKey();
    // A text where an integer is expected; the value exists, so the default does not step in and
    // the load throws.
    key.writeString(QStringLiteral("Host_TimeOut"), QStringLiteral("sixty"));
    try {
        load();
        // FAIL leaves the test at once, so the checks after the catch run only when the error was
        // thrown.
        FAIL() << "no error";
    } catch (const ERegistryException &e) {
        // The text is compared exactly, with its blank and its three exclamation marks.
        EXPECT_STREQ(e.what(), "Error on read profile !!!");
    }
    // What was read before the damaged value stays; the texts after it are
    // cleared.
    EXPECT_EQ(m_store->Site.Host_Port, QStringLiteral("ftp"));
    // The record is looked at through m_store, since load threw before it could return a copy.
    EXPECT_EQ(m_store->Site.LocalShowMask, QString());
}

TEST_F(UploaderProfiles, TheStoreWithThePasswordIsTheUsersAlone)
{
    m_store->Site = load();
    m_store->Site.Password = QStringLiteral("secret");
    m_store->SaveSite(QStringLiteral("default"));
    // The registry is one file in the folder named by ZEMBRA_HOME, which has to be set for the
    // test run.
    const QString file = QDir(qEnvironmentVariable("ZEMBRA_HOME")).filePath(QStringLiteral("registry.db"));
    struct stat st {};
    // Fatal on failure, because st holds no file mode unless the call succeeded.
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
    // The mask cuts off the file type bits. 0600 is reading and writing for the owner and nothing
    // for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // SQLite keeps its write-ahead log and shared memory in files with these suffixes, and the log
    // can hold freshly written data such as the password.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QByteArray side = QFile::encodeName(file) + suffix;
        // The side files need not exist at this moment; if one does, only the group and other bits
        // are checked.
        if (::stat(side.constData(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 0077, 0u) << suffix;
        }
    }
}
