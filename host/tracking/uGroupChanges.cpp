/*
 * Keeps a site's page groups as a list in which each entry carries a state, and turns the changed
 * entries into one command's option text. Load starts from unchanged entries, New, Rename and
 * Delete move them between states, and SaveOptions reads the result without altering it. Callers
 * address entries by position, and deleting an inserted entry shifts the ones behind it.
 */
#include "host/tracking/uGroupChanges.h"

#include "host/datas/HostServices.h"

namespace zb::host {

QString GroupChangeCode(quint8 State)
{
    static const char *codes[] = {"$", "i", "u", "d"};
    return QLatin1String(codes[State & 3]);
}

void TGroupChanges::Load(const QList<std::pair<QString, QString>> &Groups)
{
    m_entries.clear();
    for (const auto &[id, name] : Groups)
        m_entries.append({id, name, tracking::TGroupItem::Unchanged});
}

int TGroupChanges::New()
{
    // Steps back over deleted entries and judges just the last shown one, so a blank name further
    // up does not prevent a new entry.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (!Shown(int(i)))
            continue;
        if (m_entries[i].Name.trimmed().isEmpty())
            return int(i);
        break;
    }
    m_entries.append({QString(), QString(), tracking::TGroupItem::Inserted});
    return int(m_entries.size() - 1);
}

bool TGroupChanges::Rename(int Index, const QString &Name)
{
    // The entry itself is left out of the comparison, so a change of letter case alone ("news" to
    // "News") is accepted.
    for (int i = 0; i < m_entries.size(); ++i) {
        if (i != Index && Shown(i) && m_entries[i].Name.compare(Name, Qt::CaseInsensitive) == 0)
            return false;
    }
    tracking::TGroupItem &e = m_entries[Index];
    e.Name = Name;
    // An inserted entry has no ID yet, so it has to go out as an insertion under its latest name.
    if (e.State != tracking::TGroupItem::Inserted)
        e.State = tracking::TGroupItem::Updated;
    return true;
}

void TGroupChanges::Delete(int Index)
{
    if (m_entries[Index].State == tracking::TGroupItem::Inserted)
        m_entries.removeAt(Index);
    else
        m_entries[Index].State = tracking::TGroupItem::Deleted;
}

QString TGroupChanges::SaveOptions(const QString &SiteID, const QString &StampPGroups, const QString &StampPages) const
{
    QString items;
    int n = 0;
    for (const tracking::TGroupItem &e : m_entries) {
        if (e.State == tracking::TGroupItem::Unchanged || IsBlank(e.Name))
            continue;
        // Counts sent entries only: with the second of three entries unchanged, the text holds
        // ids_1 and ids_2 and RECC=2.
        ++n;
        // Concatenated: an escaped name holds "%" sequences that arg() would fill.
        items += QStringLiteral("&ids_") + QString::number(n) + QLatin1Char('=') + GroupChangeCode(e.State)
                 + QLatin1Char(',') + e.ID + QLatin1Char(',') + EscapeUrlChars(e.Name);
    }
    if (n == 0)
        return {};
    return QStringLiteral("id_site=") + SiteID + items + QStringLiteral("&RECC=") + QString::number(n)
           + QStringLiteral("&stamp_pgroups=") + StampPGroups + QStringLiteral("&stamp_pages=") + StampPages;
}

} // namespace zb::host
