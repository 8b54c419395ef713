// Bounded randomized runs of the fuzz entry points, and of the client
// against a server answering with damaged replies: every input gives a
// result or the documented error, never a crash. Fixed seeds.
#include "tests/shared/http/FuzzTargets.h"

#include "shared/http/uHTTP.h"

#include "testing/httpserver/RawReplyServer.h"

#include <QtCore/QBuffer>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Inputs built from pieces that matter to the parsers, mutated, mixed with
// random bytes.
std::vector<std::string> inputs(unsigned seed, int count, const std::vector<std::string> &seeds)
{
    static const char *const pieces[] = {"http://", "https:", "//", "/", "..", ".", "?", "#", "@", ":", "[", "]",
                                         "%", "%2", " ", "\r\n", "\n", ";", ",", "=", "-", "+0200", "GMT", "Nov",
                                         "Sun,", "06", "1994", "08:49:37", "*", "<local>", "Content-Range: bytes ",
                                         "Set-Cookie: ", "0-", "/1234", "\xff", "\x00", "99999", "255."};
    std::mt19937 rng(seed);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        std::string s = seeds[rng() % seeds.size()];
        const int edits = static_cast<int>(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
            switch (rng() % 4) {
            case 0: s.insert(at, pieces[rng() % std::size(pieces)]); break;
            case 1:
                if (!s.empty())
                    s.erase(at == s.size() ? at - 1 : at, 1 + rng() % 4);
                break;
            case 2: s.insert(at, 1, static_cast<char>(rng() % 256)); break;
            default:
                if (!s.empty())
                    s[rng() % s.size()] = static_cast<char>(rng() % 256);
            }
        }
        out.push_back(s);
    }
    return out;
}

void run(int (*target)(const std::uint8_t *, std::size_t), unsigned seed, const std::vector<std::string> &seeds)
{
    for (const std::string &s : inputs(seed, 3000, seeds))
        target(reinterpret_cast<const std::uint8_t *>(s.data()), s.size());
}

} // namespace

TEST(FuzzSmoke, DatesAddressesAndHeaderLines)
{
    run(fuzzHttpDates, 1, {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994 +0200", "", "06-Nov-94"});
    run(fuzzAddresses, 2, {"http://a/b/c/d;p?q\n../g", "http://u:p@h:80/x?y#z\n//g", "mailto:x@y\nz",
                           "*.a.com;<local>\nwww.a.com", "[::1]:8080/p\n?q"});
    run(fuzzHeaderLines, 3, {"Location: /a\nContent-Range: bytes 0-1/2\nDate: Sun, 06 Nov 1994 08:49:37 GMT",
                             "sid=1; path=/; expires=x; secure", "Content-Length: 12\n\n"});
}

TEST(FuzzSmoke, ClientSurvivesDamagedReplies)
{
    zb::testing::RawReplyServer server;
    const std::vector<std::string> replies = inputs(
        4, 25,
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
         "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "HTTP/1.0 404 Not Found\r\nSet-Cookie: a=b; path=/\r\n\r\n"});
    TTimedHttpCli cli;
    QBuffer body;
    body.open(QIODevice::ReadWrite);
    cli.RcvdStream = &body;
    for (const std::string &reply : replies) {
        server.setAnswer(QByteArray::fromStdString(reply));
        cli.URL = server.baseUrl() + QStringLiteral("/r");
        const quint8 result = cli.TimedGet(3000);
        EXPECT_LE(result, 1);
        EXPECT_EQ(cli.State(), THttpState::httpReady);
    }
}
