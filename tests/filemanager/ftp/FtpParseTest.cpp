// The package's listing line parser on lines of many server kinds.

#include "filemanager/ftp/ftp_parse.h"

#include <gtest/gtest.h>

#include <QtCore/QDate>
#include <QtCore/QDateTime>

namespace {

using zb::platform::TDateTime;

// One listing line and the record expected from it. The rows are filled by position, so the order
// of the members matters; their defaults let a refused line give just its text and the result 0.
struct Row
{
    const char *line;
    int result;
    const char *name = "";
    const char *link = "";
    const char *attr = "";
    // Both flags are set for a symbolic link, since the line does not tell whether its target is a
    // folder or a file.
    bool cwd = false;
    bool retr = false;
    qint64 size = 0;
    // Date parts; year 0 is the current year, month 0 means no date.
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    const char *id = "";
};

// Builds the expected date as days plus a fraction of a day, with 0 for no date. A listing with a
// time has no year: "Jan 29 03:26" is expected in the current one, while "Apr  8  1994" gives its
// own year and midnight.
TDateTime expectedDate(const Row &r)
{
    if (r.mo == 0)
        return 0;
    const int year = r.y == 0 ? QDate::currentDate().year() : r.y;
    return zb::platform::encodeDate(year, r.mo, r.d) + zb::platform::encodeTime(r.h, r.mi, r.s, 0);
}

class FtpParseLines : public ::testing::TestWithParam<Row>
{
};

TEST_P(FtpParseLines, GivesTheRecordOfItsFamily)
{
    const Row &r = GetParam();
    TFtpParse p;
    p.Name = QStringLiteral("stale");  // every call clears the record first
    const QString line = QString::fromUtf8(r.line);
    EXPECT_EQ(FtpParse(p, line, int(line.size())), r.result) << r.line;
    // A refused line has no record to compare, so the row's remaining members stay at their
    // defaults unread.
    if (r.result == 0)
        return;
    EXPECT_EQ(p.Name, QString::fromUtf8(r.name));
    EXPECT_EQ(p.Link, QString::fromUtf8(r.link));
    EXPECT_EQ(p.Attr, QString::fromUtf8(r.attr));
    EXPECT_EQ(p.TryCwd, r.cwd);
    EXPECT_EQ(p.TryRetr, r.retr);
    EXPECT_EQ(p.Size, r.size);
    // Dates count in days, so 1.0 / 86400 is one second and the tolerance is half of that. It
    // absorbs the rounding of binary fractions but still catches a date that is a whole second
    // off.
    EXPECT_NEAR(p.Date, expectedDate(r), 1.0 / 86400 / 2) << r.line;
    EXPECT_EQ(p.Id, QString::fromUtf8(r.id));
}

// Some rules the rows pin down: 12:05AM is 0:05 and 12:05PM is 12:05; the short years 99 and 00
// mean 1999 and 2000. In EPLF, m824255902 counts seconds from 1970 and gives 1996-02-13 23:58:22.
// A VMS name loses its version, and CORE.DIR;1 also loses .DIR and becomes a folder; the number
// after it is not taken as a size, and the seconds in 09:45:10 are dropped. For a device, "1,   3"
// leaves 3 as the size.
INSTANTIATE_TEST_SUITE_P(
    ServerKinds, FtpParseLines,
    ::testing::Values(
        // EPLF
        Row{"+i8388621.29609,m824255902,/,\tdev", 1, "dev", "", "", true, false, 0, 1996, 2, 13, 23, 58, 22, "8388621.29609"},
        Row{"+i8388621.44468,m839956783,r,s10376,\tRFCEPLF", 1, "RFCEPLF", "", "", false, true, 10376, 1996, 8, 13, 17, 19, 43, "8388621.44468"},
        Row{"+i8388621.44468,m839956783,r,s10376,", 0},  // no tab, no name
        // UNIX with group, year and time forms
        Row{"-rw-r--r--   1 root     other        531 Jan 29 03:26 README", 1, "README", "", "rw-r--r--", false, true, 531, 0, 1, 29, 3, 26},
        Row{"dr-xr-xr-x   2 root     other        512 Apr  8  1994 etc", 1, "etc", "", "r-xr-xr-x", true, false, 512, 1994, 4, 8},
        Row{"lrwxrwxrwx   1 root     other          7 Jan 25 00:17 bin -> usr/bin", 1, "bin", "usr/bin", "rwxrwxrwx", true, true, 7, 0, 1, 25, 0, 17},
        Row{"-rw-r--r--   1 owner    group     1024 Mar  3  9:05 one digit hour", 1, "one digit hour", "", "rw-r--r--", false, true, 1024, 0, 3, 3, 9, 5},
        // sizes beyond 32 bits
        Row{"-rw-r--r--   1 owner    group  6000000000 Feb  1  2020 big.iso", 1, "big.iso", "", "rw-r--r--", false, true, 6000000000LL, 2020, 2, 1},
        // a link count of three digits leaves fewer blanks: still nine permission characters
        Row{"drwxr-xr-x 120 owner    group     4096 Nov  5  2019 many", 1, "many", "", "rwxr-xr-x", true, false, 4096, 2019, 11, 5},
        // an owner "f..." of up to five letters reads as a listing without group
        Row{"-rw-r--r--   1 ftp          1234 Mar  3  2001 nogroup.txt", 1, "nogroup.txt", "", "rw-r--r--", false, true, 1234, 2001, 3, 3},
        // other owners without a group field never reach the name
        Row{"-rw-r--r--   1 root   1234 Mar  3  2001 nogroup.txt", 0},
        // a device: the minor number is the last stray field before the month
        Row{"crw-rw-rw-   1 root     root       1,   3 Jan  1  2020 null", 1, "null", "", "rw-rw-rw-", false, false, 3, 2020, 1, 1},
        // names keep their blanks; an ACL mark after the permissions is not taken
        Row{"-rw-r--r--+  1 owner    group       10 Dec 24  2021 my notes.txt", 1, "my notes.txt", "", "rw-r--r--", false, true, 10, 2021, 12, 24},
        // a sixth field that is neither a time nor a four-digit year
        Row{"-rw-r--r--   1 root     other        531 Jan 29 03:26:00 README", 0},
        Row{"total 12", 0},
        Row{"x", 0},
        Row{"", 0},
        // MS-DOS / IIS
        Row{"04-27-00  09:09PM       <DIR>          licensed", 1, "licensed", "", "", true, false, 0, 2000, 4, 27, 21, 9},
        Row{"04-14-99  03:47PM                  589 readme.htm", 1, "readme.htm", "", "", false, true, 589, 1999, 4, 14, 15, 47},
        Row{"04-14-99  12:05PM                  589 noon.htm", 1, "noon.htm", "", "", false, true, 589, 1999, 4, 14, 12, 5},
        Row{"04-14-99  12:05AM                  589 midnight.htm", 1, "midnight.htm", "", "", false, true, 589, 1999, 4, 14, 0, 5},
        Row{"05-26-1995  10:57AM               143712 four digit year.exe", 1, "four digit year.exe", "", "", false, true, 143712, 1995, 5, 26, 10, 57},
        Row{"01-02-2020  01:00AM           5000000000 huge.iso", 1, "huge.iso", "", "", false, true, 5000000000LL, 2020, 1, 2, 1, 0},
        Row{"07-21-01  14:15       <DIR>          Images", 1, "Images", "", "", true, false, 0, 2001, 7, 21, 14, 15},
        Row{"07-21-01  02:15PM                   12 a;b.txt", 1, "a;b.txt", "", "", false, true, 12, 2001, 7, 21, 14, 15},
        Row{"1x-21-01  02:15PM                   12 odd", 0},
        // VMS
        Row{"CORE.DIR;1      1  8-SEP-1996 16:09 [SYSTEM] (RWE,RWE,RE,RE)", 1, "CORE", "", "", true, false, 0, 1996, 9, 8, 16, 9},
        Row{"README.TXT;4       4  17-NOV-2001 09:45:10  [GROUP,OWNER]  (RWED,RWED,RE,)", 1, "README.TXT", "", "", false, true, 0, 2001, 11, 17, 9, 45},
        Row{"LONGFILENAME.TXT;2", 1, "LONGFILENAME.TXT", "", "", false, true},
        Row{"Directory DISK$USER:[ANONYMOUS]", 0},
        // AS/400 and junk have no ";" and no family of their own here
        Row{"QSYS            77824 02/23/00 15:09:55 *DIR       QOpenSys/", 0},
        Row{"hello world", 0}));

TEST(FtpParse, LenLimitsTheLine)
{
    TFtpParse p;
    // The literal keeps its embedded zero and the text behind it, because QStringLiteral takes its
    // length from the array. The position of the zero is then passed as the length, so the name
    // must end at README.
    const QString line = QStringLiteral("-rw-r--r--   1 root     other        531 Jan 29 03:26 README\0junk");
    ASSERT_EQ(FtpParse(p, line, int(line.indexOf(QChar(0)))), 1);
    EXPECT_EQ(p.Name, QStringLiteral("README"));
    // One character, the leading dash, fits no family. The record still holds README from the call
    // above, so the empty name shows that a refused line clears it too.
    EXPECT_EQ(FtpParse(p, line, 1), 0);
    EXPECT_TRUE(p.Name.isEmpty());
}

TEST(FtpParse, StruncTrimsSpacesOnly)
{
    EXPECT_EQ(Strunc(QStringLiteral("  a b  ")), QStringLiteral("a b"));
    EXPECT_EQ(Strunc(QStringLiteral("\ta\t")), QStringLiteral("\ta\t"));
    // Qt compares a null and an empty string as equal, so either result passes.
    EXPECT_EQ(Strunc(QStringLiteral("   ")), QString());
}

// Cuts one line of each family at each possible length, from 0 to the full line. Whether a cut
// line is accepted is left open; what counts is that parsing it does no harm.
TEST(FtpParse, SurvivesEveryPrefixOfEveryLine)
{
    const char *lines[] = {"+i1,m2,s3,/,r,\tx", "-rw-r--r--   1 a b 5 Jan 1 12:00 n -> t",
                           "04-27-00  09:09PM <DIR> d", "A.DIR;1 1 8-SEP-1996 16:09 [S] (R)"};
    for (const char *l : lines) {
        const QString s = QString::fromLatin1(l);
        for (int n = 0; n <= s.size(); ++n) {
            TFtpParse p;
            FtpParse(p, s, n);
            // The rest of the line still lies behind the limit, so a name longer than n characters
            // would mean that the parser had read past it.
            EXPECT_LE(p.Name.size(), n);
        }
    }
}

} // namespace

namespace {

// Machine listing lines (MLSD): facts in any order and case, the name after
// the first blank (blanks in it kept), the folder's own entries left out.
TEST(FtpParseMlsd, FactsGiveTheRecord)
{
    // Cases for the fact rules. Of two modes the later wins, so 0755 followed by 0644 gives
    // rw-r--r--, and 0o640 reads as octal just as 0644 does. The fraction in 20231001000000.123 is
    // dropped, as is a trailing CR. An unreadable size or date leaves 0 and the line still counts,
    // but a line without a type is refused. An slink type carries the link target after its colon
    // and sets both flags.
    struct Case
    {
        const char *line;
        int result;
        const char *name;
        bool cwd, retr;
        qint64 size;
        const char *utc; // "yyyyMMddHHmmss", empty: no date
        const char *attr;
        const char *link;
    } cases[] = {
        {"type=file;size=1234;modify=20240229235958;UNIX.mode=0644; index.html", 1, "index.html", false, true, 1234,
         "20240229235958", "rw-r--r--", ""},
        {"Type=dir;Modify=20231001000000.123;unix.mode=0755; sub folder", 1, "sub folder", true, false, 0,
         "20231001000000", "rwxr-xr-x", ""},
        {"modify=20261214013519;size=3;type=file;unix.mode=0o640; a.txt", 1, "a.txt", false, true, 3,
         "20261214013519", "rw-r-----", ""},
        {"type=file;UNIX.mode=0755;UNIX.mode=0644; twice", 1, "twice", false, true, 0, "", "rw-r--r--", ""},
        {"type=OS.unix=slink:/target;size=7; link", 1, "link", true, true, 7, "", "", "/target"},
        {"type=file;perm=r; a name with  two  blanks\r", 1, "a name with  two  blanks", false, true, 0, "", "", ""},
        {"type=cdir;modify=20240101000000; .", 0, "", false, false, 0, "", "", ""},
        {"type=pdir; ..", 0, "", false, false, 0, "", "", ""},
        {"size=5; untyped", 0, "", false, false, 0, "", "", ""},
        {"type=file;size=x;modify=garbage; odd", 1, "odd", false, true, 0, "", "", ""},
        {"no-facts-at-all", 0, "", false, false, 0, "", "", ""},
        {"", 0, "", false, false, 0, "", "", ""},
    };
    for (const Case &c : cases) {
        TFtpParse p;
        // Asserted rather than expected: if the line were wrongly refused, the field checks below
        // would compare an empty record.
        ASSERT_EQ(FtpParseMlsd(p, QString::fromUtf8(c.line)), c.result) << c.line;
        if (!c.result)
            continue;
        EXPECT_EQ(p.Name, QString::fromUtf8(c.name)) << c.line;
        EXPECT_EQ(p.TryCwd, c.cwd) << c.line;
        EXPECT_EQ(p.TryRetr, c.retr) << c.line;
        EXPECT_EQ(p.Size, c.size) << c.line;
        EXPECT_EQ(p.Attr, QString::fromUtf8(c.attr)) << c.line;
        EXPECT_EQ(p.Link, QString::fromUtf8(c.link)) << c.line;
        if (*c.utc) {
            QDateTime utc = QDateTime::fromString(QString::fromLatin1(c.utc), QStringLiteral("yyyyMMddHHmmss"));
            // fromString reads the text as local time. This call changes the label and not the
            // clock, so 23:59:58 becomes 23:59:58 UTC instead of being shifted by the machine's
            // offset.
            utc.setTimeSpec(Qt::UTC);
            // Seconds since the epoch name the same instant in each time zone, so the check does
            // not depend on where the test runs.
            EXPECT_EQ(zb::platform::toQDateTime(p.Date).toSecsSinceEpoch(), utc.toSecsSinceEpoch()) << c.line;
        } else {
            // Compared exactly: with no readable modify fact the date stays at 0 and no arithmetic
            // touches it.
            EXPECT_EQ(p.Date, 0) << c.line;
        }
    }
}

} // namespace
