// Waited jobs with the package's own views on screen: the job thread never
// changes a view (the interface paints while rows go), and closing the owner
// window during a waited copy stops the copy before the window goes.
#include "filemanager/controls/STSystemImageList.h"
#include "tests/filemanager/ftp/FtpTestSupport.h"
#include "filemanager/controls/uSTControlsVNodes.h"
#include "filemanager/nodes/STDesktopVNode.h"
#include "filemanager/nodes/STVirtualNodes.h"
#include "platform/messages/Messages.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>

#include <gtest/gtest.h>

#include <atomic>

using zb::ftp::test::writeFile;

namespace {

// The panel's window; it notes whether a job of the tree still ran when it
// was closed.
class OwnerWindow : public QWidget
{
public:
    std::function<bool()> jobRunning;
    int closes = 0;
    bool closedWhileJobRan = false;
    QList<zb::platform::WPARAM> synchronized;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == zb::platform::MessageEvent::eventType()) {
            auto *m = static_cast<zb::platform::MessageEvent *>(e);
            if (m->message == TSTM_SYNCHRONIZE) {
                synchronized << m->wParam;
                m->handled = true;
                return true;
            }
        }
        return QWidget::event(e);
    }

    void closeEvent(QCloseEvent *e) override
    {
        ++closes;
        closedWhileJobRan = closedWhileJobRan || (jobRunning && jobRunning());
        QWidget::closeEvent(e);
    }
};

// The package's list view, counting row changes made off its thread (a
// data race with its painting even when it does not crash at once).
class CheckedListView : public TSTVirtualListView
{
public:
    std::atomic<int> offThread{0};
    int AddRow(const QString &Caption, int Image, TSTBaseVNode *Data) override
    {
        note();
        return TSTVirtualListView::AddRow(Caption, Image, Data);
    }
    void DeleteRow(int Row) override
    {
        note();
        TSTVirtualListView::DeleteRow(Row);
    }
    void Clear() override
    {
        note();
        TSTVirtualListView::Clear();
    }

private:
    void note()
    {
        if (QThread::currentThread() != thread())
            ++offThread;
    }
};

class WaitedJobs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        base = QDir::cleanPath(tmp.path());
        auto *lay = new QHBoxLayout(&owner);
        lay->addWidget(&tree);
        lay->addWidget(&list);
        list.SetViewStyle(vsReport);
        list.SetMultiSelect(true);
        owner.resize(640, 400);
        owner.show();
        nodes.SetListView(&list);
        nodes.TreeView = &tree;
        nodes.OwnerForm = &owner;
        nodes.ProgressParent = &owner;
        owner.jobRunning = [this] { return root && !root->GetListThread().isEmpty(); };
    }

    void openRoot(const QString &path)
    {
        root = new TSTDesktopVNode(&nodes, nullptr, -1, path, false);
        root->InitRoot();
        nodes.SetCurrentRoot(root);
        root->SetOnDisplayEvent([this](TSTBaseFilesVNode *, const QString &t, TSTStatusLevel s) {
            if (s >= sError)
                errors << t;
        });
        ASSERT_TRUE(root->Execute());
    }

    QTemporaryDir tmp;
    QString base;
    // The views outlive the model, which frees their rows and items.
    OwnerWindow owner;
    TSTVirtualTreeView tree;
    CheckedListView list;
    TSTVirtualNodes nodes;
    TSTDesktopVNode *root = nullptr;
    QStringList errors;
};

class WaitedDelete : public WaitedJobs, public ::testing::WithParamInterface<int>
{
};

// The interface thread keeps painting the list (a repaint on every turn of
// the wait) while the job deletes the rows' files.
TEST_P(WaitedDelete, RemovesEveryRowWhileTheListPaints)
{
    const int count = GetParam();
    ASSERT_TRUE(QDir(base).mkpath("files"));
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(writeFile(base + QStringLiteral("/files/f%1.txt").arg(i, 5, 10, QLatin1Char('0')), "x"));
    openRoot(base + "/files");
    ASSERT_EQ(list.RowCount(), count);
    root->SelectAllFiles();
    ASSERT_EQ(list.SelectedRows().size(), count);
    int asked = 0;
    root->SetOnDeleteFiles([&](TSTBaseFilesVNode *, int n, bool &inThread, bool &accept) {
        asked = n;
        inThread = false;
        accept = true;
    });
    QTimer painter;
    QObject::connect(&painter, &QTimer::timeout, &list, [this] { list.viewport()->repaint(); });
    painter.start(0);
    root->DeleteFiles(static_cast<TSTNodeListView *>(&list));
    painter.stop();
    EXPECT_EQ(asked, count);
    EXPECT_EQ(list.offThread.load(), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(QDir(base + "/files").entryList(QDir::Files).isEmpty());
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.model()->rowCount(), 0);
    EXPECT_EQ(root->GetChildCount(), 0);
    EXPECT_TRUE(root->GetListThread().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files, WaitedDelete, ::testing::Values(5, 3000));

// The overwrite question of the first file closes the owner window: the job
// is asked to stop, copies nothing more, and the window goes only after the
// job has ended.
TEST_F(WaitedJobs, ClosingTheOwnerDuringAWaitedCopyStopsTheCopyBeforeTheWindowGoes)
{
    const int count = 20;
    ASSERT_TRUE(QDir(base).mkpath("src") && QDir(base).mkpath("dst"));
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(writeFile(base + QStringLiteral("/src/f%1").arg(i, 2, 10, QLatin1Char('0')), QByteArray(65536, 'a')));
    // An interrupted copy of the first file: its question comes first.
    ASSERT_TRUE(writeFile(base + "/dst/f00", "a"));
    openRoot(base);
    auto *src = static_cast<TSTDesktopVNode *>(root->FindNodeByCaption("src"));
    auto *dst = static_cast<TSTDesktopVNode *>(root->FindNodeByCaption("dst"));
    ASSERT_TRUE(src && dst);
    ASSERT_TRUE(src->Execute());
    src->SelectAllFiles();
    // The parent-link row, selected when the folder opened, is never copied.
    ASSERT_GE(list.SelectedRows().size(), count);
    root->SetOnCopyFiles([](TSTBaseFilesVNode *, int, QString &, bool &inThread, bool &accept) {
        inThread = false;
        accept = true;
    });
    int questions = 0;
    bool runningAtQuestion = false;
    root->SetOnOverwrite([&](TSTBaseFilesVNode *, TSTBaseFilesVNode *, bool &, TSTOverwriteSet &, TSTOverwriteSet &r) {
        ++questions;
        runningAtQuestion = owner.jobRunning();
        owner.close();
        r = so_Overwrite;
    });
    src->CopyFiles(static_cast<TSTNodeListView *>(&list), dst, hc_Selected);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(list.offThread.load(), 0);
    EXPECT_TRUE(runningAtQuestion);
    // The stop came before the second file.
    EXPECT_FALSE(QFileInfo::exists(base + "/dst/f01"));
    EXPECT_FALSE(QFileInfo::exists(base + "/dst/f19"));
    // The close request is handed on once the job has ended.
    for (int i = 0; i < 10 && owner.isVisible(); ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(owner.isVisible());
    EXPECT_GE(owner.closes, 1);
    EXPECT_FALSE(owner.closedWhileJobRan);
}

// Rows carry their nodes' overlay (links, hidden files) and state images;
// the model's Synchronize reaches the owner form.
TEST_F(WaitedJobs, RowsCarryTheOverlayAndStateOfTheirNodes)
{
    ASSERT_TRUE(writeFile(base + "/plain.txt", "p") && writeFile(base + "/.hidden", "h"));
    ASSERT_TRUE(QFile::link(base + "/plain.txt", base + "/link.txt"));
    TdfsSystemImageList small;
    nodes.SetImagesSmall(&small);
    openRoot(base);
    QStringList seen;
    for (int row = 0; row < list.RowCount(); ++row) {
        TSTBaseVNode *n = list.RowData(row);
        ASSERT_NE(n, nullptr);
        seen << n->GetCaption();
        SCOPED_TRACE(n->GetCaption().toStdString());
        const int overlay = n->GetCaption() == "link.txt" ? 1 : n->GetCaption() == ".hidden" ? 2 : -1;
        EXPECT_EQ(n->OverlayIndex, overlay);
        EXPECT_EQ(list.Items->GetOverlayIndex(row), overlay);
        const int state = n->StateIndex == 0 ? 0 : std::max(n->StateIndex + 1, -1);
        EXPECT_EQ(list.Items->GetStateIndex(row), state);
        // A link's picture carries the link arrow.
        const QPixmap shown = list.model()->data(list.model()->index(row, 0), Qt::DecorationRole).value<QPixmap>();
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown.toImage() != small.Pixmap(n->ImageIndex).toImage(), overlay == 1);
    }
    seen.sort();
    EXPECT_EQ(seen, (QStringList{".hidden", "link.txt", "plain.txt"}));
    nodes.Synchronize(42);
    EXPECT_EQ(owner.synchronized, QList<zb::platform::WPARAM>{42});
}

} // namespace
