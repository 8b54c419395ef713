/*
 * Decides by resolved paths whether the running update may write or delete a file, and by a
 * conflict lookup whether it may change a registry value. A TUpdateArea resolves its folder and
 * lists once, when built; its queries resolve the path they are given and compare the results as
 * text. One area is shared by the process behind a mutex, and the free functions at the end apply
 * it. While none is set, they restrict nothing.
 */
#include "updater/service/UpdateArea.h"

#include "updater/service/UpdateError.h"

#include "updater/common/ProgramFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace zb::updater {

namespace {

std::mutex g_mutex;
std::shared_ptr<const TUpdateArea> g_area;

// The added slash keeps the match to whole path parts: "/inst/Updates2" is not under
// "/inst/Updates".
bool under(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + u'/');
}

} // namespace

QString TUpdateArea::RealPath(const QString &path)
{
    if (!QDir::isAbsolutePath(path) || path.split(u'/').contains(QStringLiteral("..")))
        return {};
    QString existing = QDir::cleanPath(path);
    QStringList rest;
    // Strips missing parts off the end until the rest resolves. If "/inst" links to "/data" and
    // "new" does not exist, "/inst/new/a" fails twice, rest becomes "new", "a", and the result is
    // "/data/new/a".
    for (int guard = 0; guard < 4096; ++guard) {
        char resolved[PATH_MAX];
        if (::realpath(QFile::encodeName(existing).constData(), resolved)) {
            QString real = QFile::decodeName(resolved);
            for (const QString &part : std::as_const(rest))
                real = (real == u"/" ? QString() : real) + u'/' + part;
            return real;
        }
        // Other errors, such as denied access or a link loop, give an empty path, which inside and
        // isProtected both answer with a refusal.
        if (errno != ENOENT && errno != ENOTDIR)
            return {};
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash <= 0)
            return {};
        rest.prepend(existing.mid(slash + 1));
        existing = existing.left(slash);
    }
    return {};
}

TUpdateArea::TUpdateArea(const QString &installDir, const QStringList &protectedPaths, const QStringList &keptPaths)
    : m_install(RealPath(installDir))
{
    for (const QString &p : protectedPaths) {
        // The star is cut off before resolving, and the rest is later compared as plain text, so
        // "registry.db*" also covers "registry.db-wal".
        if (p.endsWith(u'*'))
            m_prefixes << RealPath(p.chopped(1));
        else
            m_protected << RealPath(p);
    }
    for (const QString &p : keptPaths)
        m_kept << RealPath(p);
    // An empty entry would match every resolved path: under would test for a mere leading slash,
    // and every text starts with an empty prefix.
    m_protected.removeAll(QString());
    m_prefixes.removeAll(QString());
    m_kept.removeAll(QString());
}

bool TUpdateArea::inside(const QString &path) const
{
    const QString real = RealPath(path);
    // The folder itself does not count as inside, and an installation at "/" or one that did not
    // resolve admits nothing.
    return !m_install.isEmpty() && m_install != u"/" && !real.isEmpty() && real.startsWith(m_install + u'/');
}

bool TUpdateArea::isProtected(const QString &path) const
{
    const QString real = RealPath(path);
    // A path that cannot be resolved counts as protected, so doubt ends in a refusal.
    if (real.isEmpty())
        return true;
    for (const QString &p : m_protected)
        if (under(real, p))
            return true;
    for (const QString &p : m_prefixes)
        if (real.startsWith(p))
            return true;
    return false;
}

bool TUpdateArea::admits(const QString &path) const
{
    return inside(path) && !isProtected(path);
}

bool TUpdateArea::isKept(const QString &path) const
{
    const QString real = RealPath(path);
    // Matches the exact path only; unlike a protected folder, a kept entry does not extend to what
    // lies below it.
    return !real.isEmpty() && m_kept.contains(real);
}

bool TUpdateArea::coversProtected(const QString &folder, const QString &pattern, bool recursive) const
{
    return covers(m_protected, m_prefixes, folder, pattern, recursive);
}

bool TUpdateArea::coversKept(const QString &folder, const QString &pattern, bool recursive) const
{
    return covers(m_kept, {}, folder, pattern, recursive);
}

bool TUpdateArea::covers(const QStringList &paths, const QStringList &prefixes, const QString &folder,
                         const QString &pattern, bool recursive)
{
    const QString real = RealPath(folder);
    // An unresolved folder counts as covering something, so the caller sees a conflict.
    if (real.isEmpty())
        return true;
    // "*.*" is widened to "*" so that names without a dot match too; the pattern must match the
    // whole name.
    const QRegularExpression match(QRegularExpression::anchoredPattern(QRegularExpression::wildcardToRegularExpression(
        pattern == u"*.*" ? QStringLiteral("*") : pattern, QRegularExpression::UnanchoredWildcardConversion)));
    // A name in directory dir is reached by the delete.
    const auto reaches = [&](const QString &dir, const QString &name) {
        // With folder "/inst" and pattern "*.log", the entry "/inst/Updates" is not reached by a
        // plain delete, but a recursive one reaches it whatever its name.
        if (dir == real)
            return recursive || match.match(name).hasMatch();
        return recursive && under(dir, real);
    };
    const auto split = [](const QString &p) {
        const qsizetype slash = p.lastIndexOf(u'/');
        // At least one character is kept, so "/x" splits into "/" and "x", not into an empty
        // folder.
        return std::pair{p.left(std::max<qsizetype>(slash, 1)), p.mid(slash + 1)};
    };
    for (const QString &p : paths) {
        if (under(real, p))
            return true; // the folder lies in a protected one
        const auto [dir, name] = split(p);
        if (reaches(dir, name))
            return true;
    }
    for (const QString &p : prefixes) {
        const auto [dir, name] = split(p);
        if (reaches(dir, name))
            return true;
    }
    return false;
}

void SetActiveUpdateArea(std::shared_ptr<const TUpdateArea> area)
{
    std::lock_guard lock(g_mutex);
    g_area = std::move(area);
}

std::shared_ptr<const TUpdateArea> ActiveUpdateArea()
{
    std::lock_guard lock(g_mutex);
    // Returns a shared copy, so a caller's area stays alive even if another thread replaces it
    // meanwhile.
    return g_area;
}

void CheckUpdateTarget(const QString &path)
{
    const auto area = ActiveUpdateArea();
    if (!area)
        return;
    // Tested first, so an unresolvable path is reported as outside the installation and not as
    // protected.
    if (!area->inside(path))
        throw EUpdateError(
            QStringLiteral("The update may not change '%1': by its real path it is outside the installation folder.")
                .arg(path),
            EACCES);
    if (area->isProtected(path))
        throw EUpdateError(QStringLiteral("The update may not change '%1': the updater keeps it to undo the update.")
                               .arg(path),
                           EACCES);
}

void CheckUpdateRegistryTarget(quint32 root, const QString &key, const std::optional<QString> &value)
{
    if (!ActiveUpdateArea())
        return;
    const QString conflict = StartAndUpdateRegistryConflict(root, key, value);
    if (!conflict.isEmpty())
        throw EUpdateError(conflict, EACCES);
}

bool IsProtectedUpdateFile(const QString &path)
{
    const auto area = ActiveUpdateArea();
    // Kept files count here but not in CheckUpdateTarget, which is how they can be replaced yet
    // not deleted.
    return area && (area->isProtected(path) || area->isKept(path));
}

} // namespace zb::updater
