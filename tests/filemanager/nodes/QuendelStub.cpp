// A stand-in for the external editor library: it exports GetIQuendel, opens
// the node's file in a plain text editor and records every call it gets, in
// order, for the contract test (QuendelStubCalls).
#include "filemanager/nodes/STVirtualNodes.h"
#include "filemanager/nodes/uEditorInterface.h"
#include "platform/com/ComModule.h"
#include "platform/com/ComObject.h"

#include <QtCore/QFile>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace {

// Drives one form with a text box through the IQuendel calls and logs them in a single list that
// all editors share and nothing here clears. GetIQuendel builds the editor, SetFileNode gives it a
// node, and ShowEditor loads that node's file, so the node has to be set first. CloseEditor asks
// the close handler, saves if told to, then hides the form. Calls an editor makes to its own
// recording methods are logged too, while Reload and GetFileName leave no entry.
QStringList s_calls;

class StubEditor : public zb::com::ComObject<StubEditor, IQuendel>
{
public:
    explicit StubEditor(const QMetaObject *FormClass)
    {
        // The class is told by the address of its meta-object, and whatever is not TfrmWebView
        // gets a TfrmEditor. The casts give both branches one pointer type. FormClass must not be
        // null, as its name is read for the log.
        m_form = FormClass == &TfrmWebView::staticMetaObject ? static_cast<QWidget *>(new TfrmWebView)
                                                             : static_cast<QWidget *>(new TfrmEditor);
        m_text = new QPlainTextEdit(m_form);
        (new QVBoxLayout(m_form))->addWidget(m_text);
        s_calls << QStringLiteral("GetIQuendel(%1)").arg(QLatin1String(FormClass->className()));
    }
    // The text box and the layout are children of the form and go with it.
    ~StubEditor() override { delete m_form; }

    void ShowEditor(qint32 ViewOnly) override
    {
        s_calls << QStringLiteral("ShowEditor(%1)").arg(ViewOnly);
        m_viewOnly = ViewOnly != 0;
        // If the file cannot be opened, the previous text stays and the form still shows.
        Reload();
        m_text->setReadOnly(m_viewOnly);
        m_form->setWindowTitle(m_node ? m_node->GetCaption() : QString());
        m_form->show();
    }
    TSTBaseVNode *GetFileNode() override { s_calls << "GetFileNode"; return m_node; }
    QWidget *GetForm() override { s_calls << "GetForm"; return m_form; }
    QString GetCaption() override { return m_form->windowTitle(); }
    bool GetModified() override { s_calls << "GetModified"; return m_text->document()->isModified(); }
    bool SaveFile() override
    {
        s_calls << "SaveFile";
        QFile f(GetFileName());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write(m_text->toPlainText().toUtf8());
        m_text->document()->setModified(false);
        return true;
    }
    bool CloseEditor() override
    {
        s_calls << "CloseEditor";
        bool canClose = true, canSave = false;
        if (m_onCloseQuery)
            m_onCloseQuery(this, canClose, canSave);
        // Saving comes before the canClose check: canSave true with canClose false writes the file
        // and leaves the form open, as does a failed save. Without a handler the form closes
        // unsaved.
        if (canSave && !SaveFile())
            return false;
        if (!canClose)
            return false;
        TCloseAction action = caHide;
        if (m_onCloseForm)
            m_onCloseForm(this, action);
        m_form->hide();
        return true;
    }
    QString GetFileName() override { return m_node ? m_node->GetName() : QString(); }
    bool Reload() override
    {
        QFile f(GetFileName());
        if (!f.open(QIODevice::ReadOnly))
            return false;
        m_text->setPlainText(QString::fromUtf8(f.readAll()));
        m_text->document()->setModified(false);
        return true;
    }
    void SetModified(bool Value) override { m_text->document()->setModified(Value); }
    void SetViewOnly(bool Value) override { m_viewOnly = Value; }
    bool GetViewOnly() override { s_calls << "GetViewOnly"; return m_viewOnly; }
    void SetFileNode(TSTBaseVNode *Node) override { s_calls << "SetFileNode"; m_node = Node; }
    void SetOnChangeCaption(TQuendelChangeCaption H) override { m_onCaption = std::move(H); }
    void SetOnSaveFile(TQuendelSaveFile H) override { m_onSave = std::move(H); }
    void SetOnCloseQuery(TQuendelCloseQuery H) override { s_calls << "SetOnCloseQuery"; m_onCloseQuery = std::move(H); }
    void SetOnCloseForm(TQuendelCloseForm H) override { s_calls << "SetOnCloseForm"; m_onCloseForm = std::move(H); }

    QPlainTextEdit *m_text;

private:
    QWidget *m_form;
    TSTBaseVNode *m_node = nullptr;
    bool m_viewOnly = false;
    TQuendelChangeCaption m_onCaption;
    TQuendelSaveFile m_onSave;
    TQuendelCloseQuery m_onCloseQuery;
    TQuendelCloseForm m_onCloseForm;
};

} // namespace

// The detach passes the reference on to the caller, who must release it.
extern "C" ZB_COM_EXPORT void GetIQuendel(IQuendel **Editor, QApplication *, const QMetaObject *FormClass)
{
    *Editor = zb::com::makeObject<StubEditor>(FormClass).detach();
}

// Gives the live list, not a copy, so a caller may clear it between steps but must not delete it.
extern "C" ZB_COM_EXPORT QStringList *QuendelStubCalls() { return &s_calls; }

// Types text into the editor window, as a user would.
extern "C" ZB_COM_EXPORT void QuendelStubType(IQuendel *Editor, const char *Text)
{
    // The cast holds only for editors made by GetIQuendel above. The text goes in as a new
    // paragraph, so "ab" and a typed "x" save as two lines.
    static_cast<StubEditor *>(Editor)->m_text->appendPlainText(QString::fromUtf8(Text));
}
