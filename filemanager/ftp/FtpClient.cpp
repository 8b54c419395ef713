/*
 * Runs FTP requests one after another over non-blocking sockets, waiting in poll with a deadline
 * and an eventfd through which another thread can stop the wait. Requests run between begin, which
 * checks or restores the session, and finish; open, user and pass come first, in that order.
 * exchange and transfer send command lines, and readReply parses the answers into the status, text
 * and error message kept under m_resultMutex. A stop or a command sent ahead can leave answers on
 * their way, so m_staleReplies and m_owedReplies count them to keep a later command from taking
 * them as its own.
 */
#include "filemanager/ftp/FtpClient.h"

#include "platform/errors/ErrorTable.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zb::ftp {

namespace {

// Counts from the first call and does not follow changes of the system time, so deadlines built on
// it neither jump nor stall.
qint64 monotonicMs()
{
    static QElapsedTimer clock = [] { QElapsedTimer t; t.start(); return t; }();
    return clock.elapsed();
}

// Sets the caller's variable to -1, so a second call does nothing and cannot close a descriptor
// number that has since been given to something else.
void closeFd(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// "426 Timeout": what a stopped or timed-out request leaves behind.
constexpr int kStopCode = 426;
const char kStopText[] = "426 Timeout";
// Local failures (a file that cannot be opened) and connection failures.
constexpr int kLocalErrorCode = 550;
constexpr int kConnectErrorCode = 500;
constexpr int kClosedCode = 421;

bool isPreliminary(int code) { return code >= 100 && code < 200; }

} // namespace

// Of the 4xx codes only the four listed fail; 450 or 452 pass here, which is why transfer adds its
// own test for 400 and above. Code 0, which quit sets when nothing was connected, passes as well.
bool ftpReplySucceeded(int code)
{
    return code < 500 && code != 421 && code != 425 && code != 426 && code != 451;
}

FtpClient::FtpClient()
{
    // Non-blocking, so that reading an already emptied wake counter returns at once instead of
    // hanging the request.
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

FtpClient::~FtpClient()
{
    closeData();
    // The socket is closed directly and not through closeControl, so destruction does not call
    // onSessionClosed.
    int fd = m_ctrl.exchange(-1);
    closeFd(fd);
    closeFd(m_wake);
}

// The lock covers only the reading of the pointer. A running transfer works with the same raw
// pointer, so the stream must not be replaced, taken or freed until that transfer has returned.
QIODevice *FtpClient::localStream() const
{
    std::lock_guard lock(m_streamMutex);
    return m_localStream.get();
}

void FtpClient::setLocalStream(std::unique_ptr<QIODevice> stream)
{
    std::lock_guard lock(m_streamMutex);
    m_localStream = std::move(stream);
}

std::unique_ptr<QIODevice> FtpClient::takeLocalStream()
{
    std::lock_guard lock(m_streamMutex);
    // The move leaves the member null, after which a transfer falls back to m_localFileName.
    return std::move(m_localStream);
}

void FtpClient::freeLocalStream()
{
    std::lock_guard lock(m_streamMutex);
    m_localStream.reset();
}

int FtpClient::statusCode() const
{
    std::lock_guard lock(m_resultMutex);
    return m_statusCode;
}

QString FtpClient::lastResponse() const
{
    std::lock_guard lock(m_resultMutex);
    // The text is converted to a new string under the lock, so another thread can ask while a
    // request is writing its result.
    return QString::fromUtf8(m_lastResponse);
}

QString FtpClient::errorMessage() const
{
    std::lock_guard lock(m_resultMutex);
    return m_errorMessage;
}

// Listings also go through transfer but run as Request::Dir, so they give false, as does the time
// between requests, when finish has stored None.
bool FtpClient::isTransferRequest() const
{
    switch (m_request.load()) {
    case Request::Get: case Request::Put: case Request::Append:
    case Request::RestGet: case Request::RestPut:
        return true;
    default:
        return false;
    }
}

void FtpClient::requestStop()
{
    setStopRequest(true);
}

void FtpClient::setStopRequest(bool stop)
{
    // The flag has to be set before the wake-up is written. A waiter empties the eventfd and then
    // tests the flag; in the other order it could use up the wake-up, find no flag and go back to
    // sleep.
    m_stop.store(stop);
    if (stop && m_wake >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    }
}

// ---- plumbing ---------------------------------------------------------------

void FtpClient::refreshDeadline()
{
    // Zero stands for no limit. A real deadline cannot be zero, since at least 1000 is added: 30
    // seconds at clock 5000 give 35000.
    m_deadline = m_timeoutSec > 0 ? monotonicMs() + qint64(m_timeoutSec) * 1000 : 0;
}

// Gives -1 for no deadline, 0 for one that has passed, else the milliseconds left; -1 suits poll
// as an endless wait.
qint64 FtpClient::msLeft() const
{
    return m_deadline == 0 ? -1 : std::max<qint64>(0, m_deadline - monotonicMs());
}

// Waits until fd reports something, a stop is asked for or the deadline passes; maxMs, when not
// negative, shortens the wait further. With ignoreStop the wake descriptor is left out of the poll
// too, so a stop made meanwhile stays pending for the next wait that heeds it.
FtpClient::Wait FtpClient::waitFd(int fd, short events, bool ignoreStop, int maxMs)
{
    for (;;) {
        if (!ignoreStop && m_stop.load())
            return Wait::Stopped;
        qint64 left = msLeft();
        if (left == 0)
            return Wait::TimedOut;
        if (maxMs >= 0 && (left < 0 || left > maxMs))
            left = maxMs;
        pollfd fds[2] = {{fd, events, 0}, {m_wake, POLLIN, 0}};
        const int n = ::poll(fds, ignoreStop ? 1 : 2, left < 0 ? -1 : int(left));
        if (n < 0) {
            // A signal cut the wait short; the loop works out the remaining time anew, so the
            // deadline does not move.
            if (errno == EINTR)
                continue;
            return Wait::Failed;
        }
        if (n == 0) {
            if (maxMs >= 0)
                return Wait::TimedOut;
            continue;
        }
        if (!ignoreStop && (fds[1].revents & POLLIN)) {
            quint64 v;
            [[maybe_unused]] ssize_t r = ::read(m_wake, &v, sizeof v);
            continue;  // the loop head sees the flag
        }
        // Errors and hang-ups count as ready too; the caller's next call on the socket then
        // reports them.
        if (fds[0].revents)
            return Wait::Ready;
    }
}

// Status and text are replaced by each reply, the error message only by a failing one. After a
// success errorMessage() therefore still tells of the last failure.
void FtpClient::setResult(int code, const QByteArray &text)
{
    std::lock_guard lock(m_resultMutex);
    m_statusCode = code;
    m_lastResponse = text;
    if (!ftpReplySucceeded(code))
        m_errorMessage = QString::fromUtf8(text);
}

void FtpClient::failLocal(int code, const QString &text)
{
    // The code is put in front so that a local failure reads like a server reply: 421 with "Not
    // connected" becomes "421 Not connected".
    setResult(code, QByteArray::number(code) + ' ' + text.toUtf8());
}

// Prepares the session for a request and sets a fresh deadline. On false the result is already
// set, and callers return finish(false) so that the current request goes back to None. Connect and
// Quit leave early because they must work without a live session.
bool FtpClient::begin(Request r)
{
    m_request.store(r);
    refreshDeadline();
    if (r == Request::Connect || r == Request::Quit)
        return true;
    // Owed replies that have come are read, so that what the server said
    // after them is seen; one still on its way means the server is not idle.
    if (m_owedReplies > 0 && m_ctrl.load() >= 0)
        readArrivedOwedReplies();
    // Waiting bytes can be read as an idle close only when no earlier command still has an answer
    // coming. m_reopening keeps the requests that reopenSession makes, which come through here as
    // well, from starting another reopening.
    if (m_reconnectIdle && !m_reopening && r != Request::User && r != Request::Pass && m_loggedIn
        && m_staleReplies == 0 && m_owedReplies == 0 && m_ctrl.load() >= 0 && idleSessionClosed()
        && !reopenSession(r))
        return false;
    if (m_ctrl.load() >= 0)
        drainStaleReplies();
    // Tested after the drain, because reading leftovers can itself discover that the server has
    // closed the connection.
    if (m_ctrl.load() < 0) {
        failLocal(kClosedCode, QStringLiteral("Not connected"));
        return false;
    }
    return true;
}

bool FtpClient::finish(bool ok)
{
    m_request.store(Request::None);
    return ok;
}

void FtpClient::closeData()
{
    closeFd(m_data);
    closeFd(m_listen);
}

// The exchange lets one caller alone take the socket, so a repeated call returns before it reports
// the close again. What was learned about the session is forgotten, as a new one starts with the
// server's defaults.
void FtpClient::closeControl(int error, bool notify)
{
    closeData();
    int fd = m_ctrl.exchange(-1);
    if (fd < 0)
        return;
    ::close(fd);
    m_rx.clear();
    m_loggedIn = false;
    m_type = 0;
    // -1 means EPSV has not been tried, 1 that it works and 0 that the server refused it;
    // openDataConnection skips it only for 0.
    m_epsv = -1;
    m_features.clear();
    m_featuresKnown = false;
    m_staleReplies = 0;
    m_owedReplies = 0;
    if (notify && onSessionClosed)
        onSessionClosed(error);
}

// Between two commands (no reply owed) the server has said something of its
// own: the close of an idle session ("421 ...") or the close itself.
bool FtpClient::idleSessionClosed()
{
    if (m_rx.startsWith("421"))
        return true;
    const int fd = m_ctrl.load();
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char buf[8];
    // The peek leaves the bytes in the socket, so that reopenSession can still show them, or an
    // ordinary read can take them if they are no 421.
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0)
        return m_rx.isEmpty();
    if (n < 0)
        return errno != EAGAIN && errno != EINTR && m_rx.isEmpty();
    return m_rx.isEmpty() && n >= 3 && QByteArray(buf, 3) == "421";
}

// Connects and logs in again inside begin, then restores features, transfer type and directory so
// that the waiting request r can go on. The nested requests overwrite m_request, the deadline and
// m_hostDirName, so all three are set again before returning.
bool FtpClient::reopenSession(Request r)
{
    // What the server said before it went is shown, as any reply.
    for (int fd = m_ctrl.load(); fd >= 0;) {
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0)
            break;
        m_rx.append(buf, n);
    }
    for (const QByteArray &line : m_rx.split('\n'))
        if (!line.trimmed().isEmpty() && onDisplay)
            onDisplay(QStringLiteral("< ") + QString::fromUtf8(line.trimmed()));
    // Copied first, because closeControl clears the type and the feature state.
    const char type = m_type;
    const bool features = m_featuresKnown;
    const QString dir = m_sessionDir, pending = m_hostDirName;
    // The owner is not told here, since the loss may be mended; onSessionClosed follows below if
    // it is not.
    closeControl(0, false);
    if (onDisplay)
        onDisplay(QStringLiteral("The server closed the idle connection: connecting again"));
    m_reopening = true;
    // When USER alone logs in, pass() returns true without sending anything.
    bool ok = open() && user() && pass();
    // The new session's features as the last one knew them (FEAT again;
    // its failure costs nothing).
    if (ok && features)
        feat();
    if (ok && type == 'I')
        ok = typeBinary();
    else if (ok && type == 'A')
        ok = typeAscii();
    if (ok && !dir.isEmpty()) {
        // cwd() takes its argument from this member, which may already hold the directory of the
        // waiting request; that value is put back afterwards.
        m_hostDirName = dir;
        ok = cwd();
    }
    m_hostDirName = pending;
    m_reopening = false;
    m_request.store(r);
    refreshDeadline();
    if (ok)
        return true;
    // The session is lost after all: told as any closed session, the
    // command failing with the reason.
    const int code = statusCode();
    const QByteArray text = lastResponse().toUtf8();
    if (m_ctrl.load() >= 0)
        closeControl(platform::WSAECONNRESET);
    else if (onSessionClosed)
        onSessionClosed(platform::WSAECONNRESET);
    // A step can fail with a code that counts as success: a greeting of 200 instead of 220 makes
    // open() fail. Such a code is replaced by 421, so that the waiting command is not taken for
    // successful.
    setResult(ftpReplySucceeded(code) ? kClosedCode : code,
              ftpReplySucceeded(code) ? QByteArrayLiteral("421 Connection closed") : text);
    return false;
}

void FtpClient::abortSession()
{
    closeControl(0);
}

// Turns a wait that ended without data into the request's result and returns false, so callers can
// return it directly. A failed wait, a time-out, a stop while connecting or a session abort closes
// the connection; a plain stop only aborts the transfer and keeps the session.
bool FtpClient::interrupted(Wait w)
{
    if (w == Wait::TimedOut)
        m_sessionAbort.store(true);
    if (w == Wait::Failed) {
        closeControl(platform::WSAECONNABORTED);
        failLocal(kClosedCode, QStringLiteral("Connection closed"));
        return false;
    }
    if (m_request.load() == Request::Connect || m_sessionAbort.load())
        closeControl(0);
    else
        abortTransfer();
    // The stop has now been carried out. Left set, the flag would end the next request at its
    // first wait.
    m_stop.store(false);
    setResult(kStopCode, kStopText);
    {
        std::lock_guard lock(m_resultMutex);
        m_errorMessage = QString::fromLatin1(kStopText);
    }
    return false;
}

// Sends the whole line even when the socket takes it in pieces. The display gets a masked form of
// PASS, so the password does not show up there.
bool FtpClient::sendLine(const QByteArray &line)
{
    if (onDisplay) {
        if (line.startsWith("PASS "))
            onDisplay(QStringLiteral("> PASS *"));
        else
            onDisplay(QStringLiteral("> ") + QString::fromUtf8(line));
    }
    const QByteArray bytes = line + "\r\n";
    qsizetype done = 0;
    while (done < bytes.size()) {
        const int fd = m_ctrl.load();
        if (fd < 0)
            return false;
        // MSG_NOSIGNAL makes a connection closed by the peer an error return here; otherwise
        // SIGPIPE could end the process.
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // Stops are ignored here, since half a command line on the wire would run together
            // with the next command.
            if (waitFd(fd, POLLOUT, true) != Wait::Ready)
                return false;
            continue;
        }
        closeControl(platform::socketErrorFromErrno(errno));
        failLocal(kClosedCode, QStringLiteral("Connection closed"));
        return false;
    }
    return true;
}

// One whole reply: "ddd text" or "ddd-" lines up to "ddd text". False when
// the wait ended without one (stop, time-out, closed connection); the
// result then says why.
bool FtpClient::readReply(Reply &reply, bool ignoreStop)
{
    // Answers come in the order of the commands, so those of commands sent ahead must be read
    // before the one wanted now.
    if (!readOwedReplies(ignoreStop, 1))
        return false;
    return readOneReply(reply, ignoreStop);
}

// The argument more is the number of replies the caller itself still expects. Take three owed,
// more = 1, no data connection and a stop in the first wait: that reply is counted as stale by the
// read, then 2 + 1 are added, which makes four for drainStaleReplies.
bool FtpClient::readOwedReplies(bool ignoreStop, int more)
{
    while (m_owedReplies > 0) {
        Reply owed;
        // Counted as stale by the read should its wait end.
        --m_owedReplies;
        if (!readOneReply(owed, ignoreStop)) {
            // The replies still owed (and the one asked for next) come later.
            if (m_ctrl.load() >= 0)
                m_staleReplies += m_owedReplies + more;
            m_owedReplies = 0;
            return false;
        }
        // A 1xx only announces a further reply to the same command, so that command is still owed
        // one.
        if (isPreliminary(owed.code))
            ++m_owedReplies;
    }
    return true;
}

// Waits for the answers to commands sent ahead. True means that they were read, not that the
// commands succeeded; begin may already have read some of them.
bool FtpClient::settle()
{
    if (m_owedReplies == 0)
        return true;
    if (!begin(Request::Mfmt))
        return finish(false);
    return finish(readOwedReplies(false, 0));
}

// Does not wait for a reply of which nothing has come: without a buffered line, a poll of 0 ms
// decides. Once a reply has begun, the read does wait for its rest.
void FtpClient::readArrivedOwedReplies()
{
    while (m_owedReplies > 0 && m_ctrl.load() >= 0) {
        if (!m_rx.contains('\n')) {
            pollfd p{m_ctrl.load(), POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0)
                return;
        }
        Reply owed;
        --m_owedReplies;
        if (!readOneReply(owed, true)) {
            m_owedReplies = 0;
            return;
        }
        if (isPreliminary(owed.code))
            ++m_owedReplies;
    }
}

// Joins the lines of one reply with CRLF: "211-Features", " SIZE" and "211 End" become a single
// reply with code 211. Inner lines may look like anything but the same code followed by a space or
// the line's end. Bytes after the reply stay in m_rx, since one read can bring several.
bool FtpClient::readOneReply(Reply &reply, bool ignoreStop)
{
    reply = {};
    QByteArray text;
    for (;;) {
        const qsizetype eol = m_rx.indexOf('\n');
        if (eol >= 0) {
            QByteArray line = m_rx.left(eol);
            m_rx.remove(0, eol + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            if (onDisplay)
                onDisplay(QStringLiteral("< ") + QString::fromUtf8(line));
            if (!text.isEmpty())
                text += "\r\n";
            text += line;
            const bool numbered = line.size() >= 3 && std::isdigit(uchar(line[0]))
                && std::isdigit(uchar(line[1])) && std::isdigit(uchar(line[2]));
            if (reply.code == 0) {
                if (!numbered)
                    continue;  // noise before a reply
                reply.code = line.left(3).toInt();
                if (line.size() > 3 && line[3] == '-')
                    continue;
            } else if (!(numbered && line.left(3).toInt() == reply.code
                         && (line.size() == 3 || line[3] == ' '))) {
                continue;
            }
            reply.text = text;
            setResult(reply.code, text);
            return true;
        }
        const int fd = m_ctrl.load();
        if (fd < 0) {
            failLocal(kClosedCode, QStringLiteral("Connection closed"));
            return false;
        }
        const Wait w = waitFd(fd, POLLIN, ignoreStop);
        if (w != Wait::Ready) {
            // With ignoreStop the caller is already cleaning up, so silence now means the session
            // cannot be brought back into step, and it is closed.
            if (ignoreStop) {
                closeControl(0);
                failLocal(kStopCode, QStringLiteral("Timeout"));
                return false;
            }
            // Counted before interrupted() runs, because closing the session or aborting a
            // transfer there sets the counter back to 0, and a later count would be left over.
            if (reply.code != 0 || !text.isEmpty())
                ++m_staleReplies;  // half read: the rest arrives later
            else if (m_request.load() != Request::Connect)
                ++m_staleReplies;
            return interrupted(w);
        }
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            m_rx.append(buf, n);
            // Renewed with every piece received, so the time-out measures silence and not the
            // length of the reply.
            refreshDeadline();
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        closeControl(n == 0 ? platform::WSAECONNRESET : platform::socketErrorFromErrno(errno));
        failLocal(kClosedCode, QStringLiteral("Connection closed by the server"));
        return false;
    }
}

// Replies of commands that a stop left unanswered are read and dropped
// before the next command, so that no command takes another's reply. A
// server that stays silent for the whole time-out loses the session.
void FtpClient::drainStaleReplies()
{
    const qint64 saved = m_deadline;
    while (m_staleReplies > 0 && m_ctrl.load() >= 0) {
        // Each reply gets its own deadline, and 5 seconds if no time-out is set, so that the drain
        // cannot wait forever.
        m_deadline = monotonicMs() + (m_timeoutSec > 0 ? qint64(m_timeoutSec) * 1000 : 5000);
        Reply r;
        if (!readReply(r, true))
            break;
        // After a 1xx the same command still has its final reply to come, so the count stays.
        if (!isPreliminary(r.code))
            --m_staleReplies;
    }
    m_staleReplies = 0;
    // Bytes that arrived without being asked for (a late 226 after an abort);
    // none while a command sent ahead is owed its reply (they are that).
    for (int fd = m_owedReplies > 0 ? -1 : m_ctrl.load(); fd >= 0;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
            closeControl(n == 0 ? platform::WSAECONNRESET : platform::socketErrorFromErrno(errno));
            break;
        }
        m_rx.append(buf, n);
    }
    // These lines belong to no command; they are shown but do not change the stored result.
    while (m_owedReplies == 0 && m_rx.contains('\n')) {
        const qsizetype eol = m_rx.indexOf('\n');
        const QByteArray line = m_rx.left(eol).trimmed();
        m_rx.remove(0, eol + 1);
        if (onDisplay)
            onDisplay(QStringLiteral("< ") + QString::fromUtf8(line));
    }
    m_deadline = saved;
}

// Returns the final reply and passes over 1xx ones. True says only that a reply came, so callers
// must test its code.
bool FtpClient::exchange(const QByteArray &line, Reply &reply)
{
    if (!sendLine(line))
        return false;
    do {
        if (!readReply(reply))
            return false;
    } while (isPreliminary(reply.code));
    return true;
}

bool FtpClient::simpleCommand(Request r, const QByteArray &line)
{
    if (!begin(r))
        return finish(false);
    Reply reply;
    return finish(exchange(line, reply) && ftpReplySucceeded(reply.code));
}

// Tries the resolved addresses in turn until one connects; fd is then open and belongs to the
// caller. On false, error holds a socket error code, or -1 when the wait was stopped. The name
// lookup does not go through waitFd, so a stop takes effect only after it.
bool FtpClient::connectTo(const QByteArray &host, quint16 port, int &fd, int &error)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = AF_UNSPEC;
    addrinfo *list = nullptr;
    const int rc = ::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &list);
    if (rc != 0) {
        error = platform::socketErrorFromResolver(rc, errno);
        return false;
    }
    // Stands as the reason if not even a socket could be made for any address.
    error = platform::WSAECONNREFUSED;
    for (addrinfo *ai = list; ai; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            ::freeaddrinfo(list);
            return true;
        }
        if (errno == EINPROGRESS) {
            const Wait w = waitFd(fd, POLLOUT);
            if (w == Wait::Ready) {
                // Being writable only means that the attempt has ended; SO_ERROR tells whether it
                // worked.
                int soErr = 0;
                socklen_t len = sizeof soErr;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
                if (soErr == 0) {
                    ::freeaddrinfo(list);
                    return true;
                }
                error = platform::socketErrorFromErrno(soErr);
            } else {
                // A stop or time-out ends the whole search and does not move on to the next
                // address, as one deadline covers them all.
                closeFd(fd);
                ::freeaddrinfo(list);
                error = w == Wait::TimedOut ? platform::WSAETIMEDOUT : -1;  // -1: stopped
                return false;
            }
        } else {
            error = platform::socketErrorFromErrno(errno);
        }
        closeFd(fd);
    }
    ::freeaddrinfo(list);
    return false;
}

// ---- requests -----------------------------------------------------------------

bool FtpClient::open()
{
    if (!begin(Request::Connect))
        return finish(false);
    // An earlier session is ended first, which reports its close; without one this does nothing.
    closeControl(0);
    m_sessionAbort.store(false);
    bool okPort = false;
    int portNo = m_port.trimmed().toInt(&okPort);
    // An empty port or the service name "ftp" in any case means 21; anything else must be a number
    // from 1 to 65535.
    if (m_port.trimmed().isEmpty() || m_port.trimmed().compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0) {
        portNo = 21;
        okPort = true;
    }
    if (!okPort || portNo <= 0 || portNo > 65535) {
        failLocal(kConnectErrorCode, QStringLiteral("Invalid port \"%1\"").arg(m_port));
        return finish(false);
    }
    int fd = -1, error = 0;
    if (!connectTo(m_hostName.trimmed().toUtf8(), quint16(portNo), fd, error)) {
        if (error == -1) {  // stopped or timed out while connecting
            m_stop.store(false);
            setResult(kStopCode, kStopText);
            return finish(false);
        }
        if (error == platform::WSAETIMEDOUT) {
            setResult(kStopCode, kStopText);
            return finish(false);
        }
        failLocal(kConnectErrorCode, QStringLiteral("%1 (#%2)").arg(platform::socketErrorText(error)).arg(error));
        return finish(false);
    }
    // Sends short command lines at once instead of holding them back to be merged with later data.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_rx.clear();
    // readReply takes its socket from m_ctrl, so it has to be stored before the greeting is read,
    // and the buffer must hold nothing of the last session by then.
    m_ctrl.store(fd);
    Reply reply;
    // A server may send 120 first to say that it will be ready soon; the real greeting follows.
    do {
        if (!readReply(reply))
            return finish(false);
    } while (isPreliminary(reply.code));
    if (reply.code != 220) {
        closeControl(0);
        setResult(reply.code, reply.text);
        return finish(false);
    }
    return finish(true);
}

bool FtpClient::user()
{
    if (!begin(Request::User))
        return finish(false);
    Reply reply;
    if (!exchange("USER " + m_userName.toUtf8(), reply))
        return finish(false);
    // 230 means logged in without a password. The usual 331 also counts as success but leaves the
    // flag false, so that pass() sends PASS.
    m_loggedIn = reply.code == 230;
    return finish(ftpReplySucceeded(reply.code));
}

bool FtpClient::pass()
{
    if (!begin(Request::Pass))
        return finish(false);
    if (m_loggedIn)
        return finish(true);
    Reply reply;
    if (!exchange("PASS " + m_password.toUtf8(), reply))
        return finish(false);
    // 202 says that the command was not needed, which amounts to being logged in.
    m_loggedIn = reply.code == 230 || reply.code == 202;
    return finish(ftpReplySucceeded(reply.code));
}

bool FtpClient::quit()
{
    // A stop left from an earlier request is dropped, and the reply below is read with stops
    // ignored, so that the goodbye is not cut off.
    m_stop.store(false);
    if (!begin(Request::Quit))
        return finish(false);
    if (m_ctrl.load() < 0) {
        setResult(0, {});  // nothing to close: no reply, no failure
        return finish(true);
    }
    bool ok = sendLine("QUIT");
    Reply reply;
    while (ok) {
        if (!readReply(reply, true)) {
            ok = false;
            break;
        }
        if (!isPreliminary(reply.code))
            break;
    }
    // The connection is closed whatever the server answered, even when it did not answer at all.
    closeControl(0);
    return finish(ok && ftpReplySucceeded(reply.code));
}

bool FtpClient::cwd()
{
    const bool ok = simpleCommand(Request::Cwd, "CWD " + m_hostDirName.toUtf8());
    // Only an absolute path can be used again after a reconnect. After "CWD sub" the remembered
    // directory is empty, and reopenSession leaves the directory alone until an absolute one is
    // known.
    if (ok)
        m_sessionDir = m_hostDirName.startsWith(QLatin1Char('/')) ? m_hostDirName : QString();
    return ok;
}

bool FtpClient::pwd()
{
    if (!begin(Request::Pwd))
        return finish(false);
    Reply reply;
    if (!exchange("PWD", reply) || !ftpReplySucceeded(reply.code))
        return finish(false);
    // 257 "dir" with "" standing for one quote inside the name.
    const QByteArray &t = reply.text;
    const qsizetype q = t.indexOf('"');
    QByteArray path;
    if (q >= 0) {
        // The text 257 "/a""b" is current yields /a"b: the doubled quote adds one quote, the
        // single one ends the name.
        for (qsizetype i = q + 1; i < t.size(); ++i) {
            if (t[i] == '"') {
                if (i + 1 < t.size() && t[i + 1] == '"') {
                    path += '"';
                    ++i;
                    continue;
                }
                break;
            }
            path += t[i];
        }
    } else {
        // Without quotes the whole text after "257 " is taken as the path.
        path = t.mid(4).trimmed();
    }
    m_dirResult = QString::fromUtf8(path);
    m_sessionDir = m_dirResult.startsWith(QLatin1Char('/')) ? m_dirResult : QString();
    return finish(true);
}

bool FtpClient::mkd() { return simpleCommand(Request::Mkd, "MKD " + m_hostFileName.toUtf8()); }
bool FtpClient::rmd() { return simpleCommand(Request::Rmd, "RMD " + m_hostFileName.toUtf8()); }
bool FtpClient::dele() { return simpleCommand(Request::Dele, "DELE " + m_hostFileName.toUtf8()); }
// The raw command line is taken from m_localFileName.
bool FtpClient::quote() { return simpleCommand(Request::Quote, m_localFileName.toUtf8()); }

bool FtpClient::typeAscii()
{
    const bool ok = simpleCommand(Request::TypeAscii, "TYPE A");
    m_type = ok ? 'A' : 0;
    return ok;
}

bool FtpClient::typeBinary()
{
    const bool ok = simpleCommand(Request::TypeBinary, "TYPE I");
    m_type = ok ? 'I' : 0;
    return ok;
}

bool FtpClient::ren()
{
    if (!begin(Request::Ren))
        return finish(false);
    Reply reply;
    if (!exchange("RNFR " + m_hostFileName.toUtf8(), reply))
        return finish(false);
    // RNTO is valid only after the server has accepted the old name with 350. The new name is
    // taken from m_localFileName.
    if (reply.code != 350)
        return finish(false);
    return finish(exchange("RNTO " + m_localFileName.toUtf8(), reply) && ftpReplySucceeded(reply.code));
}

bool FtpClient::size()
{
    // Stays -1 unless a 213 with a number arrives, so an old size cannot pass for the new one.
    // "213 1048576" gives 1048576, the text after the first four characters.
    m_sizeResult = -1;
    if (!begin(Request::Size))
        return finish(false);
    Reply reply;
    if (!exchange("SIZE " + m_hostFileName.toUtf8(), reply) || reply.code != 213)
        return finish(false);
    bool ok = false;
    const qint64 v = reply.text.mid(4).trimmed().toLongLong(&ok);
    if (ok)
        m_sizeResult = v;
    return finish(ok);
}

bool FtpClient::feat()
{
    m_features.clear();
    m_featuresKnown = false;
    if (!begin(Request::Feat))
        return finish(false);
    Reply reply;
    if (!exchange("FEAT", reply))
        return finish(false);
    // A server without FEAT (500, 502) has none of them.
    m_featuresKnown = true;
    if (reply.code == 211)
        for (const QByteArray &line : reply.text.split('\n')) {
            const QByteArray entry = line.trimmed();
            if (entry.isEmpty() || std::isdigit(uchar(entry[0])))
                continue;  // the reply's own first and last lines
            // Just the first word is kept, in upper case, so " REST STREAM" is stored as "REST".
            m_features.insert(entry.left(entry.indexOf(' ') < 0 ? entry.size() : entry.indexOf(' ')).toUpper());
        }
    // The facts MLSD is read for, the permissions among them, which some
    // servers leave out unless asked; a refusal leaves the server's choice.
    if (m_features.contains("MLST")) {
        Reply opts;
        exchange("OPTS MLST type;size;modify;UNIX.mode;", opts);
        // The OPTS answer has overwritten the stored status and text, so those of FEAT are put
        // back.
        setResult(reply.code, reply.text);
    }
    return finish(reply.code == 211);
}

bool FtpClient::mfmt() { return sendMfmt(false); }
bool FtpClient::mfmtAhead() { return sendMfmt(true); }

// With ahead the command is sent and its reply only counted as owed, which saves waiting for a
// round trip. That reply is read later by begin, by the next readReply or by settle.
bool FtpClient::sendMfmt(bool ahead)
{
    // Tested before begin, so no request has been started and finish is not needed.
    if (!m_modificationTime.isValid()) {
        failLocal(501, QStringLiteral("No modification time"));
        return false;
    }
    if (!begin(Request::Mfmt))
        return finish(false);
    // MFMT takes its time in UTC, so the value is converted before it is formatted.
    const QByteArray stamp = m_modificationTime.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    const QByteArray line = "MFMT " + stamp + ' ' + m_hostFileName.toUtf8();
    if (ahead) {
        if (!sendLine(line))
            return finish(false);
        ++m_owedReplies;
        return finish(true);
    }
    Reply reply;
    return finish(exchange(line, reply) && reply.code == 213);
}

// ---- data connections --------------------------------------------------------

bool FtpClient::openDataConnection()
{
    // In passive mode the data connection stands when this returns. In active mode only m_listen
    // is open, and acceptDataConnection completes it once the transfer command has been sent.
    // Anything left from an earlier transfer is closed first.
    closeData();
    const int ctrl = m_ctrl.load();
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof peer;
    if (::getpeername(ctrl, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0) {
        failLocal(kClosedCode, QStringLiteral("Connection closed"));
        return false;
    }
    char host[NI_MAXHOST] = {};
    ::getnameinfo(reinterpret_cast<sockaddr *>(&peer), peerLen, host, sizeof host, nullptr, 0, NI_NUMERICHOST);

    if (m_passive) {
        Reply reply;
        int port = -1;
        if (m_epsv != 0) {
            if (!exchange("EPSV", reply))
                return false;
            if (reply.code == 229) {
                // 229 Entering Extended Passive Mode (|||port|)
                const qsizetype open = reply.text.indexOf('(');
                // The character after the bracket is the separator. "(|||6446|)" splits into three
                // empty parts, "6446" and ")", so the port is part 3.
                const char delim = open >= 0 && open + 1 < reply.text.size() ? reply.text[open + 1] : '|';
                const QList<QByteArray> parts = reply.text.mid(open + 1).split(delim);
                if (open >= 0 && parts.size() >= 4)
                    port = parts[3].toInt();
                m_epsv = 1;
            } else if (reply.code >= 500) {
                // A 5xx means the command is not supported; this is remembered for the session,
                // and PASV is used at once. A 4xx fails only this transfer and leaves EPSV to be
                // tried again.
                m_epsv = 0;
            } else {
                return false;
            }
        }
        if (m_epsv == 0) {
            if (!exchange("PASV", reply))
                return false;
            if (reply.code != 227)
                return false;
            // 227 Entering Passive Mode (h1,h2,h3,h4,p1,p2); the address is
            // that of the control connection (a server behind NAT often
            // names its private one, and naming another is a bounce).
            qsizetype i = 4;
            while (i < reply.text.size() && !std::isdigit(uchar(reply.text[i])))
                ++i;
            QList<QByteArray> nums;
            QByteArray cur;
            for (; i < reply.text.size(); ++i) {
                const char c = reply.text[i];
                if (std::isdigit(uchar(c))) {
                    cur += c;
                } else if (c == ',') {
                    nums << cur;
                    cur.clear();
                } else {
                    break;
                }
            }
            nums << cur;
            // The last two numbers are the high and low byte of the port: 19,137 gives 19 * 256 +
            // 137 = 5001. Any other count of numbers leaves the port at -1, which is refused
            // below.
            if (nums.size() == 6)
                port = nums[4].toInt() * 256 + nums[5].toInt();
        }
        if (port <= 0 || port > 65535) {
            failLocal(425, QStringLiteral("Can't open data connection: bad passive reply"));
            return false;
        }
        int error = 0;
        if (!connectTo(host, quint16(port), m_data, error)) {
            if (error == -1 || error == platform::WSAETIMEDOUT)
                return interrupted(error == -1 ? Wait::Stopped : Wait::TimedOut);
            failLocal(425, QStringLiteral("Can't open data connection: %1 (#%2)")
                               .arg(platform::socketErrorText(error)).arg(error));
            return false;
        }
        return true;
    }

    // Active: listen on the control connection's local address.
    sockaddr_storage local{};
    socklen_t localLen = sizeof local;
    ::getsockname(ctrl, reinterpret_cast<sockaddr *>(&local), &localLen);
    m_listen = ::socket(local.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The address was copied from the control connection, port included. Zero lets the system pick
    // a free port, which the second getsockname then reads back.
    if (local.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in &>(local).sin_port = 0;
    else
        reinterpret_cast<sockaddr_in6 &>(local).sin6_port = 0;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&local), localLen) != 0
        || ::listen(m_listen, 1) != 0) {
        failLocal(425, QStringLiteral("Can't open data connection: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        closeData();
        return false;
    }
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&local), &localLen);
    QByteArray line;
    if (local.ss_family == AF_INET) {
        const auto &a = reinterpret_cast<sockaddr_in &>(local);
        const quint32 ip = ntohl(a.sin_addr.s_addr);
        const quint16 p = ntohs(a.sin_port);
        // The port goes out as two bytes: 5001 becomes 19,137.
        line = QByteArray("PORT %1,%2,%3,%4,%5,%6");
        line = QString::fromLatin1(line).arg(ip >> 24).arg((ip >> 16) & 255).arg((ip >> 8) & 255)
                   .arg(ip & 255).arg(p >> 8).arg(p & 255).toLatin1();
    } else {
        char addr[INET6_ADDRSTRLEN] = {};
        const auto &a = reinterpret_cast<sockaddr_in6 &>(local);
        ::inet_ntop(AF_INET6, &a.sin6_addr, addr, sizeof addr);
        // The 2 is the protocol number that EPRT uses for IPv6.
        line = "EPRT |2|" + QByteArray(addr) + '|' + QByteArray::number(ntohs(a.sin6_port)) + '|';
    }
    Reply reply;
    if (!exchange(line, reply) || reply.code != 200) {
        closeData();
        return false;
    }
    return true;
}

bool FtpClient::acceptDataConnection()
{
    // In passive mode nothing listens and the connection already exists.
    if (m_listen < 0)
        return true;
    const Wait w = waitFd(m_listen, POLLIN);
    if (w != Wait::Ready)
        return interrupted(w);
    m_data = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // One transfer uses one connection, so the listener is closed as soon as it has been accepted.
    closeFd(m_listen);
    if (m_data < 0) {
        failLocal(425, QStringLiteral("Can't open data connection"));
        return false;
    }
    return true;
}

// ABOR for a running transfer: the data connection is closed, the replies
// to the transfer (426 or 226) and to ABOR (226 or 225) are read, up to the
// answer of a NOOP where only one came. A server
// that does not answer loses the session. The result of the request that
// was aborted stays.
void FtpClient::abortTransfer()
{
    // Must be read before closeData, which sets both descriptors to -1. With no data connection
    // there is no transfer to abort, and no ABOR is sent.
    const bool dataOpen = m_data >= 0 || m_listen >= 0;
    closeData();
    if (!dataOpen || m_ctrl.load() < 0)
        return;
    struct Keep
    {
        FtpClient *c;
        int code;
        QByteArray text;
        QString error;
        // Runs on each way out. The ABOR and NOOP replies pass through setResult, and this puts
        // back the result of the aborted request.
        ~Keep()
        {
            std::lock_guard lock(c->m_resultMutex);
            c->m_statusCode = code;
            c->m_lastResponse = text;
            c->m_errorMessage = error;
        }
    } keep{this, statusCode(), lastResponse().toUtf8(), errorMessage()};
    // The loops below read the transfer's own late reply. Were it still counted, the next drain
    // would wait for an answer that does not come.
    m_staleReplies = 0;
    if (!sendLine("ABOR"))
        return;
    // At most 5 seconds, however long the normal time-out: 60 s gives 5000 ms, 3 s gives 3000 ms.
    m_deadline = monotonicMs() + std::min<qint64>(m_timeoutSec > 0 ? m_timeoutSec * 1000 : 5000, 5000);
    Reply reply;
    bool aborted = false;  // a 426 came: the 225/226 after it is ABOR's own
    bool done = false;
    while (readReply(reply, true)) {
        aborted = aborted || reply.code == 426;
        if (reply.code == 225 || reply.code == 226 || reply.code >= 500) {
            done = true;
            break;
        }
    }
    if (!done || aborted || reply.code >= 500)
        return;
    // A 226 alone may be the finished transfer's, with ABOR's reply still on
    // its way, or ABOR's only reply. NOOP tells them apart without a wait:
    // whatever comes before its answer belongs to the abort.
    if (!sendLine("NOOP"))
        return;
    while (readReply(reply, true)) {
        if (reply.code != 225 && reply.code != 226 && reply.code != 426)
            break;
    }
}

// Runs one upload, download or listing: local source, type, data connection, REST, command, then
// the data loop and the final reply. An upload opens its source first, so a missing file costs no
// traffic. restAt is the offset to go on from, with 0 for the start.
bool FtpClient::transfer(Request r, const QByteArray &verb, bool upload, qint64 restAt,
                         QIODevice::OpenMode fileMode)
{
    if (!begin(r))
        return finish(false);
    // The source or target: the local stream, else the local file. A
    // download opens its file only once the server has agreed to send, so
    // that a refused RETR leaves an existing local file as it was.
    QIODevice *dev = nullptr;
    std::unique_ptr<QFile> file;
    auto openLocal = [&]() -> bool {
        {
            std::lock_guard lock(m_streamMutex);
            dev = m_localStream.get();
        }
        if (!dev) {
            file = std::make_unique<QFile>(m_localFileName);
            // Unbuffered, so that a full disk shows in the write itself and not unnoticed at the
            // close.
            if (!file->open(fileMode | QIODevice::Unbuffered)) {
                failLocal(kLocalErrorCode, QStringLiteral("Unable to open local file %1: %2")
                                               .arg(m_localFileName, file->errorString()));
                return false;
            }
            // The file made here is closed at the end of the transfer; a stream set by the caller
            // is left open.
            dev = file.get();
        } else if (!dev->isOpen() && !dev->open(fileMode)) {
            failLocal(kLocalErrorCode, QStringLiteral("Unable to open local stream"));
            return false;
        }
        if (upload && restAt > 0 && !dev->seek(restAt)) {
            failLocal(kLocalErrorCode, QStringLiteral("Unable to seek local file to %1").arg(restAt));
            return false;
        }
        return true;
    };
    if (upload && !openLocal())
        return finish(false);
    // Files are moved in binary whatever typeAscii() has set; listings use the type in force.
    if (r != Request::Dir && m_type != 'I') {
        Reply reply;
        if (!exchange("TYPE I", reply) || !ftpReplySucceeded(reply.code))
            return finish(false);
        m_type = 'I';
    }
    if (!openDataConnection())
        return finish(false);
    Reply reply;
    // REST applies to the command right after it, so nothing may be sent between the two.
    if (restAt > 0) {
        if (!exchange("REST " + QByteArray::number(restAt), reply))
            return finish(false);
        if (reply.code != 350) {
            closeData();
            return finish(false);
        }
    }
    QByteArray line = verb;
    if (!m_hostFileName.isEmpty())
        line += ' ' + m_hostFileName.toUtf8();
    if (!sendLine(line))
        return finish(false);
    if (!readReply(reply))
        return finish(false);
    // A final reply without a 1xx before it means that no data will follow.
    if (!isPreliminary(reply.code)) {
        closeData();
        // Nothing was moved: for a file transfer even a 4xx is a failure.
        if (r != Request::Dir && reply.code >= 400)
            return finish(false);
        return finish(ftpReplySucceeded(reply.code));
    }
    if (!acceptDataConnection())
        return finish(false);
    if (!upload && !openLocal()) {
        // The server has already begun to send, so the transfer has to be called off before the
        // session can be used again.
        abortTransfer();
        return finish(false);
    }

    const qint64 chunk = m_bufferSize;
    QByteArray buffer(chunk, Qt::Uninitialized);
    // Starts at the offset, so progress is reported as a position in the whole file and not as the
    // bytes moved now.
    qint64 count = restAt;
    bool finalSeen = false;   // the server's final reply came before the data ended
    Reply final;
    bool ok = true;
    for (;;) {
        pollfd fds[3] = {{m_data, short(upload ? POLLOUT : POLLIN), 0},
                         {m_ctrl.load(), POLLIN, 0},
                         {m_wake, POLLIN, 0}};
        // Tested on each round before the poll; a stop that comes after this test wakes the poll
        // through m_wake.
        if (m_stop.load())
            return finish(interrupted(Wait::Stopped));
        const qint64 left = msLeft();
        if (left == 0)
            return finish(interrupted(Wait::TimedOut));
        // Once the final reply is in, just the data socket is polled, so further control traffic
        // cannot wake the loop again and again.
        const int n = ::poll(fds, finalSeen ? 1 : 3, left < 0 ? -1 : int(left));
        if (n < 0 && errno != EINTR)
            return finish(interrupted(Wait::Failed));
        if (n <= 0)
            continue;
        if (!finalSeen && (fds[2].revents & POLLIN)) {
            quint64 v;
            [[maybe_unused]] ssize_t rr = ::read(m_wake, &v, sizeof v);
        }
        if (!finalSeen && fds[1].revents) {
            // The server spoke during the transfer: an error ends it at once.
            if (!readReply(final))
                return finish(false);
            if (!isPreliminary(final.code)) {
                // A 226 can overtake the last data, so a good final reply does not end the loop;
                // the data is read until its connection closes.
                finalSeen = true;
                if (final.code >= 400) {
                    closeData();
                    return finish(false);
                }
            }
        }
        if (!fds[0].revents)
            continue;
        if (upload) {
            const qint64 got = dev->read(buffer.data(), chunk);
            if (got < 0) {
                failLocal(kLocalErrorCode, QStringLiteral("Unable to read local file"));
                abortTransfer();
                return finish(false);
            }
            // The end of the local data: the loop is left and the data connection closed below.
            if (got == 0)
                break;
            qint64 sent = 0;
            while (sent < got) {
                const ssize_t w = ::send(m_data, buffer.constData() + sent, size_t(got - sent), MSG_NOSIGNAL);
                if (w > 0) {
                    sent += w;
                    continue;
                }
                if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
                    const Wait wt = waitFd(m_data, POLLOUT);
                    if (wt != Wait::Ready)
                        return finish(interrupted(wt));
                    continue;
                }
                // The server has dropped the data connection. Its reply, read below, gives the
                // reason, and ok makes the transfer fail even if that reply is a good one.
                closeData();
                ok = false;
                break;
            }
            if (!ok)
                break;
            count += got;
        } else {
            const ssize_t got = ::recv(m_data, buffer.data(), size_t(chunk), 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (got <= 0)
                break;  // the server ends the data with the connection
            // A short write counts as a failure too, since the missing bytes could not be fetched
            // again.
            if (dev->write(buffer.constData(), got) != got) {
                failLocal(kLocalErrorCode, QStringLiteral("Unable to write local file: %1").arg(dev->errorString()));
                abortTransfer();
                return finish(false);
            }
            count += got;
        }
        // Each moved chunk renews the deadline, so a long transfer does not time out while data
        // flows.
        refreshDeadline();
        if (onProgress)
            onProgress(count);
    }
    // For an upload the close marks the end of the file, and the server sends its final reply only
    // after it. It must therefore come before the read below.
    closeData();
    if (file)
        file->close();
    if (!finalSeen) {
        do {
            if (!readReply(final))
                return finish(false);
        } while (isPreliminary(final.code));
    } else {
        setResult(final.code, final.text);
    }
    // The test for 400 catches codes such as 452 that ftpReplySucceeded lets pass.
    return finish(ok && final.code < 400 && ftpReplySucceeded(final.code));
}

bool FtpClient::dir()
{
    return transfer(Request::Dir, "LIST", false, 0, QIODevice::WriteOnly);
}

bool FtpClient::mlsd()
{
    // Runs as Request::Dir like LIST, so it does not switch the transfer type.
    return transfer(Request::Dir, "MLSD", false, 0, QIODevice::WriteOnly);
}

bool FtpClient::get()
{
    return transfer(Request::Get, "RETR", false, 0, QIODevice::WriteOnly | QIODevice::Truncate);
}

bool FtpClient::restGet()
{
    qint64 at = m_resumeAt;
    // Without a stream the local file's length is the offset: 1000 bytes send REST 1000 and append
    // the rest. A missing file has size 0, so no REST is sent and the whole file comes.
    if (!localStream())
        at = QFile(m_localFileName).size();
    return transfer(Request::RestGet, "RETR", false, at, QIODevice::WriteOnly | QIODevice::Append);
}

bool FtpClient::put()
{
    return transfer(Request::Put, "STOR", true, 0, QIODevice::ReadOnly);
}

bool FtpClient::append()
{
    // Sends the local data from its start; the server adds it to the end of its file.
    return transfer(Request::Append, "APPE", true, 0, QIODevice::ReadOnly);
}

bool FtpClient::restPut()
{
    // transfer moves the local source to the same offset that REST names, so both sides go on at
    // one position. An offset of 0 makes it a plain STOR.
    return transfer(Request::RestPut, "STOR", true, m_resumeAt, QIODevice::ReadOnly);
}

} // namespace zb::ftp
