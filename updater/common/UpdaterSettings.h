#pragma once
// The updater's settings, folders and update log, shared by the launcher and
// the download engine: the installation folder, revision, update server,
// user name and connection values under HKEY_CURRENT_USER "Software\Zembra"
// (read only, no key is created), the update list's path, the update log, and
// the URL, version and time helpers of the download engine.

#include "updater/common/CommandLine.h"

#include <QtCore/QDateTime>
#include <QtCore/QMutex>
#include <QtCore/QString>

#include <cstdint>
#include <stdexcept>

class QIODevice;

namespace zb::updater {

inline const QString RegProduct = QStringLiteral("Software\\Zembra");
inline const QString RegCore = QStringLiteral("Software\\Zembra\\Core");
inline const QString RegHost = QStringLiteral("Software\\Zembra\\Host");
inline const QString RegUser = QStringLiteral("Software\\Zembra\\User");
inline const QString RegProfile = QStringLiteral("Software\\Zembra\\Profiles\\default");
inline const QString RegInternetSettings =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

// A registry key that a read needs is missing ("Registry key \"...\" not found").
class ESettingsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Connection values of the download engine. The defaults are the table's:
// they also hold when the profile key does not exist, so that a fresh
// installation gets a direct connection with a 60 s time-out and 3 attempts
// rather than a time-out of 0 that ends every request at once.
struct TConnectionSettings
{
    QString UserName;
    QString Password;
    int ProxyMode = 1; // 1 direct, 2 the profile's proxy, 3 the system's settings
    QString Proxy;        // host:port
    QString ProxyExclude; // bypass list
    int Timeout = 60;     // seconds of inactivity
    int RetriesCount = 3;
    int AttemptsLeft = 3; // of the next request
};

// The default value of the core key: the installation folder, as stored;
// empty when the key or the value is missing.
QString ReadCorePath();
// The installation folder without a trailing "/": the stored one, else the
// core path of this process (where the registry store and the programs live).
QString InstallationFolder();

// One loaded engine's settings (the launcher keeps one too).
class TUpdaterSettings
{
public:
    // Start-up: the host switch of the command line, the installation folder
    // and the update folder.
    explicit TUpdaterSettings(const QStringList &commandLine = ProcessCommandLine());

    // "host <name>": the name becomes the selected value name when the Host
    // key has a value of that name; otherwise "Host" stays.
    void ReadHostSwitch(const QStringList &commandLine);
    QString HostValueName() const { return m_hostValueName; }
    QString CoreFolder() const { return m_coreFolder; }
    // "<installation folder>/Updates": the one spelling the engines, the
    // update service and the host share
    QString UpdatesFolder() const { return m_updatesFolder; }

    int ReadRevision() const;   // 0 when missing
    QString ReadHostUrl() const; // the selected value under the Host key
    QString ReadUserName() const;
    // "<installation folder>/Updates/update.lst"
    QString UpdateListPath() const;

    // Reads the profile's connection values into Connection (a missing
    // profile key leaves them as they are) and resets the attempts of the next
    // request. Raises ESettingsError in mode 3 when the system's Internet
    // settings key is missing.
    void ReadProxySettings();
    TConnectionSettings Connection;

private:
    QString m_hostValueName = QStringLiteral("Host");
    QString m_coreFolder;
    QString m_updatesFolder;
};

// True when ProxyEnable is 1; server and bypass are the system's
// ProxyServer and ProxyOverride. Raises ESettingsError when the key is missing.
bool ReadInternetSettingsProxy(QString &server, QString &bypass);
// The proxy named "http" in a ProxyServer text ("http=a:1;ftp=b:2" or "a:1"),
// else the one named "all" (a piece without "="); empty when neither.
QString ProxyFromServerList(const QString &proxyServer);

// scheme://[user[:password]@]host[:port] of a URL; path, query and fragment dropped.
QString NormalizeHostUrl(const QString &url);
// Escapes the UTF-8 bytes blank * # % < > ' CR LF, controls, 0x7F and 0x80 up
// as "%XX" (upper-case); "?", "&", "=", ":" and "/" stay, so it applies to a
// whole URL. The input is unescaped text: "%" is always escaped (to "%25"),
// also where it looks like the start of an escape, so that every text maps to
// one URL and back.
QByteArray EscapeUrl(const QString &url);
// Empty after removing leading and trailing blanks and control characters.
bool IsBlank(const QString &text);
// Creates (or empties) fileName and copies count bytes of the stream from
// offset into it; true when all were copied. A file that cannot be created
// raises ESettingsError with the system's text.
bool SaveStreamPart(QIODevice &stream, qint64 offset, qint64 count, const QString &fileName);
// Milliseconds (read as unsigned 32 bits) as "hh:nn:ss", or "dd/hh:nn:ss"
// from one whole day up.
QString FormatDuration(qint64 milliseconds);
// Up to four dot-separated numbers (runs of dots are one separator; a word
// that is not a number is 0) as the two halves of a file version.
void ParseVersion(const QString &text, std::uint32_t &ms, std::uint32_t &ls);
// 0 equal, 1 when the installed file is newer, -1 when it is older.
int CompareFileVersion(std::uint32_t installedMs, std::uint32_t installedLs, std::uint32_t offeredMs,
                       std::uint32_t offeredLs);

// "<installation folder>/Updates/Log/update.log": one file for the engines
// and the update service (names are case-sensitive here, so one spelling).
QString UpdateLogPath(const QString &coreFolder);
// "yyyy.mm.dd hh:nn:ss VEXLO <level> <text>\r\n", UTF-8.
QByteArray FormatUpdateLogLine(const QDateTime &localTime, int level, const QString &text);

// The update log: grows only; each line is one append (O_APPEND) followed by a
// flush to disk, so lines of several threads or processes never mix.
class TUpdateLog
{
public:
    explicit TUpdateLog(const QString &path);
    ~TUpdateLog();
    TUpdateLog(const TUpdateLog &) = delete;
    TUpdateLog &operator=(const TUpdateLog &) = delete;
    // Level 0 writes nothing (and opens nothing); errors are ignored. Always true.
    bool Write(const QString &text, int level);

private:
    QMutex m_lock;
    QString m_path;
    int m_fd = -1;
};

} // namespace zb::updater
