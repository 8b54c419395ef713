// The orphaned-file search after a scan, over FTP (a real pyftpdlib server
// and a scripted one) and in a local folder: a fixture site whose tree holds
// hidden folders and a link back to a parent folder.

#include "testing/ftpserver/PyFtpServer.h"
#include "testing/ftpserver/ScriptedFtpServer.h"
#include "testing/httpserver/TestHttpServer.h"
#include "testing/zbscan/HeadlessScan.h"

#include "tools/audit/engine/Orphans.h"
#include "tools/audit/engine/ScanJobs.h"
#include "tools/audit/engine/uOrhpaned.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

using zb::testing::HeadlessScan;
using zb::testing::HeadlessScanOptions;
using zb::testing::PyFtpServer;
using zb::testing::ScriptedFtpServer;
using zb::testing::ScriptedReply;
using zb::testing::TestHttpServer;

namespace {

void writeFile(const QString &path, const QByteArray &data = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
    f.write(data);
}

void makeLink(const QString &target, const QString &link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0)
        << qPrintable(link);
}

// The site on its server: the home page links a page, a picture and a page
// inside a hidden folder. The folder also holds files no page links to, one
// of them in a hidden folder and one below a folder whose "loop" leads back
// to the top.
struct FixtureSite
{
    QTemporaryDir dir;
    QString root = dir.path() + QStringLiteral("/www");
    TestHttpServer http;

    FixtureSite()
    {
        writeFile(root + QStringLiteral("/index.html"));
        writeFile(root + QStringLiteral("/a.html"));
        writeFile(root + QStringLiteral("/img/logo.png"));
        writeFile(root + QStringLiteral("/.hidden/page.html"));
        writeFile(root + QStringLiteral("/orphan.html"), "orphan");
        writeFile(root + QStringLiteral("/img/unused.png"));
        writeFile(root + QStringLiteral("/.hidden/secret.txt"));
        writeFile(root + QStringLiteral("/sub/deep.html"));
        QDir().mkpath(root + QStringLiteral("/empty"));
        makeLink(QStringLiteral(".."), root + QStringLiteral("/sub/loop"));
        http.setReply("/index.html", ScriptedReply::text("<html><body><a href=\"a.html\">a</a>"
                                                         "<img src=\"img/logo.png\" alt=\"logo\">"
                                                         "<a href=\".hidden/page.html\">h</a></body></html>"));
        http.setReply("/a.html", ScriptedReply::text("<html><body><a href=\"index.html\">home</a></body></html>"));
    }

    HeadlessScanOptions options(const QString &siteId)
    {
        HeadlessScanOptions o;
        o.url = http.url(QStringLiteral("/index.html"));
        o.siteId = siteId;
        o.threads = 4;
        o.host.Timeout = 10;
        o.host.RetriesCount = 1;
        return o;
    }
};

const QStringList kFixtureOrphans = {
    QStringLiteral("ORPHAN .hidden/secret.txt"),
    QStringLiteral("ORPHAN img/unused.png"),
    QStringLiteral("ORPHAN orphan.html"),
    QStringLiteral("ORPHAN sub/deep.html"),
};

// A scan of the kind, then what the search recorded.
QStringList runScan(HeadlessScan &scan, int kind = skEntireSite)
{
    EXPECT_TRUE(scan.ok());
    scan.start(kind);
    EXPECT_TRUE(scan.waitFinished(60000));
    return scan.orphanLines();
}

} // namespace

TEST(OrphanSearch, LocalFolderGivesExactlyTheUnlinkedFiles)
{
    FixtureSite site;
    HeadlessScanOptions o = site.options(QStringLiteral("orphlocal"));
    o.orphansLocal = site.root;
    HeadlessScan scan(o);
    EXPECT_EQ(runScan(scan), kFixtureOrphans);
    EXPECT_EQ(scan.orphanCount(), kFixtureOrphans.size());
    // The orphan knows its size and how it was found.
    TOrphanFiles *orphans = scan.site().OrphanFiles();
    ASSERT_NE(orphans, nullptr);
    bool seen = false;
    for (int i = 0; i < orphans->Count(); ++i) {
        if (orphans->GetItem(i)->GetUrl().endsWith(QLatin1String("/orphan.html"))) {
            seen = true;
            EXPECT_EQ(orphans->GetItem(i)->Size, 6);
            EXPECT_EQ(orphans->GetItem(i)->ScanKind(), 1);
        }
    }
    EXPECT_TRUE(seen);
}

// Over a real FTP server: the start folder at the server's top or below it
// (only its files, with paths relative to it; a link there that leaves the
// server's tree is refused by the server and the walk goes on), and a log-on
// that fails (logged, nothing recorded).
TEST(OrphanSearch, FtpServerGivesExactlyTheUnlinkedFiles)
{
    struct Case
    {
        bool serveParent;  // the server's top is the folder above the site
        const char *password;
        const char *path;
        QStringList orphans;
        const char *rootDir;
        bool logged;
    };
    const Case cases[] = {
        {false, "secret", "/", kFixtureOrphans, "/", false},
        {true, "secret", "/www", kFixtureOrphans, "/www/", false},
        {false, "wrong", "/", {}, "", true},
    };
    const QString failure = QStringLiteral("1:Can't connect to FTP-server to search orphaned files");
    for (const Case &c : cases) {
        FixtureSite site;
        if (c.serveParent)
            makeLink(site.dir.path(), site.root + QStringLiteral("/img/outside"));
        PyFtpServer ftp(c.serveParent ? site.dir.path() : site.root);
        ASSERT_TRUE(ftp.isListening()) << qPrintable(ftp.errorText());
        HeadlessScanOptions o = site.options(QStringLiteral("orphftp"));
        o.orphansFtp = QUrl(QStringLiteral("ftp://user:%1@127.0.0.1:%2%3")
                                .arg(QLatin1String(c.password)).arg(ftp.port()).arg(QLatin1String(c.path)));
        HeadlessScan scan(o);
        EXPECT_EQ(runScan(scan), c.orphans) << c.path;
        EXPECT_EQ(scan.orphanCount(), c.orphans.size()) << c.path;
        EXPECT_EQ(scan.site().Config()->FtpRootDir, QLatin1String(c.rootDir)) << c.path;
        if (!c.logged) {
            EXPECT_EQ(scan.site().Config()->FtpRootUrl, site.http.url(QStringLiteral("/")));
        }
        EXPECT_EQ(scan.messages().contains(failure), c.logged) << qPrintable(scan.messages().join(QLatin1Char('\n')));
    }
}

// Links: one to a file is that file, one that leads nowhere is no file, and a
// folder reached both by its name and through a link is walked once, under
// its name.
TEST(OrphanSearch, LocalLinksToFilesFoldersAndNowhere)
{
    FixtureSite site;
    makeLink(QStringLiteral("orphan.html"), site.root + QStringLiteral("/copy.html"));
    makeLink(QStringLiteral("missing.html"), site.root + QStringLiteral("/dangling.html"));
    makeLink(QStringLiteral("sub"), site.root + QStringLiteral("/alias"));
    makeLink(site.root + QStringLiteral("/.hidden"), site.root + QStringLiteral("/sub/again"));
    HeadlessScanOptions o = site.options(QStringLiteral("orphlinks"));
    o.orphansLocal = site.root;
    HeadlessScan scan(o);
    QStringList expected = kFixtureOrphans;
    expected << QStringLiteral("ORPHAN copy.html");
    expected.sort();
    EXPECT_EQ(runScan(scan), expected);
}

TEST(OrphanSearch, LocalSearchOfAnEmptyOrMissingFolderRecordsNothing)
{
    for (const char *folder : {"empty", "missing"}) {
        FixtureSite site;
        HeadlessScanOptions o = site.options(QStringLiteral("orphempty"));
        o.orphansLocal = site.root + QLatin1Char('/') + QLatin1String(folder);
        HeadlessScan scan(o);
        EXPECT_TRUE(runScan(scan).isEmpty()) << folder;
        ASSERT_NE(scan.site().OrphanFiles(), nullptr) << folder;
        EXPECT_EQ(scan.orphanCount(), 0) << folder;
    }
}

// A second search starts from an empty collection; ExclMissOrphaned masks
// keep files out.
TEST(OrphanSearch, OrphansOnlyRunsAgainWithoutAScanAndHonoursMasks)
{
    FixtureSite site;
    HeadlessScanOptions o = site.options(QStringLiteral("orphagain"));
    o.orphansLocal = site.root;
    HeadlessScan scan(o);
    scan.site().Config()->ExclMissOrphaned = {QStringLiteral("*.png"), QStringLiteral("*/.hidden/*")};
    // Without a scan no URL is known: every file is an orphan.
    const QStringList all = runScan(scan, skOrphanedOnly);
    EXPECT_EQ(all, (QStringList{QStringLiteral("ORPHAN a.html"), QStringLiteral("ORPHAN index.html"),
                                QStringLiteral("ORPHAN orphan.html"), QStringLiteral("ORPHAN sub/deep.html")}));
    EXPECT_EQ(runScan(scan, skOrphanedOnly), all);
    EXPECT_EQ(runScan(scan), (QStringList{QStringLiteral("ORPHAN orphan.html"), QStringLiteral("ORPHAN sub/deep.html")}));
}

namespace {

QByteArray unixLine(char kind, const char *name)
{
    return QByteArray(kind == 'd' ? "drwxr-xr-x" : kind == 'l' ? "lrwxrwxrwx" : "-rw-r--r--")
        + "   1 owner group       42 Jan 02  2020 " + name + "\r\n";
}

int countOf(const QList<QByteArray> &commands, const QByteArray &prefix)
{
    int n = 0;
    for (const QByteArray &c : commands)
        n += c.startsWith(prefix) ? 1 : 0;
    return n;
}

struct ScriptedSearch
{
    FixtureSite site;
    ScriptedFtpServer ftp;
    zb::audit::ScanLimits limits;
    QStringList messages;

    QStringList run(const QString &siteId, const QString &startDir = QStringLiteral("/"))
    {
        HeadlessScanOptions o = site.options(siteId);
        o.orphansFtp = QUrl(QStringLiteral("ftp://u:p@127.0.0.1:%1%2").arg(ftp.port()).arg(startDir));
        o.limits = limits;
        HeadlessScan scan(o);
        const QStringList lines = runScan(scan, skOrphanedOnly);
        messages = scan.messages();
        return lines;
    }
    bool told(const QString &text) const
    {
        return std::any_of(messages.begin(), messages.end(), [&](const QString &m) { return m.contains(text); });
    }
};

} // namespace

// "." and ".." never lead into a folder; a link back to the top is not
// followed; a link to another folder is.
TEST(OrphanSearch, FtpDotEntriesAndLinksBackAreNotEntered)
{
    ScriptedSearch s;
    ScriptedFtpServer::Transfer top;
    top.data = unixLine('d', ".") + unixLine('d', "..") + unixLine('-', "f.html") + unixLine('d', "d")
        + unixLine('l', "up -> /") + unixLine('l', "self -> ./d/..") + unixLine('l', "other -> /x");
    s.ftp.setTransfer("LIST /", top);
    ScriptedFtpServer::Transfer d;
    d.data = unixLine('d', ".") + unixLine('d', "..") + unixLine('-', "g.html") + unixLine('l', "back -> ..");
    s.ftp.setTransfer("LIST /d", d);
    ScriptedFtpServer::Transfer x;
    x.data = unixLine('-', "h.html");
    s.ftp.setTransfer("LIST /x", x);
    EXPECT_EQ(s.run(QStringLiteral("orphdots")),
              (QStringList{QStringLiteral("ORPHAN d/g.html"), QStringLiteral("ORPHAN f.html"),
                           QStringLiteral("ORPHAN x/h.html")}));
    const QList<QByteArray> commands = s.ftp.commands();
    EXPECT_EQ(countOf(commands, "LIST"), 3);
    for (const QByteArray &c : commands)
        EXPECT_FALSE(c.startsWith("CWD") && (c.endsWith("/.") || c.endsWith(".."))) << c.constData();
}

// A server whose every folder holds one more folder: the walk ends at the
// depth limit.
TEST(OrphanSearch, FtpWalkStopsAtTheDepthLimit)
{
    ScriptedSearch s;
    ScriptedFtpServer::Transfer every;
    every.data = unixLine('d', "d") + unixLine('-', "f.html");
    s.ftp.setTransfer("LIST", every);
    const QStringList lines = s.run(QStringLiteral("orphdeep"));
    EXPECT_EQ(countOf(s.ftp.commands(), "LIST"), kMaxOrphanDepth + 1);
    EXPECT_EQ(lines.size(), kMaxOrphanDepth + 1);
}

// A server whose every folder holds three more: the walk enters no more
// folders than the limit, and says so.
TEST(OrphanSearch, FtpWalkStopsAtTheFolderLimit)
{
    ScriptedSearch s;
    s.limits.MaxOrphanFolders = 10;
    ScriptedFtpServer::Transfer every;
    every.data = unixLine('d', "a") + unixLine('d', "b") + unixLine('d', "c") + unixLine('-', "f.html");
    s.ftp.setTransfer("LIST", every);
    const QStringList lines = s.run(QStringLiteral("orphwide"));
    EXPECT_EQ(countOf(s.ftp.commands(), "LIST"), 10);
    EXPECT_EQ(lines.size(), 10);
    EXPECT_TRUE(s.told(QStringLiteral("limit of 10 folders"))) << s.messages.join('\n').toStdString();
}

// A listing is taken as it comes, in batches: every entry of a long one is
// offered, a folder among them entered; one longer than the limit is read
// up to it (every whole line before it, none after) and the walk goes on.
TEST(OrphanSearch, FtpListingsAreReadUpToTheLimit)
{
    const int files = 5000;
    ScriptedFtpServer::Transfer top;
    top.data = unixLine('d', "sub");
    for (int i = 0; i < files; ++i)
        top.data += unixLine('-', QByteArray::number(100000 + i).append(".html").constData());
    for (const int limitKb : {16384, 64}) {
        ScriptedSearch s;
        s.limits.MaxListingSize = limitKb;
        s.ftp.setTransfer("LIST /", top);
        ScriptedFtpServer::Transfer sub;
        sub.data = unixLine('-', "inner.html");
        s.ftp.setTransfer("LIST /sub", sub);
        const QStringList lines = s.run(QStringLiteral("orphlong"));
        const QByteArray read = top.data.left(qint64(limitKb) * 1024);
        const int wholeFiles = int(read.count('\n')) - 1;
        const bool cut = read.size() < top.data.size();
        EXPECT_EQ(lines.size(), wholeFiles + 1) << limitKb;
        EXPECT_TRUE(lines.contains(QStringLiteral("ORPHAN sub/inner.html"))) << limitKb;
        EXPECT_TRUE(lines.contains(QStringLiteral("ORPHAN 100000.html"))) << limitKb;
        EXPECT_EQ(lines.contains(QStringLiteral("ORPHAN %1.html").arg(100000 + files - 1)), !cut) << limitKb;
        EXPECT_EQ(s.told(QStringLiteral("is longer than %1 KB").arg(limitKb)), cut)
            << s.messages.join('\n').toStdString();
    }
}
