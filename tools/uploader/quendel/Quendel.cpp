// The editor library of the uploader (the IQuendel contract of the
// file-manager package): GetIQuendel makes an editor window of the form
// class asked for. TfrmEditor edits text in a source editor with the HTML
// lexer; TfrmWebView shows pictures as pictures and pages as rendered text
// (read-only). A node of an FTP site is read into a temporary file over a
// session of the editor's own (the site's settings, passive mode and
// time-out) and written back to the site when saved; a local node is its
// own file. Failures are told in a message box and leave the text as it was.
//
// The editor keeps the node's path and its site's settings, not the node: a
// refresh of the panel frees the node while the editor is open. GetFileNode
// answers the node of that path in the same tree as long as the tree holds
// one, nil otherwise; reading and saving go on by the path.
//
// A file is read in its own charset (byte-order mark, a page's charset
// meta, else UTF-8 when it is valid UTF-8, else ISO-8859-1, which keeps
// every byte) and saved in it again, mark included; a file the editor
// cannot read faithfully (NUL characters, bytes that are no text in its
// charset) is not opened for editing. "Save" (Ctrl+S) saves the text.

#include "filemanager/ftp/FtpClient.h"
#include "filemanager/ftp/STBaseFTPVNode.h"
#include "filemanager/nodes/STVirtualNodes.h"
#include "filemanager/nodes/uEditorInterface.h"
#include "platform/com/ComModule.h"
#include "platform/com/ComObject.h"
#include "platform/ui/Dialogs.h"
#include "tools/metaeditor/engine/PageDocument.h"

#include <Qsci/qscilexerhtml.h>
#include <Qsci/qsciscintilla.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtGui/QImageReader>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <memory>
#include <optional>

namespace {

// Files above this size are not opened: the editor holds the whole text.
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

class TQuendelEditor final : public zb::com::ComObject<TQuendelEditor, IQuendel>
{
public:
    explicit TQuendelEditor(const QMetaObject *FormClass)
    {
        m_web = FormClass == &TfrmWebView::staticMetaObject;
        m_form = m_web ? static_cast<QWidget *>(new TfrmWebView) : static_cast<QWidget *>(new TfrmEditor);
        m_form->setObjectName(m_web ? QStringLiteral("frmWebView") : QStringLiteral("frmEditor"));
        m_form->setAttribute(Qt::WA_DeleteOnClose, false);
        m_layout = new QVBoxLayout(m_form);
        m_layout->setContentsMargins(0, 0, 0, 0);
    }
    ~TQuendelEditor() override { delete m_form.data(); }

    void ShowEditor(qint32 ViewOnly) override
    {
        m_viewOnly = ViewOnly != 0;
        build();
        Reload();
        m_form->setWindowTitle(GetCaption());
        m_form->show();
    }
    TSTBaseVNode *GetFileNode() override
    {
        if (TSTBaseVNode *node = m_node.get())
            return node;
        // Freed by a refresh: the same path in the same tree, when it is
        // there again.
        TSTBaseVNode *root = m_root.get();
        TSTBaseVNode *again = root && m_hasNode ? root->FindLoadedNodeByName(m_name) : nullptr;
        if (again)
            m_node = TSTNodeGuard(again);
        return again;
    }
    QWidget *GetForm() override { return m_form; }
    QString GetCaption() override { return m_caption; }
    bool GetModified() override { return m_text && m_text->isModified(); }
    bool SaveFile() override
    {
        if (!m_text || m_viewOnly)
            return true;
        if (m_unfaithful)
            return !m_text->isModified()
                   || fail(QStringLiteral("\"%1\" was not saved: the editor could not read it faithfully.").arg(GetFileName()));
        QSaveFile f(GetFileName());
        const QByteArray bytes = zb::metaeditor::EncodePage(m_text->text(), m_charset, m_bom);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            return fail(QStringLiteral("Cannot write \"%1\": %2").arg(GetFileName(), f.errorString()));
        if (m_site && !transfer(false))
            return false;
        m_text->setModified(false);
        bool saved = true;
        if (m_onSave)
            m_onSave(this, saved);
        return true;
    }
    bool CloseEditor() override
    {
        // The owner may drop its last reference while it is told.
        zb::com::ComPtr<IQuendel> self(this);
        bool canClose = true, canSave = false;
        if (m_onCloseQuery)
            m_onCloseQuery(this, canClose, canSave);
        if (!canClose || (canSave && !SaveFile()))
            return false;
        TCloseAction action = caHide;
        if (m_onCloseForm)
            m_onCloseForm(this, action);
        if (m_form)
            m_form->hide();
        return true;
    }
    QString GetFileName() override
    {
        if (!m_hasNode)
            return QString();
        if (!m_site)
            return m_name;
        return m_temp.isValid() ? m_temp.filePath(m_caption) : QString();
    }
    bool Reload() override
    {
        if (!m_hasNode)
            return false;
        if (m_site && !transfer(true))
            return false;
        const QString file = GetFileName();
        if (QFileInfo(file).size() > kMaxFileSize)
            return fail(QStringLiteral("\"%1\" is too large to open.").arg(file));
        if (m_picture) {
            QImageReader reader(file);
            const QImage image = reader.read();
            if (image.isNull())
                return fail(QStringLiteral("Cannot read \"%1\": %2").arg(file, reader.errorString()));
            m_picture->setPixmap(QPixmap::fromImage(image));
            return true;
        }
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Cannot read \"%1\": %2").arg(file, f.errorString()));
        const zb::metaeditor::TPageText page = zb::metaeditor::ReadPage(f.readAll());
        if (m_page)
            m_page->setHtml(page.Text);
        if (m_text) {
            // What cannot be read faithfully is shown, never saved.
            if (!page.Problem.isEmpty()) {
                m_text->setReadOnly(true);
                m_unfaithful = true;
                m_text->setText(page.Text);
                m_text->setModified(false);
                return fail(QStringLiteral("\"%1\" is shown read-only. %2").arg(file, page.Problem));
            }
            m_unfaithful = false;
            m_charset = page.Charset;
            m_bom = page.Bom;
            m_text->setText(page.Text);
            m_text->setModified(false);
        }
        return true;
    }
    void SetModified(bool Value) override
    {
        if (m_text)
            m_text->setModified(Value);
    }
    void SetViewOnly(bool Value) override
    {
        m_viewOnly = Value;
        if (m_text)
            m_text->setReadOnly(Value || m_unfaithful);
        if (m_save)
            m_save->setEnabled(!Value && !m_unfaithful);
    }
    bool GetViewOnly() override { return m_viewOnly; }
    void SetFileNode(TSTBaseVNode *Node) override
    {
        m_node = TSTNodeGuard(Node);
        m_root = TSTNodeGuard(Node ? Node->GetRootClass() : nullptr);
        m_hasNode = Node != nullptr;
        m_name = Node ? Node->GetName() : QString();
        m_caption = Node ? Node->GetCaption() : QString();
        m_site.reset();
        if (auto *ftp = dynamic_cast<TSTBaseFTPVNode *>(Node)) {
            auto *root = static_cast<TSTBaseFTPVNode *>(ftp->GetRootClass());
            m_site = TSite{root->GetHostName(), root->GetFTPPort(),  root->GetUserName(),
                           root->GetPassword(), root->GetPassive(), root->GetTimeOut()};
        }
    }
    void SetOnChangeCaption(TQuendelChangeCaption H) override { m_onCaption = std::move(H); }
    void SetOnSaveFile(TQuendelSaveFile H) override { m_onSave = std::move(H); }
    void SetOnCloseQuery(TQuendelCloseQuery H) override { m_onCloseQuery = std::move(H); }
    void SetOnCloseForm(TQuendelCloseForm H) override { m_onCloseForm = std::move(H); }

private:
    void build()
    {
        const QString suffix = QFileInfo(m_caption).suffix().toLower();
        const bool picture = !QImageReader::imageFormat(GetFileName()).isEmpty()
                             || QStringList{"jpg", "jpeg", "gif", "bmp", "png"}.contains(suffix);
        if (m_web && picture) {
            auto *scroll = new QScrollArea(m_form);
            m_picture = new QLabel(scroll);
            m_picture->setObjectName(QStringLiteral("Picture"));
            scroll->setWidget(m_picture);
            scroll->setWidgetResizable(true);
            m_layout->addWidget(scroll);
        } else if (m_web) {
            m_page = new QTextBrowser(m_form);
            m_page->setObjectName(QStringLiteral("Page"));
            m_page->setOpenLinks(false);
            m_layout->addWidget(m_page);
        } else {
            m_text = new QsciScintilla(m_form);
            m_text->setObjectName(QStringLiteral("Source"));
            m_lexer = std::make_unique<QsciLexerHTML>();
            m_text->setLexer(m_lexer.get());
            m_text->setUtf8(true);
            m_text->setMarginLineNumbers(0, true);
            m_text->setMarginWidth(0, QStringLiteral("00000"));
            m_text->setReadOnly(m_viewOnly);
            auto *bar = new QToolBar(m_form);
            bar->setObjectName(QStringLiteral("tbEditor"));
            auto *save = new QAction(QStringLiteral("Save"), m_form);
            save->setObjectName(QStringLiteral("actSave"));
            save->setToolTip(QStringLiteral("Save (Ctrl+S)"));
            save->setShortcut(QKeySequence::Save);
            save->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            save->setEnabled(!m_viewOnly);
            QObject::connect(save, &QAction::triggered, m_text, [this] {
                if (m_text->isModified())
                    SaveFile();
            });
            bar->addAction(save);
            m_form->addAction(save);
            m_save = save;
            m_layout->addWidget(bar);
            m_layout->addWidget(m_text);
        }
    }
    // Reads (Get) or writes the node's file over a session of its own.
    bool transfer(bool Get)
    {
        if (!m_temp.isValid())
            return fail(QStringLiteral("Cannot make a temporary folder."));
        zb::ftp::FtpClient c;
        c.setHostName(m_site->Host);
        c.setPort(m_site->Port);
        c.setUserName(m_site->User);
        c.setPassword(m_site->Password);
        c.setPassive(m_site->Passive);
        c.setTimeout(m_site->TimeOut);
        c.setHostDirName(m_name.left(m_name.lastIndexOf(QLatin1Char('/')) + 1));
        c.setHostFileName(m_caption);
        c.setLocalFileName(GetFileName());
        const bool ok = c.open() && c.user() && c.pass() && c.typeBinary() && c.cwd() && (Get ? c.get() : c.put());
        const QString error = c.errorMessage();
        c.quit();
        return ok || fail(error);
    }
    bool fail(const QString &Text)
    {
        zb::platform::MessageDlg(Text, zb::platform::TMsgDlgType::mtError, zb::platform::mbOK, m_form);
        return false;
    }

    QPointer<QWidget> m_form;
    QVBoxLayout *m_layout = nullptr;
    QsciScintilla *m_text = nullptr;
    std::unique_ptr<QsciLexerHTML> m_lexer;
    QTextBrowser *m_page = nullptr;
    QLabel *m_picture = nullptr;
    QTemporaryDir m_temp;
    // The node (nil once freed), its tree's root, and what the editor keeps
    // of it: its path and caption and its site's settings.
    TSTNodeGuard m_node, m_root;
    bool m_hasNode = false;
    QString m_name, m_caption;
    struct TSite
    {
        QString Host;
        QString Port;
        QString User, Password;
        bool Passive = true;
        int TimeOut = 0;
    };
    std::optional<TSite> m_site;
    bool m_web = false, m_viewOnly = false;
    QAction *m_save = nullptr;
    // The file's charset and byte-order mark, kept for saving; a file read
    // unfaithfully is never saved.
    QString m_charset = QStringLiteral("utf-8");
    QByteArray m_bom;
    bool m_unfaithful = false;
    TQuendelChangeCaption m_onCaption;
    TQuendelSaveFile m_onSave;
    TQuendelCloseQuery m_onCloseQuery;
    TQuendelCloseForm m_onCloseForm;
};

} // namespace

extern "C" ZB_COM_EXPORT void GetIQuendel(IQuendel **Editor, QApplication *, const QMetaObject *FormClass)
{
    *Editor = zb::com::makeObject<TQuendelEditor>(FormClass).detach();
}
