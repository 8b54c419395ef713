/*
 * Converts IP addresses between dotted text, numbers and the filter text, finds the machine's LAN
 * ranges, and edits the cookie that lists excluded sites. Two number forms occur: the filter uses
 * the first octet as the highest byte, while the interface functions use network order, so each
 * needs its own conversion to text. A cookie change reads the current list, adds or removes one
 * site id and writes the whole list back.
 */
#include "host/tracking/uExclusions.h"

#include "host/datas/HostServices.h"
#include "platform/regex/RegExpr.h"
#include "shared/http/uCookManager.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <set>

namespace zb::host {

namespace {

// ExclusionListOf spells this prefix out again in its pattern; the two must change together, or a
// written list is no longer found.
const QString kCookiePrefix = QStringLiteral("kwyini=vnpn&");

QString dotted(quint32 a, quint32 b, quint32 c, quint32 d)
{
    return QString::asprintf("%u.%u.%u.%u", a & 0xFF, b & 0xFF, c & 0xFF, d & 0xFF);
}

QStringList nonEmptyWords(const QString &Text, QChar Separator)
{
    QStringList words;
    for (const QString &w : Text.split(Separator)) {
        // The emptiness test comes before trimming, so a part made of spaces stays in the list as
        // an empty word.
        if (!w.isEmpty())
            words.append(w.trimmed());
    }
    return words;
}

quint32 low32(const QString &Word)
{
    bool ok = false;
    const qint64 n = Word.toLongLong(&ok);
    return ok ? quint32(quint64(n) & 0xFFFFFFFFu) : 0;
}

// IPv4 interfaces (address and mask in network order), the loopback left out.
QList<std::pair<quint32, quint32>> interfaces(QString *Error)
{
    QList<std::pair<quint32, quint32>> list;
    ifaddrs *all = nullptr;
    if (getifaddrs(&all) != 0) {
        if (Error)
            *Error = QString::fromLocal8Bit(std::strerror(errno));
        return list;
    }
    for (ifaddrs *i = all; i; i = i->ifa_next) {
        // getifaddrs may give entries without an address, so the pointer is tested before its
        // family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask)
            continue;
        // s_addr holds the first octet in its lowest byte on this platform.
        const quint32 a = reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr;
        const quint32 m = reinterpret_cast<sockaddr_in *>(i->ifa_netmask)->sin_addr.s_addr;
        if (NetworkOrderToIp(a) == QLatin1String("127.0.0.1"))
            continue;
        list.append({a, m});
    }
    freeifaddrs(all);
    return list;
}

} // namespace

quint32 IpToNumber(const QString &Dotted)
{
    const QStringList w = nonEmptyWords(Dotted, QLatin1Char('.'));
    quint32 r = 0;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int n = i < w.size() ? w[i].toInt(&ok) : 0;
        r = (r << 8) + (ok ? quint32(n) : 0);
    }
    return r;
}

QString NumberToIp(quint32 N)
{
    return dotted(N >> 24, N >> 16, N >> 8, N);
}

QString NetworkOrderToIp(quint32 N)
{
    return dotted(N, N >> 8, N >> 16, N >> 24);
}

QString BuildIpFilter(const QStringList &Singles, const QList<TIpRange> &Ranges)
{
    QString text;
    auto add = [&](const QString &item) {
        if (!item.isEmpty())
            text = QStringLiteral("%1,%2").arg(text, item);
    };
    for (const QString &ip : Singles) {
        if (!ip.trimmed().isEmpty())
            add(QString::number(IpToNumber(ip)));
    }
    for (const TIpRange &r : Ranges) {
        QString item;
        const bool first = !r.FirstIP.trimmed().isEmpty();
        if (first)
            item = QString::number(IpToNumber(r.FirstIP));
        if (!r.LastIP.trimmed().isEmpty())
            item = first ? QStringLiteral("%1-%2").arg(item).arg(IpToNumber(r.LastIP))
                         : QString::number(IpToNumber(r.LastIP));
        add(item.trimmed());
    }
    if (text.startsWith(QLatin1Char(',')))
        text.remove(0, 1);
    return text;
}

void LoadIpFilter(const QString &Text, QStringList &Singles, QList<TIpRange> &Ranges)
{
    for (const QString &item : Text.split(QLatin1Char(','))) {
        const QStringList w = nonEmptyWords(item.trimmed(), QLatin1Char('-'));
        const quint32 first = w.size() > 0 ? low32(w[0]) : 0;
        const quint32 last = w.size() > 1 ? low32(w[1]) : 0;
        // Drops empty items and items whose start is not a number or is 0. Singles and Ranges are
        // added to, not cleared first.
        if (first == 0)
            continue;
        if (w.size() > 1)
            Ranges.append({NumberToIp(first), NumberToIp(last)});
        else
            Singles.append(NumberToIp(first));
    }
}

QString LanRangeText(quint32 Address, quint32 Mask)
{
    const quint32 net = Address & Mask;
    const quint32 from = net + 0x01000000u;
    const quint32 to = net - Mask - 0x01000001u;
    return QStringLiteral("%1 - %2").arg(NetworkOrderToIp(from), NetworkOrderToIp(to));
}

QStringList DetectLanRanges(QString *Error)
{
    // The set drops the duplicates of two interfaces on one network and orders the ranges as text.
    std::set<QString> ranges;
    for (const auto &[a, m] : interfaces(Error))
        ranges.insert(LanRangeText(a, m));
    return QStringList(ranges.begin(), ranges.end());
}

QStringList DetectLocalAddresses()
{
    QStringList list;
    for (const auto &[a, m] : interfaces(nullptr)) {
        if (!list.contains(NetworkOrderToIp(a)))
            list.append(NetworkOrderToIp(a));
    }
    return list;
}

// ---- the exclusion cookie ---------------------------------------------------------------------

QString ExclusionCookieUrl()
{
    return QStringLiteral("http://www.zembra.test/");
}

QString ExclusionListOf(const QString &CookieText)
{
    zb::platform::TRegExpr re(QStringLiteral("kwyini=vnpn&([^;]*)"));
    return re.Exec(CookieText) ? re.Match(1) : QString();
}

bool SiteInExclusionList(const QString &List, const QString &SiteID)
{
    // The commas around both sides make only whole ids match: "12" is not found in "112,5".
    return QString(QLatin1Char(',') + List + QLatin1Char(',')).contains(QString(QLatin1Char(',') + SiteID + QLatin1Char(',')));
}

QString ChangeExclusionList(const QString &List, const QString &SiteID, bool Set)
{
    const bool in = SiteInExclusionList(List, SiteID);
    if (Set)
        return in ? List : List.isEmpty() ? SiteID : List + QLatin1Char(',') + SiteID;
    if (!in)
        return List;
    QString wrapped = QLatin1Char(',') + List + QLatin1Char(',');
    // Takes out the id with its leading comma and leaves the trailing one as separator: ",7,12,9,"
    // without 12 is ",7,9,", which ends as "7,9".
    wrapped.replace(wrapped.indexOf(QString(QLatin1Char(',') + SiteID + QLatin1Char(','))), SiteID.size() + 1, QString());
    QString rest = wrapped.mid(1);
    if (rest.endsWith(QLatin1Char(',')))
        rest.chop(1);
    return rest;
}

QString ExclusionCookieValue(const QString &List, const QDateTime &Now)
{
    // The time must be in UTC because the text below ends in a fixed "GMT"; the C locale keeps day
    // and month names English.
    const QDateTime expires = Now.toUTC().addYears(10);
    return EscapeUrlChars(kCookiePrefix + List) + QStringLiteral("; expires=")
           + QLocale::c().toString(expires, QStringLiteral("ddd, dd-MMM-yyyy hh:mm:ss")) + QStringLiteral(" GMT");
}

std::optional<QString> ReadExclusionCookie()
{
    try {
        return ExclusionListOf(GetCookieText(ExclusionCookieUrl()));
    } catch (const std::exception &) {
        // nullopt means the read failed, while an empty string means that no site is listed.
        return std::nullopt;
    }
}

bool WriteExclusionCookie(const QString &SiteID, bool Set)
{
    const std::optional<QString> list = ReadExclusionCookie();
    // Going on after a failed read would write a list with this site alone and lose the other ids.
    if (!list)
        return false;
    return TCookManager(1).SetCookie(ExclusionCookieUrl(),
                                     ExclusionCookieValue(ChangeExclusionList(*list, SiteID, Set),
                                                          QDateTime::currentDateTimeUtc()));
}

} // namespace zb::host
