/*
 * Gathers the host's settings and reads or writes a few of its registry values. ReadHostSettings
 * starts from the built-in defaults and replaces them with a provider's answers when all five
 * required ones arrive. The resulting THostSettings carries the key paths that the registry
 * functions open, so it has to be filled before they are called. The two plug-in functions share
 * PluginValueName, which keeps reading and writing on the same value.
 */
#include "host/core/HostSettings.h"

#include "platform/com/ComServer.h"
#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"

namespace zb::host {

using zb::platform::RegRoot;

THostSettings DefaultHostSettings()
{
    THostSettings s;
    s.CorePath = zb::platform::corePath();
    s.RegVistrelRoot = QStringLiteral("Software\\Zembra");
    s.RegCore = s.RegVistrelRoot + QStringLiteral("\\Core");
    s.RegProjects = s.RegVistrelRoot + QStringLiteral("\\Projects");
    s.RegUser = s.RegVistrelRoot + QStringLiteral("\\User");
    s.LastProfile = QStringLiteral("default");
    return s;
}

THostSettings ReadHostSettings()
{
    THostSettings s = DefaultHostSettings();
    // An instance that is already running is preferred; one is created only when none is found.
    zb::com::ComPtr<ITavrinProvider> provider;
    if (FAILED(zb::com::GetActiveObject(CLASS_TavrinProvider, provider)) || !provider) {
        if (FAILED(zb::com::CoCreateInstance(CLASS_TavrinProvider, provider)) || !provider)
            return s;
    }
    // Filled as a copy, so a failure halfway through the chain leaves s with its defaults and no
    // mixture is returned.
    THostSettings p = s;
    if (SUCCEEDED(provider->Get_CorePath(&p.CorePath)) && SUCCEEDED(provider->Get_RegVistrelRoot(&p.RegVistrelRoot))
        && SUCCEEDED(provider->Get_RegCore(&p.RegCore)) && SUCCEEDED(provider->Get_RegProjects(&p.RegProjects))
        && SUCCEEDED(provider->Get_RegUser(&p.RegUser))) {
        p.FromProvider = true;
        // A missing profile name does not reject the provider. It is settled here because the next
        // call reads the profile of that name.
        if (FAILED(provider->Get_LastProfile(&p.LastProfile)))
            p.LastProfile = s.LastProfile;
        provider->ReadVistrelProfile(p.LastProfile, &p.General);
        provider->ReadUser(&p.User);
        return p;
    }
    return s;
}

int WorkerCount(const THostConfiguration &general)
{
    // Zero and negative values give 5; a setting of 8 gives 8.
    return general.MaxConnections > 0 ? general.MaxConnections : 5;
}

QString PluginValueName(const QUuid &classId)
{
    // The 38 characters of the braced form lose two braces and four hyphens, which leaves 32
    // digits.
    QString digits = zb::com::guidToString(classId);
    digits.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
    return QStringLiteral("Plugin") + digits;
}

QString ReadPluginRegValue(const THostSettings &s, const QUuid &classId)
{
    try {
        auto key = zb::platform::openRegKey(RegRoot::CurrentUser, s.RegProjects, false);
        if (!key.isValid())
            return {};
        return key.readString(PluginValueName(classId));
    } catch (const std::exception &) {
        return {};
    }
}

void WritePluginRegValue(const THostSettings &s, const QUuid &classId, const QString &value)
{
    auto key = zb::platform::openRegKey(RegRoot::CurrentUser, s.RegProjects, true);
    const QString name = PluginValueName(classId);
    // The existence test comes first so that a missing value is still written when the new text is
    // empty. A stored "Abc" is kept when "ABC" is passed.
    if (key.valueExists(name) && key.readString(name).compare(value, Qt::CaseInsensitive) == 0)
        return;
    key.writeString(name, value);
}

QString ReadRevisionName(const THostSettings &s)
{
    try {
        auto key = zb::platform::openRegKey(RegRoot::CurrentUser, s.RegCore, false);
        return key.isValid() ? key.readString(QStringLiteral("Revision_Name")) : QString();
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace zb::host
