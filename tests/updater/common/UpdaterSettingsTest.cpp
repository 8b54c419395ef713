#include "updater/common/UpdaterSettings.h"

#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::updater;
using zb::platform::Registry;

namespace {

class UpdaterSettings : public ::testing::Test
{
protected:
    void SetUp() override { Registry::currentUser().deleteKey(RegProduct); }
    void TearDown() override { Registry::currentUser().deleteKey(RegProduct); }
};

} // namespace

TEST_F(UpdaterSettings, HostSwitchSelectsOnlyAnExistingValue)
{
    auto host = Registry::currentUser().openKey(RegHost, true);
    host.writeString(QStringLiteral("Host"), QStringLiteral("http://127.0.0.1:1/main"));
    host.writeString(QStringLiteral("Mirror"), QStringLiteral("http://127.0.0.1:2/mirror"));
    const struct
    {
        QStringList args;
        const char *url;
    } cases[] = {
        {{"zembra"}, "http://127.0.0.1:1/main"},
        {{"zembra", "/HOST", "Mirror"}, "http://127.0.0.1:2/mirror"},
        {{"zembra", "-host", "mirror"}, "http://127.0.0.1:2/mirror"}, // value names ignore case
        {{"zembra", "/host", "Nowhere"}, "http://127.0.0.1:1/main"},
        {{"zembra", "/host"}, "http://127.0.0.1:1/main"},
        {{"zembra", "host", "Mirror"}, "http://127.0.0.1:1/main"}, // no switch prefix
    };
    for (const auto &c : cases) {
        TUpdaterSettings s(c.args);
        EXPECT_EQ(s.ReadHostUrl(), QString::fromLatin1(c.url)) << c.args.join(' ').toStdString();
    }
}

TEST_F(UpdaterSettings, MissingKeysGiveDefaultsAndCreateNothing)
{
    TUpdaterSettings s(QStringList{QStringLiteral("zembra")});
    EXPECT_EQ(s.ReadRevision(), 0);
    EXPECT_EQ(s.ReadHostUrl(), QString());
    EXPECT_EQ(s.ReadUserName(), QString());
    EXPECT_EQ(s.CoreFolder(), zb::platform::corePath());
    EXPECT_EQ(s.UpdatesFolder(), zb::platform::corePath() + "/Updates");
    EXPECT_EQ(s.UpdateListPath(), zb::platform::corePath() + "/Updates/update.lst");

    // No profile key: the table's defaults, not a time-out of 0.
    s.ReadProxySettings();
    EXPECT_EQ(s.Connection.ProxyMode, 1);
    EXPECT_EQ(s.Connection.Timeout, 60);
    EXPECT_EQ(s.Connection.RetriesCount, 3);
    EXPECT_EQ(s.Connection.AttemptsLeft, 3);
    EXPECT_FALSE(Registry::currentUser().keyExists(RegProduct));
}

TEST_F(UpdaterSettings, StoredValuesAreRead)
{
    auto core = Registry::currentUser().openKey(RegCore, true);
    core.writeString(QString(), QStringLiteral("/opt/zembra-test/"));
    core.writeDword(QStringLiteral("Revision"), 42);
    Registry::currentUser().openKey(RegUser, true).writeString(QStringLiteral("Username"), QStringLiteral("ann"));
    auto profile = Registry::currentUser().openKey(RegProfile, true);
    profile.writeDword(QStringLiteral("Proxy_Mode"), 2);
    profile.writeString(QStringLiteral("HTTP_Proxy"), QStringLiteral("127.0.0.1:3128"));
    profile.writeString(QStringLiteral("Proxy_Exclude"), QStringLiteral("localhost"));
    profile.writeDword(QStringLiteral("Timeout"), 15);

    TUpdaterSettings s(QStringList{QStringLiteral("zembra")});
    EXPECT_EQ(s.CoreFolder(), QStringLiteral("/opt/zembra-test"));
    EXPECT_EQ(s.ReadRevision(), 42);
    EXPECT_EQ(s.ReadUserName(), QStringLiteral("ann"));
    s.ReadProxySettings();
    EXPECT_EQ(s.Connection.ProxyMode, 2);
    EXPECT_EQ(s.Connection.Proxy, QStringLiteral("127.0.0.1:3128"));
    EXPECT_EQ(s.Connection.ProxyExclude, QStringLiteral("localhost"));
    EXPECT_EQ(s.Connection.Timeout, 15);
    EXPECT_EQ(s.Connection.RetriesCount, 3); // missing value: default
}

TEST_F(UpdaterSettings, SystemProxyModeReadsTheInternetSettings)
{
    Registry::currentUser().openKey(RegProfile, true).writeDword(QStringLiteral("Proxy_Mode"), 3);
    TUpdaterSettings s(QStringList{QStringLiteral("zembra")});
    // The system key is missing: the read raises its error.
    try {
        s.ReadProxySettings();
        ADD_FAILURE() << "no error";
    } catch (const ESettingsError &e) {
        EXPECT_STREQ(e.what(), "Registry key \"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\" not found");
    }
    auto inet = Registry::currentUser().openKey(RegInternetSettings, true);
    inet.writeDword(QStringLiteral("ProxyEnable"), 1);
    inet.writeString(QStringLiteral("ProxyServer"), QStringLiteral("ftp=127.0.0.1:21;http=127.0.0.1:8080"));
    inet.writeString(QStringLiteral("ProxyOverride"), QStringLiteral("<local>"));
    s.ReadProxySettings();
    EXPECT_EQ(s.Connection.Proxy, QStringLiteral("127.0.0.1:8080"));
    EXPECT_EQ(s.Connection.ProxyExclude, QStringLiteral("<local>"));
    Registry::currentUser().deleteKey(QStringLiteral("Software\\Microsoft"));
}

TEST(UpdaterHelpers, ProxyServerList)
{
    const struct
    {
        const char *in, *out;
    } cases[] = {
        {"127.0.0.1:8080", "127.0.0.1:8080"},
        {"ftp=127.0.0.1:21;http=127.0.0.1:80", "127.0.0.1:80"},
        {"ftp=127.0.0.1:21;;127.0.0.1:99", "127.0.0.1:99"},
        {"127.0.0.1:99;HTTP=127.0.0.1:80", "127.0.0.1:80"},
        {"ftp=127.0.0.1:21", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProxyFromServerList(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(UpdaterHelpers, NormalizeHostUrl)
{
    const struct
    {
        const char *in, *out;
    } cases[] = {
        {"http://user:secret@localhost:8080/updates/list.php?x=1#f", "http://user:secret@localhost:8080"},
        {"http://user@localhost:8080/a", "http://user@localhost:8080"},
        {"https://localhost/path", "https://localhost"},
        {"http://localhost", "http://localhost"},
        {"http://:pw@127.0.0.1:81/", "http://127.0.0.1:81"}, // a password without a user is dropped
    };
    for (const auto &c : cases)
        EXPECT_EQ(NormalizeHostUrl(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(UpdaterHelpers, EscapeUrl)
{
    const struct
    {
        QString in;
        const char *out;
    } cases[] = {
        {"http://localhost/a b#c?x=1&y=2", "http://localhost/a%20b%23c?x=1&y=2"},
        {"*<>'", "%2A%3C%3E%27"},
        {"100%", "100%25"},
        {"%20", "%2520"}, // unescaped text in, so "%" is always escaped
        {"a\r\nb\tc\x7f", "a%0D%0Ab%09c%7F"},
        {QString::fromUtf8("\xc3\xa9"), "%C3%A9"}, // UTF-8 bytes
    };
    for (const auto &c : cases)
        EXPECT_EQ(EscapeUrl(c.in), QByteArray(c.out)) << c.in.toStdString();
}

TEST(UpdaterHelpers, IsBlank)
{
    EXPECT_TRUE(IsBlank(QString()));
    EXPECT_TRUE(IsBlank(QStringLiteral(" \t\r\n")));
    EXPECT_FALSE(IsBlank(QStringLiteral(" x ")));
}

TEST(UpdaterHelpers, FormatDuration)
{
    const struct
    {
        qint64 ms;
        const char *text;
    } cases[] = {
        {0, "00:00:00"},
        {3723500, "01:02:03"},
        {86399999, "23:59:59"},
        {93784500, "01/02:03:04"},
        {qint64(0x100000000LL) + 1000, "00:00:01"}, // read as 32 bits
        {0xFFFFFFFFLL, "49/17:02:47"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatDuration(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

TEST(UpdaterHelpers, ParseVersionAndCompare)
{
    const struct
    {
        const char *text;
        std::uint32_t ms, ls;
    } cases[] = {
        {"3.0.1.86", 3u << 16, (1u << 16) + 86},
        {"3..1", (3u << 16) + 1, 0},
        {"1.x.2.3", 1u << 16, (2u << 16) + 3},
        {"7", 7u << 16, 0},
        {"", 0, 0},
        {"abc", 0, 0},
        {"1.2.3.4.5", (1u << 16) + 2, (3u << 16) + 4},
        {"1.65537.0.0", (1u << 16) + 1, 0}, // low 16 bits of the second
    };
    for (const auto &c : cases) {
        std::uint32_t ms = 99, ls = 99;
        ParseVersion(QString::fromLatin1(c.text), ms, ls);
        EXPECT_EQ(ms, c.ms) << c.text;
        EXPECT_EQ(ls, c.ls) << c.text;
    }
    std::uint32_t ims, ils, oms, ols;
    ParseVersion(QStringLiteral("1.0.2.0"), ims, ils);
    ParseVersion(QStringLiteral("1.1.0.0"), oms, ols);
    EXPECT_EQ(CompareFileVersion(ims, ils, oms, ols), -1);
    EXPECT_EQ(CompareFileVersion(oms, ols, ims, ils), 1);
    EXPECT_EQ(CompareFileVersion(ims, ils, ims, ils), 0);
    EXPECT_EQ(CompareFileVersion(1u << 16, 0x80000000u, 1u << 16, 1), 1); // unsigned halves
}

TEST(UpdaterHelpers, SaveStreamPart)
{
    QTemporaryDir dir;
    QByteArray data(70000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    const QString file = dir.filePath(QStringLiteral("part.bin"));
    ASSERT_TRUE(SaveStreamPart(buffer, 100, 69000, file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), data.mid(100, 69000));
    f.close();
    // Past the end: the file is emptied and made shorter, the result false.
    EXPECT_FALSE(SaveStreamPart(buffer, 69990, 100, file));
    EXPECT_EQ(QFileInfo(file).size(), 10);
    EXPECT_THROW(SaveStreamPart(buffer, 0, 1, dir.filePath(QStringLiteral("no/such/dir/x"))), ESettingsError);
}

TEST(UpdateLog, LineFormatAndLevels)
{
    const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(FormatUpdateLogLine(t, 2, QStringLiteral("List received")),
              QByteArray("2026.03.04 05:06:07 VEXLO 2 List received\r\n"));
    EXPECT_EQ(FormatUpdateLogLine(t, 1, QString::fromUtf8("\xc3\xa9")), QByteArray("2026.03.04 05:06:07 VEXLO 1 \xc3\xa9\r\n"));

    QTemporaryDir dir;
    const QString path = UpdateLogPath(dir.path());
    EXPECT_EQ(path, dir.path() + "/Updates/Log/update.log");
    {
        TUpdateLog log(path);
        EXPECT_TRUE(log.Write(QStringLiteral("nothing"), 0));
        EXPECT_FALSE(QFile::exists(path)); // level 0: no line and no file
        EXPECT_TRUE(log.Write(QStringLiteral("first"), 1));
    }
    {
        TUpdateLog log(path); // a later process appends
        EXPECT_TRUE(log.Write(QStringLiteral("second"), 3));
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(" VEXLO 1 first\r"));
    EXPECT_TRUE(lines[1].endsWith(" VEXLO 3 second\r"));
    EXPECT_TRUE(lines[2].isEmpty());
    // A log that cannot be opened never fails the caller.
    TUpdateLog bad(QStringLiteral("/proc/no-such/update.log"));
    EXPECT_TRUE(bad.Write(QStringLiteral("x"), 1));
}
