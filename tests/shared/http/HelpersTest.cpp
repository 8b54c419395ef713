// Header and date helpers and address helpers.
#include "shared/http/IndyParts.h"
#include "shared/http/InetWrapper.h"
#include "shared/http/TransferAnswer.h"

#include "tests/shared/http/TestPrint.h"
#include "testing/gtest/TestSupport.h"

#include "platform/text/Format.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using zb::platform::encodeDate;
using zb::platform::encodeTime;

namespace {

const TDateTime kMoment = encodeDate(1994, 11, 6) + encodeTime(8, 49, 37, 0);

bool near(TDateTime a, TDateTime b) { return std::fabs(a - b) < 1e-8; }

} // namespace

TEST(HttpDates, OneMomentInEveryFormAndZone)
{
    const char *same[] = {
        "Sun, 06 Nov 1994 08:49:37 GMT",
        "Sunday, 06-Nov-94 08:49:37 GMT",
        "Sun Nov  6 08:49:37 1994",
        "Sun, 06 Nov 1994 10:49:37 +0200",
        "Sun, 06 Nov 1994 14:19:37 +0530",
        "Sun, 06 Nov 1994 03:49:37 -0500",
        "Sunday, 06-Nov-94 10:49:37 +0200",
        "Sun Nov  6 10:49:37 1994 +0200",
        "Last-Modified: Sun, 06 nov 1994 08:49:37 GMT; length=12",
    };
    for (const char *text : same)
        EXPECT_TRUE(near(ParseHttpDate(QString::fromLatin1(text), 0), kMoment)) << text;

    EXPECT_TRUE(near(ParseHttpDate(QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT"), 90), kMoment + 90.0 / 1440));
    EXPECT_TRUE(near(ParseHttpDate(QStringLiteral("Sunday, 06-Nov-05 08:49:37 GMT"), 0),
                     encodeDate(2005, 11, 6) + encodeTime(8, 49, 37, 0)));

    const char *zero[] = {
        "Sun, 6 Nov 1994 08:49:37 GMT",  // a single-digit day only in the asctime form
        "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 32 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
        "Sun, 06 Nov 1994 08:49:37 EST", "", "yesterday",
    };
    for (const char *text : zero)
        EXPECT_EQ(ParseHttpDate(QString::fromLatin1(text), 0), 0) << text;
}

// The form servers send is read without the general patterns; texts near it
// but not quite it must still give what the patterns give.
TEST(HttpDates, ServerFormAndTextsNearIt)
{
    struct Row
    {
        const char *text;
        TDateTime expected;
    };
    const Row rows[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", kMoment},
        {"sun, 06 nov 1994 08:49:37 GMT", kMoment},      // names in any case
        {"123, 06 Nov 1994 08:49:37 GMT", kMoment},      // the day name is not checked
        {"Sun, 06 Nov 1994 08:49:37 GMT ", kMoment},     // text after the date
        {" Sun, 06 Nov 1994 08:49:37 GMT", kMoment},     // and before it
        {"Sun,  06 Nov 1994 08:49:37 GMT", kMoment},     // wider blanks
        {"Thu, 01 Jan 0079 00:00:00 GMT", encodeDate(2079, 1, 1)},  // a year below 80 is this century's
        {"Thu, 01 Jan 0095 00:00:00 GMT", encodeDate(1995, 1, 1)},
        {"Sun, 06 Nov 1994 08:49:37 gmt", 0},
        {"Sun, 00 Nov 1994 08:49:37 GMT", 0},
        {"Sun, 29 Feb 1994 08:49:37 GMT", 0},
        {"Sun, 06 Nov 1994 08:60:37 GMT", 0},
        {"Sun, 06 Nox 1994 08:49:37 GMT", 0},
        {"Sun, 06 Nov 19x4 08:49:37 GMT", 0},
        {"Sun, 06 Nov 1994 08:49:37 UTC", 0},
    };
    for (const Row &r : rows)
        EXPECT_TRUE(near(ParseHttpDate(QString::fromLatin1(r.text), 0), r.expected)) << r.text;
    EXPECT_TRUE(near(ParseHttpDate(QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT"), -30), kMoment - 30.0 / 1440));
}

TEST(HttpDates, LooseDatesZonesAndLocalTime)
{
    struct Row { const char *text; int year; const char *rest; };
    const Row rows[] = {{"Sun, 06 Nov 1994 08:49:37 GMT", 1994, "GMT"},
                        {"Sunday, 06-Nov-94 08:49:37 GMT", 1994, "GMT"},
                        {"Sun Nov  6 08:49:37 1994", 1994, ""},
                        {"06 Nov 05 08:49:37 +0100", 2005, "+0100"}};
    for (const Row &r : rows) {
        QString text = QString::fromLatin1(r.text);
        const TDateTime v = ParseLooseDate(text);
        EXPECT_TRUE(near(v, encodeDate(r.year, 11, 6) + encodeTime(8, 49, 37, 0))) << r.text;
        EXPECT_EQ(text, QString::fromLatin1(r.rest)) << r.text;
    }
    QString bad = QStringLiteral("Sun, 06 Foo 1994");
    EXPECT_EQ(ParseLooseDate(bad), 0);

    EXPECT_EQ(ZoneTextToTime(QStringLiteral("GMT")), 0);
    EXPECT_TRUE(near(ZoneTextToTime(QStringLiteral(" +0200")), 2.0 / 24));
    EXPECT_TRUE(near(ZoneTextToTime(QStringLiteral("-0530")), -5.5 / 24));

    EXPECT_TRUE(near(HttpDateToLocal(QStringLiteral("Sun, 06 Nov 1994 10:49:37 +0200")), kMoment + LocalUtcOffset()));
    EXPECT_TRUE(near(HttpDateToLocal(QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT")), kMoment + LocalUtcOffset()));

    EXPECT_EQ(ZoneOffsetText(true, 0), "GMT");
    EXPECT_EQ(ZoneOffsetText(false, 0), "+0000");
    EXPECT_EQ(ZoneOffsetText(true, 2.0 / 24), "+0200");
    EXPECT_EQ(ZoneOffsetText(false, -5.5 / 24), "-0530");
    EXPECT_EQ(DateTimeToHttpText(kMoment, true),
              QStringLiteral("Sun, 6 Nov 1994 08:49:37 ") + ZoneOffsetText(true, LocalUtcOffset()));
}

TEST(HeaderHelpers, NamesAddressesAndPositions)
{
    EXPECT_EQ(MonthNumber(QStringLiteral("jan")), 1);
    EXPECT_EQ(MonthNumber(QStringLiteral("DEC")), 12);
    EXPECT_EQ(MonthNumber(QStringLiteral("January")), 0);
    EXPECT_EQ(DayNumber(QStringLiteral("sat")), 7);
    EXPECT_EQ(DayNumber(QStringLiteral("Sunday")), 0);

    EXPECT_TRUE(IsAddressText(QStringLiteral(" 1.2.3.4.5 ")));
    EXPECT_FALSE(IsDottedQuad(QStringLiteral("1.2.3.4.5")));
    EXPECT_FALSE(IsAddressText(QStringLiteral("1.2.3")));
    EXPECT_TRUE(IsHostNameText(QStringLiteral("www.example.com")));
    EXPECT_TRUE(IsHostNameText(QStringLiteral("localhost")));
    EXPECT_FALSE(IsHostNameText(QStringLiteral(".example.com")));
    EXPECT_FALSE(IsHostNameText(QStringLiteral("10.0.0.1")));
    EXPECT_EQ(DomainPart(QStringLiteral("www.example.com")), ".example.com");
    EXPECT_EQ(DomainPart(QStringLiteral("host")), "host");

    EXPECT_EQ(LastPosText(QStringLiteral("AB"), QStringLiteral("abXab"), -1), 4);
    EXPECT_EQ(LastPosText(QStringLiteral("ab"), QStringLiteral("abXab"), 3), 1);
    EXPECT_EQ(LastPosText(QStringLiteral("ab"), QStringLiteral("abXab"), 99), 4);
    EXPECT_EQ(LastPosText(QStringLiteral("ab"), QStringLiteral("abXab"), 0), 0);
    EXPECT_EQ(LastPosText(QStringLiteral("zz"), QStringLiteral("abXab"), -1), 0);

    const QStringList texts{QStringLiteral("One"), QStringLiteral("two")};
    EXPECT_EQ(IndexInTexts(QStringLiteral("TWO"), texts, false), 1);
    EXPECT_EQ(IndexInTexts(QStringLiteral("TWO"), texts, true), -1);
}

TEST(HeaderInfo, ReadsKnownHeadersAndKeepsTheRest)
{
    TIdHeaderList list({"HTTP/1.1 206 Partial Content", "Location: /next", "content-type: text/html; charset=utf-8",
                        "Content-Length: 12x", "Content-Range: bytes 100-499/1234",
                        "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT", "WWW-Authenticate: Basic realm=\"x\"",
                        "Set-Cookie: a=1", "Server: local"});
    TIdHeaderInfo info;
    EXPECT_EQ(info.Accept, "text/html, */*");
    EXPECT_EQ(info.UserAgent, "Mozilla/3.0 (compatible; Indy Library)");
    info.ReadHeaders(list);
    EXPECT_EQ(info.Location, "/next");
    EXPECT_EQ(info.ContentType, "text/html; charset=utf-8");
    EXPECT_EQ(info.ContentLength, 0);
    EXPECT_EQ(info.ContentRangeStart, 100);
    EXPECT_EQ(info.ContentRangeEnd, 499);
    EXPECT_TRUE(near(info.LastModified, kMoment));
    EXPECT_EQ(info.WWWAuthenticate, "Basic realm=\"x\"");
    EXPECT_EQ(info.Server, "local");
    EXPECT_EQ(list.Lines(), QStringList({"HTTP/1.1 206 Partial Content", "Set-Cookie: a=1"}));
    EXPECT_EQ(info.ExtraHeaders.Lines(), list.Lines());

    TIdHeaderInfo copy;
    info.AssignTo(copy);
    EXPECT_EQ(copy.Location, "/next");
    EXPECT_EQ(copy.ExtraHeaders.Lines(), list.Lines());
    copy.Clear();
    EXPECT_TRUE(copy.Location.isEmpty());
    EXPECT_EQ(copy.ExtraHeaders.Count(), 0);

    // The first line of a name gives the value, every line of it goes;
    // names are matched whole, in any case, with blanks around them.
    TIdHeaderList twice({"HTTP/1.1 302 Found", " location : /first", "LOCATION: /second", "Locations: /not",
                         "Date: Sun, 06 Nov 1994 08:49:37 GMT", "X-Date: Mon, 07 Nov 1994 08:49:37 GMT",
                         "WWWAuthenticate: Basic", "no colon line", ": no name"});
    TIdHeaderInfo read;
    read.ReadHeaders(twice);
    EXPECT_EQ(read.Location, "/first");
    EXPECT_TRUE(near(read.Date, kMoment));
    EXPECT_EQ(read.WWWAuthenticate, "Basic");
    EXPECT_EQ(read.LastModified, 0);
    EXPECT_EQ(twice.Lines(), QStringList({"HTTP/1.1 302 Found", "Locations: /not",
                                          "X-Date: Mon, 07 Nov 1994 08:49:37 GMT", "no colon line", ": no name"}));
    EXPECT_EQ(read.ExtraHeaders.Lines(), twice.Lines());

    TIdHeaderList bad({"Content-Range: bytes a-b/c"});
    EXPECT_THROW(info.ReadHeaders(bad), zb::platform::ConvertError);
}

// The header parts both clients read alike: a status line opens a block and
// forgets the previous block's length and type; a length that is negative or
// not a number is none.
TEST(TransferAnswer, StatusLinesAndTheFieldsBothClientsRead)
{
    zb::http::TransferAnswer a;
    a.headerField(u"Content-Length", QStringLiteral("120"));
    a.headerField(u"content-type", QStringLiteral("Text/HTML; Charset=UTF-8"));
    EXPECT_EQ(a.contentLength, 120);
    EXPECT_EQ(a.contentType, QStringLiteral("text/html; charset=utf-8"));
    a.beginHeader(QStringLiteral("HTTP/1.1 404 Not Found Here"));
    EXPECT_EQ(a.statusCode, 404);
    EXPECT_EQ(a.reasonPhrase, QStringLiteral("Not Found Here"));
    EXPECT_EQ(a.lastResponse, QStringLiteral("HTTP/1.1 404 Not Found Here"));
    EXPECT_EQ(a.contentLength, -1);
    EXPECT_TRUE(a.contentType.isEmpty());
    const struct { const char *value; qint64 length; } lengths[] = {
        {"0", 0}, {" 77 ", 77}, {"-5", -1}, {"lots", -1}, {"", -1}, {"9223372036854775807", 9223372036854775807LL}};
    for (const auto &l : lengths) {
        a.contentLength = 3;
        a.headerField(u"CONTENT-LENGTH", QString::fromLatin1(l.value).trimmed());
        EXPECT_EQ(a.contentLength, l.length) << l.value;
    }
    a.headerField(u"X-Other", QStringLiteral("5"));
    EXPECT_EQ(a.contentLength, 9223372036854775807LL);
}

TEST(InetWrapper, CrackAndCreateAddresses)
{
    MyUrlComponents c;
    CrackUrl(QStringLiteral("http://user:pw@Host.com:8080/dir/page.html?q=1#frag"), c);
    EXPECT_EQ(c.Scheme, "http");
    EXPECT_EQ(c.SchemeKind, SchemeKindHttp);
    EXPECT_EQ(c.HostName, "Host.com");
    EXPECT_EQ(c.Port, 8080);
    EXPECT_EQ(c.UserName, "user");
    EXPECT_EQ(c.Password, "pw");
    EXPECT_EQ(c.UrlPath, "/dir/page.html");
    EXPECT_EQ(c.ExtraInfo, "?q=1#frag");
    EXPECT_EQ(c.PathAndExtra, "/dir/page.html?q=1#frag");

    CrackUrl(QStringLiteral("https://secure.example"), c);
    EXPECT_EQ(c.Port, 443);
    EXPECT_TRUE(c.UrlPath.isEmpty());
    EXPECT_TRUE(c.UserName.isEmpty());
    CrackUrl(QStringLiteral("javascript:go(1)"), c);
    EXPECT_EQ(c.SchemeKind, SchemeKindJavascript);
    EXPECT_EQ(c.UrlPath, "go(1)");
    CrackUrl(QStringLiteral("about:blank"), c);
    EXPECT_EQ(c.SchemeKind, SchemeKindUnknown);

    const MyUrlComponents before = c;
    for (const char *rejected : {"relative/page.html", "http://h:99999/", "http://h:8o/", "1http://h/"}) {
        CrackUrl(QString::fromLatin1(rejected), c);
        EXPECT_EQ(c.Scheme, before.Scheme) << rejected;
        EXPECT_EQ(c.UrlPath, before.UrlPath) << rejected;
    }

    // The light split gives CrackUrl's scheme and host, or nothing where
    // CrackUrl leaves its record as it was.
    const struct { const char *url; bool cracked; const char *scheme, *host; } light[] = {
        {"http://user:pw@Host.com:8080/dir/page.html?q=1#frag", true, "http", "Host.com"},
        {"https://[::1]:443/x", true, "https", "[::1]"},
        {"http://h:/x", true, "http", "h"},
        {"mailto:someone@example.com", true, "mailto", ""},
        {"javascript:go(1)", true, "javascript", ""},
        {"relative/page.html", false, "", ""},
        {"http://h:99999/", false, "", ""},
        {"http://h:65535/", true, "http", "h"},
        {"http://h:00080/x", true, "http", "h"},
        {"http://h:65536/", false, "", ""},
        {"http://h:123456/", false, "", ""},
        {"http://h:8o/", false, "", ""},
        {"1http://h/", false, "", ""},
        {"/a:b", false, "", ""},
    };
    for (const auto &t : light) {
        const QString url = QString::fromLatin1(t.url);
        QStringView scheme, host;
        EXPECT_EQ(CrackSchemeAndHost(url, scheme, host), t.cracked) << t.url;
        MyUrlComponents full;
        CrackUrl(url, full);
        if (t.cracked) {
            EXPECT_EQ(scheme, QLatin1String(t.scheme)) << t.url;
            EXPECT_EQ(host, QLatin1String(t.host)) << t.url;
            EXPECT_EQ(host, full.HostName) << t.url;
        } else {
            EXPECT_TRUE(full.Scheme.isEmpty()) << t.url;
        }
    }

    MyUrlComponents parts;
    parts.Scheme = QStringLiteral(" http ");
    parts.HostName = QStringLiteral("www.site.com");
    parts.Port = 80;
    parts.UserName = QStringLiteral("   ");
    parts.Password = QStringLiteral("ignored");
    parts.UrlPath = QStringLiteral("/a b.html");
    parts.ExtraInfo = QStringLiteral("?x=1");
    EXPECT_EQ(CreateUrl(parts), "http://www.site.com/a b.html?x=1");
    parts.UserName = QStringLiteral("me");
    parts.Port = 8080;
    EXPECT_EQ(CreateUrl(parts), "http://me:ignored@www.site.com:8080/a b.html?x=1");
    parts.Scheme.clear();
    try {
        CreateUrl(parts);
        FAIL();
    } catch (const EUrlHandle &e) {
        EXPECT_EQ(e.Message(), "Can't create URL");
    }

    QString joined;
    JoinUrlChecked(QStringLiteral("http://h/a/b"), QStringLiteral("../c"), joined);
    EXPECT_EQ(joined, "http://h/c");
}
