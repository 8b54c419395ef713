#include "updater/common/UpdaterSettings.h"

#include "platform/core/CorePath.h"
#include "shared/zbcommon/uVarRegistry.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QIODevice>
#include <QtCore/QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace zb::updater {

namespace {

// Opens a key for reading; false when it is missing or the store cannot be read.
bool openForReading(TVariantRegistry &reg, const QString &key)
{
    try {
        return reg.OpenKey(key, false);
    } catch (const zb::platform::RegistryError &) {
        return false;
    }
}

int readInt(TVariantRegistry &reg, const QString &name, int def)
{
    try {
        return reg.ReadVariant(name, def).toInt();
    } catch (const zb::platform::RegistryError &) {
        return def;
    }
}

QString readText(TVariantRegistry &reg, const QString &name)
{
    try {
        return reg.ReadVariant(name, QString()).toString();
    } catch (const zb::platform::RegistryError &) {
        return {}; // a value of another type reads as missing
    }
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
        path.chop(1);
    return path;
}

bool isBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

} // namespace

QString ReadCorePath()
{
    TVariantRegistry reg;
    return openForReading(reg, RegCore) ? readText(reg, QString()) : QString();
}

QString InstallationFolder()
{
    const QString stored = ReadCorePath();
    return withoutTrailingSlash(IsBlank(stored) ? zb::platform::corePath() : stored);
}

TUpdaterSettings::TUpdaterSettings(const QStringList &commandLine)
{
    ReadHostSwitch(commandLine);
    m_coreFolder = InstallationFolder();
    m_updatesFolder = m_coreFolder + QStringLiteral("/Updates");
}

void TUpdaterSettings::ReadHostSwitch(const QStringList &commandLine)
{
    const QString name = SwitchArgument(commandLine, QStringLiteral("host"));
    if (name.isEmpty())
        return;
    TVariantRegistry reg;
    if (openForReading(reg, RegHost) && reg.ValueExists(name))
        m_hostValueName = name;
}

int TUpdaterSettings::ReadRevision() const
{
    TVariantRegistry reg;
    return openForReading(reg, RegCore) ? readInt(reg, QStringLiteral("Revision"), 0) : 0;
}

QString TUpdaterSettings::ReadHostUrl() const
{
    TVariantRegistry reg;
    return openForReading(reg, RegHost) ? readText(reg, m_hostValueName) : QString();
}

QString TUpdaterSettings::ReadUserName() const
{
    TVariantRegistry reg;
    return openForReading(reg, RegUser) ? readText(reg, QStringLiteral("Username")) : QString();
}

QString TUpdaterSettings::UpdateListPath() const
{
    return m_coreFolder + QStringLiteral("/Updates/update.lst");
}

void TUpdaterSettings::ReadProxySettings()
{
    TVariantRegistry reg;
    if (openForReading(reg, RegProfile)) {
        TConnectionSettings &c = Connection;
        c.UserName = readText(reg, QStringLiteral("HTTP_UserName"));
        c.Password = readText(reg, QStringLiteral("HTTP_Password"));
        c.ProxyMode = readInt(reg, QStringLiteral("Proxy_Mode"), 1);
        if (c.ProxyMode == 2) {
            c.Proxy = readText(reg, QStringLiteral("HTTP_Proxy"));
            c.ProxyExclude = readText(reg, QStringLiteral("Proxy_Exclude"));
        } else if (c.ProxyMode == 3) {
            QString server, bypass;
            if (ReadInternetSettingsProxy(server, bypass)) {
                c.ProxyExclude = bypass;
                c.Proxy = ProxyFromServerList(server);
            }
        }
        c.Timeout = readInt(reg, QStringLiteral("Timeout"), 60);
        c.RetriesCount = readInt(reg, QStringLiteral("RetriesCount"), 3);
    }
    Connection.AttemptsLeft = Connection.RetriesCount;
}

bool ReadInternetSettingsProxy(QString &server, QString &bypass)
{
    TVariantRegistry reg;
    if (!openForReading(reg, RegInternetSettings))
        throw ESettingsError(QStringLiteral("Registry key \"%1\" not found").arg(RegInternetSettings).toStdString());
    server = readText(reg, QStringLiteral("ProxyServer"));
    bypass = readText(reg, QStringLiteral("ProxyOverride"));
    return readInt(reg, QStringLiteral("ProxyEnable"), 0) == 1;
}

QString ProxyFromServerList(const QString &proxyServer)
{
    QString http, all;
    bool haveHttp = false, haveAll = false;
    for (const QString &piece : proxyServer.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? QStringLiteral("all") : piece.left(eq).trimmed();
        const QString value = eq < 0 ? piece : piece.mid(eq + 1);
        if (!haveHttp && name.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
            http = value;
            haveHttp = true;
        } else if (!haveAll && name.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
            all = value;
            haveAll = true;
        }
    }
    return haveHttp ? http : all;
}

QString NormalizeHostUrl(const QString &url)
{
    const QUrl u(url, QUrl::TolerantMode);
    QString userPart;
    const QString user = u.userName();
    if (!user.isEmpty()) {
        const QString password = u.password();
        userPart = password.isEmpty() ? QString(user + QLatin1Char('@'))
                                       : QString(user + QLatin1Char(':') + password + QLatin1Char('@'));
    }
    QString host = u.host();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 address keeps its brackets
    const QString base = u.scheme() + QStringLiteral("://") + userPart + host;
    return u.port() < 0 ? base : QString(base + QLatin1Char(':') + QString::number(u.port()));
}

QByteArray EscapeUrl(const QString &url)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    const QByteArray bytes = url.toUtf8();
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        const bool escape = b <= 0x20 || b >= 0x7F || std::strchr("*#%<>'", ch) != nullptr;
        if (escape) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

bool IsBlank(const QString &text)
{
    return std::all_of(text.begin(), text.end(), isBlankOrControl);
}

bool SaveStreamPart(QIODevice &stream, qint64 offset, qint64 count, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ESettingsError(QStringLiteral("Cannot create file \"%1\". %2")
                                 .arg(QDir::toNativeSeparators(fileName), file.errorString())
                                 .toStdString());
    if (offset < 0 || count < 0 || !stream.seek(offset))
        return false;
    char buffer[65536];
    qint64 left = count;
    while (left > 0) {
        const qint64 got = stream.read(buffer, std::min<qint64>(left, sizeof buffer));
        if (got <= 0 || file.write(buffer, got) != got)
            return false;
        left -= got;
    }
    return file.flush();
}

QString FormatDuration(qint64 milliseconds)
{
    const auto ms = static_cast<std::uint32_t>(milliseconds);
    const std::uint32_t days = ms / 86400000u;
    const std::uint32_t hours = ms / 3600000u % 24u;
    const std::uint32_t minutes = ms / 60000u % 60u;
    const std::uint32_t seconds = ms / 1000u % 60u;
    auto two = [](std::uint32_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const QString time = two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
    return days > 0 ? QString(two(days) + QLatin1Char('/') + time) : time;
}

void ParseVersion(const QString &text, std::uint32_t &ms, std::uint32_t &ls)
{
    const QStringList words = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    std::uint32_t n[4] = {0, 0, 0, 0};
    for (qsizetype i = 0; i < words.size() && i < 4; ++i) {
        bool ok = false;
        const uint v = words[i].trimmed().toUInt(&ok);
        n[i] = ok ? v : 0;
    }
    ms = (n[0] << 16) | (n[1] & 0xFFFFu);
    ls = (n[2] << 16) | (n[3] & 0xFFFFu);
}

int CompareFileVersion(std::uint32_t installedMs, std::uint32_t installedLs, std::uint32_t offeredMs,
                       std::uint32_t offeredLs)
{
    if (installedMs != offeredMs)
        return installedMs > offeredMs ? 1 : -1;
    if (installedLs != offeredLs)
        return installedLs > offeredLs ? 1 : -1;
    return 0;
}

QString UpdateLogPath(const QString &coreFolder)
{
    return coreFolder + QStringLiteral("/Updates/Log/update.log");
}

QByteArray FormatUpdateLogLine(const QDateTime &localTime, int level, const QString &text)
{
    return localTime.toString(QStringLiteral("yyyy.MM.dd HH:mm:ss")).toUtf8() + " VEXLO " + QByteArray::number(level)
           + ' ' + text.toUtf8() + "\r\n";
}

TUpdateLog::TUpdateLog(const QString &path) : m_path(path) {}

TUpdateLog::~TUpdateLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TUpdateLog::Write(const QString &text, int level)
{
    if (level == 0)
        return true;
    QMutexLocker lock(&m_lock);
    if (m_fd < 0) {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return true; // a log that cannot be written never fails the caller
    }
    const QByteArray line = FormatUpdateLogLine(QDateTime::currentDateTime(), level, text);
    ssize_t rc;
    do {
        rc = ::write(m_fd, line.constData(), size_t(line.size()));
    } while (rc < 0 && errno == EINTR);
    ::fdatasync(m_fd);
    return true;
}

} // namespace zb::updater
