/*
 * Plays an FTP server from tables that a test fills in. serve() handles one control connection: it
 * reads a line, records it, wakes waitForCommand(), and then sends the declared reply or acts on
 * the verb itself. EPSV, PASV and PORT only prepare a data connection, which the next transfer
 * command uses up. The tables, the command log and the uploads are shared with the test's threads
 * under m_mutex, which is held just long enough to copy values in or out and not while the network
 * is used.
 */
#include "testing/ftpserver/ScriptedFtpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zb::testing {

namespace {

// Returns a listening socket that the caller has to close, or -1. A backlog of 1 is enough, since
// one transfer takes one connection.
int listenLocal(quint16 &port)
{
    const int fd = bindLocal(port);
    if (fd >= 0 && ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int connectTo(quint32 ip, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(ip);
    addr.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One control connection's reading side: lines with a bounded wait.
struct Control
{
    int fd;
    LocalTcpServer &server;
    // Bytes received but not yet handed out. A client may send several commands at once, so the
    // rest must stay here for the next readLine(), also when that call comes from inside a
    // transfer.
    QByteArray buffer;

    // A line without CRLF; false when the peer closed or the server stops.
    bool readLine(QByteArray &line, int timeoutMs = -1)
    {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            const qsizetype eol = buffer.indexOf('\n');
            if (eol >= 0) {
                line = buffer.left(eol);
                buffer.remove(0, eol + 1);
                if (line.endsWith('\r'))
                    line.chop(1);
                return true;
            }
            if (server.stopping())
                return false;
            // The limit counts from the start of the call, not from the last byte received. A
            // negative timeoutMs waits without limit.
            if (timeoutMs >= 0 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs))
                return false;
            pollfd p{fd, POLLIN, 0};
            // Waits in slices of 50 ms so that a stop of the server is noticed although the client
            // stays silent.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // An unfinished line is given up when the peer closes.
            if (n <= 0)
                return false;
            buffer.append(buf, n);
        }
    }
    // Adds the last CRLF only; a reply of several lines brings the inner ones itself.
    bool send(const QByteArray &text) { return LocalTcpServer::sendAll(fd, text + "\r\n"); }
};

} // namespace

// m_server is declared last, so the mutex and the tables exist before a connection can reach
// serve().
ScriptedFtpServer::ScriptedFtpServer() : m_server([this](int fd) { serve(fd); }) {}

ScriptedFtpServer::~ScriptedFtpServer() { m_server.stop(); }

void ScriptedFtpServer::setReply(const QByteArray &verb, const Reply &reply)
{
    // The tables are read afresh for each command, so a change also affects connections that are
    // already open.
    std::lock_guard lock(m_mutex);
    m_replies.insert(verb, reply);
}

void ScriptedFtpServer::setTransfer(const QByteArray &verb, const Transfer &transfer)
{
    std::lock_guard lock(m_mutex);
    m_transfers.insert(verb, transfer);
}

QList<QByteArray> ScriptedFtpServer::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

bool ScriptedFtpServer::waitForCommand(const QByteArray &prefix, int timeoutMs, int count)
{
    std::unique_lock lock(m_mutex);
    // Counts over the whole log, so a command that came before the call is found too, and a second
    // NOOP needs count 2. The prefix is compared with the line as the client sent it, including
    // its case.
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        int n = 0;
        for (const QByteArray &c : m_commands)
            n += c.startsWith(prefix) ? 1 : 0;
        return n >= count;
    });
}

QByteArray ScriptedFtpServer::uploaded(const QByteArray &name) const
{
    std::lock_guard lock(m_mutex);
    // An unknown name gives an empty array, the same as an upload of no bytes.
    return m_uploads.value(name);
}

void ScriptedFtpServer::serve(int fd)
{
    Control ctl{fd, m_server, {}};
    QByteArray greeting;
    {
        std::lock_guard lock(m_mutex);
        greeting = m_greeting;
    }
    if (!ctl.send(greeting))
        return;
    // State that lasts from one command to the next: the passive listener, or the address from
    // PORT, waits here for the transfer command.
    int dataListen = -1;
    quint32 activeIp = 0;
    quint16 activePort = 0;
    auto closeListen = [&] {
        if (dataListen >= 0)
            ::close(dataListen);
        // Resetting to -1 makes a second call harmless, so each path can call it without knowing
        // whether a listener is open.
        dataListen = -1;
    };
    QByteArray cwd = "/";
    QByteArray line;
    while (ctl.readLine(line)) {
        const qsizetype sp = line.indexOf(' ');
        // Only the first space splits the line: "stor a b.txt" gives the verb STOR and the
        // argument "a b.txt".
        const QByteArray verb = (sp < 0 ? line : line.left(sp)).toUpper();
        const QByteArray arg = sp < 0 ? QByteArray() : line.mid(sp + 1);
        Reply reply;
        Transfer transfer;
        bool hasReply = false, hasTransfer = false, epsvRefused = false;
        {
            std::lock_guard lock(m_mutex);
            m_commands << line;
            hasReply = m_replies.contains(verb);
            reply = m_replies.value(verb);
            // A transfer declared for the current folder wins over one for the verb alone: after
            // CWD /pub, "LIST /pub" is tried before "LIST". With neither, value() yields a default
            // Transfer, which has no data and ends in 226.
            const QByteArray here = verb + ' ' + cwd;
            hasTransfer = m_transfers.contains(here) || m_transfers.contains(verb);
            transfer = m_transfers.contains(here) ? m_transfers.value(here) : m_transfers.value(verb);
            epsvRefused = m_epsvRefused;
        }
        // Wakes the waiting test before the answer goes out, so it can act while a reply is
        // delayed or a transfer is running.
        m_arrived.notify_all();
        // A declared reply replaces the built-in behaviour entirely: a CWD answered here leaves
        // cwd as it was, and a QUIT closes only if the reply says so.
        if (hasReply) {
            if (reply.delayMs > 0 && !m_server.pause(reply.delayMs))
                break;
            if (!reply.text.isEmpty() && !ctl.send(reply.text))
                break;
            if (reply.close)
                break;
            continue;
        }
        if (verb == "EPSV" || verb == "PASV") {
            if (verb == "EPSV" && epsvRefused) {
                ctl.send("500 EPSV not understood");
                continue;
            }
            // A repeated EPSV or PASV replaces the listener of the one before, which would
            // otherwise stay open.
            closeListen();
            quint16 port = 0;
            dataListen = listenLocal(port);
            // PASV sends the port as two bytes: 50000 goes out as 195,80, because 195 * 256 + 80 =
            // 50000.
            if (verb == "EPSV")
                ctl.send("229 Entering Extended Passive Mode (|||" + QByteArray::number(port) + "|)");
            else
                ctl.send("227 Entering Passive Mode (127,0,0,1," + QByteArray::number(port >> 8) + ','
                         + QByteArray::number(port & 255) + ").");
            continue;
        }
        if (verb == "PORT") {
            const QList<QByteArray> n = arg.split(',');
            if (n.size() == 6) {
                // The reverse of the PASV form: 127,0,0,1,195,80 gives the address 0x7F000001 and
                // port 50000.
                activeIp = (n[0].toUInt() << 24) | (n[1].toUInt() << 16) | (n[2].toUInt() << 8) | n[3].toUInt();
                activePort = quint16(n[4].toUInt() * 256 + n[5].toUInt());
                ctl.send("200 PORT command successful.");
            } else {
                ctl.send("501 Invalid PORT.");
            }
            continue;
        }
        const bool download = verb == "RETR" || verb == "LIST" || verb == "NLST";
        const bool upload = verb == "STOR" || verb == "APPE";
        if (download || upload) {
            if (!hasTransfer && download)
                transfer.data = {};
            // A refused transfer uses up the passive listener as well, so the client has to ask
            // for a new one.
            if (transfer.preliminary.isEmpty()) {
                closeListen();
                ctl.send(transfer.final);
                continue;
            }
            ctl.send(transfer.preliminary);
            int data = -1;
            // The client may connect before or after it sees the preliminary reply; an early
            // connection waits in the listener's queue. If none comes within 5 s, the command ends
            // with 425.
            if (dataListen >= 0) {
                pollfd p{dataListen, POLLIN, 0};
                if (::poll(&p, 1, 5000) > 0)
                    data = ::accept4(dataListen, nullptr, nullptr, SOCK_CLOEXEC);
                closeListen();
            } else if (activePort != 0) {
                data = connectTo(activeIp, activePort);
                // A PORT address serves one transfer, like a passive listener.
                activePort = 0;
            }
            if (data < 0) {
                ctl.send("425 Can't open data connection.");
                continue;
            }
            if (upload) {
                QByteArray got;
                char buf[65536];
                for (;;) {
                    pollfd p{data, POLLIN, 0};
                    // The end of an upload is the client closing the data connection; the short
                    // wait only lets a stop of the server break in.
                    if (::poll(&p, 1, 50) <= 0) {
                        if (m_server.stopping())
                            break;
                        continue;
                    }
                    const ssize_t n = ::recv(data, buf, sizeof buf, 0);
                    if (n <= 0)
                        break;
                    got.append(buf, n);
                }
                ::close(data);
                {
                    std::lock_guard lock(m_mutex);
                    // Stored before the final reply, so a client that has read the 226 finds the
                    // bytes in uploaded(). The key is the argument as sent, without the folder,
                    // and later uploads to the same name are appended.
                    m_uploads[arg] += got;
                }
                ctl.send(transfer.final);
                continue;
            }
            // With 4 bytes of data and repeatUpTo 10 the parts are 4, 4 and 2 bytes. Empty data
            // must not come in here: sent would never grow and the loop would not end by itself.
            if (transfer.repeatUpTo > transfer.data.size() && !transfer.data.isEmpty()) {
                bool whole = true;
                for (qint64 sent = 0; sent < transfer.repeatUpTo && !m_server.stopping();) {
                    const QByteArray part = transfer.data.left(qsizetype(std::min<qint64>(transfer.data.size(),
                                                                                          transfer.repeatUpTo - sent)));
                    if (!LocalTcpServer::sendAll(data, part)) {
                        whole = false;
                        break;
                    }
                    sent += part.size();
                }
                ::close(data);
                if (whole) {
                    ctl.send(transfer.final);
                    continue;
                }
                // The client broke the data off: its ABOR follows.
                QByteArray next;
                if (!ctl.readLine(next))
                    break;
                {
                    std::lock_guard lock(m_mutex);
                    // This line was read outside the main loop, so it has to be recorded and
                    // announced here, or waitForCommand("ABOR") would miss it.
                    m_commands << next;
                }
                m_arrived.notify_all();
                if (next.toUpper().startsWith("ABOR"))
                    ctl.send("426 Connection closed; transfer aborted.\r\n226 ABOR command successful.");
                else
                    ctl.send("503 Bad sequence of commands.");
                continue;
            }
            // The limit never exceeds the data: of 4 bytes, stallAfter 10 sends 4, 0 sends none
            // and -1 sends all.
            const qsizetype limit = transfer.stallAfter >= 0 ? std::min(transfer.stallAfter, transfer.data.size())
                                                             : transfer.data.size();
            LocalTcpServer::sendAll(data, transfer.data.left(limit));
            // Ends the session without a final reply, so the client loses both connections in
            // mid-transfer.
            if (transfer.dropControl) {
                ::close(data);
                break;
            }
            if (transfer.stallAfter >= 0 && !transfer.dropData) {
                // Hold the data connection open and wait for ABOR or a close.
                QByteArray next;
                if (!ctl.readLine(next))
                    {
                        ::close(data);
                        break;
                    }
                ::close(data);
                {
                    std::lock_guard lock(m_mutex);
                    m_commands << next;
                }
                m_arrived.notify_all();
                // Two orders of replies are possible: the transfer's own final reply and later the
                // 226 for ABOR, or 426 and 226 together.
                if (next.toUpper().startsWith("ABOR") && transfer.finishedBeforeAborMs >= 0) {
                    ctl.send(transfer.final);
                    std::this_thread::sleep_for(std::chrono::milliseconds(transfer.finishedBeforeAborMs));
                    ctl.send("226 ABOR command successful.");
                } else if (next.toUpper().startsWith("ABOR"))
                    ctl.send("426 Connection closed; transfer aborted.\r\n226 ABOR command successful.");
                else
                    ctl.send("503 Bad sequence of commands.");
                continue;
            }
            ::close(data);
            // With dropData the data ended at stallAfter, and the declared final reply still
            // follows.
            ctl.send(transfer.final);
            continue;
        }
        if (verb == "QUIT") {
            ctl.send("221 Goodbye.");
            break;
        }
        QByteArray answer;
        if (verb == "USER")
            answer = "331 Username ok, send password.";
        else if (verb == "PASS")
            answer = "230 Login successful.";
        else if (verb == "CWD") {
            // No folder is checked for existence; cwd is only text. From "/pub/a", ".." gives
            // "/pub", and from "/pub" it gives "/", since at least one character is kept.
            if (arg.startsWith('/'))
                cwd = arg;
            else if (arg == "..")
                cwd = cwd.left(std::max<qsizetype>(1, cwd.lastIndexOf('/')));
            else
                cwd += (cwd.endsWith('/') ? "" : "/") + arg;
            // Without the trailing slash, "CWD /pub/" still matches a transfer declared for "LIST
            // /pub".
            if (cwd.size() > 1 && cwd.endsWith('/'))
                cwd.chop(1);
            answer = "250 Requested file action okay, completed.";
        } else if (verb == "RMD" || verb == "DELE" || verb == "RNTO")
            answer = "250 Requested file action okay, completed.";
        else if (verb == "PWD")
            answer = "257 \"" + cwd + "\" is the current directory.";
        else if (verb == "MKD")
            answer = "257 \"" + arg + "\" directory created.";
        else if (verb == "TYPE" || verb == "SITE" || verb == "NOOP")
            answer = "200 Command okay.";
        else if (verb == "REST")
            answer = "350 Restarting at " + arg + ".";
        else if (verb == "RNFR")
            answer = "350 Ready for destination name.";
        else if (verb == "ABOR")
            answer = "225 ABOR command successful.";
        else
            answer = "502 Command not implemented.";
        if (!ctl.send(answer))
            break;
    }
    // The breaks out of the loop meet here, so a listener that no transfer used is closed too.
    closeListen();
}

} // namespace zb::testing
