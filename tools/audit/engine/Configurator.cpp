/*
 * Loads a project's audit options from its registry profile, derives the values a scan works with
 * and copies them into the host's scan snapshot. Construction reads the site options, the audit
 * record and the host settings, then calls Refresh, which computes folders, patterns and proxy
 * parts from them. The audit record and the host settings are each guarded by a lock on reload,
 * and are read through getters that copy them. ApplyToSite hands the result to the snapshot, and
 * the path routines at the end use the derived folders to turn URLs into FTP or local paths.
 */
#include "tools/audit/engine/Configurator.h"

#include "tools/audit/engine/AuditUtils.h"
#include "shared/http/InetWrapper.h"

#include "platform/registry/Registry.h"
#include "platform/text/StringList.h"
#include "platform/text/TextUtils.h"

#include <QtCore/QDir>

#include <exception>

using zb::platform::RegKey;
using zb::platform::RegType;
using zb::platform::Registry;
using zb::platform::RegistryBatch;
using zb::platform::trim;

namespace {

const QString kReadError = QStringLiteral(
    "Configuration read error. Check up your settings in the Project Options dialog window. Some of them may be "
    "different from those you have made.");
const QString kSaveError = QStringLiteral(
    "Configuration saving error. Open the Project Options dialog window and check up your settings. Some of them "
    "may be different from those you have made.");
const QString kChangeError =
    QStringLiteral("Configuration change error. The profile you use simultaneously for a number of tasks has been "
                   "modified for one of the tasks. It may happen that the modified options have erroneously got "
                   "into the current task. ")
    + QStringLiteral("It is recommended that you open the Project Options dialog window and check up the current "
                     "project options. ")
    + QStringLiteral("When closing Project Options dialog window, press 'Save' button in any case - irrespective "
                     "of whether you have modified any settings or you have found them correct.");

const QString kDefaultProfile = QStringLiteral("default");

// A value as a variant of its stored type would give it: texts as stored,
// numbers as their decimal text; Default when the value is missing or of a
// type that has no text form.
QString readText(const RegKey &key, const QString &name, const QString &def)
{
    const auto v = key.value(name);
    if (!v)
        return def;
    switch (v->type) {
    case RegType::Sz:
    case RegType::ExpandSz: return v->data.toString();
    case RegType::Dword:
    case RegType::Qword: return QString::number(v->data.toULongLong());
    default: return def;
    }
}

// Booleans are DWORDs (0 false); a text reads as the class library converts
// one ("True"/"False" or a number); anything else gives Default.
bool readBoolean(const RegKey &key, const QString &name, bool def)
{
    const auto v = key.value(name);
    if (!v)
        return def;
    switch (v->type) {
    case RegType::Dword:
    case RegType::Qword: return v->data.toULongLong() != 0;
    case RegType::Sz:
    case RegType::ExpandSz: {
        // " TRUE " and "2" give true, "0" gives false, and "yes", being neither word nor number,
        // gives def.
        const QString t = trim(v->data.toString());
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        bool ok = false;
        const int n = t.toInt(&ok);
        return ok ? n != 0 : def;
    }
    default: return def;
    }
}

int readInteger(const RegKey &key, const QString &name, int def)
{
    const auto v = key.value(name);
    if (!v)
        return def;
    switch (v->type) {
    case RegType::Dword: return static_cast<int>(v->data.toUInt());
    case RegType::Qword: return static_cast<int>(v->data.toULongLong());
    case RegType::Sz:
    case RegType::ExpandSz: {
        bool ok = false;
        const int n = trim(v->data.toString()).toInt(&ok);
        return ok ? n : def;
    }
    default: return def;
    }
}

QStringList readCommaList(const RegKey &key, const QString &name, const QString &def)
{
    // def is comma text like a stored value and is split the same way, which is why default lists
    // are passed through commaText by the caller.
    return zb::platform::fromCommaText(readText(key, name, def));
}

QString withTrailingSlash(const QString &path)
{
    return path.isEmpty() || path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString withoutTrailingSlash(const QString &path)
{
    // The root folder keeps its slash.
    return path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.left(path.size() - 1) : path;
}

} // namespace

QStringList DefaultExclMissAttr()
{
    return {QStringLiteral("*spacer.gif"), QStringLiteral("*pixel.gif"), QStringLiteral("*blank.gif")};
}

QStringList DefaultExclMissSizes()
{
    return {QStringLiteral("*spacer.gif"), QStringLiteral("*pixel.gif"), QStringLiteral("*blank.gif"),
            QStringLiteral("*counter*")};
}

// The order matters: the profile names asked for first select what the later reads fetch, and
// Refresh comes last because it derives its values from all of them. Each read of settings has its
// own handler, so one that fails is reported and the next still runs.
TConfig::TConfig(zb::audit::ConfigHost &Host) : m_host(Host)
{
    using zb::platform::now;
    GeneralOptionsTime = 0;
    OptionsChangedTime = 0;
    LastScanTime = now();
    m_projectKey = m_host.RegProjects() + QLatin1Char('\\') + m_host.SiteID() + QLatin1String("\\Dezezev");

    // Stays empty when the configurator throws, so a failure and an empty answer share the
    // fallback below.
    QString siteProfile;
    try {
        siteProfile = configurator().GetProjectLastProfile(m_projectKey, GeneralProfile, PluginProfile, QString());
    } catch (...) {
        logReadError();
    }
    // Without an answer the options come from the profile every project has.
    if (siteProfile.isEmpty())
        siteProfile = kDefaultProfile;
    SiteProfile = siteProfile;
    ReadSiteOptions(siteProfile);
    OptionsChangedTime = now();

    try {
        // No lock is taken here, unlike in ReloadGeneralOptions, as the object is still being
        // constructed.
        configurator().GetRecord(GeneralOptions, PluginProfile);
    } catch (...) {
        logReadError();
    }
    GeneralOptionsTime = now();

    try {
        m_host.ReadVistrelProfile(GeneralProfile, HostConfiguration);
    } catch (...) {
        logReadError();
    }

    MyUrlComponents parts;
    try {
        CrackUrl(m_host.StartUrl(), parts);
    } catch (...) {
    }
    SiteHost = parts.HostName;
    SiteUrlPath = parts.UrlPath;
    SiteUrlExtra = parts.ExtraInfo;
    Refresh();
}

// Turns a missing configurator into an exception, so that callers need no null check; each use in
// these methods ends up inside a try block that reports or drops the error.
zb::audit::AuditConfigurator &TConfig::configurator()
{
    zb::audit::AuditConfigurator *c = m_host.Configurator();
    if (!c)
        throw std::runtime_error("the audit configurator is not reachable");
    return *c;
}

// Asks for the last profile anew instead of using SiteProfile, so a save goes to the profile that
// is current at that moment. The two locals take the other names and leave GeneralProfile and
// PluginProfile untouched.
zb::platform::RegKey TConfig::currentProfileKey()
{
    QString general, plugin;
    QString profile = configurator().GetProjectLastProfile(m_projectKey, general, plugin, QString());
    if (profile.isEmpty())
        profile = kDefaultProfile;
    return Registry::currentUser().openKey(m_projectKey + QLatin1String("\\Profiles\\") + profile, true);
}

void TConfig::logReadError()
{
    m_host.Talk(kReadError, zb::audit::mpFatalError);
}

void TConfig::splitLocalHomePage()
{
    // "/srv/www/index.html" splits into "/srv/www/" and "index.html". Without a slash lastIndexOf
    // gives -1, so the folder is empty and the whole text is the file.
    const QString home = trim(LSHomePage);
    const qsizetype slash = home.lastIndexOf(QLatin1Char('/'));
    LSFolder = home.left(slash + 1);
    LSFile = home.mid(slash + 1);
}

void TConfig::ReadSiteOptions(const QString &ProfileName)
{
    try {
        // An invalid key leaves all options as they were. An exception part way keeps the values
        // read so far and leaves the later ones unchanged.
        const RegKey key = Registry::currentUser().openKey(
            m_projectKey + QLatin1String("\\Profiles\\") + ProfileName, true);
        if (!key.isValid())
            return;
        Domains = readCommaList(key, QStringLiteral("Domains"), QString());
        Exclude = readCommaList(key, QStringLiteral("Exclude"), QStringLiteral("*#,*#top"));
        Include = readCommaList(key, QStringLiteral("Include"), QString());
        // The cast keeps the low 8 bits, so a stored 257 reads as 1. In MapScanPath 1 selects the
        // FTP mapping and 2 the local one; other values leave URLs as they are.
        CheckOrphaned = static_cast<std::uint8_t>(readInteger(key, QStringLiteral("CheckOrphaned"), 0));
        ftpCheckAll = readBoolean(key, QStringLiteral("ftpCheckAll"), true);
        ftpStartFrom = readText(key, QStringLiteral("ftpStartFrom"), QString());
        ftpServer = readText(key, QStringLiteral("ftpServer"), QString());
        if (ftpServer.isEmpty()) {
            ftpServer = SiteHost;
            if (ftpServer.left(4).compare(QLatin1String("WWW."), Qt::CaseInsensitive) == 0)
                ftpServer = ftpServer.mid(4);
        }
        ftpPort = readText(key, QStringLiteral("ftpPort"), QStringLiteral("21"));
        ftpUser = readText(key, QStringLiteral("ftpUser"), QStringLiteral("anonymous"));
        ftpPassw = readText(key, QStringLiteral("ftpPassw"), QStringLiteral("nobody@host"));
        ftpStartDir = readText(key, QStringLiteral("ftpStartDir"), QStringLiteral("/"));
        // readText uses its default only for a missing value, so a value stored as empty text
        // needs this second check; locStartFile below is treated alike.
        if (ftpStartDir.isEmpty())
            ftpStartDir = QStringLiteral("/");
        ftpPassive = readBoolean(key, QStringLiteral("ftpPassive"), false);
        locStartDir = readText(key, QStringLiteral("locStartDir"), QString());
        locStartFile = readText(key, QStringLiteral("locStartFile"), QStringLiteral("index.html"));
        if (locStartFile.isEmpty())
            locStartFile = QStringLiteral("index.html");
        ExclMissAttr = readCommaList(key, QStringLiteral("ExclMissAttr"), zb::platform::commaText(DefaultExclMissAttr()));
        ExclMissSizes = readCommaList(key, QStringLiteral("ExclMissSizes"), zb::platform::commaText(DefaultExclMissSizes()));
        ExclMissOrphaned = readCommaList(key, QStringLiteral("ExclMissOrphaned"), QString());
        LSHomePage = readText(key, QStringLiteral("LSHomePage"), QString());
        splitLocalHomePage();
        IsLocalScan = readBoolean(key, QStringLiteral("IsLocalScan"), false);
        LSBrowDir = readBoolean(key, QStringLiteral("LSBrowDir"), true);
        const zb::audit::ScanLimits defaults;
        // Zero and negative values fall back to the default, so a limit cannot be switched off by
        // storing 0. A DWORD of 0xFFFFFFFF reads as -1 and gives the default too.
        const auto limit = [&key](const char *name, qint32 def) {
            const int v = readInteger(key, QLatin1String(name), def);
            return v > 0 ? v : def;
        };
        Limits.MaxPageSize = limit("MaxPageSize", defaults.MaxPageSize);
        Limits.MaxUrlLength = limit("MaxUrlLength", defaults.MaxUrlLength);
        Limits.MaxUrls = limit("MaxUrls", defaults.MaxUrls);
        Limits.MaxOrphanFolders = limit("MaxOrphanFolders", defaults.MaxOrphanFolders);
        Limits.MaxListingSize = limit(zb::ftp::kMaxListingSizeValue, defaults.MaxListingSize);
        Limits.FailedLookupSeconds = limit("FailedLookupSeconds", defaults.FailedLookupSeconds);
    } catch (...) {
        logReadError();
    }
}

void TConfig::SaveSiteOptions()
{
    try {
        // Declared before the key, so that it outlives the key and every write made through it.
        RegistryBatch batch;
        const RegKey key = currentProfileKey();
        using zb::platform::commaText;
        // Names and value forms must stay in step with ReadSiteOptions, which reads them back. The
        // Limits values are only read there and are not written here.
        key.writeString(QStringLiteral("Domains"), commaText(Domains));
        key.writeString(QStringLiteral("Exclude"), commaText(Exclude));
        key.writeString(QStringLiteral("Include"), commaText(Include));
        key.writeDword(QStringLiteral("CheckOrphaned"), CheckOrphaned);
        key.writeBool(QStringLiteral("ftpCheckAll"), ftpCheckAll);
        key.writeString(QStringLiteral("ftpStartFrom"), ftpStartFrom);
        key.writeString(QStringLiteral("ftpServer"), ftpServer);
        key.writeString(QStringLiteral("ftpPort"), ftpPort);
        key.writeString(QStringLiteral("ftpUser"), ftpUser);
        key.writeString(QStringLiteral("ftpPassw"), ftpPassw);
        key.writeString(QStringLiteral("ftpStartDir"), ftpStartDir);
        key.writeBool(QStringLiteral("ftpPassive"), ftpPassive);
        key.writeString(QStringLiteral("locStartDir"), locStartDir);
        key.writeString(QStringLiteral("locStartFile"), locStartFile);
        key.writeString(QStringLiteral("ExclMissAttr"), commaText(ExclMissAttr));
        key.writeString(QStringLiteral("ExclMissSizes"), commaText(ExclMissSizes));
        key.writeString(QStringLiteral("ExclMissOrphaned"), commaText(ExclMissOrphaned));
        key.writeString(QStringLiteral("LSHomePage"), LSHomePage);
        key.writeBool(QStringLiteral("IsLocalScan"), IsLocalScan);
        key.writeBool(QStringLiteral("LSBrowDir"), LSBrowDir);
    } catch (...) {
        m_host.Talk(kSaveError, zb::audit::mpFatalError);
    }
}

void TConfig::SaveIsLocalScan()
{
    // Writes this one value and leaves the other stored options alone; a failure is dropped
    // without a message, unlike in SaveSiteOptions.
    try {
        currentProfileKey().writeBool(QStringLiteral("IsLocalScan"), IsLocalScan);
    } catch (...) {
    }
}

void TConfig::GetGeneralOptions(TAuditGenReg &Record)
{
    // The lock is held only for the copy, so callers can work on Record at length without holding
    // up a reload.
    TReadLock lock(GeneralOptionsLock);
    Record = GeneralOptions;
}

void TConfig::ReloadGeneralOptions()
{
    // Held over both the profile name and the record, so that GetGeneralOptions cannot copy a
    // half-filled record. Values derived from it, such as ScriptPatterns and PageExtensions, stay
    // as they were until Refresh runs.
    TWriteLock lock(GeneralOptionsLock);
    try {
        PluginProfile = configurator().LastProfile();
        configurator().GetRecord(GeneralOptions, PluginProfile);
    } catch (...) {
        m_host.Talk(kChangeError, zb::audit::mpError);
    }
    GeneralOptionsTime = zb::platform::now();
}

void TConfig::GetHostConfiguration(THostConfiguration &Record)
{
    TReadLock lock(HostConfigurationLock);
    Record = HostConfiguration;
}

void TConfig::ReloadHostConfiguration()
{
    TWriteLock lock(HostConfigurationLock);
    try {
        m_host.ReadVistrelProfile(GeneralProfile, HostConfiguration);
    } catch (...) {
        logReadError();
    }
}

// Recomputes what depends on the options, the start URL and the data folder, so it has to run
// again after any of these change. It also fills in or rewrites some stored options (ftpStartFrom,
// locStartDir, ftpServer), and a later SaveSiteOptions writes them in that form.
void TConfig::Refresh()
{
    GeneralOptionsTime = zb::platform::now();
    OptionsChangedTime = GeneralOptionsTime;
    TAuditGenReg general;
    GetGeneralOptions(general);
    CompareNamesCaseSensitive = general.ScanObeyCase != 0;
    ScriptPatterns = zb::platform::fromCommaText(general.ScriptAdvanced ? general.ScriptSearchAdv
                                                                        : general.ScriptSearchSimple);
    PageExtensions = zb::platform::fromCommaText(general.WebPagesExt);
    PageExtensions.sort();
    const QString start = m_host.StartUrl();
    // With ftpCheckAll on, the stored start point is overwritten by the site's start URL at each
    // Refresh.
    if (ftpCheckAll)
        ftpStartFrom = start;
    GetUrlFolder(start, UrlFolder);
    const QString dataFolder = m_host.SiteDataFolder();
    if (locStartDir.isEmpty())
        locStartDir = withTrailingSlash(dataFolder);
    if (ftpServer.startsWith(QLatin1String("ftp://")))
        ftpServer = ftpServer.mid(6);
    ReportsFolder = dataFolder + QLatin1String("/Reports/");
    QDir().mkpath(ReportsFolder);
    LSFolder = withTrailingSlash(LSFolder);
    // GetUrlFolder gives a folder ending in "/", or an empty text, which stays empty here.
    // UrlToLocalPath pairs this form with LSFolder, also without its slash, so the slash after the
    // base comes from the URL itself.
    UrlFolderNoSlash = UrlFolder.left(UrlFolder.size() - 1);
    LSFile = trim(LSFile);

    THostConfiguration host;
    GetHostConfiguration(host);
    ProxyUser = host.HTTP_Authentication ? host.HTTP_UserName : QString();
    ProxyPassword = host.HTTP_Authentication ? host.HTTP_Password : QString();
    // Mode 1 leaves host and port empty. Otherwise the text is split at its first colon:
    // "proxy:8080" gives "proxy" and "8080", and a text without a colon is all host with an empty
    // port.
    if (host.Proxy_Mode == 1) {
        ProxyHost.clear();
        ProxyPort.clear();
    } else {
        const qsizetype colon = host.HTTP_Proxy.indexOf(QLatin1Char(':'));
        ProxyHost = colon < 0 ? host.HTTP_Proxy : host.HTTP_Proxy.left(colon);
        ProxyPort = colon < 0 ? QString() : host.HTTP_Proxy.mid(colon + 1);
    }
    ProxyExclude = host.Proxy_Exclude;
}

void TConfig::GetSpeedName(int Index, QString &Name)
{
    Name = ConnectionSpeedLabel(Index);
}

bool TConfig::IsSiteUrl(const QString &URL) const
{
    MyUrlComponents parts;
    try {
        CrackUrl(URL, parts);
    } catch (...) {
        return false;
    }
    // The site's own host counts even when Domains is empty. Other hosts need a mask: "*.site.org"
    // takes "img.site.org" but not "site.org", which lacks the leading dot. A URL that cannot be
    // split belongs to no site.
    if (parts.HostName.compare(SiteHost, Qt::CaseInsensitive) == 0)
        return true;
    return MatchesAnyMask(parts.HostName, Domains);
}

int TConfig::CompareNames(const QString &A, const QString &B) const
{
    // Refresh sets the flag from ScanObeyCase, so names sorted before the flag changes may be out
    // of order for later comparisons.
    return CompareNamesCaseSensitive ? zb::platform::ansiCompareStr(A, B) : zb::platform::ansiCompareText(A, B);
}

void TConfig::ApplyToSite()
{
    TAuditGenReg general;
    GetGeneralOptions(general);
    zb::audit::ScanSnapshot &site = m_host.SiteSnapshot();
    using zb::platform::textOf;
    site.ScanCheckExt = general.ScanCheckExt != 0;
    site.ScanAnch = general.ScanAnch != 0;
    site.RBScan = general.RBScan;
    site.ScanDeep = general.ScanDeep;
    site.ScanLinks = general.ScanLinks;
    site.Domains = textOf(Domains);
    site.Exclude = textOf(Exclude);
    site.Include = textOf(Include);
    site.ScriptAdv = general.ScriptAdvanced != 0;
    // ScriptPatterns dates from the last Refresh while ScriptAdv is read from the record just now;
    // after a reload, Refresh has to come first for the two to agree.
    site.ScriptMask = textOf(ScriptPatterns);
    site.LocalHomePage = LSHomePage;
    site.LocalBrowDir = LSBrowDir;
    ApplyOrphanOptions();
}

void TConfig::ApplyOrphanOptions()
{
    // MapScanPath takes CheckOrphaned from this snapshot, not from the member, so a changed choice
    // affects path mapping only once it has been applied here.
    zb::audit::ScanSnapshot &site = m_host.SiteSnapshot();
    site.CheckOrphaned = CheckOrphaned;
    site.ftpServer = ftpServer;
    site.ftpPort = ftpPort;
    site.ftpUser = ftpUser;
    site.ftpPassw = ftpPassw;
    site.ftpPassive = ftpPassive;
    site.ftpStartDir = ftpStartDir;
    site.ftpCheckAll = ftpCheckAll;
    site.ftpStartFrom = ftpStartFrom;
    site.locStartDir = locStartDir;
    site.locStartFile = locStartFile;
}

void TConfig::GetUrlFolder(const QString &URL, QString &Folder)
{
    MyUrlComponents parts;
    CrackUrl(URL, parts);
    QString path = parts.UrlPath;
    while (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        path = QStringLiteral("/");
    parts.UrlPath = path;
    // A folder has no query or fragment: without this the folder of
    // "/a/b.html?x" would end in "?x" instead of "/".
    parts.ExtraInfo.clear();
    try {
        Folder = CreateUrl(parts);
    } catch (const EUrlHandle &) {
        Folder.clear();
    }
}

void TConfig::ReplaceBase(const QString &URL, const QString &OldBase, bool IsFull, QString &Path,
                          const QString &NewBase)
{
    Path = URL;
    // The first occurrence is taken wherever it lies in the URL, ignoring case, and only that one
    // is replaced. An empty OldBase counts as not found, since indexOf would report it at 0 and
    // NewBase would be put in front.
    const qsizetype at = OldBase.isEmpty() ? -1 : Path.indexOf(OldBase, 0, Qt::CaseInsensitive);
    if (at >= 0)
        Path.replace(at, OldBase.size(), NewBase);
    // Local paths keep "/" as their separator here.
    if (IsFull)
        return;
    const QStringList names = NewBase.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (names.isEmpty())
        return;
    const QString last = names.last();
    qsizetype from = -1;
    if (at >= 0) {
        // The last occurrence is needed because the name may appear earlier in the base, as in
        // "/www/site/www".
        const qsizetype inBase = NewBase.lastIndexOf(last);
        from = at + inBase;
    } else {
        // The base was not replaced, so the folder name is looked for in the URL itself; if it is
        // not there either, Path stays the whole URL.
        from = Path.indexOf(last, 0, Qt::CaseInsensitive);
    }
    if (from >= 0)
        Path = Path.mid(from);
}

void TConfig::UrlToLocalPath(const QString &URL, bool IsFull, QString &Path) const
{
    ReplaceBase(URL, UrlFolderNoSlash, IsFull, Path, withoutTrailingSlash(LSFolder));
}

void TConfig::MapScanPath(const QString &URL, bool IsFull, QString &Path) const
{
    // The mode comes from the snapshot but the bases from the members, so both need to be up to
    // date: Refresh for the bases, ApplyOrphanOptions for the mode.
    switch (m_host.SiteSnapshot().CheckOrphaned) {
    case 1: ReplaceBase(URL, ftpStartFrom, IsFull, Path, ftpStartDir); break;
    case 2: ReplaceBase(URL, UrlFolder, IsFull, Path, locStartDir); break;
    default: Path = URL; break;
    }
}
