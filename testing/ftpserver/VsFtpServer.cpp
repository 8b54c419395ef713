/*
 * Starts a private vsftpd as a child process and makes sure that it accepts connections before it
 * reports a port. The constructor checks for the program and for root, builds the folders in a
 * temporary directory, and calls start() with up to five different ports. Each attempt writes the
 * configuration anew, launches the server and probes the port until it answers or the child ends.
 * A failed attempt leaves its reason in m_error and no running child behind.
 */
#include "testing/ftpserver/VsFtpServer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zb::testing {

namespace {

// A port the system hands out on 127.0.0.1 now (another program may take it
// before the server binds it: start() then tries another).
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    quint16 port = 0;
    // The port in the zeroed address is 0, which asks the system to choose; getsockname() then
    // reads the choice back. Any failure returns 0, which start() rejects.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool accepts(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // A completed connect is the whole test; no FTP is spoken and the connection is closed at
    // once.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

bool makeFolder(const QString &path, mode_t mode)
{
    // The explicit chmod is needed because the umask limits the mode of a folder at creation, and
    // 0777 would usually become 0755.
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

QString VsFtpServer::program()
{
    // Looks in PATH first, then in the sbin folders, which the PATH of an ordinary user may not
    // include.
    QString found = QStandardPaths::findExecutable(QStringLiteral("vsftpd"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("vsftpd"),
                                               {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return found;
}

VsFtpServer::VsFtpServer()
    : m_dir(std::make_unique<QTemporaryDir>())
{
    if (program().isEmpty()) {
        m_error = QStringLiteral("vsftpd is not installed");
        return;
    }
    if (::geteuid() != 0) {
        m_error = QStringLiteral("vsftpd runs only as root (its sessions change user)");
        return;
    }
    // The chroot must not be writable by the session's user; its "pub" is.
    const QString base = m_dir->path();
    // QTemporaryDir makes its folder accessible to the owner only. It is opened to 0755 because
    // the sessions run as another user and must be able to reach root/pub below it.
    if (!m_dir->isValid() || !makeFolder(base, 0755) || !makeFolder(base + QStringLiteral("/root"), 0755)
        || !makeFolder(uploadDir(), 0777) || !makeFolder(base + QStringLiteral("/empty"), 0755)) {
        m_error = QStringLiteral("cannot make the server's folders");
        return;
    }
    // isListening() turns true once start() has set m_port. After a success m_error may still hold
    // the text of an earlier attempt, so it counts only when nothing listens.
    for (int attempt = 0; attempt < 5 && !isListening(); ++attempt)
        start(freePort());
}

QString VsFtpServer::uploadDir() const
{
    return m_dir->path() + QStringLiteral("/root/pub");
}

bool VsFtpServer::start(quint16 port)
{
    if (port == 0) {
        m_error = QStringLiteral("no free port");
        return false;
    }
    const QString base = m_dir->path();
    // The sessions run as the package's own "ftp" user where there is one.
    const char *sessionUser = ::getpwnam("ftp") ? "ftp" : "nobody";
    const QString config = base + QStringLiteral("/vsftpd.conf");
    {
        // The block closes the file, and so flushes it, before the server reads it.
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = f.errorString();
            return false;
        }
        // background=NO keeps the listener as the direct child, so that the state of m_process
        // tells whether the server lives. The port is filled in first; the folder and the user go
        // in together, so a "%3" within the path would not be replaced.
        f.write(QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                               "background=NO\nanonymous_enable=YES\nlocal_enable=NO\nanon_root=%2/root\n"
                               "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                               "anon_other_write_enable=YES\nanon_world_readable_only=NO\nanon_umask=022\n"
                               "ftp_username=%3\nsecure_chroot_dir=%2/empty\npasv_enable=YES\n"
                               "pasv_address=127.0.0.1\nconnect_from_port_20=NO\nseccomp_sandbox=NO\n"
                               "xferlog_enable=NO\nsyslog_enable=NO\nvsftpd_log_file=%2/vsftpd.log\n"
                               "dirmessage_enable=NO\nuse_localtime=NO\nmax_clients=0\nmax_per_ip=0\n"
                               "idle_session_timeout=600\ntcp_wrappers=NO\nssl_enable=NO\n")
                    .arg(port)
                    .arg(base, QLatin1String(sessionUser))
                    .toUtf8());
    }
    // Replaces the QProcess of a failed attempt, whose child has been ended at the bottom of this
    // function.
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // The listener ends with this process, however it ends.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(program(), {config});
    if (!m_process->waitForStarted(10000)) {
        m_error = m_process->errorString();
        return false;
    }
    // Bounded: up to 5 s for the listener to bind.
    for (int i = 0; i < 100; ++i) {
        // A child that has already ended, for example because the port was taken, is not waited
        // for any longer.
        if (m_process->state() != QProcess::Running)
            break;
        if (accepts(port)) {
            m_port = port;
            return true;
        }
        QThread::msleep(50);
    }
    // Gives an ending child time to finish its output, which holds standard error too because the
    // channels are merged.
    m_process->waitForFinished(1000);
    m_error = QString::fromLocal8Bit(m_process->readAll()).trimmed();
    if (m_error.isEmpty())
        m_error = QStringLiteral("vsftpd did not listen on port %1").arg(port);
    if (m_process->state() != QProcess::NotRunning) {
        // A child that runs but never answered must go before the next attempt starts.
        m_process->kill();
        m_process->waitForFinished(3000);
    }
    return false;
}

qint64 VsFtpServer::processId() const
{
    // There is no process when the constructor stopped at one of its checks, hence the 0.
    return m_process ? m_process->processId() : 0;
}

VsFtpServer::~VsFtpServer()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Asks with SIGTERM first and kills after 3 s. The server must be gone before m_dir
        // removes the folders it works in.
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
}

} // namespace zb::testing
