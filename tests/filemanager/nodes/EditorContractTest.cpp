// The editor contract, driven as the uploader drives it against a stub
// editor library loaded with dlopen: the calling order, the form class per
// extension, the close question and the save that follows it.
#include "filemanager/nodes/STDesktopVNode.h"
#include "filemanager/nodes/STVirtualNodes.h"
#include "filemanager/nodes/uEditorInterface.h"
#include "tests/filemanager/RecordingListView.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// The stub editor library, in a folder of its own beside the shipped one.
QString binDir() { return QString::fromLocal8Bit(ZB_BIN_DIR) + QStringLiteral("/quendel-stub"); }

// The extension is matched without regard to case ("a.HTM"), and a name without one ("README")
// gets the editor form. The last row shows that the view flag outweighs the extension: an HTML
// page opened for editing gets TfrmEditor.
TEST(EditorFormClass, ByExtensionWhenViewing)
{
    struct Row { const char *file; bool view; const QMetaObject *expected; };
    const Row rows[] = {{"a.html", true, &TfrmWebView::staticMetaObject}, {"a.HTM", true, &TfrmWebView::staticMetaObject},
                        {"p.jpeg", true, &TfrmWebView::staticMetaObject}, {"p.png", true, &TfrmWebView::staticMetaObject},
                        {"s.css", true, &TfrmEditor::staticMetaObject}, {"README", true, &TfrmEditor::staticMetaObject},
                        {"a.html", false, &TfrmEditor::staticMetaObject}};
    for (const Row &r : rows)
        EXPECT_EQ(QuendelFormClass(QString::fromLatin1(r.file), r.view), r.expected) << r.file;
}

TEST(EditorLibrary, MissingLibraryRaisesTheSystemError)
{
    // The library is loaded once per process; once loaded, no folder is read again.
    if (dlopen((binDir() + "/libQuendel.so").toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD))
        GTEST_SKIP() << "the editor library is loaded already";
    QTemporaryDir empty;
    try {
        // Load must throw a std::runtime_error here; an exception of an unrelated type would pass
        // the handler below and fail the test.
        QuendelLibrary::Load(empty.path());
        ADD_FAILURE() << "no library, no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(QString::fromLocal8Bit(e.what()).indexOf("libQuendel.so"), -1) << e.what();
    }
}

class EditorContract : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile f(dir.path() + "/index.html");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<p>hi</p>");
        // Closing flushes the text to disk before the nodes read the folder; f itself lives until
        // SetUp returns.
        f.close();
        nodes.SetListView(&list);
        root = new TSTDesktopVNode(&nodes, nullptr, -1, dir.path(), true);
        root->InitRoot();
        nodes.SetCurrentRoot(root);
        ASSERT_TRUE(root->Execute());
        file = root->FindNodeByCaption("index.html");
        ASSERT_NE(file, nullptr);
        getEditor = QuendelLibrary::Load(binDir());
        ASSERT_NE(getEditor, nullptr);
        // RTLD_NOLOAD finds the copy that Load has just brought in, so the symbols below reach the
        // same log the editor writes to. Before Load, in a fresh process, it would give null.
        void *self = dlopen((binDir() + "/libQuendel.so").toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(self, nullptr);
        // QuendelStubCalls is called at once and its list kept, while QuendelStubType is kept as a
        // function for the tests to call.
        calls = reinterpret_cast<QStringList *(*)()>(dlsym(self, "QuendelStubCalls"))();
        type = reinterpret_cast<void (*)(IQuendel *, const char *)>(dlsym(self, "QuendelStubType"));
        // The library stays loaded between tests, so entries left by an earlier one would spoil
        // the exact comparison of the call order.
        calls->clear();
    }

    // Opens the file as the uploader does; the host's own log goes into calls too.
    IQuendel *open(bool viewOnly)
    {
        IQuendel *editor = nullptr;
        getEditor(&editor, qApp, QuendelFormClass(file->GetName(), viewOnly));
        editor->SetFileNode(file);
        // Both handlers capture the fixture and write to its log, so an editor must be closed and
        // released before its test ends.
        editor->SetOnCloseForm([this](IQuendel *, TCloseAction &action) {
            *calls << "host:CloseForm";
            action = caFree;
        });
        editor->SetOnCloseQuery([this](IQuendel *e, bool &canClose, bool &canSave) {
            *calls << "host:CloseQuery";
            // The order of the two checks shows in the log: for an unmodified text GetViewOnly is
            // never reached. Without a question, canClose and canSave keep the values the editor
            // passed in. Otherwise Yes gives true and true, No true and false, Cancel false and
            // false.
            if (e->GetModified() && !e->GetViewOnly()) {
                *calls << "host:ask " + QFileInfo(e->GetFileNode()->GetName()).fileName();
                canClose = answer != Answer::Cancel;
                canSave = answer == Answer::Yes;
            }
        });
        editor->ShowEditor(viewOnly ? 1 : 0);
        QWidget *form = editor->GetForm();
        // An ASSERT needs a void function, so a missing form is only noted here and the editor is
        // still returned.
        EXPECT_NE(form, nullptr);
        return editor;
    }

    enum class Answer { Yes, No, Cancel };
    // Read when the close question comes, so a test can change it between two closes of one
    // editor.
    Answer answer = Answer::Yes;
    QTemporaryDir dir;
    // Declared before nodes, which holds its address, so it is destroyed after it.
    zb::filemanager::test::RecordingListView list;
    TSTVirtualNodes nodes;
    TSTDesktopVNode *root = nullptr;
    TSTBaseVNode *file = nullptr;
    TGetIQuendel getEditor = nullptr;
    QStringList *calls = nullptr;
    void (*type)(IQuendel *, const char *) = nullptr;
};

TEST_F(EditorContract, CallOrderOfOpeningAndClosing)
{
    IQuendel *editor = open(false);
    EXPECT_TRUE(editor->CloseEditor());
    editor->Release();
    // Nothing was typed, so GetModified ends the question: no GetViewOnly, host:ask or SaveFile
    // may appear.
    EXPECT_EQ(*calls, (QStringList{"GetIQuendel(TfrmEditor)", "SetFileNode", "SetOnCloseForm", "SetOnCloseQuery",
                                   "ShowEditor(0)", "GetForm", "CloseEditor", "host:CloseQuery", "GetModified",
                                   "host:CloseForm"}));
}

TEST_F(EditorContract, ViewingAPageAsksForTheWebViewAndNeverToSave)
{
    IQuendel *editor = open(true);
    type(editor, "changed");
    EXPECT_TRUE(editor->CloseEditor());
    editor->Release();
    EXPECT_EQ(calls->first(), "GetIQuendel(TfrmWebView)");
    EXPECT_TRUE(calls->contains("ShowEditor(1)"));
    // The handler gets this far only for a modified text, so it was the view-only check that held
    // the question back.
    EXPECT_TRUE(calls->contains("GetViewOnly"));
    EXPECT_FALSE(calls->filter("host:ask").size());
}

TEST_F(EditorContract, ModifiedTextIsSavedWhenTheUserSaysYes)
{
    IQuendel *editor = open(false);
    type(editor, "more");
    answer = Answer::Yes;
    EXPECT_TRUE(editor->CloseEditor());
    editor->Release();
    EXPECT_TRUE(calls->contains("host:ask index.html"));
    const int ask = int(calls->indexOf("host:ask index.html"));
    // The save follows the answer with no call between. A missing SaveFile gives -1, which the
    // next check would let through but this one does not.
    EXPECT_EQ(calls->indexOf("SaveFile"), ask + 1);
    EXPECT_LT(calls->indexOf("SaveFile"), calls->indexOf("host:CloseForm"));
    QFile f(dir.path() + "/index.html");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("more"));
}

TEST_F(EditorContract, CancelKeepsTheWindowOpenAndNoDoesNotSave)
{
    IQuendel *editor = open(false);
    type(editor, "more");
    answer = Answer::Cancel;
    // A refused close leaves the editor usable: it is not released, and the second CloseEditor
    // below asks again.
    EXPECT_FALSE(editor->CloseEditor());
    EXPECT_FALSE(calls->contains("host:CloseForm"));
    answer = Answer::No;
    EXPECT_TRUE(editor->CloseEditor());
    editor->Release();
    // The log is not cleared between the closes, so this covers both Cancel and No.
    EXPECT_FALSE(calls->contains("SaveFile"));
    QFile f(dir.path() + "/index.html");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "<p>hi</p>");
}

} // namespace
