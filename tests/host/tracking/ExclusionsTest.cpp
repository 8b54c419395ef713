// Visit exclusions: the exclusion text both ways, LAN ranges, the cookie.
#include "host/tracking/uExclusions.h"

#include "shared/http/uCookManager.h"

#include <QtCore/QDateTime>

#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace zb::host;

namespace {

TEST(Exclusions, AddressesAndNumbers)
{
    struct Case
    {
        const char *dotted;
        quint32 number;
        const char *back;
    } cases[] = {
        {"192.168.0.1", 3232235521u, "192.168.0.1"},
        {"10.0.0.255", 167772415u, "10.0.0.255"},
        {"192.168.  1.  5", 3232235781u, "192.168.1.5"}, // masked edit text
        {"1.x.2.3", 16777731u, "1.0.2.3"},               // a part that is no number counts 0
        {"255.255.255.255", 4294967295u, "255.255.255.255"},
        {"", 0u, "0.0.0.0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IpToNumber(QString::fromLatin1(c.dotted)), c.number) << c.dotted;
        EXPECT_EQ(NumberToIp(c.number), QLatin1String(c.back)) << c.dotted;
    }
    // Here the lowest byte is the first part, as a little-endian machine holds a network-order
    // address: C0, A8, 00, 01 read as 192, 168, 0, 1.
    EXPECT_EQ(NetworkOrderToIp(0x0100A8C0u), QStringLiteral("192.168.0.1"));
}

// Singles come first, then ranges, joined by commas. Blank singles vanish, a range with one end
// filled becomes a single number, and a range with both ends blank leaves nothing, not even a
// comma.
TEST(Exclusions, BuildText)
{
    struct Case
    {
        QStringList singles;
        QList<TIpRange> ranges;
        const char *text;
    } cases[] = {
        {{"10.0.0.255"}, {{"192.168.0.1", "192.168.0.254"}}, "167772415,3232235521-3232235774"},
        {{}, {{"", "192.168.0.254"}}, "3232235774"},
        {{"", "  "}, {{"", ""}}, ""},
        {{"1.2.3.4", "5.6.7.8"}, {{"9.9.9.9", ""}}, "16909060,84281096,151587081"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BuildIpFilter(c.singles, c.ranges), QLatin1String(c.text)) << c.text;
}

// The reverse of BuildText, but forgiving: empty parts and text that is no number are skipped, and
// spaces around numbers are ignored. A range with a zero end is dropped whole, so 0-5 does not
// leave 5 as a single.
TEST(Exclusions, LoadText)
{
    struct Case
    {
        const char *text;
        QStringList singles;
        QList<TIpRange> ranges;
    } cases[] = {
        {"3232235521,,0-5", {"192.168.0.1"}, {}},
        {"167772415,3232235521-3232235774", {"10.0.0.255"}, {{"192.168.0.1", "192.168.0.254"}}},
        {" 16909060 - 84281096 ,x", {}, {{"1.2.3.4", "5.6.7.8"}}},
        {"4294967297", {"0.0.0.1"}, {}}, // the low 32 bits of a larger number
        {"", {}, {}},
    };
    for (const Case &c : cases) {
        // Both lists start empty for each case, so no result can carry over from the case before.
        QStringList singles;
        QList<TIpRange> ranges;
        LoadIpFilter(QString::fromLatin1(c.text), singles, ranges);
        EXPECT_EQ(singles, c.singles) << c.text;
        EXPECT_EQ(ranges, c.ranges) << c.text;
    }
}

TEST(Exclusions, LanRanges)
{
    struct Case
    {
        const char *address;
        const char *mask;
        const char *range;
    } cases[] = {
        {"192.168.1.10", "255.255.255.0", "192.168.1.1 - 192.168.1.254"},
        {"10.1.2.3", "255.255.0.0", "10.1.0.1 - 10.1.255.254"},
        {"172.16.5.4", "255.255.255.252", "172.16.5.5 - 172.16.5.6"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LanRangeText(inet_addr(c.address), inet_addr(c.mask)), QLatin1String(c.range)) << c.address;
    // The machine's own interfaces: whatever they are, the loopback is left out.
    QString error;
    // The result depends on the machine, so an empty list passes too; only an error or a loopback
    // range fails.
    const QStringList detected = DetectLanRanges(&error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    for (const QString &r : detected)
        EXPECT_FALSE(r.startsWith(QStringLiteral("127.0.0."))) << r.toStdString();
    EXPECT_FALSE(DetectLocalAddresses().contains(QStringLiteral("127.0.0.1")));
}

// Adding puts the id at the end unless it is already listed; removing keeps the order of the rest.
// Ids are compared whole, so 7 is not found in 17,71.
TEST(Exclusions, CookieLists)
{
    struct Case
    {
        const char *list;
        const char *site;
        bool set;
        const char *after;
    } cases[] = {
        {"5,9", "7", true, "5,9,7"}, {"", "7", true, "7"},   {"5,9,7", "5", false, "9,7"},
        {"7", "7", false, ""},       {"5,9", "9", false, "5"}, {"17,71", "7", false, "17,71"},
        {"5,7", "7", true, "5,7"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChangeExclusionList(QLatin1String(c.list), QLatin1String(c.site), c.set), QLatin1String(c.after))
            << c.list << " " << c.site;
    EXPECT_FALSE(SiteInExclusionList(QStringLiteral("17,71"), QStringLiteral("7")));
    // The list is the part after the & up to the next semicolon; other cookies in the text are
    // passed over.
    EXPECT_EQ(ExclusionListOf(QStringLiteral("a=b; kwyini=vnpn&5,9; c=d")), QStringLiteral("5,9"));
    EXPECT_EQ(ExclusionListOf(QStringLiteral("a=b")), QString());
}

TEST(Exclusions, CookieExpiresInTheFutureAndSurvivesTheJar)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString value = ExclusionCookieValue(QStringLiteral("5,9,7"), now);
    // The commas of the list are escaped as %2C in the cookie value, while ReadExclusionCookie
    // below gives them back plain.
    EXPECT_TRUE(value.startsWith(QStringLiteral("kwyini=vnpn&5%2C9%2C7; expires="))) << value.toStdString();
    EXPECT_TRUE(value.endsWith(QStringLiteral(" GMT")));
    EXPECT_TRUE(value.contains(QString::number(now.date().year() + 10)));

    // Through the suite's cookie jar (under the test's own core path).
    ASSERT_TRUE(ReadExclusionCookie().has_value());
    // No exclusions yet is a successful read with an empty list, distinct from a result without a
    // value.
    EXPECT_EQ(*ReadExclusionCookie(), QString());
    // Each write changes the list left by the one before: 5, then 5,7, then 7, then empty. The
    // steps therefore depend on their order, and the last one restores the empty list expected at
    // the start.
    ASSERT_TRUE(WriteExclusionCookie(QStringLiteral("5"), true));
    ASSERT_TRUE(WriteExclusionCookie(QStringLiteral("7"), true));
    EXPECT_EQ(*ReadExclusionCookie(), QStringLiteral("5,7"));
    ASSERT_TRUE(WriteExclusionCookie(QStringLiteral("5"), false));
    EXPECT_EQ(*ReadExclusionCookie(), QStringLiteral("7"));
    ASSERT_TRUE(WriteExclusionCookie(QStringLiteral("7"), false));
    EXPECT_EQ(*ReadExclusionCookie(), QString());
}

} // namespace
