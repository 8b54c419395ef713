#pragma once
// The changes of a site's page groups as the group manager collects them,
// and the option text of the one "save_pgroups" command that sends them.
//
// Entries stay in the order they were loaded, new ones after them in the
// order they were added. An entry added and deleted again before saving is
// forgotten; a new one renamed stays new.

#include <QtCore/QList>
#include <QtCore/QString>

namespace zb::host {

// One entry of the group manager. It lives in a namespace of its own: the job
// queue's group record is zb::host::TGroupItem too, and two classes of one
// name in one program would share their implicit members.
namespace tracking {

struct TGroupItem
{
    enum State : quint8 { Unchanged = 0, Inserted = 1, Updated = 2, Deleted = 3 };
    QString ID;   // empty for a new group
    QString Name;
    quint8 State = Unchanged;
};

} // namespace tracking

class TGroupChanges
{
public:
    // The groups of the site as (ID, Name), in the dataset's order.
    void Load(const QList<std::pair<QString, QString>> &Groups);
    const QList<tracking::TGroupItem> &Entries() const { return m_entries; }
    // The entry to edit for "New": the last shown entry when its name is
    // blank, else a new entry in state 1.
    int New();
    // False (and nothing changes) when another shown entry has the name in
    // any letter case.
    bool Rename(int Index, const QString &Name);
    void Delete(int Index);
    // Entries that the list shows (all but the deleted ones).
    bool Shown(int Index) const { return m_entries[Index].State != tracking::TGroupItem::Deleted; }

    // The option text of "save_pgroups"; empty when there is nothing to send.
    QString SaveOptions(const QString &SiteID, const QString &StampPGroups, const QString &StampPages) const;

private:
    QList<tracking::TGroupItem> m_entries;
};

// "i", "u" or "d" for states 1, 2, 3; "$" for 0.
QString GroupChangeCode(quint8 State);

} // namespace zb::host
