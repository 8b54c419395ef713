#pragma once
// An installation an update can be applied to, for the updater's tests and
// benchmark: an installation folder named by the core key, the installer's
// uninstall log, and helpers that snapshot the tree and the registry to
// compare the states before and after.

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

#include "platform/registry/Registry.h"

namespace zb::testing {

// What a file is: content digest, permission bits and last-write time (ns).
struct FileState
{
    QByteArray digest;
    quint32 mode = 0;
    qint64 mtimeNs = 0;
    bool operator==(const FileState &) const = default;
};
using TreeState = QMap<QString, FileState>;

// The regular files below root, but those of the folders the updater keeps
// its own work in ("Updates", "Uninstall").
TreeState SnapshotTree(const QString &root);
// A readable difference ("" when equal), for failure messages.
QString DescribeDifference(const TreeState &expected, const TreeState &actual);

// Makes the installation at installDir: the core key holds only its default
// value naming it and LoaderMode, the installer's uninstall log exists (empty), and
// the folders "Updates" and "Uninstall" are made.
void PrepareInstallation(const QString &installDir, int loaderMode);

// HKEY_CURRENT_USER\Software\Zembra\Core of the process's registry store (created).
zb::platform::RegKey CoreKey();

// For a child process that a kill harness kills with SIGKILL: preloads
// libzbnosync.so (testing/updates/NoSync.cpp), so that its syncs do not wait
// for the device; a killed process loses nothing either way. Nothing in a
// sanitizer build.
void PreloadNoSync(QProcessEnvironment &env);

// Copies a tree (files, permission bits and times).
void CopyTree(const QString &from, const QString &to);
// Writes a file, making its folders, with the last-write time given in
// seconds since 1970 (0: now).
void WriteFile(const QString &path, const QByteArray &bytes, qint64 mtime = 0, quint32 mode = 0644);

} // namespace zb::testing
