/*
 * Checks the translation of errno values, resolver results and libcurl codes into Winsock-style
 * numbers, and the texts given for those numbers and for HRESULT values. Two tests walk through
 * inputs with their expected numbers. Another provokes a real refused connection, so that libcurl
 * supplies both the result code and the OS errno that the mapping takes. The last one ties the
 * halves together by asking for the text of the numbers the errno mapping yields.
 */
#include "platform/errors/ErrorTable.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zb::platform;

TEST(ErrorTable, ErrnoAndResolverCodes)
{
    // Inputs may share a number: EPIPE and ECONNRESET both give 10054.
    const struct
    {
        int error;
        int code;
    } errnos[] = {
        {0, 0},
        {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061},
        {ECONNRESET, 10054},
        {EPIPE, 10054},
        {ECONNABORTED, 10053},
        {ENETUNREACH, 10051},
        {EHOSTUNREACH, 10065},
        {EADDRINUSE, 10048},
        {EWOULDBLOCK, 10035},
        {ENOENT, 10053}, // no socket meaning
    };
    for (const auto &c : errnos)
        EXPECT_EQ(socketErrorFromErrno(c.error), c.code) << c.error;

    EXPECT_EQ(socketErrorFromResolver(0), 0);
    EXPECT_EQ(socketErrorFromResolver(EAI_NONAME), WSAHOST_NOT_FOUND);
    EXPECT_EQ(socketErrorFromResolver(EAI_NODATA), WSANO_DATA);
    EXPECT_EQ(socketErrorFromResolver(EAI_AGAIN), WSATRY_AGAIN);
    EXPECT_EQ(socketErrorFromResolver(EAI_FAIL), WSANO_RECOVERY);
    // EAI_SYSTEM says only that the reason is in errno, so the second argument decides the answer
    // here.
    EXPECT_EQ(socketErrorFromResolver(EAI_SYSTEM, ETIMEDOUT), WSAETIMEDOUT);
}

TEST(ErrorTable, CurlCodes)
{
    const struct
    {
        int curl;
        // The OS errno, 0 when there is none. It refines the curl code: CURLE_COULDNT_CONNECT
        // alone gives 10061, with EHOSTUNREACH it gives 10065.
        long os;
        int code;
    } cases[] = {
        {CURLE_OK, 0, 0},
        {CURLE_COULDNT_RESOLVE_HOST, 0, 11001},
        {CURLE_COULDNT_RESOLVE_PROXY, 0, 11001},
        {CURLE_OPERATION_TIMEDOUT, 0, 10060},
        {CURLE_COULDNT_CONNECT, 0, 10061},
        {CURLE_COULDNT_CONNECT, EHOSTUNREACH, 10065},
        {CURLE_COULDNT_CONNECT, ENETUNREACH, 10051},
        {CURLE_RECV_ERROR, 0, 10054},
        {CURLE_SEND_ERROR, ECONNABORTED, 10053},
        {CURLE_GOT_NOTHING, 0, 10054},
        {CURLE_ABORTED_BY_CALLBACK, 0, 10053},
        {CURLE_SSL_CONNECT_ERROR, 0, 10053},
    };
    for (const auto &c : cases)
        EXPECT_EQ(socketErrorFromCurl(c.curl, c.os), c.code) << c.curl << " " << c.os;
}

TEST(ErrorTable, RefusedLocalConnectionThroughCurl)
{
    // A port that was just free: nothing listens there.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    // The zeroed port makes bind choose a free one; getsockname below writes the choice back into
    // addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    ::close(probe);

    CURL *curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps a proxy from the environment out of the way, which would otherwise be contacted in
    // place of the closed port.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    const CURLcode rc = curl_easy_perform(curl);
    long osErrno = 0;
    // Read before the cleanup, since the handle that holds the errno is gone afterwards.
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    curl_easy_cleanup(curl);
    EXPECT_EQ(rc, CURLE_COULDNT_CONNECT);
    const int code = socketErrorFromCurl(rc, osErrno);
    EXPECT_EQ(code, WSAECONNREFUSED);
    EXPECT_EQ(socketErrorText(code), QStringLiteral("Connection refused"));
}

TEST(ErrorTable, Texts)
{
    EXPECT_EQ(socketErrorText(10060), QStringLiteral("Connection timed out"));
    EXPECT_EQ(socketErrorText(11001), QStringLiteral("Host not found"));
    EXPECT_EQ(socketErrorText(11004), QStringLiteral("Valid name, no data record of requested type"));
    EXPECT_EQ(socketErrorText(10054), QStringLiteral("Connection reset by peer"));
    EXPECT_EQ(socketErrorText(12345), QStringLiteral("Unknown Error"));
    // Every number the table produces has a text of its own.
    for (int e = 0; e < 200; ++e) {
        // The range starts at 0, so the number for success needs a text too.
        const int code = socketErrorFromErrno(e);
        EXPECT_NE(socketErrorText(code), QStringLiteral("Unknown Error")) << e;
    }

    EXPECT_EQ(hresultText(std::int32_t(0x80040154u)), QStringLiteral("Class not registered"));
    EXPECT_EQ(hresultText(std::int32_t(0x80004002u)), QStringLiteral("No such interface supported"));
    EXPECT_EQ(hresultText(std::int32_t(0x80004005u)), QStringLiteral("Unspecified error"));
    // An unlisted value falls back to its eight hex digits. As an int32 it is negative, yet the
    // text shows the unsigned form.
    EXPECT_EQ(hresultText(std::int32_t(0x8004ABCDu)), QStringLiteral("Error 0x8004ABCD"));
}
