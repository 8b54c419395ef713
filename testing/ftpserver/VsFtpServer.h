#pragma once
// A second real FTP server for benchmarks: Debian's vsftpd on 127.0.0.1 with
// an ephemeral port and a private configuration (never the system's), run as
// a child process that ends with this object or with the process that made it.
//
// vsftpd keeps its users in a chroot and refuses a writable one, so the
// server's root is a private folder of its own and uploads go to its one
// writable folder, uploadPath() ("/pub") on the server, uploadDir() here.
// Anonymous log-on (any password): vsftpd logs local users on through the
// system's accounts only. It runs only as root (its sessions change user);
// otherwise isListening() is false and errorText() says why.

#include <QtCore/QString>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace zb::testing {

class VsFtpServer
{
public:
    VsFtpServer();
    ~VsFtpServer();
    VsFtpServer(const VsFtpServer &) = delete;
    VsFtpServer &operator=(const VsFtpServer &) = delete;

    // The server program, or empty when it is not installed.
    static QString program();

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString user() const { return QStringLiteral("anonymous"); }
    QString password() const { return QStringLiteral("bench@localhost"); }
    // The writable folder as the server names it, and as this process sees it.
    QString uploadPath() const { return QStringLiteral("/pub"); }
    QString uploadDir() const;
    qint64 processId() const;
    QString errorText() const { return m_error; }

private:
    bool start(quint16 port);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace zb::testing
