#pragma once
// bindLocal() binds a server with a deep accept queue; startListening()
// starts a bound server's accept loop on a thread and returns once the loop
// runs. The server library ignores a stop() that comes before its loop has
// begun, and the loop then waits in accept() for ever; waiting here makes a
// stop right after a start (a test that never uses one of its servers, a
// loaded machine) always end the thread.

#include <httplib.h>

#include <chrono>
#include <memory>
#include <thread>

namespace zb::testing {

// Binds the server to 127.0.0.1:port (0: an ephemeral port) and answers the
// port, or -1. The server library listens with a backlog of 5 (compiled into
// it, so no definition of ours changes it): when more clients connect at once
// than its accept thread takes in time, the kernel drops their SYNs and each
// such client waits out a one-second retransmission. So the listening socket
// is given the system's full queue here.
inline int bindLocal(httplib::Server &server, int port = 0)
{
    auto listening = std::make_shared<socket_t>(INVALID_SOCKET);
    server.set_socket_options([listening](socket_t sock) {
        httplib::default_socket_options(sock);
        *listening = sock;
    });
    const int bound = port != 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1)
                                : server.bind_to_any_port("127.0.0.1");
    // listen() again on a listening socket sets its backlog anew.
    if (bound > 0 && *listening != INVALID_SOCKET)
        ::listen(*listening, SOMAXCONN);
    return bound;
}

inline std::thread startListening(httplib::Server &server)
{
    std::thread listener([&server] { server.listen_after_bind(); });
    // Bounded: a loop that fails at once never reports running.
    for (int i = 0; i < 10000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return listener;
}

} // namespace zb::testing
