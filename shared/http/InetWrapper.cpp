/*
 * Takes absolute URLs apart into a component record, puts such a record back together, and joins a
 * base with a reference. CrackUrl lets splitReference find the large parts and divides the
 * authority itself into user, password, host and port; CrackSchemeAndHost makes similar cuts on
 * views when only scheme and host are wanted. CreateUrl goes the other way, and defaultPortOf ties
 * the two together: the port filled in when a URL names none is the one left out on writing.
 * CrackUrl returns without a sign when there is no scheme or the port is bad, so a caller has to
 * set up the record beforehand to notice it.
 */
#include "shared/http/InetWrapper.h"

#include "shared/http/UrlReference.h"
#include "shared/http/uHTTP.h"

#include "platform/text/TextUtils.h"

namespace {

// 0 means that the kind has no default port; CreateUrl then writes any port other than 0.
int defaultPortOf(int kind)
{
    switch (kind) {
    case SchemeKindFtp: return 21;
    case SchemeKindGopher: return 70;
    case SchemeKindHttp: return 80;
    case SchemeKindHttps: return 443;
    case SchemeKindSocks: return 1080;
    default: return 0;
    }
}

bool hierarchical(int kind)
{
    return kind == SchemeKindFtp || kind == SchemeKindGopher || kind == SchemeKindHttp || kind == SchemeKindHttps
           || kind == SchemeKindFile;
}

} // namespace

int SchemeKindOf(const QString &Scheme)
{
    // The index found is returned as the kind, so this order has to agree with the SchemeKind
    // constants. The search starts at 1.
    static const char *const names[] = {"", "ftp", "gopher", "http", "https", "file", "news",
                                        "mailto", "socks", "javascript", "vbscript", "res"};
    for (int i = 1; i < 12; ++i) {
        if (Scheme.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return i;
    }
    return SchemeKindUnknown;
}

void JoinUrlChecked(const QString &Base, const QString &Url, QString &Result)
{
    try {
        JoinUrl(Base, Url, Result);
    } catch (...) {
        // Whatever was thrown is replaced by one exception type that names both inputs; the first
        // reason is not carried along.
        throw EUrlHandle(QStringLiteral("Can't combine URL: Base: %1; Url: %2").arg(Base, Url));
    }
}

void CrackUrl(const QString &Url, MyUrlComponents &Components)
{
    try {
        const zb::http::UrlReference r = zb::http::splitReference(Url);
        if (!r.hasScheme)
            return;
        // Filled on the side and copied over at the very end, so an early return or an exception
        // leaves Components unchanged.
        MyUrlComponents c;
        c.Scheme = r.scheme;
        c.SchemeKind = SchemeKindOf(r.scheme);
        QString hostPort = r.authority;
        const qsizetype at = hostPort.lastIndexOf(QLatin1Char('@'));
        if (at >= 0) {
            const QString userInfo = hostPort.left(at);
            hostPort = hostPort.mid(at + 1);
            const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
            c.UserName = colon < 0 ? userInfo : userInfo.left(colon);
            c.Password = colon < 0 ? QString() : userInfo.mid(colon + 1);
        }
        QString portText;
        const qsizetype close = hostPort.lastIndexOf(QLatin1Char(']'));
        const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
        // A colon inside brackets belongs to an IPv6 address. In "[::1]:8080" the bracket is at 4
        // and the colon at 5, so a port follows; in "[::1]" the last colon is at 2 and there is
        // none.
        if (colon >= 0 && colon > close) {
            portText = hostPort.mid(colon + 1);
            hostPort.truncate(colon);
        }
        c.HostName = hostPort;
        c.Port = defaultPortOf(c.SchemeKind);
        if (!portText.isEmpty()) {
            // Five digits at most keep toInt within range, and the test below then refuses 65536
            // to 99999. isDigit alone would also accept digits of other scripts, hence the limit
            // to ASCII.
            bool ok = portText.size() <= 5;
            for (QChar ch : portText)
                ok = ok && ch.isDigit() && ch.unicode() < 128;
            const int port = ok ? portText.toInt() : -1;
            if (port < 0 || port > 65535)
                return;  // not an address: the record stays as it was
            c.Port = port;
        }
        c.UrlPath = r.path;
        // The "?" and "#" are put back, so that path and extra can simply be strung together. The
        // flags keep a bare "?" with an empty query apart from no query at all.
        if (r.hasQuery)
            c.ExtraInfo += QLatin1Char('?') + r.query;
        if (r.hasFragment)
            c.ExtraInfo += QLatin1Char('#') + r.fragment;
        c.PathAndExtra = c.UrlPath + c.ExtraInfo;
        Components = c;
    } catch (...) {
        throw EUrlHandle(QStringLiteral("Can't decomposite URL: %1").arg(Url));
    }
}

bool CrackSchemeAndHost(QStringView Url, QStringView &Scheme, QStringView &Host)
{
    const auto ends = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'); };
    const qsizetype n = Url.size();
    qsizetype colon = 0;
    // Stops at "/", "?" or "#" too, so the colon in "path?a:b" is not taken for the end of a
    // scheme.
    while (colon < n && Url.at(colon) != QLatin1Char(':') && !ends(Url.at(colon)))
        ++colon;
    if (colon >= n || Url.at(colon) != QLatin1Char(':') || !zb::http::isValidScheme(Url.left(colon)))
        return false;
    QStringView hostPort;
    if (Url.mid(colon + 1, 2) == QLatin1String("//")) {
        qsizetype end = colon + 3;
        while (end < n && !ends(Url.at(end)))
            ++end;
        hostPort = Url.mid(colon + 3, end - colon - 3);
    }
    const qsizetype at = hostPort.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        hostPort = hostPort.mid(at + 1);
    const qsizetype close = hostPort.lastIndexOf(QLatin1Char(']'));
    const qsizetype portColon = hostPort.lastIndexOf(QLatin1Char(':'));
    if (portColon >= 0 && portColon > close) {
        const QStringView portText = hostPort.mid(portColon + 1);
        hostPort.truncate(portColon);
        // ASCII digits only; no port up to 65535 has more than five
        bool ok = portText.size() <= 5;
        int port = 0;
        // Adding stops at the first bad character, and text longer than five is ruled out
        // beforehand, so port never exceeds 99999 and can't overflow.
        for (QChar ch : portText) {
            const char16_t u = ch.unicode();
            ok = ok && u >= '0' && u <= '9';
            if (ok)
                port = port * 10 + (u - '0');
        }
        if (!portText.isEmpty() && (!ok || port > 65535))
            return false;
    }
    // Set only on success, so false leaves both as they were. They are views into the text behind
    // Url and must not outlive it.
    Scheme = Url.left(colon);
    Host = hostPort;
    return true;
}

QString CreateUrl(const MyUrlComponents &Components)
{
    using zb::platform::trim;
    const QString scheme = trim(Components.Scheme);
    const QString host = trim(Components.HostName);
    const QString user = trim(Components.UserName);
    const QString password = trim(Components.Password);
    const QString path = trim(Components.UrlPath);
    const QString extra = trim(Components.ExtraInfo);
    if (!zb::http::isValidScheme(scheme))
        throw EUrlHandle(QStringLiteral("Can't create URL"));
    const int kind = SchemeKindOf(scheme);
    QString url = scheme + QLatin1Char(':');
    // Without a host, a kind outside the hierarchical ones gets no "//", and user, password and
    // port are then left out as well.
    if (!host.isEmpty() || hierarchical(kind)) {
        url += QLatin1String("//");
        if (!user.isEmpty()) {
            url += user;
            // A password is written only behind a user name; alone it is dropped.
            if (!password.isEmpty())
                url += QLatin1Char(':') + password;
            url += QLatin1Char('@');
        }
        url += host;
        // Port 0 counts as not given. For http, 80 is left out and 8080 is written.
        if (Components.Port != 0 && Components.Port != defaultPortOf(kind))
            url += QLatin1Char(':') + QString::number(Components.Port);
        // Keeps host and path apart: "example.com" and "a/b" become "example.com/a/b". With an
        // empty host the path stays as given.
        if (!host.isEmpty() && !path.isEmpty() && !path.startsWith(QLatin1Char('/')))
            url += QLatin1Char('/');
    }
    // Nothing is escaped or inserted here, so extra must bring its own "?" or "#", the way
    // CrackUrl stores it.
    return url + path + extra;
}
