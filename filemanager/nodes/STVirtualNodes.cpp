/*
 * Keeps trees of nodes in step with an optional list view and an optional tree view, for browsing
 * folders with a back and forward history. A node is read first; changing to it then makes it the
 * current folder through the model's ChangeRoot and refills the list with its children. The nodes
 * of one tree share their state, such as the current folder and the selection, through variables
 * held on a root node. The model counts the rows it gives the list per node, so a node's
 * destructor can take its rows, its tree item and the model's references to it away.
 */
#include "filemanager/nodes/STVirtualNodes.h"

#include "platform/messages/Messages.h"

#include <QtCore/QDebug>
#include <QtCore/QThread>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <stdexcept>

namespace {

// Adding, reading and writing a variable all go through this key, so "First Read" and "first read"
// name one entry.
QString varKey(const QString &name) { return name.toLower(); }

[[noreturn]] void unknownVariable(const QString &name)
{
    throw std::out_of_range(QStringLiteral("List index out of bounds (%1)").arg(name).toStdString());
}

} // namespace

// ---- TSTBaseVNode --------------------------------------------------------

TSTBaseVNode::TSTBaseVNode(TSTBaseVNode *Parent)
    : TSTBaseVNode(Parent, Parent ? Parent->m_nodes : nullptr)
{
}

TSTBaseVNode::TSTBaseVNode(TSTBaseVNode *Parent, TSTVirtualNodes *Nodes)
{
    // Checked before the node enters its parent's child list, so a constructor that throws here
    // leaves no pointer to a dead node behind. The one-argument constructor passes a null model
    // when it has no parent, and so ends here too.
    if (!Nodes)
        throw std::invalid_argument("Owner its null or not is TSTVirtualNodes class !!!");
    m_nodes = Nodes;
    if (Parent) {
        m_parent = Parent;
        m_rootClass = Parent->m_rootClass;
        Parent->m_children.push_back(this);
        m_level = Parent->m_level + 1;
    }
}

// A root has no parent and stays at level 0. It joins Items, and the model's destructor deletes
// what it finds there, so a root must come from new.
TSTBaseVNode::TSTBaseVNode(TSTVirtualNodes *Nodes, const std::type_info &RootClass, void *TreeItem, bool ShowRoot)
    : TSTBaseVNode(nullptr, Nodes)
{
    m_rootClass = &RootClass;
    Nodes->Items.push_back(this);
    m_treeItem = TreeItem;
    m_variables = std::make_unique<QMap<QString, QVariant>>();
    // These five must exist before any navigation: setting a variable never adds it, and an
    // unknown name throws. Read, for one, starts by writing "First Read".
    AddRootVar(QStringLiteral("Current Node"), QVariant());
    AddRootVar(QStringLiteral("ShowRoot"), ShowRoot);
    AddRootVar(QStringLiteral("BeforeSortSelect"), QVariant());
    AddRootVar(QStringLiteral("Selected Node"), QVariant());
    AddRootVar(QStringLiteral("First Read"), 1);
}

TSTBaseVNode::~TSTBaseVNode()
{
    // Guards share this cell, so from here on they read null, even while the rest of the
    // destructor is still calling the views.
    if (m_guard)
        *m_guard = nullptr;
    ClearChildren();
    if (m_treeItem && m_nodes && m_nodes->TreeView) {
        // The member is cleared before the view is called, so a call back into this node during
        // the deletion finds no item left to delete.
        void *item = m_treeItem;
        m_treeItem = nullptr;
        m_nodes->TreeView->DeleteTreeItem(item);
    }
    if (m_nodes) {
        m_nodes->RemoveRowsOf(this);
        m_nodes->Forget(this);
    }
    if (m_parent) {
        auto &siblings = m_parent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TSTBaseVNode::ClearChildren()
{
    // Last first; a child's destructor removes it from the list.
    while (!m_children.empty()) {
        TSTBaseVNode *child = m_children.back();
        // When another folder is the current one, the child's row index may date from an earlier
        // listing. Dropping it keeps RemoveRowsOf from using it as a hint; rows the model still
        // counts for the child are then found by searching.
        if (child->m_listItem >= 0 && m_nodes->ListView && m_nodes->CurrentNode() != this)
            child->m_listItem = -1;
        delete child;
    }
}

void TSTBaseVNode::AddRootVar(const QString &Name, const QVariant &Value)
{
    if (!m_variables)
        m_variables = std::make_unique<QMap<QString, QVariant>>();
    const QString key = varKey(Name);
    // The test is on the lower-cased key, so names that differ only in case clash as well.
    if (m_variables->contains(key))
        throw std::invalid_argument(QStringLiteral("String list does not allow duplicates (%1)").arg(Name).toStdString());
    m_variables->insert(key, Value);
}

// Climbs as long as the parent's exact dynamic type is the root class; a class derived from it
// does not count. With R, F and G nested and all of the root class, G goes to F, then to R, which
// has no parent and is the answer. Where a parent is of another type the climb stops at the child,
// and that child must hold the variables itself.
TSTBaseVNode *TSTBaseVNode::GetRootClass() const
{
    if (!m_parent)
        return const_cast<TSTBaseVNode *>(this);
    if (typeid(*m_parent) == *m_rootClass)
        return m_parent->GetRootClass();
    return const_cast<TSTBaseVNode *>(this);
}

QVariant TSTBaseVNode::GetRootVar(const QString &Name) const
{
    const TSTBaseVNode *root = GetRootClass();
    if (!root->m_variables)
        unknownVariable(Name);
    auto it = root->m_variables->constFind(varKey(Name));
    if (it == root->m_variables->constEnd())
        unknownVariable(Name);
    return *it;
}

void TSTBaseVNode::SetRootVar(const QString &Name, const QVariant &Value)
{
    TSTBaseVNode *root = GetRootClass();
    if (!root->m_variables)
        unknownVariable(Name);
    auto it = root->m_variables->find(varKey(Name));
    if (it == root->m_variables->end())
        unknownVariable(Name);
    *it = Value;
}

TSTBaseVNode *TSTBaseVNode::GetRootVarNode(const QString &Name) const
{
    // An empty variant yields null here, so "no node" and "never set" read the same. The pointer
    // was stored as a void pointer made from the base class and must be read back through that
    // same class.
    return static_cast<TSTBaseVNode *>(GetRootVar(Name).value<void *>());
}

void TSTBaseVNode::SetRootVarNode(const QString &Name, TSTBaseVNode *Node)
{
    SetRootVar(Name, Node ? QVariant::fromValue(static_cast<void *>(Node)) : QVariant());
}

void TSTBaseVNode::SetCaption(const QString &Value)
{
    m_caption = Value;
    // Both views are updated in place when they show the node. A row that stands as the link to
    // the parent folder keeps its own text, so the new caption is not written there.
    if (m_treeItem && m_nodes->TreeView)
        m_nodes->TreeView->SetTreeItemText(m_treeItem, Value);
    if (m_listItem >= 0 && m_nodes->ListView && !m_isParentLink)
        m_nodes->ListView->SetRowText(m_listItem, 0, Value);
}

bool TSTBaseVNode::GetHasChildren() const
{
    return m_hasChildren || (m_treeItem && m_nodes->TreeView && m_nodes->TreeView->TreeItemHasChildren(m_treeItem));
}

void TSTBaseVNode::SetHasChildren(bool Value)
{
    m_hasChildren = Value;
    if (m_treeItem && m_nodes->TreeView)
        m_nodes->TreeView->SetTreeItemHasChildren(m_treeItem, Value);
}

void TSTBaseVNode::TreeItemDeleted()
{
    m_treeItem = nullptr;
    if (m_visible)
        m_visible = m_listItem != -1;
}

int TSTBaseVNode::GetIndex() const
{
    if (!m_parent)
        return -1;
    const auto &s = m_parent->m_children;
    return int(std::find(s.begin(), s.end(), this) - s.begin());
}

TSTBaseVNode *TSTBaseVNode::FindNodeByCaption(const QString &Text) const
{
    for (TSTBaseVNode *c : m_children)
        if (c->m_caption == Text)
            return c;
    return nullptr;
}

TSTBaseVNode *TSTBaseVNode::FindNodeByName(const QString &Text) const
{
    for (TSTBaseVNode *c : m_children)
        if (c->m_name == Text)
            return c;
    return nullptr;
}

// Searches depth first, with case-sensitive comparison. The prefix test only limits the walk:
// looking for "abc" enters a folder named "ab", and also one named "a", but a hit still needs the
// full name to be equal. Folders with an empty name cannot be ruled out and are entered too.
TSTBaseVNode *TSTBaseVNode::FindLoadedNodeByName(const QString &Name)
{
    if (m_name == Name)
        return this;
    // Only folders whose name starts the one looked for can hold it.
    for (TSTBaseVNode *c : m_children)
        if (c->m_name == Name || (!c->m_children.empty() && (c->m_name.isEmpty() || Name.startsWith(c->m_name))))
            if (TSTBaseVNode *found = c->FindLoadedNodeByName(Name))
                return found;
    return nullptr;
}

// The cell is made on first demand and then shared. Guards keep it alive after the node is gone,
// which is why the destructor empties it instead of relying on its release.
std::shared_ptr<TSTBaseVNode *> TSTBaseVNode::GuardCell()
{
    if (!m_guard)
        m_guard = std::make_shared<TSTBaseVNode *>(this);
    return m_guard;
}

// A node that neither view shows is ignored, and the previous selection stays. The row is focused
// only when the selection really changes.
void TSTBaseVNode::SetSelected(TSTBaseVNode *Node)
{
    if (!Node || (Node->m_listItem < 0 && !Node->m_treeItem))
        return;
    if (Node != GetSelected() && Node->m_listItem >= 0 && m_nodes->ListView)
        m_nodes->ListView->FocusRow(Node->m_listItem);
    SetRootVarNode(QStringLiteral("Selected Node"), Node);
}

void TSTBaseVNode::SetVisible(bool Value)
{
    if (Value == m_visible)
        return;
    TSTNodeListView *list = m_nodes->ListView;
    if (!Value) {
        // Hiding the current folder empties the whole list, since the rows are its contents.
        // Hiding any other listed node takes out one row, and siblings below it move up: after row
        // 3 goes, a sibling at row 5 must hold 4.
        if (GetRootVarNode(QStringLiteral("Current Node")) == this) {
            if (list)
                m_nodes->ClearList();
        } else if (m_listItem >= 0 && list) {
            const int row = m_listItem;
            m_nodes->DeleteListRow(row);
            if (m_parent)
                for (TSTBaseVNode *s : m_parent->m_children)
                    if (s->m_listItem > row)
                        --s->m_listItem;
        }
        m_listItem = -1;
        if (m_treeItem && m_nodes->TreeView) {
            void *item = m_treeItem;
            m_treeItem = nullptr;
            m_nodes->TreeView->DeleteTreeItem(item);
        }
    } else if (m_parent) {
        // The list holds the current folder's children only, so a child of another folder gets no
        // row. Returning here leaves the visible flag false, and a later call can try again.
        if (GetRootVarNode(QStringLiteral("Current Node")) != m_parent)
            return;
        CreateTreeNode();
        if (CreateListItem() >= 0)
            CreateListSubItem();
    } else {
        CreateTreeNode();
        CreateTreeNodes();
        CreateListItems();
    }
    m_visible = Value;
}

bool TSTBaseVNode::_Delete()
{
    FreeNode();
    return true;
}

// Deletes the object itself, so it must have been made with new, and callers may not touch it
// afterwards. The row index is reset before the delete, because the row it named now belongs to
// the next node.
void TSTBaseVNode::FreeNode()
{
    if (m_listItem >= 0 && m_nodes->ListView) {
        const int row = m_listItem;
        m_nodes->DeleteListRow(row);
        if (m_parent)
            for (TSTBaseVNode *s : m_parent->m_children)
                if (s->m_listItem > row)
                    --s->m_listItem;
        m_listItem = -1;
    }
    delete this;
}

void TSTBaseVNode::InitRoot() { ClearChildren(); }

bool TSTBaseVNode::Read()
{
    // Written before InternalRead runs, so an override can tell a first read (1) from a repeated
    // call (0). InternalRead is skipped once it has succeeded; after a failure the flag stays
    // false and the next call tries again.
    SetRootVar(QStringLiteral("First Read"), m_isRead ? 0 : 1);
    if (!m_isRead)
        m_isRead = InternalRead();
    // A fresh listing is sorted at once, so the first view shows it in order.
    if (m_isRead && !GetSorted())
        SortChilds();
    return m_isRead;
}

bool TSTBaseVNode::CanExpand()
{
    const bool ok = Read();
    if (ok)
        DataHint(0, GetChildCount() - 1);
    return ok;
}

void TSTBaseVNode::SortChilds()
{
    if (TSTNodeListView *list = m_nodes->ListView) {
        const QList<int> sel = list->SelectedRows();
        // The node is remembered, not its row number, because sorting moves the rows.
        // CreateListItems selects it again and then clears the variable. Of several selected rows
        // only the first is kept.
        SetRootVarNode(QStringLiteral("BeforeSortSelect"), sel.isEmpty() ? nullptr : list->RowData(sel.first()));
    }
    // The size test is needed: for an empty list the bounds would be 0 and -1, the middle (0 + -1)
    // / 2 is 0, and the sort would read an element that does not exist.
    if (m_children.size() >= 2)
        QuickSort(m_children, 0, int(m_children.size()) - 1,
                  [this](TSTBaseVNode *a, TSTBaseVNode *b) { return CompareChilds(a, b); });
    SetSorted(true);
}

// Sorts the range L to R, both inclusive, recursing into the left part and looping on the right.
// For 3 1 2 the pivot is 1: 3 and 1 swap to 1 3 2, the left part is done, and the loop goes on
// with 3 2. Equal items can change places: two equal items a b come out as b a. The inner scans
// have no bounds test and rely on Compare being consistent and giving 0 for an item against
// itself.
void TSTBaseVNode::QuickSort(std::vector<TSTBaseVNode *> &List, int L, int R, const TSTListSortCompare &Compare)
{
    int i;
    do {
        i = L;
        int j = R;
        TSTBaseVNode *p = List[size_t((L + R) / 2)];
        do {
            while (Compare(List[size_t(i)], p) < 0)
                ++i;
            while (Compare(List[size_t(j)], p) > 0)
                --j;
            if (i <= j) {
                std::swap(List[size_t(i)], List[size_t(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (L < j)
            QuickSort(List, L, j, Compare);
        L = i;
    } while (i < R);
}

bool TSTBaseVNode::Change()
{
    if (!m_isRead)
        return false;
    // Remembers the row to come back to. Going from a folder at level 1 into its child at row 5,
    // the current level 1 is not above 2, so the parent stores 5 and selects that row when it is
    // opened again. Going up, the current folder is the deeper one and stores the row itself.
    if (m_listItem >= 0) {
        TSTBaseVNode *cur = GetRootVarNode(QStringLiteral("Current Node"));
        if (m_parent && cur && cur->m_level <= m_level)
            m_parent->LastListIndex = m_listItem;
        else if (cur)
            cur->LastListIndex = m_listItem;
    }
    if (TSTNodeTreeView *tree = m_nodes->TreeView) {
        if (m_parent)
            m_parent->Expand();
        if (m_treeItem)
            tree->SelectTreeItem(m_treeItem);
    }
    // ChangeRoot skips its history and "Current Node" step while Busy is set, and the model's
    // Refresh gets here with it set. Without this reset the node would not become the current
    // folder. ChangeRoot also has to come before the rows are made, since it may rebuild the
    // columns.
    m_nodes->Busy = false;
    m_nodes->ChangeRoot(this, cdNone);
    CreateListItems();
    if (TSTNodeListView *list = m_nodes->ListView) {
        // The folder may have shrunk since the index was stored, so it is checked against the rows
        // now present.
        if (LastListIndex >= 0 && LastListIndex < list->RowCount()) {
            list->SelectRow(LastListIndex, true);
            list->FocusRow(LastListIndex);
        }
    }
    return true;
}

bool TSTBaseVNode::Expand()
{
    if (!m_isRead)
        return false;
    TSTNodeTreeView *tree = m_nodes->TreeView;
    if (!tree)
        return true;
    // The parent's Expand creates the items of its children, this node's among them. The recursion
    // climbs until it meets a node that has an item or no parent.
    if (!m_treeItem && m_parent)
        m_parent->Expand();
    CreateTreeNodes();
    if (m_treeItem)
        tree->ExpandTreeItem(m_treeItem);
    return true;
}

void TSTBaseVNode::CreateTreeNode()
{
    TSTNodeTreeView *tree = m_nodes->TreeView;
    if (m_treeItem || !tree || !ShowTree)
        return;
    void *parentItem = m_parent ? m_parent->m_treeItem : nullptr;
    // A child shows under its parent's item; a root, and the children of a
    // root that has no item of its own, at the top.
    if (m_parent && !parentItem && m_parent->m_parent)
        return;
    // The node has no item yet, so GetHasChildren gives just the stored flag here.
    m_treeItem = tree->AddTreeItem(parentItem, m_caption, ImageIndex, SelectedIndex, GetHasChildren(), this);
    if (!m_treeItem)
        return;
    tree->SetTreeItemOverlayState(m_treeItem, OverlayIndex, StateIndex);
    if (parentItem)
        tree->SetTreeItemHasChildren(parentItem, true);
    m_visible = true;
}

void TSTBaseVNode::CreateTreeNodes()
{
    TSTNodeTreeView *tree = m_nodes->TreeView;
    if (!tree)
        return;
    tree->BeginTreeUpdate();
    try {
        if (BeforeCreateTreeNodes())
            for (TSTBaseVNode *c : m_children)
                c->CreateTreeNode();
        AfterCreateTreeNodes();
    } catch (...) {
        // Begin and end must pair even when a node throws, or the view would stay in its update
        // state. CreateTreeNode skips nodes that already have an item, so filling the same folder
        // twice adds nothing.
        tree->EndTreeUpdate();
        throw;
    }
    tree->EndTreeUpdate();
}

bool TSTBaseVNode::Execute()
{
    if (CanChange())
        return Change();
    return false;
}

bool TSTBaseVNode::Refresh()
{
    try {
        // The list shows the current folder: if that is this one or lies
        // below it, its rows (and a current folder below) name nodes about
        // to go.
        TSTBaseVNode *current = GetRootVarNode(QStringLiteral("Current Node"));
        TSTBaseVNode *shown = current;
        // Climbs from the current folder; it ends at this node if the current folder is this one
        // or lies below it, and at null otherwise. A current folder below is about to be freed, so
        // the variable is emptied; if it is this node, it stays.
        while (shown && shown != this)
            shown = shown->m_parent;
        if (shown) {
            if (m_nodes->ListView)
                m_nodes->ClearList();
            if (current != this)
                SetRootVarNode(QStringLiteral("Current Node"), nullptr);
        }
        ClearChildren();
        SetSorted(false);
        // Set directly because InternalRead is called here without Read, and an override must see
        // that this is not the first read. When the reading succeeds, Change makes this node the
        // current folder even if another one was shown. Any exception turns into false.
        SetRootVar(QStringLiteral("First Read"), 0);
        m_isRead = InternalRead();
        if (CanChange())
            return Change() && Expand();
        return false;
    } catch (...) {
        return false;
    }
}

bool TSTBaseVNode::CreateListColumns()
{
    TSTNodeListView *list = m_nodes->ListView;
    if (!list)
        return false;
    list->ClearColumns();
    list->AddColumn(QStringLiteral("Name"), 150, false);
    return true;
}

bool TSTBaseVNode::BeforeCreateListItems()
{
    if (m_nodes->ListView)
        m_nodes->ClearList();
    // The rows are gone, so the old indexes mean nothing. The parent's index is reset as well,
    // because it may have had a row here as the link upwards.
    for (TSTBaseVNode *c : m_children)
        c->m_listItem = -1;
    if (m_parent)
        m_parent->m_listItem = -1;
    return true;
}

void TSTBaseVNode::CreateListItems()
{
    TSTNodeListView *list = m_nodes->ListView;
    if (!list)
        return;
    list->BeginUpdate();
    try {
        if (BeforeCreateListItems())
            for (TSTBaseVNode *c : m_children)
                c->CreateListItem();
        AfterCreateListItems();
    } catch (...) {
        list->EndUpdate();
        throw;
    }
    list->EndUpdate();
    TSTBaseVNode *sel = GetRootVarNode(QStringLiteral("BeforeSortSelect"));
    if (sel && sel->m_listItem >= 0) {
        list->SelectRow(sel->m_listItem, true);
        list->FocusRow(sel->m_listItem);
    }
    // Cleared once used, so that a later refill does not jump back to an old selection.
    SetRootVarNode(QStringLiteral("BeforeSortSelect"), nullptr);
}

int TSTBaseVNode::CreateListItem(const QString &Text)
{
    TSTNodeListView *list = m_nodes->ListView;
    if (!list || !ShowList)
        return -1;
    // A text of its own marks the row as the link to a parent folder; such a row gets no
    // sub-items.
    m_isParentLink = !Text.isEmpty();
    const int row = m_nodes->AddListRow(this, Text.isEmpty() ? m_caption : Text, ImageIndex);
    m_listItem = row;
    if (row >= 0) {
        // The state index goes up by one except for 0, which stays: -1 becomes 0 and 1 becomes 2.
        list->SetRowOverlayState(row, OverlayIndex, StateIndex == 0 ? 0 : StateIndex + 1);
        if (Text.isEmpty())
            CreateListSubItem();
        m_visible = true;
    }
    return row;
}

bool TSTBaseVNode::DataHint(int From, int To)
{
    if (!m_isRead || To < From)
        return false;
    // The range is clipped to the children that exist. VisualAttrDone is not set here, so an
    // override of SetVisualAttr has to set it, or it runs again on each hint. The result is false
    // even when attributes were set.
    for (int i = std::max(0, From); i <= To && i < GetChildCount(); ++i)
        if (!m_children[size_t(i)]->VisualAttrDone)
            m_children[size_t(i)]->SetVisualAttr();
    return false;
}

void TSTBaseVNode::GetDispInfo(TSTDispInfo &DispInfo, bool IsParentLink)
{
    if (DispInfo.WantText)
        DispInfo.Text = IsParentLink ? QStringLiteral("[ .. ]") : m_caption;
    if (DispInfo.WantImage)
        DispInfo.Image = ImageIndex;
    if (DispInfo.WantData)
        DispInfo.Data = this;
}

// ---- TSTVirtualNodes -----------------------------------------------------

TSTVirtualNodes::TSTVirtualNodes() = default;

TSTVirtualNodes::~TSTVirtualNodes()
{
    // Every row of the list names a node of this model: the rows go first,
    // and the view is left unbound.
    if (TSTNodeListView *view = ListView) {
        ClearList();
        ListView = nullptr;
        view->m_model = nullptr;
        view->SetNodes(nullptr);
    }
    // Each root removes itself from Items in its destructor, by way of Forget; that is what ends
    // the loop.
    while (!Items.empty())
        delete Items.back();
}

TSTNodeListView::~TSTNodeListView()
{
    // A view that dies before its model unbinds itself, so nodes freed later do not call into it.
    // The counts go too, as the rows they describe no longer exist.
    if (m_model && m_model->ListView == this) {
        m_model->ListView = nullptr;
        m_model->m_listed.clear();
    }
}

int TSTVirtualNodes::AddListRow(TSTBaseVNode *Node, const QString &Caption, int Image)
{
    const int row = ListView->AddRow(Caption, Image, Node);
    // A node can have more than one row, hence a count and not a flag. It rises only when the view
    // took the row.
    if (row >= 0)
        ++m_listed[Node];
    return row;
}

void TSTVirtualNodes::DeleteListRow(int Row)
{
    if (Row < 0 || Row >= ListView->RowCount())
        return;
    // Read before the deletion, because afterwards the same index names the next row's node.
    const TSTBaseVNode *node = ListView->RowData(Row);
    ListView->DeleteRow(Row);
    auto it = m_listed.find(node);
    if (it != m_listed.end() && --*it <= 0)
        m_listed.erase(it);
}

void TSTVirtualNodes::ClearList()
{
    m_listed.clear();
    if (ListView)
        ListView->Clear();
}

void TSTVirtualNodes::RemoveRowsOf(TSTBaseVNode *Node)
{
    auto it = m_listed.find(Node);
    if (it == m_listed.end())
        return;
    int left = *it;
    // Taken out before any row is deleted, so the loop in removeRow shifts only the other listed
    // nodes. That loop dereferences the keys, so each key must be a living node; the destructor
    // keeps this true by coming through here.
    m_listed.erase(it);
    if (!ListView)
        return;
    const auto removeRow = [this](int row) {
        ListView->DeleteRow(row);
        // The deleted row was the last one, so nothing moved: removing row 9 of 10 leaves a count
        // of 9. Removing row 3 instead lowers each listed index above 3 by one.
        if (row == ListView->RowCount())
            return;
        for (auto l = m_listed.keyBegin(); l != m_listed.keyEnd(); ++l) {
            auto *n = const_cast<TSTBaseVNode *>(*l);
            if (n->m_listItem > row)
                --n->m_listItem;
        }
    };
    // The node's own row index is the usual place, and a folder's children
    // go last first, so nothing moves; a view that reordered or dropped rows
    // by itself is searched.
    const int hint = Node->m_listItem;
    if (hint >= 0 && hint < ListView->RowCount() && ListView->RowData(hint) == Node) {
        removeRow(hint);
        --left;
    }
    // Runs from the bottom so that a deletion does not move rows still to be looked at, and stops
    // once the counted rows are found.
    for (int row = ListView->RowCount() - 1; row >= 0 && left > 0; --row)
        if (ListView->RowData(row) == Node) {
            removeRow(row);
            --left;
        }
    Node->m_listItem = -1;
}

void TSTVirtualNodes::Forget(TSTBaseVNode *Node)
{
    if (CurrentRoot == Node)
        CurrentRoot = nullptr;
    // Must be built as ChangeRoot builds it. Different nodes can share a key, name "a" with
    // caption "bc" and name "ab" with caption "c" both giving "abc", so an entry is removed only
    // if it holds this very node.
    const QString key = Node->m_name + Node->m_caption;
    if (PriorList.value(key) == Node)
        PriorList.remove(key);
    if (NextList.value(key) == Node)
        NextList.remove(key);
    // A root takes its variables with it, so there is nothing in them to reset.
    if (!Node->m_parent) {
        Items.erase(std::remove(Items.begin(), Items.end(), Node), Items.end());
        return;
    }
    // Reading a root variable can throw, and this runs inside a node's destructor, where an
    // escaping exception would end the program.
    try {
        if (Node->GetRootVarNode(QStringLiteral("Current Node")) == Node)
            Node->SetRootVarNode(QStringLiteral("Current Node"), nullptr);
        for (const char *v : {"Selected Node", "BeforeSortSelect"})
            if (Node->GetRootVarNode(QLatin1String(v)) == Node)
                Node->SetRootVarNode(QLatin1String(v), nullptr);
    } catch (...) {
    }
}

void TSTVirtualNodes::SetListView(TSTNodeListView *View)
{
    if (View == ListView)
        return;
    if (ListView) {
        ListView->m_model = nullptr;
        ListView->SetNodes(nullptr);
    }
    m_listed.clear();
    // A view serves one model at a time, so its former model is made to let go first. The back
    // pointer is set before SetNodes, so the view is already bound when it is told.
    if (View && View->m_model)
        View->m_model->SetListView(nullptr);
    ListView = View;
    if (View) {
        View->m_model = this;
        View->SetNodes(this);
    }
}

void TSTVirtualNodes::SetImagesLarge(const TdfsSystemImageList *List)
{
    ImagesLarge = List;
    if (ListView)
        ListView->SetImageList(TSTViewImages::Large, List);
}

void TSTVirtualNodes::SetImagesSmall(const TdfsSystemImageList *List)
{
    ImagesSmall = List;
    if (TreeView)
        TreeView->SetTreeImageList(TSTViewImages::Small, List);
    if (ListView)
        ListView->SetImageList(TSTViewImages::Small, List);
}

void TSTVirtualNodes::SetImagesState(const TdfsSystemImageList *List)
{
    ImagesState = List;
    if (TreeView)
        TreeView->SetTreeImageList(TSTViewImages::State, List);
    if (ListView)
        ListView->SetImageList(TSTViewImages::State, List);
}

void TSTVirtualNodes::Synchronize(quintptr Param)
{
    // The form was stored as a void pointer made from a QWidget pointer, so it has to go back to
    // that type before it is converted to its base QObject.
    if (auto *form = static_cast<QObject *>(static_cast<QWidget *>(OwnerForm)))
        zb::platform::sendMessage(zb::platform::handleOf(form), TSTM_SYNCHRONIZE, Param);
}

TSTBaseVNode *TSTVirtualNodes::CurrentNode() const
{
    return CurrentRoot ? CurrentRoot->GetRootVarNode(QStringLiteral("Current Node")) : nullptr;
}

// Works in two steps. The first, skipped while Busy is set, records the folder being left in the
// history and sets the new current folder; the second switches CurrentRoot if the node lies in
// another tree.
bool TSTVirtualNodes::ChangeRoot(TSTBaseVNode *Node, TSTChangeDirect Direct)
{
    if (!Node)
        return false;
    if (!Busy) {
        Busy = true;
        TSTBaseVNode *cur = Node->GetRootVarNode(QStringLiteral("Current Node"));
        try {
            if (cur) {
                const QString curKey = cur->GetName() + cur->GetCaption();
                const QString nodeKey = Node->GetName() + Node->GetCaption();
                switch (Direct) {
                case cdNone:
                    PriorList.insert(curKey, cur);
                    if (OnChangeDirect)
                        OnChangeDirect(this, cur, cdNone);
                    break;
                case cdPrior:
                case cdNext:
                    (Direct == cdPrior ? NextList : PriorList).insert(curKey, cur);
                    (Direct == cdPrior ? PriorList : NextList).remove(nodeKey);
                    if (Node->CanChange()) {
                        Node->Change();
                        if (OnChangeDirect)
                            OnChangeDirect(this, cur, Direct);
                    }
                    break;
                }
            }
        } catch (...) {
        }
        // Reached also when a handler threw, so the node becomes current in either case. It is
        // written only now because the history step needs the folder being left.
        Busy = false;
        Node->SetRootVarNode(QStringLiteral("Current Node"), Node);
    }
    Changing = true;
    try {
        TSTBaseVNode *r = Node->GetRootClass();
        if (r != CurrentRoot) {
            if (OnChangeRoot)
                OnChangeRoot(this, r);
            // Roots shown in the tree get their items (the list is the folder's).
            if (TreeView)
                for (TSTBaseVNode *root : Items)
                    if (root->GetRootVar(QStringLiteral("ShowRoot")).toBool()) {
                        root->CreateTreeNode();
                        root->CreateTreeNodes();
                    }
            // Columns depend on the class of the tree, so switching between two roots of the same
            // class keeps them. CurrentRoot changes last: OnChangeRoot still sees the old root,
            // and an exception leaves it in place.
            if (!CurrentRoot || CurrentRoot->RootClassType() != r->RootClassType())
                r->CreateListColumns();
            CurrentRoot = r;
        }
    } catch (...) {
        Changing = false;
        return false;
    }
    Changing = false;
    return true;
}

void TSTVirtualNodes::SetCurrentRoot(TSTBaseVNode *Node)
{
    // With Busy set, ChangeRoot switches the root and leaves the history and the tree's current
    // folder as they are.
    Busy = true;
    ChangeRoot(Node, cdNone);
    Busy = false;
}

bool TSTVirtualNodes::Refresh(TSTBaseVNode *Node)
{
    Busy = true;
    if (!Node)
        Node = CurrentNode();
    bool ok = false;
    try {
        ok = Node && Node->Refresh();
    } catch (...) {
        ok = false;
    }
    Busy = false;
    if (Node && OnChangeDirect)
        OnChangeDirect(this, Node, cdNone);
    return ok;
}

bool TSTVirtualNodes::GotoUp()
{
    TSTBaseVNode *cur = CurrentNode();
    return cur && cur->GotoUp();
}

void TSTVirtualNodes::InitRoot()
{
    // A copy is walked, so an override that adds or removes roots does not upset the loop.
    const auto roots = Items;
    for (TSTBaseVNode *r : roots)
        r->InitRoot();
}

bool TSTVirtualNodes::SetCurrentPath(const QStringList &Path, int Index, const std::type_info *RootClass)
{
    // A valid index decides alone, even when that root fails. An index out of range, such as 5
    // with three roots, acts like -1 and falls back to the search by class.
    if (Index != -1 && Index >= 0 && Index < GetItemCount())
        return Items[size_t(Index)]->SetCurrentPath(Path);
    if (!RootClass)
        return false;
    const auto roots = Items;
    for (TSTBaseVNode *r : roots)
        if (r->RootClassType() == *RootClass && r->SetCurrentPath(Path))
            return true;
    return false;
}

TSTBaseVNode *TSTVirtualNodes::FindNodeByName(const QString &Text) const
{
    for (TSTBaseVNode *r : Items)
        if (r->GetName() == Text)
            return r;
    return nullptr;
}

TSTBaseVNode *TSTVirtualNodes::GetItemFromListView(int Row) const
{
    TSTBaseVNode *c = CurrentNode();
    if (!c || Row < 0)
        return nullptr;
    // A folder with a parent has the link upwards in row 0, so row 3 is child 2; in a root, row 3
    // is child 3. GetDispInfo counts the same way, and the two must stay in step with how the rows
    // are filled.
    if (c->GetParent()) {
        if (Row == 0)
            return c->GetParent();
        --Row;
    }
    return Row < c->GetChildCount() ? c->GetChilds(Row) : nullptr;
}

void TSTVirtualNodes::GetDispInfo(int Row, TSTDispInfo &DispInfo)
{
    try {
        TSTBaseVNode *c = CurrentNode();
        if (!c || Row < 0)
            return;
        if (c->GetParent()) {
            if (Row == 0) {
                c->GetParent()->GetDispInfo(DispInfo, true);
                return;
            }
            --Row;
        }
        if (Row < c->GetChildCount())
            c->GetChilds(Row)->GetDispInfo(DispInfo, false);
    } catch (...) {
    }
}

bool TSTVirtualNodes::DataHint(int From, int To)
{
    TSTBaseVNode *c = CurrentNode();
    return c && c->DataHint(From, To);
}

// ---- TSTBusyCursor ---------------------------------------------------------

TSTBusyCursor::TSTBusyCursor(const TSTVirtualNodes *Nodes)
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!Nodes || !app || QThread::currentThread() != app->thread())
        return;
    QGuiApplication::setOverrideCursor(Nodes->BusyCursor == -19 ? Qt::BusyCursor : Qt::WaitCursor);
    m_shown = true;
}

// Qt keeps override cursors on a stack, so a restore must match a set. An object that set none
// would otherwise take away a cursor set by someone else.
TSTBusyCursor::~TSTBusyCursor()
{
    if (m_shown)
        QGuiApplication::restoreOverrideCursor();
}
