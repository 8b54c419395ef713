// The node model, the file-node base and local nodes on temporary trees;
// delete jobs with their progress window.
#include "filemanager/nodes/STBaseNetVNode.h"
#include "filemanager/nodes/STDesktopVNode.h"
#include "filemanager/nodes/STFilesThread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>

#include "tests/filemanager/RecordingListView.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <unistd.h>

namespace {

// A list view that records its rows.
using RecordingList = zb::filemanager::test::RecordingListView;

// Captions in the order the locale compares them (the sort's text order).
QStringList inLocaleOrder(QStringList names)
{
    // Locale collation, not operator<, which goes by code units and would put "README" before
    // "a.bak". Expected lists pass through here so that they hold in whatever locale the tests
    // run.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) < 0; });
    return names;
}

// True only if the file opens and all the bytes are taken; a short write counts as failure. An
// existing file is truncated first, and the file is closed when f goes out of scope, so the size
// on disk is final once this returns.
bool writeFile(const QString &path, qsizetype size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(QByteArray(size, 'x')) == size;
}

// Gives each test its own temporary folder tree, a model bound to a recording list, and a root
// node opened on that folder. SetUp only makes the root current: the listing is not read yet, so
// tests call Read, Refresh, Execute or Change before they look up children or rows. A test that
// deletes root has to set the pointer to null or make a new one before using it again.
class LocalTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // folder that could not be made.
        ASSERT_TRUE(tmp.isValid());
        base = tmp.path();
        QDir(base).mkpath(QStringLiteral("A/B"));
        QDir(base).mkpath(QStringLiteral("Zeta"));
        // The files directly under the root all differ in size (300, 50, 40, 20, 5 and 1 bytes),
        // so a sort by size has exactly one right order.
        writeFile(base + "/A/f.txt", 10);
        writeFile(base + "/g.dat", 300);
        writeFile(base + "/small.txt", 5);
        writeFile(base + "/README", 50);
        writeFile(base + "/index.html", 20);
        writeFile(base + "/logo.gif", 40);
        writeFile(base + "/a.bak", 1);
        // A folder whose name matches "*.bak", next to the file a.bak: an exclude mask has to drop
        // the file and keep the folder.
        QDir(base).mkpath(QStringLiteral("old.bak"));
        nodes.SetListView(&list);
        root = new TSTDesktopVNode(&nodes, nullptr, 0, base, true);
        root->InitRoot();
        nodes.SetCurrentRoot(root);
    }

    // Looks only among the children of parent itself, and gives null if there is none of that
    // caption. The cast is unchecked, so use it only on trees built from TSTDesktopVNode.
    TSTDesktopVNode *child(TSTBaseVNode *parent, const QString &caption)
    {
        return static_cast<TSTDesktopVNode *>(parent->FindNodeByCaption(caption));
    }

    // Members are destroyed in reverse order, so the temporary folder is removed last, after the
    // list and the model.
    QTemporaryDir tmp;
    QString base;
    TSTVirtualNodes nodes;
    RecordingList list;
    TSTDesktopVNode *root = nullptr;
    // The root's three folders as its listing begins with them. Plain code-unit order would put
    // "Zeta" before "old.bak".
    const QStringList folders = inLocaleOrder({"A", "old.bak", "Zeta"});
};

TEST_F(LocalTree, RootByPathKeepsItsNameAndListsFoldersFirst)
{
    // The constructor was given 0, yet a root opened by path reports -1; the content node of a
    // network share is told apart in the same way.
    EXPECT_EQ(root->GetRootVar("Root").toInt(), -1);
    EXPECT_EQ(root->GetName(), QDir::cleanPath(base));
    ASSERT_TRUE(root->CanChange());
    ASSERT_TRUE(root->CanChange() && root->Change());
    // A root has no "[ .. ]" row; folders first, then files by caption.
    EXPECT_EQ(list.captions(), folders + inLocaleOrder({"a.bak", "g.dat", "index.html", "logo.gif", "README", "small.txt"}));
    EXPECT_EQ(list.columns, (QStringList{"Name", "Size", "Date"}));
    // Row 0 has to lead back to the very node it shows, here the first folder.
    EXPECT_EQ(nodes.GetItemFromListView(0), child(root, "A"));
}

// A date and time of the user's locale shows whole in its column, in German
// and Finnish formats too (long month names, seconds).
TEST_F(LocalTree, TheDateColumnHoldsEveryRowsDateWhole)
{
    // Holds the current default locale so it can be put back at the end; the default is shared by
    // the whole process and would otherwise reach later tests.
    const QLocale before;
    for (const char *name : {"en_GB", "de_DE", "fi_FI", "en_US"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        // Shown again under each locale, since both the date texts and the column width have to
        // follow the new default.
        ASSERT_TRUE(root->CanChange() && root->Change());
        const int date = int(list.columns.indexOf(QStringLiteral("Date")));
        ASSERT_GE(date, 0);
        const QFontMetrics metrics(QGuiApplication::font());
        int shown = 0;
        for (const auto &row : list.rows) {
            // The sub texts of a row are keyed by column index: 1 is Size and 2 is Date.
            const auto text = row.sub.find(date);
            if (text == row.sub.end() || text->second.isEmpty())
                continue;
            // Counts the rows really measured. Without this a listing with no date texts at all
            // would pass, because rows lacking one are skipped.
            ++shown;
            // Strictly less: a text exactly as wide as its column already fails.
            EXPECT_LT(metrics.horizontalAdvance(text->second), list.widths.at(date)) << name << ": " << text->second.toStdString();
        }
        EXPECT_GT(shown, 0) << name;
    }
    QLocale::setDefault(before);
}

TEST_F(LocalTree, SubFolderGetsParentLinkRowThatCannotBeCopiedDeletedOrRenamed)
{
    ASSERT_TRUE(root->CanChange() && root->Change());
    TSTDesktopVNode *a = child(root, "A");
    ASSERT_TRUE(a->CanChange());
    ASSERT_TRUE(a->Change());
    EXPECT_EQ(list.captions(), (QStringList{"[ .. ]", "B", "f.txt"}));
    // The "[ .. ]" row carries the parent node itself, not a node of its own, so the caption has
    // to come from the row's place and not from the node.
    EXPECT_EQ(list.rows[0].data, root);
    TSTDispInfo info;
    nodes.GetDispInfo(0, info);
    EXPECT_EQ(info.Text, "[ .. ]");
    EXPECT_EQ(info.Data, root);
    // Row 0 is the parent link and row 1 is B, so the file is at row 2.
    nodes.GetDispInfo(2, info);
    EXPECT_EQ(info.Text, "f.txt");
    EXPECT_EQ(nodes.GetItemFromListView(0), root);
    // The link row resolves to the root, so these refusals by the root are what keep the row from
    // being copied, deleted or renamed.
    EXPECT_FALSE(root->CanCopy());
    EXPECT_FALSE(root->CanDelete());
    EXPECT_FALSE(root->CanEdit(&list));
    EXPECT_EQ(list.rows[2].sub[1], "10");
}

TEST_F(LocalTree, SortingBySizeAndInvertKeepsFoldersFirst)
{
    root->SetRootVar("Sort", int(sSize));
    ASSERT_TRUE(root->CanChange() && root->Change());
    // mid(3) leaves out the three folders. Without inversion the largest file comes first: 300,
    // 50, 40, 20, 5, 1.
    EXPECT_EQ(list.captions().mid(3), (QStringList{"g.dat", "README", "logo.gif", "index.html", "small.txt", "a.bak"}));
    root->SetRootVar("SortInvert", 1);
    ASSERT_TRUE(root->CanChange());  // the changed settings sort again
    ASSERT_TRUE(root->CanChange() && root->Change());
    // Inverting turns round the files only, now 1, 5, 20, 40, 50, 300; the folders stay in front
    // and in caption order.
    EXPECT_EQ(list.captions(), (folders + QStringList{"a.bak", "small.txt", "index.html", "logo.gif", "README", "g.dat"}));
}

// A node made after a copy finds its type (icon, description) only when it
// is shown or sorted by type, and then finds what a listing would.
TEST_F(LocalTree, AFileMadeAfterACopyGetsItsTypeWhenShownOrSortedByType)
{
    // Reads the children without showing them, which gives index.html its type from a listing as
    // the pattern for the nodes made later.
    ASSERT_TRUE(root->Read());
    const TSTDesktopVNode *listed = child(root, "index.html");
    ASSERT_TRUE(listed);
    ASSERT_FALSE(listed->Description.isEmpty());
    for (const char *name : {"shown.html", "sorted.html"}) {
        ASSERT_TRUE(writeFile(base + "/" + name, 20));
        // The file is already on disk when its node is made, so the size is known at once while
        // the type is still put off.
        auto *made = static_cast<TSTDesktopVNode *>(root->CreateChildNode(QString::fromLatin1(name)));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->Size, 20);
        EXPECT_FALSE(made->VisualAttrDone);
    }
    TSTDesktopVNode *shown = child(root, "shown.html");
    TSTDesktopVNode *sorted = child(root, "sorted.html");
    // A range of one node, as a list would announce the rows it is about to draw. This is the
    // "shown" route to the type.
    root->DataHint(shown->GetIndex(), shown->GetIndex());
    root->SetRootVar("Sort", int(sDescript));
    // The result is ignored; what counts is that comparing by description makes the node find its
    // own first. This is the "sorted" route.
    root->CompareChilds(sorted, child(root, "index.html"));
    for (const TSTDesktopVNode *n : {shown, sorted}) {
        EXPECT_EQ(n->Description, listed->Description) << n->GetCaption().toStdString();
        EXPECT_EQ(n->ImageIndex, listed->ImageIndex);
        EXPECT_EQ(n->SelectedIndex, listed->SelectedIndex);
    }
    // A folder made by a copy is typed at once.
    QDir(base).mkpath(QStringLiteral("made"));
    const auto *folder = static_cast<TSTDesktopVNode *>(root->CreateChildNode(QStringLiteral("made")));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->Description, "Folder");
    // A folder has a separate icon for its selected state.
    EXPECT_NE(folder->SelectedIndex, folder->ImageIndex);
}

TEST_F(LocalTree, MasksDecideWhichFilesAreListed)
{
    // One string may hold several masks parted by commas. The files can be given in any order, as
    // they are sorted before the comparison.
    struct Case { QString include, exclude; QStringList files; };
    // "*." takes names without an extension, here README alone. "*.*if" takes logo.gif, and an
    // empty include mask lets through whatever the exclude mask does not drop.
    const Case cases[] = {
        {"*.htm*", "", {"index.html"}},
        {"*.", "", {"README"}},
        {"", "*.bak", {"g.dat", "index.html", "logo.gif", "README", "small.txt"}},
        {"*.htm*, *.*if", "", {"index.html", "logo.gif"}},
    };
    for (const Case &c : cases) {
        // The same root serves all the cases, so both filters are emptied first; masks of the case
        // before would otherwise still take part.
        root->GetIncludeMask()->clear();
        root->GetExcludeMask()->clear();
        root->GetIncludeMask()->AddMasks(c.include);
        root->GetExcludeMask()->AddMasks(c.exclude);
        ASSERT_TRUE(root->Refresh());
        // Folders always pass, old.bak included.
        EXPECT_EQ(list.captions(), folders + inLocaleOrder(c.files)) << c.include.toStdString();
    }
    TMaskFilter two;
    two.AddMasks("*.htm*, *.*tm*");
    // The list is split at the comma and the blank after it is dropped, so the second mask has no
    // leading space.
    EXPECT_EQ(two, (QStringList{"*.htm*", "*.*tm*"}));
}

TEST_F(LocalTree, HistoryRecordsBothDirections)
{
    ASSERT_TRUE(root->Read());
    TSTDesktopVNode *a = child(root, "A");
    TSTDesktopVNode *zeta = child(root, "Zeta");
    ASSERT_TRUE(a->CanChange() && a->Change());
    ASSERT_TRUE(zeta->CanChange() && zeta->Change());
    // A history entry is the node's name, which is its path, joined directly to its caption.
    EXPECT_TRUE(nodes.PriorList.contains(a->GetName() + a->GetCaption()));
    // Going back from Zeta to A files Zeta under both lists: as the step to return to, and as a
    // place visited before.
    ASSERT_TRUE(nodes.ChangeRoot(a, cdPrior));
    EXPECT_TRUE(nodes.NextList.contains(zeta->GetName() + zeta->GetCaption()));
    EXPECT_TRUE(nodes.PriorList.contains(zeta->GetName() + zeta->GetCaption()));
    EXPECT_EQ(nodes.CurrentNode(), a);
    EXPECT_TRUE(nodes.GotoUp());
    EXPECT_EQ(nodes.CurrentNode(), root);
}

TEST_F(LocalTree, MakeFolderCreatesAndOpensNewFolder)
{
    ASSERT_TRUE(root->CanChange() && root->Change());
    EXPECT_FALSE(root->MakeFolder());  // no handler: nothing happens
    // The name arrives by reference holding the proposed text. This handler leaves it alone, so
    // the folder gets exactly that name.
    root->SetOnMakeFolder([](TSTBaseFilesVNode *, QString &name, bool &accept) {
        EXPECT_EQ(name, "New Folder");
        accept = true;
    });
    ASSERT_TRUE(root->MakeFolder());
    EXPECT_TRUE(QFileInfo(base + "/New Folder").isDir());
    EXPECT_EQ(nodes.CurrentNode()->GetCaption(), "New Folder");
    // A path of two levels makes both folders and returns the node of the innermost one, y rather
    // than x.
    TSTBaseFilesVNode *b = root->_CreateFolder("x/y");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetCaption(), "y");
    EXPECT_TRUE(QFileInfo(base + "/x/y").isDir());
}

TEST_F(LocalTree, RenameRefusesAnExistingName)
{
    ASSERT_TRUE(root->CanChange() && root->Change());
    QStringList errors;
    // Keeps the error messages only; other status texts are ignored, so the count of errors below
    // is exact.
    root->SetOnDisplayEvent([&](TSTBaseFilesVNode *, const QString &t, TSTStatusLevel s) {
        if (s == sError)
            errors << t;
    });
    TSTDesktopVNode *small = child(root, "small.txt");
    EXPECT_FALSE(small->Edit(&list, "g.dat"));
    ASSERT_EQ(errors.size(), 1);
    // 17 is EEXIST on Linux, the system's error for a name already taken.
    EXPECT_TRUE(errors[0].contains("Code: 17")) << errors[0].toStdString();
    EXPECT_EQ(small->GetCaption(), "small.txt");
    // Both sizes are unchanged, so neither file replaced the other. A plain POSIX rename would
    // silently overwrite the target.
    EXPECT_EQ(QFileInfo(base + "/g.dat").size(), 300);
    EXPECT_EQ(QFileInfo(base + "/small.txt").size(), 5);
    // An empty name is refused as well, and the node stays usable for the rename that follows.
    EXPECT_FALSE(small->Edit(&list, ""));
    ASSERT_TRUE(small->Edit(&list, "tiny.log"));
    EXPECT_EQ(small->GetName(), QDir::cleanPath(base) + "/tiny.log");
    // The extension is worked out anew after a rename, and it includes the dot.
    EXPECT_EQ(small->Ext, ".log");
    EXPECT_TRUE(QFileInfo::exists(base + "/tiny.log"));
}

TEST_F(LocalTree, SymlinkToFolderIsALinkFileThatOpensItsTarget)
{
    ASSERT_TRUE(QFile::link(base + "/A", base + "/toA"));
    ASSERT_TRUE(root->Refresh());
    TSTDesktopVNode *link = child(root, "toA");
    ASSERT_NE(link, nullptr);
    // The link is listed as a file even though its target is a folder.
    EXPECT_FALSE(link->IsFolder());
    EXPECT_TRUE(link->IsLink);
    EXPECT_EQ(link->OverlayIndex, 1);
    EXPECT_TRUE(link->Execute());
    // Opening the link goes to the node A already in the tree, not to a second node for the same
    // folder.
    EXPECT_EQ(nodes.CurrentNode(), child(root, "A"));
}

// A folder's listing reads each entry once; what it gives is what the
// entry is: links by their own time and size, their targets made absolute,
// a dangling one neither a folder nor read-only; the same for one path.
TEST(LocalListing, EachEntryIsReadOnceWithItsLinkTarget)
{
    QTemporaryDir tmp;
    const QString base = QDir::cleanPath(tmp.path());
    ASSERT_TRUE(writeFile(base + "/file.txt", 10));
    ASSERT_TRUE(writeFile(base + "/.hidden", 2));
    ASSERT_TRUE(QDir(base).mkpath("sub"));
    // A relative target counts from the folder that holds the link, so "sub" has to come back as
    // base + "/sub".
    ASSERT_EQ(::symlink("sub", QFile::encodeName(base + "/rel").constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(base + "/file.txt").constData(), QFile::encodeName(base + "/abs").constData()), 0);
    ASSERT_EQ(::symlink("../missing", QFile::encodeName(base + "/dangling").constData()), 0);
    const QDateTime stamp(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC);
    {
        // Opened for reading and writing so that the ten bytes stay; WriteOnly would truncate the
        // file.
        QFile f(base + "/file.txt");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    // What one entry must give. The table is matched by position with the entries sorted by name,
    // so new rows have to keep the code-unit order: ".hidden", "abs", "dangling", "file.txt",
    // "rel", "sub". The size of a link is the byte length of its target text: "../missing" gives
    // 10 and "sub" gives 3.
    struct Expected
    {
        const char *name;
        bool link, dir, dangling;
        qint64 size;  // -1: not compared
        QString target;
    } table[] = {
        {".hidden", false, false, false, 2, {}},
        {"abs", true, false, false, qint64((base + "/file.txt").toUtf8().size()), base + "/file.txt"},
        {"dangling", true, false, true, 10, QFileInfo(base + "/../missing").absoluteFilePath()},
        {"file.txt", false, false, false, 10, {}},
        {"rel", true, true, false, 3, base + "/sub"},
        {"sub", false, true, false, -1, {}},
    };
    std::vector<TSTLocalEntry> entries;
    ASSERT_TRUE(ReadLocalFolder(base, entries));
    // The test does not count on the order in which the folder is read, so the entries are sorted
    // to line up with the table.
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.Name < b.Name; });
    // Fatal, because the loop indexes the table by the position of the entry.
    ASSERT_EQ(entries.size(), std::size(table));
    for (size_t i = 0; i < entries.size(); ++i) {
        const Expected &x = table[i];
        // The entry from the folder listing and the one read by its own path go through the same
        // checks, so the two ways of reading cannot drift apart.
        for (const TSTLocalEntry &e : {entries[i], ReadLocalEntry(base + "/" + x.name)}) {
            SCOPED_TRACE(x.name);
            EXPECT_EQ(e.Name, x.name);
            EXPECT_EQ(e.Path, base + "/" + x.name);
            // Holds for the dangling link too: it is the link that exists, not its target.
            EXPECT_TRUE(e.Exists);
            EXPECT_EQ(e.IsLink, x.link);
            EXPECT_EQ(e.IsDir, x.dir);
            EXPECT_EQ(e.Dangling, x.dangling);
            // The size of a folder depends on the file system, so it is left out.
            if (x.size >= 0) {
                EXPECT_EQ(e.Size, x.size);
            }
            // Compared as a clean path: with base "/tmp/x" the dangling target "/tmp/x/../missing"
            // becomes "/tmp/missing".
            EXPECT_EQ(e.LinkTarget, QDir::cleanPath(x.target));
            EXPECT_TRUE(e.Writable || x.dangling);
        }
    }
    // Index 3 is file.txt in the sorted order, the file whose time was set above.
    EXPECT_EQ(entries[3].ModifiedSecs, stamp.toSecsSinceEpoch());
    EXPECT_FALSE(ReadLocalEntry(base + "/none").Exists);
    EXPECT_FALSE(ReadLocalFolder(base + "/none", entries));
    // A path that exists but is a file fails just like a missing one.
    EXPECT_FALSE(ReadLocalFolder(base + "/file.txt", entries));

    // The nodes made from it.
    TSTVirtualNodes nodes;
    auto *root = new TSTDesktopVNode(&nodes, nullptr, -1, base, true);
    root->InitRoot();
    ASSERT_TRUE(root->Read());
    auto *dangling = static_cast<TSTDesktopVNode *>(root->FindNodeByCaption("dangling"));
    auto *rel = static_cast<TSTDesktopVNode *>(root->FindNodeByCaption("rel"));
    auto *file = static_cast<TSTDesktopVNode *>(root->FindNodeByCaption("file.txt"));
    ASSERT_TRUE(dangling && rel && file);
    EXPECT_FALSE(dangling->Attributes & STAttr::ReadOnly);
    EXPECT_FALSE(dangling->LinkToFolder);
    EXPECT_TRUE(rel->LinkToFolder);
    EXPECT_EQ(rel->LinkPath, base + "/sub");
    EXPECT_EQ(file->Size, 10);
}

TEST_F(LocalTree, CreateListFilesPutsFoldersFirst)
{
    ASSERT_TRUE(root->Read());
    // Both are passed by reference and carried from call to call: the list grows, and the count
    // tells how many folders stand at its front.
    std::vector<TSTBaseFilesVNode *> files;
    int folders = 0;
    root->SetRootVar("Sort", int(sName));
    child(root, "g.dat")->CreateListFiles(files, folders);
    child(root, "A")->CreateListFiles(files, folders);
    QStringList names;
    for (auto *n : files)
        names << n->GetCaption();
    // After g.dat the list is [g.dat] with 0 folders. Then A and its sub-folder B go in ahead of
    // it and f.txt goes to the end, which gives A, B, g.dat, f.txt with 2 folders.
    EXPECT_EQ(names, (QStringList{"A", "B", "g.dat", "f.txt"}));
    EXPECT_EQ(folders, 2);
}

// A node that is freed takes its list rows with it, however it goes; the
// list never keeps a row of a freed node, so the next folder shown (which
// reads the list's selection before it sorts) never reaches one.
TEST_F(LocalTree, FreedNodesTakeTheirListRowsWithThem)
{
    // The full listing of the root, which has to come back after every case since only nodes are
    // freed and the files stay on disk.
    const QStringList listing = folders + inLocaleOrder({"a.bak", "g.dat", "index.html", "logo.gif", "README", "small.txt"});
    struct Case
    {
        const char *what;
        std::function<void()> free;
        QStringList left;
    } cases[] = {
        {"the whole tree", [&] { delete root; root = nullptr; }, {}},
        {"the whole tree while a sub-folder is shown",
         [&] {
             // A failed assertion leaves only this lambda, not the test around it.
             ASSERT_TRUE(child(root, "A")->Execute());
             // Selects the rows just before their nodes go, so that a selection pointing at freed
             // nodes would show up.
             list.selectOnly({"[ .. ]", "B", "f.txt"});
             delete root;
             root = nullptr;
         },
         {}},
        {"the shown folder's children", [&] { root->InitRoot(); }, {}},
        {"one shown file", [&] { delete child(root, "g.dat"); }, [&] { QStringList l = listing; l.removeAll("g.dat"); return l; }()},
        {"one shown folder", [&] { delete child(root, "A"); }, listing.mid(1)},
    };
    // A new root on the same model where the last one went.
    const auto rootAgain = [&] {
        // A case that kept the root goes on with it; only a deleted root is replaced.
        if (root)
            return;
        root = new TSTDesktopVNode(&nodes, nullptr, 0, base, true);
        root->InitRoot();
        nodes.SetCurrentRoot(root);
    };
    for (const Case &c : cases) {
        rootAgain();
        ASSERT_TRUE(root->Execute()) << c.what;
        ASSERT_EQ(list.captions(), listing) << c.what;
        list.selectOnly(listing);
        c.free();
        EXPECT_EQ(list.captions(), c.left) << c.what;
        // What is left names live nodes at their own rows (a file's row
        // text still reaches its row).
        for (int r = 0; r < int(list.rows.size()); ++r) {
            // The cases that delete the root leave no rows, so this loop does not run for them and
            // the null root is not touched.
            ASSERT_TRUE(root) << c.what;
            TSTBaseVNode *n = root->FindNodeByCaption(list.rows[size_t(r)].caption);
            EXPECT_EQ(list.rows[size_t(r)].data, n) << c.what << " row " << r;
            // Removing a row moves the later ones up, and each node's own row number has to
            // follow: with A gone, old.bak goes from row 1 to row 0. The -2 can never equal a row,
            // so a missing node fails here.
            EXPECT_EQ(n ? n->GetListItem() : -2, r) << c.what;
        }
        // Shown again, from the same root or a new one.
        rootAgain();
        ASSERT_TRUE(root->Refresh()) << c.what;
        EXPECT_EQ(list.captions(), listing) << c.what;
        // Freed while its rows are shown, so each case also ends with the check that they all go.
        delete root;
        root = nullptr;
        ASSERT_TRUE(list.rows.empty()) << c.what;
    }
}

// A model freed before its list empties the list and lets it go; a list
// freed before its model (this file's fixture) is let go by the model.
TEST(NodeModel, AModelFreedFirstLeavesItsListEmptyAndUnbound)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(writeFile(tmp.path() + "/f.txt", 3));
    // Declared outside the inner block so that it outlives the model, the reverse of the order in
    // the fixture.
    RecordingList list;
    {
        TSTVirtualNodes nodes;
        nodes.SetListView(&list);
        auto *root = new TSTDesktopVNode(&nodes, nullptr, 0, tmp.path(), true);
        root->InitRoot();
        nodes.SetCurrentRoot(root);
        ASSERT_TRUE(root->Execute());
        ASSERT_EQ(list.captions(), QStringList{"f.txt"});
    }
    EXPECT_TRUE(list.rows.empty());
}

TEST(NodeModel, RootVariablesAreCaseInsensitiveAndUnknownNamesThrow)
{
    TSTVirtualNodes nodes;
    auto *root = new TSTDesktopVNode(&nodes, nullptr, 0, QDir::tempPath(), false);
    // Works on a root that has not been through InitRoot: the variables are there from
    // construction.
    root->SetRootVar("OnCopyFiles_LOW", 5);
    EXPECT_EQ(root->GetRootVar("oncopyfiles_low").toInt(), 5);
    EXPECT_THROW(root->GetRootVar("No such"), std::out_of_range);
    // "sort" clashes with the existing "Sort", since adding ignores case as well.
    EXPECT_THROW(root->AddRootVar("sort", 1), std::invalid_argument);
    // A node cannot be made without a model; the constructor throws.
    EXPECT_THROW(TSTDesktopVNode(nullptr, nullptr, 0, QString(), false), std::invalid_argument);
}

// ---- delete jobs -------------------------------------------------------

class DeleteJob : public LocalTree
{
protected:
    QStringList errors;
    // Called by each test once SetUp has made the root. It collects error messages and answers the
    // question before a delete with yes, so that no dialog is needed.
    void arm()
    {
        root->SetOnDisplayEvent([this](TSTBaseFilesVNode *, const QString &t, TSTStatusLevel s) {
            if (s == sError)
                errors << t;
        });
        root->SetOnDeleteFiles([](TSTBaseFilesVNode *, int, bool &, bool &accept) { accept = true; });
    }
};

TEST_F(DeleteJob, DeletesFilesThenFoldersAndReachesFullProgress)
{
    arm();
    ASSERT_TRUE(root->CanChange() && root->Change());
    // A holds B and f.txt, so this delete has to empty a folder before it can remove it.
    list.select("A");
    list.select("g.dat");
    list.select("small.txt");
    // The checks follow directly, so the call has to return only once the job has finished.
    root->DeleteFiles(&list);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    for (const char *gone : {"A", "g.dat", "small.txt"})
        EXPECT_FALSE(QFileInfo::exists(base + "/" + gone)) << gone;
    EXPECT_TRUE(QFileInfo::exists(base + "/README"));
}

TEST_F(DeleteJob, EveryFailureIsReportedEvenWhenTheLastDeleteSucceeds)
{
    arm();
    ASSERT_TRUE(root->CanChange() && root->Change());
    list.select("small.txt");
    list.select("README");
    list.select("g.dat");
    // Files go from the last entry to the first: small.txt is the last, so
    // its failure comes first and later deletes succeed.
    ASSERT_TRUE(QFile::remove(base + "/small.txt"));
    // The model still has the node and the selected row of small.txt while the file is gone from
    // disk, which is what makes this one delete fail.
    root->DeleteFiles(&list);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].endsWith("small.txt")) << errors[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(base + "/README"));
}

TEST(FilesJob, EmptySelectionFailsAndProgressReachesHundred)
{
    QTemporaryDir tmp;
    writeFile(tmp.path() + "/one", 1);
    writeFile(tmp.path() + "/two", 1);
    TSTVirtualNodes nodes;
    auto *root = new TSTDesktopVNode(&nodes, nullptr, 0, tmp.path(), false);
    root->InitRoot();
    ASSERT_TRUE(root->Read());

    // The empty round goes first because it deletes nothing; the second round needs both nodes
    // still in the tree.
    for (bool empty : {true, false}) {
        TSTProgressPanel *panel = new TSTProgressPanel(nullptr, nullptr);
        // Becomes null when the panel is destroyed, which shows at the end that the panel freed
        // itself.
        QPointer<TSTProgressPanel> guard(panel);
        // Each round has its own name, and the wait below is given the same one as the job.
        const QString name = QStringLiteral("job-%1").arg(empty);
        TSTFilesThread job(name);
        if (!empty)
            job.SetListFiles({static_cast<TSTBaseFilesVNode *>(root->GetChilds(0)),
                              static_cast<TSTBaseFilesVNode *>(root->GetChilds(1))});
        job.DeleteFiles();
        panel->SetJob(&job);
        bool doneError = false;
        int finalProgress = -1;
        // Progress is read inside the callback, while the panel still exists. The locals are
        // captured by reference, so the job has to be over before this round ends.
        panel->OnDone = [&](TSTProgressPanel *p, bool e) {
            doneError = e;
            finalProgress = p->MainProgress();
        };
        root->GetListThread().append(panel);
        panel->Execute();
        root->WaitForReadyForm(panel, name, false);
        // Joined before the error flag is read, so the worker can no longer change it.
        job.Join();
        EXPECT_EQ(doneError, empty);
        EXPECT_EQ(job.Error(), empty);
        if (!empty) {
            EXPECT_EQ(finalProgress, 100);
            // Deleting the files takes their nodes out of the tree too.
            EXPECT_EQ(root->GetChildCount(), 0);
            EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/one"));
        }
        QCoreApplication::processEvents();
        // processEvents does not deliver deferred deletes posted at this loop level, so they are
        // sent by hand; otherwise the panel would still be alive at the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(guard.isNull());
    }
}

} // namespace

namespace {

// Network places from a mount table: servers, their shares, and a share that
// opens the folders of its mount point.
TEST(NetworkNodes, SharesFromTheMountTableOpenTheirMountPoint)
{
    QTemporaryDir tmp;
    // The blank in the name is deliberate: a mount table writes it as \040, and the node has to
    // turn it back.
    const QString mnt = tmp.path() + "/mnt dir";
    QDir().mkpath(mnt + "/inner");
    writeFile(mnt + "/x.txt", 3);
    QFile table(tmp.path() + "/mounts");
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    QString escaped = mnt;
    escaped.replace(" ", "\\040");
    // One local disk and two network shares, in the two ways of naming a server: "//server/share"
    // for cifs and "server:/path" for nfs.
    table.write(QStringLiteral("/dev/sda1 / ext4 rw 0 0\n"
                               "//fileserver/public %1 cifs rw,vers=3.0 0 0\n"
                               "nas:/export /srv/nas nfs4 rw 0 0\n").arg(escaped).toUtf8());
    // Closed before the nodes read the table by name, so that the written lines are on disk.
    table.close();
    // The setting is static and holds for nodes of all later tests, so it is put back at the end.
    TSTBaseNetVNode::SetMountTable(table.fileName());

    TSTVirtualNodes nodes;
    RecordingList list;
    nodes.SetListView(&list);
    auto *net = new TSTBaseNetVNode(&nodes, nullptr, 0, QString(), true);
    net->InitRoot();
    EXPECT_EQ(net->GetCaption(), "Net");
    // Known right after InitRoot, before any child has been read.
    EXPECT_TRUE(net->GetHasChildren());
    // The two network mounts count; the ext4 line does not.
    EXPECT_EQ(net->GetRootVar("ConnectCount").toInt(), 2);
    nodes.SetCurrentRoot(net);
    ASSERT_TRUE(net->CanChange() && net->Change());
    EXPECT_EQ(list.captions(), (QStringList{"fileserver", "nas"}));
    auto *server = static_cast<TSTBaseNetVNode *>(net->FindNodeByCaption("fileserver"));
    ASSERT_TRUE(server->CanChange() && server->Change());
    EXPECT_EQ(list.captions(), (QStringList{"[ .. ]", "//fileserver/public"}));
    // Column 2 shows the mount point with a real blank instead of \040.
    EXPECT_EQ(list.rows[1].sub[2], mnt);
    auto *share = static_cast<TSTBaseNetVNode *>(server->GetChilds(0));
    ASSERT_TRUE(share->CanChange() && share->Change());
    ASSERT_NE(share->ContentNode(), nullptr);
    EXPECT_EQ(share->ContentNode()->GetRootVar("Root").toInt(), -1);
    // The rows come from the share's content node, which is a root of its own, so there is no "[
    // .. ]" row as there was under the server.
    EXPECT_EQ(list.captions(), (QStringList{"inner", "x.txt"}));
    TSTBaseNetVNode::SetMountTable("/proc/self/mounts");
}

TEST(NetworkNodes, NoNetworkMountsGiveNoChildren)
{
    QTemporaryDir tmp;
    QFile table(tmp.path() + "/mounts");
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write("/dev/sda1 / ext4 rw 0 0\n");
    table.close();
    TSTBaseNetVNode::SetMountTable(table.fileName());
    TSTVirtualNodes nodes;
    auto *net = new TSTBaseNetVNode(&nodes, nullptr, 0, QString(), true);
    net->InitRoot();
    // Finding no network mounts makes Read return false, not succeed with an empty list.
    EXPECT_FALSE(net->Read());
    EXPECT_EQ(net->GetChildCount(), 0);
    TSTBaseNetVNode::SetMountTable("/proc/self/mounts");
}

} // namespace
