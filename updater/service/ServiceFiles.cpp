/*
 * Wraps POSIX file operations so that a failing step goes through the Retry routines instead of
 * returning an error code. FileHandle owns one descriptor from its constructor until close or
 * destruction, and its methods share that descriptor's file position. The free functions work on
 * paths and cover existence, size, renaming, linking and flushing to disk. Writers flush before
 * they close, as createEmptyFile does.
 */
#include "updater/service/ServiceFiles.h"

#include "updater/service/UCommonUnit.h"
#include "updater/service/UpdateError.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zb::updater {

namespace {
QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}
} // namespace

// Every step is a Retry routine: a failure asks the user Retry or Cancel
// (UCommonUnit.h) and writes its Begin and End lines.

FileHandle::FileHandle(const QString &path, Mode mode, unsigned perms) : m_path(path)
{
    int flags = O_CLOEXEC;
    QString message = QStringLiteral("Cannot open or create '%1'.");
    switch (mode) {
    case Mode::Read: flags |= O_RDONLY; message = QStringLiteral("Cannot open '%1'."); break;
    case Mode::ReadWrite: flags |= O_RDWR; message = QStringLiteral("Cannot open '%1'."); break;
    // Without O_APPEND or O_TRUNC the old content stays and the position starts at 0, so a caller
    // must seek to the end before it writes.
    case Mode::Append: flags |= O_WRONLY | O_CREAT; break;
    // O_EXCL makes an existing path an error, so this mode never opens someone else's file.
    case Mode::CreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; message = QStringLiteral("Cannot create '%1'."); break;
    case Mode::Update: flags |= O_RDWR | O_CREAT; break;
    }
    RetryCall(QStringLiteral("RetryCreateFile"), path + u' ' + QString::number(int(mode)), message.arg(path), [&] {
        return SysResult([&] { return (m_fd = ::open(native(path).constData(), flags, perms)) >= 0; });
    });
}

FileHandle::~FileHandle()
{
    // A plain close, with no question to the user, because this may run while an exception is
    // already unwinding.
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 FileHandle::size() const
{
    return RetryGetFileSize(m_path, m_fd);
}

void FileHandle::seek(qint64 pos)
{
    RetrySetFilePointer(m_path, m_fd, pos, SEEK_SET);
}

QByteArray FileHandle::read(qint64 n)
{
    QByteArray out(n, Qt::Uninitialized);
    if (RetryReadFile(m_path, m_fd, out.data(), n) != n)
        raiseFileError(QStringLiteral("Unexpected end of"), m_path, EIO); // a damaged record, not a retry
    return out;
}

QByteArray FileHandle::readRest()
{
    const qint64 pos = RetrySetFilePointer(m_path, m_fd, 0, SEEK_CUR);
    // Reads from the current position to the end: at 36 in a 100-byte file that is 64 bytes. A
    // position past the end gives 0, not a negative size.
    return read(qMax<qint64>(0, size() - pos));
}

void FileHandle::write(const QByteArray &bytes)
{
    RetryWriteFile(m_path, m_fd, bytes.constData(), bytes.size());
}

void FileHandle::truncate(qint64 size)
{
    RetryCall(QStringLiteral("RetrySetEndOfFile"), m_path + u' ' + QString::number(size),
              QStringLiteral("Cannot truncate '%1'.").arg(m_path),
              [&] { return SysResult([&] { return ::ftruncate(m_fd, size) == 0; }); });
}

void FileHandle::flush()
{
    RetryFlushFileBuffers(m_path, m_fd);
}

void FileHandle::close()
{
    if (m_fd >= 0)
        RetryCloseFile(m_path, m_fd);
}

bool fileExists(const QString &path)
{
    // lstat does not follow links, so a dangling symbolic link counts as existing. Any failure
    // counts as absent, including a directory that may not be searched.
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

qint64 fileSizeOf(const QString &path)
{
    qint64 size = 0;
    RetryCall(QStringLiteral("RetryGetFileSize"), path, QStringLiteral("Cannot get the file size for '%1' .").arg(path),
              [&] {
                  struct stat st {};
                  const int err = SysResult([&] { return ::stat(native(path).constData(), &st) == 0; });
                  size = st.st_size;
                  return err;
              });
    return size;
}

void deleteFileIfExists(const QString &path)
{
    RetryDeleteFile(path);
}

void renameFile(const QString &from, const QString &to)
{
    // Unlike RetryMoveFile, an existing target is replaced, in one step.
    RetryCall(QStringLiteral("RetryMoveFile"), from + u' ' + to,
              QStringLiteral("Cannot move file '%1' to '%2'.").arg(from, to),
              [&] { return SysResult([&] { return ::rename(native(from).constData(), native(to).constData()) == 0; }); });
}

void createEmptyFile(const QString &path)
{
    // The parent directory is not flushed here; a caller that needs the new name to survive a
    // crash also calls syncDir on it.
    FileHandle f(path, FileHandle::Mode::CreateNew);
    f.flush();
    f.close();
}

void ensureDir(const QString &path)
{
    RetryForceDirectories(path);
}

void syncDir(const QString &path)
{
    // The descriptor is a bare int with no owner, so both the normal and the exception path must
    // close it.
    int fd = -1;
    RetryCall(QStringLiteral("RetryCreateFile"), path, QStringLiteral("Cannot open '%1'.").arg(path), [&] {
        return SysResult([&] { return (fd = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0; });
    });
    try {
        RetryFlushFileBuffers(path, fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

void syncFiles(const QStringList &paths)
{
    // A short list is flushed path by path. Beyond the limit, one syncfs per file system replaces
    // that: a long list spread over two file systems costs two flushes. Missing paths are skipped
    // either way.
    if (paths.size() <= kFewFilesToSync) {
        for (const QString &p : paths) {
            if (!fileExists(p))
                continue;
            if (QFileInfo(p).isDir()) {
                syncDir(p);
                continue;
            }
            FileHandle f(p, FileHandle::Mode::Read);
            f.flush();
            f.close();
        }
        return;
    }
    QSet<dev_t> done;
    for (const QString &p : paths) {
        struct stat st {};
        // st_dev identifies the file system, so later paths on one already flushed are skipped.
        if (::stat(native(p).constData(), &st) != 0 || done.contains(st.st_dev))
            continue;
        done.insert(st.st_dev);
        int fd = -1;
        RetryCall(QStringLiteral("RetryCreateFile"), p, QStringLiteral("Cannot open '%1'.").arg(p), [&] {
            // No O_DIRECTORY, since the path may be a file or a directory; syncfs accepts any
            // descriptor on the file system.
            return SysResult([&] { return (fd = ::open(native(p).constData(), O_RDONLY | O_CLOEXEC)) >= 0; });
        });
        try {
            RetryCall(QStringLiteral("RetryFlushFileBuffers"), p, QStringLiteral("Cannot flush '%1'.").arg(p),
                      [&] { return SysResult([&] { return ::syncfs(fd) == 0; }); });
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    }
}

bool linkFile(const QString &from, const QString &to)
{
    // Kept outside the lambda because RetryCall is told 0 for the codes where linking cannot work.
    // With EXDEV, for example, RetryCall sees success, yet err still holds EXDEV and the function
    // returns false.
    int err = 0;
    RetryCall(QStringLiteral("RetryCreateHardLink"), from + u' ' + to,
              QStringLiteral("Cannot link file '%1' to '%2'.").arg(from, to), [&] {
                  err = SysResult([&] { return ::link(native(from).constData(), native(to).constData()) == 0; });
                  // Where linking cannot work the caller copies instead: no question.
                  return (err == EXDEV || err == EPERM || err == EMLINK || err == EOPNOTSUPP || err == ENOSYS) ? 0
                                                                                                                  : err;
              });
    // Set again because the calls since link may have changed errno, and the caller can read the
    // reason there.
    if (err != 0)
        errno = err;
    return err == 0;
}

} // namespace zb::updater
