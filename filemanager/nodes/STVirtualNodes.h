#pragma once
// The node model of one file-manager panel: a tree of nodes (TSTBaseVNode and
// its descendants) per root, owned by one TSTVirtualNodes, which knows the
// bound list view, the current root and folder and the back/forward history.
//
// Every tree keeps its shared state in root variables: a case-insensitive
// dictionary on the topmost node of the tree's root class. Reading or writing
// an unknown name throws std::out_of_range (the list's index error). An event
// is held under its name (a std::function in the QVariant); the variable with
// "_Low" appended exists too and stays empty.
//
// Everything here belongs to the interface thread.

#include "filemanager/nodes/NodeListView.h"
#include "filemanager/nodes/NodeTreeView.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QPoint>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

class QWidget;
class TSTBaseVNode;
class TSTVirtualNodes;

// The message the owner form answers for Synchronize.
inline constexpr unsigned TSTM_SYNCHRONIZE = 0x0400 + 101;

enum TSTChangeDirect { cdNone, cdPrior, cdNext };
enum TSTStatusLevel { sNone, sHint, sWarning, sError, sFatalError };
enum TSTVirtualNodeState { vsReady, vsCreateChild, vsDeleteChild, vsBusy };

using TSTNotifyVNode = std::function<void(TSTBaseVNode *Sender)>;
using TSTNotifyMessageVNode = std::function<void(TSTBaseVNode *Sender, const QString &Message)>;
using TSTListSortCompare = std::function<int(TSTBaseVNode *Item1, TSTBaseVNode *Item2)>;
using TSTChangeDirectVNode = std::function<void(TSTVirtualNodes *Sender, TSTBaseVNode *VNode, TSTChangeDirect ADirect)>;
using TSTVirtualChangeRoot = std::function<void(TSTVirtualNodes *Sender, TSTBaseVNode *VRoot)>;

// The row data a list view asks for (sub-item 0 only).
struct TSTDispInfo
{
    bool WantText = true, WantImage = true, WantData = true;
    QString Text;
    int Image = -1;
    TSTBaseVNode *Data = nullptr;
};

// Window-text system colour (8 with the system-colour flag).
inline constexpr quint32 clWindowText = 0x80000008u;
inline constexpr quint32 cl3DDkShadow = 0x80000015u;

class TSTBaseVNode
{
public:
    // Child of Parent in Parent's model.
    explicit TSTBaseVNode(TSTBaseVNode *Parent);
    // Child of Parent (may be nil) in Nodes; a nil Nodes throws.
    TSTBaseVNode(TSTBaseVNode *Parent, TSTVirtualNodes *Nodes);
    // A root of RootClass (the class of the nodes that form this tree).
    TSTBaseVNode(TSTVirtualNodes *Nodes, const std::type_info &RootClass, void *TreeItem, bool ShowRoot);
    virtual ~TSTBaseVNode();
    TSTBaseVNode(const TSTBaseVNode &) = delete;
    TSTBaseVNode &operator=(const TSTBaseVNode &) = delete;

    // ---- root variables ---------------------------------------------------
    virtual void AddRootVar(const QString &Name, const QVariant &Value);
    QVariant GetRootVar(const QString &Name) const;
    void SetRootVar(const QString &Name, const QVariant &Value);
    template<class F> F GetRootEvent(const QString &Name) const { return GetRootVar(Name).template value<F>(); }
    template<class F> void SetRootEvent(const QString &Name, F f) { SetRootVar(Name, QVariant::fromValue(std::move(f))); }
    TSTBaseVNode *GetRootVarNode(const QString &Name) const;
    void SetRootVarNode(const QString &Name, TSTBaseVNode *Node);
    virtual TSTBaseVNode *GetRootClass() const;
    bool IsRoot() const { return m_parent == nullptr; }

    // ---- queries ------------------------------------------------------------
    QString GetCaption() const { return m_caption; }
    virtual void SetCaption(const QString &Value);
    QString GetName() const { return m_name; }
    void SetName(const QString &Value) { m_name = Value; }
    int GetChildCount() const { return int(m_children.size()); }
    TSTBaseVNode *GetChilds(int i) const { return m_children.at(size_t(i)); }
    const std::vector<TSTBaseVNode *> &GetChildsList() const { return m_children; }
    int GetIndex() const;
    int GetListItem() const { return m_listItem; }
    TSTBaseVNode *GetParent() const { return m_parent; }
    TSTVirtualNodes *GetNodes() const { return m_nodes; }
    int GetLevel() const { return m_level; }
    bool GetHasChildren() const;
    void SetHasChildren(bool Value);
    bool IsFolder() const { return m_isFolder; }
    void SetIsFolder(bool Value) { m_isFolder = Value; }
    bool IsRead() const { return m_isRead; }
    void SetIsRead(bool Value) { m_isRead = Value; }
    bool IsParentLink() const { return m_isParentLink; }
    bool IsVisible() const { return m_visible; }
    void *GetTreeItem() const { return m_treeItem; }
    // The bound tree deleted the node's item: it is forgotten, and the node
    // stays marked as shown only while it has a list row.
    void TreeItemDeleted();
    TSTBaseVNode *GetSelected() const { return GetRootVarNode(QStringLiteral("Selected Node")); }
    virtual TSTBaseVNode *FindNodeByCaption(const QString &Text) const;
    virtual TSTBaseVNode *FindNodeByName(const QString &Text) const;
    // The node of that name in this node's subtree as far as it has been
    // read (nothing is read here); nil when none.
    TSTBaseVNode *FindLoadedNodeByName(const QString &Name);
    // The cell that a guarded pointer to this node shares (TSTNodeGuard);
    // it holds nil once the node is freed.
    std::shared_ptr<TSTBaseVNode *> GuardCell();
    const std::type_info &RootClassType() const { return *m_rootClass; }

    int ImageIndex = -2, OverlayIndex = -2, SelectedIndex = -2, StateIndex = -2;
    bool ShowList = true, ShowTree = true;
    quint32 TextColor = clWindowText;
    int LastListIndex = 0;
    bool VisualAttrDone = false;

    // ---- changes ------------------------------------------------------------
    void SetSelected(TSTBaseVNode *Node);
    void SetVisible(bool Value);
    virtual bool GetSorted() const { return true; }
    virtual void SetSorted(bool) {}
    virtual void SetVisualAttr() {}
    virtual bool SetCurrentPath(const QStringList &Path) { return false; }
    virtual bool Edit(void *Sender, const QString &NewText) { return !NewText.isEmpty(); }
    // The node's context menu at a screen point, for the view window Handle.
    virtual void DisplayContextMenu(void *Handle, QPoint Point) {}
    virtual bool CanDelete() { return true; }
    virtual bool CanEdit(void *Sender) { return true; }
    virtual int CompareChilds(TSTBaseVNode *Item1, TSTBaseVNode *Item2) { return 0; }
    // Frees the node; true when it went.
    virtual bool _Delete();
    // Removes the node's list row and tree item and frees it; interface
    // thread only, like every change that reaches a bound view.
    void FreeNode();
    // Frees what a root keeps in its variables. A destructor reaches only
    // its own class's override: a root class that has one calls it from its
    // own destructor.
    virtual void DestroyRoot() {}
    virtual void InitRoot();

    // ---- navigation ---------------------------------------------------------
    virtual bool Read();
    virtual bool CanChange() { return Read(); }
    virtual bool CanExpand();
    virtual bool Change();
    virtual bool Execute();
    virtual bool Expand();
    virtual bool GotoUp() { return false; }
    virtual bool Refresh();
    virtual void SortChilds();
    static void QuickSort(std::vector<TSTBaseVNode *> &List, int L, int R, const TSTListSortCompare &Compare);

    // ---- view filling -------------------------------------------------------
    virtual bool CreateListColumns();
    virtual bool BeforeCreateListItems();
    virtual void CreateListItems();
    virtual int CreateListItem(const QString &Text = QString());
    virtual void CreateListSubItem() {}
    virtual bool AfterCreateListItems() { return true; }
    virtual bool BeforeCreateTreeNodes() { return true; }
    virtual bool AfterCreateTreeNodes() { return true; }
    virtual void CreateTreeNode();
    virtual void CreateTreeNodes();
    virtual bool DataHint(int From, int To);
    virtual void GetDispInfo(TSTDispInfo &DispInfo, bool IsParentLink);
    void ClearChildren();

protected:
    virtual bool InternalRead() = 0;
    void ForgetListItem() { m_listItem = -1; }
    friend class TSTVirtualNodes;

    QString m_caption;
    const std::type_info *m_rootClass = nullptr;
    bool m_hasChildren = false;
    bool m_isFolder = false;
    bool m_isRead = false;
    bool m_isParentLink = false;
    int m_listItem = -1;
    QString m_name;
    TSTVirtualNodes *m_nodes = nullptr;
    TSTBaseVNode *m_parent = nullptr;
    std::unique_ptr<QMap<QString, QVariant>> m_variables;  // keys lower-cased
    void *m_treeItem = nullptr;
    std::vector<TSTBaseVNode *> m_children;
    int m_level = 0;
    bool m_visible = false;
    std::shared_ptr<TSTBaseVNode *> m_guard;
};

// A pointer to a node that reads nil once the node is freed: a refresh or a
// new root frees a tree's nodes while others (an editor of one of its files)
// still refer to them. Interface thread only, like the nodes.
class TSTNodeGuard
{
public:
    TSTNodeGuard() = default;
    explicit TSTNodeGuard(TSTBaseVNode *Node) : m_cell(Node ? Node->GuardCell() : nullptr) {}
    TSTBaseVNode *get() const { return m_cell ? *m_cell : nullptr; }
    explicit operator bool() const { return get() != nullptr; }

private:
    std::shared_ptr<TSTBaseVNode *> m_cell;
};

class TSTVirtualNodes
{
public:
    TSTVirtualNodes();
    virtual ~TSTVirtualNodes();
    TSTVirtualNodes(const TSTVirtualNodes &) = delete;
    TSTVirtualNodes &operator=(const TSTVirtualNodes &) = delete;

    virtual bool ChangeRoot(TSTBaseVNode *Node, TSTChangeDirect Direct);
    void SetCurrentRoot(TSTBaseVNode *Node);
    virtual bool Refresh(TSTBaseVNode *Node = nullptr);
    virtual bool GotoUp();
    virtual void InitRoot();
    // Index -1: every root of RootClass is tried until one walks the path.
    virtual bool SetCurrentPath(const QStringList &Path, int Index, const std::type_info *RootClass);
    TSTBaseVNode *FindNodeByName(const QString &Text) const;
    void GetDispInfo(int Row, TSTDispInfo &DispInfo);
    TSTBaseVNode *GetItemFromListView(int Row) const;
    bool DataHint(int From, int To);
    int GetItemCount() const { return int(Items.size()); }
    TSTBaseVNode *GetItems(int i) const { return Items.at(size_t(i)); }
    const std::vector<TSTBaseVNode *> &GetItemsList() const { return Items; }
    void SetListView(TSTNodeListView *View);
    // The small images go to both views, the state images to both, the large
    // ones to the list; views bound later do not get them.
    void SetImagesLarge(const TdfsSystemImageList *List);
    void SetImagesSmall(const TdfsSystemImageList *List);
    void SetImagesState(const TdfsSystemImageList *List);
    void SetOwnerForm(QWidget *Form) { OwnerForm = Form; }
    // Runs the owner form's handler of TSTM_SYNCHRONIZE (WM_USER + 101) with
    // Param as wParam, synchronously on the form's thread; nothing without a
    // form.
    void Synchronize(quintptr Param);
    // The current folder of the current root, nil when none.
    TSTBaseVNode *CurrentNode() const;

    TSTBaseVNode *CurrentRoot = nullptr;
    const TdfsSystemImageList *ImagesLarge = nullptr, *ImagesSmall = nullptr, *ImagesState = nullptr;
    std::vector<TSTBaseVNode *> Items;
    TSTNodeListView *ListView = nullptr;
    // The bound tree view; the host sets it directly.
    TSTNodeTreeView *TreeView = nullptr;
    // History: key name+caption, duplicates ignored, ordered by key.
    QMap<QString, TSTBaseVNode *> NextList, PriorList;
    TSTChangeDirectVNode OnChangeDirect;
    TSTVirtualChangeRoot OnChangeRoot;
    void *OwnerForm = nullptr;
    void *ProgressParent = nullptr;
    int BusyCursor = -11;
    bool Changing = false;
    bool Busy = false;

private:
    friend class TSTBaseVNode;
    friend class TSTNodeListView;
    void Forget(TSTBaseVNode *Node);
    // Every row the model puts in or takes from its list goes through these,
    // so that it knows which nodes the list shows: a node that is freed takes
    // its rows with it, and no row is left naming a freed node.
    int AddListRow(TSTBaseVNode *Node, const QString &Caption, int Image);
    void DeleteListRow(int Row);
    void ClearList();
    void RemoveRowsOf(TSTBaseVNode *Node);
    // Rows per node the list was given and not yet told to remove (a view
    // that drops rows by itself leaves entries here, found missing later).
    QHash<const TSTBaseVNode *, int> m_listed;
};

// Shows the model's BusyCursor (−11 the hourglass, −19 the arrow with the
// hourglass) over the application while it lives. Nothing off the
// interface thread (a detached job's reads), without a GUI application or
// without a model.
class TSTBusyCursor
{
public:
    explicit TSTBusyCursor(const TSTVirtualNodes *Nodes);
    ~TSTBusyCursor();
    TSTBusyCursor(const TSTBusyCursor &) = delete;
    TSTBusyCursor &operator=(const TSTBusyCursor &) = delete;

private:
    bool m_shown = false;
};

Q_DECLARE_METATYPE(TSTChangeDirectVNode)
