// The uploader's source editor (the module Quendel, loaded as the uploader
// loads it) on local files: a file is saved in the charset it was read in,
// with its byte-order mark; what the editor cannot read faithfully is shown
// read-only and never written; "Save" and Ctrl+S save the text.
#include "filemanager/nodes/STDesktopVNode.h"
#include "filemanager/nodes/STVirtualNodes.h"
#include "filemanager/nodes/uEditorInterface.h"
#include "platform/ui/Dialogs.h"
#include "tests/filemanager/RecordingListView.h"
#include "tools/metaeditor/engine/PageDocument.h"

#include <Qsci/qsciscintilla.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace {

// The tests write page.html into a temporary folder, open it through a desktop node tree and the
// loaded editor, and compare the file's bytes afterwards. Message boxes are caught in a list, so a
// test can check that one came up, or that none did.
class Quendel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The hook answers each box with OK, so no dialog waits for a user. It captures this and
        // has to be removed before the fixture goes.
        zb::platform::SetDialogHook([this](const QString &Msg, zb::platform::TMsgDlgType, int) {
            boxes << Msg;
            return zb::platform::mrOk;
        });
        getEditor = QuendelLibrary::Load(QStringLiteral(ZB_BIN_DIR));
        ASSERT_NE(getEditor, nullptr);
    }
    // Runs even when SetUp or the test stopped at a fatal check, so the editor and the root may
    // still be null here.
    void TearDown() override
    {
        if (editor) {
            // Answers the close question with "close, do not save", so text a test left unsaved
            // does not hold up the clean-up.
            editor->SetOnCloseQuery([](IQuendel *, bool &CanClose, bool &CanSave) {
                CanClose = true;
                CanSave = false;
            });
            editor->CloseEditor();
            editor->Release();
        }
        delete root;
        // Removed last, so that a box shown while the editor closes is still caught.
        zb::platform::SetDialogHook(nullptr);
    }
    // Call it before open(), which looks the file up in the folder. The file object closes at the
    // end of the method, so the bytes are on disk by then.
    void write(const QByteArray &Bytes)
    {
        QFile f(dir.filePath(QStringLiteral("page.html")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Bytes);
    }
    QByteArray saved() const
    {
        QFile f(dir.filePath(QStringLiteral("page.html")));
        // The marker tells a file that cannot be opened from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The root runs first, so that the folder's nodes can be searched; then the editor gets the
    // file's node and is shown. The checks are EXPECT because fatal ones need a method that
    // returns nothing. The result is null if the form has no child "Source", which the callers
    // test.
    QsciScintilla *open()
    {
        nodes.SetListView(&list);
        root = new TSTDesktopVNode(&nodes, nullptr, -1, dir.path(), true);
        root->InitRoot();
        nodes.SetCurrentRoot(root);
        EXPECT_TRUE(root->Execute());
        TSTBaseVNode *file = root->FindNodeByCaption(QStringLiteral("page.html"));
        EXPECT_NE(file, nullptr);
        getEditor(&editor, qApp, &TfrmEditor::staticMetaObject);
        editor->SetFileNode(file);
        editor->ShowEditor(0);
        return editor->GetForm()->findChild<QsciScintilla *>(QStringLiteral("Source"));
    }

    QTemporaryDir dir;
    zb::filemanager::test::RecordingListView list;
    TSTVirtualNodes nodes;
    // Owned by the fixture: whoever deletes it earlier sets it to null, or TearDown would delete
    // it twice.
    TSTDesktopVNode *root = nullptr;
    TGetIQuendel getEditor = nullptr;
    IQuendel *editor = nullptr;
    QStringList boxes;
};

TEST_F(Quendel, FilesAreSavedInTheCharsetTheyWereReadIn)
{
    const QString text = QStringLiteral("<html><head><title>Grüße – Привет</title></head>\r\n<body>x</body></html>\r\n");
    // The first row splits its literal before the "e", because "\xDFe" would be read as one longer
    // hex number. The UTF-8 and UTF-16 rows start with their byte-order marks, EF BB BF and FF FE.
    struct Case
    {
        const char *what;
        QByteArray bytes;
        const char *charset;
    } cases[] = {
        {"Latin-1 without a declaration", "<p>Gr\xFC\xDF" "e\r\n</p>", "iso-8859-1"},
        {"windows-1251 declared", zb::metaeditor::Encode(u"<meta charset=windows-1251>" + text, QStringLiteral("windows-1251")), "windows-1251"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + text.toUtf8(), "utf-8"},
        {"UTF-16 with its mark", zb::metaeditor::EncodePage(text, QStringLiteral("utf-16le"), QByteArray("\xFF\xFE")), "utf-16le"},
    };
    for (const Case &c : cases) {
        write(c.bytes);
        QsciScintilla *source = open();
        ASSERT_NE(source, nullptr) << c.what;
        EXPECT_FALSE(source->isReadOnly()) << c.what;
        // No box may appear: these files can be kept faithfully, so the editor has nothing to warn
        // about.
        EXPECT_TRUE(boxes.isEmpty()) << c.what << boxes.join(u'|').toStdString();
        // The letter is stored differently by charset: FC in Latin-1, C3 BC in UTF-8, FC 00 in
        // UTF-16LE. A save in the wrong charset therefore changes the bytes.
        source->append(QStringLiteral("<!-- ü -->"));
        ASSERT_TRUE(editor->SaveFile()) << c.what;
        // The expected bytes are built from the original ones: their mark, their text as ReadPage
        // gives it, and the row's charset.
        const QByteArray bom = zb::metaeditor::ByteOrderMark(c.bytes);
        const zb::metaeditor::TPageText before = zb::metaeditor::ReadPage(c.bytes);
        EXPECT_EQ(saved(), zb::metaeditor::EncodePage(before.Text + QStringLiteral("<!-- ü -->"), QLatin1String(c.charset), bom))
            << c.what;
        editor->CloseEditor();
        editor->Release();
        // Cleared so that the next open() starts afresh and TearDown does not release the same
        // editor again.
        editor = nullptr;
        delete root;
        root = nullptr;
    }
}

TEST_F(Quendel, AFileThatCannotBeKeptIsShownReadOnlyAndNeverWritten)
{
    // The length is given because the data holds zero bytes, at which a plain string would end: 8
    // bytes of signature, 4 of length and 4 of chunk name make 16.
    const QByteArray binary("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    write(binary);
    QsciScintilla *source = open();
    ASSERT_NE(source, nullptr);
    // Fatal, since the next check reads the first box.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("read-only"))) << boxes[0].toStdString();
    EXPECT_TRUE(source->isReadOnly());
    // Lifts the lock of the text widget only, so the text can change. The file stays whole only if
    // SaveFile itself refuses to write.
    source->setReadOnly(false);
    source->append(QStringLiteral("x"));
    editor->SaveFile();
    EXPECT_EQ(saved(), binary);
}

TEST_F(Quendel, SaveAndCtrlSSaveTheText)
{
    write("<p>one</p>");
    QsciScintilla *source = open();
    ASSERT_NE(source, nullptr);
    QWidget *form = editor->GetForm();
    QAction *save = form->findChild<QAction *>(QStringLiteral("actSave"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->shortcut(), QKeySequence(QKeySequence::Save));
    source->append(QStringLiteral("<p>two</p>"));
    save->trigger();
    EXPECT_EQ(saved(), QByteArray("<p>one</p><p>two</p>"));
    // A save also clears the modified state; the same is checked after the shortcut.
    EXPECT_FALSE(editor->GetModified());

    // Qt matches shortcuts against the active window and the focus, so both are set before the key
    // is sent.
    QApplication::setActiveWindow(form);
    source->setFocus();
    source->append(QStringLiteral("<p>three</p>"));
    // The key goes to the text widget, as when a user types there, and has to reach the save
    // action from it.
    QTest::keyClick(source, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saved(), QByteArray("<p>one</p><p>two</p><p>three</p>"));
    EXPECT_FALSE(editor->GetModified());
}

// The panel's refresh frees the file's node while the editor is open: the
// editor answers the node read again for the same path, and with the tree
// gone no node at all, and saves to its file either way.
TEST_F(Quendel, TheFilesNodeFreedByARefreshLeavesTheEditorWorking)
{
    write("<p>one</p>");
    QsciScintilla *source = open();
    ASSERT_NE(source, nullptr);
    // The guard turns false once its node is freed, so the test can see that without touching the
    // dead node.
    const TSTNodeGuard first(editor->GetFileNode());
    ASSERT_TRUE(first);
    // Copied before the refresh, because the node cannot be asked afterwards.
    const QString path = first.get()->GetName();

    ASSERT_TRUE(root->Refresh());
    EXPECT_FALSE(first) << "a refresh makes every node of the folder anew";
    TSTBaseVNode *again = editor->GetFileNode();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetName(), path);
    EXPECT_EQ(editor->GetCaption(), QStringLiteral("page.html"));
    EXPECT_EQ(editor->GetFileName(), path);
    source->append(QStringLiteral("<p>two</p>"));
    ASSERT_TRUE(editor->SaveFile());
    EXPECT_EQ(saved(), QByteArray("<p>one</p><p>two</p>"));

    // The whole tree goes (the panel gets a new root).
    delete root;
    // With the tree gone the editor has only the path to go by: it still names, saves and reloads
    // the file. Null also keeps TearDown from deleting the root again.
    root = nullptr;
    EXPECT_EQ(editor->GetFileNode(), nullptr);
    EXPECT_EQ(editor->GetFileName(), path);
    source->append(QStringLiteral("<p>three</p>"));
    ASSERT_TRUE(editor->SaveFile());
    EXPECT_EQ(saved(), QByteArray("<p>one</p><p>two</p><p>three</p>"));
    ASSERT_TRUE(editor->Reload());
    // Reading the file again gives all three parts, so both saves, after the refresh and without a
    // tree, went to the same file.
    EXPECT_EQ(source->text(), QStringLiteral("<p>one</p><p>two</p><p>three</p>"));
}

} // namespace
