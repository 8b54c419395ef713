#pragma once
// The detail side of the audit window's Site tab: what a URL selected in the
// main list is made of, on four pages chosen by a tab set: its properties
// with its errors and warnings (the problems list), the URLs it links to
// (children), the URLs that link to it (parents), and the browser. In the
// forms list mode the browser captures form submissions: each one becomes
// a form entry of the selected page, which a later scan checks.
//
// The site model fills the lists (TEntities::Fill...): the lists here are
// its views (zb::audit::ModelView). Everything runs in the main thread and
// reads the site only while it is idle.

#include "tools/audit/ui/AuditModels.h"

#include "tools/audit/engine/SiteTree.h"

#include <QtCore/QAbstractTableModel>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QTableView;
class QToolBar;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class TAuditBrowser;
class TSite;

// The problems list: rows of a record (or of the records it links to) with
// their problem texts, counts or sizes; the columns follow the selection.
class TProblemsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Column
    {
        QString Caption;
        int Width = 0;
        Qt::Alignment Align = Qt::AlignLeft;
    };
    struct Row
    {
        TEntity *Entity = nullptr;
        QStringList Cells;  // caption first
        int Mark = -1;      // problem mark of the second cell (LinkCountImage)
        int StateImage = 0;
        bool Checked = false;
    };

    explicit TProblemsModel(QObject *Parent = nullptr) : QAbstractTableModel(Parent) {}

    int rowCount(const QModelIndex &Parent = {}) const override;
    int columnCount(const QModelIndex &Parent = {}) const override;
    QVariant data(const QModelIndex &Index, int Role) const override;
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role) override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

    void SetColumns(const QList<Column> &Columns);
    const QList<Column> &Columns() const { return m_columns; }
    void SetRows(QList<Row> Rows);
    const Row &RowAt(int Index) const { return m_rows.at(Index); }
    QString Text(int Row, int Column) const;

    // A check box click: false refuses it (the site is busy).
    std::function<bool(TEntity *, bool)> OnMark;

private:
    QList<Column> m_columns;
    QList<Row> m_rows;
};

class TAuditDetails : public QWidget
{
    Q_OBJECT
public:
    enum Page { pgProperties, pgChildren, pgParents, pgBrowser };
    // The rows of PropList.
    // prStatus: the record's state text, so a failed URL shows why it failed.
    enum Property { prURL, prType, prLastModified, prSize, prDownloadSize, prTitle, prDescription, prKeywords, prStatus };

    explicit TAuditDetails(QWidget *Parent = nullptr);
    ~TAuditDetails() override;

    // The site of the project; nullptr while none is loaded. Clears the lists.
    void SetSite(TSite *Site);
    // The main list's mode (16 pages, 1 all URLs, 2 forms, 4 slow, 8 deep).
    void SetListMode(int Mode);
    int ListMode() const { return m_listMode; }
    // Whether the Site tab is the left panel's active tab (the browser
    // follows the selection only then).
    void SetSiteTabActive(bool Active);

    // ---- the window's operations
    // The common selection handler: Record is the selected row's record,
    // nullptr with Summary for the summary row.
    void SelectRecord(TEntity *Record, bool Summary);
    void ShowProperties();
    void ClearProperties();
    void SetupProblemColumns(int SelectionKind);
    void ShowFormEntries(TEntity *Record);
    void acReloadPC();
    void acClearParChiProp();
    void acClearDetailViews();
    void acMove();
    void acChangeInterface();
    // Whether form entries are kept for the next scans (the general option).
    bool FormSave() const;
    void ApplyFormSave();

    // ---- the parts
    QTabBar *TabSet = nullptr;
    QStackedWidget *NotebookFilter = nullptr;
    QLabel *PanelProblemsMsg = nullptr;
    QLabel *Label1 = nullptr;
    QTreeWidget *PropList = nullptr;
    QTreeView *AuditProblemsView = nullptr;
    QTableView *AuditChildrenView = nullptr;
    QTableView *AuditParentsView = nullptr;
    // Where the window docks its filter tool bar above the children or the
    // parents list.
    QWidget *ChildrenToolDock = nullptr;
    QWidget *ParentsToolDock = nullptr;
    QLabel *PanelBrw = nullptr;
    QWidget *DockBrowser = nullptr;
    QToolBar *ToolbarBrowser = nullptr;
    QToolBar *ToolbarAddr = nullptr;
    QComboBox *IEAddress = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    TAuditBrowser *WebBrowser = nullptr;
    QSplitter *SplitterBrw = nullptr;
    QTreeWidget *AuditFormsView = nullptr;
    QMenu *PopupForms = nullptr;
    QAction *acBrowserBack = nullptr;
    QAction *acBrowserForward = nullptr;
    QAction *acBrowserStop = nullptr;
    QAction *acBrowserRefresh = nullptr;
    QAction *acBrowserPreview = nullptr;
    QAction *acBrowserPrint = nullptr;
    QAction *miFormSave = nullptr;
    QAction *miFormDontSave = nullptr;
    QAction *miFormDelete = nullptr;

    TProblemsModel *ProblemsModel() const { return m_problems; }
    TUrlListModel *ChildrenModel() const { return m_children; }
    TUrlListModel *ParentsModel() const { return m_parents; }

    // The browser the tool bar acts on: WebBrowser, or the report browser
    // while a report tab is active (the window sets it).
    void SetActiveBrowser(TAuditBrowser *Browser);
    TAuditBrowser *ActiveBrowser() const { return m_activeBrowser; }
    // The address bar: the URL selected there is shown in WebBrowser.
    void NavigateTo(const QString &Url);
    // A submission of the page shown (the browser's capture, or a test).
    void FormSubmitted(const QString &Url, const QString &PostData, const QString &Headers);

    // One line of the host's message log; status text of panel 7; the page
    // of the notebook changed (the window fits its left panel).
    std::function<void(const QString &, int)> OnTalk;
    std::function<void(const QString &)> OnStatusText;
    std::function<void(int)> OnPageChanged;
    // A double click in a detail list: the window selects the record in its
    // main list.
    std::function<void(TEntity *)> OnLocate;

private:
    class Fill;

    void buildPropertiesPage();
    void buildListPage(Page P, const QString &Heading, QTableView *&View, TUrlListModel *&Model, QWidget *&Dock);
    void buildBrowserPage();
    void pageChanged(int Index);
    bool idle() const;
    TConditionSets problemSets() const;
    void fillChildrenAndParents(TEntity *Record);
    void formItemChanged(QTreeWidgetItem *Item);
    void formsMenu();
    void browserCommand(int Tag);
    void updateNavigationButtons();
    void documentComplete(TAuditBrowser *Browser);
    void print(bool Preview);

    TSite *m_site = nullptr;
    int m_listMode = 16;
    int m_selectionKind = 0;
    bool m_columnsChanged = false;
    bool m_siteTab = true;
    TEntity *m_formsPage = nullptr;
    TProblemsModel *m_problems = nullptr;
    TUrlListModel *m_children = nullptr;
    TUrlListModel *m_parents = nullptr;
    TAuditBrowser *m_activeBrowser = nullptr;
    bool m_fillingForms = false;
};
