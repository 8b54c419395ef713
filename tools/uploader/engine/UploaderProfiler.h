#pragma once
// The uploader's named profiles per site, in the registry store under
// HKEY_CURRENT_USER:
//
//   <root>                          = <projects root>\<site ID>\Uploader
//   <root>\Profiles                 "LastProfile"
//   <root>\Profiles\<profile name>  "profile.general", "profile.plugin" and the
//                                   values of TUploaderSiteRec, each under
//                                   its field's name
//
//   TUploaderProfiler store(&provider, root);
//   store.ReadProfile(root, general, name, QString(), plugin);
//   store.LoadSite(name, generalSettings, siteAddress);   // store.Site filled
//   store.Site.Password = ...;
//   store.SaveSite(name);                                  // errors to ShowError
//
// The password is kept as plain registry text: the store's file is readable by
// its user alone (mode 0600, docs/registry-store.md), and nothing here writes
// a value to a log. Reading raises ERegistryException "Error on read profile
// !!!" for any store error; SaveSite hands "Error on save profile" to
// ShowError (a message box in the window) and goes on. One thread uses a
// store.

#include "tools/searchengine/Profiler.h"

#include "shared/zbcommon/tavrin_TLB.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <functional>

// One profile's values, in the order of their declaration.
struct TUploaderSiteRec
{
    QString Host_Name;
    QString User_Name;
    QString Password;
    bool SeaPassword = false;
    QString Host_Port;               // a number or a service name ("ftp")
    std::int32_t Host_TimeOut = 0;   // seconds
    bool AutoLogon = false;
    bool UserHome = false;
    bool PassiveMode = false;
    bool ShowDriveBar = false;
    bool ShowCommandBar = false;
    bool ShowPanelsBar = false;
    QString FTPStartDir;
    QString LocalStartDir;
    // The local folder last shown: its path as UTF-8 bytes (what the shell's
    // item identifier list was); LocalStartLen is its size. The record owns
    // the bytes; a copy carries the same bytes.
    QByteArray LocalStartBuf;
    std::int32_t LocalStartLen = 0;
    bool FTPSaveDir = false;
    bool LocalSaveDir = false;
    QString FTPIgnoreMask;
    QString LocalIgnoreMask;
    QString FTPShowMask;
    QString LocalShowMask;
    bool First = false;

    // Empties the text fields (and the block); flags and numbers stay.
    void ClearTexts();
    bool HasStartBlock() const { return !LocalStartBuf.isEmpty() && LocalStartLen > 0; }
};

// The default host name of a new profile: the host name of the site's web
// address, the only part of it an FTP server shares. A leading scheme
// ("http://", "https://", any case), a log-on ("user@"), the web port
// (":8080") and the path, query and fragment are cut; an IPv6 address keeps
// no brackets. An address without a host ("http://", "") gives an empty
// name, which the settings dialog then asks for.
QString UploaderDefaultHostName(const QString &SiteAddress);

class TUploaderProfiler : public TProfiler
{
public:
    // Root: <projects root>\<site ID>\Uploader. Provider may be null (tests,
    // the standalone dialog without a provider): no list locking then.
    TUploaderProfiler(TProfilesProvider *Provider, const QString &Root);

    // Site := the profile's values, defaults for those not stored (the host
    // name from SiteAddress, the time-out from General). Raises "Error on read
    // profile !!!".
    virtual void LoadSite(const QString &ProfileName, const THostConfiguration &General, const QString &SiteAddress);
    // Writes Site as the profile while the provider's profile list of the
    // root is locked; a failure goes to ShowError (raised without one).
    virtual void SaveSite(const QString &ProfileName);

    // TProfiler's option calls, on Site with empty defaults.
    void ReadOptions(const QString &ProfileName) override;
    void WriteOptions(const QString &ProfileName) override { SaveSite(ProfileName); }

    TUploaderSiteRec Site;
    std::function<void(const QString &Message)> ShowError;

private:
    void ReadSite(const QString &ProfileName, const THostConfiguration &General, const QString &SiteAddress);
    void WriteSite(const QString &ProfileName);
};

// The key of a site's uploader data under the provider's projects root.
QString UploaderPluginRoot(const QString &ProjectsRoot, const QString &SiteID);
