/*
 * Moves one record of page analysis settings between memory and a profile's key under the current
 * user's registry. Reading clears the record first and then fills it value by value, with a
 * default for each value that is absent. Writing stores the same value names, wrapped in a lock on
 * the profiles list when a provider is set. Registry failures are turned into one fixed message
 * for each direction.
 */
#include "tools/analysis/engine/AnalyzerProfiler.h"

#include "platform/registry/Registry.h"
#include "shared/zbcommon/MaxSUtils.h"
#include "shared/zbcommon/uVarRegistry.h"

using zb::platform::RegKey;
using zb::platform::Registry;

// A read failure leaves here as an exception even when ShowError is set; only writing uses that
// handler.
void TAnalyzerProfiler::ReadOptions(const QString &ProfileKey)
{
    Options = TAnalizerSiteGenReg();
    ReadSiteOptions(ProfileKey, Options);
}

void TAnalyzerProfiler::WriteOptions(const QString &ProfileKey)
{
    if (Provider())
        Provider()->LockProfilesList(Root(), 0);
    // The failure is kept as text so that the list is unlocked before anyone hears of it. Throwing
    // or calling ShowError straight from the catch block would do so with the lock still held. An
    // empty text means success.
    QString error;
    try {
        WriteSiteOptions(ProfileKey, Options);
    } catch (const std::exception &e) {
        error = QString::fromStdString(e.what());
    }
    // Unlocked in every case.
    if (Provider())
        Provider()->UnLockProfilesList(Root());
    if (error.isEmpty())
        return;
    if (!ShowError)
        throw ERegistryException(error.toStdString());
    ShowError(error);
}

void TAnalyzerProfiler::ReadSiteOptions(const QString &ProfileKey, TAnalizerSiteGenReg &Record)
{
    // These cleared values differ from the struct's defaults: ShowRep is false here but true
    // there, and ClearRepArcDays is 0 instead of -1. They stay when the key is not valid, so a
    // caller can get values that no default would give.
    Record = TAnalizerSiteGenReg{false, false, false, false, 0, false, {}, {}, {}, {}, {}, false, {}, {}, 0, {}, {}, {}};
    try {
        const RegKey key = Registry::currentUser().openKey(ProfilesKey() + QLatin1Char('\\') + ProfileKey, true);
        if (!key.isValid())
            return;
        const TAnalizerSiteGenReg defaults;
        bool missing = false;
        // A negative DataExists result means the value is absent, and the default is taken without
        // trying to read it.
        const auto flag = [&](const char *Name, bool &Field, bool Default) {
            const QString n = QString::fromLatin1(Name);
            Field = DataExists(key, n, missing) < 0 ? Default : key.readBool(n);
        };
        // The cast to a signed 32-bit type restores negative numbers: -1 is written as 4294967295
        // and comes back as -1.
        const auto number = [&](const char *Name, int &Field, int Default) {
            const QString n = QString::fromLatin1(Name);
            Field = DataExists(key, n, missing) < 0 ? Default : qint32(key.readDword(n));
        };
        const auto text = [&](const char *Name, QString &Field) {
            const QString n = QString::fromLatin1(Name);
            Field = DataExists(key, n, missing) < 0 ? QString() : key.readString(n);
        };
        flag("ShowMetaTitle", Record.ShowMetaTitle, defaults.ShowMetaTitle);
        flag("ShowMetaKw", Record.ShowMetaKw, defaults.ShowMetaKw);
        flag("ShowMetaDescr", Record.ShowMetaDescr, defaults.ShowMetaDescr);
        flag("ShowHaderText", Record.ShowHaderText, defaults.ShowHaderText);
        number("ClearRepArcDays", Record.ClearRepArcDays, defaults.ClearRepArcDays);
        flag("ShowRep", Record.ShowRep, defaults.ShowRep);
        text("Kwords", Record.Kwords);
        text("Pages", Record.Pages);
        text("Page", Record.Page);
        text("CompURL", Record.CompURL);
        text("CompURL_s", Record.CompURL_s);
        flag("LokP", Record.LokP, defaults.LokP);
        text("Lok", Record.Lok);
        text("ActiveReport", Record.ActiveReport);
        number("GroupType", Record.GroupType, defaults.GroupType);
        text("CompPlace", Record.CompPlace);
        text("CompPlaces", Record.CompPlaces);
        text("ReportsFolder", Record.ReportsFolder);
    } catch (const std::exception &) {
        // The cause is replaced by the fixed text. Fields read before the failure keep their new
        // values, while the later ones are still cleared.
        throw ERegistryException("Configuration read error !!!");
    }
}

void TAnalyzerProfiler::WriteSiteOptions(const QString &ProfileKey, const TAnalizerSiteGenReg &Record)
{
    try {
        const RegKey key = Registry::currentUser().openKey(ProfilesKey() + QLatin1Char('\\') + ProfileKey, true);
        if (!key.isValid())
            throw ERegistryException("Configuration read error !");
        // The names must match those in ReadSiteOptions letter for letter. A name changed on one
        // side only raises no error: the reader finds the value absent and takes the default.
        key.writeBool(QStringLiteral("ShowMetaTitle"), Record.ShowMetaTitle);
        key.writeBool(QStringLiteral("ShowMetaKw"), Record.ShowMetaKw);
        key.writeBool(QStringLiteral("ShowMetaDescr"), Record.ShowMetaDescr);
        key.writeBool(QStringLiteral("ShowHaderText"), Record.ShowHaderText);
        key.writeBool(QStringLiteral("ShowRep"), Record.ShowRep);
        key.writeDword(QStringLiteral("ClearRepArcDays"), quint32(Record.ClearRepArcDays));
        key.writeString(QStringLiteral("Kwords"), Record.Kwords);
        key.writeString(QStringLiteral("Pages"), Record.Pages);
        key.writeString(QStringLiteral("Page"), Record.Page);
        key.writeString(QStringLiteral("CompURL"), Record.CompURL);
        key.writeString(QStringLiteral("CompURL_s"), Record.CompURL_s);
        key.writeString(QStringLiteral("CompPlace"), Record.CompPlace);
        key.writeString(QStringLiteral("CompPlaces"), Record.CompPlaces);
        key.writeString(QStringLiteral("Lok"), Record.Lok);
        key.writeBool(QStringLiteral("LokP"), Record.LokP);
        key.writeString(QStringLiteral("ActiveReport"), Record.ActiveReport);
        key.writeDword(QStringLiteral("GroupType"), quint32(Record.GroupType));
        key.writeString(QStringLiteral("ReportsFolder"), Record.ReportsFolder);
    } catch (const std::exception &) {
        // A key that is not valid and a write that fails give the caller the same text.
        throw ERegistryException("Configuration read error !");
    }
}
