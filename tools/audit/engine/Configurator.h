#pragma once
// TConfig: every option that governs the audit of one site while its window
// is open. It merges the site options (a named profile under the site's
// project key in the registry store, read and written here), the general
// audit options of the audit configurator (TAuditGenReg) and the host's
// connection settings (THostConfiguration), and derives what the crawler,
// the checks, the orphaned-file search and the reports use.
//
// The two records are shared with the scan's worker threads and guarded by
// two locks (read copies through GetGeneralOptions/GetHostConfiguration);
// every other field is written in the main thread only, while no scan runs.
//
// Paths on disk use "/": folder values (locStartDir, LSFolder, the reports
// folder) end in "/", and the paths that UrlToLocalPath and MapScanPath
// derive from URLs keep the URL's "/" separators.

#include "tools/audit/engine/MultiReadExclusiveWrite.h"
#include "tools/audit/engine/ScanLimits.h"

#include "platform/registry/Registry.h"
#include "platform/text/DateTime.h"
#include "shared/zbcommon/AuditGenReg.h"
#include "shared/zbcommon/tavrin_TLB.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>

namespace zb::audit {

// Message statuses of the host's message log.
enum MessageStatus : int { mpFatalError = 0, mpError = 1, mpWarning = 2, mpHint = 3 };

// What the options use of the audit configurator: the general options record
// of a profile and the project's profile names. The window hands its
// configurator component in; tests hand a fake. Failures throw.
class AuditConfigurator
{
public:
    virtual ~AuditConfigurator() = default;
    virtual void GetRecord(TAuditGenReg &Value, const QString &ProfileName) = 0;
    virtual QString LastProfile() = 0;
    // The site-options profile in use for the project key; General and
    // Plugin receive the general and configurator profile names.
    virtual QString GetProjectLastProfile(const QString &RegProjectKey, QString &General, QString &Plugin,
                                          const QString &Site) = 0;
    // Stores Value as the project's last site-options profile, with the
    // general and configurator profile names when given. The default keeps
    // nothing (a configurator without per-project profiles).
    virtual void SetProjectLastProfile(const QString & /*RegProjectKey*/, const QString & /*General*/,
                                       const QString & /*Plugin*/, const QString & /*Value*/)
    {
    }
};

// The scan settings that TConfig::ApplyToSite copies into the site model,
// each named after its registry value of the session snapshot.
struct ScanSnapshot
{
    bool ScanCheckExt = false;
    bool ScanAnch = false;
    int RBScan = 0;
    int ScanDeep = 0;
    int ScanLinks = 0;
    QString Domains;   // one mask or host per line
    QString Exclude;
    QString Include;
    std::uint8_t CheckOrphaned = 0;
    QString ftpServer;
    QString ftpPort;
    QString ftpUser;
    QString ftpPassw;  // never written to the registry
    bool ftpPassive = false;
    QString ftpStartDir;
    bool ftpCheckAll = false;
    QString ftpStartFrom;
    QString locStartDir;
    QString locStartFile;
    bool ScriptAdv = false;
    QString ScriptMask;  // one pattern per line
    QString LocalHomePage;
    bool LocalBrowDir = false;
    int LocalTrailSlash = 0;  // carried from the registry into the site and back only
};

// What the options take from their window: the site's identity, the host's
// services and the site model to copy scan options into.
class ConfigHost
{
public:
    virtual ~ConfigHost() = default;
    virtual QString SiteID() const = 0;
    virtual QString StartUrl() const = 0;
    // The site's data folder, without a trailing "/".
    virtual QString SiteDataFolder() const = 0;
    // The projects root key under HKEY_CURRENT_USER ("\" separated).
    virtual QString RegProjects() const = 0;
    // Fills the general settings of a named profile; throws on failure.
    virtual void ReadVistrelProfile(const QString &ProfileName, THostConfiguration &Config) = 0;
    // The configurator; nullptr when none is reachable (its operations then fail).
    virtual AuditConfigurator *Configurator() = 0;
    // One line of the host's message log ("Dezezev", the site's identifier, now).
    virtual void Talk(const QString &Message, int Status) = 0;
    // The site model's copy of the scan settings.
    virtual ScanSnapshot &SiteSnapshot() = 0;
};

} // namespace zb::audit

class TConfig
{
public:
    using TDateTime = zb::platform::TDateTime;

    // Reads every source (Create, steps 1 to 7). Host must outlive the object.
    explicit TConfig(zb::audit::ConfigHost &Host);
    TConfig(const TConfig &) = delete;
    TConfig &operator=(const TConfig &) = delete;

    void ReadSiteOptions(const QString &ProfileName);
    void SaveSiteOptions();
    void SaveIsLocalScan();
    void GetGeneralOptions(TAuditGenReg &Record);
    void ReloadGeneralOptions();
    void GetHostConfiguration(THostConfiguration &Record);
    void ReloadHostConfiguration();
    void Refresh();
    static void GetSpeedName(int Index, QString &Name);
    bool IsSiteUrl(const QString &URL) const;
    void ApplyToSite();
    void ApplyOrphanOptions();
    static void GetUrlFolder(const QString &URL, QString &Folder);
    void UrlToLocalPath(const QString &URL, bool IsFull, QString &Path) const;
    void MapScanPath(const QString &URL, bool IsFull, QString &Path) const;
    static void ReplaceBase(const QString &URL, const QString &OldBase, bool IsFull, QString &Path,
                            const QString &NewBase);
    // The comparison of URL paths: with case when ScanObeyCase is set.
    bool ObeyCase() const { return CompareNamesCaseSensitive; }
    int CompareNames(const QString &A, const QString &B) const;
    // LSFolder and LSFile from the trimmed LSHomePage.
    void splitLocalHomePage();
    // "HKEY_CURRENT_USER" relative key of the site's audit options.
    QString ProjectKey() const { return m_projectKey; }

    // Sources.
    TAuditGenReg GeneralOptions;
    THostConfiguration HostConfiguration;
    TMultiReadExclusiveWriteSynchronizer GeneralOptionsLock;
    TMultiReadExclusiveWriteSynchronizer HostConfigurationLock;
    QString GeneralProfile;
    QString PluginProfile;
    QString SiteProfile;

    // Site options.
    QStringList Domains;
    QStringList Exclude;
    QStringList Include;
    QStringList ExclMissAttr;
    QStringList ExclMissSizes;
    QStringList ExclMissOrphaned;
    std::uint8_t CheckOrphaned = 0;
    bool ftpCheckAll = true;
    QString ftpStartFrom;
    QString ftpServer;
    QString ftpPort;
    QString ftpUser;
    QString ftpPassw;
    QString ftpStartDir;
    bool ftpPassive = false;
    QString locStartDir;
    QString locStartFile;
    QString LSHomePage;
    bool IsLocalScan = false;
    bool LSBrowDir = true;
    // Read with the site options; never written (no dialog shows them).
    zb::audit::ScanLimits Limits;

    // Derived values.
    QString LSFolder;
    QString LSFile;
    QString SiteHost;
    QString SiteUrlPath;
    QString SiteUrlExtra;
    QString UrlFolder;
    QString UrlFolderNoSlash;
    QString FtpRootDir;
    QString FtpRootUrl;
    QString ReportsFolder;
    QStringList ScriptPatterns;
    QStringList PageExtensions;  // sorted
    QString ProxyUser;
    QString ProxyPassword;
    QString ProxyHost;
    QString ProxyPort;
    QString ProxyExclude;
    bool CompareNamesCaseSensitive = false;
    std::int32_t ScanInterrupted = 0;
    TDateTime GeneralOptionsTime = 0;
    TDateTime OptionsChangedTime = 0;
    TDateTime LastScanTime = 0;

private:
    zb::audit::AuditConfigurator &configurator();  // throws when there is none
    zb::platform::RegKey currentProfileKey();       // the profile the configurator names, created
    void logReadError();

    zb::audit::ConfigHost &m_host;
    QString m_projectKey;
};

// The default exclusion masks of the ALT and WIDTH/HEIGHT reports: counters,
// tracking pixels and spacers that pages show without those attributes.
QStringList DefaultExclMissAttr();
QStringList DefaultExclMissSizes();
