#pragma once
// TfrmProjectsMgr: the "Project Manager" dialog. The folders on the left,
// the sites of the selected folder on the right, both filled from the data
// module's projects-manager lists; the buttons and menus show the main
// window's project actions (found among the owner's actions by name). Its
// own work: selection, sorting, tips and moving a site to another folder by
// drag and drop (OnMoveSite sends the command).
//
// Sort orders: 0 none (all items compare equal, no arrow), 1 ascending,
// 2 descending. In the site list the ID column compares as integers.

#include "host/datas/uDatas.h"
#include "host/ui/controls/TViewStyleList.h"

#include <QtWidgets/QDialog>

#include <functional>

class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace zb::host {

class TfrmProjectsMgr : public QDialog
{
    Q_OBJECT
public:
    // Datas: the data module (it outlives the dialog); UiKey: the registry
    // key (HKEY_CURRENT_USER) of the stored values.
    TfrmProjectsMgr(TDatas &Datas, const QString &UiKey, QWidget *owner = nullptr);
    ~TfrmProjectsMgr() override;

    QTreeWidget *FoldersView() const { return m_folders; }
    QTreeWidget *SitesView() const { return m_sites; }
    // The two lists with their view styles (the trees are their details views).
    TViewStyleList *FoldersList() const { return m_foldersList; }
    TViewStyleList *SitesList() const { return m_sitesList; }
    // The view buttons (Tag 1: folders, 2: sites): the main window's view
    // menu, its item of the list's style checked, for that list. Prepares
    // the menu and answers it (null without the main window); Popup shows it
    // at the mouse.
    QMenu *btnView1Click(int Tag, bool Popup = true);
    QPushButton *btActivation() const { return m_activation; }

    // The selected folder's id (first sub item) and caption; the selected
    // site's id, address and description; empty when none.
    QString SelectedFolderID() const;
    QString SelectedFolderCaption() const;
    QString SelectedSiteID() const;
    QString SelectedSiteURL() const;
    QString SelectedSiteDesc() const;
    int SelectedSiteState() const; // -1 when no site is selected

    // Rebuilds both views from the lists (after the data module refilled them).
    void Refill();
    // Sizes the lists' columns to their texts (done each time the window shows).
    void FitColumns();
    void SelectFolder(int row);
    void SelectSite(int row);

    // Sorting; Column 0 is the caption.
    void FoldersViewColumnClick(int Column);
    void SitesViewColumnClick(int Column);
    int SortOrder(bool Sites) const { return Sites ? m_siteOrder : m_folderOrder; }
    int SortedColumn(bool Sites) const { return Sites ? m_siteColumn : m_folderColumn; }
    // <0, 0, >0: the comparison of two items of a list under its sort state.
    int Compare(bool Sites, const QTreeWidgetItem *a, const QTreeWidgetItem *b) const;

    // Drag and drop of the selected site onto a folder item.
    bool FoldersViewDragOver(const QTreeWidgetItem *Target) const;
    void FoldersViewDragDrop(const QTreeWidgetItem *Target);
    std::function<void(const QString &SiteID, const QString &FolderID)> OnMoveSite;

    // Stored values (SelectedFolder, SelectedSite and the sort states).
    void SaveState() const;
    void RestoreState();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sortList(bool sites);
    void setSortArrow(bool sites);
    void folderChosen(QTreeWidgetItem *item);
    void siteChosen(QTreeWidgetItem *item);
    QAction *hostAction(const char *name) const;

    TDatas &m_datas;
    TProjectsManagerLists &m_lists;
    QString m_uiKey;
    QTreeWidget *m_folders = nullptr;
    QTreeWidget *m_sites = nullptr;
    TViewStyleList *m_foldersList = nullptr;
    TViewStyleList *m_sitesList = nullptr;
    QPushButton *m_activation = nullptr;
    QString m_rememberedFolder, m_rememberedSite;
    // The stored choice of the last session, until the projects it names
    // have arrived (at a start they come after the log-on) or the user chooses.
    QString m_storedFolder, m_storedSite;
    int m_folderOrder = 1, m_folderColumn = 0, m_siteOrder = 1, m_siteColumn = 0;
    bool m_filling = false;
};

} // namespace zb::host
