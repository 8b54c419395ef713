#pragma once
// The folder selection's rule list: each entry names a folder (no trailing
// "/", "/" for the root) and whether it and everything below it is scanned.
// An entry exists only where a folder's state differs from what it
// inherits; a folder without an entry at or above it is not scanned. Paths
// compare without regard to letter case, as the stored selection does.

#include "host/tracking/uTrackingCode.h"

#include <optional>

namespace zb::host {

class TSelectorRules
{
public:
    void Load(const QList<TSelectionEntry> &Entries);
    // Sorted by path.
    QList<TSelectionEntry> Entries() const { return m_entries; }
    bool IsEmpty() const { return m_entries.isEmpty(); }

    std::optional<bool> Entry(const QString &Path) const;
    // The Checked value of the nearest entry above the folder.
    std::optional<bool> Inherited(const QString &Path) const;
    bool Effective(const QString &Path) const;
    // The user set the folder's check box to Checked.
    void CheckChanged(const QString &Path, bool Checked);

    // "/a/b/" -> "/a/b"; "" -> "/".
    static QString Normalise(const QString &Path);
    // The folder above; empty for the root.
    static QString Parent(const QString &Path);

private:
    qsizetype find(const QString &Path) const;
    void set(const QString &Path, bool Checked);

    QList<TSelectionEntry> m_entries;
};

} // namespace zb::host
