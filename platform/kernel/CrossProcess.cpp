// CrossProcessLock and SingleInstance: the named objects shared between
// processes of one installation (they live in runtimeDir()).
#include "platform/kernel/Kernel.h"

#include "platform/core/CorePath.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QtEndian>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zb::platform {

namespace {

// A file name for an object name: letters, digits, "-" and "_" stay, every
// other byte of the UTF-8 form becomes "%XX", so distinct names never share
// a file. Long names keep a prefix and a hash to stay within file-name limits.
QString fileNameFor(const QString &name, const char *suffix)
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

// A local socket's path must fit the system's limit (107 bytes); beside a
// long runtime folder it moves to /tmp under a hash of the path it would
// have had, which every process of the installation computes alike.
QString socketPathFor(const QString &name)
{
    const QString path = runtimeDir() + QLatin1Char('/') + fileNameFor(name, ".sock");
    if (QFile::encodeName(path).size() <= 100)
        return path;
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("/tmp/zb-") + QString::fromLatin1(hash) + QStringLiteral(".sock");
}

QString lockPathFor(const QString &name)
{
    return runtimeDir() + QLatin1Char('/') + fileNameFor(name, ".lock");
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

// ---- SingleInstance ----------------------------------------------------------------
//
// The first process takes the lock "<name>" with a ".instance" suffix and
// listens on a local socket beside it. A later one connects and sends
// a 4-byte big-endian length and the message; the first answers one byte
// (0x06) once it has the whole message, then emits activationRequested.

namespace {
constexpr qint32 kMaxMessage = 1 << 20;
constexpr char kAck = 0x06;
constexpr int kTalkTimeoutMs = 3000;
} // namespace

struct SingleInstance::Impl
{
    explicit Impl(const QString &name)
        : lockName(name + QStringLiteral(".instance")),
          socketPath(socketPathFor(name)),
          lock(lockName)
    {
    }
    QString lockName;
    QString socketPath;
    CrossProcessLock lock;
    QLocalServer *server = nullptr;
    bool listenFailed = false;
};

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>(name))
{
}

SingleInstance::~SingleInstance()
{
    if (d->server) {
        d->server->close(); // removes the socket file
        delete d->server;
    }
    d->lock.release();
}

bool SingleInstance::tryBecomePrimary()
{
    if (d->server || d->listenFailed)
        return true;
    if (!d->lock.acquire(0))
        return false;
    // Holding the lock, a socket file left by a dead primary is stale.
    QLocalServer::removeServer(d->socketPath);
    auto *server = new QLocalServer;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(d->socketPath)) {
        // No first instance lives (this process holds the lock): it runs,
        // only later starts cannot reach it.
        qWarning("Cannot listen for later starts on %s: %s", qPrintable(d->socketPath),
                 qPrintable(server->errorString()));
        delete server;
        d->listenFailed = true;
        return true;
    }
    d->server = server;
    QObject::connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = d->server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (buffer->size() < 4)
                    return;
                const qint32 length = qFromBigEndian<qint32>(buffer->constData());
                if (length < 0 || length > kMaxMessage) {
                    socket->abort();
                    return;
                }
                if (buffer->size() < 4 + length)
                    return;
                const QByteArray message = buffer->mid(4, length);
                buffer->clear();
                socket->write(&kAck, 1);
                socket->flush();
                socket->disconnectFromServer();
                Q_EMIT activationRequested(message);
            });
        }
    });
    return true;
}

bool SingleInstance::notifyPrimary(const QByteArray &message)
{
    if (message.size() > kMaxMessage)
        return false;
    QByteArray packet(4, '\0');
    qToBigEndian<qint32>(qint32(message.size()), packet.data());
    packet += message;
    // The primary may hold its lock but not listen yet: retry while it lives.
    QDeadlineTimer deadline(kTalkTimeoutMs);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(d->socketPath);
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(packet);
            if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
                return false;
            while (socket.bytesAvailable() < 1) {
                if (deadline.hasExpired()
                    || !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                    return false;
            }
            char answer = 0;
            return socket.read(&answer, 1) == 1 && answer == kAck;
        }
        if (deadline.hasExpired() || !CrossProcessLock::existsElsewhere(d->lockName))
            return false;
        QThread::msleep(20);
    }
}

} // namespace zb::platform
