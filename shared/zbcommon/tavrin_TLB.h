#pragma once
// The host-configuration provider: the core path, the registry roots of the
// suite, the general settings profiles, the user's identity and the tools'
// profile lists. Served by the Tavrin module (coclass TavrinProvider);
// modules reach it through the client component TTavrinProvider
// (tavrin_Client.h), which takes the running instance or creates one.

#include "platform/com/Unknown.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <cstdint>

// A 16-bit boolean field: 0 false, any other value true; writers store -1.
using WordBool16 = std::int16_t;
inline constexpr WordBool16 WordBool16True = -1;

inline constexpr QUuid LIBID_tavrin = QUuid{0x09D9BC31, 0x7229, 0x11D5, 0x9A, 0x50, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5}; // {09D9BC31-7229-11D5-9A50-00C0DFF6C7D5}
inline constexpr QUuid CLASS_TavrinProvider = QUuid{0x09D9BC36, 0x7229, 0x11D5, 0x9A, 0x50, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5}; // {09D9BC36-7229-11D5-9A50-00C0DFF6C7D5}

// The account's identity.
struct TUserInfo
{
    QString UserName;  // the account's e-mail
    QString Password;
    QString CipherKey; // keys the XOR-hex encoding of per-site values
    WordBool16 AutoLogin = 0;
    QString TimeZone;  // as the data centre names it under "timezone"

    friend bool operator==(const TUserInfo &, const TUserInfo &) = default;
};

// The general settings record, one per named profile. The provider keeps it
// under "<product key>\Profiles\<name>" with one value per field, named after
// the field (see docs/host-configuration.md); the general settings box is its
// only editor. Readers keep their own copy and read it again on
// OnGeneralChange and when their profile changes.
struct THostConfiguration
{
    std::int32_t MaxConnections = 0;  // job manager workers, read once at start
    QString FTP_email;                // password of anonymous FTP log-ons
    WordBool16 FTP_PASV = 0;
    QString HTTP_UserAgent;           // empty: the suite's own agent (zb::http::suiteAgent)
    WordBool16 HTTP_Authentication = 0;
    QString HTTP_UserName;
    QString HTTP_Password;            // plain text
    std::int32_t Proxy_Mode = 0;      // 1 direct, 2 the proxies below, 3 the system's
    QString HTTP_Proxy;               // "host:port"; no ":" means no proxy
    QString HTTPS_Proxy;
    QString FTP_Proxy;
    QString Socks_Proxy;
    QString Proxy_Exclude;            // ";"-separated; "<local>" = names without a dot
    QString ServiceURL;               // supplied by the provider, never by the box
    std::int32_t Language = 0;        // supplied by the provider, never by the box
    std::int32_t Timeout = 0;         // seconds
    std::int32_t RetriesCount = 0;
    WordBool16 UseLogo = 0;
    QString LogoFile;
    WordBool16 UseHeader = 0;
    WordBool16 HeaderFromFile = 0;
    QString HeaderText;               // a file name or the text itself
    WordBool16 UseFooter = 0;
    WordBool16 FooterFromFile = 0;
    QString FooterText;
    QString Reserved1;
    QString Reserved2;
    QString SMTP_server;              // trimmed
    std::int32_t SMTP_Port = 0;
    std::int32_t Reserved3 = 0;

    friend bool operator==(const THostConfiguration &, const THostConfiguration &) = default;
};

// Dual: every operation answers an HRESULT; a failure carries an error text
// and the client component raises it again.
struct ITavrinProvider : IUnknown
{
    static constexpr QUuid IID = QUuid{0x09D9BC32, 0x7229, 0x11D5, 0x9A, 0x50, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5}; // {09D9BC32-7229-11D5-9A50-00C0DFF6C7D5}

    virtual HRESULT ReadUser(TUserInfo *Value) = 0;
    virtual HRESULT WriteUser(const TUserInfo &Value) = 0;
    // The data folder without a trailing separator.
    virtual HRESULT Get_CorePath(QString *Value) = 0;
    // Registry key paths under HKEY_CURRENT_USER, "\" separated.
    virtual HRESULT Get_RegVistrelRoot(QString *Value) = 0; // the product key
    virtual HRESULT Get_RegHost(QString *Value) = 0;
    virtual HRESULT Get_RegUser(QString *Value) = 0;
    virtual HRESULT Get_RegCore(QString *Value) = 0;        // the host appends "\UI"
    virtual HRESULT Get_RegProjects(QString *Value) = 0;    // + "\" + site ID
    virtual HRESULT ReadVistrelProfile(const QString &Name, THostConfiguration *Value) = 0;
    virtual HRESULT WriteVistrelProfile(const QString &Name, const THostConfiguration &Value) = 0;
    // A new profile under RegKey shown as Description; answers its key name.
    virtual HRESULT AddProfile(const QString &RegKey, const QString &Description, QString *Name) = 0;
    virtual HRESULT DelProfile(const QString &RegKey, const QString &Name) = 0;
    // "name=description" lines of the profiles under RegKey, possibly none.
    // Flag 0 to read, 1 before adding. Every lock is followed by
    // UnLockProfilesList, also on failure.
    virtual HRESULT LockProfilesList(const QString &RegKey, std::int32_t Flag, QStringList *List) = 0;
    virtual HRESULT UnLockProfilesList(const QString &RegKey) = 0;
    // The current general-settings profile.
    virtual HRESULT Get_LastProfile(QString *Value) = 0;
    virtual HRESULT Set_LastProfile(const QString &Value) = 0;
    // Report style sheet, logo file, header and footer texts.
    virtual HRESULT Get_CSSFilename(QString *Value) = 0;
    virtual HRESULT Get_LogoFilename(QString *Value) = 0;
    virtual HRESULT Get_Header(QString *Value) = 0;
    virtual HRESULT Get_Footer(QString *Value) = 0;

protected:
    ~ITavrinProvider() = default;
};

// Events of the provider: dispid 1 OnGeneralChange (a general settings
// profile or the last profile changed), dispid 2 OnUserChange.
struct ITavrinProviderEvents : IUnknown
{
    static constexpr QUuid IID = QUuid{0x09D9BC34, 0x7229, 0x11D5, 0x9A, 0x50, 0x00, 0xC0, 0xDF, 0xF6, 0xC7, 0xD5}; // {09D9BC34-7229-11D5-9A50-00C0DFF6C7D5}

    virtual HRESULT OnGeneralChange() = 0;
    virtual HRESULT OnUserChange() = 0;

protected:
    ~ITavrinProviderEvents() = default;
};
