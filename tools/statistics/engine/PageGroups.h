#pragma once
// Page groups of a site for the statistics window's "Show for:" list, and the
// site's page-group stamp that the requests carry.
//
//   TPageGroupList groups;
//   groups.Fill(corePath, siteId);              // window creation, site switch
//   combo->addItems(groups.Items());  combo->setCurrentIndex(groups.Selected());
//   groups.Select(index);                       // the user's choice
//   if (groups.PageGroupsChanged(corePath, siteId)) { stop; request.PageGroup = groups.GroupId(); }
//
// The groups come from the host's "pgroups.cds" (a wrapped dataset with the
// fields SiteId, Id and Name; names compared without letter case). Item 0 is
// "All"; the site's groups follow ordered by name. The selection is kept by
// group id across refills; a group that is gone falls back to "All" (an empty
// group id), so no request carries an id the host no longer knows. A missing
// or unreadable file leaves only "All". Main thread.

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zb::stat {

inline const QString kAllGroups = QStringLiteral("All");

class TPageGroupList
{
public:
    // FillPageGroupList: reloads the site's groups, keeping the selected
    // group when it still exists.
    void Fill(const QString &CorePath, int SiteId);
    // WMPageGroupsChanged: refills; true when the group id changed (the
    // window then stops its request and gives the request the new id).
    bool PageGroupsChanged(const QString &CorePath, int SiteId);
    // GroupComboBoxChange: item 0 (or an index outside the list) is "All".
    void Select(int Item);
    // A history entry's group: the item of that id, else "All".
    void SelectId(const QString &Id);

    QStringList Items() const;
    int Selected() const { return m_selected; }
    QString GroupId() const { return m_groupId; }

private:
    QStringList m_names;
    QStringList m_ids;
    int m_selected = 0;
    QString m_groupId;
};

// The plain text of a value stored as hexadecimal digit pairs XOR the key:
// pair i is one byte (32 when it is not hexadecimal) XOR the key's byte
// i modulo the key's length (as it is with an empty key); a trailing odd
// digit is ignored. Bytes and key are UTF-8.
QString DecodePageGroupStamp(const QString &Hex, const QString &Key);
// ReadPageGroupStamp: the site's "StampPGroups" under
// HKEY_CURRENT_USER\<RegProjects>\<SiteId>\Core, decoded with CipherKey;
// empty when the key or the value is missing.
QString ReadPageGroupStamp(const QString &RegProjects, const QString &SiteId, const QString &CipherKey);

} // namespace zb::stat
