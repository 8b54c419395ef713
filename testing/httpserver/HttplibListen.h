#pragma once
// Starts a bound server's accept loop on a thread and returns once the loop
// runs. The server library ignores a stop() that comes before its loop has
// begun, and the loop then waits in accept() for ever; waiting here makes a
// stop right after a start (a test that never uses one of its servers, a
// loaded machine) always end the thread.

#include <httplib.h>

#include <chrono>
#include <thread>

namespace zb::testing {

inline std::thread startListening(httplib::Server &server)
{
    std::thread listener([&server] { server.listen_after_bind(); });
    // Bounded: a loop that fails at once never reports running.
    for (int i = 0; i < 10000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return listener;
}

} // namespace zb::testing
