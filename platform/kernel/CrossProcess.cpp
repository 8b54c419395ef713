// CrossProcessLock: the named locks shared between processes of one
// installation (they live in runtimeDir()). SingleInstance is apart
// (SingleInstance.cpp, in its own library).
#include "platform/kernel/Kernel.h"
#include "platform/kernel/KernelFiles.h"

#include "platform/core/CorePath.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zb::platform {

// A file name for an object name: letters, digits, "-" and "_" stay, every
// other byte of the UTF-8 form becomes "%XX", so distinct names never share
// a file. Long names keep a prefix and a hash to stay within file-name limits.
QString kernelObjectFileName(const QString &name, const char *suffix)
{
    QByteArray encoded = name.toUtf8().toPercentEncoding(QByteArray(), QByteArray("~."));
    if (encoded.isEmpty())
        encoded = "%";
    if (encoded.size() > 60) { // local socket paths are limited to 107 bytes
        const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex();
        encoded = encoded.left(16) + '-' + hash;
    }
    return QString::fromLatin1(encoded) + QLatin1String(suffix);
}

namespace {

QString lockPathFor(const QString &name)
{
    return runtimeDir() + QLatin1Char('/') + kernelObjectFileName(name, ".lock");
}

int openLockFile(const QString &path, bool create)
{
    const QByteArray native = QFile::encodeName(path);
    int flags = O_RDWR | O_CLOEXEC; // a child never inherits the lock
    if (create)
        flags |= O_CREAT;
    int fd;
    do {
        fd = ::open(native.constData(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool tryFlock(int fd, int op)
{
    int rc;
    do {
        rc = ::flock(fd, op | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

// ---- CrossProcessLock --------------------------------------------------------------

CrossProcessLock::CrossProcessLock(const QString &name) : m_path(lockPathFor(name)) {}

CrossProcessLock::~CrossProcessLock()
{
    release();
}

bool CrossProcessLock::acquire(int timeoutMs)
{
    if (m_fd >= 0)
        return true;
    // The file is never removed: unlinking a lock file that another process
    // has open would let two processes hold "the same" lock.
    const int fd = openLockFile(m_path, true);
    if (fd < 0)
        return false;
    if (timeoutMs < 0) {
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            m_fd = fd;
            return true;
        }
        ::close(fd);
        return false;
    }
    // flock has no timed form: retry with a short pause until the deadline.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (tryFlock(fd, LOCK_EX)) {
            m_fd = fd;
            return true;
        }
        if (errno != EWOULDBLOCK || deadline.hasExpired()) {
            ::close(fd);
            return false;
        }
        QThread::msleep(std::min<qint64>(10, std::max<qint64>(1, deadline.remainingTime())));
    }
}

void CrossProcessLock::release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

bool CrossProcessLock::isHeld() const
{
    return m_fd >= 0;
}

bool CrossProcessLock::existsElsewhere(const QString &name)
{
    const int fd = openLockFile(lockPathFor(name), false);
    if (fd < 0)
        return false; // never created: nobody holds it
    // A shared probe fails only against an exclusive holder (any process,
    // or another CrossProcessLock of this one).
    const bool free = tryFlock(fd, LOCK_SH);
    if (free)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return !free;
}

} // namespace zb::platform
