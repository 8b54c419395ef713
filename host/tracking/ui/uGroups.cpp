/*
 * Builds the group manager dialog and keeps its sorted list in step with the change record
 * m_changes. Each list item carries the index of its entry, so every edit goes from item to entry,
 * and the list is rebuilt from the entries after additions and deletions. Label edits take a
 * detour: the delegate hands the typed text to LabelEdited, which renames the entry first and the
 * item only if that succeeds. The enabled state of the Save action doubles as the mark for unsent
 * changes, which Cancel consults. Load has to run first, as it supplies the site and the entries.
 */
#include "host/tracking/ui/uGroups.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

namespace zb::host {

namespace {

// Item data slot for the index into m_changes.Entries(). The view sorts by name and leaves out
// entries that are not shown, so a row number can't stand in for it.
constexpr int kEntryRole = Qt::UserRole + 1;
constexpr int kNameLength = 60; // the page groups' name field

// The label editor: at most a name's length, and a refused name comes back
// into it.
class TLabelDelegate : public QStyledItemDelegate
{
public:
    // Editing points to the form's flag, because the const overrides below must change state that
    // updateActions reads.
    TLabelDelegate(TfrmGroups *Form, bool *Editing) : QStyledItemDelegate(Form), m_form(Form), m_editing(Editing) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        auto *edit = qobject_cast<QLineEdit *>(QStyledItemDelegate::createEditor(parent, option, index));
        if (edit)
            edit->setMaxLength(kNameLength);
        *m_editing = true;
        return edit;
    }
    // A refused name takes precedence over the item's text, so the user can correct what was typed
    // instead of starting over.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *edit = qobject_cast<QLineEdit *>(editor);
        if (edit && !m_form->PendingName().isEmpty())
            edit->setText(m_form->PendingName().trimmed());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    // Nothing is written to the model here. LabelEdited decides whether the label changes, so a
    // refused name never reaches the list.
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        auto *edit = qobject_cast<QLineEdit *>(editor);
        if (!edit)
            return;
        QListWidget *view = m_form->GroupsView();
        m_form->LabelEdited(view->item(index.row()), edit->text());
    }
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        *m_editing = false;
        QStyledItemDelegate::destroyEditor(editor, index);
    }

private:
    TfrmGroups *m_form;
    bool *m_editing;
};

} // namespace

TfrmGroups::TfrmGroups(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmGroups"));
    setWindowTitle(QStringLiteral("Content Group Manager"));
    setWindowFlag(Qt::Tool);
    setProperty("HelpContext", 26050);
    m_view = new QListWidget(this);
    m_view->setObjectName(QStringLiteral("GroupsView"));
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setSortingEnabled(true);
    m_view->setEditTriggers(QAbstractItemView::EditKeyPressed);
    m_view->setStyleSheet(QStringLiteral("QListWidget { background: #FFFFF8; }")); // 16252927
    // The view does not take ownership of a delegate; the form passed as parent deletes it.
    m_view->setItemDelegate(new TLabelDelegate(this, &m_editing));

    auto action = [this](const char *name, const QString &caption, void (TfrmGroups::*slot)()) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    m_acNew = action("acNew", QStringLiteral("&New"), &TfrmGroups::acNewExecute);
    m_acEdit = action("acEdit", QStringLiteral("&Rename"), &TfrmGroups::acEditExecute);
    m_acDel = action("acDel", QStringLiteral("&Delete"), &TfrmGroups::acDelExecute);
    m_acSave = action("acSave", QStringLiteral("&Save"), &TfrmGroups::acSaveExecute);
    m_acCancel = action("acCancel", QStringLiteral("&Cancel"), &TfrmGroups::acCancelExecute);
    m_acSave->setEnabled(false);

    auto *buttons = new QVBoxLayout;
    auto button = [&](QAction *a, const char *name) {
        auto *b = new QPushButton(a->text(), this);
        b->setObjectName(QLatin1String(name));
        // Push buttons in a dialog are auto-default, so Enter in the list or the label editor
        // could press one of them.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        // A button does not follow its action by itself: this copies later changes, and the line
        // below sets the initial state, such as Save being disabled.
        connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
        b->setEnabled(a->isEnabled());
        buttons->addWidget(b);
    };
    button(m_acNew, "btnNew");
    button(m_acEdit, "btnRename");
    button(m_acDel, "btnDelete");
    buttons->addStretch();
    button(m_acSave, "btnSave");
    button(m_acCancel, "btnCancel");
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);

    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        QMenu menu(this);
        menu.addAction(m_acEdit);
        menu.addAction(m_acDel);
        menu.exec(m_view->viewport()->mapToGlobal(p));
    });
    connect(m_view, &QListWidget::itemSelectionChanged, this, &TfrmGroups::updateActions);
    connect(m_view, &QListWidget::itemActivated, this, [this] { acEditExecute(); });

    Confirm = [this](const QString &text) {
        return QMessageBox::question(this, QStringLiteral("Confirm"), text,
                                     QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    };
    Beep = [] { QApplication::beep(); };
    updateActions();
}

TfrmGroups::~TfrmGroups() = default;

void TfrmGroups::Load(const QString &SiteID, const QList<std::pair<QString, QString>> &Groups)
{
    m_siteId = SiteID;
    m_changes.Load(Groups);
    refill(-1);
}

// Linear search by entry index; nullptr when the entry is not shown in the list.
QListWidgetItem *TfrmGroups::itemOf(int Entry) const
{
    for (int i = 0; i < m_view->count(); ++i) {
        if (m_view->item(i)->data(kEntryRole).toInt() == Entry)
            return m_view->item(i);
    }
    return nullptr;
}

// Clearing deletes all items, so item pointers held from before this call are invalid. SelectRow
// is a row, not an entry, and -1 selects nothing. A row past the end falls back to the last one:
// with three items left, 3 becomes 2.
void TfrmGroups::refill(int SelectRow)
{
    m_view->clear();
    const QList<tracking::TGroupItem> &entries = m_changes.Entries();
    for (int i = 0; i < entries.size(); ++i) {
        if (!m_changes.Shown(i))
            continue;
        auto *item = new QListWidgetItem(entries[i].Name);
        item->setData(kEntryRole, i);
        // List items are not editable by default, and editItem would open no editor without this
        // flag.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        m_view->addItem(item);
    }
    if (SelectRow >= 0 && m_view->count() > 0)
        m_view->setCurrentRow(qMin(SelectRow, m_view->count() - 1));
    updateActions();
}

// While a label editor is open, a call disables both actions whatever is selected.
void TfrmGroups::updateActions()
{
    const bool selected = !m_view->selectedItems().isEmpty() && !m_editing;
    m_acEdit->setEnabled(selected);
    m_acDel->setEnabled(selected);
}

void TfrmGroups::acNewExecute()
{
    const int before = int(m_changes.Entries().size());
    const int entry = m_changes.New();
    // New can answer an entry without adding one. Then the list stays as it is, Save is not
    // enabled, and the existing item is simply opened for editing.
    if (m_changes.Entries().size() != before) {
        m_acSave->setEnabled(true);
        refill(-1);
    }
    if (QListWidgetItem *item = itemOf(entry)) {
        m_view->setCurrentItem(item);
        m_view->editItem(item);
    }
}

void TfrmGroups::acEditExecute()
{
    if (QListWidgetItem *item = m_view->currentItem())
        m_view->editItem(item);
}

void TfrmGroups::LabelEdited(QListWidgetItem *Item, const QString &Text)
{
    if (!Item)
        return;
    const int entry = Item->data(kEntryRole).toInt();
    if (!m_changes.Rename(entry, Text)) {
        // Another group has the name: the label keeps its text, the typed
        // one comes back into the editor.
        m_pending = Text;
        // The old editor is still committing its text at this point, so the new one opens from the
        // event loop after it has closed. The entry index is captured instead of the item, which a
        // refill could delete meanwhile.
        QTimer::singleShot(0, this, [this, entry] {
            if (Beep)
                Beep();
            if (QListWidgetItem *item = itemOf(entry)) {
                m_view->setCurrentItem(item);
                m_view->editItem(item);
            }
        });
        return;
    }
    // Otherwise the next editor would open with the refused name.
    m_pending.clear();
    Item->setText(Text);
    m_acSave->setEnabled(true);
}

void TfrmGroups::acDelExecute()
{
    QList<int> rows;
    for (QListWidgetItem *item : m_view->selectedItems())
        rows.append(m_view->row(item));
    if (rows.isEmpty())
        return;
    // Ascending order makes rows.first() the topmost deleted row, where the selection lands after
    // the refill.
    std::sort(rows.begin(), rows.end());
    QList<int> entries;
    for (int row : rows)
        entries.append(m_view->item(row)->data(kEntryRole).toInt());
    // From the last entry down, so that the indexes of the others hold.
    std::sort(entries.begin(), entries.end(), std::greater<int>());
    for (int entry : entries)
        m_changes.Delete(entry);
    m_acSave->setEnabled(true);
    refill(rows.first());
}

void TfrmGroups::acSaveExecute()
{
    // Without a Stamp callback both stamps are passed as empty strings.
    const QString options = m_changes.SaveOptions(m_siteId, Stamp ? Stamp(QStringLiteral("StampPGroups")) : QString(),
                                                  Stamp ? Stamp(QStringLiteral("StampPages")) : QString());
    // The window has closed with OK before the command's errors can show.
    accept();
    // Empty options mean nothing is sent, though the dialog has still closed with OK.
    if (!options.isEmpty() && Send)
        Send(options);
}

void TfrmGroups::acCancelExecute()
{
    if (m_acSave->isEnabled()
        && Confirm(QStringLiteral("Do you want to cancel %1 ?").arg(windowTitle())) != QMessageBox::Yes)
        return;
    // The qualified call is needed: the override below leads back here and would recurse without
    // end.
    QDialog::reject();
}

// Escape and the window's close button arrive here, so they ask the same question as the Cancel
// button.
void TfrmGroups::reject()
{
    acCancelExecute();
}

} // namespace zb::host
