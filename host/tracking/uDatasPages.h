#pragma once
// The tracking engine on the data module: the page rows of PagesCDS, the
// site's page-id reserve, and the local page rows of LocalCDS read into and
// written back from the engine's row form.

#include "host/datas/uDatas.h"
#include "host/datas/uPageIDStorage.h"
#include "host/tracking/uTrackingCode.h"

#include <memory>

namespace zb::host {

class TDatasTrackingPages : public ITrackingPages
{
public:
    // The reserve is opened on first use.
    TDatasTrackingPages(TDatas &Datas, QString RegProjects, QString SiteID);

    int SavedMark(const QString &SiteID, const QString &PageID) override;
    void RegisterPage(const QString &SiteID, const QString &PageID, int Mode, const QString &Name) override;
    void DeletePage(const QString &SiteID, const QString &PageID) override;
    bool TakeId(QString &Id) override;
    void ReturnId(const QString &Id) override;

    TPageIDStorage &Storage();

private:
    TDatas &m_datas;
    QString m_regProjects;
    QString m_siteId;
    std::unique_ptr<TPageIDStorage> m_storage;
};

// The current row of LocalCDS.
TLocalPage ReadLocalRow(zb::dataset::DataSet &Local);
// Writes the engine's fields back into the current row (edit and post).
void WriteLocalRow(zb::dataset::DataSet &Local, const TLocalPage &Row);

} // namespace zb::host

#include "host/tracking/uStatChanges.h"

namespace zb::host {

// ---- the wizard's rows on the data module -------------------------------------------------------
// Every helper below reaches all rows of its list, whatever the master links,
// and does nothing on a list that is not open.

// The site's local rows that have a file, in file-name order.
QList<TLocalPage> SiteLocalRows(TDatas &Datas, const QString &SiteID);
// Writes the engine's fields back into the row of the same site and file name.
void StoreLocalRow(TDatas &Datas, const TLocalPage &Row);
// The first step of a rescan: deletes the site's local rows. A row whose page
// the data centre does not know (no page row, or one never sent) and that is
// not enabled gives its id back, and its page row goes.
void DiscardLocalRows(TDatas &Datas, const QString &SiteID, ITrackingPages &Pages);
// Appends a local row for each name that has none.
void AddLocalRows(TDatas &Datas, const QString &SiteID, const QStringList &FileNames);

// The site's page rows with the file of their local row, for "save_pages".
QList<TStatPage> SitePageRows(TDatas &Datas, const QString &SiteID);

// A row of the Names page: a page row of the site that is not to be deleted.
struct TPageName
{
    QString PageID;
    QString FileName;  // the local row's; empty when the page has no local file
    QString Alias;     // empty when it equals the file name
    QString GID[3];
    QString GName[3];  // the groups' names; empty for no group or one not in the list
    int Saved = 0;
    int Tag = 0;       // 0: missing from the local copy; else added by another user
};
// Each page is given its local row on the way: a page without one (tracked
// by the data centre with no file in the local copy) gets a row with no file
// name, enabled; every row gets the page's alias, groups and tag.
QList<TPageName> ReadPageNames(TDatas &Datas, const QString &SiteID);
// Deletes the site's local row of the page when it has no file name (a page
// the user stops tracking from the Names page).
void DeleteFilelessLocalRow(TDatas &Datas, const QString &SiteID, const QString &PageID);
// The page row's alias (the saved mark 1 becomes 2 when it changes).
void SetPageAlias(TDatas &Datas, const QString &SiteID, const QString &PageID, const QString &Alias);
// Group Index (0..2) of the page row's Groups (the saved mark 1 becomes 2).
void SetPageGroup(TDatas &Datas, const QString &SiteID, const QString &PageID, int Index, const QString &GroupID);
// The site's page groups as (ID, Name), in the list's order.
QList<std::pair<QString, QString>> SitePageGroups(TDatas &Datas, const QString &SiteID);

// The site's stored folder selection, and writing it back (the site's old
// rows go first); the selection list is saved and closed afterwards.
QList<TSelectionEntry> ReadSelection(TDatas &Datas, const QString &SiteID);
void WriteSelection(TDatas &Datas, const QString &SiteID, const QList<TSelectionEntry> &Entries);

} // namespace zb::host
