// The page-id reserve of a site in the registry.
#include "host/datas/HostServices.h"
#include "host/datas/uPageIDStorage.h"

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

using namespace zb::host;

namespace {

const QString kProjects = QStringLiteral("Software\\Zembra\\Projects");

// Writes the raw text past the storage class, so a row can start from any reserve, an empty one
// included.
void setReserve(const QString &site, const QString &value)
{
    zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, SiteCoreKey(kProjects, site), true)
        .writeString(QStringLiteral("ReservedIDs"), value);
}

// Reads the registry afresh rather than asking the storage object, so a change held only in memory
// fails the row.
QString reserve(const QString &site)
{
    return zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, SiteCoreKey(kProjects, site))
        .readString(QStringLiteral("ReservedIDs"));
}

TEST(PageIDStorage, TakeReturnAndAddKeepTheReserveInTheRegistry)
{
    // A reserve is a comma-separated list of count:first:last, so 3:10:12 holds 10, 11 and 12, and
    // taking 10 leaves 2:11:12. A returned id that touches a range widens it, as 9 turns 2:10:11
    // into 3:9:11; one that touches none, like 20, is appended as 1:20:20.
    struct Case
    {
        const char *start;
        const char *op; // "take", "return N", "add F L"
        const char *result;  // the id taken, "false", "" or "throws"
        const char *after;
    } cases[] = {
        {"1:500:500", "take", "500", ""},
        {"3:10:12", "take", "10", "2:11:12"},
        {"2:11:12", "take", "11", "1:12:12"},
        {"0:0:0,3:1:3", "take", "false", "0:0:0,3:1:3"},
        {"", "take", "false", ""},
        {"2:10:11", "return 9", "", "3:9:11"},
        {"2:10:11", "return 12", "", "3:10:12"},
        {"2:10:11", "return 20", "", "2:10:11,1:20:20"},
        {"2:10:11", "return 0", "", "2:10:11"},
        {"2:10:11", "return x", "", "2:10:11"},
        // An id still held is not taken back: it would be handed out twice.
        {"2:10:11", "return 10", "", "2:10:11"},
        {"3:10:12,1:20:20", "return 11", "", "3:10:12,1:20:20"},
        {"3:1001:1003", "add 998 998", "", "3:1001:1003,1:998:998"},
        {"1:7:7", "add 5 3", "throws", "1:7:7"},
        {"1:7:7", "add 0 3", "throws", "1:7:7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " / " + c.op);
        // Every row uses site 7, so the start value has to be written again before the storage is
        // built, or the previous row's reserve would carry over.
        setReserve(QStringLiteral("7"), QLatin1String(c.start));
        TPageIDStorage s(kProjects, QStringLiteral("7"));
        const QStringList op = QString::fromLatin1(c.op).split(QLatin1Char(' '));
        QString result;
        if (op[0] == QLatin1String("take")) {
            QString id;
            result = s.TakeId(id) ? id : QStringLiteral("false");
        } else if (op[0] == QLatin1String("return")) {
            s.ReturnId(op[1]);
        } else {
            try {
                s.AddRange(op[1], op[2]);
            } catch (const EPageIDStorage &e) {
                EXPECT_STREQ(e.what(), "Cannot reserved ids for pages");
                result = QStringLiteral("throws");
            }
        }
        // The result stays empty after a return or an accepted add, so an empty expectation on an
        // add row also proves that nothing was thrown.
        EXPECT_EQ(result.toStdString(), c.result);
        EXPECT_EQ(reserve(QStringLiteral("7")).toStdString(), c.after);
    }
}

TEST(PageIDStorage, ReturnedIdsAreHandedOutOnceAndTheRequestCountsTheReserve)
{
    setReserve(QStringLiteral("8"), QStringLiteral("2:1:2"));
    TPageIDStorage s(kProjects, QStringLiteral("8"));
    QString a, b, c;
    ASSERT_TRUE(s.TakeId(a));
    s.ReturnId(a);
    // Taking 1 leaves 1:2:2 and the first return restores both ids. Were the second return kept
    // too, the count would be 3 and the last take below would succeed.
    s.ReturnId(a); // twice: still once in the reserve
    EXPECT_EQ(s.ReservedCount(), 2);
    ASSERT_TRUE(s.TakeId(b));
    ASSERT_TRUE(s.TakeId(c));
    EXPECT_NE(b, c);
    EXPECT_FALSE(s.TakeId(a));

    // The request is the need less what is held, 10 - 4 = 6, and stops at zero when the reserve is
    // larger.
    EXPECT_EQ(PageIdsToReserve(10, 4), 6);
    EXPECT_EQ(PageIdsToReserve(10, 10), 0);
    EXPECT_EQ(PageIdsToReserve(10, 0), 10);
    EXPECT_EQ(PageIdsToReserve(0, 5), 0);
}

} // namespace
