/*
 * Runs an FTP server script as a child process and talks to it over the child's standard streams.
 * The constructor blocks until the first output line gives the port, and leaves either a port or
 * an error text. waitForIdleClose() reads the lines that follow, and the destructor ends the child
 * by closing its input, or by force after 3 seconds.
 */
#include "testing/ftpserver/PyFtpServer.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>

#include <algorithm>

namespace zb::testing {

PyFtpServer::PyFtpServer(const QString &rootDir, const QString &user, const QString &password,
                         int idleTimeoutSeconds, int sendBytesPerSecond)
    : m_process(std::make_unique<QProcess>()), m_user(user), m_password(password)
{
    // The system interpreter: pyftpdlib is a Debian package.
    QStringList args{QStringLiteral(ZB_PYFTPD_SCRIPT), rootDir, user, password};
    // Both values go together because they are passed by position: (0, 5000) becomes "0" "5000".
    if (idleTimeoutSeconds > 0 || sendBytesPerSecond > 0)
        args << QString::number(std::max(idleTimeoutSeconds, 0)) << QString::number(std::max(sendBytesPerSecond, 0));
    m_process->start(QStringLiteral("/usr/bin/python3"), args);
    // The interpreter and the library load in well under a second on a quiet
    // machine; a machine running many tests at once may take many times that.
    QDeadlineTimer deadline(60000);
    if (!m_process->waitForStarted(int(deadline.remainingTime()))) {
        m_error = m_process->errorString();
        return;
    }
    while (!m_process->canReadLine() && m_process->state() == QProcess::Running && !deadline.hasExpired())
        m_process->waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
    const QByteArray line = m_process->readLine().trimmed();
    bool ok = false;
    const int port = line.toInt(&ok);
    // Port 0 is the mark for not listening, so a 0 or text that is no number ends up in the error
    // instead.
    if (ok && port > 0 && port < 65536)
        m_port = quint16(port);
    else
        m_error = QString::fromLocal8Bit(line + m_process->readAllStandardError());
}

bool PyFtpServer::waitForIdleClose(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Buffered lines are read before the state is looked at, so a notice printed just before
        // the child ended still counts. Other lines are dropped.
        while (m_process->canReadLine())
            if (m_process->readLine().trimmed() == "idle closed")
                return true;
        if (m_process->state() != QProcess::Running || deadline.hasExpired())
            return false;
        m_process->waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
    }
}

qint64 PyFtpServer::processId() const
{
    return m_process->processId();
}

PyFtpServer::~PyFtpServer()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
}

} // namespace zb::testing
