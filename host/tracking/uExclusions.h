#pragma once
// Visit exclusions: the address lists that the data centre leaves out of a
// site's statistics (the "ip_filter" text) and the exclusion cookie that
// names the sites whose visits from this computer are ignored.
//
// Exclusion text: items separated by ","; "n" is one address, "n-m" a
// range; an address is the unsigned 32-bit number with the first octet in
// the high byte (192.168.0.1 is 3232235521). Single addresses come first.

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace zb::host {

// Dotted text to its number: the first four non-empty words at ".", each
// trimmed, 0 when not a number.
quint32 IpToNumber(const QString &Dotted);
// First octet from the high byte.
QString NumberToIp(quint32 Number);
// First octet from the low byte (the order in which the system's address
// tables hold addresses).
QString NetworkOrderToIp(quint32 Number);

struct TIpRange
{
    QString FirstIP;
    QString LastIP;
    bool operator==(const TIpRange &) const = default;
};

QString BuildIpFilter(const QStringList &Singles, const QList<TIpRange> &Ranges);
// Appends the items of the text to the two lists; items whose first number
// is 0 are skipped.
void LoadIpFilter(const QString &Text, QStringList &Singles, QList<TIpRange> &Ranges);

// "first - last" of a local network: the network address with its last
// octet raised by one up to the broadcast address with its last octet
// lowered by one. Address and mask in network order (first octet in the low
// byte), as the system's interface tables hold them.
QString LanRangeText(quint32 Address, quint32 Mask);
// The ranges of this computer's IPv4 interfaces (the loopback left out),
// sorted and without duplicates; nothing when the interfaces cannot be read
// (Error then holds the system's reason).
QStringList DetectLanRanges(QString *Error = nullptr);
// This computer's own IPv4 addresses (the loopback left out).
QStringList DetectLocalAddresses();

// ---- the exclusion cookie ---------------------------------------------------------------------
// The maker's web site, for which the cookie is kept.
QString ExclusionCookieUrl();
// The site list of a cookie text ("kwyini=vnpn&<list>"); empty when none.
QString ExclusionListOf(const QString &CookieText);
bool SiteInExclusionList(const QString &List, const QString &SiteID);
// The list with the site added (Set) or taken out (!Set).
QString ChangeExclusionList(const QString &List, const QString &SiteID, bool Set);
// The "Set-Cookie" value for a list: the URL-escaped data and an expiry ten
// years from Now (a cookie whose expiry has passed is dropped at once).
QString ExclusionCookieValue(const QString &List, const QDateTime &Now);

// Reads the list from the suite's cookie jar; nothing when the jar cannot be
// read.
std::optional<QString> ReadExclusionCookie();
// Sets or removes the site in the jar's cookie; answers whether the jar took it.
bool WriteExclusionCookie(const QString &SiteID, bool Set);

} // namespace zb::host
