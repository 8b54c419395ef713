#include "testing/zbscan/ScanSession.h"

#include "tools/audit/engine/Site.h"
#include "tools/audit/engine/SiteSession.h"
#include "tools/audit/engine/uAuditDatas.h"

#include "platform/core/CorePath.h"

namespace zb::testing {

bool saveScanSession(TSite &Site, QString &Error)
{
    TDatas datas(zb::platform::corePath(), Site.SessionFolder);
    TSiteSessionBinding binding(Site, datas);
    if (binding.Session().SaveAndClean())
        return true;
    Error = binding.Messages().join(QLatin1Char('\n'));
    return false;
}

bool loadScanSession(TSite &Site, QString &Error)
{
    TDatas datas(zb::platform::corePath(), Site.SessionFolder);
    TSiteSessionBinding binding(Site, datas);
    if (binding.Session().LoadSession(QLatin1Char('.') + Site.SiteID()))
        return true;
    Error = binding.Messages().join(QLatin1Char('\n'));
    return false;
}

} // namespace zb::testing
