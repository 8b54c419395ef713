#pragma once
// What the statistics plug-in object needs without its window: the values it
// reports to the host and the choice of the site its window shows.
//
// The module (with the window) declares its plug-in object from these values
// with zb::common::PluginInfo and registers it with zb::common::pluginModule,
// which registers the class and then adds it to the host's plug-in list, and
// on uninstall removes the plug-in entry first (failing before the class is
// unregistered when the entry cannot be removed).
//
// The site choice runs on the main thread when the host creates the window:
//   TStatSiteChoice c = ChooseStatSite(source);
//   if (!c.Found) host2.Talk(kPluginName, "", c.Error, mpError, now) and fail;

#include "tools/statistics/engine/StatTables.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

namespace zb::stat {

inline constexpr QUuid CLASS_StatIPlugin{0xAE7CCD49, 0x3EFE, 0x4A63, 0x9D, 0x05, 0xFC, 0xE3, 0xFE, 0x77, 0x36, 0x03};
inline constexpr QUuid CLASS_StatGarbageCollector{0x65BC0A8C, 0xEF6B, 0x4030, 0xA6, 0x0B, 0xC2, 0xC0, 0x4C, 0x86, 0xBA, 0xFE};
inline const QString kStatClassName = QStringLiteral("StatIPlugin");
inline const QString kStatClassDescription = QStringLiteral("Get the in-depth traffic reports and analysis");
inline const QString kStatPluginDescription = QStringLiteral("8. Vistrel|Get the in-depth traffic reports and analysis");
inline constexpr int kStatFirstHelpContext = 7000;
inline constexpr int kStatLastHelpContext = 7999;
inline const QString kStatHelpFile = QStringLiteral("stat.chm");
inline const QString kStatContextMap = QStringLiteral("CSHelp.txt");

// Statistics states of a site ("STAT").
inline constexpr int kStatNotActive = 0, kStatDemo = 4, kStatNotAvailable = 10;

// What the choice reads of the host. Any call may raise; the choice then
// fails with the error's message.
class TStatSiteSource
{
public:
    virtual ~TStatSiteSource() = default;
    // IHost.GetSiteParameters: the host's current site.
    virtual QStringList CurrentSiteParameters() = 0;
    // TProjects.GetSites: the sites list, a dataset packet (binary or XML)
    // with a SITEID field.
    virtual QByteArray Sites() = 0;
    // TProjects.GetProjectInfo of a site.
    virtual QStringList ProjectInfo(const QString &SiteId) = 0;
    // An open statistics window shows this site already.
    virtual bool ShownByOpenWindow(const QString &SiteId) = 0;
};

struct TStatSiteChoice
{
    bool Found = false;
    int LaunchSiteId = 0;   // the host's current site
    TSiteParameters Site;   // the site to show
    QString Error;          // the message-log text when not found
};

// The host's current site when its statistics are enabled (state not 0 or
// 10); otherwise the first enabled site of the sites list that no open
// window shows, else the last demo site (state 4).
TStatSiteChoice ChooseStatSite(TStatSiteSource &Source);

} // namespace zb::stat
