// The FTP site node and its jobs against a local pyftpdlib server: connect,
// list, navigate, make folder, rename, delete, chmod, copies both ways with
// overwrite, skip and resume, and a stop during a transfer.
#include "filemanager/ftp/STBaseFTPVNode.h"
#include "filemanager/ftp/STFTPThread.h"
#include "filemanager/nodes/STDesktopVNode.h"
#include "tests/filemanager/ftp/FtpTestSupport.h"
#include "tests/filemanager/ftp/SiteTestSupport.h"

#include "testing/ftpserver/PyFtpServer.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include "tests/filemanager/JobWait.h"
#include "tests/filemanager/RecordingListView.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using zb::ftp::test::patternBytes;
using zb::ftp::test::readFile;
using zb::ftp::test::writeFile;
using zb::testing::PyFtpServer;

namespace {

using RowList = zb::filemanager::test::RecordingListView;

using zb::filemanager::test::waitForJobs;

// Two trees stand side by side: the site node over a folder served by a real FTP server, and a
// desktop node over a local folder, each with a recording list in place of a view. Tests prepare
// or inspect files directly on disk and drive the nodes in between, so a node does not know of
// such a change until it reads its folder again.
class Site : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so tests can rely on both
        // folders and the server.
        ASSERT_TRUE(remote.isValid() && local.isValid());
        QDir(remote.path()).mkpath("sub/deep");
        QDir(remote.path()).mkpath(".cache");
        writeFile(remote.path() + "/a.txt", patternBytes(100, 1));
        // The size is 3145745 bytes, an odd number, so a copy in blocks of even size ends with a
        // partial block.
        writeFile(remote.path() + "/big.bin", patternBytes(3 * 1024 * 1024 + 17, 2));
        writeFile(remote.path() + "/sub/s.txt", patternBytes(10, 3));
        writeFile(remote.path() + "/sub/deep/d.txt", patternBytes(20, 4));
        server = std::make_unique<PyFtpServer>(remote.path());
        ASSERT_TRUE(server->isListening()) << server->errorText().toStdString();

        siteNodes.SetListView(&siteList);
        site = new TSTBaseFTPVNode(&siteNodes, nullptr, true);
        zb::ftp::test::pointAtServer(site, *server);
        // The copy and delete handlers accept without a user. A test that needs another answer
        // sets its own handler, which takes the place of this one.
        site->SetOnCopyFiles([](TSTBaseFilesVNode *, int, QString &, bool &, bool &accept) { accept = true; });
        site->SetOnDeleteFiles([](TSTBaseFilesVNode *, int, bool &, bool &accept) { accept = true; });
        // Collects the texts reported at error level or above, so a test can show that nothing
        // failed on the way and print the texts when something did.
        site->SetOnDisplayEvent([this](TSTBaseFilesVNode *, const QString &t, TSTStatusLevel s) {
            if (s >= sError)
                errors << t;
        });

        localNodes.SetListView(&localList);
        home = new TSTDesktopVNode(&localNodes, nullptr, 0, local.path(), true);
        home->InitRoot();
        localNodes.SetCurrentRoot(home);
    }

    // The site becomes the current root first, so that Change has a list to fill, and Change is
    // tried only after the connection succeeded.
    bool connectAndShowRoot()
    {
        siteNodes.SetCurrentRoot(site);
        return site->Connect() && site->Change();
    }

    // The cast is unchecked, so this is for nodes of the site tree and not for the local one. A
    // caption that is not found gives null, which callers test where it matters.
    TSTBaseFTPVNode *child(TSTBaseVNode *n, const QString &caption)
    {
        return static_cast<TSTBaseFTPVNode *>(n->FindNodeByCaption(caption));
    }

    QTemporaryDir remote, local;
    // Declared after the folders and therefore destroyed before them: the server stops before
    // QTemporaryDir deletes the folder it serves.
    std::unique_ptr<PyFtpServer> server;
    TSTVirtualNodes siteNodes, localNodes;
    RowList siteList, localList;
    TSTBaseFTPVNode *site = nullptr;
    TSTDesktopVNode *home = nullptr;
    QStringList errors;
};

TEST_F(Site, ConnectListsFoldersFirstWithHiddenFolderMarked)
{
    std::vector<TSTFTPState> states;
    site->SetOnChangeState([&](TSTBaseFTPVNode *, TSTFTPState s) { states.push_back(s); });
    ASSERT_TRUE(connectAndShowRoot()) << errors.join('\n').toStdString();
    EXPECT_TRUE(site->Connected());
    EXPECT_EQ(site->GetState(), sfIdle);
    // Asks only that the connecting state was passed through. The handler is set before Connect,
    // or that state would have gone by unseen.
    EXPECT_NE(std::find(states.begin(), states.end(), sfConnect), states.end());
    // Folders come before files, and each group is in name order. The leading dot makes .cache a
    // hidden folder, which the checks below find by its state index and grey text.
    EXPECT_EQ(siteList.captions(), (QStringList{".cache", "sub", "a.txt", "big.bin"}));
    TSTBaseFTPVNode *cache = child(site, ".cache");
    EXPECT_EQ(cache->StateIndex, 1);
    EXPECT_EQ(cache->TextColor, cl3DDkShadow);
    EXPECT_EQ(child(site, "a.txt")->Size, 100);
    // A file's name is its full path on the site; a folder's name ends with a slash as well, as
    // the next check shows for /sub/.
    EXPECT_EQ(child(site, "a.txt")->GetName(), "/a.txt");
    EXPECT_EQ(child(site, "sub")->GetName(), "/sub/");
}

TEST_F(Site, TwoRootsHaveDifferentEventNames)
{
    TSTBaseFTPVNode other(&siteNodes, nullptr, false);
    // Both roots exist at the same time here. Each site's command thread is known by this name, so
    // sharing it would mix up their busy states.
    EXPECT_NE(other.GetRootVar("EventName").toString(), site->GetRootVar("EventName").toString());
    EXPECT_TRUE(other.GetRootVar("EventName").toString().startsWith("FTPThread_"));
}

TEST_F(Site, NavigatesByPathAndUp)
{
    ASSERT_TRUE(connectAndShowRoot());
    ASSERT_TRUE(site->SetCurrentPath({"/sub/deep/"}));
    TSTBaseVNode *cur = siteNodes.CurrentNode();
    ASSERT_NE(cur, nullptr);
    EXPECT_EQ(cur->GetName(), "/sub/deep/");
    // Below the root the list starts with a row for going up, which the root's own listing does
    // not have.
    EXPECT_EQ(siteList.captions(), (QStringList{"[ .. ]", "d.txt"}));
    EXPECT_TRUE(siteNodes.GotoUp());
    EXPECT_EQ(siteNodes.CurrentNode()->GetName(), "/sub/");
    // A folder the server does not have makes the call fail rather than leave the path unchecked.
    EXPECT_FALSE(site->SetCurrentPath({"/nowhere/"}));
}

TEST_F(Site, MakeFolderRenameAndDelete)
{
    ASSERT_TRUE(connectAndShowRoot());
    // The handler receives a suggested name by reference and may change it. The folder on disk
    // must carry the changed name, so "made" exists and "new" was only the proposal.
    site->SetOnMakeFolder([](TSTBaseFilesVNode *, QString &name, bool &accept) {
        EXPECT_EQ(name, "new");
        name = "made";
        accept = true;
    });
    ASSERT_TRUE(site->MakeFolder()) << errors.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo(remote.path() + "/made").isDir());
    ASSERT_NE(child(site, "made"), nullptr);

    TSTBaseFTPVNode *a = child(site, "a.txt");
    ASSERT_TRUE(a->Edit(&siteList, "renamed.txt"));
    // The same node lives on after the rename with its path updated, so the pointer stays usable.
    EXPECT_EQ(a->GetName(), "/renamed.txt");
    EXPECT_TRUE(QFileInfo::exists(remote.path() + "/renamed.txt"));
    EXPECT_FALSE(QFileInfo::exists(remote.path() + "/a.txt"));

    // One file and one folder with content. FTP removes empty folders only, so deleting sub means
    // deleting s.txt, deep/d.txt and deep before it.
    siteList.selectOnly({"renamed.txt", "sub"});
    site->DeleteFiles(&siteList);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(remote.path() + "/renamed.txt"));
    EXPECT_FALSE(QFileInfo::exists(remote.path() + "/sub"));
    EXPECT_EQ(siteList.captions(), (QStringList{".cache", "made", "big.bin"}));
}

TEST_F(Site, DeleteReportsEveryFailure)
{
    ASSERT_TRUE(connectAndShowRoot());
    // Gone behind the node's back: the first delete fails, the later ones work.
    ASSERT_TRUE(QFile::remove(remote.path() + "/big.bin"));
    siteList.selectOnly({"a.txt", "big.bin"});
    site->DeleteFiles(&siteList);
    // One failure gives one message, which ends with the path of the missing file, and a.txt is
    // deleted all the same.
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].endsWith("/big.bin"));
    EXPECT_FALSE(QFileInfo::exists(remote.path() + "/a.txt"));
}

TEST_F(Site, ChangeAttrSendsSiteChmodAndRefusesNothingToDo)
{
    ASSERT_TRUE(connectAndShowRoot());
    TSTBaseFTPVNode *a = child(site, "a.txt");
    // The file on disk and the node's attributes are set to the same known start, so the change to
    // rwxr-x--- is a real one on both sides.
    ASSERT_TRUE(QFile::setPermissions(remote.path() + "/a.txt", QFile::ReadOwner | QFile::WriteOwner));
    a->FTPAttr = "rw-------";
    QString wanted = "rwxr-x---";
    site->SetOnCangeAttr([&](TSTBaseFTPVNode *, QString &attr, bool, bool &, bool &, bool &accept) {
        attr = wanted;
        accept = true;
    });
    siteList.selectOnly({"a.txt"});
    ASSERT_TRUE(a->ChangeAttr(&siteList)) << errors.join('\n').toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(remote.path() + "/a.txt").constData(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the twelve permission bits. The
    // text rwxr-x--- reads as 7, 5 and 0, hence 0750.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(a->FTPAttr, "rwxr-x---");
    EXPECT_TRUE(a->_SetAttr("?????????"));
    EXPECT_TRUE(a->_SetAttr("rwx??????"));
}

TEST_F(Site, DownloadWithOverwriteSkipAndResume)
{
    ASSERT_TRUE(connectAndShowRoot());
    const QByteArray big = readFile(remote.path() + "/big.bin");
    siteList.selectOnly({"a.txt", "big.bin"});
    site->CopyFiles(&siteList, home, hc_Selected);
    EXPECT_EQ(readFile(local.path() + "/a.txt"), readFile(remote.path() + "/a.txt"));
    EXPECT_EQ(readFile(local.path() + "/big.bin"), big);
    ASSERT_NE(site->LastJob(), nullptr);
    EXPECT_FALSE(site->LastJob()->Error());
    EXPECT_EQ(site->LastJob()->Copied(), 2);

    // The local copy of big.bin is cut short, a.txt is changed: big.bin is an
    // interrupted file (the "for all interrupted" answer decides), a.txt asks.
    writeFile(local.path() + "/big.bin", big.left(1000000));
    // Also 100 bytes long, like the file on the site, so its size does not mark it as cut short.
    // The letter L shows afterwards whether the skip left the local content alone.
    writeFile(local.path() + "/a.txt", QByteArray(100, 'L'));
    int asked = 0;
    site->SetOnOverwrite([&](TSTBaseFilesVNode *old, TSTBaseFilesVNode *, bool &, TSTOverwriteSet &forAllSet,
                             TSTOverwriteSet &result) {
        ++asked;
        if (old->GetCaption() == "big.bin") {
            // No answer for all interrupted files has been given yet, so the stored choice still
            // says to ask.
            EXPECT_EQ(forAllSet, so_Ask);
            // Resuming fetches the 2145745 bytes that follow the 1000000 already here. Comparing
            // the whole file afterwards shows that the two parts meet without a gap or an overlap.
            result = so_Resume;
        } else {
            result = so_Skip;
        }
    });
    // (the first copy deselected a.txt: both are chosen again)
    siteList.selectOnly({"a.txt", "big.bin"});
    // The local files were written without the node's knowledge, so its listing is marked as
    // unread before the copy looks for existing files.
    home->SetIsRead(false);
    site->CopyFiles(&siteList, home, hc_Selected);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(readFile(local.path() + "/a.txt"), QByteArray(100, 'L'));
    EXPECT_EQ(readFile(local.path() + "/big.bin"), big);
    // The counts belong to this copy alone: one skipped and one copied, not added to the two files
    // of the first run.
    EXPECT_EQ(site->LastJob()->Skipped(), 1);
    EXPECT_EQ(site->LastJob()->Copied(), 1);
}

// The job's error flag is the outcome of the last file copied or failed: a
// file the user skips changes nothing, so a failure answered with Ignore
// stays the job's outcome when only skipped files follow it, and a copy of
// skipped files only copied nothing.
TEST_F(Site, ASkippedFileLeavesTheJobsOutcomeAsItWas)
{
    // What is arranged for a file before the copy. Copied: it is on the site and not here. Failed:
    // it is listed but gone from the site. Skipped: it is in both places, so the overwrite
    // question comes up.
    enum Fate { Copied, Failed, Skipped };
    struct Case
    {
        const char *name;
        Fate first, second; // a.txt, then big.bin
        bool error;
    };
    // The last file that was copied or failed decides, so a failure followed by a copy ends
    // without error. When both are skipped nothing sets a success, and the job still counts as an
    // error.
    const Case cases[] = {
        {"failed, then skipped", Failed, Skipped, true},
        {"all skipped", Skipped, Skipped, true},
        {"copied, then skipped", Copied, Skipped, false},
        {"failed, then copied", Failed, Copied, false},
        {"skipped, then failed", Skipped, Failed, true},
    };
    // Kept in memory because a failed case deletes the file from the site; each round writes both
    // back first.
    const QByteArray a = readFile(remote.path() + "/a.txt"), big = readFile(remote.path() + "/big.bin");
    ASSERT_TRUE(connectAndShowRoot());
    // The abort/retry/ignore box of a failed file: answered "Ignore".
    int failures = 0;
    // The box is modal and CopyFiles waits inside it. The box's own event loop keeps timers
    // running, so this one can press the button from within the blocked call.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // With no box open there is no modal widget, and qobject_cast turns that null into null,
        // so such a tick does nothing.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            if (QAbstractButton *ignore = box->button(QMessageBox::Ignore)) {
                ++failures;
                ignore->click();
            }
    });
    answer.start(5);
    QStringList asked;
    site->SetOnOverwrite([&](TSTBaseFilesVNode *old, TSTBaseFilesVNode *, bool &, TSTOverwriteSet &,
                             TSTOverwriteSet &result) {
        asked << old->GetCaption();
        result = so_Skip;
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        failures = 0;
        asked.clear();
        writeFile(remote.path() + "/a.txt", a);
        writeFile(remote.path() + "/big.bin", big);
        // Reads the listing while both files are back on the site. A file removed below therefore
        // still has a row to select, which is what makes its transfer fail.
        ASSERT_TRUE(site->Refresh());
        siteList.selectOnly({"a.txt", "big.bin"});
        const std::pair<const char *, Fate> files[] = {{"a.txt", c.first}, {"big.bin", c.second}};
        for (const auto &[file, fate] : files) {
            const QString there = remote.path() + '/' + file, here = local.path() + '/' + file;
            // Clears what an earlier case left behind, since a leftover local copy would raise the
            // overwrite question for a file meant to be copied or to fail.
            QFile::remove(here);
            // Gone from the site behind the listing's back: the transfer fails.
            if (fate == Failed) {
                ASSERT_TRUE(QFile::remove(there));
            }
            // Already here: the overwrite question is asked and skips it.
            if (fate == Skipped)
                writeFile(here, readFile(there));
        }
        // Lets the local node see which files are here now, as they were removed and written
        // directly on disk.
        ASSERT_TRUE(home->Refresh());
        site->CopyFiles(&siteList, home, hc_Selected);
        ASSERT_NE(site->LastJob(), nullptr);
        EXPECT_EQ(site->LastJob()->Error(), c.error);
        const int failed = int(c.first == Failed) + int(c.second == Failed);
        const int skipped = int(c.first == Skipped) + int(c.second == Skipped);
        // One box for each failed file: after Ignore the job goes on and does not try that file
        // again.
        EXPECT_EQ(failures, failed);
        EXPECT_EQ(asked.size(), skipped);
        EXPECT_EQ(site->LastJob()->Skipped(), skipped);
        // The two files split into three outcomes. For "failed, then skipped" that is 2 - 1 - 1,
        // so none copied.
        EXPECT_EQ(site->LastJob()->Copied(), 2 - failed - skipped);
    }
}

// What a job has done is deselected while other rows stay selected, so that
// what stays selected is what is left: a copied file, a file whose
// permissions changed; a file that failed stays, and so does the last row
// selected.
TEST_F(Site, ACopiedFileIsDeselected)
{
    // Written before the site is listed, so that it has a row to select after it is deleted from
    // the server's folder.
    writeFile(remote.path() + "/gone.txt", patternBytes(10, 7));
    ASSERT_TRUE(connectAndShowRoot());
    // Gives the captions in row order, so it can be compared with a plain list.
    const auto selected = [this] {
        QStringList s;
        for (const RowList::Row &r : siteList.rows)
            if (r.selected)
                s << r.caption;
        return s;
    };
    // gone.txt goes behind the listing's back: its copy fails, answered "Ignore".
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            if (QAbstractButton *ignore = box->button(QMessageBox::Ignore))
                ignore->click();
    });
    answer.start(5);
    ASSERT_TRUE(QFile::remove(remote.path() + "/gone.txt"));
    siteList.selectOnly({"a.txt", "big.bin", "gone.txt"});
    site->CopyFiles(&siteList, home, hc_Selected);
    ASSERT_NE(site->LastJob(), nullptr);
    EXPECT_EQ(site->LastJob()->Copied(), 2);
    // The two copied files were deselected and the failed one was not, so the selection now names
    // what is left to do.
    EXPECT_EQ(selected(), QStringList{"gone.txt"});

    // Every file copied: the last one stays selected.
    ASSERT_TRUE(site->Refresh());
    siteList.selectOnly({"a.txt", "big.bin"});
    home->SetIsRead(false);
    site->CopyFiles(&siteList, home, hc_Selected);
    EXPECT_EQ(site->LastJob()->Copied(), 2);
    EXPECT_EQ(selected(), QStringList{"big.bin"});

    // New permissions for both, the last of the list first.
    site->SetOnCangeAttr([](TSTBaseFTPVNode *, QString &attr, bool, bool &, bool &, bool &accept) {
        attr = "rw-r-----";
        accept = true;
    });
    siteList.selectOnly({"a.txt", "big.bin"});
    // The call is made on one node but works on the selection of the list it is given, so big.bin
    // gets the new permissions too.
    child(site, "a.txt")->ChangeAttr(&siteList);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(child(site, "big.bin")->FTPAttr, "rw-r-----");
    // The list is worked through from its end: big.bin is done and deselected first, and a.txt is
    // the last row selected and stays so.
    EXPECT_EQ(selected(), QStringList{"a.txt"});
}

TEST_F(Site, UploadFromLocalNodeWithOverwrite)
{
    ASSERT_TRUE(connectAndShowRoot());
    writeFile(local.path() + "/up.txt", patternBytes(5000, 9));
    // Larger than the 100 bytes on the site and made from another seed, so both length and content
    // tell an overwritten file from one that was kept.
    writeFile(local.path() + "/a.txt", patternBytes(300, 8));
    // Reads the folder again, because both files were written directly on disk. Change then shows
    // it in the local list, where the rows can be selected.
    home->Refresh();
    ASSERT_TRUE(home->Change());
    localList.selectOnly({"up.txt", "a.txt"});
    // No overwrite handler: the existing a.txt is overwritten.
    home->CopyFiles(&localList, site, hc_Selected);
    EXPECT_EQ(readFile(remote.path() + "/up.txt"), patternBytes(5000, 9));
    EXPECT_EQ(readFile(remote.path() + "/a.txt"), patternBytes(300, 8));
    // The upload also has to add the new file to the site's tree, without a refresh by the test.
    ASSERT_NE(child(site, "up.txt"), nullptr);
}

TEST_F(Site, DetachedCopiesUseSessionsOfTheirOwn)
{
    ASSERT_TRUE(connectAndShowRoot());
    writeFile(local.path() + "/up.txt", patternBytes(70000, 5));
    home->Refresh();
    ASSERT_TRUE(home->Change());
    localList.selectOnly({"up.txt"});
    // Replaces the fixture's handler. Besides accepting, it sets inThread, which detaches the copy
    // from the call.
    site->SetOnCopyFiles([](TSTBaseFilesVNode *, int, QString &, bool &inThread, bool &accept) {
        inThread = true;
        accept = true;
    });
    // Upload: the call returns at once and the site stays free for the user.
    home->CopyFiles(&localList, site, hc_Selected);
    // Idle right after the call returns, since the upload does not use the session of the
    // interface.
    EXPECT_EQ(site->GetState(), sfIdle);
    // The file on the server may be incomplete until the job has ended, so the wait comes before
    // the comparison.
    waitForJobs(site);
    EXPECT_EQ(readFile(remote.path() + "/up.txt"), patternBytes(70000, 5));

    // Download of a folder into the local tree, the same way.
    ASSERT_TRUE(site->Refresh());
    // Selecting the folder copies its tree: d.txt lies two levels down and must arrive under the
    // same path.
    siteList.selectOnly({"sub"});
    site->CopyFiles(&siteList, home, hc_Selected);
    waitForJobs(site);
    EXPECT_EQ(readFile(local.path() + "/sub/deep/d.txt"), patternBytes(20, 4));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // The interface's own session still works.
    EXPECT_TRUE(site->Connected());
    EXPECT_TRUE(site->Refresh());
    EXPECT_NE(child(site, "up.txt"), nullptr);
}

TEST_F(Site, StopDuringTransferEndsTheJobAndTheSiteConnectsAgain)
{
    writeFile(remote.path() + "/huge.bin", patternBytes(64 * 1024 * 1024, 5));
    // Sent at 4 MB a second, the file takes 16 s: the stop always comes
    // halfway, however fast the machine or however late the watch runs.
    server = std::make_unique<PyFtpServer>(remote.path(), QStringLiteral("user"), QStringLiteral("secret"), 0,
                                           4 * 1024 * 1024);
    ASSERT_TRUE(server->isListening()) << server->errorText().toStdString();
    // The site still has the address of the fixture's first server, so it is pointed at the
    // replacement before it connects.
    zb::ftp::test::pointAtServer(site, *server);
    ASSERT_TRUE(connectAndShowRoot());
    siteList.selectOnly({"huge.bin"});
    QTimer watch;
    bool stopped = false;
    // CopyFiles does not return until the copy ends, so the stop has to come from a timer that
    // fires while events are processed inside the call.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (TSTProgressPanel *p : site->GetListThread())
            if (!stopped && p->OneProgress() > 0) {
                // Progress above zero means that data has arrived. The flag is set before Cancel,
                // so later ticks and other panels do not cancel again.
                stopped = true;
                site->Cancel();
            }
    });
    watch.start(1);
    site->CopyFiles(&siteList, home, hc_Selected);
    watch.stop();
    // Without this, a copy that ended by itself could pass for a stopped one.
    ASSERT_TRUE(stopped);
    ASSERT_NE(site->LastJob(), nullptr);
    EXPECT_TRUE(site->LastJob()->Error());
    // A partial file passes, and so does a removed one, because QFileInfo gives size 0 for a file
    // that does not exist.
    EXPECT_LT(QFileInfo(local.path() + "/huge.bin").size(), 64 * 1024 * 1024);
    // Disconnecting first gives Connect a clean start after the stop, and the refresh proves that
    // the new session answers.
    site->Disconnect();
    ASSERT_TRUE(site->Connect());
    EXPECT_TRUE(site->Refresh());
}

// All 4096 modes: the permission texts coreutils writes turn into the octal
// digits it reports, and back.
TEST(FtpAttributes, AllModesMatchCoreutils)
{
    QTemporaryDir dir;
    QStringList names;
    // Four octal digits give 8 * 8 * 8 * 8 = 4096 modes, from 0 to 07777. The content is written
    // before chmod, as a mode such as 0 would bar an ordinary user from opening the file.
    for (int m = 0; m < 4096; ++m) {
        const QString n = QStringLiteral("%1/m%2").arg(dir.path()).arg(m);
        writeFile(n, QByteArray());
        ASSERT_EQ(::chmod(QFile::encodeName(n).constData(), mode_t(m)), 0);
        names << n;
    }
    QProcess stat;
    // One process takes all the names and prints a line such as "755 -rwxr-xr-x" for each in the
    // order given, so line m belongs to mode m.
    stat.start("stat", QStringList{"-c", "%a %A"} + names);
    ASSERT_TRUE(stat.waitForFinished(30000));
    const QList<QByteArray> lines = stat.readAllStandardOutput().split('\n');
    // The output ends with a line break, so the split gives one empty element more than there are
    // files.
    ASSERT_GE(lines.size(), 4096);
    for (int m = 0; m < 4096; ++m) {
        const QList<QByteArray> f = lines[m].split(' ');
        // Drops the first character, which is the file type and not a permission.
        const QString symbolic = QString::fromLatin1(f[1]).mid(1);
        const QString digits = AttrStringToIntString(symbolic);
        // Compared as octal numbers, so leading zeros in the digits make no difference.
        EXPECT_EQ(digits.toInt(nullptr, 8), m) << symbolic.toStdString();
        EXPECT_EQ(digits.toInt(nullptr, 8), f[0].toInt(nullptr, 8));
        EXPECT_EQ(AttrIntSringToString(digits), symbolic) << digits.toStdString();
    }
    struct Case { const char *attr, *digits; };
    // The special bits form a leading digit: s adds 4 for setuid and t adds 1 for sticky. A
    // capital S is setuid without execute, so rwSr--r-- is 4644 and not 4744. Three characters
    // alone describe the owner, and the missing groups count as no permission, so "rw-" gives 600.
    for (const Case &c : {Case{"rwxr-xr-x", "755"}, Case{"rwsr-xr-x", "4755"}, Case{"rwxrwxrwt", "1777"},
                          Case{"rw-", "600"}, Case{"rwSr--r--", "4644"}})
        EXPECT_EQ(AttrStringToIntString(c.attr), c.digits) << c.attr;
    // Two digits are too few for owner, group and others, and the result is an empty text rather
    // than a guess.
    EXPECT_EQ(AttrIntSringToString("75"), "");
}

} // namespace
