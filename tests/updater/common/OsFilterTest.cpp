#include "updater/common/OsFilter.h"

#include <gtest/gtest.h>

using namespace zb::updater;

namespace {

TSystemInfo win9x(std::uint32_t minor, std::uint32_t build, const char *sp = "", bool kernel490 = false)
{
    return {TOsPlatform::Win9x, 4, minor, build, QString::fromLatin1(sp), kernel490, false};
}

TSystemInfo nt(std::uint32_t major, std::uint32_t minor, std::uint32_t build)
{
    return {TOsPlatform::NT, major, minor, build, {}, false, false};
}

const TSystemInfo Win95 = win9x(0, 950);
const TSystemInfo Win98 = win9x(10, 1998);
const TSystemInfo Win98SE = win9x(10, 2222, " A ");
const TSystemInfo WinMe = win9x(90, 3000);
const TSystemInfo NT4 = nt(4, 0, 1381);
const TSystemInfo Win2000 = nt(5, 0, 2195);
const TSystemInfo WinXP = nt(5, 1, 2600);
const TSystemInfo Linux61 = {TOsPlatform::NT, 6, 1, 0, {}, false, true};

} // namespace

TEST(OsFilter, SystemNames)
{
    const struct
    {
        TSystemInfo system;
        const char *name;
    } cases[] = {
        {Win95, ""},
        {Win98, "Win98"},
        {Win98SE, "Win98SE"},
        {WinMe, "WinME"},
        {win9x(10, 3000, "", true), "WinME"}, // kernel file 4.90
        {NT4, "WinNT4"},
        {Win2000, "Win2000"},
        {WinXP, "WinXP"},
        {nt(3, 51, 1057), ""},
        {nt(6, 0, 6000), ""},
        {Linux61, "Linux"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OsName(c.system), QString::fromLatin1(c.name)) << c.name;
}

TEST(OsFilter, OsList)
{
    const struct
    {
        const char *list;
        TSystemInfo system;
        bool admitted;
    } cases[] = {
        {"", Win95, true},
        {"", Linux61, true},
        {"win2000,WinXP", Win2000, true},
        {"win2000,WinXP", WinXP, true},
        {"win2000,WinXP", NT4, false},
        {"win2000 WinXP", WinXP, true}, // blanks separate comma text too
        {"Win95", Win95, false},        // Windows 95 has no name
        {"Win98", Win98SE, false},
        {"Win98SE", Win98SE, true},
        {"WinXP", Linux61, false},
        {"linux", Linux61, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatchOSName(c.system, QString::fromLatin1(c.list)), c.admitted)
            << c.list << " / " << OsName(c.system).toStdString();
}

TEST(OsFilter, VersionExpressions)
{
    const struct
    {
        const char *include, *exclude;
        TSystemInfo system;
        bool admitted;
    } cases[] = {
        // The whole text is the 95/98/Me part: NT sees an empty include, "any".
        {">=5.0", "", NT4, true},
        {">=5.0", "", WinXP, true},
        {">=5.0", "", Win98, false},
        {">=5.0", "", WinMe, false},
        {";>=5.0", "", Win2000, true},
        {";>=5.0", "", WinXP, true},
        {";>=5.0", "", NT4, false},
        {";>=5.0", "", Win98, true},
        {";4.0.1381", "", NT4, true},
        {";4.0.1381", "", nt(4, 0, 1382), false},
        {";4", "", NT4, false}, // 4 is 4.0.0: an exact build
        {"", ";5.1.0-5.1.9999", WinXP, false},
        {"", ";5.1.0-5.1.9999", nt(5, 1, 10000), true},
        {"", ";5.1.0-5.1.9999", Win2000, true},
        {"ANY;ANY", "SKIP;SKIP", Win98, true},
        {"ANY;Skip", "", WinXP, false},
        {";<5", "", NT4, true},
        {";<=5.0.2195", "", Win2000, true},
        {";<5.0.2195", "", Win2000, false},
        {";>5.1", "", WinXP, true},
        {";>5.1.2600", "", WinXP, false},
        {";4.0.1381,5.1.2600", "", WinXP, true}, // a list: any item matches
        {";4.0.1381 5.0.2195", "", Win2000, true},
        {"4.10.1998;", "", Win98, true},
        {"4.10.1998;", "", win9x(10, 0x10000 + 1998), true}, // 9x builds: low 16 bits
        {";>=6.0", "", Linux61, true},
        {">=6.0", ";skip", Linux61, true},
        {";6.1.0-6.1.99", "", Linux61, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MatchOSVersion(c.system, QString::fromLatin1(c.include), QString::fromLatin1(c.exclude)), c.admitted)
            << "include \"" << c.include << "\" exclude \"" << c.exclude << "\" on " << c.system.Major << '.'
            << c.system.Minor << '.' << c.system.Build;
}

TEST(OsFilter, CompareVersionAndTheRunningSystem)
{
    EXPECT_EQ(CompareVersion(5, 0, 0, 5, 0, 0), 0);
    EXPECT_EQ(CompareVersion(5, 1, 0, 5, 0, 9999), 1);
    EXPECT_EQ(CompareVersion(4, 90, 0, 5, 0, 0), -1);
    EXPECT_EQ(CompareVersion(5, 0, 2, 5, 0, 10), -1);
    const TSystemInfo here = CurrentSystem();
    EXPECT_EQ(here.Platform, TOsPlatform::NT);
    EXPECT_EQ(OsName(here), QStringLiteral("Linux"));
    EXPECT_GE(here.Major, 2u); // a kernel release was read
}
