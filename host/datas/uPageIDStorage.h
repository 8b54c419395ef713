#pragma once
// TPageIDStorage: the page ids that the data centre reserved for a site and
// that no page has taken yet, kept in the site's registry value ReservedIDs
// (HKEY_CURRENT_USER, RegProjects\<site>\Core) as a comma text of
// "count:first:last" entries in the order they were added; the first entry
// is used first. Every change is written back at once.
//
// An id given back is never handed out twice: an id that an entry already
// holds is not taken back again.

#include "shared/zbcommon/uVarRegistry.h"

#include <QtCore/QStringList>

#include <stdexcept>

namespace zb::host {

class EPageIDStorage : public std::runtime_error
{
public:
    explicit EPageIDStorage(const QString &message) : std::runtime_error(message.toStdString()) {}
};

class TPageIDStorage
{
public:
    // Opens (creating when missing) the site's key; raises "Open regkey %s
    // fault" with the key path when it cannot.
    TPageIDStorage(const QString &RegProjects, const QString &SiteID);
    virtual ~TPageIDStorage();
    TPageIDStorage(const TPageIDStorage &) = delete;
    TPageIDStorage &operator=(const TPageIDStorage &) = delete;

    // The sum of the entries' counts (a count that is not a number counts 0).
    int ReservedCount() const;
    // The next id from the first entry; false (and nothing changes) when the
    // reserve is empty or its first entry has a zero field.
    bool TakeId(QString &Id);
    // Gives an id back: it joins an entry it extends at either end, else it
    // becomes an entry of its own at the end. "0", a non-number and an id
    // already held change nothing.
    void ReturnId(const QString &Id);
    // Appends the range; raises "Cannot reserved ids for pages" for a
    // missing, zero or reversed one.
    void AddRange(const QString &FirstId, const QString &LastId);

    const QString &SiteID() const { return m_siteId; }
    QStringList Entries() const { return m_list; }

private:
    void save();

    QString m_siteId;
    QStringList m_list;
    TVariantRegistry m_reg;
};

// The number of ids the site still has to ask for when Needed pages need one
// and the reserve holds Reserved ids.
int PageIdsToReserve(int Needed, int Reserved);

} // namespace zb::host
