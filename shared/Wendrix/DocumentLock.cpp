/*
 * Turns a document path into a lock name, then takes and drops an exclusive flock() on the file of
 * that name. The open descriptor in m_fd is the whole state: acquire() stores it only once the
 * lock is granted, and release() resets it to -1, so releasing twice does nothing.
 */
#include "shared/Wendrix/DocumentLock.h"

#include "platform/core/CorePath.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zb::wendrix {

DocumentLock::DocumentLock(const QString &documentPath, const QString &suffix)
{
    // A path holds "/" and may be long, so the lock is named after a digest
    // of the absolute, cleaned path followed by the suffix.
    const QString absolute = QDir::cleanPath(QFileInfo(documentPath).absoluteFilePath());
    const QByteArray digest =
        QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha1).toHex();
    m_name = QStringLiteral("doc-") + QString::fromLatin1(digest) + QLatin1Char('-') + suffix;
}

DocumentLock::~DocumentLock()
{
    release();
}

bool DocumentLock::acquire()
{
    if (m_fd >= 0)
        return true;
    const QByteArray path =
        QFile::encodeName(zb::platform::runtimeDir() + QLatin1Char('/') + m_name + QStringLiteral(".lock"));
    // Each object opens the file itself and flock() belongs to that open file, so two objects
    // exclude each other even within one thread, where the second would wait forever.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int rc;
    // A signal can interrupt the wait; that is no failure, so the call is repeated.
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void DocumentLock::release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace zb::wendrix
