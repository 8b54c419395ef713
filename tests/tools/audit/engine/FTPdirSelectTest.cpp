// The FTP folder browser's logic against a real server and against declared
// listings for the climb above the start folder.

#include "tools/audit/engine/FTPdirSelect.h"

#include "testing/ftpserver/PyFtpServer.h"
#include "testing/ftpserver/ScriptedFtpServer.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace {

using zb::testing::PyFtpServer;
using zb::testing::ScriptedFtpServer;

// Keeps the order of the view, so a comparison with the result checks the sorting as well as the
// content.
QStringList texts(const std::vector<const TDirNode *> &nodes)
{
    QStringList r;
    for (const TDirNode *n : nodes)
        r << n->Text;
    return r;
}

// Reads the tree itself, where texts() takes the list DirView returns. The order of the children
// is kept here too.
QStringList childTexts(const TDirNode *n)
{
    QStringList r;
    for (const auto &c : n->Children)
        r << c->Text;
    return r;
}

// The default password is the one the real server accepts for this user; the log-on test passes
// another to be refused. An empty start folder leaves the choice to the browser, which then opens
// at "/".
TFTPConnectionValues values(quint16 port, const QString &startDir, const QString &password = QStringLiteral("secret"))
{
    TFTPConnectionValues v;
    v.Server = QStringLiteral("127.0.0.1");
    v.Port = QString::number(port);
    v.User = QStringLiteral("user");
    v.Password = password;
    v.StartDir = startDir;
    return v;
}

// The server is declared after the folder it serves and is therefore destroyed first, before the
// folder is removed from disk.
class RealBrowser : public ::testing::Test
{
protected:
    // The tree is complete before the server starts. The mixed case of Beta, alpha and Zeta.txt is
    // there for the sorting test, and the link has a relative target so that a listing shows plain
    // "Zeta.txt" and not a path that varies from run to run.
    void SetUp() override
    {
        QDir(m_root.path()).mkpath(QStringLiteral("site/a/Beta"));
        QDir(m_root.path()).mkpath(QStringLiteral("site/a/alpha/deep"));
        QFile f(m_root.path() + QStringLiteral("/site/a/Zeta.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("zeta");
        f.close();
        ASSERT_TRUE(QFile::link(QStringLiteral("Zeta.txt"), m_root.path() + QStringLiteral("/site/a/link")));
        m_server = std::make_unique<PyFtpServer>(m_root.path());
        ASSERT_TRUE(m_server->isListening()) << m_server->errorText().toStdString();
    }
    QTemporaryDir m_root;
    std::unique_ptr<PyFtpServer> m_server;
};

TEST_F(RealBrowser, ListsTheStartFolderAndGoesDown)
{
    TFTPdirBrowser b(values(m_server->port(), QStringLiteral("/site/a")));
    QStringList progress;
    b.OnProgressText = [&](const QString &t) { progress << t; };
    ASSERT_TRUE(b.Connect()) << b.StatusLines.join(QLatin1Char('\n')).toStdString();
    // The second, empty text is the browser clearing its progress display once the connection is
    // made.
    EXPECT_EQ(progress, (QStringList{QStringLiteral("Connecting to 127.0.0.1 ..."), QString()}));
    EXPECT_EQ(b.RootText, QStringLiteral("/site/a"));
    ASSERT_EQ(b.Selected(), b.Top());
    // Folders first, then the rest, without regard to case; a link shows its target.
    EXPECT_EQ(texts(b.DirView()), (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"),
                                               QStringLiteral("link   -> Zeta.txt"), QStringLiteral("Zeta.txt")}));
    EXPECT_EQ(b.Top()->Child(QStringLiteral("alpha"))->ImageIndex, diFolder);
    EXPECT_EQ(b.Top()->Child(QStringLiteral("link   -> Zeta.txt"))->ImageIndex, diLink);
    EXPECT_EQ(b.Top()->Child(QStringLiteral("Zeta.txt"))->ImageIndex, diFile);
    EXPECT_EQ(b.Top()->Child(QStringLiteral("Zeta.txt"))->Data->Size, QStringLiteral("4"));

    TDirNode *alpha = b.Top()->Child(QStringLiteral("alpha"));
    // Selecting a folder is what reads its content. Its children can be looked up only after this
    // call, hence the lookup of "deep" below it.
    b.DirTreeChange(alpha);
    EXPECT_EQ(b.Selected(), alpha);
    EXPECT_EQ(texts(b.DirView()), QStringList{QStringLiteral("deep")});
    TDirNode *deep = alpha->Child(QStringLiteral("deep"));
    EXPECT_EQ(b.FullPath(deep), QStringLiteral("/site/a/alpha/deep"));
    b.DirTreeChange(deep);
    EXPECT_TRUE(deep->Children.empty());
    EXPECT_EQ(b.Accept(), QStringLiteral("/site/a/alpha/deep"));
    // Accept reports the selected folder, and the session's own current folder has followed the
    // selection to the same place.
    EXPECT_EQ(b.FTP().Client()->hostDirName(), QStringLiteral("/site/a/alpha/deep"));

    // The password never reaches the status lines.
    EXPECT_TRUE(b.StatusLines.contains(QStringLiteral("> PASS *")));
    EXPECT_FALSE(b.StatusLines.join(QLatin1Char('\n')).contains(QStringLiteral("secret")));
    b.Close();
    EXPECT_FALSE(b.Connected());
}

// Code 530 is the FTP answer for a refused log-on. The server's line must arrive last in OnStatus,
// so that the user sees the reason, and no top node may be left from the attempt.
TEST_F(RealBrowser, FailedLogOnLeavesTheTreeEmptyAndSaysWhy)
{
    TFTPdirBrowser b(values(m_server->port(), QStringLiteral("/site"), QStringLiteral("wrong")));
    QStringList status;
    b.OnStatus = [&](const QString &l) { status << l; };
    EXPECT_FALSE(b.Connect());
    EXPECT_EQ(b.Top(), nullptr);
    EXPECT_TRUE(b.DirView().empty());
    ASSERT_FALSE(status.isEmpty());
    EXPECT_TRUE(status.last().startsWith(QStringLiteral("530"))) << status.last().toStdString();
}

TEST_F(RealBrowser, NewSettingsCloseTheSession)
{
    TFTPdirBrowser b(values(m_server->port(), QString()));
    ASSERT_TRUE(b.Connect());
    EXPECT_EQ(b.RootText, QStringLiteral("/"));
    EXPECT_EQ(childTexts(b.Top()), QStringList{QStringLiteral("site")});
    // Starts from the browser's present values so that server, port and log-on stay the same and
    // only the start folder differs.
    TFTPConnectionValues v = b.Values;
    v.StartDir = QStringLiteral("/site");
    // Applying options ends the session but does not open a new one. The new start folder takes
    // effect with the next Connect.
    b.ApplyOptions(v);
    EXPECT_FALSE(b.Connected());
    ASSERT_TRUE(b.Connect());
    EXPECT_EQ(b.RootText, QStringLiteral("/site"));
    // The top folder "/" is handed back as an empty text; others without the slash.
    EXPECT_EQ(b.Accept(), QStringLiteral("/site"));
}

// Builds a Unix-style listing in which folders differ from files by the leading "d". Entries come
// in the order given, folders before files, so tests can hand in names unsorted and leave the
// ordering to the browser.
QByteArray listing(const QStringList &folders, const QStringList &files = {})
{
    QByteArray r;
    for (const QString &f : folders)
        r += "drwxr-xr-x   2 owner    group        4096 Jan  1  2020 " + f.toUtf8() + "\r\n";
    for (const QString &f : files)
        r += "-rw-r--r--   1 owner    group          10 Jan  1  2020 " + f.toUtf8() + "\r\n";
    return r;
}

// Each level has its own answer, keyed by the full LIST command with its path. The climb goes from
// "/home/user" over "/home" to "/", and the tree must keep what it already knew at each step.
TEST(ScriptedBrowser, ClimbsAboveTheStartFolder)
{
    ScriptedFtpServer server;
    const QByteArray pre = "150 Here comes the listing.";
    server.setTransfer("LIST /home/user", {pre, listing({"..", ".", "sub"}, {"file.txt"})});
    server.setTransfer("LIST /home", {pre, listing({"..", "user", "other"})});
    server.setTransfer("LIST /", {pre, listing({"..", "home"})});
    TFTPdirBrowser b(values(server.port(), QStringLiteral("/home/user")));
    ASSERT_TRUE(b.Connect());
    // ".." shows under the top node only, "." never.
    EXPECT_EQ(childTexts(b.Top()), (QStringList{QStringLiteral(".."), QStringLiteral("sub"), QStringLiteral("file.txt")}));
    EXPECT_EQ(b.Top()->Child(QStringLiteral(".."))->ImageIndex, diUp);

    // Selecting ".." under the top node makes the parent folder the new top. The listing of
    // "/home" names "user" as well, so the old top has to take the place of that entry, or the
    // folder would appear twice.
    b.DirTreeChange(b.Top()->Child(QStringLiteral("..")));
    EXPECT_EQ(b.RootText, QStringLiteral("/home"));
    EXPECT_EQ(b.Top()->Text, QStringLiteral("/home"));
    EXPECT_EQ(b.Selected(), b.Top());
    // The former top is now "user", listed once, with its children and without "..".
    EXPECT_EQ(childTexts(b.Top()), (QStringList{QStringLiteral(".."), QStringLiteral("other"), QStringLiteral("user")}));
    TDirNode *user = b.Top()->Child(QStringLiteral("user"));
    EXPECT_EQ(childTexts(user), (QStringList{QStringLiteral("sub"), QStringLiteral("file.txt")}));
    EXPECT_EQ(b.FullPath(user->Child(QStringLiteral("sub"))), QStringLiteral("/home/user/sub"));

    b.DirTreeChange(b.Top()->Child(QStringLiteral("..")));
    EXPECT_EQ(b.RootText, QStringLiteral("/"));
    EXPECT_EQ(childTexts(b.Top()), (QStringList{QStringLiteral(".."), QStringLiteral("home")}));
    // Two climbs later the path is still put together correctly from the nested nodes: "/" with
    // "home" and "user" gives "/home/user", without a doubled slash after the root.
    EXPECT_EQ(b.FullPath(b.Top()->Child(QStringLiteral("home"))->Child(QStringLiteral("user"))), QStringLiteral("/home/user"));

    // Above "/" there is nothing: ".." selects the top.
    const int lists = server.commands().count("LIST");
    b.DirTreeChange(b.Top()->Child(QStringLiteral("..")));
    EXPECT_EQ(b.Selected(), b.Top());
    EXPECT_EQ(server.commands().count("LIST"), lists);
    EXPECT_EQ(b.Accept(), QString());

    // ".." of a folder below the top goes to the folder above, without listing.
    b.DirTreeChange(b.Top()->Child(QStringLiteral("home"))->Child(QStringLiteral("user")));
    EXPECT_EQ(b.Accept(), QStringLiteral("/home/user"));
}

TEST(ScriptedBrowser, AFolderThatCannotBeEnteredKeepsNoChildren)
{
    ScriptedFtpServer server;
    server.setTransfer("LIST /", {"150 ok", listing({"locked", "open"})});
    TFTPdirBrowser b(values(server.port(), QStringLiteral("/")));
    ASSERT_TRUE(b.Connect());
    // Set only after Connect, so that the start folder can still be entered and just the later
    // change into "locked" is refused. The refusal leaves the node without children but does not
    // end the session.
    server.setReply("CWD", {"550 Permission denied."});
    TDirNode *locked = b.Top()->Child(QStringLiteral("locked"));
    b.DirTreeChange(locked);
    EXPECT_TRUE(locked->Children.empty());
    EXPECT_TRUE(b.Connected());
}

TEST(ScriptedBrowser, ProxyLogsOnAsUserAtServer)
{
    ScriptedFtpServer proxy;
    proxy.setTransfer("LIST", {"150 ok", listing({"pub"})});
    TFTPConnectionValues v = values(2121, QString());
    v.Server = QStringLiteral("ftp.example.invalid");
    TFTPdirBrowser b(v, QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
    ASSERT_TRUE(b.Connect());
    EXPECT_TRUE(proxy.commands().contains("USER user@ftp.example.invalid:2121"));
}

} // namespace
