#pragma once
// The contract between the uploader and the external editor library
// "Quendel", which is not part of this system. The library exports
// GetIQuendel; the uploader loads it once from its own module's folder
// (QuendelLibrary), asks it for an editor window of a form class (TfrmEditor
// to edit text, TfrmWebView to view web pages and pictures) and drives the
// window through IQuendel.
//
// Calling order of the host: GetIQuendel, SetFileNode, SetOnCloseForm,
// SetOnCloseQuery, ShowEditor (0 edit, 1 view), then GetForm to dock the
// window. Before the window closes the editor calls the close-query handler
// (CanClose false keeps it open, CanSave true asks it to save first), then the
// close handler (Action caFree frees the window; the host drops the
// interface). Host and editor share one process and one Qt: widgets and
// nodes pass as pointers. Everything runs on the interface thread.

#include "platform/com/Unknown.h"
#include "platform/core/CloseAction.h"

#include <QtWidgets/QWidget>

#include <functional>

class QApplication;
class TSTBaseVNode;


struct IQuendel;
using TQuendelChangeCaption = std::function<void(IQuendel *Editor, QString &ACaption)>;
using TQuendelSaveFile = std::function<void(IQuendel *Editor, bool &IsSave)>;
using TQuendelCloseForm = std::function<void(IQuendel *Editor, TCloseAction &Action)>;
using TQuendelCloseQuery = std::function<void(IQuendel *Editor, bool &CanClose, bool &CanSave)>;

struct IQuendel : IUnknown
{
    static constexpr QUuid IID{0x17C2BFE6, 0x242A, 0x4B02, 0xBA, 0x89, 0x2B, 0x0D, 0x6A, 0xE2, 0x1E, 0x63};

    // 1: opens the window on the file set before: 0 to edit, 1 to view.
    virtual void ShowEditor(qint32 ViewOnly) = 0;
    // 2: the file node the window shows.
    virtual TSTBaseVNode *GetFileNode() = 0;
    // 3: the editor's window, which the host re-parents.
    virtual QWidget *GetForm() = 0;
    // 4: the window's caption.
    virtual QString GetCaption() = 0;
    // 5: the text has been changed.
    virtual bool GetModified() = 0;
    // 6: saves the file; false when it could not be written.
    virtual bool SaveFile() = 0;
    // 7: asks the window to close (the close-query and close handlers run).
    virtual bool CloseEditor() = 0;
    // 8: the local file the window reads and writes.
    virtual QString GetFileName() = 0;
    // 9: reads the file again, dropping changes.
    virtual bool Reload() = 0;
    // 10, 11: the modified and view-only flags.
    virtual void SetModified(bool Value) = 0;
    virtual void SetViewOnly(bool Value) = 0;
    // 12: the window only views its file; no save question is asked.
    virtual bool GetViewOnly() = 0;
    // 13: the file node to open.
    virtual void SetFileNode(TSTBaseVNode *Node) = 0;
    // 14, 15: told when the caption changes and when the file is saved.
    virtual void SetOnChangeCaption(TQuendelChangeCaption Handler) = 0;
    virtual void SetOnSaveFile(TQuendelSaveFile Handler) = 0;
    // 16: asked before the window closes.
    virtual void SetOnCloseQuery(TQuendelCloseQuery Handler) = 0;
    // 17: told when the window closes.
    virtual void SetOnCloseForm(TQuendelCloseForm Handler) = 0;

protected:
    ~IQuendel() = default;
};

// The kinds of window a host asks for; they carry nothing of their own.
class TfrmEditor : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};

class TfrmWebView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// The export of the editor library: an editor window of FormClass
// (&TfrmEditor::staticMetaObject or &TfrmWebView::staticMetaObject) within
// Application; its interface in Editor (one reference for the caller).
using TGetIQuendel = void (*)(IQuendel **Editor, QApplication *Application, const QMetaObject *FormClass);

// The form class for opening a file: to edit always TfrmEditor; to view,
// TfrmWebView for web pages and pictures, TfrmEditor for the rest.
const QMetaObject *QuendelFormClass(const QString &FileName, bool ViewOnly);

// The editor library, loaded once per process.
class QuendelLibrary
{
public:
    // "libQuendel.so" in Folder; throws std::runtime_error with the system's
    // error text when it cannot be loaded or does not export GetIQuendel.
    static TGetIQuendel Load(const QString &Folder);
    static QString FileName() { return QStringLiteral("libQuendel.so"); }
};
