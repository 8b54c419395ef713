#include "updater/common/OsFilter.h"

#include "platform/text/StringList.h"

#include <QtCore/QRegularExpression>

#include <sys/utsname.h>

namespace zb::updater {

namespace {

std::uint32_t effectiveBuild(const TSystemInfo &s)
{
    return s.Platform == TOsPlatform::Win9x ? (s.Build & 0xFFFFu) : s.Build;
}

int compareWith(const TSystemInfo &s, const std::uint32_t v[3])
{
    return CompareVersion(s.Major, s.Minor, effectiveBuild(s), v[0], v[1], v[2]);
}

} // namespace

TSystemInfo CurrentSystem()
{
    TSystemInfo s;
    s.Platform = TOsPlatform::NT;
    s.IsLinux = true;
    struct utsname u;
    if (::uname(&u) == 0) {
        // "6.1.0-18-amd64": the leading numbers only
        const auto m = QRegularExpression(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"))
                           .match(QString::fromLatin1(u.release));
        if (m.hasMatch()) {
            s.Major = m.captured(1).toUInt();
            s.Minor = m.captured(2).toUInt();
            s.Build = m.captured(3).toUInt();
        }
    }
    return s;
}

QString OsName(const TSystemInfo &s)
{
    if (s.IsLinux)
        return QStringLiteral("Linux");
    if (s.Platform == TOsPlatform::Win9x) {
        if (s.Minor == 90 || (s.Minor >= 10 && s.Minor <= 89 && s.KernelIs490))
            return QStringLiteral("WinME");
        if (s.Minor >= 10 && s.Minor <= 89)
            return s.ServicePack.trimmed() == QLatin1String("A") ? QStringLiteral("Win98SE") : QStringLiteral("Win98");
        return {};
    }
    if (s.Platform == TOsPlatform::NT) {
        if (s.Major == 4)
            return QStringLiteral("WinNT4");
        if (s.Major == 5 && s.Minor == 0)
            return QStringLiteral("Win2000");
        if (s.Major == 5 && s.Minor == 1)
            return QStringLiteral("WinXP");
    }
    return {};
}

int CompareVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t build, std::uint32_t major2,
                   std::uint32_t minor2, std::uint32_t build2)
{
    if (major != major2)
        return major < major2 ? -1 : 1;
    if (minor != minor2)
        return minor < minor2 ? -1 : 1;
    if (build != build2)
        return build < build2 ? -1 : 1;
    return 0;
}

bool MatchVersionExpr(const TSystemInfo &system, const QString &part)
{
    if (part == QLatin1String("any"))
        return true;
    if (part == QLatin1String("skip"))
        return false;
    for (const QString &item : zb::platform::fromCommaText(part)) {
        std::uint32_t v[2][3] = {{0, 0, 0}, {0, 0, 0}};
        int version = 0, component = 0;
        bool range = false, less = false, greater = false, equal = false;
        for (const QChar c : item) {
            if (c.isDigit() && c.unicode() < 128) {
                // saturate rather than wrap on absurdly long numbers
                std::uint64_t next = std::uint64_t(v[version][component]) * 10 + std::uint64_t(c.unicode() - '0');
                v[version][component] = next > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(next);
            } else if (c == QLatin1Char('.')) {
                if (component < 2)
                    ++component;
            } else if (c == QLatin1Char('-')) {
                range = true;
                version = 1;
                component = 0;
            } else if (c == QLatin1Char('<')) {
                less = true;
            } else if (c == QLatin1Char('>')) {
                greater = true;
            } else if (c == QLatin1Char('=')) {
                equal = true; // after "<" or ">" it makes "or equal"
            }
        }
        if (!range && !less && !greater && !equal)
            equal = true;
        const int first = compareWith(system, v[0]);
        bool match = false;
        if (range)
            match = first >= 0 && compareWith(system, v[1]) <= 0;
        if (greater && first > 0)
            match = true;
        if (less && first < 0)
            match = true;
        if (equal && first == 0)
            match = true;
        if (match)
            return true;
    }
    return false;
}

bool MatchOSVersion(const TSystemInfo &system, const QString &include, const QString &exclude)
{
    auto half = [&](const QString &text) {
        const QString lower = text.toLower();
        const qsizetype semi = lower.indexOf(QLatin1Char(';'));
        if (system.Platform == TOsPlatform::Win9x)
            return semi < 0 ? lower : lower.left(semi);
        return semi < 0 ? QString() : lower.mid(semi + 1);
    };
    QString inc = half(include).trimmed();
    QString exc = half(exclude).trimmed();
    if (inc.isEmpty())
        inc = QStringLiteral("any");
    if (exc.isEmpty())
        exc = QStringLiteral("skip");
    return MatchVersionExpr(system, inc) && !MatchVersionExpr(system, exc);
}

bool MatchOSName(const TSystemInfo &system, const QString &list)
{
    const QStringList items = zb::platform::fromCommaText(list);
    if (items.isEmpty())
        return true;
    const QString name = OsName(system);
    if (name.isEmpty())
        return false;
    for (const QString &item : items)
        if (item.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace zb::updater
