// Copies between local folders with the overwrite decisions, detached jobs
// on private copies of the trees, the older local node, the relative file
// lists and the progress window's bars.
#include "filemanager/controls/MacProgressBar.h"
#include "filemanager/ftp/STFTPThread.h"
#include "filemanager/nodes/STBaseDesktopVNode.h"
#include "filemanager/nodes/STDesktopVNode.h"
#include "filemanager/nodes/STFilesThread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidget>

#include "tests/filemanager/JobWait.h"
#include "tests/filemanager/RecordingListView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

using RecordingList = zb::filemanager::test::RecordingListView;

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

using zb::filemanager::test::waitForJobs;

class LocalJobs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        base = QDir::cleanPath(tmp.path());
        QDir(base).mkpath("src/A/B");
        QDir(base).mkpath("dst");
        writeFile(base + "/src/A/f.txt", "ffff");
        writeFile(base + "/src/A/B/deep.txt", "deep");
        writeFile(base + "/src/g.dat", QByteArray(300, 'g'));
        writeFile(base + "/src/h.txt", "hello");
        nodes.SetListView(&list);
        root = new TSTDesktopVNode(&nodes, nullptr, -1, base, true);
        root->InitRoot();
        nodes.SetCurrentRoot(root);
        root->SetOnCopyFiles([this](TSTBaseFilesVNode *, int, QString &, bool &inThread, bool &accept) {
            inThread = detached;
            accept = true;
        });
        root->SetOnDeleteFiles([this](TSTBaseFilesVNode *, int, bool &inThread, bool &accept) {
            inThread = detached;
            accept = true;
        });
        root->SetOnDisplayEvent([this](TSTBaseFilesVNode *, const QString &t, TSTStatusLevel s) {
            if (s == sError)
                errors << t;
        });
        ASSERT_TRUE(root->Read());
        src = static_cast<TSTDesktopVNode *>(root->FindNodeByCaption("src"));
        dst = static_cast<TSTDesktopVNode *>(root->FindNodeByCaption("dst"));
        ASSERT_TRUE(src && dst);
    }

    // Opens src and copies the rows named into dst.
    void copy(const QStringList &names)
    {
        ASSERT_TRUE(src->CanChange() && src->Change());
        list.selectOnly(names);
        src->CopyFiles(&list, dst, hc_Selected);
        if (detached)
            waitForJobs(root);
    }

    QTemporaryDir tmp;
    QString base;
    TSTVirtualNodes nodes;
    RecordingList list;
    TSTDesktopVNode *root = nullptr, *src = nullptr, *dst = nullptr;
    QStringList errors;
    bool detached = false;
};

TEST_F(LocalJobs, CopyMakesTheFolderTreeAndCopiesEveryFile)
{
    for (bool inThread : {false, true}) {
        SCOPED_TRACE(inThread ? "detached" : "waited");
        detached = inThread;
        ASSERT_TRUE(QDir(base + "/dst").removeRecursively() && QDir(base).mkpath("dst"));
        root->Refresh();
        src = static_cast<TSTDesktopVNode *>(root->FindNodeByCaption("src"));
        dst = static_cast<TSTDesktopVNode *>(root->FindNodeByCaption("dst"));
        copy({"A", "g.dat"});
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        EXPECT_EQ(readFile(base + "/dst/A/f.txt"), "ffff");
        EXPECT_EQ(readFile(base + "/dst/A/B/deep.txt"), "deep");
        EXPECT_EQ(readFile(base + "/dst/g.dat"), QByteArray(300, 'g'));
        EXPECT_FALSE(QFileInfo::exists(base + "/dst/h.txt"));
        // No temporary copy stays behind.
        EXPECT_EQ(QDir(base + "/dst").entryList(QDir::Files), QStringList{"g.dat"});
    }
}

TEST_F(LocalJobs, OverwriteDecisions)
{
    struct Case
    {
        const char *what;
        QByteArray existing;                       // the target's h.txt before
        std::optional<TSTOverwriteSet> answer;     // nothing: no handler
        QByteArray expected;                       // the target's h.txt after
        TSTOverwriteSet forAllSetSeen;             // what the handler saw
    };
    const Case cases[] = {
        {"no handler overwrites", "HELLO", std::nullopt, "hello", so_Ask},
        {"ask, then overwrite", "HELLO", so_Overwrite, "hello", so_Ask},
        {"skip keeps the target", "HELLO", so_Skip, "HELLO", so_Ask},
        {"an interrupted copy is resumed", "hel", so_Resume, "hello", so_Ask},
        {"cancel keeps the target", "HELLO", so_Cancel, "HELLO", so_Ask},
        {"a longer target is no interrupted file", "hello, world", so_Skip, "hello, world", so_Ask},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFile(base + "/dst/h.txt", c.existing));
        dst->Refresh();
        int asked = 0;
        TSTOverwriteSet seen = so_Overwrite;
        if (c.answer)
            root->SetOnOverwrite([&](TSTBaseFilesVNode *old, TSTBaseFilesVNode *, bool &, TSTOverwriteSet &forAllSet,
                                     TSTOverwriteSet &result) {
                ++asked;
                EXPECT_EQ(old->GetCaption(), "h.txt");
                seen = forAllSet;
                result = *c.answer;
            });
        else
            root->SetOnOverwrite({});
        copy({"h.txt"});
        EXPECT_EQ(readFile(base + "/dst/h.txt"), c.expected);
        EXPECT_EQ(asked, c.answer ? 1 : 0);
        if (c.answer) {
            EXPECT_EQ(seen, c.forAllSetSeen);
        }
    }
}

TEST_F(LocalJobs, CancelEndsTheCopyAndAnAnswerForAllAsksNoMore)
{
    for (TSTOverwriteSet answer : {so_Cancel, so_Overwrite}) {
        ASSERT_TRUE(writeFile(base + "/dst/h.txt", "HELLO"));
        ASSERT_TRUE(writeFile(base + "/dst/g.dat", QByteArray(300, 'G')));
        dst->Refresh();
        int asked = 0;
        root->SetOnOverwrite([&](TSTBaseFilesVNode *, TSTBaseFilesVNode *, bool &forAll, TSTOverwriteSet &,
                                 TSTOverwriteSet &result) {
            ++asked;
            forAll = true;
            result = answer;
        });
        copy({"h.txt", "g.dat"});
        EXPECT_EQ(asked, 1);
        const bool copied = answer == so_Overwrite;
        EXPECT_EQ(readFile(base + "/dst/h.txt"), copied ? "hello" : "HELLO");
        EXPECT_EQ(readFile(base + "/dst/g.dat"), QByteArray(300, copied ? 'g' : 'G'));
    }
}

TEST_F(LocalJobs, ResumeBeyondFourGibibytes)
{
    // Sparse files: the copy appends the last ten bytes after 5 GiB.
    const qint64 big = 5LL << 30;
    {
        QFile s(base + "/src/huge.bin");
        ASSERT_TRUE(s.open(QIODevice::WriteOnly) && s.resize(big) && s.seek(big));
        ASSERT_EQ(s.write("0123456789"), 10);
        QFile t(base + "/dst/huge.bin");
        ASSERT_TRUE(t.open(QIODevice::WriteOnly) && t.resize(big));
    }
    dst->Refresh();
    int asked = 0;
    root->SetOnOverwrite([&](TSTBaseFilesVNode *old, TSTBaseFilesVNode *n, bool &, TSTOverwriteSet &,
                             TSTOverwriteSet &result) {
        ++asked;
        EXPECT_EQ(old->Size, big);
        EXPECT_EQ(n->Size, big + 10);
        result = so_Resume;
    });
    copy({"huge.bin"});
    EXPECT_EQ(asked, 1);
    QFile t(base + "/dst/huge.bin");
    ASSERT_EQ(t.size(), big + 10);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly) && t.seek(big - 2));
    EXPECT_EQ(t.read(12), QByteArray(2, '\0') + "0123456789");
}

TEST_F(LocalJobs, AFailedCopyKeepsTheExistingTargetAndSaysWhy)
{
    // The target name is taken by a folder: the copy cannot replace it.
    ASSERT_TRUE(QDir(base).mkpath("dst/h.txt"));
    writeFile(base + "/dst/h.txt/inside", "keep");
    ASSERT_TRUE(src->Read() && dst->Read());
    auto *h = static_cast<TSTBaseFilesVNode *>(src->FindNodeByCaption("h.txt"));
    EXPECT_EQ(h->_CopyFile(dst, 0, {}), nullptr);
    EXPECT_TRUE(dst->GetError_string().contains("Code: 21")) << dst->GetError_string().toStdString();
    EXPECT_EQ(readFile(base + "/dst/h.txt/inside"), "keep");
    EXPECT_EQ(QDir(base + "/dst").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"h.txt"});
    // A stop from the progress callback leaves no partial copy either.
    auto *g = static_cast<TSTBaseFilesVNode *>(src->FindNodeByCaption("g.dat"));
    EXPECT_EQ(g->_CopyFile(dst, 0, [](qint64, bool &abort) { abort = true; }), nullptr);
    EXPECT_FALSE(QFileInfo::exists(base + "/dst/g.dat"));
}

TEST_F(LocalJobs, LinksAreCopiedAsLinks)
{
    ASSERT_TRUE(QFile::link(base + "/src/A", base + "/src/toA"));
    src->Refresh();
    copy({"toA"});
    EXPECT_EQ(QFileInfo(base + "/dst/toA").symLinkTarget(), base + "/src/A");
}

TEST_F(LocalJobs, DetachedDeleteWorksOnPrivateNodesAndReportsEveryFailure)
{
    detached = true;
    ASSERT_TRUE(src->CanChange() && src->Change());
    list.selectOnly({"A", "g.dat", "h.txt"});
    // h.txt goes before the job runs: its failure must still be told.
    ASSERT_TRUE(QFile::remove(base + "/src/h.txt"));
    // The interface's folder is read again at once (its nodes are freed
    // while the job still runs on its own copies).
    src->DeleteFiles(&list);
    ASSERT_EQ(root->GetListThread().size(), 1);
    waitForJobs(root);
    EXPECT_FALSE(QFileInfo::exists(base + "/src/A"));
    EXPECT_FALSE(QFileInfo::exists(base + "/src/g.dat"));
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors[0].endsWith("h.txt")) << errors[0].toStdString();
    // The shown folder was read again when the job ended.
    EXPECT_EQ(list.captions(), QStringList{"[ .. ]"});
}

TEST_F(LocalJobs, NamedListsOfFilesAndFolders)
{
    TSTNamedNodes files, folders;
    const qint64 total = src->CreateListFiles(files, folders, nullptr);
    QStringList fileNames, folderNames;
    for (auto &[name, node] : files)
        fileNames << name;
    for (auto &[name, node] : folders)
        folderNames << name;
    fileNames.sort();
    EXPECT_EQ(fileNames, (QStringList{"A/B/deep.txt", "A/f.txt", "g.dat", "h.txt"}));
    EXPECT_EQ(folderNames, (QStringList{"A", "A/B"}));
    EXPECT_EQ(total, 4 + 4 + 300 + 5);
}

TEST(ProgressPanel, BarsAreTexturedProgressBars)
{
    TSTProgressPanel panel(nullptr, nullptr);
    auto *one = panel.findChild<TMacProgressBar *>("ProgressBar");
    auto *all = panel.findChild<TMacProgressBar *>("ProgressBarCommon");
    ASSERT_TRUE(one && all);
    panel.SetOneProgress(40);
    panel.SetMainProgress(70);
    EXPECT_EQ(one->Progress(), 40);
    EXPECT_EQ(all->Progress(), 70);
}

// A job that only reports: Updates captions and bars, one every half
// millisecond, as a tree of small files does.
class ReportingJob : public TSTFilesThread
{
public:
    ReportingJob(const QString &EventName, int Updates)
        : TSTFilesThread(EventName)
    {
        m_steps = {[this, Updates] {
            for (int i = 1; i <= Updates; ++i) {
                CallChangeOneCaption(QStringLiteral("file %1").arg(i));
                CallChangeProgress(i * 100 / Updates);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            return true;
        }};
    }
};

// Counts the paintings of a widget.
struct PaintCounter : QObject
{
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

TEST(ProgressPanel, TakesOneBatchAFrameAtMostAndTheLastAtTheEnd)
{
    constexpr int updates = 400;
    auto *panel = new TSTProgressPanel(nullptr, nullptr);
    ReportingJob job(QStringLiteral("zb-progress-frames-%1").arg(quintptr(panel)), updates);
    panel->SetJob(&job);
    PaintCounter counter;
    panel->findChild<QLabel *>(QStringLiteral("lbOneFile"))->installEventFilter(&counter);
    QString lastText;
    int lastProgress = -1;
    panel->OnDone = [&](TSTProgressPanel *p, bool) {
        lastText = p->OneFileText();
        lastProgress = p->OneProgress();
    };
    QPointer<TSTProgressPanel> guard(panel);
    QEventLoop loop;
    QObject::connect(panel, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    panel->Execute();
    loop.exec();
    ASSERT_TRUE(guard.isNull()) << "the job did not end";
    // The window showed the job's last values when the job ended...
    EXPECT_EQ(lastText, QStringLiteral("file %1").arg(updates));
    EXPECT_EQ(lastProgress, 100);
    // ...and painted once a frame at most while it ran (it painted for
    // nearly every update before), whatever this machine's speed.
    const qint64 frames = clock.elapsed() / TSTFilesThread::FrameMs;
    EXPECT_LE(counter.paints, frames + 3) << "over " << clock.elapsed() << " ms";
    EXPECT_GE(counter.paints, 1);
}

// The window a progress window is docked in: records what it is told.
class DockingParent : public QWidget, public zb::platform::MessageTarget
{
public:
    struct Told
    {
        zb::platform::UINT Message;
        zb::platform::WPARAM Window;
        zb::platform::LPARAM Handle;
        bool Visible;
    };
    bool handleMessage(zb::platform::UINT msg, zb::platform::WPARAM w, zb::platform::LPARAM l,
                       zb::platform::LRESULT &) override
    {
        if (msg != PM_PROGRESS_SHOWN && msg != PM_PROGRESS_GONE)
            return false;
        told.push_back({msg, w, l, reinterpret_cast<TSTProgressPanel *>(w)->isVisible()});
        return true;
    }
    std::vector<Told> told;
};

TEST(ProgressPanel, TellsItsParentWhenShownAndWhenGone)
{
    DockingParent parent;
    DockingParent owner;
    // The window docks into its parent, which is on the screen as a tool
    // window's command panel is.
    parent.show();
    auto *panel = new TSTProgressPanel(&owner, &parent);
    const auto handle = zb::platform::LPARAM(zb::platform::handleOf(panel));
    // A job with nothing to do ends at once; its window then closes itself.
    TSTFilesThread job(QStringLiteral("zb-progress-tell-%1").arg(quintptr(panel)));
    job.DeleteFiles();
    panel->SetJob(&job);
    QPointer<TSTProgressPanel> guard(panel);
    QEventLoop loop;
    QObject::connect(panel, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    panel->Execute();
    ASSERT_EQ(parent.told.size(), 1u);
    EXPECT_EQ(parent.told[0].Message, PM_PROGRESS_SHOWN);
    EXPECT_EQ(parent.told[0].Window, zb::platform::WPARAM(panel));
    EXPECT_EQ(parent.told[0].Handle, handle);
    EXPECT_TRUE(parent.told[0].Visible);
    loop.exec();
    ASSERT_TRUE(guard.isNull()) << "the window did not go";
    ASSERT_EQ(parent.told.size(), 2u);
    EXPECT_EQ(parent.told[1].Message, PM_PROGRESS_GONE);
    EXPECT_EQ(parent.told[1].Handle, handle);
    EXPECT_FALSE(parent.told[1].Visible) << "a going window is hidden before the parent lays out";
    EXPECT_TRUE(job.Error());
    // Only the parent is told; the owner of a window without one never is.
    EXPECT_TRUE(owner.told.empty());
}

TEST(ProgressPanel, ABusyWindowStaysAndAReleasedOneTellsOnce)
{
    DockingParent parent;
    auto *panel = new TSTProgressPanel(nullptr, &parent);
    QPointer<TSTProgressPanel> guard(panel);
    panel->SetDone(false);
    // Busy: a close request and the release message keep the window.
    panel->close();
    panel->Release();
    QCoreApplication::processEvents();
    ASSERT_FALSE(guard.isNull());
    EXPECT_TRUE(parent.told.empty());
    // Done: the first of close and release frees it; the parent hears once.
    panel->SetDone(true);
    panel->Release();
    panel->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    ASSERT_EQ(parent.told.size(), 1u);
    EXPECT_EQ(parent.told[0].Message, PM_PROGRESS_GONE);
}

// Docked, the window is a part of its parent (never a window of its own at
// the screen's corner) and shows its caption and a close button itself;
// without a parent it is a tool window over its owner.
TEST(ProgressPanel, ADockedWindowIsAPartOfItsParentAndShowsItsCaption)
{
    for (const bool docked : {true, false}) {
        SCOPED_TRACE(docked ? "docked" : "floating");
        DockingParent parent;
        QWidget owner;
        parent.resize(400, 200);
        parent.show();
        auto *panel = new TSTProgressPanel(&owner, docked ? &parent : nullptr);
        QPointer<TSTProgressPanel> guard(panel);
        panel->setWindowTitle(QStringLiteral("Copying: <b>index.html</b>"));
        panel->show();
        EXPECT_EQ(panel->isWindow(), !docked);
        EXPECT_EQ(panel->parentWidget(), docked ? static_cast<QWidget *>(&parent) : &owner);
        auto *caption = panel->findChild<QLabel *>(QStringLiteral("lbCaption"));
        auto *close = panel->findChild<QToolButton *>(QStringLiteral("btn_Close"));
        ASSERT_EQ(caption != nullptr, docked);
        ASSERT_EQ(close != nullptr, docked);
        if (!docked) {
            EXPECT_EQ(panel->windowType(), Qt::Tool);
            delete panel;
            continue;
        }
        EXPECT_TRUE(parent.rect().contains(panel->geometry()));
        EXPECT_EQ(caption->text(), QStringLiteral("Copying: <b>index.html</b>"));
        EXPECT_EQ(caption->textFormat(), Qt::PlainText);
        // Its close button closes a window whose job is done, as a title
        // bar's would.
        QTest::mouseClick(close, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(guard.isNull());
    }
}

// ---- the older local node ------------------------------------------------

class OlderNode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        base = QDir::cleanPath(tmp.path());
        QDir(base).mkpath("sub");
        writeFile(base + "/big", QByteArray(500, 'b'));
        writeFile(base + "/mid", QByteArray(50, 'm'));
        writeFile(base + "/aaa", QByteArray(5, 'a'));
        ASSERT_TRUE(QFile::link(base + "/sub", base + "/linked"));
        nodes.SetListView(&list);
    }
    QTemporaryDir tmp;
    QString base;
    TSTVirtualNodes nodes;
    RecordingList list;
};

TEST_F(OlderNode, RootKeepsItsNumberAndZeroShowsHome)
{
    auto *byPath = new TSTBaseDesktopVNode(&nodes, nullptr, -1, base, false);
    byPath->InitRoot();
    EXPECT_EQ(byPath->GetName(), base);
    EXPECT_EQ(byPath->GetRootVar("Root").toInt(), -1);
    auto *home = new TSTBaseDesktopVNode(&nodes, nullptr, 0, base, false);
    home->InitRoot();
    EXPECT_EQ(home->GetRootVar("Root").toInt(), 0);
    EXPECT_EQ(home->GetName(), QDir::cleanPath(QDir::homePath()));
}

TEST_F(OlderNode, ReadsFoldersFirstAndFileDataOnlyWhenShown)
{
    auto *root = new TSTBaseDesktopVNode(&nodes, nullptr, -1, base, false);
    root->InitRoot();
    ASSERT_TRUE(root->Read());
    auto *big = static_cast<TSTBaseFilesVNode *>(root->FindNodeByCaption("big"));
    auto *linked = static_cast<TSTBaseFilesVNode *>(root->FindNodeByCaption("linked"));
    ASSERT_TRUE(big && linked);
    // A link to a folder is a folder here.
    EXPECT_TRUE(linked->IsFolder());
    EXPECT_EQ(big->Size, 0);
    big->SetVisualAttr();
    EXPECT_EQ(big->Size, 500);
    // A sort by size reads what it compares.
    root->SetRootVar("Sort", int(sSize));
    nodes.SetCurrentRoot(root);
    ASSERT_TRUE(root->CanChange() && root->Change());
    EXPECT_EQ(list.captions().mid(2), (QStringList{"big", "mid", "aaa"}));
}

} // namespace

namespace {

// What "changed" means to a copy of changed files only: another size, or a
// later time to the second; a time the target gives to the day only (a LIST
// of an older file) is compared to the day.
TEST(CopyOfChangedFiles, UnchangedComparesSizeAndTimeAtTheTargetsPrecision)
{
    using zb::platform::dateTimeOf;
    QTemporaryDir dir;
    TSTVirtualNodes nodes;
    auto *existing = new TSTDesktopVNode(&nodes, nullptr, -1, dir.path(), true);
    const QDateTime at(QDate(2025, 3, 1), QTime(10, 20, 33));
    struct Row
    {
        const char *what;
        qint64 size;
        QDateTime source, target;
        bool unchanged;
    } rows[] = {
        {"same size and second", 100, at, at, true},
        {"milliseconds the target has not", 100, at.addMSecs(700), at, true},
        {"older source", 100, at.addSecs(-3600), at, true},
        {"a second later", 100, at.addSecs(1), at, false},
        {"another size", 101, at, at, false},
        {"target to the day, source that day", 100, at, QDateTime(at.date(), QTime(0, 0)), true},
        {"target to the day, source a day later", 100, at.addDays(1), QDateTime(at.date(), QTime(0, 0)), false},
    };
    for (const Row &r : rows) {
        existing->Size = 100;
        existing->Date = dateTimeOf(r.target);
        EXPECT_EQ(TSTBaseFilesVNode::Unchanged(r.size, dateTimeOf(r.source), existing), r.unchanged) << r.what;
    }
    EXPECT_FALSE(TSTBaseFilesVNode::Unchanged(100, dateTimeOf(at), nullptr)) << "nothing there yet";
}

} // namespace
