/*
 * Moves tracking rows between the data module's lists and plain structs. TDatasTrackingPages gives
 * the engine its page rows and page-id reserve, while the free functions read, add, change and
 * delete the rows of one site. Scoped helpers lift the master link and the filter while a list is
 * walked or searched, and undo that on return. The lists are shared with the rest of the host, so
 * a call may move their cursors.
 */
#include "host/tracking/uDatasPages.h"

#include <algorithm>
#include <functional>

#include <optional>

namespace zb::host {

using zb::dataset::DataSet;
using zb::dataset::Field;

TDatasTrackingPages::TDatasTrackingPages(TDatas &Datas, QString RegProjects, QString SiteID)
    : m_datas(Datas), m_regProjects(std::move(RegProjects)), m_siteId(std::move(SiteID))
{
}

TPageIDStorage &TDatasTrackingPages::Storage()
{
    // When the constructor throws EPageIDStorage, m_storage stays null and the next call tries to
    // open the key again.
    if (!m_storage)
        m_storage = std::make_unique<TPageIDStorage>(m_regProjects, m_siteId);
    return *m_storage;
}

// The answer -1 keeps a page without a row apart from 0, the mark of a row that is new;
// DiscardLocalRows takes both together with its test for <= 0.
int TDatasTrackingPages::SavedMark(const QString &SiteID, const QString &PageID)
{
    DataSet &pages = m_datas.PagesCDS();
    if (!pages.Active())
        return -1;
    TMasterLinkOff off(pages);
    if (!pages.Locate(QStringLiteral("SiteID;PageID"), QVariantList{SiteID, PageID}))
        return -1;
    // A row appended here has no mark yet: new, 0.
    return pages.FieldByName(QStringLiteral("Saved"))->AsInteger();
}

void TDatasTrackingPages::RegisterPage(const QString &SiteID, const QString &PageID, int Mode, const QString &Name)
{
    m_datas.RegisterPage(SiteID, PageID, Mode, Name);
}

void TDatasTrackingPages::DeletePage(const QString &SiteID, const QString &PageID)
{
    m_datas.DeletePage(SiteID, PageID);
}

bool TDatasTrackingPages::TakeId(QString &Id)
{
    return Storage().TakeId(Id);
}

void TDatasTrackingPages::ReturnId(const QString &Id)
{
    Storage().ReturnId(Id);
}

TLocalPage ReadLocalRow(DataSet &Local)
{
    TLocalPage r;
    r.SiteID = Local.FieldByName(QStringLiteral("SiteID"))->AsString();
    r.FileName = Local.FieldByName(QStringLiteral("FileName"))->AsString();
    r.PageID = Local.FieldByName(QStringLiteral("PageID"))->AsString();
    r.Script = Local.FieldByName(QStringLiteral("Script"))->AsInteger();
    r.TimeStamp = Local.FieldByName(QStringLiteral("TimeStamp"))->AsInteger();
    r.Status = Local.FieldByName(QStringLiteral("Status"))->AsString();
    return r;
}

void WriteLocalRow(DataSet &Local, const TLocalPage &Row)
{
    // SiteID and FileName are not written: they are the key by which StoreLocalRow found this row.
    Local.Edit();
    Local.FieldByName(QStringLiteral("PageID"))->SetAsString(Row.PageID);
    Local.FieldByName(QStringLiteral("Script"))->SetAsInteger(Row.Script);
    Local.FieldByName(QStringLiteral("TimeStamp"))->SetAsInteger(Row.TimeStamp);
    Local.FieldByName(QStringLiteral("Status"))->SetAsString(Row.Status);
    Local.Post();
}

// ---- the wizard's rows on the data module -------------------------------------------------------

namespace {

QString text(const DataSet &Set, const char *Name)
{
    return Set.FieldByName(QLatin1String(Name))->AsString();
}

// A list's filter off for the helper's lifetime (the helpers pick the
// site's rows themselves).
class TFilterOff
{
public:
    // Remembers whether the filter was on, so that a list that was unfiltered before stays
    // unfiltered afterwards, and nested helpers on one list do not switch it back on too early.
    explicit TFilterOff(DataSet &Set) : m_set(Set), m_filtered(Set.Filtered())
    {
        if (m_filtered)
            m_set.SetFiltered(false);
    }
    ~TFilterOff()
    {
        if (m_filtered)
            m_set.SetFiltered(true);
    }
    TFilterOff(const TFilterOff &) = delete;
    TFilterOff &operator=(const TFilterOff &) = delete;

private:
    DataSet &m_set;
    bool m_filtered;
};

// Calls Visit on each row of the site (the cursor on it); Visit answers
// false when it deleted the row.
void forSiteRows(DataSet &Set, const QString &SiteID, const std::function<bool()> &Visit)
{
    // The walk uses the list's own cursor, so Visit must not move it. Moving the cursor of another
    // list is fine, as DiscardLocalRows does with the page rows.
    Set.First();
    while (!Set.Eof()) {
        if (text(Set, "SiteID") == SiteID) {
            // After a delete the cursor is taken to stand on the following row already; a Next
            // here would skip that row.
            if (!Visit())
                continue;
        }
        Set.Next();
    }
}

bool locatePage(DataSet &Pages, const QString &SiteID, const QString &PageID)
{
    return Pages.Locate(QStringLiteral("SiteID;PageID"), QVariantList{SiteID, PageID});
}

} // namespace

QList<TLocalPage> SiteLocalRows(TDatas &Datas, const QString &SiteID)
{
    QList<TLocalPage> rows;
    DataSet &local = Datas.LocalCDS();
    if (!local.Active())
        return rows;
    TMasterLinkOff off(local);
    TFilterOff nofilter(local);
    forSiteRows(local, SiteID, [&] {
        // Rows without a file are those ReadPageNames adds for pages tracked without a local copy;
        // they have nothing to analyse and stay out.
        if (!text(local, "FileName").isEmpty())
            rows.append(ReadLocalRow(local));
        return true;
    });
    // Sorting happens on the copied rows, so the list's own order and index are not touched. The
    // comparison is case-sensitive: "B.htm" comes before "a.htm".
    std::sort(rows.begin(), rows.end(),
              [](const TLocalPage &a, const TLocalPage &b) { return a.FileName < b.FileName; });
    return rows;
}

void StoreLocalRow(TDatas &Datas, const TLocalPage &Row)
{
    DataSet &local = Datas.LocalCDS();
    if (!local.Active())
        return;
    TMasterLinkOff off(local);
    TFilterOff nofilter(local);
    // Only an existing row is updated; when it is gone, the engine's result is dropped and no row
    // is added.
    if (local.Locate(QStringLiteral("SiteID;FileName"), QVariantList{Row.SiteID, Row.FileName}))
        WriteLocalRow(local, Row);
}

void DiscardLocalRows(TDatas &Datas, const QString &SiteID, ITrackingPages &Pages)
{
    DataSet &local = Datas.LocalCDS();
    if (!local.Active())
        return;
    TMasterLinkOff off(local);
    TFilterOff nofilter(local);
    forSiteRows(local, SiteID, [&] {
        // The row is copied first because its page id is still needed for the calls below and the
        // record itself is deleted at the end.
        const TLocalPage row = ReadLocalRow(local);
        // A row with page id 15 that is not enabled gives 15 back when its mark is -1 or 0. With
        // mark 1, 2 or 3 the id stays in use and only the local row goes, as it does for a row
        // without an id.
        if (!row.PageID.isEmpty() && row.Script != psEnabled && Pages.SavedMark(SiteID, row.PageID) <= 0) {
            Pages.ReturnId(row.PageID);
            Pages.DeletePage(SiteID, row.PageID);
        }
        local.Delete();
        return false;
    });
}

void AddLocalRows(TDatas &Datas, const QString &SiteID, const QStringList &FileNames)
{
    DataSet &local = Datas.LocalCDS();
    if (!local.Active())
        return;
    TMasterLinkOff off(local);
    TFilterOff nofilter(local);
    for (const QString &name : FileNames) {
        // A row already there keeps its page id, script state and status. A name that occurs twice
        // in FileNames is added once, since the second search finds the row just posted.
        if (local.Locate(QStringLiteral("SiteID;FileName"), QVariantList{SiteID, name}))
            continue;
        local.Append();
        local.FieldByName(QStringLiteral("SiteID"))->SetAsString(SiteID);
        local.FieldByName(QStringLiteral("FileName"))->SetAsString(name);
        // The new row gets no page id here.
        local.FieldByName(QStringLiteral("Script"))->SetAsInteger(psNotAnalysed);
        local.FieldByName(QStringLiteral("TimeStamp"))->SetAsInteger(0);
        local.Post();
    }
}

namespace {

// The file of the site's local row that carries the page id; empty when none.
QString localFileOf(TDatas &Datas, const QString &SiteID, const QString &PageID)
{
    DataSet &local = Datas.LocalCDS();
    // Rows from AddLocalRows have no page id yet, so searching for an empty id could pick the file
    // of an unrelated row.
    if (!local.Active() || PageID.isEmpty())
        return {};
    TMasterLinkOff off(local);
    TFilterOff nofilter(local);
    return local.Lookup(QStringLiteral("SiteID;PageID"), QVariantList{SiteID, PageID}, QStringLiteral("FileName"))
        .toString();
}

} // namespace

QList<TStatPage> SitePageRows(TDatas &Datas, const QString &SiteID)
{
    QList<TStatPage> rows;
    DataSet &pages = Datas.PagesCDS();
    if (!pages.Active())
        return rows;
    {
        // This block ends before the local list is searched, so the page list has its link and
        // filter back by then.
        TMasterLinkOff off(pages);
        TFilterOff nofilter(pages);
        forSiteRows(pages, SiteID, [&] {
            TStatPage p;
            p.PageID = text(pages, "PageID");
            p.Alias = text(pages, "Alias");
            p.Groups = text(pages, "Groups");
            p.Saved = pages.FieldByName(QStringLiteral("Saved"))->AsInteger();
            rows.append(p);
            return true;
        });
    }
    // Pages marked 3 are included here, unlike in ReadPageNames. A page without a local row gets
    // an empty file name.
    for (TStatPage &p : rows)
        p.LocalFileName = localFileOf(Datas, SiteID, p.PageID);
    return rows;
}

namespace {

// The local list's change handlers, off for the helper's lifetime: filling
// the names must not count as the user's edit.
class THandlersOff
{
public:
    // Copies each handler before clearing it. The helper holds plain Field pointers, so the
    // dataset and its fields must outlive it.
    explicit THandlersOff(DataSet &Set)
    {
        for (const char *name : {"Alias", "GID1", "GID2", "GID3", "GLook1", "GLook2", "GLook3"}) {
            Field *f = Set.FieldByName(QLatin1String(name));
            m_kept.append({f, f->OnChange});
            f->OnChange = nullptr;
        }
    }
    // Runs on an exception too, so the list does not lose its handlers when a write fails halfway.
    ~THandlersOff()
    {
        for (auto &[field, handler] : m_kept)
            field->OnChange = handler;
    }
    THandlersOff(const THandlersOff &) = delete;
    THandlersOff &operator=(const THandlersOff &) = delete;

private:
    QList<std::pair<Field *, std::function<void(Field &)>>> m_kept;
};

} // namespace

QList<TPageName> ReadPageNames(TDatas &Datas, const QString &SiteID)
{
    QList<TPageName> rows;
    DataSet &pages = Datas.PagesCDS();
    if (!pages.Active())
        return rows;
    // The groups are read once, before the walk, and names are then looked up in this copy for
    // each of the three group ids of a page.
    const QList<std::pair<QString, QString>> groups = SitePageGroups(Datas, SiteID);
    auto groupName = [&](const QString &ID) {
        for (const auto &[id, name] : groups)
            if (!ID.isEmpty() && id == ID)
                return name;
        return QString();
    };
    {
        TMasterLinkOff off(pages);
        TFilterOff nofilter(pages);
        forSiteRows(pages, SiteID, [&] {
            // Mark 3 is a page waiting to be deleted. Returning true only moves the walk on; no
            // row is removed here.
            if (pages.FieldByName(QStringLiteral("Saved"))->AsInteger() == 3)
                return true;
            TPageName n;
            n.PageID = text(pages, "PageID");
            n.Alias = text(pages, "Alias");
            // "4,,9" gives the ids "4", "" and "9". A text with fewer parts leaves the remaining
            // ids empty, and parts after the third are not read.
            const QStringList ids = text(pages, "Groups").split(QLatin1Char(','));
            for (int i = 0; i < 3; ++i) {
                n.GID[i] = ids.value(i).trimmed();
                n.GName[i] = groupName(n.GID[i]);
            }
            n.Saved = pages.FieldByName(QStringLiteral("Saved"))->AsInteger();
            n.Tag = pages.FieldByName(QStringLiteral("Tag"))->AsInteger();
            rows.append(n);
            return true;
        });
    }
    // Each page gets its local row: a page the data centre tracks without a
    // file in the local copy gets one without a file name, enabled.
    DataSet &local = Datas.LocalCDS();
    const bool withLocal = local.Active();
    // The helpers exist only when the local list is open, yet must last for the whole loop below,
    // hence the optionals. They are undone in reverse order: handlers first, then the filter, then
    // the master link.
    std::optional<TMasterLinkOff> off;
    std::optional<TFilterOff> nofilter;
    std::optional<THandlersOff> quiet;
    if (withLocal) {
        off.emplace(local);
        nofilter.emplace(local);
        quiet.emplace(local);
    }
    for (TPageName &n : rows) {
        if (withLocal && !n.PageID.isEmpty()) {
            // Both branches leave the row in an unposted edit; the names are filled in further
            // down and one Post finishes it. Nothing between here and that Post may move the local
            // cursor.
            if (local.Locate(QStringLiteral("SiteID;PageID"), QVariantList{SiteID, n.PageID})) {
                local.Edit();
            } else {
                local.Append();
                local.FieldByName(QStringLiteral("SiteID"))->SetAsString(SiteID);
                local.FieldByName(QStringLiteral("PageID"))->SetAsString(n.PageID);
                local.FieldByName(QStringLiteral("Script"))->SetAsInteger(psEnabled);
                local.FieldByName(QStringLiteral("TimeStamp"))->SetAsInteger(0);
            }
            n.FileName = text(local, "FileName");
        }
        // This has to wait until the file name is known. Alias "Index.htm" with file "index.htm"
        // is cleared, so the alias is empty when it only repeats the file. The page row keeps its
        // own alias.
        if (n.Alias.compare(n.FileName, Qt::CaseInsensitive) == 0)
            n.Alias.clear();
        if (withLocal && !n.PageID.isEmpty()) {
            local.FieldByName(QStringLiteral("Alias"))->SetAsString(n.Alias);
            for (int i = 0; i < 3; ++i) {
                local.FieldByName(QStringLiteral("GID%1").arg(i + 1))->SetAsString(n.GID[i]);
                local.FieldByName(QStringLiteral("GName%1").arg(i + 1))->SetAsString(n.GName[i]);
            }
            local.FieldByName(QStringLiteral("Tag"))->SetAsInteger(n.Tag);
            local.Post();
        }
    }
    return rows;
}

void DeleteFilelessLocalRow(TDatas &Datas, const QString &SiteID, const QString &PageID)
{
    DataSet &local = Datas.LocalCDS();
    if (!local.Active() || PageID.isEmpty())
        return;
    TMasterLinkOff off(local);
    TFilterOff nofilter(local);
    // A row that has a file stays, as it still stands for a page in the local copy.
    if (local.Locate(QStringLiteral("SiteID;PageID"), QVariantList{SiteID, PageID}) && text(local, "FileName").isEmpty())
        local.Delete();
}

void SetPageAlias(TDatas &Datas, const QString &SiteID, const QString &PageID, const QString &Alias)
{
    // The page row is not touched directly; the alias goes through the data module's RegisterPage
    // as the page's name, with the mode rmEnabled.
    Datas.RegisterPage(SiteID, PageID, rmEnabled, Alias);
}

void SetPageGroup(TDatas &Datas, const QString &SiteID, const QString &PageID, int Index, const QString &GroupID)
{
    DataSet &pages = Datas.PagesCDS();
    if (!pages.Active() || Index < 0 || Index > 2)
        return;
    TMasterLinkOff off(pages);
    TFilterOff nofilter(pages);
    if (!locatePage(pages, SiteID, PageID))
        return;
    QStringList parts = text(pages, "Groups").split(QLatin1Char(','));
    // Padding makes parts[Index] valid: "4" with Index 2 and group "9" is stored as "4,,9".
    while (parts.size() < 3)
        parts.append(QString());
    // Extra parts are folded into the third, so "1,2,3,4" becomes "1", "2" and "3,4". Setting
    // group 0 or 1 then keeps the rest; setting group 2 replaces all of "3,4".
    if (parts.size() > 3)
        parts = QStringList{parts[0], parts[1], parts.mid(2).join(QLatin1Char(','))};
    // Leaving before Edit keeps the saved mark as it was, so choosing the same group again does
    // not count as a change.
    if (parts[Index] == GroupID)
        return;
    parts[Index] = GroupID;
    pages.Edit();
    pages.FieldByName(QStringLiteral("Groups"))->SetAsString(parts.join(QLatin1Char(',')));
    Field *saved = pages.FieldByName(QStringLiteral("Saved"));
    // Only 1 moves to 2. A new row stays 0, and 2 and 3 stay as they are.
    if (saved->AsInteger() == 1)
        saved->SetAsInteger(2);
    pages.Post();
}

QList<std::pair<QString, QString>> SitePageGroups(TDatas &Datas, const QString &SiteID)
{
    QList<std::pair<QString, QString>> groups;
    DataSet &set = Datas.PGroupsCDS();
    if (!set.Active())
        return groups;
    TMasterLinkOff off(set);
    TFilterOff nofilter(set);
    forSiteRows(set, SiteID, [&] {
        groups.append({text(set, "ID"), text(set, "Name")});
        return true;
    });
    return groups;
}

QList<TSelectionEntry> ReadSelection(TDatas &Datas, const QString &SiteID)
{
    Datas.OpenSelection(SiteID);
    DataSet &set = Datas.SelectionCDS();
    QList<TSelectionEntry> entries;
    forSiteRows(set, SiteID, [&] {
        entries.append({text(set, "Path"), set.FieldByName(QStringLiteral("Checked"))->AsBoolean()});
        return true;
    });
    // The entries are copied out before this call because it closes the list; the reference set
    // must not be read afterwards.
    Datas.SaveSelection();
    return entries;
}

void WriteSelection(TDatas &Datas, const QString &SiteID, const QList<TSelectionEntry> &Entries)
{
    Datas.OpenSelection(SiteID);
    DataSet &set = Datas.SelectionCDS();
    // The old rows of this site go first, so an empty Entries clears its selection; rows of other
    // sites are not touched.
    forSiteRows(set, SiteID, [&] {
        set.Delete();
        return false;
    });
    for (const TSelectionEntry &e : Entries) {
        set.Append();
        set.FieldByName(QStringLiteral("SiteID"))->SetAsString(SiteID);
        set.FieldByName(QStringLiteral("Path"))->SetAsString(e.Path);
        set.FieldByName(QStringLiteral("Checked"))->SetAsBoolean(e.Checked);
        set.Post();
    }
    Datas.SaveSelection();
}

} // namespace zb::host
