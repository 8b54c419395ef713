#pragma once
// TDatas: the host's data module, the local mirror of the account's data.
//
// Lists (client datasets) and their files under the core path:
//   FoldersCDS    "folders.cds"   container   FolderID, FolderDesc
//   SitesCDS      "sites.cds"     container   detail of the current folder
//   PGroupsCDS    "pgroups.cds"   container   detail of the current site
//   LocalCDS      "local.cds"     container   detail of the current site
//   PagesCDS      "pages.cds"     container   detail of the current local row
//   SelectionCDS  "selection.cds" plain dataset file
//   NewsListCDS   "news.cds"      plain dataset file
//   FilterCDS, FilterRangesCDS    scratch, no file
//
// Container lists are the wrapped dataset file version 1.3: a user CRC (the
// CRC-32 of the UTF-16LE user name and cipher key of the identity record)
// and a data CRC guard them, so that a damaged file or one written for
// another user is deleted instead of used; folders and sites are then asked
// for again (message 3008). Each container list carries the params VERSION,
// CRC32 and CRC32USR describing the file it was last loaded from or written
// to (-1 when it was created empty); CRC32 is what the synchronisation
// reports to the data centre. Only a changed list is written, always whole
// through a temporary file, so that a failed or interrupted save keeps the
// old file; a failed save keeps the list changed.
//
// All operations run on the main thread.

#include "host/core/HostSettings.h"
#include "host/core/ProjectsData.h"
#include "platform/dataset/DataSet.h"
#include "platform/messages/Messages.h"

#include <QtCore/QStringList>

#include <functional>

namespace zb::host {

inline constexpr zb::platform::UINT WM_PROJECTS_CHANGED = 3016;
inline constexpr zb::platform::UINT WM_PAGE_GROUPS_CHANGED = 3021;
inline constexpr zb::platform::UINT WM_REFRESH_PROJECTS = 3008;
inline constexpr int kListVersion = 0x0103;

// The projects manager's two list views as the data module fills them.
struct TListItem
{
    QString Caption;
    QStringList SubItems;
    int ImageIndex = -1;
    int StateIndex = -1;
};

struct TProjectsManagerLists
{
    QList<TListItem> Folders;
    int SelectedFolder = -1;
    QList<TListItem> Sites;
    int SelectedSite = -1;
    // Called after every refill (the views repaint).
    std::function<void()> OnChanged;
};

class TDatas : public IHostProjectsData
{
public:
    // The paths and keys come from the settings; the identity record starts
    // as the settings' user record.
    explicit TDatas(const THostSettings &Settings);
    ~TDatas() override;
    TDatas(const TDatas &) = delete;
    TDatas &operator=(const TDatas &) = delete;

    zb::dataset::DataSet &FoldersCDS() override { return m_folders; }
    zb::dataset::DataSet &SitesCDS() override { return m_sites; }
    zb::dataset::DataSet &PGroupsCDS() { return m_pgroups; }
    zb::dataset::DataSet &LocalCDS() { return m_local; }
    zb::dataset::DataSet &PagesCDS() { return m_pages; }
    zb::dataset::DataSet &SelectionCDS() { return m_selection; }
    zb::dataset::DataSet &NewsListCDS() { return m_news; }
    zb::dataset::DataSet &FilterCDS() { return m_filter; }
    zb::dataset::DataSet &FilterRangesCDS() { return m_filterRanges; }
    zb::dataset::DataSource &FoldersDataSource() { return m_foldersSource; }
    zb::dataset::DataSource &SitesDataSource() { return m_sitesSource; }
    zb::dataset::DataSource &LocalDataSource() { return m_localSource; }

    // The host's identity record for this run (the user CRC is made of it).
    TUserInfo &UserInfo() { return m_user; }
    const THostSettings &Settings() const { return m_settings; }
    QString ListPath(const QString &FileName) const;

    // Where 3008 goes (the main window); 0: nowhere.
    zb::platform::HWND MainWindow = 0;
    // THostForm.UpdateNewsIndicator (Save): counts the unread news.
    std::function<int(bool Save)> OnUpdateNewsIndicator;
    // A list file that exists but could not be read: its text. The list
    // starts empty and is fetched again, and the file is not written over
    // until a later load reads it (ListErrors keeps what was reported before
    // a handler was set).
    std::function<void(const QString &Text)> OnListError;
    const QStringList &ListErrors() const { return m_listErrors; }
    TProjectsManagerLists ProjectsManager;

    // ---- loading and saving ---------------------------------------------------
    void LoadFoldersAndSites() override;
    void SaveFoldersAndSites() override;
    void SaveFolders(bool Close);
    void SaveSites(bool Close);
    void SavePageGroups(bool Close);
    void SaveLocal(bool Close);
    void SavePages(bool Close);
    void LoadPageGroups();
    void LoadLocal();
    void LoadPages();
    void ClosePageGroups();
    void CloseLocal();
    void ClosePages();
    // True when the dataset was loaded from the file; on false the file has
    // been deleted. A file that cannot be opened raises its error (and stays).
    bool LoadListFile(const QString &FileName, zb::dataset::DataSet &Dataset);
    // Writes the dataset as a version 1.3 file (XML packet for a name ending
    // ".xml") through a temporary file and sets its params.
    void SaveListFile(const QString &FileName, zb::dataset::DataSet &Dataset);
    quint32 UserCrc() const;

    void LoadNews();
    void SaveNews(bool Close);
    void NewsListChanged();
    void OpenSelection(const QString &SiteID);
    void SaveSelection();

    // Changed flags of the stored lists.
    bool FoldersChanged() const { return m_changed[kFolders]; }
    bool SitesChanged() const { return m_changed[kSites]; }
    bool PageGroupsChanged() const { return m_changed[kPGroups]; }
    bool LocalChanged() const { return m_changed[kLocal]; }
    bool PagesChanged() const { return m_changed[kPages]; }
    bool NewsChanged() const { return m_changed[kNews]; }

    // ---- rows -----------------------------------------------------------------
    // Each locates its row by the key (exact, letter case significant) among
    // all rows, whatever the master link, and deletes it.
    void DeleteFolder(const QString &FolderID);
    void DeleteSite(const QString &SiteID);
    void DeletePageGroup(const QString &SiteID, const QString &ID);
    void DeletePage(const QString &SiteID, const QString &PageID);
    // Mode 1 keeps an existing row, 2 sets its alias (a row as the data
    // centre has it becomes changed), 3 marks it for deletion; a missing row
    // is appended.
    void RegisterPage(const QString &SiteID, const QString &PageID, int Mode, QString Alias);

    // ---- views and notices ------------------------------------------------------
    void FillProjectsManager(const QString &FolderID, const QString &SiteID);
    void FillSitesList(const QString &FolderID);
    // THostForm.GetFolderList: the folder captions of the projects manager;
    // answers the index of the selected folder, or -1.
    int GetFolderList(QStringList &List) const;
    // 3016 (WParam = Param) to every window of ProjectsHandlesList.
    void NotifyProjectViews(int Param);
    // 3021 to every window of GroupsHandlesList.
    void NotifyPageGroupWindows();
    void CreateFilters();
    void CloseFilters();
    void ResyncDataset(zb::dataset::DataSet &Dataset);

    // Field events.
    void LocalCDSAliasChange(zb::dataset::Field &Sender);
    void LocalCDSGIDChange(zb::dataset::Field &Sender);
    void LocalCDSGLookChange(zb::dataset::Field &Sender);

private:
    enum List { kFolders, kSites, kPGroups, kLocal, kPages, kNews, kListCount };

    void defineLists();
    void loadContainer(const QString &FileName, zb::dataset::DataSet &Dataset, List list);
    void saveContainer(const QString &FileName, zb::dataset::DataSet &Dataset, List list, bool Close,
                       const QString &DefaultIndex);
    void createEmpty(zb::dataset::DataSet &Dataset);
    void bindChanged(zb::dataset::DataSet &Dataset, List list);
    void reportListError(const QString &Text);

    THostSettings m_settings;
    TUserInfo m_user;
    bool m_changed[kListCount] = {};
    bool m_unreadable[kListCount] = {};
    QStringList m_listErrors;
    QString m_keptSite; // the site FillProjectsManager selects next

    zb::dataset::DataSet m_folders{QStringLiteral("FoldersCDS")};
    zb::dataset::DataSet m_sites{QStringLiteral("SitesCDS")};
    zb::dataset::DataSet m_pgroups{QStringLiteral("PGroupsCDS")};
    zb::dataset::DataSet m_local{QStringLiteral("LocalCDS")};
    zb::dataset::DataSet m_pages{QStringLiteral("PagesCDS")};
    zb::dataset::DataSet m_selection{QStringLiteral("SelectionCDS")};
    zb::dataset::DataSet m_news{QStringLiteral("NewsListCDS")};
    zb::dataset::DataSet m_filter{QStringLiteral("FilterCDS")};
    zb::dataset::DataSet m_filterRanges{QStringLiteral("FilterRangesCDS")};
    zb::dataset::DataSource m_foldersSource;
    zb::dataset::DataSource m_sitesSource;
    zb::dataset::DataSource m_localSource;
};

// Switches a dataset's master link off for its lifetime, so that every row
// can be reached without moving the master's cursor.
class TMasterLinkOff
{
public:
    explicit TMasterLinkOff(zb::dataset::DataSet &Dataset);
    ~TMasterLinkOff();
    TMasterLinkOff(const TMasterLinkOff &) = delete;
    TMasterLinkOff &operator=(const TMasterLinkOff &) = delete;

private:
    zb::dataset::DataSet &m_ds;
    zb::dataset::DataSource *m_source;
};

// The text FilterCDSGetIP shows for a masked address ("192.168.  1.  5"
// shows as "192.168.1.5").
QString FilterIPText(const QString &Text);
// The user CRC of an identity record.
quint32 UserCrcOf(const TUserInfo &User);

} // namespace zb::host
