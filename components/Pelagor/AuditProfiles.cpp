/*
 * Moves an audit profile between a TAuditGenReg record and its registry key, and keeps the
 * "LastProfile" names of the audit root and of a project. One table pairs value names with record
 * members, and both the reader and the writer walk it, so a new row is read and written alike. The
 * member's C++ type picks the registry type through std::visit. Keys are opened first, with
 * creation, and a failure there is reported as KeyNotFound; later registry errors in the record
 * functions become Read or Save. Failures leave as exceptions, so a returned record is complete.
 */
#include "components/Pelagor/AuditProfiles.h"

#include "shared/zbcommon/uOle.h"

#include "platform/com/ErrorInfo.h"
#include "platform/registry/Registry.h"

#include <QtCore/QtEndian>

#include <cstring>
#include <variant>

namespace zb::pelagor {

namespace {

using namespace zb::platform;

using FieldRef = std::variant<std::int8_t TAuditGenReg::*, std::int32_t TAuditGenReg::*, WordBool16 TAuditGenReg::*,
                              double TAuditGenReg::*, QString TAuditGenReg::*>;

// One row of the table. ref is a pointer to member, so it names a slot in a record and not a
// value; r.*m applies it to the record at hand. The alternative it holds also decides how the
// value is stored.
struct Field
{
    const char *value; // the registry value's name
    FieldRef ref;
};

// Every stored field, in record order (the profile's name and description
// are not values of their own).
const Field kFields[] = {
    {"DeepPage", &TAuditGenReg::DeepPage},
    {"SmallPage", &TAuditGenReg::SmallPage},
    {"NewPage", &TAuditGenReg::NewPage},
    {"OldPage", &TAuditGenReg::OldPage},
    {"SlowPageSize", &TAuditGenReg::SlowPageSize},
    {"SlowPageSpeed", &TAuditGenReg::SlowPageSpeed},
    {"SlowPageTime", &TAuditGenReg::SlowPageTime},
    {"ScanCheckExt", &TAuditGenReg::ScanCheckExt},
    {"ScanAnch", &TAuditGenReg::ScanAnch},
    {"RBScan", &TAuditGenReg::RBScan},
    {"ScanDeep", &TAuditGenReg::ScanDeep},
    {"ScanLinks", &TAuditGenReg::ScanLinks},
    {"ScanCaseInsens", &TAuditGenReg::ScanObeyCase},
    {"MaxLenTitle", &TAuditGenReg::MaxLenTitle},
    {"MaxLenDesc", &TAuditGenReg::MaxLenDesc},
    {"MaxLenKW", &TAuditGenReg::MaxLenKW},
    {"LenTitleInChar", &TAuditGenReg::LenTitleInChar},
    {"LenDescInChar", &TAuditGenReg::LenDescInChar},
    {"LenKWInChar", &TAuditGenReg::LenKWInChar},
    {"StopNeed", &TAuditGenReg::StopNeed},
    {"StopSize", &TAuditGenReg::StopSize},
    {"frmPrompt", &TAuditGenReg::frmPrompt},
    {"frmSave", &TAuditGenReg::frmSave},
    {"frmClear", &TAuditGenReg::frmClear},
    {"frmUseExist", &TAuditGenReg::frmUseExist},
    {"ch_frmPrompt", &TAuditGenReg::ch_frmPrompt},
    {"ch_frmSave", &TAuditGenReg::ch_frmSave},
    {"ch_frmClear", &TAuditGenReg::ch_frmClear},
    {"ch_frmUseExist", &TAuditGenReg::ch_frmUseExist},
    {"repShowAfterScan", &TAuditGenReg::repShowAfterScan},
    {"repIncludeHelp", &TAuditGenReg::repIncludeHelp},
    {"repBuildAfterScan", &TAuditGenReg::repBuildAfterScan},
    {"ch_repShowAfterScan", &TAuditGenReg::ch_repShowAfterScan},
    {"ScriptAdvanced", &TAuditGenReg::ScriptAdvanced},
    {"ScriptSearchSimple", &TAuditGenReg::ScriptSearchSimple},
    {"ScriptSearchAdv", &TAuditGenReg::ScriptSearchAdv},
    {"ShowDomains", &TAuditGenReg::ShowDomains},
    {"frmRealInput", &TAuditGenReg::frmRealInput},
    {"WebPagesExt", &TAuditGenReg::WebPagesExt},
    {"ScanCheckAlt", &TAuditGenReg::ScanCheckAlt},
    {"ScanCheckSizes", &TAuditGenReg::ScanCheckSizes},
    {"ScanCheckKW", &TAuditGenReg::ScanCheckKW},
};

// Joins several lambdas into one callable for std::visit. Each alternative of FieldRef needs a
// matching lambda, so a new member type does not compile until both the reader and the writer
// handle it.
template<class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};
// Lets Overloaded{...} deduce its base types from the lambdas; C++17 does not do this for an
// aggregate without the guide.
template<class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Tells whether a name can stand as a single key below the profiles key. "a\b" is refused because
// it would open b inside a; a blank name is refused too.
bool isKeyName(const QString &name)
{
    // The registry limits a key name to 255 characters.
    if (name.size() > 255)
        return false;
    for (QChar c : name)
        if (c == u'\\' || c.unicode() < u' ')
            return false;
    return !name.trimmed().isEmpty();
}

// Opens (creating) the key; failures of every kind name the key.
RegKey openOrFail(const QString &path)
{
    // Declared outside the try block so that both ways of failing, an exception and an invalid
    // key, end in the same KeyNotFound error.
    RegKey key;
    try {
        key = Registry::currentUser().openKey(path, true);
    } catch (const RegistryError &) {
        failKeyNotFound(path);
    }
    if (!key.isValid())
        failKeyNotFound(path);
    return key;
}

RegKey openProfile(const QString &profilesKey, const QString &profileName)
{
    const QString name = profileKeyName(profileName);
    // A profiles key that is empty or only backslashes is refused, since the profile would
    // otherwise land directly under the root. The message carries the name as the caller gave it,
    // before "default" replaces an empty one.
    if (!isKeyName(name) || profilesKey.split(u'\\', Qt::SkipEmptyParts).isEmpty())
        failKeyNotFound(profilesKey + u'\\' + profileName);
    return openOrFail(profilesKey + u'\\' + name);
}

// Gives def when the value is missing, but fails with Read when it exists with a type other than
// REG_DWORD. Signed members go through quint32 and are cast back by the caller.
quint32 readInteger(const RegKey &key, const QString &name, quint32 def)
{
    const std::optional<RegValue> v = key.value(name);
    if (!v)
        return def;
    if (v->type != RegType::Dword)
        fail(AuditError::Read, QStringLiteral("Configuration read error"));
    return v->data.toUInt();
}

} // namespace

void fail(AuditError number, const QString &text)
{
    throw zb::com::ComError(ErrorNumberToHResult(int(number)), text);
}

void failKeyNotFound(const QString &key)
{
    fail(AuditError::KeyNotFound, QStringLiteral("Registry key \"%1\" not found").arg(key));
}

QString profileKeyName(const QString &profileName)
{
    return profileName.isEmpty() ? QStringLiteral("default") : profileName;
}

TAuditGenReg readAuditProfile(const QString &profilesKey, const QString &profileName)
{
    // Opened before the try block, so its failure keeps the KeyNotFound code and does not turn
    // into Read.
    const RegKey key = openProfile(profilesKey, profileName);
    // Starting from the defaults is what lets a missing value be skipped below: the member simply
    // keeps what it has.
    TAuditGenReg r = AuditGenRegDefaults();
    r.Profile_Name = profileKeyName(profileName);
    try {
        r.Profile_Description = key.readString(QString());
        if (r.Profile_Description.isEmpty())
            r.Profile_Description = key.readString(QStringLiteral("Description"));
        for (const Field &f : kFields) {
            const QString name = QString::fromLatin1(f.value);
            // A return inside a lambda ends the work on that field only; the loop goes on with the
            // next row.
            std::visit(Overloaded{
                           [&](std::int8_t TAuditGenReg::*m) {
                               // the low byte of the stored integer
                               r.*m = std::int8_t(readInteger(key, name, quint8(r.*m)) & 0xFF);
                           },
                           [&](std::int32_t TAuditGenReg::*m) {
                               r.*m = std::int32_t(readInteger(key, name, quint32(r.*m)));
                           },
                           [&](WordBool16 TAuditGenReg::*m) {
                               // Any nonzero integer becomes WordBool16True, so a stored 5 reads
                               // as true and is written back as 1.
                               r.*m = readInteger(key, name, r.*m ? 1 : 0) ? WordBool16True : 0;
                           },
                           [&](double TAuditGenReg::*m) {
                               const std::optional<RegValue> v = key.value(name);
                               if (!v)
                                   return;
                               const QByteArray bytes = v->data.toByteArray();
                               // The size is checked before the bytes are decoded, as
                               // qFromLittleEndian reads eight bytes whatever the array holds.
                               if (v->type != RegType::Binary || bytes.size() != 8)
                                   fail(AuditError::Read, QStringLiteral("Configuration read error"));
                               const quint64 bits = qFromLittleEndian<quint64>(bytes.constData());
                               // Copies the bit pattern into the double; a cast from quint64 would
                               // convert the number instead.
                               std::memcpy(&(r.*m), &bits, 8);
                           },
                           [&](QString TAuditGenReg::*m) {
                               const std::optional<RegValue> v = key.value(name);
                               if (!v)
                                   return;
                               if (v->type != RegType::Sz && v->type != RegType::ExpandSz)
                                   fail(AuditError::Read, QStringLiteral("Configuration read error"));
                               r.*m = v->data.toString();
                           },
                       },
                       f.ref);
        }
    } catch (const RegistryError &) {
        fail(AuditError::Read, QStringLiteral("Configuration read error"));
    }
    return r;
}

void writeAuditProfile(const QString &profilesKey, const QString &profileName, const TAuditGenReg &record)
{
    const RegKey key = openProfile(profilesKey, profileName);
    try {
        // Lives to the end of the try block, so its scope spans every write of the loop. The
        // profile's key is opened before it.
        RegistryBatch batch; // all values or none
        for (const Field &f : kFields) {
            const QString name = QString::fromLatin1(f.value);
            // An int8 is widened with its sign: -1 is stored as 0xFFFFFFFF, and the reader keeps
            // the low byte 0xFF, which is -1 again.
            std::visit(Overloaded{
                           [&](std::int8_t TAuditGenReg::*m) { key.writeDword(name, quint32(qint32(record.*m))); },
                           [&](std::int32_t TAuditGenReg::*m) { key.writeDword(name, quint32(record.*m)); },
                           [&](WordBool16 TAuditGenReg::*m) { key.writeDword(name, record.*m ? 1 : 0); },
                           [&](double TAuditGenReg::*m) {
                               quint64 bits;
                               std::memcpy(&bits, &(record.*m), 8);
                               QByteArray bytes(8, '\0');
                               // Fixes the byte order of the stored double to the one the reader
                               // expects, whatever the machine's own order is.
                               qToLittleEndian(bits, bytes.data());
                               key.writeBinary(name, bytes);
                           },
                           [&](QString TAuditGenReg::*m) { key.writeString(name, record.*m); },
                       },
                       f.ref);
        }
    } catch (const RegistryError &) {
        fail(AuditError::Save, QStringLiteral("Configuration saving error"));
    }
}

// Creates the profiles key when it is missing, so even this read needs the right to create it. A
// failing read is reported as KeyNotFound, like a key that does not open.
QString readLastProfile(const QString &profilesKey)
{
    const RegKey key = openOrFail(profilesKey);
    QString name;
    try {
        name = key.readString(QStringLiteral("LastProfile"));
    } catch (const RegistryError &) {
        failKeyNotFound(profilesKey);
    }
    return name.isEmpty() ? QStringLiteral("default") : name;
}

// Stores an empty name as "default", the same text the reader gives for an empty value.
void writeLastProfile(const QString &profilesKey, const QString &name)
{
    const RegKey key = openOrFail(profilesKey);
    try {
        key.writeString(QStringLiteral("LastProfile"), profileKeyName(name));
    } catch (const RegistryError &) {
        failKeyNotFound(profilesKey);
    }
}

void writeProjectLastProfile(const QString &projectKey, const QString &general, const QString &plugin,
                             const QString &value)
{
    // An empty project key would put "Profiles" at the top of the root.
    if (projectKey.split(u'\\', Qt::SkipEmptyParts).isEmpty())
        failKeyNotFound(projectKey);
    const QString profiles = projectKey + QStringLiteral("\\Profiles");
    const QString name = profileKeyName(value);
    try {
        openOrFail(profiles).writeString(QStringLiteral("LastProfile"), name);
        // With both texts empty only "LastProfile" is written, and no subkey is made for the
        // profile.
        if (general.isEmpty() && plugin.isEmpty())
            return;
        // The name becomes part of a path from here on, so it must be a single key name, as in
        // openProfile.
        if (!isKeyName(name))
            failKeyNotFound(profiles + u'\\' + name);
        const RegKey profile = openOrFail(profiles + u'\\' + name);
        // An empty text leaves the stored value as it is. With general "A" and plugin empty, only
        // "profile.general" changes.
        if (!general.isEmpty())
            profile.writeString(QStringLiteral("profile.general"), general);
        if (!plugin.isEmpty())
            profile.writeString(QStringLiteral("profile.plugin"), plugin);
    } catch (const RegistryError &) {
        fail(AuditError::Save, QStringLiteral("Configuration saving error"));
    }
}

} // namespace zb::pelagor
