/*
 * Holds two small dialogs, one showing read-only text and one showing a local web page, and the
 * two functions that keep a window's geometry in the registry. Each dialog builds its widgets in
 * the constructor, restores the stored geometry as the last step there, and saves it in the
 * destructor, however it was closed. The registry value is named after the window's objectName, so
 * that name has to be set before the restore. An empty key makes both functions do nothing.
 */
#include "host/tracking/ui/uScriptView.h"

#include "platform/registry/Registry.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace zb::host {

// Callers set a default size first, because a stored text that does not split into four parts
// leaves the geometry as it is. The text "100,80,560,380" puts the window at x 100, y 80 with a
// size of 560 by 380. A part that is not a number reads as 0.
void RestorePlacement(QWidget *Window, const QString &Key)
{
    if (Key.isEmpty())
        return;
    const auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, Key);
    const QStringList r = key.readString(Window->objectName() + QStringLiteral(".Placement")).split(QLatin1Char(','));
    if (r.size() == 4)
        Window->setGeometry(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
}

void SavePlacement(const QWidget *Window, const QString &Key)
{
    if (Key.isEmpty())
        return;
    // geometry() leaves out the window frame, as setGeometry() does, so repeated saving and
    // restoring does not shift the window.
    const QRect g = Window->geometry();
    zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, Key, true)
        .writeString(Window->objectName() + QStringLiteral(".Placement"),
                     QStringLiteral("%1,%2,%3,%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()));
}

TfrmScriptView::TfrmScriptView(QWidget *parent, QString UiKey) : QDialog(parent), m_uiKey(std::move(UiKey))
{
    setObjectName(QStringLiteral("frmScriptView"));
    setWindowTitle(QStringLiteral("Tracking JavaScript"));
    setSizeGripEnabled(true);
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("MemoScript"));
    m_memo->setReadOnly(true);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Light yellow, the colour value 16252927 (0x00F7FFFF, blue-green-red).
    m_memo->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #FFFFF7; }"));
    auto *copy = new QPushButton(QStringLiteral("Copy to Clipboard"), this);
    copy->setObjectName(QStringLiteral("btnCopy"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    auto *help = new QPushButton(QStringLiteral("&Help"), this);
    help->setObjectName(QStringLiteral("btnHelp"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(copy);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(help);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_memo);
    layout->addLayout(buttons);
    connect(copy, &QPushButton::clicked, this, &TfrmScriptView::CopyToClipboard);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] {
        if (OnHelp)
            OnHelp(20600);
    });
    resize(560, 380);
    RestorePlacement(this, m_uiKey);
}

TfrmScriptView::~TfrmScriptView()
{
    SavePlacement(this, m_uiKey);
}

void TfrmScriptView::CopyToClipboard()
{
    // Selecting everything first lets the copy below read from the cursor's selection in both
    // cases.
    if (!m_memo->textCursor().hasSelection())
        m_memo->selectAll();
    // Qt joins the lines of a selection with the paragraph separator U+2029, which other programs
    // do not take as a line end, hence the change to a newline.
    QGuiApplication::clipboard()->setText(m_memo->textCursor().selectedText().replace(QChar::ParagraphSeparator,
                                                                                      QLatin1Char('\n')));
}

void TfrmScriptView::keyPressEvent(QKeyEvent *event)
{
    // Escape goes through the Cancel button, so the key and the mouse close the window by the same
    // path.
    if (event->key() == Qt::Key_Escape) {
        m_cancel->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

TfrmBrowserPreview::TfrmBrowserPreview(QWidget *parent, QString UiKey) : QDialog(parent), m_uiKey(std::move(UiKey))
{
    setObjectName(QStringLiteral("frmBrowserPreview"));
    setWindowTitle(QStringLiteral("Browser Preview"));
    setSizeGripEnabled(true);
    m_wb = new QWebEngineView(this);
    m_wb->setObjectName(QStringLiteral("WB"));
    m_progress = new QProgressBar(this);
    m_progress->setFixedWidth(150);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_progress);
    bottom->addStretch();
    bottom->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_wb, 1);
    layout->addLayout(bottom);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // loadProgress reports 0 to 100, which is the range set on the bar above.
    connect(m_wb, &QWebEngineView::loadProgress, m_progress, &QProgressBar::setValue);
    m_wb->setUrl(QUrl(QStringLiteral("about:blank")));
    resize(800, 600);
    RestorePlacement(this, m_uiKey);
}

TfrmBrowserPreview::~TfrmBrowserPreview()
{
    SavePlacement(this, m_uiKey);
}

void TfrmBrowserPreview::ShowPage(const QString &Path)
{
    setWindowTitle(Path);
    m_wb->setUrl(QUrl::fromLocalFile(Path));
}

} // namespace zb::host
