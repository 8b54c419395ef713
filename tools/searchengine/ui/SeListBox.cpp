/*
 * Lists search engines from a dataset in a tree and turns the user's choice into positions, engine
 * records or callbacks. Initialize() loads the database and both name lists, then FillList()
 * builds the rows from the filtered records; positions count those rows, so refilling can change
 * what a position means. A row's text is the key back to the database: locate() moves the shared
 * cursor, and fieldText() and fieldFlag() read the record it stands on. Code that changes many
 * rows detaches the tree's handlers first, so bulk updates do not fire a callback per row.
 */
#include "tools/searchengine/ui/SeListBox.h"

#include "platform/dataset/WrappedData.h"
#include "tools/searchengine/SeData.h"
#include "tools/searchengine/SeTaskList.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <limits>

using zb::dataset::DataSet;
using zb::dataset::EDatabaseError;

namespace {

constexpr int kOrderRole = Qt::UserRole;

// Returns the first match, or -1, so a name listed twice ranks by its earlier place.
int indexOfNoCase(const QStringList &List, const QString &Name)
{
    for (int i = 0; i < List.size(); ++i) {
        if (List.at(i).compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

TSeListBox::TSeListBox(QWidget *Parent) : QWidget(Parent), cdsSearchEngine(QStringLiteral("cdsSearchEngine"))
{
    setObjectName(QStringLiteral("TSeListBox"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    SLV = new QTreeWidget(this);
    SLV->setObjectName(QStringLiteral("SLV"));
    SLV->setRootIsDecorated(false);
    SLV->setItemsExpandable(false);
    SLV->setSelectionBehavior(QAbstractItemView::SelectRows);
    SLV->setSelectionMode(QAbstractItemView::SingleSelection);
    SLV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SLV->setColumnCount(0);
    layout->addWidget(SLV, 1);

    pnToolBar = new QWidget(this);
    pnToolBar->setObjectName(QStringLiteral("pnToolBar"));
    auto *bar = new QHBoxLayout(pnToolBar);
    bar->setContentsMargins(2, 2, 2, 2);
    ToolButton1 = new QToolButton(pnToolBar);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setText(QStringLiteral("Select All"));
    ToolButton1->setToolTip(QStringLiteral("Select All Search Engines"));
    ToolButton2 = new QToolButton(pnToolBar);
    ToolButton2->setObjectName(QStringLiteral("ToolButton2"));
    ToolButton2->setText(QStringLiteral("Deselect All"));
    ToolButton2->setToolTip(QStringLiteral("Deselect All Search Engines"));
    InternationalCheckBox = new QCheckBox(QStringLiteral("International only"), pnToolBar);
    InternationalCheckBox->setObjectName(QStringLiteral("InternationalCheckBox"));
    InternationalCheckBox->setToolTip(QStringLiteral(
        "Mark this checkbox to show only International search engines and directories from the list."));
    bar->addWidget(ToolButton1);
    bar->addWidget(ToolButton2);
    bar->addWidget(InternationalCheckBox);
    bar->addStretch(1);
    layout->addWidget(pnToolBar);

    connect(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(); });
    connect(ToolButton2, &QToolButton::clicked, this, [this] { ToolButton2Click(); });
    // clicked() comes from clicks, not from setChecked(), so code that sets the box must call
    // FillList() itself.
    connect(InternationalCheckBox, &QCheckBox::clicked, this, [this] { InternationalCheckBoxClick(); });
    attachHandlers(true);
}

TSeListBox::~TSeListBox() = default;

// Connects or disconnects both tree handlers together. m_handlers records the state, because a
// second connect without a disconnect between would run each slot twice per signal. Methods that
// can be nested save the flag and pass it back, so an inner call does not reattach too early.
void TSeListBox::attachHandlers(bool On)
{
    if (On == m_handlers)
        return;
    m_handlers = On;
    if (On) {
        connect(SLV, &QTreeWidget::itemChanged, this, &TSeListBox::SLVItemChanged);
        connect(SLV, &QTreeWidget::itemSelectionChanged, this, &TSeListBox::SLVSelectionChanged);
    } else {
        disconnect(SLV, &QTreeWidget::itemChanged, this, &TSeListBox::SLVItemChanged);
        disconnect(SLV, &QTreeWidget::itemSelectionChanged, this, &TSeListBox::SLVSelectionChanged);
    }
}

void TSeListBox::Initialize(const QString &DataPath, bool Multiple)
{
    // A load that fails before the dataset opens leaves it inactive, so Initialize() can be called
    // again.
    if (cdsSearchEngine.Active())
        return;
    m_multiple = Multiple;
    pnToolBar->setVisible(Multiple);
    if (SLV->columnCount() == 0 || SLV->headerItem()->text(0).isEmpty()) {
        SLV->setColumnCount(1);
        SLV->setHeaderLabels({QStringLiteral("Search Engines")});
        SLV->header()->setStretchLastSection(true);
        // A tree narrower than 4 pixels would give a negative width, so the value stops at 0.
        SLV->setColumnWidth(0, std::max(0, SLV->width() - 4));
    }
    m_dataPath = DataPath;
    // An empty path gets no slash, which would turn it into the file system root.
    if (!m_dataPath.isEmpty() && !m_dataPath.endsWith(QLatin1Char('/')))
        m_dataPath += QLatin1Char('/');
    LoadSeData();
    FillList();
    if (OnSelectSe)
        OnSelectSe(this);
}

void TSeListBox::LoadSeData()
{
    const QString file = m_dataPath + kSeDataFile;
    // Tested before anything is loaded, so a missing file leaves the name lists and the dataset
    // unchanged.
    if (!QFileInfo::exists(file))
        throw EDatabaseError(QStringLiteral("Search Engine Database files '%1' not found !").arg(file));
    m_international = ReadEngineList(m_dataPath + kIntSeFile);
    m_order = ReadEngineList(m_dataPath + kOptSortFile);
    // A failed read leaves the dataset as it was and raises to the caller.
    ReadWrappedData(file, cdsSearchEngine);
    if (!cdsSearchEngine.Active())
        cdsSearchEngine.Open();
    cdsSearchEngine.ReadOnly = true;
    // FillList() walks the records by this index, which gives the rows their order by name.
    cdsSearchEngine.SetIndexFieldNames(QStringLiteral("SENAME"));
}

int TSeListBox::OrderPosition(const QString &Name) const
{
    return indexOfNoCase(m_order, Name);
}

bool TSeListBox::OrderLess(int A, int B)
{
    // An unlisted engine's -1 becomes the largest int: OrderLess(2, -1) is true, and OrderLess(-1,
    // -1) is false, so two unlisted engines rank as equal.
    const auto key = [](int P) { return P < 0 ? std::numeric_limits<int>::max() : P; };
    return key(A) < key(B);
}

void TSeListBox::FillList()
{
    const QString useField = m_multiple ? QStringLiteral("UsesInRanker") : QStringLiteral("UsesIAnalisis");
    // The filter stays installed after this method returns, so it holds its own copy of the field
    // name. A missing or null flag hides the engine.
    cdsSearchEngine.OnFilterRecord = [useField](DataSet &Table, bool &Accept) {
        const zb::dataset::Field *f = Table.FindField(useField);
        Accept = f && !f->IsNull() && f->AsBoolean();
    };
    cdsSearchEngine.SetFiltered(true);

    // Clearing, adding and checking rows would otherwise run the handlers. m_marked points at a
    // row that clear() deletes, so it must be null before the selection handler runs again.
    attachHandlers(false);
    SLV->setUpdatesEnabled(false);
    SLV->clear();
    m_marked = nullptr;
    struct Row
    {
        QString Name;
        int Order;
    };
    std::vector<Row> rows;
    // Without any international names loaded the check box has no effect; otherwise the list would
    // come out empty.
    const bool internationalOnly = m_multiple && InternationalCheckBox->isChecked() && !m_international.isEmpty();
    if (cdsSearchEngine.Active()) {
        for (cdsSearchEngine.First(); !cdsSearchEngine.Eof(); cdsSearchEngine.Next()) {
            const QString name = cdsSearchEngine.FieldByName(QStringLiteral("SENAME"))->AsString();
            if (internationalOnly && indexOfNoCase(m_international, name) < 0)
                continue;
            rows.push_back({name, OrderPosition(name)});
        }
    }
    // With the order list B, A and the database records A, B, C the positions are 1, 0 and -1, and
    // the rows become B, A, C.
    if (!m_multiple) {
        // Stable, so engines of equal rank keep the database order.
        std::stable_sort(rows.begin(), rows.end(), [](const Row &A, const Row &B) { return OrderLess(A.Order, B.Order); });
    }
    for (const Row &row : rows) {
        auto *item = new QTreeWidgetItem(SLV, {row.Name});
        item->setData(0, kOrderRole, row.Order);
        if (m_multiple) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
        }
    }
    attachHandlers(true);
    SLV->setUpdatesEnabled(true);
}

void TSeListBox::SetAllChecked(bool Checked)
{
    // The earlier state is restored instead of forced on, since SetCheckedList() calls this with
    // the handlers already off.
    const bool attached = m_handlers;
    attachHandlers(false);
    SLV->setUpdatesEnabled(false);
    for (int i = 0; i < SLV->topLevelItemCount(); ++i)
        SLV->topLevelItem(i)->setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
    SLV->setUpdatesEnabled(true);
    attachHandlers(attached);
}

bool TSeListBox::HasChecked() const
{
    for (int i = 0; i < SLV->topLevelItemCount(); ++i) {
        if (SLV->topLevelItem(i)->checkState(0) == Qt::Checked)
            return true;
    }
    return false;
}

QString TSeListBox::GetCheckedList() const
{
    if (!m_multiple) {
        const QList<QTreeWidgetItem *> selected = SLV->selectedItems();
        return QString::number(selected.isEmpty() ? -1 : SLV->indexOfTopLevelItem(selected.first()));
    }
    // Rows 3 and 5 checked give "3,5"; with no row checked the result is an empty string, not "-1"
    // as in single mode.
    QStringList positions;
    for (int i = 0; i < SLV->topLevelItemCount(); ++i) {
        if (SLV->topLevelItem(i)->checkState(0) == Qt::Checked)
            positions << QString::number(i);
    }
    return positions.join(QLatin1Char(','));
}

void TSeListBox::SetCheckedList(const QString &Text)
{
    // Single mode only remembers the position; SelectEngine() with a negative argument selects it
    // later. Text that is not a number, or a negative one such as "-1", is remembered as 0.
    if (!m_multiple) {
        bool ok = false;
        const int position = Text.trimmed().toInt(&ok);
        m_remembered = ok && position >= 0 ? position : 0;
        return;
    }
    const bool attached = m_handlers;
    attachHandlers(false);
    SetAllChecked(false);
    m_remembered = -1;
    bool first = true;
    // With six rows, "x,7,2" skips x, remembers 7 without checking a row, and checks row 2. The
    // first number is remembered even when out of range, as SelectEngine() tests the range itself.
    for (const QString &entry : Text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int position = entry.trimmed().toInt(&ok);
        if (!ok)
            continue;
        if (position >= 0 && position < SLV->topLevelItemCount())
            SLV->topLevelItem(position)->setCheckState(0, Qt::Checked);
        if (first)
            m_remembered = position;
        first = false;
    }
    attachHandlers(attached);
}

void TSeListBox::SelectEngine(int Position)
{
    // A negative Position stands for the remembered one. A position past the end is remembered
    // too, but selects nothing.
    if (Position >= 0)
        m_remembered = Position;
    if (m_remembered < 0 || m_remembered >= SLV->topLevelItemCount())
        return;
    QTreeWidgetItem *item = SLV->topLevelItem(m_remembered);
    // Clearing first makes choosing the row already selected count as a change, so
    // SLVSelectionChanged() runs again.
    SLV->clearSelection();
    SLV->setCurrentItem(item);
    item->setSelected(true);
    SLV->scrollToItem(item);
}

void TSeListBox::GetSeInfoList(TSeInfoList &Engines)
{
    Engines.Clear();
    for (int i = 0; i < SLV->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = SLV->topLevelItem(i);
        // locate() has to succeed before the fields are read, since they come from the dataset's
        // current record. Engines it cannot find are left out.
        if (item->checkState(0) != Qt::Checked || !locate(item->text(0)))
            continue;
        const auto text = [this](const char *Field) { return fieldText(Field); };
        TSearchEngineStru *record = NewSearchEngineStru(text("SENAME"), withoutHttp(text("MainURL")), text("SearchURL"),
                                                        text("SearchMask"), text("LinkPopMask"));
        record->CheckTotal = fieldFlag("CheckResC");
        Engines.Add(record);
    }
}

bool TSeListBox::locate(const QString &Name)
{
    return cdsSearchEngine.Active() && cdsSearchEngine.Locate(QStringLiteral("SENAME"), Name);
}

// A field the database lacks reads as empty or false.
QString TSeListBox::fieldText(const char *Name) const
{
    const zb::dataset::Field *f = cdsSearchEngine.FindField(QString::fromLatin1(Name));
    return f ? f->AsString() : QString();
}

bool TSeListBox::fieldFlag(const char *Name) const
{
    const zb::dataset::Field *f = cdsSearchEngine.FindField(QString::fromLatin1(Name));
    return f && !f->IsNull() && f->AsBoolean();
}

// An https address does not contain the searched text, so it is returned whole.
QString TSeListBox::withoutHttp(const QString &Url)
{
    // The database's addresses carry the scheme; the records keep the host
    // and path only (the first seven characters go, wherever "http://" is).
    return Url.contains(QLatin1String("http://")) ? Url.mid(7) : Url;
}

void TSeListBox::ToolButton1Click()
{
    // SetAllChecked() works with the handlers off, so the owner gets one callback for the whole
    // list.
    SetAllChecked(true);
    if (OnCheckClickSe)
        OnCheckClickSe(this);
}

void TSeListBox::ToolButton2Click()
{
    SetAllChecked(false);
    if (OnCheckClickSe)
        OnCheckClickSe(this);
}

void TSeListBox::InternationalCheckBoxClick()
{
    // The rows are rebuilt before the callback, so its handler sees the new list with its check
    // marks gone.
    FillList();
    if (OnInternationalCheckBox)
        OnInternationalCheckBox(this);
}

void TSeListBox::SLVItemChanged(QTreeWidgetItem *, int Column)
{
    // Only check marks change items once the list is filled: a user's click.
    if (m_multiple && Column == 0 && OnCheckClickSe)
        OnCheckClickSe(SLV);
}

// Moves the arrow icon in single mode, copies the engine's values into m_current and then reports.
// An emptied selection takes the arrow away but keeps m_current and reports nothing.
void TSeListBox::SLVSelectionChanged()
{
    const QList<QTreeWidgetItem *> selected = SLV->selectedItems();
    QTreeWidgetItem *item = selected.isEmpty() ? nullptr : selected.first();
    if (!m_multiple) {
        const bool attached = m_handlers;
        // setIcon() raises itemChanged, so the handlers are off while the arrow moves.
        attachHandlers(false);
        if (m_marked && m_marked != item)
            m_marked->setIcon(0, QIcon());
        if (item)
            item->setIcon(0, style()->standardIcon(QStyle::SP_ArrowRight));
        m_marked = item;
        attachHandlers(attached);
    }
    if (!item)
        return;
    // m_current is filled before OnSelectSe runs, so the handler can read the new values from
    // CurrentEngine().
    if (locate(item->text(0))) {
        const auto text = [this](const char *Field) { return fieldText(Field); };
        const auto flag = [this](const char *Field) { return fieldFlag(Field); };
        m_current = {text("SENAME"),      text("SearchURL"),   withoutHttp(text("MainURL")), text("SearchMask"),
                     text("LinkPopExpr"), text("LinkPopMask"), flag("CaseSensitive"),         flag("Partial")};
    }
    if (OnSelectSe)
        OnSelectSe(SLV);
}
