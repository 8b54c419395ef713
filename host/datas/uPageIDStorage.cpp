/*
 * Serves page ids from ranges kept as text. The constructor opens the key and loads m_list; from
 * then on m_list is the working copy, and TakeId, ReturnId and AddRange change it and call save,
 * which rewrites the whole value. Entries are parsed anew at each use, and 0 stands for a missing
 * or unreadable field.
 */
#include "host/datas/uPageIDStorage.h"

#include "host/datas/HostServices.h"
#include "platform/text/StringList.h"

#include <algorithm>
#include <climits>

namespace zb::host {

namespace {

struct Entry
{
    qint64 count = 0, first = 0, last = 0;
};

qint64 num(const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

Entry parse(const QString &text)
{
    const QStringList p = text.split(QLatin1Char(':'));
    // value() gives an empty string past the end of the list, which num turns into 0, so a short
    // entry needs no index check.
    return Entry{num(p.value(0)), num(p.value(1)), num(p.value(2))};
}

QString format(const Entry &e)
{
    return QStringLiteral("%1:%2:%3").arg(e.count).arg(e.first).arg(e.last);
}

} // namespace

TPageIDStorage::TPageIDStorage(const QString &RegProjects, const QString &SiteID)
    : m_siteId(SiteID), m_reg(zb::platform::RegRoot::CurrentUser)
{
    const QString key = SiteCoreKey(RegProjects, SiteID);
    // A RegistryError and a false answer from OpenKey both end as one EPageIDStorage, so a failed
    // open reaches the caller as a single type.
    bool opened = false;
    try {
        opened = m_reg.OpenKey(key, true);
    } catch (const zb::platform::RegistryError &) {
        opened = false;
    }
    if (!opened)
        throw EPageIDStorage(QStringLiteral("Open regkey %1 fault").arg(key));
    m_list = zb::platform::fromCommaText(m_reg.ReadVariant(QStringLiteral("ReservedIDs"), QString()).toString());
}

TPageIDStorage::~TPageIDStorage()
{
    m_reg.CloseKey();
}

int TPageIDStorage::ReservedCount() const
{
    qint64 sum = 0;
    for (const QString &e : m_list)
        sum += parse(e).count;
    return int(std::clamp<qint64>(sum, INT_MIN, INT_MAX));
}

bool TPageIDStorage::TakeId(QString &Id)
{
    if (ReservedCount() <= 0 || m_list.isEmpty())
        return false;
    Entry e = parse(m_list.first());
    if (e.count == 0 || e.first == 0 || e.last == 0)
        return false;
    Id = QString::number(e.first);
    ++e.first;
    --e.count;
    // "3:10:12" gives out 10 and becomes "2:11:12"; once 12 is taken the entry goes and the next
    // one moves to the front.
    if (e.count <= 0 || e.last < e.first)
        m_list.removeFirst();
    else
        m_list.first() = format(e);
    save();
    return true;
}

void TPageIDStorage::ReturnId(const QString &Id)
{
    const qint64 x = num(Id);
    if (x == 0)
        return;
    // An id that an entry still holds was never handed out: taking it back
    // again would hand it out twice.
    for (const QString &text : std::as_const(m_list)) {
        const Entry e = parse(text);
        if (e.first != 0 && e.last != 0 && x >= e.first && x <= e.last)
            return;
    }
    for (QString &text : m_list) {
        Entry e = parse(text);
        // With "2:11:12" held, 10 makes "3:10:12" and 13 makes "3:11:13". Two entries that come to
        // touch this way are not merged.
        if (x + 1 == e.first)
            e.first = x;
        else if (x - 1 == e.last)
            e.last = x;
        if (x == e.first || x == e.last) {
            ++e.count;
            if (e.first == 0 || e.last == 0)
                return;
            text = format(e);
            save();
            return;
        }
    }
    m_list.append(format(Entry{1, x, x}));
    save();
}

void TPageIDStorage::AddRange(const QString &FirstId, const QString &LastId)
{
    const qint64 first = num(FirstId), last = num(LastId);
    const qint64 count = last - first + 1;
    if (first == 0 || last == 0 || count <= 0)
        throw EPageIDStorage(QStringLiteral("Cannot reserved ids for pages"));
    m_list.append(format(Entry{count, first, last}));
    save();
}

void TPageIDStorage::save()
{
    m_reg.WriteVariant(QStringLiteral("ReservedIDs"), zb::platform::commaText(m_list));
}

int PageIdsToReserve(int Needed, int Reserved)
{
    // 5 needed with 2 reserved leaves 3 to ask for; 5 with 8 leaves 0.
    if (Needed > 0 && Reserved > 0)
        Needed = Reserved < Needed ? Needed - Reserved : 0;
    return Needed;
}

} // namespace zb::host
