#pragma once
// What the host reads of its configuration: the core path and registry keys
// (from the host-configuration provider when it can be created, else the
// suite's defaults), the current general settings record and the user's
// identity; and the host's per-plug-in and revision values in the registry.

#include "shared/zbcommon/tavrin_TLB.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

namespace zb::host {

struct THostSettings
{
    QString CorePath;       // without a trailing separator
    QString RegVistrelRoot; // key paths under HKEY_CURRENT_USER
    QString RegCore;
    QString RegProjects;
    QString RegUser;
    QString LastProfile;
    THostConfiguration General;
    TUserInfo User;
    bool FromProvider = false;
};

// Through the provider when it can be created; the defaults otherwise (core
// path of this process, keys under "Software\Zembra").
THostSettings ReadHostSettings();
THostSettings DefaultHostSettings();

// The job manager's worker count: MaxConnections, at least 1 (a record that
// was never saved answers 0, which would run no job at all).
int WorkerCount(const THostConfiguration &general);

// "Plugin" and the class identifier's 32 upper-case hexadecimal digits (no
// braces, no hyphens): the name of a tool's value under the projects key, and
// of its button on the Features bar.
QString PluginValueName(const QUuid &classId);
// The tool's last site: the value PluginValueName under the projects key;
// empty when missing (the key is not created).
QString ReadPluginRegValue(const THostSettings &s, const QUuid &classId);
// Written only when it differs from the stored one, letter case ignored.
void WritePluginRegValue(const THostSettings &s, const QUuid &classId, const QString &value);
// "Revision_Name" under the core key; empty when missing.
QString ReadRevisionName(const THostSettings &s);

} // namespace zb::host
