/*
 * Keeps a list of one site's page groups and the user's choice among them steady while the
 * underlying file changes. Fill rebuilds two parallel lists, names and ids, and finds the earlier
 * choice again by id; the other selection methods only move within those lists. Item numbers are
 * one higher than list indexes because item 0 stands for all groups. The free functions at the end
 * are independent of the list and decode a stamp stored in the registry.
 */
#include "tools/statistics/engine/PageGroups.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/WrappedData.h"
#include "platform/registry/Registry.h"

#include <QtCore/QFileInfo>

#include <algorithm>

namespace zb::stat {

using namespace zb::dataset;

void TPageGroupList::Fill(const QString &CorePath, int SiteId)
{
    // The id must be taken before the lists are cleared, since the item number means nothing once
    // rows are added, removed or sorted anew.
    const QString remembered = m_selected > 0 && m_selected <= m_ids.size() ? m_ids[m_selected - 1] : QString();
    m_names.clear();
    m_ids.clear();
    m_selected = 0;
    const QString path = CorePath + QStringLiteral("/pgroups.cds");
    if (QFileInfo::exists(path)) {
        try {
            DataSet groups;
            if (ReadWrappedData(path, groups) && groups.Active()) {
                const Field *site = groups.FieldByName(QStringLiteral("SiteId"));
                const Field *id = groups.FieldByName(QStringLiteral("Id"));
                const Field *name = groups.FieldByName(QStringLiteral("Name"));
                QList<std::pair<QString, QString>> rows;
                for (groups.First(); !groups.Eof(); groups.Next()) {
                    // The site is compared as text after trimming, so " 7 " matches site 7 but
                    // "07" does not.
                    if (site->AsString().trimmed() == QString::number(SiteId))
                        rows.append({name->AsString(), id->AsString()});
                }
                // Name and id are sorted as pairs so that both lists keep the same order; groups
                // with equal names stay in file order.
                std::stable_sort(rows.begin(), rows.end(),
                                 [](const auto &a, const auto &b) { return a.first < b.first; });
                for (const auto &[n, i] : rows) {
                    m_names << n;
                    m_ids << i;
                }
            }
        } catch (const std::exception &) {
            // An unreadable file counts as missing; the list keeps what it had read.
        }
    }
    const qsizetype at = remembered.isEmpty() ? -1 : m_ids.indexOf(remembered);
    // The found index moves up by one to make room for item 0: a group at index 2 is item 3.
    m_selected = at < 0 ? 0 : int(at) + 1;
    m_groupId = at < 0 ? QString() : remembered;
}

// Compares ids, not positions: a group that merely moves in the list gives false, while a selected
// group that vanished changes the id to empty and gives true.
bool TPageGroupList::PageGroupsChanged(const QString &CorePath, int SiteId)
{
    const QString kept = m_groupId;
    Fill(CorePath, SiteId);
    return m_groupId != kept;
}

void TPageGroupList::Select(int Item)
{
    if (Item <= 0 || Item > m_ids.size()) {
        m_selected = 0;
        m_groupId.clear();
    } else {
        m_selected = Item;
        m_groupId = m_ids[Item - 1];
    }
}

void TPageGroupList::SelectId(const QString &Id)
{
    // An empty id goes straight to item 0, so a row whose own id is empty cannot be picked by it.
    const qsizetype at = Id.isEmpty() ? -1 : m_ids.indexOf(Id);
    Select(at < 0 ? 0 : int(at) + 1);
}

QStringList TPageGroupList::Items() const { return QStringList{kAllGroups} + m_names; }

namespace {

int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

} // namespace

QString DecodePageGroupStamp(const QString &Hex, const QString &Key)
{
    const QByteArray key = Key.toUtf8();
    QByteArray out;
    // Each step takes one pair, so i / 2 is the pair's number and picks the key byte. With the key
    // "a" (0x61) the pair "20" gives 0x20 XOR 0x61 = 0x41, the letter A.
    for (qsizetype i = 0; i + 1 < Hex.size(); i += 2) {
        const int high = hexDigit(Hex[i]);
        const int low = hexDigit(Hex[i + 1]);
        // A pair with a bad digit becomes a space before the XOR instead of being dropped, so
        // later pairs still meet their own key bytes.
        int byte = high < 0 || low < 0 ? 32 : high * 16 + low;
        if (!key.isEmpty())
            byte ^= static_cast<unsigned char>(key[(i / 2) % key.size()]);
        out.append(char(byte));
    }
    return QString::fromUtf8(out);
}

QString ReadPageGroupStamp(const QString &RegProjects, const QString &SiteId, const QString &CipherKey)
{
    try {
        const zb::platform::RegKey key = zb::platform::openRegKey(
            zb::platform::RegRoot::CurrentUser, RegProjects + u'\\' + SiteId + QStringLiteral("\\Core"), false);
        if (!key.isValid())
            return {};
        return DecodePageGroupStamp(key.readString(QStringLiteral("StampPGroups")).trimmed(), CipherKey);
    } catch (const zb::platform::RegistryError &) {
        return {};
    }
}

} // namespace zb::stat
