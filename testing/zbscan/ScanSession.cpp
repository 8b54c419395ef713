#include "testing/zbscan/ScanSession.h"

#include "tools/audit/engine/Site.h"

namespace zb::testing {

// The session files' writer comes with the session units of the engine;
// until they are in, zbscan reports that it kept no session.
bool saveScanSession(TSite &, QString &Error)
{
    Error = QStringLiteral("the session writer is not part of this build");
    return false;
}

} // namespace zb::testing
