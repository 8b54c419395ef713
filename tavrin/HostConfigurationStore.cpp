/*
 * Moves the configuration and user records between memory and registry values. One table of member
 * pointers drives both the reading and the writing of a profile, so the two directions share the
 * same value names and kinds. Reading starts from the defaults and replaces a field only when the
 * stored value has the type its kind expects; the service address and language are then filled in
 * from the core key. The user record has no table: readUser and writeUser name its values one by
 * one and must be kept in step by hand.
 */
#include "tavrin/HostConfigurationStore.h"

using namespace zb::platform;

namespace zb::tavrin {

namespace {

// One entry per stored field, in the record's order.
struct Field
{
    // Tells which one of the three member pointers is set. The other two stay null, so switch on
    // the kind before using a pointer.
    enum Kind { Int, Text, Flag } kind;
    const char *name;
    std::int32_t THostConfiguration::*intField = nullptr;
    QString THostConfiguration::*textField = nullptr;
    WordBool16 THostConfiguration::*flagField = nullptr;
};

Field intField(const char *n, std::int32_t THostConfiguration::*f) { return {Field::Int, n, f, nullptr, nullptr}; }
Field textField(const char *n, QString THostConfiguration::*f) { return {Field::Text, n, nullptr, f, nullptr}; }
Field flagField(const char *n, WordBool16 THostConfiguration::*f) { return {Field::Flag, n, nullptr, nullptr, f}; }

// Built once, on the first call, and constant afterwards. One line here makes a field both read
// and written. The text is the name of the registry value, so changing it leaves values saved
// under the old name unread.
const std::vector<Field> &storedFields()
{
    using C = THostConfiguration;
    static const std::vector<Field> fields = {
        intField("MaxConnections", &C::MaxConnections),
        textField("FTP_email", &C::FTP_email),
        flagField("FTP_PASV", &C::FTP_PASV),
        textField("HTTP_UserAgent", &C::HTTP_UserAgent),
        flagField("HTTP_Authentication", &C::HTTP_Authentication),
        textField("HTTP_UserName", &C::HTTP_UserName),
        textField("HTTP_Password", &C::HTTP_Password),
        intField("Proxy_Mode", &C::Proxy_Mode),
        textField("HTTP_Proxy", &C::HTTP_Proxy),
        textField("HTTPS_Proxy", &C::HTTPS_Proxy),
        textField("FTP_Proxy", &C::FTP_Proxy),
        textField("Socks_Proxy", &C::Socks_Proxy),
        textField("Proxy_Exclude", &C::Proxy_Exclude),
        intField("Timeout", &C::Timeout),
        intField("RetriesCount", &C::RetriesCount),
        flagField("UseLogo", &C::UseLogo),
        textField("LogoFile", &C::LogoFile),
        flagField("UseHeader", &C::UseHeader),
        flagField("HeaderFromFile", &C::HeaderFromFile),
        textField("HeaderText", &C::HeaderText),
        flagField("UseFooter", &C::UseFooter),
        flagField("FooterFromFile", &C::FooterFromFile),
        textField("FooterText", &C::FooterText),
        textField("Reserved1", &C::Reserved1),
        textField("Reserved2", &C::Reserved2),
        textField("SMTP_server", &C::SMTP_server),
        intField("SMTP_Port", &C::SMTP_Port),
        intField("Reserved3", &C::Reserved3),
    };
    return fields;
}

} // namespace

// Fields not assigned here keep the values that THostConfiguration starts with.
THostConfiguration defaultHostConfiguration()
{
    THostConfiguration c;
    c.MaxConnections = 50;
    c.FTP_PASV = WordBool16True;
    c.Proxy_Mode = 1;
    c.Timeout = 60;
    c.RetriesCount = 3;
    c.SMTP_Port = 25;
    return c;
}

QString serviceUrl()
{
    const QString url = openRegKey(RegRoot::CurrentUser, kRegCore).readString(QStringLiteral("ServiceURL"));
    // A stored but empty address counts as missing.
    return url.isEmpty() ? kDefaultServiceURL : url;
}

std::int32_t serviceLanguage()
{
    const RegKey core = openRegKey(RegRoot::CurrentUser, kRegCore);
    // The type is checked first, so a missing value or one stored as text gives 1033, while a
    // stored DWORD of 0 is returned as 0.
    if (core.valueType(QStringLiteral("Language")) != RegType::Dword)
        return kDefaultLanguage;
    return static_cast<std::int32_t>(core.readDword(QStringLiteral("Language")));
}

THostConfiguration readHostConfiguration(const RegKey &profile)
{
    THostConfiguration c = defaultHostConfiguration();
    for (const Field &f : storedFields()) {
        const QString name = QString::fromLatin1(f.name);
        const RegType type = profile.valueType(name); // None for a missing key or value
        switch (f.kind) {
        case Field::Int:
            // A value of another type is skipped, not converted: a Timeout stored as text leaves
            // the default of 60.
            if (type == RegType::Dword)
                c.*f.intField = static_cast<std::int32_t>(profile.readDword(name));
            break;
        case Field::Flag:
            // Any nonzero DWORD becomes WordBool16True, so a stored 2 and a stored 1 read back
            // alike.
            if (type == RegType::Dword)
                c.*f.flagField = profile.readDword(name) != 0 ? WordBool16True : WordBool16(0);
            break;
        case Field::Text:
            // An empty stored text does replace the default, unlike in serviceUrl().
            if (type == RegType::Sz || type == RegType::ExpandSz)
                c.*f.textField = profile.readString(name);
            break;
        }
    }
    // These two do not depend on the profile: each profile read gets the same installation values.
    c.ServiceURL = serviceUrl();
    c.Language = serviceLanguage();
    return c;
}

void writeHostConfiguration(const RegKey &profile, const THostConfiguration &c)
{
    // Fields that still hold a default are written too, so a saved profile no longer follows later
    // changes to defaultHostConfiguration().
    for (const Field &f : storedFields()) {
        const QString name = QString::fromLatin1(f.name);
        switch (f.kind) {
        case Field::Int:
            // The cast keeps the bits: -1 is stored as 0xFFFFFFFF, and the cast in
            // readHostConfiguration turns it back into -1.
            profile.writeDword(name, static_cast<quint32>(c.*f.intField));
            break;
        case Field::Flag:
            profile.writeDword(name, c.*f.flagField != 0 ? 1u : 0u);
            break;
        case Field::Text:
            profile.writeString(name, c.*f.textField);
            break;
        }
    }
}

TUserInfo readUser()
{
    const RegKey key = openRegKey(RegRoot::CurrentUser, kRegUser);
    TUserInfo u;
    u.UserName = key.readString(QStringLiteral("UserName"));
    u.Password = key.readString(QStringLiteral("Password"));
    u.CipherKey = key.readString(QStringLiteral("CipherKey"));
    u.AutoLogin = key.readDword(QStringLiteral("AutoLogin")) != 0 ? WordBool16True : WordBool16(0);
    u.TimeZone = key.readString(QStringLiteral("TimeZone"));
    return u;
}

void writeUser(const TUserInfo &u)
{
    // The last argument lets the first save create the key; readUser opens it without that.
    const RegKey key = openRegKey(RegRoot::CurrentUser, kRegUser, true);
    key.writeString(QStringLiteral("UserName"), u.UserName);
    key.writeString(QStringLiteral("Password"), u.Password);
    key.writeString(QStringLiteral("CipherKey"), u.CipherKey);
    key.writeDword(QStringLiteral("AutoLogin"), u.AutoLogin != 0 ? 1u : 0u);
    key.writeString(QStringLiteral("TimeZone"), u.TimeZone);
}

} // namespace zb::tavrin
