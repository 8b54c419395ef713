#pragma once
// POSIX file steps of the update service's record files, each a Retry routine
// (UCommonUnit.h): a failure asks Retry or Cancel, and Cancel throws
// EUpdateError with the system's text and errno; handles close on every path.

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace zb::updater {

class FileHandle
{
public:
    enum class Mode { Read, ReadWrite, Append, CreateNew, Update };
    // CreateNew fails when the file exists (records are never overwritten);
    // Append (write only) and Update (read and write) create a missing file.
    // perms apply to created files only.
    FileHandle(const QString &path, Mode mode, unsigned perms = 0644);
    ~FileHandle();
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    qint64 size() const;
    void seek(qint64 pos);
    // Exactly n bytes or EUpdateError (a short file is an error, never a short read).
    QByteArray read(qint64 n);
    QByteArray readRest();
    void write(const QByteArray &bytes);
    void truncate(qint64 size);
    void flush(); // fsync: the data is on disk, not only in the page cache
    void close();
    int fd() const { return m_fd; }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};

bool fileExists(const QString &path);
qint64 fileSizeOf(const QString &path);
// Deletes when present; a missing file is no error.
void deleteFileIfExists(const QString &path);
void renameFile(const QString &from, const QString &to);
void createEmptyFile(const QString &path);
void ensureDir(const QString &path);
// fsync of a folder: the renames, creations and deletions in it are on disk.
void syncDir(const QString &path);

// Makes the files (and folders) named durable together: each fsynced when
// they are few, else one syncfs per file system they lie on. Every fsync of a
// file whose metadata is already committed still costs a device cache flush,
// so many small files cost one flush each, while syncfs flushes once. Missing
// paths are skipped. Order between the paths is not kept: a caller that needs
// A on disk before B syncs A first.
void syncFiles(const QStringList &paths);
inline constexpr int kFewFilesToSync = 4;

// A hard link to an existing file (the backups and the engine's own unpacked
// files share their content instead of copying it). False, with errno, where
// the file system cannot link (another file system, no link support, too
// many links); other failures ask Retry or Cancel.
bool linkFile(const QString &from, const QString &to);

} // namespace zb::updater
