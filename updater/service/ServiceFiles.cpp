#include "updater/service/ServiceFiles.h"

#include "updater/service/UpdateError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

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

FileHandle::FileHandle(const QString &path, Mode mode, unsigned perms) : m_path(path)
{
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::Append: flags |= O_WRONLY | O_CREAT; break;
    case Mode::CreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    }
    do {
        m_fd = ::open(native(path).constData(), flags, perms);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        raiseFileError(QStringLiteral("Cannot open"), path, errno);
}

FileHandle::~FileHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 FileHandle::size() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        raiseFileError(QStringLiteral("Cannot get the size of"), m_path, errno);
    return st.st_size;
}

void FileHandle::seek(qint64 pos)
{
    if (::lseek(m_fd, pos, SEEK_SET) < 0)
        raiseFileError(QStringLiteral("Cannot position in"), m_path, errno);
}

QByteArray FileHandle::read(qint64 n)
{
    QByteArray out(n, Qt::Uninitialized);
    qint64 done = 0;
    while (done < n) {
        const ssize_t r = ::read(m_fd, out.data() + done, static_cast<size_t>(n - done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            raiseFileError(QStringLiteral("Cannot read"), m_path, errno);
        if (r == 0)
            raiseFileError(QStringLiteral("Unexpected end of"), m_path, EIO);
        done += r;
    }
    return out;
}

QByteArray FileHandle::readRest()
{
    const qint64 pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0)
        raiseFileError(QStringLiteral("Cannot position in"), m_path, errno);
    return read(qMax<qint64>(0, size() - pos));
}

void FileHandle::write(const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            raiseFileError(QStringLiteral("Cannot write"), m_path, errno);
        done += w;
    }
}

void FileHandle::truncate(qint64 size)
{
    if (::ftruncate(m_fd, size) != 0)
        raiseFileError(QStringLiteral("Cannot truncate"), m_path, errno);
}

void FileHandle::flush()
{
    if (::fsync(m_fd) != 0)
        raiseFileError(QStringLiteral("Cannot flush"), m_path, errno);
}

void FileHandle::close()
{
    if (m_fd >= 0) {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR)
            raiseFileError(QStringLiteral("Cannot close"), m_path, errno);
    }
}

bool fileExists(const QString &path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

qint64 fileSizeOf(const QString &path)
{
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0)
        raiseFileError(QStringLiteral("Cannot get the size of"), path, errno);
    return st.st_size;
}

void deleteFileIfExists(const QString &path)
{
    if (::unlink(native(path).constData()) != 0 && errno != ENOENT)
        raiseFileError(QStringLiteral("Cannot delete"), path, errno);
}

void renameFile(const QString &from, const QString &to)
{
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        raiseFileError(QStringLiteral("Cannot rename"), from, errno);
}

void createEmptyFile(const QString &path)
{
    FileHandle f(path, FileHandle::Mode::CreateNew);
    f.flush();
    f.close();
}

void ensureDir(const QString &path)
{
    if (!QDir().mkpath(path))
        raiseFileError(QStringLiteral("Cannot create the folder"), path, errno ? errno : EIO);
}

} // namespace zb::updater
