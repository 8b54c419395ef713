#pragma once
// A real FTP server (pyftpdlib, Debian's python3-pyftpdlib) on 127.0.0.1 with
// an ephemeral port, serving one folder to one user (and to anonymous). It
// runs as a child process that ends when this object goes, when the test
// process dies (its standard input closes) or after ten minutes.

#include <QtCore/QString>

#include <memory>

class QProcess;

namespace zb::testing {

class PyFtpServer
{
public:
    // idleTimeoutSeconds > 0: the server closes a control connection idle
    // that long ("421 Control connection timed out."), as real servers do
    // after some minutes; 0 keeps pyftpdlib's own (300 s).
    // sendBytesPerSecond > 0: downloads are sent no faster (a transfer that
    // lasts long enough to be stopped halfway on any machine).
    PyFtpServer(const QString &rootDir, const QString &user = QStringLiteral("user"),
                const QString &password = QStringLiteral("secret"), int idleTimeoutSeconds = 0,
                int sendBytesPerSecond = 0);
    ~PyFtpServer();
    PyFtpServer(const PyFtpServer &) = delete;
    PyFtpServer &operator=(const PyFtpServer &) = delete;

    bool isListening() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // The server's process (a test that kills it from another thread, to
    // break a transfer off at a chosen point).
    qint64 processId() const;
    // Waits until the server has closed a control connection for being idle
    // (see idleTimeoutSeconds), at most timeoutMs; answers whether it did.
    // Each close is answered once.
    bool waitForIdleClose(int timeoutMs = 30000);
    // What the server printed when it could not start.
    QString errorText() const { return m_error; }

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_user, m_password, m_error;
};

} // namespace zb::testing
