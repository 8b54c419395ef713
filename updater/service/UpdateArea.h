#pragma once
// Where an update may write and delete, by real paths: the installation
// folder and below, reached without leaving it through a symbolic link, and
// never the update's own files (its list, packages, journal and backups in
// the update folder, and the registry store), which a rollback needs.
//
//   TUpdateArea area(install, {install + "/Updates", install + "/registry.db*"});
//   area.admits(install + "/bin/tool");     // true
//   area.admits(install + "/ext/x");        // false when "ext" links outside
//   area.isProtected(install + "/Updates/update.lst");  // true
//
// A protected entry ending in "*" covers every name it begins (a store and
// its side files). Kept paths are files the next start and the next update
// need (the launcher, the engines, the update key): an update may replace
// them, never delete them. The update engine sets the process's area for the
// run of the update list (SetActiveUpdateArea); the file operations consult it,
// and so do the registry operations for the values the updater lives by.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

namespace zb::updater {

class TUpdateArea
{
public:
    TUpdateArea(const QString &installDir, const QStringList &protectedPaths, const QStringList &keptPaths = {});

    // The real path of a path whose last parts may not exist yet: the real
    // path of its deepest existing folder and the rest as written. Empty for
    // a relative path or one with a ".." part.
    static QString RealPath(const QString &path);

    // Inside the installation (by real path) and not protected.
    bool admits(const QString &path) const;
    bool inside(const QString &path) const;
    bool isProtected(const QString &path) const;
    // A protected path lies in folder (recursive: at any depth) whose file
    // name matches pattern ("*", "?" wildcards; folders always count when
    // recursive).
    bool coversProtected(const QString &folder, const QString &pattern, bool recursive) const;
    // A file the update may replace but not delete.
    bool isKept(const QString &path) const;
    // A kept path lies where such a delete reaches (as coversProtected).
    bool coversKept(const QString &folder, const QString &pattern, bool recursive) const;

private:
    static bool covers(const QStringList &paths, const QStringList &prefixes, const QString &folder,
                       const QString &pattern, bool recursive);

    QString m_install;         // real path
    QStringList m_protected;   // real paths
    QStringList m_prefixes;    // real paths of the "*" entries, without it
    QStringList m_kept;        // real paths
};

// The area of the update list's run; none (everything admitted) outside it.
void SetActiveUpdateArea(std::shared_ptr<const TUpdateArea> area);
std::shared_ptr<const TUpdateArea> ActiveUpdateArea();

// Raises EUpdateError when the active area does not admit path.
void CheckUpdateTarget(const QString &path);
// Raises EUpdateError, while an area is active, for a registry change of what
// the next start and update read (StartAndUpdateRegistryConflict; value
// nullopt: the delete of the whole key).
void CheckUpdateRegistryTarget(quint32 root, const QString &key, const std::optional<QString> &value);
// True when a delete of the active area's run skips path: protected or kept.
bool IsProtectedUpdateFile(const QString &path);

} // namespace zb::updater
