/*
 * Reads and writes a site's named profiles in the current user's part of the registry, and one
 * tool's options inside such a profile. A read takes two steps: ReadProfile settles the last used
 * profile and the two links, then ReadOptions fills Options from a key below the root given to
 * SetRoot. ReadOptions, WriteOptions and DeleteProfile depend on that earlier SetRoot call, while
 * ReadProfile and WriteProfile take their root as an argument. WriteOptions does its work between
 * a lock and an unlock of the provider's profile list, and turns registry errors into one fixed
 * message.
 */
#include "tools/searchengine/Profiler.h"

#include "platform/registry/Registry.h"
#include "shared/zbcommon/MaxSUtils.h"
#include "shared/zbcommon/ServerComponents.h"
#include "shared/zbcommon/uVarRegistry.h"

using zb::platform::RegKey;
using zb::platform::Registry;

namespace {

// Serves both as the profile key name when none is stored and as the text of an empty link.
const QString kDefault = QStringLiteral("default");
const QString kLastProfile = QStringLiteral("LastProfile");
const QString kGeneral = QStringLiteral("profile.general");
const QString kPlugin = QStringLiteral("profile.plugin");

// Being noreturn, it lets callers go on using a key right after their isValid check.
[[noreturn]] void keyNotFound(const QString &Key)
{
    throw ERegistryException(QStringLiteral("Registry key \"%1\" not found").arg(Key).toStdString());
}

} // namespace

QStringList TTavrinProfilesProvider::LockProfilesList(const QString &RegKey, int Flag)
{
    return FProvider.LockProfilesList(RegKey, Flag);
}

void TTavrinProfilesProvider::UnLockProfilesList(const QString &RegKey)
{
    FProvider.UnLockProfilesList(RegKey);
}

void TTavrinProfilesProvider::Set_LastProfile(const QString &Value)
{
    FProvider.Set_LastProfile(Value);
}

// ---- TProfiler --------------------------------------------------------------

void TProfiler::SetRoot(const QString &Root)
{
    // The provider's lock is taken on FRoot, while option keys and deletion build on FProfilesKey,
    // so both are set together.
    FRoot = Root;
    FProfilesKey = Root + QStringLiteral("\\Profiles");
}

void TProfiler::ReadProfile(const QString &Root, QString &General, QString &ProfileKey, const QString &Requested,
                            QString &Plugin)
{
    ProfileKey = kDefault;
    const QString profiles = Root + QStringLiteral("\\Profiles");
    // Declared outside the try so that applyDefaults can see how far the opening got. Until the
    // profile key is open it is not valid, and the defaults go to the caller's strings alone.
    RegKey profile;
    const auto applyDefaults = [&] {
        if (ProfileKey.isEmpty())
            ProfileKey = kDefault;
        // A link that is already filled stays as it is. After an early failure this means that a
        // text the caller passed in is kept.
        if (General.isEmpty()) {
            General = kDefault;
            if (profile.isValid())
                profile.writeString(kGeneral, General);
        }
        if (Plugin.isEmpty()) {
            Plugin = kDefault;
            if (profile.isValid())
                profile.writeString(kPlugin, Plugin);
        }
    };
    try {
        const RegKey list = Registry::currentUser().openKey(profiles, true);
        if (!list.isValid())
            keyNotFound(profiles);
        ProfileKey = list.readString(kLastProfile);
        if (ProfileKey.isEmpty()) {
            list.writeString(kLastProfile, kDefault);
            ProfileKey = kDefault;
        }
        // Requested chooses the key that is read but does not change ProfileKey. With
        // "LastProfile" = "a" and Requested = "b" the links come from the key of "b", and
        // ProfileKey returns "a".
        const QString open = profiles + QLatin1Char('\\') + (Requested.isEmpty() ? ProfileKey : Requested);
        profile = Registry::currentUser().openKey(open, true);
        if (!profile.isValid())
            keyNotFound(open);
        General = profile.readString(kGeneral);
        Plugin = profile.readString(kPlugin);
    } catch (...) {
        // applyDefaults may write to the registry and fail in turn. The inner try keeps that
        // second error from replacing the one the bare throw below passes on.
        try {
            applyDefaults();
        } catch (...) {
            // The first error is the one to tell.
        }
        throw;
    }
    applyDefaults();
    // Reached only after both keys were opened and the defaults written, so a failed read leaves
    // the provider's last profile alone.
    if (Provider())
        Provider()->Set_LastProfile(General);
}

void TProfiler::WriteProfile(const QString &Root, const QString &General, const QString &ProfileName,
                             const QString &Plugin)
{
    const QString name = ProfileName.isEmpty() ? kDefault : ProfileName;
    const QString profiles = Root + QStringLiteral("\\Profiles");
    const RegKey list = Registry::currentUser().openKey(profiles, true);
    if (!list.isValid())
        keyNotFound(Root);
    // Written ahead of the links, so the last used profile changes even when both links are empty
    // and the method returns early.
    list.writeString(kLastProfile, name);
    if (General.isEmpty() && Plugin.isEmpty())
        return;
    const QString open = profiles + QLatin1Char('\\') + name;
    const RegKey profile = Registry::currentUser().openKey(open, false);
    if (!profile.isValid())
        keyNotFound(open);
    // An empty link means "keep": the value already stored in the profile's key is not
    // overwritten.
    if (!General.isEmpty())
        profile.writeString(kGeneral, General);
    if (!Plugin.isEmpty())
        profile.writeString(kPlugin, Plugin);
}

void TProfiler::WriteLocked(const std::function<void()> &Write,
                            const std::function<void(const QString &)> &ShowError)
{
    if (FProvider)
        FProvider->LockProfilesList(FRoot, 0);
    try {
        Write();
    } catch (const std::exception &error) {
        // The list is unlocked before the error is shown or raised again, so a handler that waits
        // for the user does not hold the lock.
        if (FProvider)
            FProvider->UnLockProfilesList(FRoot);
        if (!ShowError)
            throw;
        ShowError(QString::fromStdString(error.what()));
        // This path has already unlocked the list; going on would unlock it a second time.
        return;
    }
    if (FProvider)
        FProvider->UnLockProfilesList(FRoot);
}

void TProfiler::DeleteProfile(const QString &ProfileKey)
{
    (void)DeleteRegKey(FProfilesKey + QLatin1Char('\\') + ProfileKey);
}

// ---- TRankerProfiler ----------------------------------------------------------

void TRankerProfiler::ReadOptions(const QString &ProfileKey)
{
    Options = TRankSiteGenReg();
    ReadSiteOptions(ProfileKey, Options);
}

void TRankerProfiler::WriteOptions(const QString &ProfileKey)
{
    WriteLocked([&] { WriteSiteOptions(ProfileKey, Options); }, ShowError);
}

void TRankerProfiler::ReadSiteOptions(const QString &ProfileKey, TRankSiteGenReg &Record)
{
    // These values are the result when the key cannot be opened: StopPlace is then 0, not the
    // struct's own 50. They go to the fields by position, so a field added to or moved in
    // TRankSiteGenReg needs the same change here.
    Record = TRankSiteGenReg{false, 0, false, false, false, false, false, 0, 0, {}, {}, {}, 0, {}, {}};
    try {
        const RegKey key = Registry::currentUser().openKey(ProfilesKey() + QLatin1Char('\\') + ProfileKey, true);
        if (!key.isValid())
            return;
        const TRankSiteGenReg defaults;
        const auto flag = [&](const QString &Name, bool &Field, bool Default) {
            bool missing = false;
            // A negative result of DataExists is taken as "no such value", and the default is used
            // without a read.
            Field = DataExists(key, Name, missing) < 0 ? Default : key.readBool(Name);
        };
        const auto number = [&](const QString &Name, int &Field, int Default) {
            bool missing = false;
            // The cast brings negative numbers back: -1 is stored as 4294967295 and becomes -1
            // again here.
            Field = DataExists(key, Name, missing) < 0 ? Default : qint32(key.readDword(Name));
        };
        const auto text = [&](const QString &Name, QString &Field) {
            bool missing = false;
            Field = DataExists(key, Name, missing) < 0 ? QString() : key.readString(Name);
        };
        flag(QStringLiteral("ForFirstFind"), Record.ForFirstFind, defaults.ForFirstFind);
        flag(QStringLiteral("International"), Record.International, defaults.International);
        flag(QStringLiteral("CheckIfIndex"), Record.CheckIfIndex, defaults.CheckIfIndex);
        flag(QStringLiteral("AutoRescan"), Record.AutoRescan, defaults.AutoRescan);
        flag(QStringLiteral("ShowTotalRep"), Record.ShowTotalRep, defaults.ShowTotalRep);
        flag(QStringLiteral("ShowVisRep"), Record.ShowVisRep, defaults.ShowVisRep);
        number(QStringLiteral("StopPlace"), Record.StopPlace, defaults.StopPlace);
        number(QStringLiteral("TotalClearDays"), Record.TotalClearDays, defaults.TotalClearDays);
        number(QStringLiteral("VisCleatDays"), Record.VisCleatDays, defaults.VisCleatDays);
        text(QStringLiteral("KeyWords"), Record.KeyWords);
        text(QStringLiteral("UniqueText"), Record.UniqueText);
        text(QStringLiteral("ActiveReport"), Record.ActiveReport);
        number(QStringLiteral("GroupType"), Record.GroupType, defaults.GroupType);
        text(QStringLiteral("Selected_SE"), Record.Selected_SE);
        text(QStringLiteral("ReportsFolder"), Record.ReportsFolder);
    } catch (const std::exception &) {
        // The caller gets this one text whichever std::exception came up; fields read before the
        // failure keep their new values.
        throw ERegistryException("Configuration read error !");
    }
}

void TRankerProfiler::WriteSiteOptions(const QString &ProfileKey, const TRankSiteGenReg &Record)
{
    try {
        const RegKey key = Registry::currentUser().openKey(ProfilesKey() + QLatin1Char('\\') + ProfileKey, true);
        if (!key.isValid())
            return;
        key.writeBool(QStringLiteral("International"), Record.International);
        key.writeBool(QStringLiteral("ForFirstFind"), Record.ForFirstFind);
        key.writeBool(QStringLiteral("CheckIfIndex"), Record.CheckIfIndex);
        key.writeBool(QStringLiteral("AutoRescan"), Record.AutoRescan);
        key.writeBool(QStringLiteral("ShowTotalRep"), Record.ShowTotalRep);
        key.writeBool(QStringLiteral("ShowVisRep"), Record.ShowVisRep);
        // 100000 itself is stored unchanged, 100001 becomes 50. The record is const and keeps its
        // larger number.
        key.writeDword(QStringLiteral("StopPlace"), quint32(Record.StopPlace > 100000 ? 50 : Record.StopPlace));
        key.writeDword(QStringLiteral("TotalClearDays"), quint32(Record.TotalClearDays));
        key.writeDword(QStringLiteral("VisCleatDays"), quint32(Record.VisCleatDays));
        key.writeString(QStringLiteral("KeyWords"), Record.KeyWords);
        key.writeString(QStringLiteral("UniqueText"), Record.UniqueText);
        key.writeString(QStringLiteral("ActiveReport"), Record.ActiveReport);
        key.writeDword(QStringLiteral("GroupType"), quint32(Record.GroupType));
        key.writeString(QStringLiteral("Selected_SE"), Record.Selected_SE);
        key.writeString(QStringLiteral("ReportsFolder"), Record.ReportsFolder);
    } catch (const std::exception &) {
        throw ERegistryException("Save configuration error !");
    }
}

// Text is appended to, not cleared. The separator depends on the index in the list, not on what
// follows: "a", "", "b" gives "a_@@@_b".
void JoinKeywordLines(const QStringList &Lines, QString &Text)
{
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        const QString line = Lines[i].trimmed();
        if (line.isEmpty())
            continue;
        Text += line;
        if (i != Lines.size() - 1)
            Text += QStringLiteral("_@@@_");
    }
}

QString SaveProfileChangesText(const QString &Caption, const QString &ProfileText)
{
    return Caption + QStringLiteral("\r\n\r\n") + QStringLiteral("Do you want to save changes in profile '")
         + ProfileText + QStringLiteral(" ?");
}
