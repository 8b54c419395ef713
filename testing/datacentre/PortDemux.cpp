#include "testing/datacentre/PortDemux.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zb::testing {

namespace {

// How long accepting pauses when accept() fails for want of descriptors or
// memory: the waiting connection would wake the loop again at once.
constexpr int kAcceptPauseMs = 100;
// Bytes held for each direction of a relayed connection; a side that does
// not take them is not read from meanwhile.
constexpr size_t kRelayBuffer = 65536;
// Connections taken from the queue in one turn, so a flood of them cannot
// keep the loop from serving the connections it holds.
constexpr int kAcceptBatch = 64;
// After the answer, what a client still sends (the rest of a body the
// server refused) is read and dropped for this long before the connection
// closes, so the client reads the answer instead of a reset.
constexpr int kLingerMs = 1000;
constexpr size_t kLingerBytes = size_t(64) << 20;
// Descriptors left to the rest of the process (the store, certificates,
// the internal servers' listening sockets).
constexpr rlim_t kDescriptorReserve = 64;

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Starts a connection to 127.0.0.1:port without waiting for it; *pending
// says it is still being made (writable once it is). -1 when it failed.
int connectLocal(quint16 port, bool *pending)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    *pending = false;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            ::close(fd);
            return -1;
        }
        *pending = true;
    }
    return fd;
}

// Answers a connection that has not reached the server, then ends it.
void answerAndClose(int client, const char *answer)
{
    [[maybe_unused]] auto n = ::send(client, answer, std::strlen(answer), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(client, SHUT_WR);
    ::close(client);
}

const char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char kHeadTooLong[] = "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Bytes on their way in one direction.
struct Pending
{
    std::string bytes;
    size_t sent = 0;

    size_t size() const { return bytes.size() - sent; }
    bool empty() const { return size() == 0; }
    void consumed(size_t n)
    {
        sent += n;
        if (sent == bytes.size()) {
            bytes.clear();
            sent = 0;
        }
    }
};

bool transient(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

struct PortDemux::Connection
{
    enum class Phase {
        FirstByte, // nothing read yet
        Head,      // the request head is arriving
        Body,      // the head is whole; a small body is arriving
        Waiting,   // the head is whole (and a small body); every server slot is taken
        Relay,     // bytes go both ways between the client and the server
        Linger,    // answered; what the client still sends is dropped
    };

    int client = -1;
    int server = -1;
    bool connecting = false; // the server connection is not made yet
    bool tls = false;
    Phase phase = Phase::FirstByte;
    Pending up;   // client -> server; in the head phases, the head itself
    Pending down; // server -> client
    size_t headScanned = 0; // head bytes searched for its end already
    size_t headEnd = 0;     // a whole plain head's length
    bool clientEnded = false;
    bool serverEnded = false;
    bool upShut = false; // the client's end of data passed on
    bool upDead = false; // the server takes no more of the request
    bool closed = false;
    Clock::time_point accepted;
    Clock::time_point lastMove;
    Clock::time_point waitingSince;
    Clock::time_point lingerSince;
    size_t lingered = 0;
    std::optional<Clock::time_point> requestSince; // a request's first byte, until the server answers
    // The body of a plain request: declared length (-1: none, or chunked),
    // chunked, and the body bytes that have come from the client so far.
    long long declared = -1;
    bool chunked = false;
    size_t bodyHave = 0;
    std::string tail; // the last bytes of a chunked body, for its end
    // Holds a slot of a kind that may not take them all: an upload (a plain
    // body still coming) or a TLS connection (its request unseen).
    enum class Held { Whole, Upload, Tls } held = Held::Whole;

    // Whether the whole request has come from the client (TLS: unknown).
    bool requestWhole() const
    {
        if (tls)
            return false;
        if (chunked)
            return tail.find("0\r\n\r\n") != std::string::npos;
        return declared < 0 || bodyHave >= size_t(declared);
    }
    // Body bytes that arrived: counted, and a chunked body's end looked for.
    void bodyArrived(const char *data, size_t n)
    {
        bodyHave += n;
        if (chunked) {
            tail.append(data, n);
            if (tail.size() > 16)
                tail.erase(0, tail.size() - 16);
        }
    }

    Clock::time_point deadline(const FrontLimits &limits) const
    {
        switch (phase) {
        case Phase::FirstByte:
            return accepted + Ms(limits.firstByteMs);
        case Phase::Head:
        case Phase::Body: // the whole request, not each byte, has its time
            return std::min(*requestSince + Ms(limits.requestMs), accepted + Ms(limits.connectionMs));
        case Phase::Waiting: { // the server's delay, and a body still to come
            Clock::time_point d = waitingSince + Ms(limits.requestMs);
            if (!requestWhole() && requestSince)
                d = std::min(d, *requestSince + Ms(limits.requestMs));
            return std::min(d, accepted + Ms(limits.connectionMs));
        }
        case Phase::Linger:
            return lingerSince + Ms(kLingerMs);
        case Phase::Relay:
            break;
        }
        Clock::time_point d = lastMove + Ms(limits.idleMs);
        if (requestSince)
            d = std::min(d, *requestSince + Ms(limits.requestMs));
        // The front cannot see where a TLS request ends (the server's
        // handshake bytes are no answer): a TLS connection has twice the
        // request time in all.
        if (tls)
            d = std::min(d, accepted + 2 * Ms(limits.requestMs));
        return std::min(d, accepted + Ms(limits.connectionMs));
    }

    // Whether the head is whole: an HTTP head ends with an empty line (a
    // bare LF is taken as a line end too), a TLS connection's first record
    // carries its length in its fourth and fifth bytes.
    bool headComplete()
    {
        const std::string &h = up.bytes;
        if (tls)
            return h.size() >= 5 && h.size() >= 5 + ((size_t(uchar(h[3])) << 8) | uchar(h[4]));
        const size_t from = headScanned > 3 ? headScanned - 3 : 0;
        headScanned = h.size();
        size_t end = h.find("\r\n\r\n", from);
        if (end != std::string::npos) {
            headEnd = end + 4;
            return true;
        }
        end = h.find("\n\n", from);
        if (end != std::string::npos)
            headEnd = end + 2;
        return end != std::string::npos;
    }

    // Reads what a whole plain head says of its body (a declared length or
    // a chunked body) and counts the body bytes that came with the head.
    void headDone()
    {
        if (tls)
            return;
        std::string head = up.bytes.substr(0, headEnd);
        std::transform(head.begin(), head.end(), head.begin(), [](char c) { return char(std::tolower(uchar(c))); });
        auto value = [&head](const char *name) -> std::optional<std::string> {
            const std::string key = std::string("\n") + name + ':';
            const size_t at = head.find(key);
            if (at == std::string::npos)
                return std::nullopt;
            const size_t from = at + key.size();
            return head.substr(from, head.find('\n', from) - from);
        };
        if (const auto coding = value("transfer-encoding"); coding && coding->find("chunked") != std::string::npos) {
            chunked = true;
        } else if (const auto length = value("content-length")) {
            // Only a plain number: the server answers anything else at once.
            const size_t a = length->find_first_not_of(" \t");
            const size_t b = length->find_last_not_of(" \t\r");
            const std::string digits = a == std::string::npos ? std::string() : length->substr(a, b - a + 1);
            if (!digits.empty() && digits.size() < 19
                && digits.find_first_not_of("0123456789") == std::string::npos)
                declared = std::stoll(digits);
        }
        bodyArrived(up.bytes.data() + headEnd, up.bytes.size() - headEnd);
    }

    // Whether request bytes are still to come from the client: a plain
    // request's body, or for TLS the request itself.
    bool bodyToCome() const { return tls || !requestWhole(); }

    // Whether the front reads the rest of the body before the hand-over: a
    // small body is read whole, so a client that trickles it holds no server
    // slot meanwhile; a longer one goes on to the server as it comes.
    bool bodyInFront(size_t limit) const
    {
        return !tls && !requestWhole() && (chunked || size_t(declared) <= limit) && bodyHave <= limit;
    }

    void close()
    {
        if (server >= 0)
            ::close(server);
        if (client >= 0)
            ::close(client);
        server = client = -1;
        closed = true;
    }
};

PortDemux::PortDemux(quint16 plainTarget, quint16 tlsTarget, FrontLimits limits)
    : m_plainTarget(plainTarget), m_tlsTarget(tlsTarget), m_limits(limits)
{
    m_limits.maxConnections = std::max(1, m_limits.maxConnections);
    m_limits.maxServed = std::max(1, m_limits.maxServed);
}

PortDemux::~PortDemux()
{
    stop();
}

bool PortDemux::start(quint16 port, QString *error)
{
    auto failed = [&](const char *what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
        return false;
    };
    // A held connection costs one descriptor, a served one three (the
    // client's, the relay's to the server, the server's own): hold no more
    // than the process may open, so the limit answers "busy" before accept()
    // and connect() start to fail.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        const rlim_t used = kDescriptorReserve + 2 * rlim_t(m_limits.maxServed);
        const rlim_t room = files.rlim_cur > used ? files.rlim_cur - used : 1;
        m_limits.maxConnections = int(std::min<rlim_t>(rlim_t(m_limits.maxConnections), std::max<rlim_t>(room, 1)));
    }
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listen < 0)
        return failed("socket");
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return failed("bind");
    if (::listen(m_listen, SOMAXCONN) != 0)
        return failed("listen");
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        return failed("pipe");
    m_thread = std::thread([this] { loop(); });
    return true;
}

void PortDemux::stop()
{
    if (m_wake[1] >= 0) {
        const char c = 'x';
        [[maybe_unused]] auto n = ::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int &fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    if (m_listen >= 0)
        ::close(m_listen);
    m_listen = -1;
}

void PortDemux::loop()
{
    std::vector<std::unique_ptr<Connection>> conns;
    std::deque<Connection *> waiting; // whole heads, oldest first
    std::vector<pollfd> fds;
    std::vector<char> buf(kRelayBuffer);
    Clock::time_point acceptPausedUntil{};
    // Slots are kept for new clients: plain requests whose body still comes
    // (a long upload, or a body trickled byte by byte) take at most half of
    // them, and together with TLS connections (whose requests the front
    // cannot see) at most three quarters. So whole plain requests always
    // find a quarter, TLS ones a quarter whatever the uploads do.
    const int uploadSlots = std::max(1, m_limits.maxServed / 2);
    const int sharedSlots = std::max(1, m_limits.maxServed - std::max(1, m_limits.maxServed / 4));
    int uploads = 0, tlsHeld = 0;
    auto releaseBodySlot = [&](Connection &c) {
        if (c.held == Connection::Held::Upload)
            --uploads;
        else if (c.held == Connection::Held::Tls)
            --tlsHeld;
        c.held = Connection::Held::Whole;
    };

    auto closeConn = [&](Connection &c, const char *answer = nullptr) {
        if (c.closed)
            return;
        releaseBodySlot(c);
        if (c.server >= 0)
            --m_served;
        if (answer && c.client >= 0) {
            answerAndClose(c.client, answer);
            c.client = -1;
        }
        c.close();
    };

    // Hands whole requests to the server while it has a slot free.
    auto admit = [&](Clock::time_point now) {
        for (auto it = waiting.begin(); it != waiting.end() && m_served.load() < m_limits.maxServed;) {
            Connection &c = **it;
            const Connection::Held held = c.tls ? Connection::Held::Tls
                : c.bodyToCome()                  ? Connection::Held::Upload
                                                  : Connection::Held::Whole;
            const bool full = (held != Connection::Held::Whole && uploads + tlsHeld >= sharedSlots)
                || (held == Connection::Held::Upload && uploads >= uploadSlots);
            if (!c.closed && full) {
                ++it; // keeps its place; a request behind it may go first
                continue;
            }
            const bool body = held == Connection::Held::Upload;
            it = waiting.erase(it);
            if (c.closed)
                continue;
            const quint16 target = c.tls ? m_tlsTarget : m_plainTarget;
            c.server = connectLocal(target, &c.connecting);
            if (c.server < 0) {
                closeConn(c, c.tls ? nullptr : kBusy);
                continue;
            }
            ++m_served;
            c.held = held;
            if (held == Connection::Held::Upload)
                ++uploads;
            else if (held == Connection::Held::Tls)
                ++tlsHeld;
            c.phase = Connection::Phase::Relay;
            c.lastMove = now;
            // A plain request keeps the time it had from its first byte; a
            // TLS connection's request is still to come in its handshake.
            if (c.tls)
                c.requestSince = now;
            else if (!body)
                c.requestSince.reset();
        }
    };

    auto acceptSome = [&](Clock::time_point now) {
        for (int i = 0; i < kAcceptBatch; ++i) {
            int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return;
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                ++m_acceptFailures;
                acceptPausedUntil = now + Ms(kAcceptPauseMs);
                return;
            }
            if (int(conns.size()) >= m_limits.maxConnections) {
                ++m_refused;
                answerAndClose(client, kBusy);
                continue;
            }
            auto c = std::make_unique<Connection>();
            c->client = client;
            c->accepted = c->lastMove = now;
            conns.push_back(std::move(c));
        }
    };

    // Reads what the client sent while its request head is arriving.
    auto readHead = [&](Connection &c, Clock::time_point now) {
        const ssize_t n = ::recv(c.client, buf.data(), buf.size(), 0);
        if (n < 0) {
            if (!transient(errno))
                closeConn(c);
            return;
        }
        if (n == 0) { // gone before its request was whole
            closeConn(c);
            return;
        }
        if (c.phase == Connection::Phase::FirstByte) {
            c.tls = uchar(buf[0]) == 0x16;
            if ((c.tls ? m_tlsTarget : m_plainTarget) == 0) {
                closeConn(c);
                return;
            }
            c.phase = Connection::Phase::Head;
            c.requestSince = now;
        }
        c.up.bytes.append(buf.data(), size_t(n));
        c.lastMove = now;
        if (c.phase == Connection::Phase::Body) {
            c.bodyArrived(buf.data(), size_t(n));
        } else if (c.headComplete()) {
            c.headDone();
            c.phase = Connection::Phase::Body;
        } else if (c.up.bytes.size() > size_t(m_limits.maxHeadBytes)) {
            closeConn(c, c.tls ? nullptr : kHeadTooLong);
            return;
        }
        if (c.phase == Connection::Phase::Body && !c.bodyInFront(size_t(std::max(0, m_limits.bodyInFrontBytes)))) {
            c.phase = Connection::Phase::Waiting;
            c.waitingSince = now;
            waiting.push_back(&c);
        }
    };

    // Reads from one side into the other side's queue; false when the
    // connection failed.
    auto pull = [&](int from, Pending &into, bool &ended) {
        const size_t room = kRelayBuffer - std::min(kRelayBuffer, into.size());
        const ssize_t n = ::recv(from, buf.data(), std::max<size_t>(room, 1), 0);
        if (n < 0)
            return transient(errno);
        if (n == 0)
            ended = true;
        else
            into.bytes.append(buf.data(), size_t(n));
        return true;
    };
    auto push = [&](int to, Pending &from) {
        const ssize_t n = ::send(to, from.bytes.data() + from.sent, from.size(), MSG_NOSIGNAL);
        if (n < 0)
            return transient(errno);
        from.consumed(size_t(n));
        return true;
    };

    auto relay = [&](Connection &c, short clientEvents, short serverEvents, Clock::time_point now) {
        if (clientEvents & POLLERR) {
            closeConn(c);
            return;
        }
        if (c.connecting) {
            if (!serverEvents)
                return;
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(c.server, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) {
                closeConn(c, c.tls ? nullptr : kBusy);
                return;
            }
            c.connecting = false;
        }
        // A server that stops reading (it resets a connection whose body it
        // refused) may still have answered: the rest of the request is
        // dropped, and what comes from the server still goes to the client.
        auto serverDeaf = [&c] {
            c.upDead = true;
            c.up = Pending();
        };
        bool ok = true;
        if (clientEvents & (POLLIN | POLLHUP) && !c.clientEnded) {
            const size_t before = c.up.size();
            ok = pull(c.client, c.up, c.clientEnded);
            if (c.up.size() > before) {
                const size_t added = c.up.size() - before;
                c.bodyArrived(c.up.bytes.data() + c.up.bytes.size() - added, added);
                if (c.held == Connection::Held::Upload && c.requestWhole())
                    releaseBodySlot(c);
                c.lastMove = now;
                if (!c.requestSince)
                    c.requestSince = now;
            }
            if (c.upDead)
                c.up = Pending();
        }
        if (ok && serverEvents & POLLOUT && !c.up.empty() && !push(c.server, c.up))
            serverDeaf();
        if (ok && c.clientEnded && c.up.empty() && !c.upShut && !c.upDead) {
            ::shutdown(c.server, SHUT_WR);
            c.upShut = true;
        }
        // A reset server still gives what it sent before the error.
        if (ok && serverEvents & (POLLIN | POLLHUP | POLLERR) && !c.serverEnded) {
            const size_t before = c.down.size();
            if (!pull(c.server, c.down, c.serverEnded)) {
                c.serverEnded = true;
                serverDeaf();
            }
            if (c.down.size() > before) {
                c.lastMove = now;
                // An interim answer ("100 Continue") does not end the time
                // the rest of the request has.
                const std::string &d = c.down.bytes;
                const bool interim = d.size() - c.down.sent >= 10 && d.compare(c.down.sent, 5, "HTTP/") == 0
                    && d[c.down.sent + 9] == '1';
                if (c.requestWhole() || !interim)
                    c.requestSince.reset();
            }
        }
        if (ok && clientEvents & POLLOUT && !c.down.empty())
            ok = push(c.client, c.down);
        // The answer has gone out whole once the server ended and nothing
        // of it is left here.
        if (!ok || (c.serverEnded && c.down.empty() && c.clientEnded)) {
            closeConn(c);
        } else if (c.serverEnded && c.down.empty()) {
            ::close(c.server);
            c.server = -1;
            --m_served;
            ::shutdown(c.client, SHUT_WR);
            c.phase = Connection::Phase::Linger;
            c.lingerSince = now;
        }
    };

    auto linger = [&](Connection &c) {
        const ssize_t n = ::recv(c.client, buf.data(), buf.size(), 0);
        if (n > 0)
            c.lingered += size_t(n);
        if (n == 0 || (n < 0 && !transient(errno)) || c.lingered > kLingerBytes)
            closeConn(c);
    };

    for (;;) {
        Clock::time_point now = Clock::now();
        admit(now);

        // The poll set: the stop pipe, the listening socket (left out while
        // accepting pauses), then a client and a server slot per connection.
        // A side with nothing to wait for is left out (fd -1), so that its
        // hang-up does not wake the loop again and again.
        fds.clear();
        fds.push_back({m_wake[0], POLLIN, 0});
        const bool accepting = now >= acceptPausedUntil;
        fds.push_back({accepting ? m_listen : -1, POLLIN, 0});
        Clock::time_point next = now + std::chrono::hours(1);
        if (!accepting)
            next = acceptPausedUntil;
        for (const auto &cp : conns) {
            const Connection &c = *cp;
            short ce = 0, se = 0;
            switch (c.phase) {
            case Connection::Phase::FirstByte:
            case Connection::Phase::Head:
            case Connection::Phase::Body:
            case Connection::Phase::Linger:
                ce = POLLIN;
                break;
            case Connection::Phase::Waiting:
                break;
            case Connection::Phase::Relay:
                if (!c.clientEnded && c.up.size() < kRelayBuffer && !c.connecting)
                    ce |= POLLIN;
                if (!c.down.empty())
                    ce |= POLLOUT;
                if (c.connecting) {
                    se = POLLOUT;
                } else {
                    if (!c.serverEnded && c.down.size() < kRelayBuffer)
                        se |= POLLIN;
                    if (!c.up.empty())
                        se |= POLLOUT;
                }
                break;
            }
            fds.push_back({ce ? c.client : -1, ce, 0});
            fds.push_back({se ? c.server : -1, se, 0});
            next = std::min(next, c.deadline(m_limits));
        }
        const auto wait = std::chrono::duration_cast<Ms>(next - now).count() + 1;
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), int(std::clamp<qint64>(wait, 0, 3600000)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break; // stopping
        now = Clock::now();
        const size_t polled = conns.size();
        for (size_t i = 0; i < polled; ++i) {
            Connection &c = *conns[i];
            const short ce = fds[2 + 2 * i].revents;
            const short se = fds[3 + 2 * i].revents;
            if (c.closed || !(ce | se))
                continue;
            if (c.phase == Connection::Phase::Relay)
                relay(c, ce, se, now);
            else if (c.phase == Connection::Phase::Linger)
                linger(c);
            else
                readHead(c, now);
        }
        if (fds[1].revents & POLLIN)
            acceptSome(now);

        // Connections out of time; the slots they free go to the queue before
        // a queued request is given up on.
        for (size_t i = 0; i < polled; ++i) {
            Connection &c = *conns[i];
            if (!c.closed && c.phase != Connection::Phase::Waiting && now >= c.deadline(m_limits))
                closeConn(c);
        }
        admit(now);
        for (Connection *c : waiting) {
            if (!c->closed && now >= c->deadline(m_limits))
                closeConn(*c, c->tls ? nullptr : kBusy);
        }
        // Connections still queued keep their place; closed ones are dropped
        // from the queue before the list lets them go.
        waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [](Connection *c) { return c->closed; }),
                      waiting.end());
        conns.erase(std::remove_if(conns.begin(), conns.end(), [](const auto &c) { return c->closed; }), conns.end());
        m_active = int(conns.size());
    }
    for (auto &c : conns)
        closeConn(*c);
    m_active = 0;
}

} // namespace zb::testing
