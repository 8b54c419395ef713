#pragma once
// Where the provider keeps its values (docs/host-configuration.md):
// HKEY_CURRENT_USER "Software\Zembra" with the keys Core, Host, User,
// Profiles and Projects.

#include "shared/zbcommon/tavrin_TLB.h"

#include "platform/registry/Registry.h"

namespace zb::tavrin {

inline const QString kRegVistrelRoot = QStringLiteral("Software\\Zembra");
inline const QString kRegCore = QStringLiteral("Software\\Zembra\\Core");
inline const QString kRegHost = QStringLiteral("Software\\Zembra\\Host");
inline const QString kRegUser = QStringLiteral("Software\\Zembra\\User");
inline const QString kRegProjects = QStringLiteral("Software\\Zembra\\Projects");
// The data centre used when the installation names none.
inline const QString kDefaultServiceURL = QStringLiteral("http://127.0.0.1:8431/service");
inline constexpr std::int32_t kDefaultLanguage = 1033;

// The record of a profile that has never been saved.
THostConfiguration defaultHostConfiguration();

// Reads the profile's values over the defaults (a missing key or value keeps
// its default); ServiceURL and Language come from the installation data.
THostConfiguration readHostConfiguration(const zb::platform::RegKey &profile);
// Writes every field but ServiceURL and Language, which are the provider's.
void writeHostConfiguration(const zb::platform::RegKey &profile, const THostConfiguration &c);

// The installation data under the core key: "ServiceURL" and "Language".
QString serviceUrl();
std::int32_t serviceLanguage();

TUserInfo readUser();
void writeUser(const TUserInfo &u);

} // namespace zb::tavrin
