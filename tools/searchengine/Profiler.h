#pragma once
// A tool's named profiles per site, in the registry under HKEY_CURRENT_USER:
//
//   <root>\Profiles                "LastProfile" = the last used profile key
//   <root>\Profiles\<profile key>  "profile.general", "profile.plugin" and the
//                                  tool's own values
//
// TProfiler knows the layout; a tool derives a class with its own record and
// ReadOptions/WriteOptions (TRankerProfiler for the ranking tool).
//
//   TTavrinProfilesProvider provider(tavrin);
//   TRankerProfiler profiler(&provider);
//   profiler.SetRoot(regProjects + "\\" + siteId + "\\Ranker");
//   profiler.ReadProfile(profiler.Root(), general, key, QString(), plugin);
//   profiler.ReadOptions(key);  ... profiler.Options.StopPlace ...
//
// Errors raise ERegistryException with the texts below. The provider lists
// and locks the profiles of a root; a null provider (a test, a headless
// driver) skips those calls. One thread uses a profiler.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class TTavrinProvider;

// What a profiler asks of the host-configuration provider.
class TProfilesProvider
{
public:
    virtual ~TProfilesProvider() = default;
    virtual QStringList LockProfilesList(const QString &RegKey, int Flag) = 0;
    virtual void UnLockProfilesList(const QString &RegKey) = 0;
    virtual void Set_LastProfile(const QString &Value) = 0;
};

// The provider's client component behind TProfilesProvider; not owned.
class TTavrinProfilesProvider : public TProfilesProvider
{
public:
    explicit TTavrinProfilesProvider(TTavrinProvider &Provider) : FProvider(Provider) {}
    QStringList LockProfilesList(const QString &RegKey, int Flag) override;
    void UnLockProfilesList(const QString &RegKey) override;
    void Set_LastProfile(const QString &Value) override;

private:
    TTavrinProvider &FProvider;
};

class TProfiler
{
public:
    explicit TProfiler(TProfilesProvider *Provider) : FProvider(Provider) {}
    virtual ~TProfiler() = default;

    void SetRoot(const QString &Root);
    QString Root() const { return FRoot; }
    QString ProfilesKey() const { return FProfilesKey; }

    // ProfileKey: the last used profile ("default" when none, which is then
    // written). The profile read is Requested, or ProfileKey when that is
    // empty; a missing one is created with "default" links. General and
    // Plugin: its links ("default" when empty, and then written). Raises
    // "Registry key \"<key>\" not found" when a key cannot be opened; the
    // defaults are applied first. On success the provider's last general
    // profile follows General.
    void ReadProfile(const QString &Root, QString &General, QString &ProfileKey, const QString &Requested,
                     QString &Plugin);
    // "LastProfile" := ProfileName ("default" when empty); the non-empty links
    // into that profile's key, which must exist.
    void WriteProfile(const QString &Root, const QString &General, const QString &ProfileName,
                      const QString &Plugin);
    // Deletes the profile's key with its sub-keys.
    void DeleteProfile(const QString &ProfileKey);

    virtual void ReadOptions(const QString &ProfileKey) = 0;
    virtual void WriteOptions(const QString &ProfileKey) = 0;

protected:
    TProfilesProvider *Provider() const { return FProvider; }
    // Runs Write while the provider's profile list of the root is locked;
    // its error goes to ShowError (raised without one).
    void WriteLocked(const std::function<void()> &Write, const std::function<void(const QString &)> &ShowError);

private:
    TProfilesProvider *FProvider;
    QString FRoot;
    QString FProfilesKey;
};

// The ranking tool's profile values (registry value names as the fields).
struct TRankSiteGenReg
{
    bool International = false;
    int StopPlace = 50;
    bool ForFirstFind = true;
    bool CheckIfIndex = false;
    bool AutoRescan = true;
    bool ShowTotalRep = false;
    bool ShowVisRep = true;
    int TotalClearDays = -1;
    int VisCleatDays = -1;
    QString KeyWords;
    QString UniqueText;
    QString ActiveReport;
    int GroupType = 0;
    QString Selected_SE;
    QString ReportsFolder;
};

class TRankerProfiler : public TProfiler
{
public:
    using TProfiler::TProfiler;

    // Options := the profile's values, defaults for those not stored.
    void ReadOptions(const QString &ProfileKey) override;
    // Writes Options while the provider's profile list of the root is
    // locked. "Save configuration error !" goes to ShowError (the window's
    // message box); without a handler it is raised.
    void WriteOptions(const QString &ProfileKey) override;
    // Raises "Configuration read error !" for any failure; a profile key
    // that cannot be opened leaves the record reset (false, 0, empty).
    void ReadSiteOptions(const QString &ProfileKey, TRankSiteGenReg &Record);
    // StopPlace above 100000 is written as 50. Raises "Save configuration error !".
    void WriteSiteOptions(const QString &ProfileKey, const TRankSiteGenReg &Record);

    TRankSiteGenReg Options;
    std::function<void(const QString &Message)> ShowError;
};

// Appends each trimmed, non-empty line, followed by "_@@@_" unless it is the
// list's last line (so trailing empty lines leave a trailing "_@@@_").
void JoinKeywordLines(const QStringList &Lines, QString &Text);
// The question the tool windows ask before dropping changed settings:
// Caption, two line breaks, "Do you want to save changes in profile '",
// ProfileText and " ?".
QString SaveProfileChangesText(const QString &Caption, const QString &ProfileText);
