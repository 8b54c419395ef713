#include "tools/metaeditor/ui/frmDoriel.h"
#include "shared/zbcommon/forms/FormFrame.h"

#include "tools/metaeditor/ui/DorielFrame.h"

#include "components/controls/SanSplitter.h"
#include "platform/files/AtomicFile.h"
#include "platform/registry/Registry.h"
#include "shared/zbcommon/ServerComponents.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ProgressWidgets.h"
#include "tools/metaeditor/engine/EditCommands.h"
#include "tools/metaeditor/engine/PagePatch.h"
#include "tools/metaeditor/engine/PageSource.h"
#include "tools/metaeditor/engine/SourceSearch.h"
#include "tools/metaeditor/ui/SearchDialogs.h"
#include "tools/metaeditor/ui/VisualEditor.h"

#include <Qsci/qscilexerhtml.h>
#include <Qsci/qsciscintilla.h>

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QFileSystemModel>
#include <QtGui/QFontDatabase>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <optional>

using namespace zb::metaeditor;
using zb::platform::MessageDlg;
using zb::platform::ShowMessage;
using zb::platform::TMsgDlgType;

namespace {

constexpr int kNodeRole = Qt::UserRole;
constexpr int kTagRole = Qt::UserRole + 1;
constexpr int kCutRole = Qt::UserRole + 2;
constexpr int kListedRole = Qt::UserRole + 3;

const QString kWebFilter = QStringLiteral("Web pages (*.htm *.html)");
// The tool bars' buttons, square (their glyphs 16 pixels).
constexpr int kButtonSize = 25;

// The stored state: in the storage key, the tab set's page and height and
// the address history; in its subkey, the placement.
const QString kPlacementKey = QStringLiteral("TDorielForm");
const QString kAddressItems = QStringLiteral("IEAddress1.Items");
const QString kActivePage = QStringLiteral("PageControl1.ActivePage");
const QString kPageHeight = QStringLiteral("PageControl1.Height");
// Placement values: "Flags" marks a stored placement; "ShowCmd" the state
// (1 normal, 3 maximized); "NormPos" the normal rectangle as "left,top,
// right,bottom" (right and bottom exclusive); "ActiveControl" the name of
// the focused control.
constexpr quint32 kShowNormal = 1;
constexpr quint32 kShowMaximized = 3;

// The name of the named control that holds the focus inside Form, or empty.
QString activeControlOf(QWidget *Form)
{
    for (QWidget *w = QApplication::focusWidget(); w && w != Form; w = w->parentWidget())
        if (!w->objectName().isEmpty() && Form->isAncestorOf(w))
            return w->objectName();
    return QString();
}


// How long a save (and a grid write) waits for the page: a page of tens of
// megabytes takes seconds to serialise and to cross the channel.
constexpr int kSaveWaitMs = 180000;

QString tooLargeText()
{
    return QStringLiteral("The editor opens pages of up to %1 MB.").arg(kMaxPageBytes / (1024 * 1024));
}

QString staleText()
{
    return QStringLiteral("The page changed after the lists were filled; the lists are filled again.");
}

// The grids' cell editor: line breaks travel as characters 30 and 31
// through the single-line editor; the meta grid's "Robots" value is chosen
// from a fixed list. It knows the editors it has open and tells (queued)
// when one loses the focus or closes: a grid is never rebuilt under the
// editor the user is in (TDorielForm::fillGrids). An editor closed while
// Keep answers true (a write of the grids waits for the page inside the
// commit of an editor, and whatever closes an editor meanwhile would free
// it under that commit) stays, hidden, until ReleaseKept.
class TCellDelegate : public QStyledItemDelegate
{
public:
    TCellDelegate(bool MetaGrid, QObject *Parent) : QStyledItemDelegate(Parent), m_meta(MetaGrid) {}

    std::function<void()> OnEditEnded;
    std::function<bool()> Keep;
    // An open editor holds the focus of Window (also while that window is
    // not active). An editor that never had it, or lost it without closing,
    // holds no typing of the user's.
    bool Editing(const QWidget *Window) const
    {
        const QWidget *focus = Window->focusWidget();
        for (const QPointer<QWidget> &e : m_open)
            if (e && focus && (e == focus || e->isAncestorOf(focus)))
                return true;
        return false;
    }
    void ReleaseKept()
    {
        for (const QPointer<QWidget> &e : std::exchange(m_kept, {}))
            if (e)
                e->deleteLater();
    }

    QWidget *createEditor(QWidget *Parent, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override
    {
        QWidget *w = nullptr;
        if (robots(Index)) {
            auto *box = new QComboBox(Parent);
            box->setObjectName(QStringLiteral("ComboCellEditor1"));
            box->addItems(RobotsChoices());
            w = box;
        } else {
            w = QStyledItemDelegate::createEditor(Parent, Option, Index);
            if (m_meta)
                w->setObjectName(QStringLiteral("EditCellEditor1"));
        }
        m_open << w;
        return w;
    }
    void destroyEditor(QWidget *Editor, const QModelIndex &Index) const override
    {
        if (Keep && Keep()) {
            Editor->hide();
            m_kept << Editor;
        } else {
            QStyledItemDelegate::destroyEditor(Editor, Index);
        }
        m_open.removeAll(Editor);
        editEnded();
    }
    bool eventFilter(QObject *Editor, QEvent *Event) override
    {
        if (Event->type() == QEvent::FocusOut)
            editEnded();
        return QStyledItemDelegate::eventFilter(Editor, Event);
    }
    void setEditorData(QWidget *Editor, const QModelIndex &Index) const override
    {
        const QString text = CellToEditor(Index.data(Qt::EditRole).toString());
        if (auto *box = qobject_cast<QComboBox *>(Editor)) {
            // A value of the page that is none of the choices is offered as
            // it is: opening and leaving the list must not change the page.
            if (!text.isEmpty() && box->findText(text) < 0)
                box->addItem(text);
            box->setCurrentIndex(std::max(0, box->findText(text)));
            return;
        }
        Editor->setProperty("text", text);
    }
    void setModelData(QWidget *Editor, QAbstractItemModel *Model, const QModelIndex &Index) const override
    {
        const QString text = qobject_cast<QComboBox *>(Editor) ? qobject_cast<QComboBox *>(Editor)->currentText()
                                                               : Editor->property("text").toString();
        Model->setData(Index, EditorToCell(text), Qt::EditRole);
    }

private:
    bool robots(const QModelIndex &Index) const
    {
        return m_meta && Index.column() == 1 && Index.siblingAtColumn(0).data().toString() == u"Robots";
    }
    bool m_meta;
    void editEnded() const
    {
        if (OnEditEnded)
            QMetaObject::invokeMethod(const_cast<TCellDelegate *>(this), OnEditEnded, Qt::QueuedConnection);
    }
    mutable QList<QPointer<QWidget>> m_open;
    mutable QList<QPointer<QWidget>> m_kept;
};

// A label whose text is cut with an ellipsis when it does not fit.
class TElidedLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *Event) override
    {
        const QString full = text();
        const QString cut = fontMetrics().elidedText(full, Qt::ElideRight, contentsRect().width() - 4);
        if (cut == full)
            return QLabel::paintEvent(Event);
        QFrame::paintEvent(Event);
        QPainter p(this);
        p.drawText(contentsRect(), int(alignment()), cut);
    }
};

// The tool buttons' glyphs (16 x 16), drawn: the buttons show glyphs and
// give their names as hints, so that both tool-bar rows fit the window.
QIcon buttonGlyph(const QString &Name, const QStyle *Style)
{
    const std::pair<const char *, QStyle::StandardPixmap> standard[] = {
        {"btnNew", QStyle::SP_FileIcon},           {"btnOpen", QStyle::SP_DirOpenIcon},
        {"btnSave", QStyle::SP_DialogSaveButton},  {"btnUndo", QStyle::SP_ArrowBack},
        {"btnRedo", QStyle::SP_ArrowForward},
    };
    for (const auto &[name, pixmap] : standard)
        if (Name == QLatin1String(name))
            return Style->standardIcon(pixmap);
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 40, 40);
    p.setPen(QPen(ink, 1.2));
    const auto lines = [&p](const std::initializer_list<std::pair<int, int>> &Spans, int Top = 3) {
        int y = Top;
        for (const auto &[from, to] : Spans) {
            p.drawLine(QPointF(from, y + 0.5), QPointF(to, y + 0.5));
            y += 3;
        }
    };
    const auto letter = [&p](const QString &Text, bool Bold, bool Italic, bool Underline) {
        QFont f(QStringLiteral("Serif"));
        f.setPixelSize(13);
        f.setBold(Bold);
        f.setItalic(Italic);
        f.setUnderline(Underline);
        p.setFont(f);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, Text);
    };
    const auto magnifier = [&p](qreal X, qreal Y) {
        p.drawEllipse(QPointF(X, Y), 3.5, 3.5);
        p.drawLine(QPointF(X + 2.5, Y + 2.5), QPointF(X + 6, Y + 6));
    };
    if (Name == u"btnSaveAs") {
        Style->standardIcon(QStyle::SP_DialogSaveButton).paint(&p, QRect(0, 0, 14, 14));
        p.drawLine(QPointF(10, 15), QPointF(15, 10));
    } else if (Name == u"btnCut") {
        p.drawEllipse(QPointF(4.5, 12), 2.5, 2.5);
        p.drawEllipse(QPointF(11.5, 12), 2.5, 2.5);
        p.drawLine(QPointF(6, 10), QPointF(12, 1));
        p.drawLine(QPointF(10, 10), QPointF(4, 1));
    } else if (Name == u"btnCopy") {
        p.drawRect(QRectF(1.5, 1.5, 8, 10));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(6.5, 4.5, 8, 10));
    } else if (Name == u"btnPaste") {
        p.drawRect(QRectF(2.5, 2.5, 11, 12));
        p.setBrush(ink);
        p.drawRect(QRectF(5.5, 1, 5, 3));
    } else if (Name == u"btnFind" || Name == u"actSearch") {
        magnifier(6.5, 6.5);
    } else if (Name == u"actSearchNext" || Name == u"actSearchPrev") {
        magnifier(5.5, 5.5);
        const bool next = Name == u"actSearchNext";
        p.drawLine(QPointF(next ? 9 : 15, 13), QPointF(next ? 15 : 9, 13));
        p.drawLine(QPointF(next ? 12 : 12, 10.5), QPointF(next ? 15 : 9, 13));
    } else if (Name == u"actSearchReplace") {
        magnifier(5.5, 5.5);
        p.drawArc(QRectF(8, 8, 7, 7), 0, 270 * 16);
    } else if (Name == u"btnBold") {
        letter(QStringLiteral("B"), true, false, false);
    } else if (Name == u"btnItalic") {
        letter(QStringLiteral("I"), false, true, false);
    } else if (Name == u"btnUnderline") {
        letter(QStringLiteral("U"), false, false, true);
    } else if (Name == u"btnColor") {
        p.fillRect(QRect(2, 2, 6, 6), QColor(220, 40, 40));
        p.fillRect(QRect(8, 2, 6, 6), QColor(40, 160, 40));
        p.fillRect(QRect(2, 8, 6, 6), QColor(40, 80, 220));
        p.fillRect(QRect(8, 8, 6, 6), QColor(240, 200, 30));
    } else if (Name == u"btnNumList" || Name == u"btnBullet") {
        lines({{6, 15}, {6, 15}, {6, 15}, {6, 15}}, 2);
        p.setBrush(ink);
        for (int y = 2; y <= 11; y += 3)
            if (Name == u"btnBullet")
                p.drawEllipse(QPointF(2.5, y + 0.5), 1, 1);
            else
                p.drawLine(QPointF(2.5, y - 0.5), QPointF(2.5, y + 1.5));
    } else if (Name == u"btnDecreaseIndent" || Name == u"btnIncreaseIndent") {
        lines({{1, 15}, {8, 15}, {8, 15}, {1, 15}});
        const bool in = Name == u"btnIncreaseIndent";
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({QPointF(in ? 1 : 6, 5), QPointF(in ? 6 : 1, 7.5), QPointF(in ? 1 : 6, 10)}));
    } else if (Name == u"btnAlignLeft") {
        lines({{1, 15}, {1, 10}, {1, 15}, {1, 10}});
    } else if (Name == u"btnCenter") {
        lines({{1, 15}, {4, 12}, {1, 15}, {4, 12}});
    } else if (Name == u"btnAlignRight") {
        lines({{1, 15}, {6, 15}, {1, 15}, {6, 15}});
    } else if (Name == u"btnHR") {
        p.setPen(QPen(ink, 2));
        p.drawLine(QPointF(1, 8), QPointF(15, 8));
    } else if (Name == u"btnImage") {
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.setBrush(ink);
        p.drawPolygon(QPolygonF({QPointF(2, 13), QPointF(6, 7), QPointF(10, 13)}));
        p.drawEllipse(QPointF(11, 6), 1.5, 1.5);
    } else if (Name == u"btnLink") {
        p.drawRoundedRect(QRectF(1.5, 5.5, 8, 5), 2.5, 2.5);
        p.drawRoundedRect(QRectF(6.5, 5.5, 8, 5), 2.5, 2.5);
    } else if (Name == u"acShowDetails") {
        letter(QString(QChar(0x00B6)), false, false, false);
    } else if (Name == u"acShowBorders") {
        p.setPen(QPen(ink, 1, Qt::DotLine));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.drawLine(QPointF(8, 2), QPointF(8, 14));
    }
    p.end();
    return QIcon(pm);
}

// The file a typed address names when it has no protocol: an existing file
// (a leading "~" is the home folder), as an absolute path; else empty.
QString pathOfFile(const QString &Address)
{
    if (Address.contains(u"://"))
        return QString();
    QString path = Address;
    if (path == u"~" || path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    const QFileInfo info(path);
    return info.isFile() ? info.absoluteFilePath() : QString();
}

// The local file of a "file://" address (its query and fragment are not
// part of the file), else empty.
QString localFileOf(const QUrl &Url)
{
    return Url.isLocalFile() ? Url.toLocalFile() : QString();
}

// Scintilla positions are UTF-8 byte offsets of the text.
qsizetype bytePos(const QString &Text, qsizetype Chars)
{
    return QStringView(Text).left(Chars).toUtf8().size();
}
qsizetype charPos(const QString &Text, qsizetype Bytes)
{
    return QString::fromUtf8(Text.toUtf8().left(Bytes)).size();
}

} // namespace

TDorielForm::TDorielForm(QWidget *Parent) : TPluginForm(Parent)
{
    setObjectName(QStringLiteral("DorielForm"));
    setWindowTitle(QStringLiteral("ROV Oruruz"));
    setMinimumSize(200, 200);
    resize(717, 558);
    FBaseCaption = windowTitle();
    m_net = new QNetworkAccessManager(this);
    buildLayout();
    OnCloseQuery = [this](QObject *, bool &CanClose) {
        // The control the user left focused, before the question moves the
        // focus to the page.
        m_activeControl = activeControlOf(this);
        CanClose = QuerySave();
        if (CanClose)
            FormStorageSavePlacement();
    };
    NewDocument();
    TavrinProvider1 = new TTavrinProvider(this);
    QString root;
    try {
        root = TavrinProvider1->Get_RegVistrelRoot();
    } catch (const std::exception &) {
    }
    // Without a provider, the root the suite's provider answers by default.
    m_storageKey = (root.isEmpty() ? QStringLiteral("Software\\Zembra") : root) + QStringLiteral("\\Doriel\\UI");
    try {
        const auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_storageKey, false);
        if (key.isValid())
            IEAddress1->addItems(key.readMultiString(kAddressItems).mid(0, kAddressHistory));
    } catch (const std::exception &) {
        // No history yet, or the store cannot be read: the box starts empty.
    }
    IEAddress1->setCurrentIndex(-1);
    IEAddress1->setEditText(QString());
    zb::common::GeneralSettingsOf(this, TavrinProvider1);
    zb::common::SetupToolFrame(this, zb::metaeditor::kDorielFrame);
}

TDorielForm::~TDorielForm()
{
    // Freeing the children takes the focus from an open cell editor, whose
    // commit wrote to the page and waited for it in a window half freed:
    // from here on nothing of the children calls this window.
    for (QTableWidget *g : std::as_const(m_grids)) {
        auto *delegate = static_cast<TCellDelegate *>(g->itemDelegate());
        delegate->OnEditEnded = nullptr;
        delegate->Keep = nullptr;
    }
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
}

QTableWidget *TDorielForm::makeGrid(const QString &Name, const QStringList &Headers)
{
    auto *g = new QTableWidget(0, Headers.size(), this);
    g->setObjectName(Name);
    g->setHorizontalHeaderLabels(Headers);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(20);
    g->horizontalHeader()->setStretchLastSection(true);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    QFont bold = g->horizontalHeader()->font();
    bold.setBold(true);
    g->horizontalHeader()->setFont(bold);
    auto *delegate = new TCellDelegate(Name == u"Grid1", g);
    delegate->OnEditEnded = [this] { fillPendingGrids(); };
    delegate->Keep = [this] { return m_gridWrites > 0; };
    g->setItemDelegate(delegate);
    return g;
}

void TDorielForm::buildLayout()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The tool-bar docks: the top one holds the tool bars in two rows; the
    // left and right ones (Dock972, Dock973) are empty until the view bar,
    // the one bar that moves and floats, is docked there.
    m_docks = new QMainWindow(this);
    // a main window makes itself a window of its own: this one is a part
    // of the editor's window (else the editor showed its status bar alone)
    m_docks->setWindowFlags(Qt::Widget);
    m_docks->setObjectName(QStringLiteral("Docks"));
    outer->addWidget(m_docks, 1);
    buildToolbars(outer);

    SanSplitter1 = new zb::controls::TSanSplitter(Qt::Vertical, this);
    SanSplitter1->setObjectName(QStringLiteral("SanSplitter1"));
    DHTML = new TVisualEditor(SanSplitter1);
    PageControl1 = new QTabWidget(SanSplitter1);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setTabPosition(QTabWidget::South);
    PageControl1->setMinimumHeight(100);
    SanSplitter1->addWidget(DHTML);
    SanSplitter1->addWidget(PageControl1);
    // The tab set keeps its height when the window is made smaller or larger;
    // the page takes the rest.
    SanSplitter1->setStretchFactor(0, 1);
    SanSplitter1->setStretchFactor(1, 0);
    SanSplitter1->setSizes({414, 144});
    m_docks->setCentralWidget(SanSplitter1);

    struct GridDef
    {
        TGridKind kind;
        const char *grid, *tab, *caption;
        QStringList headers;
    } defs[] = {
        {TGridKind::Meta, "Grid1", "Meta", "Meta", {QStringLiteral("Name"), QStringLiteral("Value")}},
        {TGridKind::Headings, "Grid2", "Headings", "Headings", {QStringLiteral("Tag"), QStringLiteral("Value")}},
        {TGridKind::Images, "Grid3", "Images", "Images", {QStringLiteral("Image"), QStringLiteral("Text in ALT Tag")}},
        {TGridKind::Comments, "Grid4", "Comments", "Comments", {QString(), QStringLiteral("Value")}},
        {TGridKind::Links, "Grid5", "Href", "Links", {QStringLiteral("Tag"), QStringLiteral("URL"), QStringLiteral("Text")}},
    };
    for (const GridDef &d : defs) {
        QTableWidget *g = makeGrid(QLatin1String(d.grid), d.headers);
        g->setParent(nullptr);
        auto *page = new QWidget;
        page->setObjectName(QLatin1String(d.tab));
        auto *l = new QVBoxLayout(page);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(g);
        PageControl1->addTab(page, QLatin1String(d.caption));
        m_gridKinds << d.kind;
        m_grids << g;
        const TGridKind kind = d.kind;
        connect(g, &QTableWidget::itemChanged, this, [this, kind](QTableWidgetItem *Item) { gridChanged(kind, Item); });
    }
    m_grids[0]->setColumnWidth(0, 60);
    m_grids[1]->setColumnWidth(0, 40);
    m_grids[2]->setColumnWidth(0, 100);
    m_grids[3]->setColumnHidden(0, true);
    m_grids[4]->setColumnWidth(0, 60);
    m_grids[4]->setColumnWidth(1, 252);
    // The meta grid opens its editor as soon as a cell is chosen.
    m_grids[0]->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked
                                | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);

    auto *html = new QWidget;
    html->setObjectName(QStringLiteral("HTML"));
    auto *hl = new QHBoxLayout(html);
    hl->setContentsMargins(0, 0, 0, 0);
    SynEdit1 = new QsciScintilla(html);
    SynEdit1->setObjectName(QStringLiteral("SynEdit1"));
    auto *lexer = new QsciLexerHTML(SynEdit1);
    // 13 pixels high, given in points: the editor sizes its styles by the
    // point size, and a font set in pixels has none (its lines would be
    // drawn a few pixels high).
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(13.0 * 72.0 / std::max(1, SynEdit1->logicalDpiY()));
    lexer->setDefaultFont(mono);
    lexer->setFont(mono); // every style, bold and italic ones included
    SynEdit1->setLexer(lexer);
    SynEdit1->setMarginsFont(mono);
    SynEdit1->setUtf8(true);
    SynEdit1->setMarginType(0, QsciScintilla::NumberMargin);
    SynEdit1->setMarginWidth(0, QStringLiteral("000000"));
    SynEdit1->setMarginLineNumbers(0, true);
    SynEdit1->installEventFilter(this);
    hl->addWidget(SynEdit1, 1);
    tbbSearch = new QToolBar(html);
    tbbSearch->setObjectName(QStringLiteral("tbbSearch"));
    tbbSearch->setOrientation(Qt::Vertical);
    tbbSearch->setMovable(false);
    tbbSearch->setIconSize(QSize(16, 16));
    hl->addWidget(tbbSearch);
    PageControl1->addTab(html, QStringLiteral("HTML"));

    struct SearchDef
    {
        const char *name, *caption, *hint, *button;
        QKeySequence key;
    } searches[] = {
        {"actSearch", "&Find...", "Find", "tbbFind", QKeySequence(Qt::CTRL | Qt::Key_F)},
        {"actSearchNext", "Find &next", "Find Next", "tbbFindNext1", QKeySequence(Qt::Key_F3)},
        {"actSearchPrev", "Find &previous", "Find Previous", "tbbFindNext", QKeySequence(Qt::SHIFT | Qt::Key_F3)},
        {"actSearchReplace", "&Replace...", "Search and Replace", "tbbReplace", QKeySequence(Qt::CTRL | Qt::Key_H)},
    };
    for (const SearchDef &s : searches) {
        auto *a = new QAction(QString::fromUtf8(s.caption), this);
        a->setObjectName(QLatin1String(s.name));
        a->setToolTip(QLatin1String(s.hint));
        a->setShortcut(s.key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        a->setIcon(buttonGlyph(QLatin1String(s.name), style()));
        SynEdit1->addAction(a);
        tbbSearch->addAction(a);
        tbbSearch->widgetForAction(a)->setObjectName(QLatin1String(s.button));
        tbbSearch->widgetForAction(a)->setFixedSize(kButtonSize, kButtonSize);
        m_actions.insert(QLatin1String(s.name), a);
    }
    // The tab set is never so low that the source view's bar hides a button
    // behind its extension button: at least 100 pixels, or what the bar needs.
    tbbSearch->setMinimumHeight(tbbSearch->sizeHint().height());
    PageControl1->setMinimumHeight(std::max(100, PageControl1->minimumSizeHint().height()));
    connect(m_actions[QStringLiteral("actSearch")], &QAction::triggered, this, [this] { ShowSearchDialog(false); });
    connect(m_actions[QStringLiteral("actSearchReplace")], &QAction::triggered, this, [this] { ShowSearchDialog(true); });
    connect(m_actions[QStringLiteral("actSearchNext")], &QAction::triggered, this, [this] { DoSearchReplace(false, false); });
    connect(m_actions[QStringLiteral("actSearchPrev")], &QAction::triggered, this, [this] { DoSearchReplace(false, true); });
    updateSearchActions();

    // Three panels: a text of 200 pixels (centred, cut with an ellipsis),
    // the load gauge of 200 and a panel of 50.
    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("dfsStatusBar1"));
    status->setSizeGripEnabled(false);
    m_statusText = new TElidedLabel(status);
    m_statusText->setObjectName(QStringLiteral("StatusPanel0"));
    m_statusText->setFixedWidth(200);
    m_statusText->setAlignment(Qt::AlignCenter);
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusText->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_gauge = new QProgressBar(status);
    m_gauge->setObjectName(QStringLiteral("gauge"));
    m_gauge->setFixedWidth(200);
    m_gauge->setTextVisible(false);
    auto *third = new QLabel(status);
    third->setObjectName(QStringLiteral("StatusPanel2"));
    third->setTextFormat(Qt::PlainText);
    third->setFixedWidth(50);
    third->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status->addWidget(m_statusText);
    status->addWidget(m_gauge);
    status->addWidget(third);
    outer->addWidget(status);
    gauge(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TDorielForm::Timer1Timer);

    connect(SynEdit1, &QsciScintilla::textChanged, this, &TDorielForm::SynEdit1Change);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int) {
        if (PageControl1->currentWidget() && PageControl1->currentWidget()->objectName() == u"HTML")
            UpdateSource(); // HTMLShow
    });
    connect(DHTML, &TVisualEditor::DocumentListed, this, &TDorielForm::DHTMLDocumentListed);
    connect(DHTML, &TVisualEditor::DocumentComplete, this, &TDorielForm::DHTMLDocumentComplete);
    connect(DHTML, &TVisualEditor::Clicked, this, [this] {
        m_sourceBehind = true;
        RefreshToolbar();
        if (PageControl1->currentWidget()->objectName() == u"HTML")
            DOM2SynSync();
    });
    connect(DHTML, &TVisualEditor::KeyReleased, this, [this] {
        m_sourceBehind = true;
        RefreshToolbar();
        if (PageControl1->currentWidget()->objectName() == u"HTML") {
            UpdateSource();
            DOM2SynSync();
        }
    });
    connect(DHTML, &TVisualEditor::Entered, this, &TDorielForm::refreshWhenEntered);
}

void TDorielForm::buildToolbars(QBoxLayout *)
{
    const int row1 = 1, row2 = 2;
    int row = row1;
    const auto bar = [this, &row](int Row, const char *Name) {
        if (Row != row) {
            m_docks->addToolBarBreak(Qt::TopToolBarArea);
            row = Row;
        }
        auto *t = new QToolBar(this);
        t->setObjectName(QLatin1String(Name));
        t->setIconSize(QSize(16, 16));
        t->setMovable(false);
        t->setFloatable(false);
        m_docks->addToolBar(Qt::TopToolBarArea, t);
        return t;
    };
    for (const auto &[name, area] : {std::pair{"Dock972", Qt::LeftToolBarArea}, std::pair{"Dock973", Qt::RightToolBarArea}}) {
        auto *dock = new QToolBar(this);
        dock->setObjectName(QLatin1String(name));
        dock->setMovable(false);
        dock->setMinimumWidth(9);
        m_docks->addToolBar(area, dock);
    }
    const auto action = [this](QToolBar *Bar, const char *Name, const char *Hint, bool Checkable,
                               std::function<void()> Run) {
        auto *a = new QAction(QLatin1String(Hint), this);
        a->setObjectName(QLatin1String(Name));
        a->setToolTip(QLatin1String(Hint));
        a->setIcon(buttonGlyph(QLatin1String(Name), style()));
        a->setCheckable(Checkable);
        Bar->addAction(a);
        QWidget *button = Bar->widgetForAction(a);
        button->setObjectName(QLatin1String(Name));
        button->setFixedSize(kButtonSize, kButtonSize);
        connect(a, &QAction::triggered, this, std::move(Run));
        m_actions.insert(QLatin1String(Name), a);
        return a;
    };

    QToolBar *file = bar(row1, "tbFile");
    action(file, "btnNew", "New", false, [this] { btnNewClick(); });
    action(file, "btnOpen", "Open", false, [this] { btnOpenClick(); });
    QAction *save = action(file, "btnSave", "Save", false, [this] { btnSaveClick(); });
    action(file, "btnSaveAs", "Save As ...", false, [this] { btnSaveAsClick(); });
    // Ctrl+S wherever the focus is in the window: the page, the source, a
    // grid, the address box.
    save->setShortcut(QKeySequence::Save);
    save->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(save);

    QToolBar *address = bar(row1, "tbAddress");
    IEAddress1 = new QComboBox(address);
    IEAddress1->setObjectName(QStringLiteral("IEAddress1"));
    IEAddress1->setEditable(true);
    IEAddress1->setMaxVisibleItems(20);
    // The window keeps the history itself: only addresses that open join it.
    IEAddress1->setInsertPolicy(QComboBox::NoInsert);
    // Splitter1 at its right edge sizes it (the frame's), to 64 pixels or more.
    IEAddress1->setMinimumWidth(64);
    IEAddress1->setMinimumContentsLength(30);
    // first as wide as thirty characters
    IEAddress1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    address->addWidget(IEAddress1);
    // Enter in the box (the box inserts nothing, so only its line edit tells
    // of it), a choice from the drop-down list and a chosen completion all
    // name the address. Enter on a completion gives both the completion and
    // the Enter: the address opens once, after that key is handled.
    const auto entered = [this](const QString &Text) {
        m_enteredAddress = Text;
        // What is typed is given: no completion offers more of it.
        m_addressTyping = false;
        if (QCompleter *c = IEAddress1->completer())
            c->popup()->hide();
        if (m_addressQueued)
            return;
        m_addressQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            m_addressQueued = false;
            IEAddress1UrlSelected(m_enteredAddress);
        }, Qt::QueuedConnection);
    };
    // Leaving the box ends its editing, and the box then "activates" the
    // history entry that equals its text (the address just opened): that is
    // no choice, and opened the page again under the user's next edit.
    connect(IEAddress1, &QComboBox::textActivated, this, [this, entered](const QString &Text) {
        if (!m_addressLeft)
            entered(Text);
    });
    connect(IEAddress1->lineEdit(), &QLineEdit::returnPressed, this,
            [this, entered] { entered(IEAddress1->lineEdit()->text()); });
    IEAddress1->installEventFilter(this);
    // Completion from the history, and from the file system while the text
    // is a path.
    m_historyCompleter = new QCompleter(IEAddress1->model(), this);
    m_historyCompleter->setObjectName(QStringLiteral("HistoryCompleter"));
    m_historyCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    m_historyCompleter->setMaxVisibleItems(20);
    IEAddress1->setCompleter(m_historyCompleter);
    auto *files = new QFileSystemModel(this);
    // Completion needs no watch on the folders typed: watched, a busy folder
    // (/tmp, a download folder) had the model read it again, file types and
    // icons included, on the window's thread at every change.
    files->setOption(QFileSystemModel::DontWatchForChanges);
    files->setRootPath(QString());
    files->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    m_fileCompleter = new QCompleter(files, this);
    m_fileCompleter->setObjectName(QStringLiteral("FileCompleter"));
    m_fileCompleter->setMaxVisibleItems(20);
    connect(IEAddress1->lineEdit(), &QLineEdit::textEdited, this, [this, files](const QString &Text) {
        m_addressTyping = true;
        QCompleter *wanted = AddressIsPath(Text) ? m_fileCompleter : m_historyCompleter;
        if (IEAddress1->completer() != wanted) {
            IEAddress1->setCompleter(wanted);
            if (wanted)
                wanted->complete();
        }
        // The folder typed so far is read in the background.
        if (wanted == m_fileCompleter)
            files->index(QFileInfo(Text.trimmed()).path());
    });
    // A folder read after its name was typed completes what is typed now,
    // while the user types it: a folder read again later (a page saved
    // into it) must not open the list over the window, where it takes the
    // next click.
    connect(files, &QFileSystemModel::directoryLoaded, this, [this] {
        const QString text = IEAddress1->lineEdit()->text();
        if (m_addressTyping && IEAddress1->hasFocus() && IEAddress1->completer() == m_fileCompleter && AddressIsPath(text)) {
            m_fileCompleter->setCompletionPrefix(text);
            m_fileCompleter->complete();
        }
    });

    QToolBar *edit = bar(row1, "tbEdit");
    action(edit, "btnUndo", "Undo", false, [this] { ExecDocCommand(kGroupHtml, cmdUndo, false); });
    action(edit, "btnRedo", "Redo", false, [this] { ExecDocCommand(kGroupHtml, cmdRedo, false); });
    QToolBar *clip = bar(row1, "tbClipboard");
    const auto control = [this](QWebEnginePage::WebAction A) {
        if (FReady && DHTML->Page()->action(A)->isEnabled())
            DHTML->Page()->triggerAction(A);
    };
    action(clip, "btnCut", "Cut", false, [control] { control(QWebEnginePage::Cut); });
    action(clip, "btnCopy", "Copy", false, [control] { control(QWebEnginePage::Copy); });
    action(clip, "btnPaste", "Paste", false, [control] { control(QWebEnginePage::Paste); });
    action(clip, "btnFind", "Find", false, [this] { ExecDocCommand(kGroupHtml, cmdFind, true); });

    QToolBar *character = bar(row2, "tbCharacter");
    for (const auto &[name, hint, command] :
         {std::tuple{"btnBold", "Bold", "Bold"}, std::tuple{"btnItalic", "Italic", "Italic"},
          std::tuple{"btnUnderline", "Underline", "Underline"}}) {
        const QString cmd = QLatin1String(command);
        const QString n = QLatin1String(name);
        action(character, name, hint, true, [this, cmd, n] { SetCommandValue(cmd, m_actions[n]->isChecked()); });
    }
    action(character, "btnColor", "Palette", false, [this] {
        const QColor c = QColorDialog::getColor(Qt::black, this);
        if (c.isValid())
            SetCommandValue(QStringLiteral("ForeColor"), ColorValue(c.rgb()));
    });

    QToolBar *font = bar(row2, "tbFont");
    cbFontName = new QComboBox(font);
    cbFontName->setObjectName(QStringLiteral("cbFontName"));
    cbFontName->setToolTip(QStringLiteral("Font Name"));
    QStringList families = QFontDatabase::families();
    families.sort(Qt::CaseInsensitive);
    cbFontName->addItems(families);
    // At least its 137 pixels and wide enough for the longest font name up
    // to 320, as the suite's other name boxes; its list opens as wide as
    // the longest name needs, whatever the box's width.
    cbFontName->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbFontName->setMinimumWidth(137);
    cbFontName->setMaximumWidth(320);
    {
        QAbstractItemView *list = cbFontName->view();
        const int names = list->sizeHintForColumn(0) + 2 * list->frameWidth()
                          + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
        list->setMinimumWidth(names);
    }
    cbFontSize = new QComboBox(font);
    cbFontSize->setObjectName(QStringLiteral("cbFontSize"));
    cbFontSize->setToolTip(QStringLiteral("Font Size"));
    for (int i = 1; i <= 7; ++i)
        cbFontSize->addItem(QString::number(i));
    cbFontSize->setFixedWidth(49);
    cbFontStyle = new QComboBox(font);
    cbFontStyle->setObjectName(QStringLiteral("cbFontStyle"));
    cbFontStyle->setToolTip(QStringLiteral("Font Style"));
    cbFontStyle->setFixedWidth(145);
    font->addWidget(cbFontName);
    font->addWidget(cbFontSize);
    font->addWidget(cbFontStyle);
    connect(cbFontName, &QComboBox::textActivated, this, [this](const QString &Name) {
        SetCommandValue(QStringLiteral("FontName"), Name);
        DHTML->View()->setFocus();
    });
    connect(cbFontSize, &QComboBox::textActivated, this, [this](const QString &Size) {
        SetCommandValue(QStringLiteral("FontSize"), Size.toInt());
        DHTML->View()->setFocus();
    });
    connect(cbFontStyle, &QComboBox::textActivated, this, [this](const QString &Name) {
        ExecDocCommand(kGroupHtml, cmdBlockFormat, false, Name);
        RefreshToolbar();
        DHTML->View()->setFocus();
    });

    QToolBar *lists = bar(row2, "tbLists");
    action(lists, "btnNumList", "Numbering", true, [this] {
        ExecDocCommand(kGroupHtml, cmdOrderedList, false);
        RefreshToolbar();
    });
    action(lists, "btnBullet", "Bullets", true, [this] {
        ExecDocCommand(kGroupHtml, cmdUnorderedList, false);
        RefreshToolbar();
    });
    QToolBar *para = bar(row2, "tbParagraph");
    m_rowBreakBar = para;
    action(para, "btnDecreaseIndent", "Decrease Indent", false, [this] { ExecDocCommand(kGroupHtml, cmdOutdent, false); });
    action(para, "btnIncreaseIndent", "Increase Indent", false, [this] { ExecDocCommand(kGroupHtml, cmdIndent, false); });
    auto *alignGroup = new QActionGroup(this);
    for (const auto &[name, hint, command] :
         {std::tuple{"btnAlignLeft", "Align Left", "JustifyLeft"}, std::tuple{"btnCenter", "Align Center", "JustifyCenter"},
          std::tuple{"btnAlignRight", "Align Right", "JustifyRight"}}) {
        const QString cmd = QLatin1String(command);
        alignGroup->addAction(action(para, name, hint, true, [this, cmd] { SetCommandValue(cmd, true); }));
    }
    const auto htmlActive = [this] { return PageControl1->currentWidget()->objectName() == u"HTML"; };
    QToolBar *insert = bar(row2, "tbInsert");
    action(insert, "btnHR", "Insert line", false, [this, htmlActive] {
        ExecDocCommand(kGroupHtml, cmdHorizontalLine, true);
        if (htmlActive())
            UpdateSource();
    });
    action(insert, "btnImage", "Insert Image", false, [this, htmlActive] {
        ExecDocCommand(kGroupHtml, cmdImage, true);
        FillGrids();
        if (htmlActive())
            UpdateSource();
    });
    action(insert, "btnLink", "Insert hyperlink", false, [this, htmlActive] {
        ExecDocCommand(kGroupHtml, cmdHyperlink, true);
        if (htmlActive())
            UpdateSource();
    });
    QToolBar *view = bar(row2, "tbView");
    view->setMovable(true);
    view->setFloatable(true);
    view->setAllowedAreas(Qt::AllToolBarAreas);
    const auto viewOptions = [this] {
        if (FReady)
            DHTML->Call(QStringLiteral("view"), {m_actions[QStringLiteral("acShowDetails")]->isChecked(),
                                                 m_actions[QStringLiteral("acShowBorders")]->isChecked()});
    };
    action(view, "acShowDetails", "Show Details", true, viewOptions);
    action(view, "acShowBorders", "Show Borders", true, viewOptions);
    m_secondRowBars = {character, font, lists, para, insert, view};
    m_docks->installEventFilter(this);
}

void TDorielForm::arrangeToolbarRows()
{
    // The second row's bars as wide as they ask to be, with the gaps between
    // them; where the window is narrower, the paragraph, insert and view bars
    // take a row of their own instead of hiding behind the extension button.
    int wanted = 0;
    for (QToolBar *t : std::as_const(m_secondRowBars)) {
        if (t->isHidden() || m_docks->toolBarArea(t) != Qt::TopToolBarArea)
            continue;
        wanted += t->sizeHint().width() + m_docks->style()->pixelMetric(QStyle::PM_ToolBarItemSpacing) + 2;
    }
    const bool ownRow = m_docks->toolBarBreak(m_rowBreakBar);
    if ((wanted > m_docks->width()) == ownRow)
        return;
    // The row comes out of the page's part: the tabs under it keep their height.
    const QList<int> sizes = SanSplitter1->sizes();
    if (ownRow)
        m_docks->removeToolBarBreak(m_rowBreakBar);
    else
        m_docks->insertToolBarBreak(m_rowBreakBar);
    m_docks->layout()->activate();
    if (sizes.size() == 2) {
        const QList<int> now = SanSplitter1->sizes();
        const int total = now.value(0) + now.value(1);
        if (sizes[1] < total)
            SanSplitter1->setSizes({total - sizes[1], sizes[1]});
    }
}

QTableWidget *TDorielForm::Grid(TGridKind Kind) const
{
    const int i = m_gridKinds.indexOf(Kind);
    return i < 0 ? nullptr : m_grids[i];
}

QAction *TDorielForm::Action(const QString &Name) const
{
    return m_actions.value(Name);
}

void TDorielForm::gauge(bool On)
{
    m_gauge->setEnabled(On);
    zb::platform::SetProgressBusy(m_gauge, On);
}

void TDorielForm::setCaptionPath(const QString &Path)
{
    setWindowTitle(FBaseCaption + QStringLiteral(" :: ") + Path);
}

void TDorielForm::setSourceText(const QString &Text)
{
    m_settingSource = true;
    SynEdit1->setText(Text);
    m_settingSource = false;
}

void TDorielForm::cantOpen(const QString &Format, const QString &What)
{
    MessageDlg(Format.arg(What), TMsgDlgType::mtError, zb::platform::mbOK, this);
}

// ---- Document lifecycle ----------------------------------------------------

void TDorielForm::NewDocument()
{
    FReady = false;
    FFileName = QString::fromUtf16(kNewPageName);
    m_frame = FrameOf(NewPageTemplate());
    m_asRead = NewPageTemplate();
    m_asReadValid = true;
    m_readCharset = QString::fromUtf16(kDefaultCharset);
    m_bom.clear();
    m_base = QUrl();
    FSavedChecksum = 0;
    FNewDocument = true;
    ++m_loadSerial;
    DHTML->LoadText(NewPageTemplate(), QUrl(QStringLiteral("about:blank")), QString(), QString::fromUtf16(kGeneratorValue));
}

bool TDorielForm::applyLoadedBytes(const QByteArray &Bytes, const QUrl &Base, const QString &CaptionPath,
                                   const QString &Failure)
{
    TPageText page = ReadPage(Bytes);
    // A page the editor cannot read faithfully is not opened: a save would
    // write what was never read.
    if (!page.Problem.isEmpty()) {
        cantOpen(Failure + u'\n' + page.Problem, CaptionPath);
        return false;
    }
    FReady = false;
    gauge(true);
    m_frame = page.Frame;
    m_asRead = page.Text;
    m_asReadValid = true;
    m_readCharset = page.Charset;
    m_bom = page.Bom;
    m_base = Base;
    FSavedChecksum = 0;
    FNewDocument = false;
    setSourceText(QString());
    SynEdit1->SendScintilla(QsciScintilla::SCI_EMPTYUNDOBUFFER);
    setCaptionPath(CaptionPath);
    ++m_loadSerial;
    DHTML->LoadText(page.Text, Base, page.Frame.Prolog, QString());
    return true;
}

bool TDorielForm::LoadFromFile(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) {
        cantOpen(QStringLiteral("can't open file %1"), Path);
        return false;
    }
    if (file.size() > kMaxPageBytes) {
        cantOpen(QStringLiteral("can't open file %1\n") + tooLargeText(), Path);
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        cantOpen(QStringLiteral("can't open file %1"), Path);
        return false;
    }
    return applyLoadedBytes(bytes, QUrl::fromLocalFile(QFileInfo(Path).absoluteFilePath()), Path,
                            QStringLiteral("can't open file %1"));
}

bool TDorielForm::LoadFromURL(const QString &Address)
{
    QString address = Address;
    const QString path = pathOfFile(Address);
    if (!path.isEmpty())
        address = QStringLiteral("file://") + path;
    const QUrl url(address);
    if (const QString local = path.isEmpty() ? localFileOf(url) : path; !local.isEmpty()) {
        QFile file(local);
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPageBytes) {
            cantOpen(QStringLiteral("can't open URL %1") + (file.size() > kMaxPageBytes ? QStringLiteral("\n") + tooLargeText() : QString()),
                     address);
            return false;
        }
        return applyLoadedBytes(file.readAll(), QUrl::fromLocalFile(local), address, QStringLiteral("can't open URL %1"));
    }
    if (url.scheme() != u"http" && url.scheme() != u"https") {
        cantOpen(QStringLiteral("can't open URL %1"), address);
        return false;
    }
    if (m_urlReply)
        m_urlReply->abort();
    QNetworkRequest request(url);
    request.setTransferTimeout(30000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_net->get(request);
    m_urlReply = reply;
    gauge(true);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 Received, qint64) {
        if (Received > kMaxPageBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, address] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            gauge(false);
            // A request replaced by a newer address goes silently; one cut at
            // the size limit, or failed, is told.
            if (m_urlReply == reply || reply->error() != QNetworkReply::OperationCanceledError)
                cantOpen(QStringLiteral("can't open URL %1"), address);
            return;
        }
        if (applyLoadedBytes(reply->readAll(), reply->url(), address, QStringLiteral("can't open URL %1")))
            FFileName = QString::fromUtf16(kNewPageName);
    });
    return true;
}

void TDorielForm::DHTMLDocumentListed(const QString &Elements)
{
    fillGrids(Elements, m_loadSerial);
    m_listed = true;
}

void TDorielForm::DHTMLDocumentComplete(bool Ok, const QVariantMap &Page)
{
    if (!Ok) {
        m_listed = false;
        gauge(false);
        return; // FReady stays false
    }
    if (FBlockFormats.isEmpty()) {
        FBlockFormats = BlockFormatNames();
        cbFontStyle->clear();
        cbFontStyle->addItems(FBlockFormats);
    }
    const QString outer = Page.value(QStringLiteral("outer")).toString();
    if (!SynEdit1->hasFocus()) {
        setSourceText(sourceOf(outer));
        m_sourceBehind = false;
    }
    // The generator meta was set (new page) or removed (loaded page) with
    // the load: the checksum of the page as it now is.
    if (FSavedChecksum == 0)
        FSavedChecksum = zb::metaeditor::DocumentChecksum(outer);
    FReady = true;
    // The elements came ahead with the same document, unless the load was
    // answered without them.
    if (!std::exchange(m_listed, false))
        fillGrids(Page.value(QStringLiteral("elements")).toString(), m_loadSerial);
    gauge(false);
    Q_EMIT DocumentReady();
    // The tool bar's state needs the page laid out: asked for without waiting.
    DHTML->CallAsync(QStringLiteral("state"), {}, [this, self = QPointer<TDorielForm>(this)](const QVariant &State) {
        if (self && FReady)
            applyToolbarState(State.toMap());
    });
}

void TDorielForm::SetMetaValue(const QString &Name, const QString &Value)
{
    DHTML->Call(QStringLiteral("setMeta"), {Name, Value});
}

QList<std::pair<QString, QString>> TDorielForm::metaPairs()
{
    QList<std::pair<QString, QString>> metas;
    for (const QVariant &v : DHTML->Call(QStringLiteral("metas")).toList()) {
        const QVariantList pair = v.toList();
        if (pair.size() == 2)
            metas.append({pair[0].toString(), pair[1].toString()});
    }
    return metas;
}

QString TDorielForm::DocumentCharset()
{
    return zb::metaeditor::DocumentCharset(metaPairs());
}

std::uint32_t TDorielForm::DocumentChecksum()
{
    if (!FReady)
        return 0;
    // The CRC-32 of the serialisation's UTF-8 bytes, computed by the page.
    const QVariant crc = DHTML->Call(QStringLiteral("crc"));
    return crc.isNull() ? 0 : crc.toUInt();
}

bool TDorielForm::writeFile(const QString &Path, const QByteArray &Bytes)
{
    QString error;
    if (zb::platform::writeFileAtomically(Path, Bytes, zb::platform::TempNaming::Unique, &error))
        return true;
    MessageDlg(QStringLiteral("can't save file %1").arg(Path) + (error.isEmpty() ? QString() : u"\n" % error),
               TMsgDlgType::mtError, zb::platform::mbOK, this);
    return false;
}

bool TDorielForm::waitForDocument()
{
    // Typing in the source view waiting for its reload is part of the
    // document.
    if (Timer1->isActive())
        Timer1Timer();
    if (FReady || !DHTML->Loading())
        return FReady;
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (FReady || !DHTML->Loading())
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(TVisualEditor::kCallTimeoutMs, &loop, &QEventLoop::quit);
    TVisualEditor::Wait(loop);
    return FReady;
}

QString TDorielForm::askSaveFile()
{
    QString path = ChooseSaveFile ? ChooseSaveFile(FFileName) : QFileDialog::getSaveFileName(this, QString(), FFileName, kWebFilter);
    // The dialog's default extension.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".htm");
    return path;
}

bool TDorielForm::SaveToFile(const QString &Path)
{
    if (!waitForDocument()) {
        MessageDlg(QStringLiteral("can't save file %1").arg(Path) + QStringLiteral("\nThe page has not finished loading; nothing was written."),
                   TMsgDlgType::mtError, zb::platform::mbOK, this);
        return false;
    }
    QString path = Path;
    if (FFileName == QString::fromUtf16(kNewPageName)) {
        path = askSaveFile();
        if (path.isEmpty())
            return false;
    }
    const auto cantSave = [this, &path](const QString &Why) {
        MessageDlg(QStringLiteral("can't save file %1").arg(path) + u'\n' + Why, TMsgDlgType::mtError,
                   zb::platform::mbOK, this);
        return false;
    };
    // Edits made only in the grids change only their elements' bytes: the
    // page as read, patched. Any other edit saves the page as the browser
    // serialises it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    QString text;
    QByteArray bytes;
    m_lastSaveWhole = true;
    m_patchFailure.clear();
    if (m_asReadValid) {
        const QVariantMap answer = DHTML->Call(QStringLiteral("changes"), {}, kSaveWaitMs).toMap();
        if (answer.value(QStringLiteral("clean")).toBool()) {
            QMap<QString, int> counts;
            const QVariantMap c = answer.value(QStringLiteral("counts")).toMap();
            for (auto it = c.begin(); it != c.end(); ++it)
                counts.insert(it.key(), it.value().toInt());
            if (const auto patched = PatchSource(m_asRead, ElementChangesFromVariant(answer.value(QStringLiteral("changes")).toList()),
                                                 counts, m_frame.Break, &m_patchFailure)) {
                text = *patched;
                bytes = EncodePage(text, m_readCharset, m_bom);
                m_lastSaveWhole = false;
            }
        }
    }
    QString charset = m_readCharset;
    if (m_lastSaveWhole) {
        if (m_frame.MixedBreaks
            && MessageDlg(QStringLiteral("The page has line breaks of more than one kind (CR LF, LF, CR). Saving the "
                                         "changes made in the page or its source writes every line break as %1.\n\nSave anyway?")
                              .arg(m_frame.Break == u"\r\n" ? QStringLiteral("CR LF") : m_frame.Break == u"\r" ? QStringLiteral("CR") : QStringLiteral("LF")),
                          TMsgDlgType::mtConfirmation, zb::platform::mbYes | zb::platform::mbNo, this)
                   != zb::platform::mrYes)
            return false;
        charset = SaveCharset(DeclaredCharset(metaPairs()), m_readCharset, m_bom);
        const QVariant outer = DHTML->Call(QStringLiteral("outer"), {}, kSaveWaitMs);
        if (outer.isNull())
            return cantSave(QStringLiteral("The page did not answer in time; nothing was written."));
        text = ComposePage(m_frame, FormattedSource(outer.toString()));
        bytes = EncodePage(text, charset, m_bom);
    }
    if (!writeFile(path, bytes))
        return false;
    FFileName = path;
    // What was written is the page as read from now on.
    m_asRead = text;
    m_asReadValid = true;
    m_readCharset = charset;
    m_frame = FrameOf(text);
    DHTML->Call(QStringLiteral("baseline"));
    FSavedChecksum = DocumentChecksum();
    setCaptionPath(path);
    return true;
}

bool TDorielForm::QuerySave()
{
    DHTML->View()->setFocus();
    if (!waitForDocument() || DocumentChecksum() == FSavedChecksum)
        return true;
    const int answer = MessageDlg(QStringLiteral("Save changes to ") + FFileName + QStringLiteral("?"),
                                  TMsgDlgType::mtConfirmation,
                                  zb::platform::mbYes | zb::platform::mbNo | zb::platform::mbCancel, this);
    if (answer == zb::platform::mrNo)
        return true;
    if (answer != zb::platform::mrYes)
        return false;
    return SaveToFile(FFileName);
}

void TDorielForm::btnNewClick()
{
    if (QuerySave())
        NewDocument();
}

void TDorielForm::btnOpenClick()
{
    if (!QuerySave())
        return;
    const QString path = ChooseOpenFile ? ChooseOpenFile() : QFileDialog::getOpenFileName(this, QString(), QString(), kWebFilter);
    // The name follows only a page that could be read: a failed open must
    // not let the next Save overwrite the chosen file with the old page.
    if (!path.isEmpty() && LoadFromFile(path))
        FFileName = path;
}

void TDorielForm::btnSaveClick()
{
    DHTML->View()->setFocus();
    SaveToFile(FFileName);
}

void TDorielForm::btnSaveAsClick()
{
    DHTML->View()->setFocus();
    const QString path = askSaveFile();
    if (path.isEmpty())
        return;
    const QString previous = std::exchange(FFileName, path);
    if (!SaveToFile(path))
        FFileName = previous;
}

bool TDorielForm::AddressIsPath(const QString &Text)
{
    const QString t = Text.trimmed();
    return t.startsWith(u'/') || t.startsWith(u'~') || t.startsWith(u'.') || t.startsWith(QStringLiteral("file://"));
}

QString TDorielForm::LocalFileOfAddress(const QString &Address)
{
    QString local = pathOfFile(Address);
    if (local.isEmpty())
        local = localFileOf(QUrl(Address));
    return local.isEmpty() ? QString::fromUtf16(kNewPageName) : local;
}

QString TDorielForm::AddressWithProtocol(const QString &Text)
{
    const QString t = Text.trimmed();
    // The box's default protocol, for an address that names no file.
    if (t.isEmpty() || t.contains(u"://") || AddressIsPath(t) || QFileInfo::exists(t))
        return t;
    return QStringLiteral("http://") + t;
}

void TDorielForm::IEAddress1UrlSelected(const QString &Address)
{
    const QString address = AddressWithProtocol(Address);
    // An address replaces the page only after unsaved changes were asked about.
    if (address.isEmpty() || !QuerySave())
        return;
    if (!LoadFromURL(address))
        return;
    // A page read from a file is saved back to it; one fetched from the web
    // has no file yet (Save asks where).
    if (!m_urlReply)
        FFileName = LocalFileOfAddress(address);
    keepAddress(address);
}

void TDorielForm::keepAddress(const QString &Address)
{
    // Merged with what other editor windows stored meanwhile.
    QStringList history;
    try {
        const auto key = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_storageKey, true);
        history = key.readMultiString(kAddressItems);
        PushHistory(history, Address, kAddressHistory);
        key.writeMultiString(kAddressItems, history);
    } catch (const std::exception &) {
        // The history is a convenience: this window still shows it.
        history.clear();
        for (int i = 0; i < IEAddress1->count(); ++i)
            history << IEAddress1->itemText(i);
        PushHistory(history, Address, kAddressHistory);
    }
    const QSignalBlocker block(IEAddress1);
    const QString text = IEAddress1->currentText();
    IEAddress1->clear();
    IEAddress1->addItems(history);
    IEAddress1->setCurrentIndex(-1);
    IEAddress1->setEditText(text);
}

// ---- Placement ---------------------------------------------------------------

QWidget *TDorielForm::placementWindow()
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        return sub;
    return this;
}

void TDorielForm::showEvent(QShowEvent *Event)
{
    TPluginForm::showEvent(Event);
    if (std::exchange(m_shown, true))
        return;
    // The host sizes the sub-window after showing it.
    QTimer::singleShot(0, this, &TDorielForm::PluginFormShow);
}

void TDorielForm::PluginFormShow()
{
    QWidget *w = placementWindow();
    w->installEventFilter(this);
    if (!w->isMaximized() && !w->isMinimized())
        m_normalRect = w->geometry();
    bool statePart = true;
    auto *sub = qobject_cast<QMdiSubWindow *>(w);
    if (sub && sub->mdiArea()) {
        const QList<QMdiSubWindow *> children = sub->mdiArea()->subWindowList(QMdiArea::CreationOrder);
        // Beside other tool windows the state is theirs: the shared frame
        // gives it (the window the user worked in last).
        statePart = children.size() <= 1;
    }
    const bool stored = FormStorageRestorePlacement(statePart);
    if (!statePart) {
        if (zb::common::TFormStorage *frame = zb::common::PluginFormStorage(this))
            frame->ApplyNeighbourState();
    } else if (!stored && sub) {
        // Alone in the host with nothing stored: maximized, as built (a
        // window shown on its own keeps the size it was given).
        sub->showMaximized();
    }
}

void TDorielForm::FormStorageSavePlacement()
{
    QWidget *w = placementWindow();
    const QRect normal = w->isMaximized() || w->isMinimized() || !m_shown ? m_normalRect : w->geometry();
    try {
        const auto ui = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_storageKey, true);
        const auto placement = ui.openKey(kPlacementKey, true);
        placement.writeDword(QStringLiteral("Flags"), 0);
        // A minimized window comes back normal: minimized, it would be hidden.
        placement.writeDword(QStringLiteral("ShowCmd"), w->isMaximized() ? kShowMaximized : kShowNormal);
        if (normal.isValid())
            placement.writeString(QStringLiteral("NormPos"), QStringLiteral("%1,%2,%3,%4")
                                                                 .arg(normal.left())
                                                                 .arg(normal.top())
                                                                 .arg(normal.left() + normal.width())
                                                                 .arg(normal.top() + normal.height()));
        placement.writeString(QStringLiteral("ActiveControl"), m_activeControl);
        if (PageControl1->currentWidget())
            ui.writeString(kActivePage, PageControl1->currentWidget()->objectName());
        ui.writeDword(kPageHeight, quint32(PageControl1->height()));
    } catch (const std::exception &) {
        // The placement is a convenience: a store that cannot be written
        // does not keep the window open.
    }
}

bool TDorielForm::FormStorageRestorePlacement(bool StatePart)
{
    try {
        const auto ui = zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, m_storageKey, false);
        if (!ui.isValid() || !ui.keyExists(kPlacementKey))
            return false;
        const auto placement = ui.openKey(kPlacementKey, false);
        if (!placement.valueExists(QStringLiteral("Flags")))
            return false;
        QWidget *w = placementWindow();
        if (const auto r = zb::common::PlacementRect(placement.readString(QStringLiteral("NormPos")))) {
            const QRect wanted(r->topLeft(), r->size().expandedTo(w->minimumSize()));
            const bool maximized = w->isMaximized();
            if (maximized)
                w->showNormal();
            w->setGeometry(wanted);
            m_normalRect = wanted;
            if (maximized)
                w->showMaximized();
        }
        if (StatePart && placement.valueExists(QStringLiteral("ShowCmd"))) {
            if (placement.readDword(QStringLiteral("ShowCmd")) == kShowMaximized)
                w->showMaximized();
            else if (w->isMaximized())
                w->showNormal();
        }
        // Only the tabs that every page shows: the window starts with a new
        // page, whose headings, images, comments and links tabs are hidden.
        const QString page = ui.readString(kActivePage);
        for (QWidget *tab : {PageControl1->widget(0), SynEdit1->parentWidget()})
            if (tab->objectName() == page)
                PageControl1->setCurrentWidget(tab);
        if (ui.valueExists(kPageHeight)) {
            const QList<int> sizes = SanSplitter1->sizes();
            const int total = sizes.value(0) + sizes.value(1);
            const int height = std::clamp(int(std::min<quint32>(ui.readDword(kPageHeight), quint32(total))),
                                          PageControl1->minimumHeight(), std::max(total, PageControl1->minimumHeight()));
            if (total > 0)
                SanSplitter1->setSizes({std::max(total - height, 0), height});
        }
        const QString control = placement.readString(QStringLiteral("ActiveControl"));
        if (auto *focus = control.isEmpty() ? nullptr : findChild<QWidget *>(control))
            if (focus->isVisibleTo(this) && focus->focusPolicy() != Qt::NoFocus)
                focus->setFocus();
        return true;
    } catch (const std::exception &) {
        // Values that cannot be read leave the window as it was built.
    }
    return false;
}

// ---- Grids -------------------------------------------------------------------

void TDorielForm::FillGrids()
{
    // The answer lists the document of the newest load: the page takes its
    // commands in order.
    const quint64 serial = m_loadSerial;
    fillGrids(DHTML->Call(QStringLiteral("elements")).toString(), serial);
}

bool TDorielForm::gridsBusy() const
{
    if (m_gridWrites > 0)
        return true;
    for (QTableWidget *g : m_grids)
        if (static_cast<const TCellDelegate *>(g->itemDelegate())->Editing(window()))
            return true;
    return false;
}

void TDorielForm::fillPendingGrids()
{
    if (!m_pendingFill || gridsBusy())
        return;
    const auto [elements, serial] = *std::exchange(m_pendingFill, std::nullopt);
    if (!std::exchange(m_pendingOutdated, false)) {
        fillGrids(elements, serial);
        return;
    }
    // A grid write went in after that listing was taken: the page is asked
    // again, without waiting.
    const QPointer<TDorielForm> self(this);
    const quint64 now = m_loadSerial;
    DHTML->CallAsync(QStringLiteral("elements"), {}, [self, now](const QVariant &Elements) {
        if (self && !Elements.isNull())
            self->fillGrids(Elements.toString(), now);
    });
}

void TDorielForm::fillGrids(const QString &Elements, quint64 Serial)
{
    // Rebuilding a grid resets it: its open cell editor goes, and with it
    // what the user was typing; and a write under way (gridChanged, which
    // waits for the page inside the grid's commit of that editor) would go
    // on with an editor and items that are gone. The newest listing waits
    // until both have ended.
    if (gridsBusy()) {
        m_pendingFill = std::pair{Elements, Serial};
        // The page answers in order: a listing that comes while a write
        // waits was asked for before that write.
        m_pendingOutdated = m_gridWrites > 0;
        return;
    }
    m_gridsSerial = Serial;
    const TPageGrids grids = BuildGrids(ElementsFromJson(Elements));
    m_filling = true;
    for (int i = 0; i < m_grids.size(); ++i) {
        QTableWidget *g = m_grids[i];
        const TGridKind kind = m_gridKinds[i];
        const QList<TGridRow> &rows = kind == TGridKind::Meta       ? grids.Meta
                                      : kind == TGridKind::Headings ? grids.Headings
                                      : kind == TGridKind::Images   ? grids.Images
                                      : kind == TGridKind::Comments ? grids.Comments
                                                                    : grids.Links;
        g->setRowCount(std::max<qsizetype>(rows.size(), 1));
        g->clearContents();
        const int columns = g->columnCount();
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < columns; ++c) {
                auto *item = new QTableWidgetItem(rows[r].Cells[c]);
                if (c == 0) {
                    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                    item->setData(kNodeRole, rows[r].NodeId);
                    item->setData(kTagRole, rows[r].Tag);
                    item->setData(kCutRole, rows[r].TextCut);
                    item->setData(kListedRole, rows[r].Listed);
                    if (kind == TGridKind::Meta) {
                        QFont f = item->font();
                        f.setItalic(true);
                        item->setFont(f);
                    }
                }
                g->setItem(r, c, item);
            }
        }
        if (kind != TGridKind::Meta)
            PageControl1->setTabVisible(i, grids.TabShown(kind));
        if (kind == TGridKind::Images)
            g->resizeColumnToContents(0);
        // the meta grid's row labels ("Description", "Keywords") are never
        // cut: at least its 60 pixels, wider where the labels need it
        if (kind == TGridKind::Meta) {
            const int labels = static_cast<const QAbstractItemView *>(g)->sizeHintForColumn(0);
            if (labels > g->columnWidth(0))
                g->setColumnWidth(0, labels);
        }
    }
    m_filling = false;
}

void TDorielForm::gridChanged(TGridKind Kind, QTableWidgetItem *Item)
{
    if (m_filling)
        return;
    QTableWidget *g = Grid(Kind);
    const int r = Item->row();
    QTableWidgetItem *first = g->item(r, 0);
    if (!first)
        return;
    TGridRow row;
    for (int c = 0; c < std::min(3, g->columnCount()); ++c)
        row.Cells[c] = g->item(r, c) ? g->item(r, c)->text() : QString();
    row.NodeId = first->data(kNodeRole).toLongLong();
    row.Tag = first->data(kTagRole).toString();
    row.TextCut = first->data(kCutRole).toBool();
    row.Listed = first->data(kListedRole).toString();
    const TGridWrite w = WriteBackOf(Kind, row);
    if (w.What == TGridWrite::Nothing)
        return;
    // This runs inside the grid's commit of its cell editor, and the waits
    // below run the event loop: until it returns, no grid is rebuilt
    // (fillGrids keeps the newest listing for after it), and no item is
    // used that was looked up before a wait.
    ++m_gridWrites;
    if (m_pendingFill)
        m_pendingOutdated = true;
    const auto written = qScopeGuard([this] {
        if (--m_gridWrites > 0)
            return;
        // Freed once the commits on the stack have returned: the event loop
        // runs no more before they do.
        for (QTableWidget *t : std::as_const(m_grids))
            static_cast<TCellDelegate *>(t->itemDelegate())->ReleaseKept();
        if (m_pendingFill)
            QTimer::singleShot(0, this, &TDorielForm::fillPendingGrids);
    });
    // Rows listed from a document that a load or reload has replaced name
    // elements of that document: their ids mean nothing in the new one.
    if (m_gridsSerial != m_loadSerial) {
        ShowMessage(staleText(), this);
        QTimer::singleShot(0, this, &TDorielForm::FillGrids);
        return;
    }
    QVariantMap op{{QStringLiteral("id"), w.NodeId},      {QStringLiteral("tag"), w.Tag},
                   {QStringLiteral("value"), w.Value},    {QStringLiteral("prop"), w.Property},
                   {QStringLiteral("metaName"), w.MetaName}, {QStringLiteral("writeText"), w.WriteText},
                   {QStringLiteral("text"), w.Text}};
    switch (w.What) {
    case TGridWrite::SetTitle: op[QStringLiteral("what")] = QStringLiteral("title"); break;
    case TGridWrite::CreateMeta: op[QStringLiteral("what")] = QStringLiteral("create"); break;
    case TGridWrite::SetLink: op[QStringLiteral("what")] = QStringLiteral("link"); break;
    default: op[QStringLiteral("what")] = QStringLiteral("prop"); break;
    }
    // A page of megabytes may still be laying itself out: the write waits
    // for it rather than fail while it would still be made later.
    const QString result = DHTML->Call(QStringLiteral("write"), {op}, kSaveWaitMs).toString();
    m_sourceBehind = true;
    // The row's first cell, if the row still shows the element written.
    const auto rowFirst = [&]() -> QTableWidgetItem * {
        QTableWidgetItem *f = g->item(r, 0);
        return f && f->data(kNodeRole).toLongLong() == w.NodeId && f->data(kTagRole).toString() == w.Tag ? f : nullptr;
    };
    if (result == u"stale") {
        ShowMessage(staleText(), this);
        QTimer::singleShot(0, this, &TDorielForm::FillGrids);
    } else if (result != u"ok") {
        QApplication::beep();
        if (Kind == TGridKind::Links && rowFirst()) {
            m_filling = true;
            if (g->item(r, 2))
                g->item(r, 2)->setText(QString());
            m_filling = false;
        }
    } else if (w.What == TGridWrite::CreateMeta) {
        QTimer::singleShot(0, this, &TDorielForm::FillGrids);
    } else if (Kind == TGridKind::Links && w.WriteText) {
        if (QTableWidgetItem *f = rowFirst()) {
            m_filling = true;
            f->setData(kCutRole, false);
            m_filling = false;
        }
    }
}

// ---- Source view -------------------------------------------------------------

void TDorielForm::UpdateSource()
{
    if (!FReady || SynEdit1->hasFocus())
        return;
    const QVariant outer = DHTML->Call(QStringLiteral("outer"));
    if (outer.isNull())
        return;
    setSourceText(sourceOf(outer.toString()));
    m_sourceBehind = false;
}

void TDorielForm::bringSourceUpToDate()
{
    // Text typed in the source and not yet in the document goes first.
    if (!FReady || !m_sourceBehind || Timer1->isActive())
        return;
    const QVariant outer = DHTML->Call(QStringLiteral("outer"));
    if (outer.isNull())
        return;
    m_sourceBehind = false;
    const QString text = sourceOf(outer.toString());
    if (text == SynEdit1->text())
        return;
    int line = 0, index = 0;
    SynEdit1->getCursorPosition(&line, &index);
    const int first = SynEdit1->firstVisibleLine();
    setSourceText(text);
    SynEdit1->setCursorPosition(std::min(line, SynEdit1->lines() - 1), index);
    SynEdit1->setFirstVisibleLine(first);
}

QString TDorielForm::sourceOf(const QString &OuterHtml) const
{
    return WithBreaks(LfBreaks(FormattedSource(OuterHtml)), m_frame.Break);
}

void TDorielForm::SynEdit1Change()
{
    if (m_settingSource)
        return;
    const QString text = SynEdit1->text();
    int line = 0, index = 0;
    SynEdit1->getCursorPosition(&line, &index);
    const long pos = SynEdit1->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
    const long lineStart = SynEdit1->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, line);
    const int column = int(SynEdit1->SendScintilla(QsciScintilla::SCI_COUNTCHARACTERS, lineStart, pos));
    if (CaretAfterBodyTag(text, line, column)) {
        // Only the body's own part of the text goes into the body: the
        // head's elements must not be parsed into it.
        if (const auto inner = BodyInnerSource(text)) {
            DHTML->Call(QStringLiteral("setBody"), {*inner});
            FillGrids();
            return;
        }
    }
    if (FReady)
        Timer1->start();
}

void TDorielForm::Timer1Timer()
{
    Timer1->stop();
    // The document is parsed from the source view's text now, which is not
    // the page as read.
    m_asReadValid = false;
    FReady = false;
    gauge(true);
    ++m_loadSerial;
    DHTML->ReloadText(SynEdit1->text(), FNewDocument ? QString::fromUtf16(kGeneratorValue) : QString());
}

void TDorielForm::SynEdit1Exit()
{
    // A source edit waiting for its reload goes into the document before
    // the user edits it elsewhere: a grid edit made meanwhile would be
    // undone by the reload.
    if (Timer1->isActive()) {
        Timer1Timer();
        return; // the grids fill when the reload completes
    }
    FillGrids();
}

bool TDorielForm::eventFilter(QObject *Watched, QEvent *Event)
{
    // The box has the focus for its line edit (its focus proxy) and hands
    // it the focus-out; until that is handled, the box "activates" nothing.
    if (Watched == IEAddress1 && Event->type() == QEvent::FocusOut) {
        if (static_cast<QFocusEvent *>(Event)->reason() != Qt::PopupFocusReason)
            m_addressTyping = false;
        if (!std::exchange(m_addressLeft, true))
            QMetaObject::invokeMethod(this, [this] { m_addressLeft = false; }, Qt::QueuedConnection);
    }
    // The box takes an arrow key or a turn of the wheel for a choice of its
    // history's next entry and "activates" it, which opened that page over
    // what was being typed (and gave the page the focus). The keys open the
    // list instead, where Enter or a click chooses; the wheel does nothing.
    if (Watched == IEAddress1 && Event->type() == QEvent::Wheel)
        return true;
    if (Watched == IEAddress1 && Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(Event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            if (IEAddress1->count() > 0)
                IEAddress1->showPopup();
            return true;
        }
    }
    if (Watched == m_docks && Event->type() == QEvent::Resize && m_rowBreakBar)
        arrangeToolbarRows();
    if (Watched == placementWindow() && (Event->type() == QEvent::Move || Event->type() == QEvent::Resize)) {
        auto *w = static_cast<QWidget *>(Watched);
        if (!w->isMaximized() && !w->isMinimized())
            m_normalRect = w->geometry();
    }
    if (Watched == SynEdit1 && Event->type() == QEvent::FocusOut)
        SynEdit1Exit();
    if (Watched == SynEdit1 && Event->type() == QEvent::FocusIn)
        bringSourceUpToDate();
    // Ctrl++ (or Ctrl+=), Ctrl+- and Ctrl+0 zoom the source view; the editor
    // itself would type the "+".
    if (Watched == SynEdit1 && (Event->type() == QEvent::KeyPress || Event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(Event);
        if (key->modifiers() & Qt::ControlModifier) {
            const int k = key->key();
            const bool in = k == Qt::Key_Plus || k == Qt::Key_Equal;
            const bool out = k == Qt::Key_Minus || k == Qt::Key_Underscore;
            const bool reset = k == Qt::Key_0;
            if (in || out || reset) {
                if (Event->type() == QEvent::ShortcutOverride) {
                    Event->accept();
                    return true;
                }
                if (in)
                    SynEdit1->zoomIn();
                else if (out)
                    SynEdit1->zoomOut();
                else
                    SynEdit1->zoomTo(0);
                return true;
            }
        }
    }
    return TPluginForm::eventFilter(Watched, Event);
}

void TDorielForm::DOM2SynSync()
{
    if (!FReady)
        return;
    const QString m1 = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    const QString m2 = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    const QVariant marked = DHTML->Call(QStringLiteral("marked"), {m1, m2});
    if (marked.isNull())
        return;
    const auto sel = MarkedSelection(marked.toString(), m1, m2, m_frame.Break);
    if (!sel)
        return;
    const QString text = SynEdit1->text();
    if (sel->second > text.size())
        return;
    const long start = long(bytePos(text, sel->first));
    const long end = long(bytePos(text, sel->second));
    SynEdit1->SendScintilla(QsciScintilla::SCI_SETSEL, end, start);
    SynEdit1->SendScintilla(QsciScintilla::SCI_SCROLLRANGE, end, start);
}

// ---- Formatting --------------------------------------------------------------

void TDorielForm::SetCommandValue(const QString &Name, const QVariant &Value)
{
    if (!FReady)
        return;
    m_sourceBehind = true;
    const QVariant current = DHTML->Call(QStringLiteral("query"), {Name});
    if (CommandValueDiffers(current, Value))
        DHTML->Call(QStringLiteral("exec"), {Name, Value});
    RefreshToolbar();
}

void TDorielForm::ExecDocCommand(const QUuid &Group, int Number, bool Prompt, const QVariant &Input)
{
    if (Group == kGroupEditView) {
        m_actions[QStringLiteral("acShowDetails")]->trigger();
        return;
    }
    if (Number == cmdFind) {
        QString text;
        if (zb::platform::InputQuery(QStringLiteral("Find"), QStringLiteral("Find what:"), text, this) && !text.isEmpty())
            DHTML->View()->findText(text);
        return;
    }
    const auto name = DocCommandName(Group, Number);
    if (!name)
        return;
    QVariant value = Input;
    if (Number == cmdBlockFormat)
        value = QStringLiteral("<%1>").arg(BlockFormatTag(Input.toString()));
    if (Prompt && (Number == cmdImage || Number == cmdHyperlink)) {
        QString address = Input.toString();
        if (!zb::platform::InputQuery(Number == cmdImage ? QStringLiteral("Insert Image") : QStringLiteral("Insert hyperlink"),
                                      Number == cmdImage ? QStringLiteral("Image address:") : QStringLiteral("Link address:"),
                                      address, this)
            || address.isEmpty())
            return;
        value = address;
    }
    m_sourceBehind = true;
    DHTML->Call(QStringLiteral("exec"), {*name, value});
}

void TDorielForm::RefreshToolbar()
{
    if (!FReady)
        return;
    applyToolbarState(DHTML->Call(QStringLiteral("state")).toMap());
    FillGrids();
}

void TDorielForm::refreshWhenEntered()
{
    // The page takes the focus whenever the window gives it (the save
    // question, a save) and reports it several times over: the refresh asks
    // without waiting, once for a burst, so that the step that gave the
    // focus is not held up behind nested waits of its own refreshes.
    if (!FReady || m_enteredRefresh)
        return;
    m_enteredRefresh = true;
    const QPointer<TDorielForm> self(this);
    DHTML->CallAsync(QStringLiteral("state"), {}, [self](const QVariant &State) {
        if (self && self->FReady && State.isValid())
            self->applyToolbarState(State.toMap());
    });
    const quint64 serial = m_loadSerial;
    DHTML->CallAsync(QStringLiteral("elements"), {}, [self, serial](const QVariant &Elements) {
        if (!self)
            return;
        self->m_enteredRefresh = false;
        if (self->FReady && !Elements.isNull())
            self->fillGrids(Elements.toString(), serial);
    });
}

void TDorielForm::applyToolbarState(const QVariantMap &st)
{
    QWebEnginePage *page = DHTML->Page();
    m_actions[QStringLiteral("btnCopy")]->setEnabled(page->action(QWebEnginePage::Copy)->isEnabled());
    m_actions[QStringLiteral("btnCut")]->setEnabled(page->action(QWebEnginePage::Cut)->isEnabled());
    m_actions[QStringLiteral("btnPaste")]->setEnabled(page->action(QWebEnginePage::Paste)->isEnabled());
    const auto check = [this](const char *Name, bool On) {
        QAction *a = m_actions[QLatin1String(Name)];
        const QSignalBlocker block(a);
        a->setChecked(On);
    };
    check("btnBold", CommandValueTrue(st.value(QStringLiteral("bold"))));
    check("btnItalic", CommandValueTrue(st.value(QStringLiteral("italic"))));
    check("btnUnderline", CommandValueTrue(st.value(QStringLiteral("underline"))));
    check("btnNumList", ListButtonDown(st.value(QStringLiteral("ol")).toInt()));
    check("btnBullet", ListButtonDown(st.value(QStringLiteral("ul")).toInt()));
    const TAlignment align = AlignmentOf(CommandValueTrue(st.value(QStringLiteral("right"))),
                                         CommandValueTrue(st.value(QStringLiteral("center"))));
    check("btnAlignLeft", align == TAlignment::Left);
    check("btnCenter", align == TAlignment::Center);
    check("btnAlignRight", align == TAlignment::Right);
    {
        const QSignalBlocker block(cbFontName);
        QString family = st.value(QStringLiteral("fontName")).toString().trimmed();
        if (family.size() >= 2 && (family.front() == u'"' || family.front() == u'\''))
            family = family.mid(1, family.size() - 2);
        cbFontName->setCurrentIndex(family.isEmpty() ? -1 : cbFontName->findText(family, Qt::MatchFixedString));
    }
    if (const int size = FontSizeOf(st.value(QStringLiteral("fontSize")))) {
        const QSignalBlocker block(cbFontSize);
        if (cbFontSize->findText(QString::number(size)) < 0)
            cbFontSize->addItem(QString::number(size));
        cbFontSize->setCurrentIndex(cbFontSize->findText(QString::number(size)));
    }
    {
        const QSignalBlocker block(cbFontStyle);
        cbFontStyle->setCurrentIndex(st.value(QStringLiteral("blockEnabled")).toBool()
                                         ? cbFontStyle->findText(BlockFormatName(st.value(QStringLiteral("block")).toString()))
                                         : -1);
    }
    DHTML->CallAsync(QStringLiteral("view"), {m_actions[QStringLiteral("acShowDetails")]->isChecked(),
                                              m_actions[QStringLiteral("acShowBorders")]->isChecked()}, nullptr);
}

// ---- Find and replace --------------------------------------------------------

void TDorielForm::updateSearchActions()
{
    const bool pattern = !SearchState().Pattern.isEmpty();
    m_actions[QStringLiteral("actSearchNext")]->setEnabled(pattern);
    m_actions[QStringLiteral("actSearchPrev")]->setEnabled(pattern);
    m_actions[QStringLiteral("actSearchReplace")]->setEnabled(pattern && !SynEdit1->isReadOnly());
}

void TDorielForm::ShowSearchDialog(bool Replace)
{
    TSearchState &s = SearchState();
    std::unique_ptr<TTextSearchDialog> dlg(Replace ? new TTextReplaceDialog(this) : new TTextSearchDialog(this));
    dlg->SetBackward(s.Options.Backward);
    dlg->SetMatchCase(s.Options.MatchCase);
    dlg->SetStartAtCaret(s.Options.StartAtCaret);
    dlg->SetInSelection(s.Options.InSelection);
    dlg->SetPatternHistory(HistoryText(s.PatternHistory));
    dlg->SetPattern(s.Pattern);
    dlg->SetWholeWord(s.Options.WholeWord);
    auto *replace = qobject_cast<TTextReplaceDialog *>(dlg.get());
    if (replace) {
        replace->SetReplacementHistory(HistoryText(s.ReplacementHistory));
        replace->SetReplacement(s.Replacement);
    }
    const bool ok = RunSearchDialog ? (RunSearchDialog(dlg.get()) && (dlg->done(QDialog::Accepted), true))
                                    : dlg->exec() == QDialog::Accepted;
    if (!ok)
        return;
    s.Options.Backward = dlg->Backward();
    s.Options.MatchCase = dlg->MatchCase();
    s.Options.StartAtCaret = dlg->StartAtCaret();
    s.Options.InSelection = dlg->InSelection();
    s.Options.WholeWord = dlg->WholeWord();
    s.Pattern = dlg->Pattern();
    s.PatternHistory = HistoryFromText(dlg->PatternHistory());
    if (replace) {
        s.Replacement = replace->Replacement();
        s.ReplacementHistory = HistoryFromText(replace->ReplacementHistory());
    }
    FSearchFromCaret = s.Options.StartAtCaret;
    if (!s.Pattern.isEmpty()) {
        DoSearchReplace(Replace, s.Options.Backward);
        FSearchFromCaret = true;
    }
    updateSearchActions();
}

void TDorielForm::DoSearchReplace(bool Replace, bool Backward)
{
    const TSearchState &s = SearchState();
    if (s.Pattern.isEmpty())
        return;
    TSearchOptions o = s.Options;
    o.Backward = Backward;
    // The search sees the document as it is, grid edits included.
    bringSourceUpToDate();
    const QString text = SynEdit1->text();
    const qsizetype selStart = charPos(text, SynEdit1->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART));
    const qsizetype selEnd = charPos(text, SynEdit1->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND));
    const qsizetype caret = Backward ? selStart : selEnd;
    TSearchScope scope = ScopeOf(text.size(), selStart, selEnd, caret, FSearchFromCaret, o);
    const auto notFound = [&] {
        QApplication::beep();
        ShowMessage(QStringLiteral("Text not found"), this);
        const long at = long(bytePos(text, selStart));
        SynEdit1->SendScintilla(QsciScintilla::SCI_SETSEL, at, at);
    };
    if (Replace) {
        QString changed = text;
        const qsizetype oldEnd = scope.End;
        const int count = ReplaceAll(changed, s.Pattern, s.Replacement, scope, o);
        if (count == 0)
            return notFound();
        // One undoable step, and a change like any edit of the source.
        SynEdit1->SendScintilla(QsciScintilla::SCI_SETSEL, long(bytePos(text, scope.Start)), long(bytePos(text, oldEnd)));
        SynEdit1->replaceSelectedText(changed.mid(scope.Start, scope.End - scope.Start));
        m_statusText->setText(count == 1 ? QStringLiteral("1 occurrence replaced")
                                         : QStringLiteral("%1 occurrences replaced").arg(count));
        return;
    }
    const qsizetype from = Backward ? (FSearchFromCaret ? caret : scope.End) : (FSearchFromCaret ? caret : scope.Start);
    const auto m = FindText(text, s.Pattern, scope, from, o);
    if (!m)
        return notFound();
    const long a = long(bytePos(text, m->first));
    const long b = long(bytePos(text, m->second));
    if (Backward)
        SynEdit1->SendScintilla(QsciScintilla::SCI_SETSEL, b, a);
    else
        SynEdit1->SendScintilla(QsciScintilla::SCI_SETSEL, a, b);
}
