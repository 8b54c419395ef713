// The audit's listing parser on listings of many server kinds.

#include "tools/audit/engine/FtpCommon.h"

#include <gtest/gtest.h>

#include <QtCore/QDate>

namespace {

// The lists run in parallel: index i in each of them belongs to the same entry. That is how
// ParseFtpListing returns its results.
struct Parsed
{
    QStringList names, sizes, types, attrs, links, times, dates;
    quint8 format = 0;
    // One entry as "name|size|type|attr|link|date|time".
    QStringList rows() const
    {
        QStringList r;
        for (int i = 0; i < names.size(); ++i)
            r << QStringList{names[i], sizes[i], types[i], attrs[i], links[i], dates[i], times[i]}.join(QLatin1Char('|'));
        return r;
    }
};

// The names list is both input and output: it goes in as raw lines and comes back as entry names,
// shorter if lines were dropped. The format works both ways too: 0 lets the parser find out the
// kind, and the kind it settled on is returned. The size checks guard the indexing in rows().
Parsed parse(const QStringList &lines, quint8 format = 0)
{
    Parsed p;
    p.names = lines;
    p.format = format;
    ParseFtpListing(p.names, p.sizes, p.types, p.format, p.attrs, p.links, p.times, p.dates);
    EXPECT_EQ(p.sizes.size(), p.names.size());
    EXPECT_EQ(p.dates.size(), p.names.size());
    return p;
}

// A month and day of the recent past / near future, as a listing shows them.
QString listingDay(const QDate &d) { return QLocale::c().toString(d, QStringLiteral("MMM d")); }

// The format is the expected outcome. It is not handed to the parser.
struct Case
{
    const char *title;
    QStringList lines;
    quint8 format;
    QStringList rows;
};

// Every case starts with format 0, so detection is tested together with parsing. Headers, totals,
// blank lines and unreadable lines must vanish from the result without shifting the entries around
// them.
TEST(ParseFtpListing, ListingsOfManyServers)
{
    // Two-digit DOS years up to 29 count as 20xx and from 30 on as 19xx, so 04-14-29 is 2029 and
    // 04-14-30 is 1930. VMS sizes are blocks of 512 bytes, so 4 becomes 2048, the version after
    // the semicolon is dropped, and a long name may have its details on the following line. AS/400
    // lines of an unknown type are left out, while *MEM lines have no size or date and get N/A.
    const Case cases[] = {
        {"unix with group",
         {"total 12", "drwxr-xr-x   2 root     other        512 Apr  8  1994 etc",
          "-rw-r--r--   1 root     other     6000000000 Nov 17  2001 big.iso",
          "lrwxrwxrwx   1 root     other          7 Jan 25  2000 bin -> usr/bin", "", "\x01\x02\x03"},
         1,
         {"etc|512|<DIR>|drwxr-xr-x||04/08/1994|00:00", "big.iso|6000000000||-rw-r--r--||11/17/2001|00:00",
          "bin|7||lrwxrwxrwx|usr/bin|01/25/2000|00:00"}},
        {"unix without group gives the same size and date",
         {"-rw-r--r--   1 owner        531 Mar  3  2001 nogroup.txt",
          "-rw-r--r--   1 owner  staff 531 Mar  3  2001 group.txt"},
         1,
         {"nogroup.txt|531||-rw-r--r--||03/03/2001|00:00", "group.txt|531||-rw-r--r--||03/03/2001|00:00"}},
        {"unix with s or t in the first eight characters is no unix line",
         {"-rwsr-xr-x   1 root     root        531 Mar  3  2001 suid"}, 0, {}},
        {"dos with 2-digit years around the window, pm and am, types",
         {"07-21-01  02:15PM       <DIR>          Images", "04-14-29  03:47PM                  589 a.htm",
          "04-14-30  12:30PM                  589 noon.htm", "04-14-30  12:30AM                  1 midnight.htm",
          "04-14-99  10:37AM       <JUNCTION>     link", "05-26-1995  10:57AM           143712 four digits.exe"},
         2,
         {"Images||<DIR>|||07/21/2001|14:15", "a.htm|589||||04/14/2029|15:47", "noon.htm|589||||04/14/1930|12:30",
          "midnight.htm|1||||04/14/1930|00:30", "link||<JUNCTION>|||04/14/1999|10:37",
          "four digits.exe|143712||||05/26/1995|10:57"}},
        {"vms from the header line on",
         {"Directory DISK$USER:[ANONYMOUS]", "", "CORE.DIR;1      1  8-SEP-1996 16:09 [SYSTEM] (RWE,RWE,RE,RE)",
          "FILE.TXT;3         4  17-NOV-2001 09:45:10  [GROUP,OWNER]  (RWED,RWED,RE,)",
          "A-VERY-LONG-FILE-NAME.TXT;1", "        2  1-JAN-2002 01:05PM  [G,O] (RWED,RWED,,)", "Total of 3 files."},
         3,
         {"CORE|512|<DIR>|||09/08/1996|16:09", "FILE.TXT|2048||||11/17/2001|09:45",
          "A-VERY-LONG-FILE-NAME.TXT|1024||||01/01/2002|13:05"}},
        {"as/400",
         {"QSYS            77824 02/23/00 15:09:55 *DIR       QOpenSys/",
          "QDOC            24576 09/20/99 06:45:48 *FLR       QDLS/", "QPGMR                          *MEM       QGPL/QCLSRC.FILE/ABC.MBR",
          "QSYS             8192 02/23/00 15:09:55 *BOGUS     dropped"},
         4,
         {"QOpenSys/|77824|<DIR>|||02/23/00|15:09:55", "QDLS/|24576|<DIR>|||09/20/99|06:45:48",
          "QGPL/QCLSRC.FILE/ABC.MBR|N/A||||N/A|N/A"}},
        {"junk", {"hello", "   ", "total 0"}, 0, {}},
    };
    for (const Case &c : cases) {
        const Parsed p = parse(c.lines);
        EXPECT_EQ(p.rows(), c.rows) << c.title;
        EXPECT_EQ(p.format, c.format) << c.title;
    }
}

// Recent Unix entries carry a time in place of the year, so the parser has to work the year out
// from today's date. If today were 10 June 2024, "Jun 7" would be 2024, but "Jun 13" would still
// lie ahead and therefore be 2023.
TEST(ParseFtpListing, RecentUnixDatesTakeTheYearThatIsPast)
{
    const QDate today = QDate::currentDate();
    // Three days either way keeps both entries clearly on their side of today. The expected years
    // come from these dates, so the test also holds around New Year.
    const QDate past = today.addDays(-3), future = today.addDays(3);
    const Parsed p = parse({"-rw-r--r-- 1 owner group 10 " + listingDay(past) + " 03:26 past",
                            "-rw-r--r-- 1 owner group 10 " + listingDay(future) + " 9:05 future"});
    ASSERT_EQ(p.names.size(), 2);
    EXPECT_EQ(p.dates[0], past.toString(QStringLiteral("MM/dd/")) + QString::number(past.year()));
    EXPECT_EQ(p.times[0], QStringLiteral("03:26"));
    // Later than today in this year: last year's (the year may turn in between).
    EXPECT_EQ(p.dates[1], future.toString(QStringLiteral("MM/dd/")) + QString::number(future.year() - 1));
    // A time shorter than six characters stays as the server wrote it.
    EXPECT_EQ(p.times[1], QStringLiteral("9:05"));
}

TEST(ParseFtpListing, VmsFormatComesFromTheCurrentFolder)
{
    // Starts at a value that neither call returns, so a function that left it untouched would fail
    // the first check.
    quint8 f = 9;
    DetectListingFormat(QStringLiteral("DISK$USER:[ANONYMOUS.PUB]"), f);
    EXPECT_EQ(f, 3);
    DetectListingFormat(QStringLiteral("/pub"), f);
    EXPECT_EQ(f, 0);
    // A VMS line without its "Directory" header is read here because format 3 is given in advance.
    // The 3 blocks become 3 * 512 = 1536 bytes.
    const Parsed p = parse({"NOTES.TXT;2   3  5-MAR-2003 11:00 [A] (RWED)"}, 3);
    EXPECT_EQ(p.rows(), QStringList{QStringLiteral("NOTES.TXT|1536||||03/05/2003|11:00")});
}

// The first count gives 18014398509481983 * 512 = 9223372036854775296, which still fits. One block
// more would be 9223372036854775808, one above the largest signed 64-bit value, so the size is
// reported as N/A. The entry itself stays in the list with its date.
TEST(ParseFtpListing, VmsBlockCountsBeyondASizeAreNotMultiplied)
{
    // 18014398509481983 blocks is the most whose bytes fit a signed 64-bit size.
    const Parsed p = parse({"A.TXT;1 18014398509481983 5-MAR-2003 11:00 [A] (RWED)",
                            "B.TXT;1 18014398509481984 5-MAR-2003 11:00 [A] (RWED)",
                            "C.TXT;1 999999999999999999 5-MAR-2003 11:00 [A] (RWED)"},
                           3);
    EXPECT_EQ(p.rows(), (QStringList{QStringLiteral("A.TXT|9223372036854775296||||03/05/2003|11:00"),
                                     QStringLiteral("B.TXT|N/A||||03/05/2003|11:00"),
                                     QStringLiteral("C.TXT|N/A||||03/05/2003|11:00")}));
}

TEST(ParseFtpListing, TextHelpers)
{
    using namespace FtpCommon;
    // Month names are accepted in any case and with either separator. A date already in digits, or
    // a text that is no date, comes back unchanged.
    EXPECT_EQ(NormalizeDate(QStringLiteral("15-JAN-2002")), QStringLiteral("01/15/2002"));
    EXPECT_EQ(NormalizeDate(QStringLiteral("15/Jan/2002")), QStringLiteral("01/15/2002"));
    EXPECT_EQ(NormalizeDate(QStringLiteral("01/15/2002")), QStringLiteral("01/15/2002"));
    EXPECT_EQ(NormalizeDate(QStringLiteral("nodate")), QStringLiteral("nodate"));
    // The hour follows the 12-hour clock: PM adds 12 except at 12 itself, so 01:05PM is 13:05 and
    // 12:30PM stays 12:30, while 12:30AM becomes 00:30. Without AM or PM nothing changes, not even
    // a missing leading zero.
    EXPECT_EQ(NormalizeTime(QStringLiteral("10:37AM")), QStringLiteral("10:37"));
    EXPECT_EQ(NormalizeTime(QStringLiteral("01:05PM")), QStringLiteral("13:05"));
    EXPECT_EQ(NormalizeTime(QStringLiteral("12:30PM")), QStringLiteral("12:30"));
    EXPECT_EQ(NormalizeTime(QStringLiteral("12:30AM")), QStringLiteral("00:30"));
    EXPECT_EQ(NormalizeTime(QStringLiteral("1:05PM")), QStringLiteral("13:05"));
    EXPECT_EQ(NormalizeTime(QStringLiteral("3:33")), QStringLiteral("3:33"));
    // 29 and 30 are the two sides of the century limit. A four-digit year is taken as it is and
    // only the separators change.
    EXPECT_EQ(DosDate(QStringLiteral("07-21-01")), QStringLiteral("07/21/2001"));
    EXPECT_EQ(DosDate(QStringLiteral("07-21-29")), QStringLiteral("07/21/2029"));
    EXPECT_EQ(DosDate(QStringLiteral("07-21-30")), QStringLiteral("07/21/1930"));
    EXPECT_EQ(DosDate(QStringLiteral("05-26-1995")), QStringLiteral("05/26/1995"));
    EXPECT_EQ(MonthIndex(QStringLiteral("SEP")), 9);
    // A shortened name matches the first month that begins with it, so "JU" is June and not July.
    // An empty text would fit every month and is therefore answered with 0.
    EXPECT_EQ(MonthIndex(QStringLiteral("JU")), 6);
    EXPECT_EQ(MonthIndex(QString()), 0);
    // Reading stops at the first character that is no digit, so "29," gives 29 and "4/4" gives 4.
    // No digit at the start gives 0.
    EXPECT_EQ(TextToInt(QStringLiteral("29,")), 29);
    EXPECT_EQ(TextToInt(QStringLiteral("4/4")), 4);
    EXPECT_EQ(TextToInt(QStringLiteral("x")), 0);
    QString s = QStringLiteral("[GROUP, OWNER] (RWED)"), w;
    // The blank inside the brackets does not end the word. The word is removed from s along with
    // the blank after it, so the next call starts directly at "(RWED)".
    NextBracketWord(s, w);
    EXPECT_EQ(w, QStringLiteral("[GROUP, OWNER]"));
    EXPECT_EQ(s, QStringLiteral("(RWED)"));
    NextWord(s, w);
    EXPECT_EQ(w, QStringLiteral("(RWED)"));
    EXPECT_TRUE(s.isEmpty());
}

// Each line is cut at every length, from empty to complete, as a listing broken off in transfer
// would be. The results are not compared; what counts is that the parser never reads past the end
// of a short line and that the list sizes checked in parse() still agree.
TEST(ParseFtpListing, SurvivesEveryPrefixOfEveryLine)
{
    const QStringList lines = {"drwxr-xr-x 2 a b 5 Jan 1 2020 n -> t", "07-21-01 02:15PM <DIR> d",
                               "QSYS 77824 02/23/00 15:09:55 *DIR Q/", "A.DIR;1 1 8-SEP-1996 16:09 [S] (R)"};
    for (const QString &l : lines)
        for (int n = 0; n <= l.size(); ++n) {
            parse({l.left(n)});
            // Format 3 is forced with two copies because a VMS entry may continue on the next
            // line. A cut line can then be joined with the one after it, a path that a single line
            // would not reach.
            parse({l.left(n), l.left(n)}, 3);
        }
}

} // namespace
