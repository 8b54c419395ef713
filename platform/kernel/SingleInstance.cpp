// SingleInstance: the "bring to front" channel of the suite's programs. Apart
// from the other kernel objects, in a library of its own (zbplatform_instance):
// it needs Qt Network, which brings libproxy, Kerberos and more with it, and
// only the programs that keep one instance (the launcher, the host) load it.
#include "platform/kernel/SingleInstance.h"

#include "platform/core/CorePath.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/KernelFiles.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtCore/QtEndian>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <memory>

namespace zb::platform {

namespace {

// A local socket's path must fit the system's limit (107 bytes); beside a
// long runtime folder it moves to /tmp under a hash of the path it would
// have had, which every process of the installation computes alike.
QString socketPathFor(const QString &name)
{
    const QString path = runtimeDir() + QLatin1Char('/') + kernelObjectFileName(name, ".sock");
    if (QFile::encodeName(path).size() <= 100)
        return path;
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("/tmp/zb-") + QString::fromLatin1(hash) + QStringLiteral(".sock");
}

} // namespace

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
