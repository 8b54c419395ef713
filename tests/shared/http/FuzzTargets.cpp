#include "tests/shared/http/FuzzTargets.h"

#include "shared/http/IndyParts.h"
#include "shared/http/InetWrapper.h"
#include "shared/http/uHTTP.h"

#include "platform/text/Format.h"

#include <cmath>
#include <cstdlib>

namespace {

QString asText(const std::uint8_t *data, std::size_t size)
{
    return QString::fromLatin1(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

int fuzzHttpDates(const std::uint8_t *data, std::size_t size)
{
    const QString text = asText(data, size);
    const TDateTime parsed = ParseHttpDate(text, static_cast<int>(size % 120));
    check(std::isfinite(parsed));
    QString rest = text;
    check(std::isfinite(ParseLooseDate(rest)));
    check(rest.size() <= text.size());
    check(std::isfinite(HttpDateToLocal(text)));
    check(std::isfinite(ZoneTextToTime(text)));
    MonthNumber(text);
    DayNumber(text);
    return 0;
}

int fuzzAddresses(const std::uint8_t *data, std::size_t size)
{
    const QString text = asText(data, size);
    const qsizetype split = text.indexOf(QLatin1Char('\n'));
    const QString base = split < 0 ? text : text.left(split);
    const QString relative = split < 0 ? QString() : text.mid(split + 1);

    QString joined;
    JoinUrl(base, relative, joined);
    if (!joined.isEmpty()) {
        // a joined address is absolute and joins with itself to itself
        QString again;
        JoinUrl(joined, QString(), again);
        check(!again.isEmpty());
    }
    MyUrlComponents parts;
    CrackUrl(text, parts);
    check(parts.PathAndExtra == parts.UrlPath + parts.ExtraInfo);
    // the light split agrees with the full one
    QStringView lightScheme, lightHost;
    if (CrackSchemeAndHost(text, lightScheme, lightHost))
        check(lightScheme == parts.Scheme && lightHost == parts.HostName);
    else
        check(parts.Scheme.isEmpty() && parts.HostName.isEmpty());
    try {
        CreateUrl(parts);
    } catch (const EUrlHandle &) {
    }
    QString proto, user, pass, host, port, path;
    ParseURL(text, proto, user, pass, host, port, path);
    DocNameOfPath(path);
    IsDottedQuad(text);
    IsAddressText(text);
    TProxyOverrideList list;
    list.SetText(base);
    list.Matches(relative, proto, port);
    return 0;
}

int fuzzHeaderLines(const std::uint8_t *data, std::size_t size)
{
    const QString text = asText(data, size);
    TIdHeaderList list(text.split(QLatin1Char('\n')));
    TIdHeaderInfo info;
    try {
        info.ReadHeaders(list);
    } catch (const zb::platform::ConvertError &) {
        // a Content-Range that is not a number: the documented failure
    }
    const TParsedCookie cookie = ParseCookieText(text);
    check(cookie.Name.size() <= text.size());
    return 0;
}
