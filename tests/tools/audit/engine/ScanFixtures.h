#pragma once
// Options of the headless scans in the engine's tests: short time-outs.

#include "testing/zbscan/HeadlessScan.h"

namespace zb::audit::test {

inline zb::testing::HeadlessScanOptions optionsFor(const QString &url, const QString &siteId, int retries = 2)
{
    zb::testing::HeadlessScanOptions o;
    o.url = url;
    o.siteId = siteId;
    o.threads = 4;
    o.host.Timeout = 1;
    o.host.RetriesCount = retries;
    return o;
}

} // namespace zb::audit::test
