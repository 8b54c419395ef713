#pragma once
// The audit profiles in the registry store (HKEY_CURRENT_USER):
//   <audit root>\Profiles                 "LastProfile" (REG_SZ)
//   <audit root>\Profiles\<profile>       one value per record field:
//       integers and flags REG_DWORD (flags 1 or 0), SlowPageTime REG_BINARY
//       (the 8-byte double), the list texts REG_SZ; the key's default value
//       is the profile's description.
// The audit root is the product key + "\Dezezev".
//
// A profile name is one key name: an empty name means "default"; a name
// holding "\" or a control character names no key and is refused.

#include "shared/zbcommon/AuditGenReg.h"

#include <QtCore/QString>

namespace zb::pelagor {

// The module's failures: the code of the error number, and its text.
enum class AuditError { Read = 1, Save = 2, KeyNotFound = 3 };
[[noreturn]] void fail(AuditError number, const QString &text);
[[noreturn]] void failKeyNotFound(const QString &key);

QString profileKeyName(const QString &profileName);

// The record of the profile: defaults for missing values, Profile_Name the
// name asked for ("default" for an empty one), Profile_Description the key's
// default value (else its "Description" value, as the provider's profile
// list writes it). Creates the empty key of a profile never written. A key
// that cannot be opened fails with KeyNotFound, a value of the wrong type
// with Read.
TAuditGenReg readAuditProfile(const QString &profilesKey, const QString &profileName);
// Writes every value of the record but the name and the description, all in
// one transaction. A key that cannot be opened fails with KeyNotFound, any
// other error with Save ("Configuration saving error").
void writeAuditProfile(const QString &profilesKey, const QString &profileName, const TAuditGenReg &record);

// "LastProfile" of the Profiles key (created when missing); "default" when
// empty or missing.
QString readLastProfile(const QString &profilesKey);
void writeLastProfile(const QString &profilesKey, const QString &name);

// The project's last profile: "LastProfile" under projectKey\Profiles and,
// when general or plugin is given, "profile.general"/"profile.plugin" under
// that key's subkey of the profile.
void writeProjectLastProfile(const QString &projectKey, const QString &general, const QString &plugin,
                             const QString &value);

} // namespace zb::pelagor
