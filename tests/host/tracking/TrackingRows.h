#pragma once
// The data module's lists the tracking set-up works on, opened empty, and a
// row appended to one of them, for the tests of the engine and the windows.

#include "host/datas/HostServices.h"
#include "host/datas/uDatas.h"

#include <memory>
#include <utility>

namespace zb::host::testing {

inline std::unique_ptr<TDatas> OpenTrackingDatas()
{
    THostSettings s = DefaultHostSettings();
    s.User.UserName = QStringLiteral("u");
    auto d = std::make_unique<TDatas>(s);
    d->LoadPages();
    d->LoadLocal();
    d->LoadPageGroups();
    return d;
}

// Values as text; the fields convert them.
inline void AppendRow(zb::dataset::DataSet &Set, const QList<std::pair<const char *, QString>> &Values)
{
    TMasterLinkOff off(Set);
    Set.Append();
    for (const auto &[field, value] : Values)
        Set.FieldByName(QLatin1String(field))->SetAsString(value);
    Set.Post();
}

} // namespace zb::host::testing
