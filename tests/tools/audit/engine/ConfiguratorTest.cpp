/*
 * Exercises the audit's TConfig against a fake host and the registry store of the test process. A
 * test usually fills a Site first, then builds a TConfig on its host, because the constructor
 * already reads the stored profile, the general options and the proxy settings. What is checked
 * afterwards are the fields of the TConfig, the values left in the registry, the messages
 * collected in the host's talks and the snapshot that ApplyToSite fills. Changes made to the fake
 * after construction show up only once the matching reload or refresh has run.
 */
#include "tests/tools/audit/engine/ModelFakes.h"

#include "platform/registry/Registry.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::audit::test;
using zb::platform::Registry;

namespace {

// A site of its own (a fresh identifier per test) over the process store.
struct Site
{
    // Declared before the host, so it is destroyed after it. The folder and everything created
    // under it, such as the Reports folder, disappear with the Site.
    QTemporaryDir dir;
    FakeConfigHost host;

    // The registry store is shared by the tests of the process, so the counter gives each Site
    // another identifier (site1, site2 and so on). Without it, values saved by one test would turn
    // up as stored options in the next.
    explicit Site(const QString &url = QStringLiteral("http://www.example.com/dir/index.html"))
    {
        static int counter = 0;
        host.siteId = QStringLiteral("site%1").arg(++counter);
        host.startUrl = url;
        host.dataFolder = dir.path() + QStringLiteral("/data");
    }
    // Must give the same path that TConfig uses for the profile "default". Tests write here before
    // building a TConfig and read here after saving, so a differing path would make them look at a
    // key nobody else touches.
    QString profileKey() const
    {
        return host.RegProjects() + QLatin1Char('\\') + host.siteId + QStringLiteral("\\Dezezev\\Profiles\\default");
    }
};

} // namespace

// Nothing is written to the profile beforehand, so each expected value is what the reader falls
// back to when the stored value is missing.
TEST(Configurator, SiteWithoutStoredProfileGetsTheDefaults)
{
    Site site;
    TConfig config(site.host);
    EXPECT_TRUE(config.Domains.isEmpty());
    EXPECT_EQ(config.Exclude, (QStringList{"*#", "*#top"}));
    EXPECT_TRUE(config.Include.isEmpty());
    EXPECT_EQ(config.CheckOrphaned, 0);
    EXPECT_TRUE(config.ftpCheckAll);
    EXPECT_EQ(config.ftpStartFrom, site.host.startUrl);  // "Use initial URL"
    EXPECT_EQ(config.ftpServer, QString());  // the site host was not known yet while reading
    EXPECT_EQ(config.ftpPort, QStringLiteral("21"));
    EXPECT_EQ(config.ftpUser, QStringLiteral("anonymous"));
    EXPECT_EQ(config.ftpPassw, QStringLiteral("nobody@host"));
    EXPECT_EQ(config.ftpStartDir, QStringLiteral("/"));
    EXPECT_FALSE(config.ftpPassive);
    // The folder is the host's data folder with a slash added, since the host supplies it without
    // one.
    EXPECT_EQ(config.locStartDir, site.host.dataFolder + QStringLiteral("/"));
    EXPECT_EQ(config.locStartFile, QStringLiteral("index.html"));
    EXPECT_EQ(config.ExclMissAttr, DefaultExclMissAttr());
    EXPECT_EQ(config.ExclMissSizes, DefaultExclMissSizes());
    EXPECT_TRUE(config.ExclMissOrphaned.isEmpty());
    EXPECT_TRUE(config.LSHomePage.isEmpty());
    EXPECT_FALSE(config.IsLocalScan);
    EXPECT_TRUE(config.LSBrowDir);
    EXPECT_EQ(config.SiteProfile, QStringLiteral("default"));
    EXPECT_EQ(config.SiteHost, QStringLiteral("www.example.com"));
    EXPECT_EQ(config.ReportsFolder, site.host.dataFolder + QStringLiteral("/Reports/"));
    // Building the TConfig also creates the folder on disk, not just its name. The parent data
    // folder is not made by Site either.
    EXPECT_TRUE(QDir(config.ReportsFolder).exists());
    EXPECT_GT(config.LastScanTime, 0);
    EXPECT_GT(config.OptionsChangedTime, 0);
    EXPECT_TRUE(site.host.talks.isEmpty());
    // Reading created the profile key.
    EXPECT_TRUE(Registry::currentUser().keyExists(site.profileKey()));
}

TEST(Configurator, EmptyFtpServerTakesTheSiteHostWithoutWww)
{
    const struct { const char *url; const char *server; } table[] = {
        {"http://WwW.Example.com/", "Example.com"},
        {"http://www.example.com/", "example.com"},
        {"http://web.example.com/", "web.example.com"},
        {"http://www/", "www"},
    };
    for (const auto &row : table) {
        Site site(QString::fromUtf8(row.url));
        TConfig config(site.host);
        // The read done by the constructor comes before the site host is known and leaves
        // ftpServer empty. Only this second read, with SiteHost set, can derive the server name.
        config.ReadSiteOptions(config.SiteProfile);
        EXPECT_EQ(config.ftpServer, QString::fromUtf8(row.server)) << row.url;
    }
}

// The first TConfig lives in an inner block and is gone before the second is built, so whatever
// the second one holds must have come through the registry.
TEST(Configurator, SavedOptionsReadBackWithTheirTypes)
{
    Site site;
    {
        TConfig config(site.host);
        config.Domains = QStringList{"*.example.com", "cdn example"};
        config.Exclude = QStringList{"*.pdf"};
        config.Include = QStringList{};
        config.CheckOrphaned = 2;
        config.ftpCheckAll = false;
        config.ftpStartFrom = QStringLiteral("http://www.example.com/site/");
        config.ftpServer = QStringLiteral("ftp://files.example.com");
        config.ftpPort = QStringLiteral("2121");
        config.ftpPassive = true;
        config.locStartDir = QStringLiteral("/srv/www/");
        config.ExclMissAttr = QStringList{"*a*"};
        config.ExclMissSizes = QStringList{};
        // The surrounding blanks are part of the test. On reading back, the path is split after
        // its last slash into the folder "/srv/www/copy/" and the file "home.html", both without
        // blanks.
        config.LSHomePage = QStringLiteral(" /srv/www/copy/home.html ");
        config.IsLocalScan = true;
        config.LSBrowDir = false;
        config.SaveSiteOptions();
    }
    const auto key = Registry::currentUser().openKey(site.profileKey());
    // Numbers and this flag are stored as DWORDs, not as text. The raw key is read here because a
    // round trip through TConfig alone would not reveal the type, as the reader also converts
    // text.
    EXPECT_EQ(key.valueType(QStringLiteral("CheckOrphaned")), zb::platform::RegType::Dword);
    EXPECT_EQ(key.valueType(QStringLiteral("IsLocalScan")), zb::platform::RegType::Dword);
    EXPECT_EQ(key.readDword(QStringLiteral("IsLocalScan")), 1u);
    // A list is stored as one comma-separated text. The item holding a space is put in quotes,
    // otherwise "cdn example" could not be told from two items.
    EXPECT_EQ(key.readString(QStringLiteral("Domains")), QStringLiteral("*.example.com,\"cdn example\""));

    TConfig again(site.host);
    EXPECT_EQ(again.Domains, (QStringList{"*.example.com", "cdn example"}));
    EXPECT_EQ(again.Exclude, QStringList{"*.pdf"});
    EXPECT_EQ(again.CheckOrphaned, 2);
    EXPECT_FALSE(again.ftpCheckAll);
    EXPECT_EQ(again.ftpStartFrom, QStringLiteral("http://www.example.com/site/"));
    EXPECT_EQ(again.ftpServer, QStringLiteral("files.example.com"));  // the scheme is dropped
    EXPECT_EQ(again.ftpPort, QStringLiteral("2121"));
    EXPECT_TRUE(again.ftpPassive);
    EXPECT_EQ(again.locStartDir, QStringLiteral("/srv/www/"));
    EXPECT_EQ(again.ExclMissAttr, QStringList{"*a*"});
    EXPECT_TRUE(again.ExclMissSizes.isEmpty());  // stored empty, not the default
    EXPECT_EQ(again.LSFolder, QStringLiteral("/srv/www/copy/"));
    EXPECT_EQ(again.LSFile, QStringLiteral("home.html"));
    EXPECT_TRUE(again.IsLocalScan);
    EXPECT_FALSE(again.LSBrowDir);

    // SaveIsLocalScan writes the flag without a full SaveSiteOptions. The key opened earlier sees
    // the new value, so its reads go to the store and not to a copy taken on opening.
    again.IsLocalScan = false;
    again.SaveIsLocalScan();
    EXPECT_EQ(key.readDword(QStringLiteral("IsLocalScan")), 0u);
}

// The key is filled before the TConfig exists, since the constructor does the reading. Text turns
// into flags and numbers ("True" is true, "0" is false, "1" is 1) and the DWORD 990 turns into the
// text "990". Binary data has no conversion, so ftpUser falls back to "anonymous".
TEST(Configurator, ValuesOfAnotherTypeAreConverted)
{
    Site site;
    const auto key = Registry::currentUser().openKey(site.profileKey(), true);
    key.writeString(QStringLiteral("ftpPassive"), QStringLiteral("True"));
    key.writeString(QStringLiteral("LSBrowDir"), QStringLiteral("0"));
    key.writeString(QStringLiteral("CheckOrphaned"), QStringLiteral("1"));
    key.writeDword(QStringLiteral("ftpPort"), 990);
    key.writeBinary(QStringLiteral("ftpUser"), QByteArray("\x01\x02", 2));
    TConfig config(site.host);
    EXPECT_TRUE(config.ftpPassive);
    EXPECT_FALSE(config.LSBrowDir);
    EXPECT_EQ(config.CheckOrphaned, 1);
    EXPECT_EQ(config.ftpPort, QStringLiteral("990"));
    EXPECT_EQ(config.ftpUser, QStringLiteral("anonymous"));
}

// The scan limits: read from the profile, a value that is missing, zero,
// negative or not a number gives the default.
TEST(Configurator, ScanLimitsAreReadWithTheSiteOptions)
{
    // A default-constructed ScanLimits is the yardstick for the fallbacks further down. The block
    // that follows pins the actual numbers, so a changed default is noticed there and not hidden
    // by comparing defaults with themselves.
    const zb::audit::ScanLimits defaults;
    {
        Site site;
        TConfig config(site.host);
        EXPECT_EQ(config.Limits.MaxPageSize, 8192);
        EXPECT_EQ(config.Limits.MaxUrlLength, 2048);
        EXPECT_EQ(config.Limits.MaxUrls, 100000);
        EXPECT_EQ(config.Limits.MaxOrphanFolders, 10000);
        EXPECT_EQ(config.Limits.MaxListingSize, 16384);
        EXPECT_EQ(config.Limits.FailedLookupSeconds, 0); // for the whole scan
    }
    Site site;
    const auto key = Registry::currentUser().openKey(site.profileKey(), true);
    // 64 as a DWORD and "300" as text are both accepted. The other three cover one reason for
    // refusal each: 0 is zero, "-5" is negative and "lots" is not a number.
    key.writeDword(QStringLiteral("MaxPageSize"), 64);
    key.writeString(QStringLiteral("MaxUrlLength"), QStringLiteral("300"));
    key.writeDword(QStringLiteral("MaxUrls"), 0);
    key.writeString(QStringLiteral("MaxOrphanFolders"), QStringLiteral("-5"));
    key.writeString(QStringLiteral("MaxListingSize"), QStringLiteral("lots"));
    key.writeDword(QStringLiteral("FailedLookupSeconds"), 5);
    TConfig config(site.host);
    EXPECT_EQ(config.Limits.MaxPageSize, 64);
    EXPECT_EQ(config.Limits.MaxUrlLength, 300);
    EXPECT_EQ(config.Limits.MaxUrls, defaults.MaxUrls);
    EXPECT_EQ(config.Limits.MaxOrphanFolders, defaults.MaxOrphanFolders);
    EXPECT_EQ(config.Limits.MaxListingSize, defaults.MaxListingSize);
    EXPECT_EQ(config.Limits.FailedLookupSeconds, 5);
}

// The fake refuses all three operations on the general options: reading, reloading and saving. The
// site options come from the registry and are still read, which is why the profile name and the
// FTP user have their usual values.
TEST(Configurator, ConfiguratorFailureIsLoggedAndDefaultsStay)
{
    Site site;
    site.host.configurator.fail = true;
    // This value would show up in GeneralOptions if a failed read still copied the record. The 0
    // expected below proves that it does not.
    site.host.configurator.record.ScanDeep = 7;
    TConfig config(site.host);
    // Has to be an ASSERT, because the next line indexes the list and must not run on an empty
    // one.
    ASSERT_EQ(site.host.talks.size(), 2);
    EXPECT_TRUE(site.host.talks[0].startsWith(QStringLiteral("0:Configuration read error. Check up your settings")));
    EXPECT_EQ(config.GeneralOptions.ScanDeep, 0);
    EXPECT_EQ(config.SiteProfile, QStringLiteral("default"));
    EXPECT_EQ(config.ftpUser, QStringLiteral("anonymous"));
    // The failed reload reports with the prefix "1:", while the failed read and the failed save
    // report with "0:". The tests look at the last message, as each call adds to the same list.
    config.ReloadGeneralOptions();
    EXPECT_TRUE(site.host.talks.last().startsWith(QStringLiteral("1:Configuration change error.")));
    EXPECT_TRUE(site.host.talks.last().endsWith(
        QStringLiteral("found them correct.")));
    config.SaveSiteOptions();
    EXPECT_TRUE(site.host.talks.last().startsWith(QStringLiteral("0:Configuration saving error.")));
}

// Follows the general options from the fake's record through TConfig's derived values into the
// host's snapshot, with a change of the record in between.
TEST(Configurator, GeneralOptionsAndDerivedValues)
{
    Site site;
    // A reference, not a copy: later assignments to r change what the fake hands out at the next
    // read.
    TAuditGenReg &r = site.host.configurator.record;
    r.ScanObeyCase = WordBool16True;
    r.ScriptAdvanced = 0;
    r.ScriptSearchSimple = QStringLiteral("window.open,location.href");
    r.ScriptSearchAdv = QStringLiteral("adv");
    r.WebPagesExt = QStringLiteral(".php,.html,.asp");
    r.ScanCheckExt = WordBool16True;
    r.RBScan = 2;
    r.ScanLinks = 500;
    TConfig config(site.host);
    EXPECT_TRUE(config.ObeyCase());
    EXPECT_NE(config.CompareNames(QStringLiteral("/A"), QStringLiteral("/a")), 0);
    EXPECT_EQ(config.ScriptPatterns, (QStringList{"window.open", "location.href"}));
    // The extensions come out sorted, although the record lists .php first. The script patterns
    // above keep their stored order.
    EXPECT_EQ(config.PageExtensions, (QStringList{".asp", ".html", ".php"}));
    // These changes reach the TConfig through the two calls below. Clearing ScanObeyCase makes
    // "/A" and "/a" compare equal, and setting ScriptAdvanced switches the patterns from
    // ScriptSearchSimple to ScriptSearchAdv.
    r.ScanObeyCase = 0;
    r.ScriptAdvanced = WordBool16True;
    site.host.configurator.profile = QStringLiteral("fast");
    config.ReloadGeneralOptions();
    EXPECT_EQ(config.PluginProfile, QStringLiteral("fast"));
    config.Refresh();
    EXPECT_EQ(config.CompareNames(QStringLiteral("/A"), QStringLiteral("/a")), 0);
    EXPECT_EQ(config.ScriptPatterns, QStringList{"adv"});

    TAuditGenReg copy;
    config.GetGeneralOptions(copy);
    EXPECT_EQ(copy, r);

    config.Domains = QStringList{"*.example.org"};
    // Copies the current options into the host's snapshot. Lists become text there, with a line
    // break after every item including the last, so the single mask gives "*.example.org" followed
    // by CR LF.
    config.ApplyToSite();
    const zb::audit::ScanSnapshot &s = site.host.snapshot;
    EXPECT_TRUE(s.ScanCheckExt);
    EXPECT_EQ(s.RBScan, 2);
    EXPECT_EQ(s.ScanLinks, 500);
    EXPECT_EQ(s.Domains, QStringLiteral("*.example.org\r\n"));
    EXPECT_EQ(s.Exclude, QStringLiteral("*#\r\n*#top\r\n"));
    EXPECT_TRUE(s.ScriptAdv);
    EXPECT_EQ(s.ScriptMask, QStringLiteral("adv\r\n"));
    EXPECT_EQ(s.ftpUser, QStringLiteral("anonymous"));
    EXPECT_EQ(s.locStartFile, QStringLiteral("index.html"));

    QString name;
    TConfig::GetSpeedName(0, name);
    EXPECT_EQ(name, QStringLiteral("19.2 Kbps"));
    TConfig::GetSpeedName(12, name);
    EXPECT_EQ(name, QStringLiteral("52 Mbps"));
    // 12 is the last index with a name. The variable still holds "52 Mbps" from the call before,
    // so an empty result shows that an index out of range clears it instead of leaving it alone.
    TConfig::GetSpeedName(13, name);
    EXPECT_TRUE(name.isEmpty());
}

// The folder reaches up to the last slash of the path. A bare host gets a slash of its own, a port
// is kept, and a slash in the query does not count: "/a/b.php?x=/y" is cut after "/a/" and not
// after "x=/".
TEST(Configurator, UrlFolders)
{
    const struct { const char *start; const char *folder; const char *noSlash; } table[] = {
        {"http://www.example.com/dir/index.html", "http://www.example.com/dir/", "http://www.example.com/dir"},
        {"http://www.example.com", "http://www.example.com/", "http://www.example.com"},
        {"http://www.example.com/a/b/", "http://www.example.com/a/b/", "http://www.example.com/a/b"},
        {"http://www.example.com:8080/a/b.php?x=/y", "http://www.example.com:8080/a/", "http://www.example.com:8080/a"},
    };
    for (const auto &row : table) {
        Site site(QString::fromUtf8(row.start));
        TConfig config(site.host);
        EXPECT_EQ(config.UrlFolder, QString::fromUtf8(row.folder)) << row.start;
        EXPECT_EQ(config.UrlFolderNoSlash, QString::fromUtf8(row.noSlash)) << row.start;
    }
}

TEST(Configurator, ReplaceBaseAndLocalPaths)
{
    QString path;
    // The base is matched without regard to case, so "WWW" still fits "www". What follows the
    // base, "/a/b.html", is appended to the target folder.
    TConfig::ReplaceBase(QStringLiteral("http://WWW.example.com/dir/a/b.html"), QStringLiteral("http://www.example.com/dir"),
                         true, path, QStringLiteral("/home/u/copy"));
    EXPECT_EQ(path, QStringLiteral("/home/u/copy/a/b.html"));
    TConfig::ReplaceBase(QStringLiteral("http://www.example.com/dir/a/b.html"), QStringLiteral("http://www.example.com/dir"),
                         false, path, QStringLiteral("/home/u/copy/"));
    EXPECT_EQ(path, QStringLiteral("copy//a/b.html"));
    // With false the result is relative and begins at the last folder of the target:
    // "/home/u/copy" contributes just "copy".
    TConfig::ReplaceBase(QStringLiteral("http://www.example.com/dir/a/b.html"), QStringLiteral("http://www.example.com/dir"),
                         false, path, QStringLiteral("/home/u/copy"));
    EXPECT_EQ(path, QStringLiteral("copy/a/b.html"));

    Site site;
    TConfig config(site.host);
    config.LSHomePage = QStringLiteral("/srv/mirror/dir/index.html");
    config.LSHomePage = QStringLiteral("/srv/mirror/dir/index.html");
    config.LSFolder = QStringLiteral("/srv/mirror/dir/");
    // LSFolder stands for the folder of the start URL, ".../dir/", so "sub/p.html" is what remains
    // to be appended. The relative form again starts with the last folder name, "dir".
    config.UrlToLocalPath(QStringLiteral("http://www.example.com/dir/sub/p.html"), true, path);
    EXPECT_EQ(path, QStringLiteral("/srv/mirror/dir/sub/p.html"));
    config.UrlToLocalPath(QStringLiteral("http://www.example.com/dir/sub/p.html"), false, path);
    EXPECT_EQ(path, QStringLiteral("dir/sub/p.html"));

    config.ftpStartFrom = QStringLiteral("http://www.example.com/dir/");
    config.ftpStartDir = QStringLiteral("/public_html/");
    // MapScanPath goes by CheckOrphaned in the host's snapshot, not by the field of the same name
    // in the TConfig. 1 maps the URL into ftpStartDir, 2 into locStartDir, and 0 returns the URL
    // unchanged.
    site.host.snapshot.CheckOrphaned = 1;
    config.MapScanPath(QStringLiteral("http://www.example.com/dir/x.html"), true, path);
    EXPECT_EQ(path, QStringLiteral("/public_html/x.html"));
    site.host.snapshot.CheckOrphaned = 2;
    config.locStartDir = QStringLiteral("/srv/site/");
    config.MapScanPath(QStringLiteral("http://www.example.com/dir/x.html"), true, path);
    EXPECT_EQ(path, QStringLiteral("/srv/site/x.html"));
    site.host.snapshot.CheckOrphaned = 0;
    config.MapScanPath(QStringLiteral("http://www.example.com/dir/x.html"), true, path);
    EXPECT_EQ(path, QStringLiteral("http://www.example.com/dir/x.html"));
}

// Host and port are filled in modes 2 and 3 and stay empty in mode 1. User and password depend on
// the authentication flag alone, so the first row has a user without a host. An address without a
// colon gives an empty port.
TEST(Configurator, ProxyPartsFollowTheMode)
{
    const struct { int mode; const char *proxy; bool auth; const char *host; const char *port; const char *user; } table[] = {
        {1, "proxy.lan:3128", true, "", "", "me"},
        {2, "proxy.lan:3128", true, "proxy.lan", "3128", "me"},
        {3, "proxy.lan:3128", false, "proxy.lan", "3128", ""},
        {2, "proxy.lan", false, "proxy.lan", "", ""},
    };
    for (const auto &row : table) {
        Site site;
        // All of this must be set before the TConfig is built, because the parts are derived
        // during construction.
        site.host.hostConfig.Proxy_Mode = row.mode;
        site.host.hostConfig.HTTP_Proxy = QString::fromUtf8(row.proxy);
        site.host.hostConfig.HTTP_Authentication = row.auth ? WordBool16True : 0;
        site.host.hostConfig.HTTP_UserName = QStringLiteral("me");
        site.host.hostConfig.HTTP_Password = QStringLiteral("pw");
        site.host.hostConfig.Proxy_Exclude = QStringLiteral("<local>");
        TConfig config(site.host);
        EXPECT_EQ(config.ProxyHost, QString::fromUtf8(row.host)) << row.mode;
        EXPECT_EQ(config.ProxyPort, QString::fromUtf8(row.port)) << row.mode;
        EXPECT_EQ(config.ProxyUser, QString::fromUtf8(row.user)) << row.mode;
        EXPECT_EQ(config.ProxyPassword, row.auth ? QStringLiteral("pw") : QString());
        EXPECT_EQ(config.ProxyExclude, QStringLiteral("<local>"));
    }
}

TEST(Configurator, SiteUrlsByHostAndDomainMasks)
{
    Site site;
    TConfig config(site.host);
    config.Domains = QStringList{"*.example.org", "static.example.com"};
    const struct { const char *url; bool internal; } table[] = {
        {"http://WWW.EXAMPLE.COM/x", true}, {"https://www.example.com/", true}, {"http://example.com/", false},
        {"http://a.example.org/", true},    {"http://STATIC.example.com/", true}, {"mailto:a@www.example.com", false},
        {"not a url", false},
    };
    for (const auto &row : table)
        EXPECT_EQ(config.IsSiteUrl(QString::fromUtf8(row.url)), row.internal) << row.url;
}
