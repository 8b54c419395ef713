/*
 * Holds a sorted list of folder paths with a checked flag and decides whether a folder is scanned
 * by looking for an entry at the folder, then at each folder above it. Paths are normalised before
 * they are stored or looked up, which is what lets plain case-insensitive comparison find them.
 * CheckChanged edits the list after a click and drops an entry that would only repeat what the
 * folder inherits.
 */
#include "host/tracking/uSelectorRules.h"

#include <algorithm>

namespace zb::host {

namespace {

bool lessPath(const TSelectionEntry &a, const TSelectionEntry &b)
{
    return a.Path.compare(b.Path, Qt::CaseInsensitive) < 0;
}

} // namespace

QString TSelectorRules::Normalise(const QString &Path)
{
    QString p = Path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p.isEmpty() ? QStringLiteral("/") : p;
}

QString TSelectorRules::Parent(const QString &Path)
{
    const QString p = Normalise(Path);
    if (p == QLatin1String("/"))
        return {};
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    // A slash at 0 (or none) means the root is next: "/a/b" gives "/a", then "/", then the empty
    // text that ends the loop in Inherited.
    return slash <= 0 ? QStringLiteral("/") : p.left(slash);
}

void TSelectorRules::Load(const QList<TSelectionEntry> &Entries)
{
    m_entries.clear();
    for (const TSelectionEntry &e : Entries)
        m_entries.append({Normalise(e.Path), e.Checked});
    // Stable, so of two entries for the same path the first one loaded stays in front and is the
    // one find returns.
    std::stable_sort(m_entries.begin(), m_entries.end(), lessPath);
}

qsizetype TSelectorRules::find(const QString &Path) const
{
    const QString p = Normalise(Path);
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].Path.compare(p, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void TSelectorRules::set(const QString &Path, bool Checked)
{
    const qsizetype i = find(Path);
    if (i >= 0) {
        m_entries[i].Checked = Checked;
        return;
    }
    const TSelectionEntry e{Normalise(Path), Checked};
    // Inserting at the upper bound keeps the order that Load set up.
    m_entries.insert(std::upper_bound(m_entries.begin(), m_entries.end(), e, lessPath), e);
}

std::optional<bool> TSelectorRules::Entry(const QString &Path) const
{
    const qsizetype i = find(Path);
    return i < 0 ? std::nullopt : std::optional<bool>(m_entries[i].Checked);
}

std::optional<bool> TSelectorRules::Inherited(const QString &Path) const
{
    for (QString p = Parent(Path); !p.isEmpty(); p = Parent(p)) {
        if (auto e = Entry(p))
            return e;
    }
    return std::nullopt;
}

bool TSelectorRules::Effective(const QString &Path) const
{
    if (auto e = Entry(Path))
        return *e;
    return Inherited(Path).value_or(false);
}

void TSelectorRules::CheckChanged(const QString &Path, bool Checked)
{
    const QString f = Normalise(Path);
    const std::optional<bool> inherited = Inherited(f);
    // With "/a" checked and "/a/b" unchecked, checking "/a/b" matches the inherited value, so its
    // entry goes; unchecking "/a/c" differs from it and adds one.
    if (inherited && *inherited == Checked && find(f) >= 0)
        m_entries.removeAt(find(f));
    else if (!inherited || *inherited != Checked)
        set(f, Checked);
    // With nothing above, unchecked is already the default, so the entry just set is taken out
    // again.
    if (!inherited && !Checked && find(f) >= 0)
        m_entries.removeAt(find(f));
    // Entries inside the folder that now say the same are redundant.
    const QString prefix = f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/');
    // The slash in the prefix keeps "/ab" out when the folder is "/a"; the comparison with f
    // matters for the root, whose own path equals the prefix.
    m_entries.removeIf([&](const TSelectionEntry &e) {
        return e.Checked == Checked && e.Path.startsWith(prefix, Qt::CaseInsensitive)
               && e.Path.compare(f, Qt::CaseInsensitive) != 0;
    });
}

} // namespace zb::host
