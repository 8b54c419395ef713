// Two file panels as the uploader builds them: a local panel (list and tree)
// and an FTP panel against a local pyftpdlib server, driven through the views:
// browse, sort by a column, search with Ctrl+F, expand the tree by mouse, and
// drag a file from one list to the other, which transfers it.
#include "filemanager/controls/uSTControlsVNodes.h"
#include "filemanager/ftp/STBaseFTPVNode.h"
#include "filemanager/nodes/STDesktopVNode.h"
#include "filemanager/nodes/STVirtualNodes.h"
#include "tests/filemanager/ftp/FtpTestSupport.h"
#include "tests/filemanager/ftp/SiteTestSupport.h"

#include "testing/ftpserver/PyFtpServer.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using zb::ftp::test::patternBytes;
using zb::ftp::test::readFile;
using zb::ftp::test::writeFile;
using zb::testing::PyFtpServer;

namespace {

QStringList captions(const TSTCustomListView &l)
{
    QStringList c;
    for (int i = 0; i < l.Items->Count; ++i)
        c << l.Items->GetCaption(i);
    return c;
}

// Compares the whole caption with its case and answers the first match, or -1. Callers that open
// the row must check for -1 first, as openByEnter does.
int rowOf(const TSTCustomListView &l, const QString &caption)
{
    for (int i = 0; i < l.Items->Count; ++i)
        if (l.Items->GetCaption(i) == caption)
            return i;
    return -1;
}

void sendKey(QWidget *w, int key, Qt::KeyboardModifiers m = Qt::NoModifier, const QString &text = QString())
{
    QKeyEvent e(QEvent::KeyPress, key, m, text);
    QApplication::sendEvent(w, &e);
}

class Panels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(remote.isValid() && local.isValid());
        QDir(local.path()).mkpath("site/img");
        // The three files have clearly different sizes, 300, 20 and 4000 bytes, so the order by
        // size has no ties and differs from the order by name.
        writeFile(local.path() + "/site/index.html", patternBytes(300, 1));
        writeFile(local.path() + "/site/about.html", patternBytes(20, 2));
        writeFile(local.path() + "/site/logo.gif", patternBytes(4000, 3));
        writeFile(local.path() + "/site/img/a.png", patternBytes(50, 4));
        QDir(remote.path()).mkpath("www");
        server = std::make_unique<PyFtpServer>(remote.path());
        ASSERT_TRUE(server->isListening()) << server->errorText().toStdString();

        for (TSTVirtualListView *l : {&localList, &siteList}) {
            l->SetViewStyle(vsReport);
            l->SetMultiSelect(true);
            l->resize(400, 300);
            l->show();
        }
        // The views are attached before the root is made and run, because Execute fills the list
        // from the folder it reads.
        localNodes.SetListView(&localList);
        localNodes.TreeView = &localTree;
        localTree.resize(200, 300);
        localTree.show();
        home = new TSTDesktopVNode(&localNodes, nullptr, -1, local.path(), false);
        home->InitRoot();
        localNodes.SetCurrentRoot(home);
        ASSERT_TRUE(home->Execute());

        siteNodes.SetListView(&siteList);
        site = new TSTBaseFTPVNode(&siteNodes, nullptr, true);
        zb::ftp::test::pointAtServer(site, *server);
        site->SetOnCopyFiles([](TSTBaseFilesVNode *, int, QString &, bool &, bool &accept) { accept = true; });
        // Keeps the text of each event at level sError or above, relying on the levels being
        // ordered by severity. The collected lines explain a failed assertion, and the transfer
        // test also requires that there are none.
        site->SetOnDisplayEvent([this](TSTBaseFilesVNode *, const QString &t, TSTStatusLevel s) {
            if (s >= sError)
                errors << t;
        });
        siteNodes.SetCurrentRoot(site);
        // Change is tried only after Connect has succeeded, so a failed connection is reported
        // with its own messages.
        ASSERT_TRUE(site->Connect() && site->Change()) << errors.join('\n').toStdString();
    }

    // Opens a row as a user would, by selecting it and pressing Return. A failed ASSERT leaves
    // only this helper, and the calling test carries on, so the test's own checks must still show
    // that the folder was opened.
    void openByEnter(TSTVirtualListView &list, const QString &caption)
    {
        const int row = rowOf(list, caption);
        ASSERT_GE(row, 0) << caption.toStdString();
        list.Items->SetSelected(row);
        sendKey(&list, Qt::Key_Return);
    }

    // Members are destroyed in reverse order, so the folders outlive the server that serves one of
    // them and the node trees that read them.
    QTemporaryDir remote, local;
    std::unique_ptr<PyFtpServer> server;
    // The views outlive the models, which free their rows and items.
    TSTVirtualListView localList, siteList;
    TSTVirtualTreeView localTree;
    TSTVirtualNodes localNodes, siteNodes;
    TSTDesktopVNode *home = nullptr;
    TSTBaseFTPVNode *site = nullptr;
    QStringList errors;
};

TEST_F(Panels, BrowseByEnterAndDoubleClickAndBackUp)
{
    openByEnter(localList, "site");
    // The parent link comes first, then the folder, then the files by name.
    EXPECT_EQ(captions(localList), (QStringList{"[ .. ]", "img", "about.html", "index.html", "logo.gif"}));
    // The folder's tree item was made and selected on the way.
    ASSERT_NE(localNodes.CurrentNode()->GetTreeItem(), nullptr);
    EXPECT_EQ(localTree.Items->GetSelected(), localNodes.CurrentNode()->GetTreeItem());
    EXPECT_EQ(localTree.Items->GetCaption(localTree.Items->GetSelected()), "site");
    // A double click on the parent-link row goes back up.
    const QRect r = localList.visualRect(localList.model()->index(0, 0));
    // Row 0 is the parent link here because the shown folder is below the root. At the root there
    // is no such row, as the last check shows.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, r.center(), localList.viewport()->mapToGlobal(r.center()),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(localList.viewport(), &dbl);
    EXPECT_EQ(captions(localList), QStringList{"site"});
}

TEST_F(Panels, DoubleClickOnEmptySpaceRaisesTheEventAndOnARowOpensIt)
{
    // For a double click the list either opens the row or raises OnDblClick, not both. The count
    // therefore stays at 1 after the second click, and only the current folder changes.
    int raised = 0;
    localList.OnDblClick = [&](QObject *, int) { ++raised; };
    auto doubleClick = [this](QPoint at) {
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, localList.viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(localList.viewport(), &dbl);
    };
    // The root shows a single row, "site", so a point 2 pixels above the bottom of the viewport is
    // below it.
    doubleClick(QPoint(10, localList.viewport()->height() - 2));
    EXPECT_EQ(raised, 1);
    doubleClick(localList.visualRect(localList.model()->index(rowOf(localList, "site"), 0)).center());
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(localNodes.CurrentNode()->GetCaption(), "site");
}

TEST_F(Panels, ContextMenuReachesTheHandlerWithTheRowUnderTheCursor)
{
    QList<int> rows;
    localList.OnContextMenu = [&](QObject *, int item, QPoint) { rows << item; };
    // The point is in viewport coordinates, which is what visualRect answers and what the event's
    // local position must be.
    const QPoint at = localList.visualRect(localList.model()->index(0, 0)).center();
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, localList.viewport()->mapToGlobal(at));
    QApplication::sendEvent(localList.viewport(), &e);
    EXPECT_EQ(rows, QList<int>{0});
}

TEST_F(Panels, ColumnClickSortsBySize)
{
    openByEnter(localList, "site");
    localList.OnColumnClick = [this](TSTCustomListView *list, int column) {
        TSTBaseVNode *cur = localNodes.CurrentNode();
        // The order is kept in a variable of the root. It takes effect only through Read, which
        // sorts the nodes again, and CreateListItems, which then fills the rows anew; without the
        // last step the list would show the old order.
        cur->SetRootVar("Sort", column == 1 ? int(sSize) : int(sName));
        list->Columns->SetSortBitmap(column, hbUp);
        cur->Read();
        cur->CreateListItems();
    };
    const int sizeColumn = 1;
    ASSERT_EQ(localList.Columns->GetCaption(sizeColumn), "Size");
    // Calls the handler directly, so what is tested is the sorting behind a column click and not
    // the header's mouse handling.
    localList.OnColumnClick(&localList, sizeColumn);
    // Largest first: the size order of files.
    EXPECT_EQ(captions(localList), (QStringList{"[ .. ]", "img", "logo.gif", "index.html", "about.html"}));
    EXPECT_EQ(localList.Columns->GetSortBitmap(sizeColumn), hbUp);
}

TEST_F(Panels, CtrlFFindsARowAndEnterOpensIt)
{
    sendKey(&localList, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(localList.SearchEdit()->isVisible());
    // The capital finds "site", since the search ignores case.
    sendKey(&localList, 0, Qt::NoModifier, "S");
    EXPECT_EQ(localList.Items->GetCaption(localList.Items->GetSelected()), "site");
    sendKey(&localList, Qt::Key_Return);  // ends the search
    EXPECT_FALSE(localList.SearchEdit()->isVisible());
    sendKey(&localList, Qt::Key_Return);  // opens the found folder
    EXPECT_EQ(localNodes.CurrentNode()->GetCaption(), "site");
}

TEST_F(Panels, SelectingARowSetsTheSelectedNode)
{
    openByEnter(localList, "site");
    const int row = rowOf(localList, "logo.gif");
    localList.Items->SetSelected(row);
    // The root is asked, though the row belongs to the folder below it: the selected node is known
    // to the whole tree. It must be the very node that the list keeps for that row.
    EXPECT_EQ(home->GetSelected(), localList.NodeOf(row));
}

TEST_F(Panels, MouseExpansionOfTheTreeMakesTheChildItems)
{
    openByEnter(localList, "site");
    TSTBaseVNode *siteNode = localNodes.CurrentNode();
    auto *siteItem = static_cast<HTREEITEM>(siteNode->GetTreeItem());
    ASSERT_NE(siteItem, nullptr);
    TSTBaseVNode *img = siteNode->FindNodeByCaption("img");
    ASSERT_NE(img, nullptr);
    // Expanding from code never asks the node: no child items appear.
    localTree.Items->ExpandItem(siteItem, TVE_EXPAND);
    EXPECT_EQ(img->GetTreeItem(), nullptr);
    // Collapses the item again so that the click below opens it; on an expanded item the same
    // click would close it.
    localTree.Items->ExpandItem(siteItem, TVE_COLLAPSE);

    // The expand button is drawn in the indentation to the left of the item's rectangle, so half
    // an indentation to the left hits its middle. The press alone is enough, and no release is
    // sent.
    auto clickButton = [this](HTREEITEM item) {
        const QRect r = localTree.visualItemRect(item);
        const QPoint button(r.left() - localTree.indentation() / 2, r.center().y());
        QMouseEvent press(QEvent::MouseButtonPress, button, localTree.viewport()->mapToGlobal(button),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(localTree.viewport(), &press);
    };
    clickButton(siteItem);
    EXPECT_TRUE(siteItem->isExpanded());
    ASSERT_NE(img->GetTreeItem(), nullptr);
    EXPECT_EQ(siteItem->childCount(), 1);  // "img" only, no placeholder left
    EXPECT_EQ(localTree.Placeholder(), nullptr);

    auto *imgItem = static_cast<HTREEITEM>(img->GetTreeItem());
    // A folder is read only when it is first opened, so the click both reads "img" and expands its
    // item, even though it turns out to have no child folders.
    EXPECT_FALSE(img->IsRead());
    clickButton(imgItem);
    EXPECT_TRUE(img->IsRead());
    EXPECT_TRUE(imgItem->isExpanded());
    EXPECT_EQ(imgItem->childCount(), 0);  // a.png is a file: the tree shows folders
    EXPECT_EQ(localTree.Placeholder(), nullptr);
}

TEST_F(Panels, FreeingANodeDeletesItsTreeItem)
{
    openByEnter(localList, "site");
    TSTBaseVNode *siteNode = localNodes.CurrentNode();
    // Expanding through the node makes the child items, unlike ExpandItem on the tree, so "img"
    // has its item without a mouse click.
    siteNode->Expand();
    TSTBaseVNode *img = siteNode->FindNodeByCaption("img");
    ASSERT_NE(img->GetTreeItem(), nullptr);
    auto *siteItem = static_cast<HTREEITEM>(siteNode->GetTreeItem());
    EXPECT_EQ(siteItem->childCount(), 1);
    // From here on img points to a freed node. The check below looks the folder up again by
    // caption, while siteItem stays valid because only the children were replaced.
    ASSERT_TRUE(siteNode->Refresh());
    // The children were freed and read again: new nodes, new items, no stale ones.
    EXPECT_EQ(siteItem->childCount(), 1);
    EXPECT_EQ(static_cast<HTREEITEM>(siteNode->FindNodeByCaption("img")->GetTreeItem()), siteItem->child(0));
}

// The panel's tree goes (a new root) while its list shows a folder with a
// row selected: the rows go with their nodes, and the new root's first
// listing, which reads the selection before it sorts, reaches no freed node.
TEST_F(Panels, ANewRootAfterTheShownTreeWentListsWithoutItsRows)
{
    openByEnter(localList, "site");
    localList.Items->SetSelected(rowOf(localList, "logo.gif"));
    delete home;
    // The pointer is cleared at once, as the deleted root must not be reached before the new one
    // is assigned.
    home = nullptr;
    EXPECT_EQ(localList.Items->Count, 0);
    home = new TSTDesktopVNode(&localNodes, nullptr, -1, local.path() + "/site", false);
    home->InitRoot();
    localNodes.SetCurrentRoot(home);
    ASSERT_TRUE(home->Execute());
    // The new root is the "site" folder itself, so its listing has no parent link.
    EXPECT_EQ(captions(localList), (QStringList{"img", "about.html", "index.html", "logo.gif"}));
    // Matching captions alone could hide a stale node. Each row must lead to the node that the new
    // root finds under the same caption.
    for (int i = 0; i < localList.Items->Count; ++i)
        EXPECT_EQ(localList.NodeOf(i), home->FindNodeByCaption(localList.Items->GetCaption(i)));
}

TEST_F(Panels, DragAFileAcrossTransfersIt)
{
    openByEnter(localList, "site");
    openByEnter(siteList, "www");
    // The FTP panel must stand in "www" before the drop, since its current folder decides where
    // the upload goes.
    ASSERT_EQ(siteNodes.CurrentNode()->GetName(), "/www/");
    QString droppedOn;
    siteList.OnDragDrop = [&](TSTCustomListView *target, QObject *source, int item) {
        // The event hands over a plain QObject. The casts go down one class at a time and are
        // unchecked; they hold because localList is the source of this drop.
        auto *from = static_cast<TSTVirtualListView *>(static_cast<TSTCustomListView *>(source));
        droppedOn = item < 0 ? QString() : target->Items->GetCaption(item);
        auto *folder = static_cast<TSTBaseFilesVNode *>(from->Nodes->CurrentNode());
        // The upload goes into the folder the FTP panel shows.
        folder->CopyFiles(static_cast<TSTNodeListView *>(from),
                          static_cast<TSTBaseFilesVNode *>(siteNodes.CurrentNode()), hc_Selected);
        // The copy leaves the target folder to be read again: the panel shows it anew.
        siteNodes.Refresh(nullptr);
    };
    // The copy takes the rows selected in the source list, so the selection decides what is sent,
    // not the drop position.
    localList.Items->SetSelected(rowOf(localList, "logo.gif"));
    // The drop lands on empty space below the rows.
    ASSERT_TRUE(siteList.DropFrom(&localList, QPoint(10, siteList.viewport()->height() - 2)));
    EXPECT_TRUE(droppedOn.isEmpty());
    EXPECT_EQ(readFile(remote.path() + "/www/logo.gif"), patternBytes(4000, 3)) << errors.join('\n').toStdString();
    // Together with the check before it, this shows that the file went into "www" and not into the
    // server's root.
    EXPECT_FALSE(QFile::exists(remote.path() + "/logo.gif"));
    EXPECT_NE(rowOf(siteList, "logo.gif"), -1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(Panels, DropRefusedByTheDragOverHandlerDoesNothing)
{
    int drops = 0;
    siteList.OnDragOver = [](TSTCustomListView *, QObject *, int, bool &accept) { accept = false; };
    siteList.OnDragDrop = [&](TSTCustomListView *, QObject *, int) { ++drops; };
    EXPECT_FALSE(siteList.DropFrom(&localList, QPoint(5, 5)));
    // A null source is refused as well. In both cases DropFrom answers false and OnDragDrop is not
    // raised.
    EXPECT_FALSE(siteList.DropFrom(nullptr, QPoint(5, 5)));
    EXPECT_EQ(drops, 0);
}

} // namespace
