#pragma once
// Options of the headless scans in the engine's tests. The time-out is
// generous, so that a loaded machine never turns a page into a time-out;
// a test that waits for one sets a short time-out and a longer stall.

#include "testing/zbscan/HeadlessScan.h"

namespace zb::audit::test {

inline zb::testing::HeadlessScanOptions optionsFor(const QString &url, const QString &siteId, int retries = 2,
                                                   int timeoutSeconds = 30)
{
    zb::testing::HeadlessScanOptions o;
    o.url = url;
    o.siteId = siteId;
    o.threads = 4;
    o.host.Timeout = timeoutSeconds;
    o.host.RetriesCount = retries;
    return o;
}

} // namespace zb::audit::test
