/*
 * Shows the details of the URL selected in the main list and ties that panel into the audit
 * window. A selection enters through SelectRecord, which stores it in the site, shows its
 * properties and, while the site is idle, has the site model fill the lists through short-lived
 * Fill objects. The list mode decides what is filled and whether form entries appear, so
 * SetListMode has to come before SelectRecord. Form rows keep raw link pointers and are cleared
 * when the site changes. The window connects the panel with the main list and the reports by
 * callbacks and moves the shared tool bars between them.
 */
#include "tools/audit/ui/frmAuditDetails.h"

#include "components/controls/SanSplitter.h"

#include "tools/audit/ui/AuditBrowser.h"
#include "tools/audit/ui/AuditLists.h"
#include "tools/audit/ui/frmAudit.h"
#include "tools/audit/ui/frmAuditReports.h"

#include "tools/audit/engine/Site.h"

#include "shared/zbcommon/forms/FormFrame.h"
#include "platform/text/DateTime.h"
#include "platform/text/Format.h"
#include "shared/webview/WebPrint.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QPainter>
#include <QtWebEngineCore/QWebEngineHistory>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <utility>

namespace {

// Names the sub list of a link that holds "name=value" lines; the next two constants are names
// looked up in it.
const QString kMyAttr = QStringLiteral("MYATTR");
const QString kDontSave = QStringLiteral("DONTSAVE");
const QString kHead4Form = QStringLiteral("HEAD4FORM");
// ShowProperties uses the Property values as row numbers in the list built from these captions, so
// the order here must match them.
const char *const kPropertyCaptions[] = {"URL :",  "Type :",  "Last Modified :", "Size :", "Download Size :",
                                         "Title :", "Description :", "Keywords :", "Status :"};
// Every URL record except anchor references: the children and parents lists.
const TConditionSets kLinkedSets{{318}};
// Column 0 of a form row carries its TLink pointer under this role, stored as an integer;
// formRecord turns it back.
constexpr int kFormRecordRole = Qt::UserRole + 1;

// The value of Name in "name=value" lines (without case); empty when none.
QString lineValue(const QStringList *Lines, const QString &Name)
{
    // A null list reads as empty, so callers can pass the result of a failed sub list search
    // straight on.
    if (!Lines)
        return QString();
    for (const QString &line : *Lines) {
        // Only the first "=" splits the line, so the value may hold more of them. For
        // "DONTSAVE=TRUE" eq is 8, the name is the first 8 characters and the value starts at
        // position 9. Lines without "=" are skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).compare(Name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return QString();
}

// Replaces the first line with this name, or appends one when there is none, so repeated calls do
// not pile up lines.
void setLineValue(QStringList &Lines, const QString &Name, const QString &Value)
{
    for (QString &line : Lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).compare(Name, Qt::CaseInsensitive) == 0) {
            // The whole line is rewritten, so the name takes the spelling passed in even when the
            // old line used another case.
            line = Name + QLatin1Char('=') + Value;
            return;
        }
    }
    Lines.append(Name + QLatin1Char('=') + Value);
}

// Gives null for a row that has no pointer stored, since an empty variant converts to 0. The
// pointer is not owned by the row and is valid only as long as the link exists.
TLink *formRecord(const QTreeWidgetItem *Item)
{
    return reinterpret_cast<TLink *>(Item->data(0, kFormRecordRole).value<quintptr>());
}

// The problem mark's picture: the warning and, right of it, the error
// image for both; one of them for the other marks.
QIcon markIcon(int Mark)
{
    QStyle *style = QApplication::style();
    // The icons are built on the first call and then kept, which puts off the use of the
    // application style until a QApplication exists.
    static const QIcon warning = style->standardIcon(QStyle::SP_MessageBoxWarning);
    static const QIcon error = style->standardIcon(QStyle::SP_MessageBoxCritical);
    static const QIcon both = [] {
        // The double picture is 33 by 16 pixels: the warning fills columns 0 to 15, column 16
        // stays clear as a gap, and the error starts at 17.
        QPixmap pixmap(2 * 16 + 1, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.drawPixmap(0, 0, warning.pixmap(16, 16));
        painter.drawPixmap(17, 0, error.pixmap(16, 16));
        return QIcon(pixmap);
    }();
    // Fill::AddLinkItem gets these values from LinkCountImage. Any other value yields an empty
    // icon, so the cell shows text alone.
    switch (Mark) {
    case -3:
        return both;
    case 14:
        return warning;
    case 15:
        return error;
    default:
        return QIcon();
    }
}

// Sizes are given for 96 dpi: 250 stays 250 there and becomes 250 * 144 / 96 = 375 on a 144 dpi
// screen. The division drops fractions.
int scaled(const QWidget *W, int Pixels)
{
    return Pixels * W->logicalDpiX() / 96;
}

QLabel *heading(const QString &Text, QWidget *Parent, const QString &Name = QString())
{
    auto *label = new QLabel(Text, Parent);
    label->setWordWrap(true);
    if (!Name.isEmpty())
        label->setObjectName(Name);
    return label;
}

} // namespace

// ---------------------------------------------------------------- TProblemsModel

int TProblemsModel::rowCount(const QModelIndex &Parent) const
{
    // The model is flat: rows exist only under the invalid root index. The tree view that shows it
    // would otherwise be told that rows have children.
    return Parent.isValid() ? 0 : int(m_rows.size());
}

int TProblemsModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TProblemsModel::data(const QModelIndex &Index, int Role) const
{
    // The column is not tested here because the cell lookup below accepts a column that is out of
    // range.
    if (!Index.isValid() || Index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows.at(Index.row());
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // value() returns an empty string for a missing cell. Rows can be shorter than the column
        // list, since Fill::AddLinkItem adds just the URL in some list modes.
        return r.Cells.value(Index.column());
    case Qt::CheckStateRole:
        return Index.column() == 0 ? QVariant(r.Checked ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::DecorationRole:
        return Index.column() == 1 ? QVariant(markIcon(r.Mark)) : QVariant();
    case Qt::TextAlignmentRole:
        return Index.column() < m_columns.size() ? QVariant(int(m_columns.at(Index.column()).Align | Qt::AlignVCenter))
                                                 : QVariant();
    // The raw mark is returned for whichever column is asked, so code can read it without going
    // through the icon.
    case Qt::UserRole:
        return r.Mark;
    default:
        return {};
    }
}

bool TProblemsModel::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
    // The check box of column 0 is the one editable part; other roles and columns are refused.
    if (Role != Qt::CheckStateRole || !Index.isValid() || Index.column() != 0 || Index.row() >= m_rows.size())
        return false;
    Row &r = m_rows[Index.row()];
    const bool on = Value.toInt() == Qt::Checked;
    // The owner is asked before anything changes. If OnMark refuses, as TAuditDetails does while
    // the site is not idle, the row keeps its old state and the view shows no change. Rows without
    // a record cannot be marked.
    if (!r.Entity || (OnMark && !OnMark(r.Entity, on)))
        return false;
    // The row has its own copy of the mark, so it must be updated along with the record that
    // OnMark has just changed.
    r.Checked = on;
    Q_EMIT dataChanged(Index, Index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags TProblemsModel::flags(const QModelIndex &Index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(Index);
    // Without this flag the view would draw the box from the check state but ignore clicks on it.
    if (Index.isValid() && Index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TProblemsModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= m_columns.size())
        return {};
    if (Role == Qt::DisplayRole)
        return m_columns.at(Section).Caption;
    if (Role == Qt::TextAlignmentRole)
        return int(m_columns.at(Section).Align | Qt::AlignVCenter);
    return {};
}

void TProblemsModel::SetColumns(const QList<Column> &Columns)
{
    // A full reset is used because the number of columns can change between two and three. Views
    // lose their selection with it.
    beginResetModel();
    m_columns = Columns;
    endResetModel();
}

void TProblemsModel::SetRows(QList<Row> Rows)
{
    beginResetModel();
    // The rows are taken over by moving, between the two reset calls, so that views never read a
    // half-replaced list.
    m_rows = std::move(Rows);
    endResetModel();
}

QString TProblemsModel::Text(int Row, int Column) const
{
    // Positions out of range give an empty string, so callers need not test the row or column
    // first.
    return Row >= 0 && Row < m_rows.size() ? m_rows.at(Row).Cells.value(Column) : QString();
}

// ---------------------------------------------------------------- the lists as the site model fills them

class TAuditDetails::Fill final : public zb::audit::ModelView
{
public:
    // Selects the list that receives the result. The site model adds items one by one, and nothing
    // reaches the visible list before Finished.
    enum Target { Problems, Children, Parents };
    Fill(TAuditDetails &Details, Target T) : d(Details), t(T) {}

    void Clear() override
    {
        // Drops what has been collected so far; the list on screen stays as it is.
        m_entities.clear();
        m_rows.clear();
    }
    void AddScanItem(TEntity *Record, int, int) override { AddEntityItem(Record); }
    // Collects plain records for the children and parents lists. The problem list is built from
    // m_rows instead, which AddLinkItem fills.
    void AddEntityItem(TEntity *Record) override { m_entities.append(Record); }
    void AddLinkItem(TEntity *Record, const QString &TextA, const QString &TextB, int CountA, int CountB) override
    {
        TProblemsModel::Row row;
        row.Entity = Record;
        row.Cells << Record->GetUrl();
        // The number of cells must suit the columns set by SetupProblemColumns: three for the
        // summary, two for a single record. A count of zero is left blank.
        if (d.m_selectionKind < 0) {
            // The summary row: errors (B) and warnings (A).
            row.Cells << (CountB > 0 ? QString::number(CountB) : QString())
                      << (CountA > 0 ? QString::number(CountA) : QString());
        } else if (d.m_listMode == 1 || d.m_listMode == 16) {
            // One text column serves both kinds of problem: TextA goes first and TextB appears
            // when TextA is empty.
            row.Cells << (TextA.isEmpty() ? TextB : TextA);
            // The counts are passed in the reverse of their parameter order here: B first, then A.
            row.Mark = LinkCountImage(CountB, CountA);
        } else if (d.m_listMode == 4) {
            row.Cells << (Record->SizeN > 0 ? Record->SizeS() : QString());
        }
        row.StateImage = Record->GetStateImage();
        // The mark is copied at fill time. Later clicks keep the copy and the record in step
        // through TProblemsModel::setData.
        row.Checked = Record->ScanMark;
        m_rows.append(row);
    }
    int ListMode() const override { return d.m_listMode; }
    // Reading the flag also clears it, so a change between summary and single record is reported
    // once and the columns are not rebuilt on each fill.
    bool TakeColumnsChanged() override { return std::exchange(d.m_columnsChanged, false); }
    void SetupProblemColumns() override { d.SetupProblemColumns(d.m_selectionKind); }
    void SetSecondColumn(const QString &Caption) override
    {
        // The first column is kept with its stored width and the rest are dropped. mid() copes
        // with an empty list, for which a default URL column is made next.
        QList<TProblemsModel::Column> columns = d.m_problems->Columns().mid(0, 1);
        if (columns.isEmpty())
            columns.append({QStringLiteral("URL"), 200, Qt::AlignLeft});
        // The column is as wide as its caption in the panel's font plus 32 pixels of room.
        columns.append({Caption, d.fontMetrics().horizontalAdvance(Caption) + 32, Qt::AlignRight});
        d.m_problems->SetColumns(columns);
        d.AuditProblemsView->setColumnWidth(1, columns.at(1).Width);
    }
    TConditionSets ProblemSets() const override { return d.problemSets(); }
    void Finished(bool) override
    {
        switch (t) {
        case Problems:
            // Here the rows are handed over without a copy, while the other two targets receive
            // the list of records.
            d.m_problems->SetRows(std::move(m_rows));
            break;
        case Children:
            d.m_children->SetEntities(m_entities);
            break;
        case Parents:
            d.m_parents->SetEntities(m_entities);
            break;
        }
        // Leaves the object empty whatever the target was, also after m_rows has been moved from,
        // so it can be filled again.
        Clear();
    }

private:
    // Just a reference, so a Fill must not outlive the panel; in this code each one is a local
    // that lives for a single fill.
    TAuditDetails &d;
    Target t;
    QList<TEntity *> m_entities;
    QList<TProblemsModel::Row> m_rows;
};

// ---------------------------------------------------------------- TAuditDetails

TAuditDetails::TAuditDetails(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("PanelFilter"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    TabSet = new QTabBar(this);
    TabSet->setObjectName(QStringLiteral("TabSet"));
    // The tab index is used directly as the page index, so these captions must stand in the same
    // order in which the build calls below add the pages.
    for (const char *caption : {"  Properties ", "  Children ", "  Parents ", "  Browser "})
        TabSet->addTab(QString::fromLatin1(caption));
    NotebookFilter = new QStackedWidget(this);
    NotebookFilter->setObjectName(QStringLiteral("NotebookFilter"));
    layout->addWidget(NotebookFilter, 1);
    layout->addWidget(TabSet);

    m_problems = new TProblemsModel(this);
    // A mark made in the problem list is written to the record itself, and refused unless the site
    // is idle, so the records are not changed during a scan.
    m_problems->OnMark = [this](TEntity *Record, bool On) {
        if (!idle())
            return false;
        Record->ScanMark = On;
        return true;
    };
    // The properties page comes first because it creates AuditProblemsView, whose column widths
    // SetupProblemColumns sets further down.
    buildPropertiesPage();
    buildListPage(pgChildren,
                  QStringLiteral("This tab displays a list of URLs being children of a URL selected in the left panel"),
                  AuditChildrenView, m_children, ChildrenToolDock);
    buildListPage(pgParents,
                  QStringLiteral("This tab displays a list of URLs being parents of a URL selected in the left panel"),
                  AuditParentsView, m_parents, ParentsToolDock);
    buildBrowserPage();
    SetupProblemColumns(1);
    // The signals are connected after all pages exist. Adding the first page to a stacked widget
    // already changes its current index and would otherwise run pageChanged on a half-built panel.
    connect(TabSet, &QTabBar::currentChanged, NotebookFilter, &QStackedWidget::setCurrentIndex);
    connect(NotebookFilter, &QStackedWidget::currentChanged, this, &TAuditDetails::pageChanged);
    // Brings the visibility of the form parts into line with the starting list mode; this needs
    // the browser page to be built.
    acChangeInterface();
}

TAuditDetails::~TAuditDetails() = default;

void TAuditDetails::buildPropertiesPage()
{
    auto *page = new QWidget(NotebookFilter);
    page->setObjectName(QStringLiteral("PageProperties"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    PanelProblemsMsg = heading(
        QStringLiteral("Here you can see properties, errors and warnings for the URL selected in the left panel"), page,
        QStringLiteral("PanelProblemsMsg"));
    layout->addWidget(PanelProblemsMsg);
    layout->addWidget(new QLabel(QStringLiteral("Properties"), page));
    PropList = new QTreeWidget(page);
    PropList->setObjectName(QStringLiteral("PropList"));
    PropList->setColumnCount(2);
    PropList->setHeaderHidden(true);
    PropList->setRootIsDecorated(false);
    PropList->header()->setStretchLastSection(true);
    for (const char *caption : kPropertyCaptions)
        new QTreeWidgetItem(PropList, {QString::fromLatin1(caption), QString()});
    PropList->resizeColumnToContents(0);
    // Leaves room for the nine property rows and a 6 pixel frame: with rows 18 pixels high the
    // limit is 168. The rows must exist by now, because the height is measured on the first one.
    PropList->setMaximumHeight(PropList->sizeHintForRow(0) * 9 + 6);
    layout->addWidget(PropList);
    Label1 = heading(QStringLiteral("Errors and Warnings"), page, QStringLiteral("Label1"));
    layout->addWidget(Label1);
    AuditProblemsView = new QTreeView(page);
    AuditProblemsView->setObjectName(QStringLiteral("AuditProblemsView"));
    AuditProblemsView->setModel(m_problems);
    AuditProblemsView->setRootIsDecorated(false);
    // All rows have one height, so the view measures a single row instead of each one, which
    // matters for long lists.
    AuditProblemsView->setUniformRowHeights(true);
    AuditProblemsView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // This stops text editing; the check boxes still work, as a click on them does not need an
    // edit trigger.
    AuditProblemsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AuditProblemsView->header()->setStretchLastSection(true);
    connect(AuditProblemsView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &Index) {
        if (OnLocate && Index.isValid())
            OnLocate(m_problems->RowAt(Index.row()).Entity);
    });
    layout->addWidget(AuditProblemsView, 1);
    NotebookFilter->addWidget(page);
}

// View, Model and Dock are references to the caller's member pointers and are set here, which lets
// the children and parents pages share this code.
void TAuditDetails::buildListPage(Page P, const QString &Heading, QTableView *&View, TUrlListModel *&Model,
                                  QWidget *&Dock)
{
    auto *page = new QWidget(NotebookFilter);
    page->setObjectName(P == pgChildren ? QStringLiteral("PageChildren") : QStringLiteral("PageParents"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(heading(Heading, page));
    // An empty holder above the list. The window has one filter tool bar and moves it into the
    // holder of the page that is shown.
    Dock = new QWidget(page);
    Dock->setObjectName(P == pgChildren ? QStringLiteral("ChildrenToolDock") : QStringLiteral("ParentsToolDock"));
    auto *dockLayout = new QHBoxLayout(Dock);
    dockLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Dock);
    Model = new TUrlListModel(this);
    View = new QTableView(page);
    // Columns, marks, double clicks and the context menu are the lists side's
    // (TAuditLists::AttachLinkLists).
    ConfigureListView(View, P == pgChildren ? QStringLiteral("AuditChildrenView") : QStringLiteral("AuditParentsView"),
                      Model);
    layout->addWidget(View, 1);
    NotebookFilter->addWidget(page);
}

void TAuditDetails::buildBrowserPage()
{
    auto *page = new QWidget(NotebookFilter);
    page->setObjectName(QStringLiteral("PageBrowser"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PanelBrw = heading(QStringLiteral("Please, select URL in the list to the left and fill in the form:"), page,
                       QStringLiteral("PanelBrw"));
    layout->addWidget(PanelBrw);

    DockBrowser = new QWidget(page);
    DockBrowser->setObjectName(QStringLiteral("DockBrowser"));
    auto *dockLayout = new QHBoxLayout(DockBrowser);
    dockLayout->setContentsMargins(0, 0, 0, 0);
    ToolbarBrowser = new QToolBar(DockBrowser);
    ToolbarBrowser->setObjectName(QStringLiteral("ToolbarBrowser"));
    ToolbarBrowser->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Action refers to the member pointer itself, so the loop below both creates the button and
    // stores it in the right member.
    struct Button
    {
        QAction *&Action;
        const char *Name;
        const char *Caption;
    };
    const Button buttons[] = {{acBrowserBack, "acBrowserBack", "Back"},
                              {acBrowserForward, "acBrowserForward", "Forward"},
                              {acBrowserStop, "acBrowserStop", "Stop"},
                              {acBrowserRefresh, "acBrowserRefresh", "Refresh"},
                              {acBrowserPreview, "acBrowserPreview", "Preview"},
                              {acBrowserPrint, "acBrowserPrint", "Print"}};
    int tag = 0;
    for (const Button &b : buttons) {
        b.Action = ToolbarBrowser->addAction(QString::fromLatin1(b.Caption));
        b.Action->setObjectName(QString::fromLatin1(b.Name));
        // The lambda needs its own copy, since tag goes on counting. Tags 1 to 4 go to
        // browserCommand; 5 and 6, Preview and Print, are connected separately to print.
        const int t = ++tag;
        if (t <= 4)
            connect(b.Action, &QAction::triggered, this, [this, t] { browserCommand(t); });
    }
    connect(acBrowserPrint, &QAction::triggered, this, [this] { print(false); });
    connect(acBrowserPreview, &QAction::triggered, this, [this] { print(true); });
    // These four start disabled until a page or its history makes them usable. Stop and Refresh
    // stay enabled, and browserCommand ignores them while there is no view.
    for (QAction *a : {acBrowserBack, acBrowserForward, acBrowserPreview, acBrowserPrint})
        a->setEnabled(false);
    dockLayout->addWidget(ToolbarBrowser);
    ToolbarAddr = new QToolBar(DockBrowser);
    ToolbarAddr->setObjectName(QStringLiteral("ToolbarAddr"));
    IEAddress = new QComboBox(ToolbarAddr);
    IEAddress->setObjectName(QStringLiteral("IEAddress"));
    IEAddress->setEditable(true);
    // NavigateTo inserts new addresses at the top, so once 20 are held the one at the bottom drops
    // out.
    IEAddress->setMaxCount(20);
    IEAddress->setInsertPolicy(QComboBox::InsertAtTop);
    IEAddress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // textActivated comes from the user's choice or Enter and not from setEditText, so acMove can
    // fill in the address without starting a second load.
    connect(IEAddress, &QComboBox::textActivated, this, &TAuditDetails::NavigateTo);
    ToolbarAddr->addWidget(IEAddress);
    ProgressBar1 = new QProgressBar(ToolbarAddr);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setMaximumWidth(80);
    ProgressBar1->setTextVisible(false);
    ToolbarAddr->addWidget(ProgressBar1);
    dockLayout->addWidget(ToolbarAddr, 1);
    layout->addWidget(DockBrowser);

    // The suite's splitter, without hover highlighting as in every plug-in.
    auto *brw = new zb::controls::TSanSplitter(Qt::Vertical, page);
    brw->SetHotTrack(false);
    SplitterBrw = brw;
    SplitterBrw->setObjectName(QStringLiteral("SplitterBrw"));
    WebBrowser = new TAuditBrowser(QStringLiteral("WebBrowser"), SplitterBrw);
    AuditFormsView = new QTreeWidget(SplitterBrw);
    AuditFormsView->setObjectName(QStringLiteral("AuditFormsView"));
    AuditFormsView->setColumnCount(3);
    AuditFormsView->setHeaderLabels({QStringLiteral("Form action URL"), QStringLiteral("POST data"),
                                     QStringLiteral("Header")});
    AuditFormsView->setColumnWidth(0, 350);
    AuditFormsView->setColumnWidth(1, 150);
    AuditFormsView->setColumnWidth(2, 150);
    AuditFormsView->setRootIsDecorated(false);
    AuditFormsView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    AuditFormsView->setMinimumHeight(85);
    AuditFormsView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The order of these two calls fixes the browser as widget 0 and the form list as widget 1,
    // which the stretch factor and acChangeInterface rely on.
    SplitterBrw->addWidget(WebBrowser);
    SplitterBrw->addWidget(AuditFormsView);
    // Extra height goes to the browser, while the form list keeps its size.
    SplitterBrw->setStretchFactor(0, 1);
    layout->addWidget(SplitterBrw, 1);

    PopupForms = new QMenu(this);
    PopupForms->setObjectName(QStringLiteral("PopupForms"));
    miFormSave = PopupForms->addAction(QStringLiteral("&Save"));
    miFormDontSave = PopupForms->addAction(QStringLiteral("Do&n't save"));
    PopupForms->addSeparator();
    miFormDelete = PopupForms->addAction(QStringLiteral("&Delete"));
    miFormDelete->setShortcut(QKeySequence::Delete);
    // Limits the Delete key to the form list. With a wider context, pressing Delete in the address
    // box could remove a form entry.
    miFormDelete->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The action has to belong to the list as well as to the menu, or the shortcut would have no
    // widget to work from.
    AuditFormsView->addAction(miFormDelete);
    connect(AuditFormsView, &QWidget::customContextMenuRequested, this, [this](const QPoint &At) {
        // The states of the menu items are worked out just before it opens, as the selection or
        // the save option may have changed since.
        formsMenu();
        PopupForms->popup(AuditFormsView->viewport()->mapToGlobal(At));
    });
    const auto checkSelected = [this](bool On) {
        // Nothing is stored here: each change of a check state raises itemChanged, and
        // formItemChanged writes it to the link.
        for (QTreeWidgetItem *item : AuditFormsView->selectedItems())
            item->setCheckState(0, On ? Qt::Checked : Qt::Unchecked);
    };
    connect(miFormSave, &QAction::triggered, this, [checkSelected] { checkSelected(true); });
    connect(miFormDontSave, &QAction::triggered, this, [checkSelected] { checkSelected(false); });
    connect(miFormDelete, &QAction::triggered, this, [this] {
        if (!m_site || !idle())
            return;
        // selectedItems returns a separate list, so rows can be deleted while looping. The link is
        // fetched before its row goes, because the row holds the only pointer used to find it.
        for (QTreeWidgetItem *item : AuditFormsView->selectedItems()) {
            if (TLink *link = formRecord(item))
                m_site->Links->DeleteLink(link);
            delete item;
        }
        m_site->SetModified();
    });
    // This signal also comes for changes made by code, so the methods that fill the list set
    // m_fillingForms while they work.
    connect(AuditFormsView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *Item) { formItemChanged(Item); });

    connect(WebBrowser, &TAuditBrowser::FormSubmitted, this, &TAuditDetails::FormSubmitted);
    // The progress bar follows the page browser alone; the report browser does not drive it.
    connect(WebBrowser, &TAuditBrowser::LoadProgress, this, [this](int Percent) {
        ProgressBar1->setMaximum(100);
        ProgressBar1->setValue(Percent);
    });
    connect(WebBrowser, &TAuditBrowser::StatusTextChanged, this, [this](const QString &Text) {
        if (OnStatusText)
            OnStatusText(Text);
    });
    // With no active browser, the next call sees a change and connects the browser's signals. It
    // also updates the navigation buttons, so the actions must have been created before.
    m_activeBrowser = nullptr;
    SetActiveBrowser(WebBrowser);
    NotebookFilter->addWidget(page);
}

// False without a site too, so a caller that gets true may use m_site without a further test.
bool TAuditDetails::idle() const
{
    return m_site && m_site->ScanState == 0;
}

void TAuditDetails::SetSite(TSite *Site)
{
    // The new site is set first because ApplyFormSave reads its options. Null is allowed and
    // leaves the panel empty.
    m_site = Site;
    // With the kind back at 0, the next record or summary counts as a change and has the problem
    // columns set up again.
    m_selectionKind = 0;
    m_formsPage = nullptr;
    // The rows must go now, since they point to records and links of the former site.
    acClearDetailViews();
    ClearProperties();
    ApplyFormSave();
}

void TAuditDetails::SetListMode(int Mode)
{
    // The same mode may be set twice in a row, by the selection handler and then by ListFilled.
    // The test keeps the second call from wiping details that were just filled.
    if (Mode != m_listMode) {
        // The main list was filled anew: nothing is selected in it.
        m_listMode = Mode;
        acClearDetailViews();
        ClearProperties();
        if (m_site)
            m_site->SelectedEntity = nullptr;
    }
    // The label of the problems list and the list itself follow the mode:
    // the deep pages show the depth in the label instead.
    if (Mode == 4)
        Label1->setText(QStringLiteral("Page elements and their sizes"));
    else if (Mode != 8)
        Label1->setText(QStringLiteral("Errors and Warnings"));
    // In mode 8 the label carries the whole message, which SelectRecord writes, so the list under
    // it is hidden.
    AuditProblemsView->setVisible(Mode != 8);
    acChangeInterface();
}

void TAuditDetails::SetSiteTabActive(bool Active)
{
    m_siteTab = Active;
    // The address bar belongs to the page browser and is hidden while the reports are shown.
    // acMove also reads m_siteTab and loads nothing then.
    ToolbarAddr->setVisible(Active);
}

TConditionSets TAuditDetails::problemSets() const
{
    return m_listMode == 1 ? TConditionSets{{318, 320}} : TConditionSets{{364}};
}

bool TAuditDetails::FormSave() const
{
    // Without a site or its configuration the answer is no, and form rows get no check boxes. The
    // option is read anew on each call, so a change takes effect at the next one.
    if (!m_site || !m_site->Config())
        return false;
    TAuditGenReg general;
    m_site->Config()->GetGeneralOptions(general);
    return general.frmSave != 0;
}

void TAuditDetails::ApplyFormSave()
{
    // Check boxes exactly when form entries are saved.
    const bool save = FormSave();
    // Setting check states raises itemChanged. Without this guard, formItemChanged would mark the
    // site as modified although the user changed nothing.
    m_fillingForms = true;
    for (int i = 0; i < AuditFormsView->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = AuditFormsView->topLevelItem(i);
        if (save) {
            // attr stays null for a row without a link or sub lists. lineValue then returns an
            // empty string and the box is checked: saving is the default and "DONTSAVE=TRUE" is
            // the exception.
            const QStringList *attr = nullptr;
            if (TLink *link = formRecord(item); link && link->FindSubLists())
                attr = FindSubList(*link->FindSubLists(), kMyAttr);
            item->setCheckState(0, lineValue(attr, kDontSave).compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0
                                       ? Qt::Unchecked
                                       : Qt::Checked);
        } else {
            // An invalid value removes the box altogether; Qt::Unchecked would leave an empty box
            // on screen.
            item->setData(0, Qt::CheckStateRole, QVariant());
        }
    }
    m_fillingForms = false;
}

void TAuditDetails::ClearProperties()
{
    for (int i = 0; i < PropList->topLevelItemCount(); ++i)
        PropList->topLevelItem(i)->setText(1, QString());
}

void TAuditDetails::ShowProperties()
{
    TEntity *e = m_site ? m_site->SelectedEntity : nullptr;
    // Also reached for the summary row, for which SelectRecord stores a null record.
    if (!e) {
        ClearProperties();
        return;
    }
    // P is the row number in PropList and column 1 holds the value. A date or size of 0 is shown
    // as blank rather than as a number.
    const auto set = [this](Property P, const QString &Text) { PropList->topLevelItem(P)->setText(1, Text); };
    set(prURL, e->GetUrl());
    set(prType, e->ContentType());
    set(prLastModified,
        e->LastModified != 0 ? zb::platform::formatDateTime(QStringLiteral("c \"GMT\""), e->LastModified) : QString());
    set(prSize, e->SizeN != 0 ? e->SizeS() + QStringLiteral(" bytes") : QString());
    set(prDownloadSize,
        e->TotalSize != 0 ? zb::platform::format(QStringLiteral("%.0n bytes"), double(e->TotalSize)) : QString());
    set(prStatus, e->GetStateText().trimmed());
    if (e->IsWebPage()) {
        const QString title = e->Title(), description = e->Description(), keywords = e->Keywords();
        set(prTitle, title);
        set(prDescription, description);
        set(prKeywords, keywords);
        // The column grows to the longest of the three texts plus 16 pixels and never shrinks
        // here. With a width of 200 and a longest text of 380 it becomes 396.
        int width = PropList->columnWidth(1);
        for (const QString &text : {title, description, keywords})
            width = qMax(width, PropList->fontMetrics().horizontalAdvance(text) + 16);
        PropList->setColumnWidth(1, width);
    } else {
        set(prTitle, QString());
        set(prDescription, QString());
        set(prKeywords, QString());
    }
}

void TAuditDetails::SetupProblemColumns(int SelectionKind)
{
    // Keeps the first column and replaces the others, so the call can be repeated without columns
    // piling up.
    QList<TProblemsModel::Column> columns = m_problems->Columns().mid(0, 1);
    if (columns.isEmpty())
        columns.append({QStringLiteral("URL"), scaled(this, 250), Qt::AlignLeft});
    // A negative kind means the summary, with one column each for errors and warnings; otherwise a
    // single text column holds the problem.
    if (SelectionKind < 0) {
        columns[0].Caption = QStringLiteral("URL");
        columns.append({QStringLiteral("Errors"), scaled(this, 80), Qt::AlignRight});
        columns.append({QStringLiteral("Warnings"), scaled(this, 90), Qt::AlignRight});
    } else {
        // The text column takes what the URL column leaves: 700 - 250 = 450 pixels. If little or
        // nothing is left, the lower limit of 50 keeps it visible.
        const int rest = AuditProblemsView ? AuditProblemsView->viewport()->width() - columns[0].Width : 200;
        columns.append({QStringLiteral("Errors and Warnings"), qMax(rest, 50), Qt::AlignLeft});
    }
    m_problems->SetColumns(columns);
    // Widths are set after SetColumns because the view must know the new columns before they can
    // be sized.
    for (int i = 0; i < columns.size(); ++i)
        AuditProblemsView->setColumnWidth(i, columns.at(i).Width);
}

// Needs a site, and the callers check idle() first. Two collectors are used because each hands its
// records to one list, and both fills use the same condition sets.
void TAuditDetails::fillChildrenAndParents(TEntity *Record)
{
    Fill children(*this, Fill::Children), parents(*this, Fill::Parents);
    m_site->Entities->FillLinkedView(Record, children, kLinkedSets);
    m_site->Entities->FillOwnListView(Record, parents, kLinkedSets);
}

void TAuditDetails::SelectRecord(TEntity *Record, bool Summary)
{
    if (!m_site)
        return;
    // The summary stands for no single record, so a record passed with it is dropped.
    if (Summary)
        Record = nullptr;
    m_site->SelectedEntity = Record;
    ShowProperties();
    // -1 is the summary, 1 a record and 0 no selection. Going from the summary to a record
    // compares 1 with the stored -1 and sets the flag. A kind of 0 leaves both the columns and the
    // stored kind alone.
    const int kind = Summary ? -1 : (Record ? 1 : 0);
    if (kind != 0 && kind != m_selectionKind)
        m_columnsChanged = true;
    // Must be stored before the fill below, because Fill::AddLinkItem chooses the cells of each
    // row by it.
    if (kind != 0)
        m_selectionKind = kind;
    // While the site is not idle the properties above are still updated, but the lists keep their
    // content.
    if (idle()) {
        Fill problems(*this, Fill::Problems);
        // The mode picks the fill: 4 lists page elements with their sizes, 8 writes the click
        // depth into the label, 2 leaves the problem list alone, and the others list problems.
        switch (m_listMode) {
        case 4:
            m_site->Entities->FillLinksView(Record, problems, QStringLiteral("Size in bytes"), kLinkedSets);
            break;
        case 8:
            Label1->setText(QStringLiteral("To enter this page, your visitor needs to make %1 clicks.  According to the "
                                           "current statistics, an average visitor will hardly follow more than 4 links "
                                           "away from the front page.")
                                .arg(Record ? Record->Deep : 0));
            break;
        case 2:
            break;
        default:
            m_site->Entities->FillProblemsView(problems, Record);
            break;
        }
        fillChildrenAndParents(Record);
        if (m_listMode == 2)
            ShowFormEntries(Record);
    }
    // Runs in any scan state; acMove decides by itself whether the browser should follow the
    // selection.
    acMove();
}

// Refills the lists for the record already selected, which the window asks for when the filters of
// the lists side change. Properties and form entries do not depend on the filters and are left
// alone.
void TAuditDetails::acReloadPC()
{
    if (!idle())
        return;
    TEntity *record = m_site->SelectedEntity;
    // Modes 1 and 16 are the ones whose rows carry problem texts and marks; in other modes the
    // upper list stays as SelectRecord filled it.
    if (m_listMode == 1 || m_listMode == 16) {
        Fill problems(*this, Fill::Problems);
        m_site->Entities->FillProblemsView(problems, record);
    }
    fillChildrenAndParents(record);
}

void TAuditDetails::acClearParChiProp()
{
    m_children->Clear();
    m_parents->Clear();
    ClearProperties();
}

// Properties are not cleared here, so callers that want an empty panel call ClearProperties as
// well.
void TAuditDetails::acClearDetailViews()
{
    m_problems->SetRows({});
    m_children->Clear();
    m_parents->Clear();
    m_fillingForms = true;
    AuditFormsView->clear();
    m_fillingForms = false;
}

void TAuditDetails::acChangeInterface()
{
    const bool forms = m_listMode == 2;
    PanelBrw->setVisible(forms);
    AuditFormsView->setVisible(forms);
    // Handle 1 lies between the browser and the form list. It is hidden with the list, so no bar
    // remains below a browser that has the page to itself.
    SplitterBrw->handle(1)->setVisible(forms);
    // Submitted forms are captured in this mode alone, and FormSubmitted tests the mode again
    // before it adds an entry.
    WebBrowser->SetFormCapture(forms);
}

void TAuditDetails::acMove()
{
    // The browser follows the selection only while it can be seen. pageChanged calls this again
    // when its page opens, so a selection made earlier is loaded then.
    if (!m_siteTab || !m_site || !m_site->SelectedEntity || NotebookFilter->currentIndex() != pgBrowser)
        return;
    const QString url = m_site->SelectedEntity->GetUrl();
    IEAddress->setEditText(url);
    NavigateTo(url);
}

void TAuditDetails::NavigateTo(const QString &Url)
{
    QString text = Url.trimmed();
    if (text.isEmpty())
        return;
    if (!text.contains(QLatin1String(":")))
        text.prepend(QStringLiteral("http://"));
    // An address already in the list is not added twice, and it keeps its place.
    if (IEAddress->findText(text) < 0)
        IEAddress->insertItem(0, text);
    WebBrowser->Navigate(QUrl(text));
}

void TAuditDetails::pageChanged(int Index)
{
    // Keeps the tab bar right when code switches the page directly. After a click on a tab both
    // indexes are equal already, so the two widgets do not call each other in a loop.
    if (TabSet->currentIndex() != Index)
        TabSet->setCurrentIndex(Index);
    if (Index == pgBrowser)
        acMove();
    if (OnPageChanged)
        OnPageChanged(Index);
}

void TAuditDetails::ShowFormEntries(TEntity *Record)
{
    m_formsPage = Record;
    m_fillingForms = true;
    // Painting is held back while the rows are replaced, which avoids flicker; it must be switched
    // on again at the end.
    AuditFormsView->setUpdatesEnabled(false);
    AuditFormsView->clear();
    const bool save = FormSave();
    if (Record) {
        QList<TLink *> links;
        {
            // The read lock covers just the copying of the list. Building the rows works on the
            // copy, so the lock is not held during slow widget work.
            TReadLock lock(Record->Lock());
            links = Record->Children();
        }
        for (TLink *link : std::as_const(links)) {
            if (!link->IsFormAction())
                continue;
            const QStringList *attr = link->FindSubLists() ? FindSubList(*link->FindSubLists(), kMyAttr) : nullptr;
            auto *item = new QTreeWidgetItem(AuditFormsView, {link->GetUrl(), link->Body(), lineValue(attr, kHead4Form)});
            // The row only points to the link. Deleting a link therefore has to remove its row
            // too, as the Delete action does.
            item->setData(0, kFormRecordRole, QVariant::fromValue(quintptr(link)));
            // With saving off no state is set at all, so the rows have no boxes.
            if (save)
                item->setCheckState(0, lineValue(attr, kDontSave).compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0
                                           ? Qt::Unchecked
                                           : Qt::Checked);
        }
    }
    AuditFormsView->setUpdatesEnabled(true);
    m_fillingForms = false;
}

void TAuditDetails::FormSubmitted(const QString &Url, const QString &PostData, const QString &Headers)
{
    if (m_listMode != 2 || !m_site)
        return;
    // The same entry: the same target and, for a form that posts, the same body.
    for (int i = 0; i < AuditFormsView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = AuditFormsView->topLevelItem(i);
        // An empty body matches on the URL alone. With "a=1" listed, a submission of "a=2" to the
        // same URL is a new entry, while the same URL without a body counts as already present.
        if (item->text(0) == Url && (PostData.isEmpty() || item->text(1) == PostData)) {
            if (OnTalk)
                OnTalk(QStringLiteral("This URL is in the list already and cannot be added again. The data you have put "
                                      "in the form exactly repeat the details that you previously entered into this "
                                      "form. Enter the details that will differ."),
                       zb::audit::mpWarning);
            return;
        }
    }
    TEntity *page = m_site->SelectedEntity;
    // The link is added to the site's data, so this needs both a selected page and an idle site.
    if (!page || !idle()) {
        // A form entry belongs to a page of the list; without one it has
        // nowhere to go, and the user is told so.
        if (OnTalk)
            OnTalk(QStringLiteral("Please, select URL in the list to the left and fill in the form:"),
                   zb::audit::mpWarning);
        return;
    }
    // Without the guard, storing the link below would raise itemChanged, and formItemChanged would
    // treat the new row as an edit by the user.
    m_fillingForms = true;
    auto *item = new QTreeWidgetItem(AuditFormsView, {Url, PostData, Headers});
    // A new entry starts as one to be saved, which needs no line in the link's attributes.
    if (FormSave())
        item->setCheckState(0, Qt::Checked);
    TLink *link = m_site->Links->AddFormLink(page, Url, {PostData, Headers}, true);
    // From here on the row can be checked and deleted like those made by ShowFormEntries.
    item->setData(0, kFormRecordRole, QVariant::fromValue(quintptr(link)));
    m_fillingForms = false;
}

void TAuditDetails::formItemChanged(QTreeWidgetItem *Item)
{
    if (m_fillingForms || !m_site)
        return;
    TLink *link = formRecord(Item);
    // Rows without a link have nothing to store.
    if (!link)
        return;
    m_site->SetModified();
    const QVariant state = Item->data(0, Qt::CheckStateRole);
    // The state is invalid when form entries are not saved, as the rows then have no check box.
    if (!state.isValid())
        return;
    QStringList &attr = *GetSubList(link->SubLists(), kMyAttr);
    // Saving is expressed by the absence of the line. The text removed is exactly what
    // setLineValue writes below: name, "=" and "TRUE".
    if (state.toInt() == Qt::Checked)
        attr.removeAll(QStringLiteral("DONTSAVE=TRUE"));
    else
        setLineValue(attr, kDontSave, QStringLiteral("TRUE"));
}

void TAuditDetails::formsMenu()
{
    const bool selected = !AuditFormsView->selectedItems().isEmpty();
    const bool save = FormSave();
    // Both items act on check boxes, which exist only when saving is on. Setting a state without
    // that would make a box appear.
    miFormSave->setEnabled(selected && save);
    miFormDontSave->setEnabled(selected && save);
    miFormDelete->setEnabled(selected);
}

// Browser must not be null, as its properties are read below. Page and report browsers share one
// tool bar, and this picks the one it serves.
void TAuditDetails::SetActiveBrowser(TAuditBrowser *Browser)
{
    if (m_activeBrowser == Browser)
        return;
    m_activeBrowser = Browser;
    // Each browser is watched once, from the first time it serves the bar.
    if (!Browser->property("zbToolbarWatched").toBool()) {
        // The mark stays on the browser object. Without it, each switch between tabs would add
        // another pair of connections, and the handlers would run several times per load.
        Browser->setProperty("zbToolbarWatched", true);
        // The browser is passed along so that documentComplete can ignore one that is no longer
        // active. The second handler needs no such test, since it reads the active browser.
        connect(Browser, &TAuditBrowser::LoadFinished, this, [this, Browser] { documentComplete(Browser); });
        connect(Browser, &TAuditBrowser::UrlChanged, this, [this] { updateNavigationButtons(); });
    }
    updateNavigationButtons();
}

void TAuditDetails::browserCommand(int Tag)
{
    TAuditBrowser *b = m_activeBrowser;
    // Before a view exists there is nothing to steer, so the command is ignored.
    if (!b || !b->HasView())
        return;
    QWebEngineView *view = b->View();
    switch (Tag) {
    case 1:
        view->back();
        break;
    case 2:
        view->forward();
        break;
    case 3:
        view->stop();
        break;
    case 4:
        view->reload();
        break;
    default:
        break;
    }
}

void TAuditDetails::updateNavigationButtons()
{
    TAuditBrowser *b = m_activeBrowser;
    // Without a view the history is null and both buttons are turned off.
    QWebEngineHistory *history = b && b->HasView() ? b->View()->history() : nullptr;
    acBrowserBack->setEnabled(history && history->canGoBack());
    acBrowserForward->setEnabled(history && history->canGoForward());
}

void TAuditDetails::documentComplete(TAuditBrowser *Browser)
{
    if (Browser != m_activeBrowser)
        return;
    // An empty address or the blank page counts as no document, so Print and Preview stay disabled
    // for it.
    const bool document = Browser->HasView() && !Browser->Url().isEmpty()
        && Browser->Url() != QUrl(QStringLiteral("about:blank"));
    acBrowserPrint->setEnabled(document);
    acBrowserPreview->setEnabled(document);
    updateNavigationButtons();
}

void TAuditDetails::print(bool Preview)
{
    TAuditBrowser *b = m_activeBrowser;
    if (!b || !b->HasView())
        return;
    const zb::webview::PrintOutcome outcome = zb::webview::PrintWithDialog(b->View(), Preview, this);
    // Only a failure is reported; any other outcome ends quietly.
    if (outcome != zb::webview::PrintOutcome::Failed)
        return;
    QApplication::beep();
    if (OnStatusText)
        OnStatusText(QStringLiteral("#ERROR#")
                     + QStringLiteral("%1 error. %2.").arg(Preview ? QStringLiteral("Preview") : QStringLiteral("Print"),
                                                           QStringLiteral("The page could not be printed")));
}

// ---------------------------------------------------------------- the window's side

void TAuditForm::buildDetailParts(QStackedWidget *Notebook, QWidget *TabReport, QWidget *TabHistory)
{
    // Notebook pages: "filter" (the detail tabs) and "report" (the report browser).
    m_details = new TAuditDetails(Notebook);
    auto *reportPage = new QWidget(Notebook);
    reportPage->setObjectName(QStringLiteral("PageReport"));
    // The order matters: the tab handler below selects the details as page 0 and the reports as
    // page 1.
    Notebook->addWidget(m_details);
    Notebook->addWidget(reportPage);
    // The window keeps its own pointers to the same two views; the panel remains their owner.
    AuditChildrenView = m_details->AuditChildrenView;
    AuditParentsView = m_details->AuditParentsView;
    AuditChildrenView->setProperty("HelpContext", 5008);
    AuditParentsView->setProperty("HelpContext", 5010);
    m_reports = new TAuditReports(TabReport, TabHistory, reportPage, this);
    // The help topics of the detail tabs, the report and the history.
    zb::common::SetHelpContexts(this, {{"PageProperties", 5002},
                                       {"PageParents", 5003},
                                       {"PageChildren", 5004},
                                       {"PageBrowser", 5005},
                                       {"PropList", 5006},
                                       {"DockBrowser", 5007},
                                       {"IEAddress", 5009},
                                       {"HistoryTreeView", 5014},
                                       {"WebBrowserHost", 5018},
                                       {"WBReportHost", 5023},
                                       {"btnBuildReports", 5024},
                                       {"TreeReport", 5032},
                                       {"TabSet", 5033},
                                       {"AuditFormsView", 5034},
                                       {"btnSaveToHistory", 5035},
                                       {"tbbDelete", 5036},
                                       {"AuditProblemsView", 5039}});

    const auto talkTo = [this](const QString &Message, int Status) { talk(Message, Status); };
    m_details->OnTalk = talkTo;
    m_details->OnStatusText = [this](const QString &Text) { SetStatusText(Text); };
    m_reports->OnTalk = talkTo;
    m_reports->OnCaption = [this] { return windowTitle(); };
    m_reports->OnActivateTab = [this](int Tab) { NavigatePages->setCurrentIndex(Tab); };

    // The lists side: its link lists are the detail side's, its filters
    // reload them, and its main list's selection is what the details show.
    m_lists->AttachLinkLists(m_details->AuditChildrenView, m_details->AuditParentsView);
    m_lists->ReloadDetails = [this] { m_details->acReloadPC(); };
    // Counts the rows of the link list being shown; the properties and browser pages have none and
    // give 0.
    m_lists->ShownLinkCount = [this] {
        switch (m_details->NotebookFilter->currentIndex()) {
        case TAuditDetails::pgChildren:
            return m_details->ChildrenModel()->rowCount();
        case TAuditDetails::pgParents:
            return m_details->ParentsModel()->rowCount();
        default:
            return 0;
        }
    };
    m_details->OnLocate = [this](TEntity *Record) { m_lists->SelectInMainList(Record); };
    // The filter tool bar sits above the link list shown.
    m_details->ChildrenToolDock->layout()->addWidget(m_lists->AuditFilterToolbar);
    m_details->OnPageChanged = [this](int Page) {
        if (Page == TAuditDetails::pgChildren || Page == TAuditDetails::pgParents) {
            QWidget *dock = Page == TAuditDetails::pgChildren ? m_details->ChildrenToolDock : m_details->ParentsToolDock;
            // Adding the tool bar to a layout gives it a new parent and takes it away from the
            // other page. The test skips this when it is in place already.
            if (m_lists->AuditFilterToolbar->parentWidget() != dock)
                dock->layout()->addWidget(m_lists->AuditFilterToolbar);
        }
        // the browser page takes the room of the list beside it
        FitLeftPanel();
    };
    connect(m_lists, &TAuditLists::ListFilled, this, [this] {
        m_details->SetListMode(m_lists->ListModel()->Mode());
        m_details->PanelProblemsMsg->setText(property("PanelProblemsMsg").toString());
    });
    // The selection model must exist at this point, so the view needs its model set before this
    // method runs; a model set later would bring a new selection model without this connection.
    connect(AuditListView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &Current) {
                // Selections are ignored while a scan runs, so the panel keeps showing the record
                // chosen before it.
                if (!Current.isValid() || !m_site || m_site->ScanState != 0)
                    return;
                // The mode has to be passed on before SelectRecord: a changed mode clears the
                // panel, and SelectRecord chooses what to fill by it.
                TMainListModel *model = m_lists->ListModel();
                // The list selects its first row before it tells that it was filled.
                m_details->SetListMode(model->Mode());
                TEntity *record = model->EntityAt(Current.row());
                // A missing record means the summary only in row 0 of a list that has such a row.
                // Elsewhere it is passed on as no selection.
                m_details->SelectRecord(record, !record && Current.row() == 0 && model->HasSummaryRow());
            });
    connect(NavigatePages, &QTabWidget::currentChanged, this, [this, Notebook](int Tab) {
        const bool site = Tab == TAuditReports::tabSite;
        Notebook->setCurrentIndex(site ? 0 : 1);
        // The browser tool bar serves the browser of the page shown.
        QWidget *dock = site ? m_details->DockBrowser : m_reports->DockReportBrowser;
        // Position 0 puts the buttons left of the address bar. The cast requires the layouts of
        // both holders to be box layouts.
        if (m_details->ToolbarBrowser->parentWidget() != dock)
            static_cast<QBoxLayout *>(dock->layout())->insertWidget(0, m_details->ToolbarBrowser);
        m_details->SetSiteTabActive(site);
        // Updates Back and Forward at once from the history of the browser now shown.
        m_details->SetActiveBrowser(site ? m_details->WebBrowser : m_reports->WBReport);
        m_reports->TabChanged(Tab);
        // The reports take the room of the list: the panel fits the tab
        // that shows.
        FitLeftPanel();
    });
}

void TAuditForm::attachSiteToParts(TSite *Site)
{
    m_details->SetSite(Site);
    m_reports->SetSite(Site);
    // With no site both parts are just emptied, and there is no scan to compare the reports with.
    if (Site)
        m_reports->CheckReportsCurrent(Site->ScanDate, Site->ElapsedSeconds.load());
}

void TAuditForm::ClearProperties()
{
    m_details->ClearProperties();
}
