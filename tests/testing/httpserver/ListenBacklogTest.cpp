// The test HTTP server's listening socket takes a burst of connections: with
// the server library's own backlog of 5, a burst of clients connecting at
// once (the benchmark's eight, a test's parallel clients) overflows the
// accept queue, the kernel drops SYNs, and a client waits out a one-second
// retransmission.
#include "testing/httpserver/TestHttpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// The backlog of the process's listening socket on 127.0.0.1:port (TCP_INFO
// of a listening socket reports it as tcpi_sacked), or -1 when none listens.
int listenBacklog(quint16 port)
{
    int backlog = -1;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (const dirent *e = ::readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        int listening = 0;
        socklen_t len = sizeof listening;
        sockaddr_in addr{};
        socklen_t alen = sizeof addr;
        if (fd <= 2 || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &alen) != 0 || addr.sin_family != AF_INET
            || ntohs(addr.sin_port) != port)
            continue;
        tcp_info info{};
        socklen_t ilen = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &ilen) == 0)
            backlog = int(info.tcpi_sacked);
    }
    ::closedir(dir);
    return backlog;
}

} // namespace

TEST(TestHttpServer, ListensWithABacklogForABurstOfClients)
{
    zb::testing::TestHttpServer server;
    ASSERT_TRUE(server.isListening());
    EXPECT_GE(listenBacklog(server.port()), 128);
}
