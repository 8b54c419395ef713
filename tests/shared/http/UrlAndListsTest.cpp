// Address resolution, the by-pass list, the host cache and the small text
// routines of the client's unit.
#include "shared/http/uHTTP.h"

#include "tests/shared/http/TestPrint.h"

#include <gtest/gtest.h>

#include <thread>

// The base ends in a path parameter and a query, so the rows show how much of it a reference
// keeps: "g" replaces the whole last segment "d;p?q", "?y" keeps "d;p" and swaps the query, "#s"
// keeps both.
TEST(JoinUrl, ResolvesEveryExampleOfRfc3986)
{
    const QString base = QStringLiteral("http://a/b/c/d;p?q");
    // Each row is a reference and its expected address. Dot segments are folded in the path only:
    // "g;x=1/../y" loses its first segment, while "g?y/../x" and "g#s/../x" keep their dots.
    // "http:g" comes back unchanged, since a reference with a scheme counts as absolute even when
    // the scheme is the base's own.
    const char *rows[][2] = {
        // normal examples
        {"g:h", "g:h"}, {"g", "http://a/b/c/g"}, {"./g", "http://a/b/c/g"}, {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"}, {"//g", "http://g"}, {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"}, {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"}, {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"}, {".", "http://a/b/c/"}, {"./", "http://a/b/c/"}, {"..", "http://a/b/"},
        {"../", "http://a/b/"}, {"../g", "http://a/b/g"}, {"../..", "http://a/"}, {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // abnormal examples
        {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
        {"/../g", "http://a/g"}, {"g.", "http://a/b/c/g."}, {".g", "http://a/b/c/.g"}, {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"}, {"./../g", "http://a/b/g"}, {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"}, {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"}, {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"}, {"http:g", "http:g"},
    };
    for (const auto &row : rows) {
        QString result;
        JoinUrl(base, QString::fromLatin1(row[0]), result);
        // The reference is printed on failure because the loop's line number is the same for every
        // row.
        EXPECT_EQ(result, QString::fromLatin1(row[1])) << "reference: " << row[0];
    }
}

TEST(JoinUrl, EncodesUnsafeCharactersBeforeTheQueryAndRefusesRelativeBases)
{
    // One string serves all three calls, so the empty result of the second shows that a refused
    // base clears what the first call left there.
    QString result;
    // Blanks at both ends are trimmed, the newline included. Before the query a space becomes %20
    // and U+00E9 becomes its two UTF-8 bytes, %C3%A9; from the question mark on, spaces stay as
    // written.
    JoinUrl(QStringLiteral("http://h/dir/"), QStringLiteral("  my page\xe9.html?q=a b#f g \n"), result);
    EXPECT_EQ(result, "http://h/dir/my%20page%C3%A9.html?q=a b#f g");
    JoinUrl(QStringLiteral("dir/page.html"), QStringLiteral("x"), result);
    EXPECT_TRUE(result.isEmpty());
    // A scheme is recognised in capitals too, and the result keeps the reference's spelling
    // instead of lowering it.
    JoinUrl(QStringLiteral("http://h/a"), QStringLiteral("HTTPS://other:8443/x"), result);
    EXPECT_EQ(result, "HTTPS://other:8443/x");
}

// What a page's links write, against the bases pages have: the plain
// relative references of every site, and the odd ones (blanks and characters
// to escape, backslashes, queries and fragments, other schemes, dot segments
// past the root, bases without a path, with a query, with an address).
TEST(JoinUrl, ResolvesWhatPagesWriteAgainstTheBasesPagesHave)
{
    // The texts are UTF-16 so that rows can hold characters outside Latin-1, up to a surrogate
    // pair: U+1F600 has to come out as the four bytes %F0%9F%98%80, not as two encoded halves.
    struct Row { const char16_t *base; const char16_t *reference; const char16_t *result; };
    // A colon makes a scheme only when what precedes it can be one: "a:b/c" is absolute, while "my
    // file:x" has a blank there and "./a:b" a slash, so both are paths. Dot segments are folded
    // behind any scheme: in "urn:a/../b" the ".." drops "a" but the slash before "b" stays, giving
    // "urn:/b". A base's own dots are folded only when a path is merged: "#f" leaves "/a/./b/../c"
    // alone, "d" turns it into "/a/d".
    const Row rows[] = {
        // plain relative references
        {u"http://h/dir/page.html", u"foo.html", u"http://h/dir/foo.html"},
        {u"http://h/dir/page.html", u"foo.html#x", u"http://h/dir/foo.html#x"},
        {u"http://h/dir/page.html", u"../a/b.html", u"http://h/a/b.html"},
        {u"http://h/dir/page.html", u"x.html?a=../b#c/../d", u"http://h/dir/x.html?a=../b#c/../d"},
        {u"http://h/dir/page.html", u"sub/./x/../y.html", u"http://h/dir/sub/y.html"},
        {u"http://h/dir/page.html", u"sub/..", u"http://h/dir/"},
        {u"http://h/dir/page.html", u".", u"http://h/dir/"},
        {u"http://h/dir/page.html", u"x//y.html", u"http://h/dir/x//y.html"},
        {u"http://h/a/b/", u"..", u"http://h/a/"},
        // dot segments past the root
        {u"http://h/dir/page.html", u"../../../../a.html", u"http://h/a.html"},
        {u"http://h/dir/page.html", u"/../x", u"http://h/x"},
        {u"http://h/dir/page.html", u"/abs/./p/../q", u"http://h/abs/q"},
        // other hosts and schemes
        {u"http://h/dir/page.html", u"//other/x/../y?q#f", u"http://other/y?q#f"},
        {u"http://h/dir/page.html", u"//other", u"http://other"},
        {u"http://h/dir/page.html", u"mailto:someone@example.com", u"mailto:someone@example.com"},
        {u"http://h/dir/page.html", u"MAILTO:a@b?subject=x y", u"MAILTO:a@b?subject=x y"},
        {u"http://h/dir/page.html", u"javascript:go('a b')", u"javascript:go('a%20b')"},
        {u"https://U:P@h:8443/x", u"HTTP://H/%7Ea/./b", u"HTTP://H/%7Ea/b"},
        {u"http://h/dir/page.html", u"a:b/c", u"a:b/c"},
        {u"http://h/dir/page.html", u"my file:x", u"http://h/dir/my%20file:x"},
        {u"http://h/dir/page.html", u"./a:b", u"http://h/dir/a:b"},
        {u"http://h/dir/page.html", u"https://other/a/../b?x/../y#z", u"https://other/b?x/../y#z"},
        {u"http://h/dir/page.html", u"ftp://other", u"ftp://other"},
        {u"http://h/dir/page.html", u"https://other/\u00e9 x", u"https://other/%C3%A9%20x"},
        {u"http://h/dir/page.html", u"news:.", u"news:"},
        {u"http://h/dir/page.html", u"urn:a/../b", u"urn:/b"},
        // empty, query only, fragment only, against bases with and without a query
        {u"http://h/dir/page.html", u"", u"http://h/dir/page.html"},
        {u"http://h/dir/page.html", u" \t ", u"http://h/dir/page.html"},
        {u"http://h/dir/page.html?x=1#old", u"", u"http://h/dir/page.html?x=1"},
        {u"http://h/dir/page.html?x=1#old", u"?q", u"http://h/dir/page.html?q"},
        {u"http://h/dir/page.html?x=1#old", u"#f", u"http://h/dir/page.html?x=1#f"},
        {u"http://h/dir/page.html?x=1#old", u"next.html", u"http://h/dir/next.html"},
        {u"http://h/dir/page.html", u"?q=a b#f g", u"http://h/dir/page.html?q=a b#f g"},
        {u"http://h/dir/page.html", u"#top", u"http://h/dir/page.html#top"},
        {u"http://h/dir/page.html", u"# ", u"http://h/dir/page.html#"},
        {u"http://h/a/./b/../c", u"#f", u"http://h/a/./b/../c#f"},
        // blanks, characters to escape (before the query only), backslashes
        {u"http://h/dir/page.html", u"my page.html", u"http://h/dir/my%20page.html"},
        {u"http://h/dir/page.html", u"  x.html \t\n", u"http://h/dir/x.html"},
        {u"http://h/dir/page.html", u"a\"b<c>d^e`f{g|h}i.html?x\"y",
         u"http://h/dir/a%22b%3Cc%3Ed%5Ee%60f%7Bg%7Ch%7Di.html?x\"y"},
        {u"http://h/dir/page.html", u"\u00e9t\u00e9.html#\u00e9", u"http://h/dir/%C3%A9t%C3%A9.html#\u00e9"},
        {u"http://h/dir/page.html", u"\U0001F600.html", u"http://h/dir/%F0%9F%98%80.html"},
        {u"http://h/dir/page.html", u"x%20y.html", u"http://h/dir/x%20y.html"},
        {u"http://h/dir/page.html", u"dir\\file.html", u"http://h/dir/dir\\file.html"},
        {u"http://h/dir/page.html", u"..\\up.html", u"http://h/dir/..\\up.html"},
        {u"http://h/a b/c", u"d", u"http://h/a%20b/d"},
        // bases: an address and a port, no path, a query and no path, dot segments
        {u"http://192.168.0.1:8080/a/b", u"c", u"http://192.168.0.1:8080/a/c"},
        {u"http://192.168.0.1:8080", u"c", u"http://192.168.0.1:8080/c"},
        {u"http://[::1]:8080/a/", u"../c", u"http://[::1]:8080/c"},
        {u"http://h", u"x.html", u"http://h/x.html"},
        {u"http://h?q", u"x.html", u"http://h/x.html"},
        {u"http://h/a/./b/../c", u"d", u"http://h/a/d"},
        {u"file:///usr/share/doc/index.html", u"x.html", u"file:///usr/share/doc/x.html"},
        {u"mailto:a@b", u"x", u"mailto:x"},
        // a base without a scheme resolves nothing
        {u"dir/page.html", u"x", u""},
        {u"", u"x", u""},
    };
    for (const Row &r : rows) {
        // Filled beforehand, so that the rows expecting an empty text prove that JoinUrl
        // overwrites its output when the base has no scheme.
        QString result = QStringLiteral("left over");
        JoinUrl(QString::fromUtf16(r.base), QString::fromUtf16(r.reference), result);
        EXPECT_EQ(result, QString::fromUtf16(r.result)) << "base: " << QString::fromUtf16(r.base).toStdString()
                                                        << " reference: " << QString::fromUtf16(r.reference).toStdString();
    }
}

// A row gives the list's text, then the host, scheme and port asked about; an empty scheme or port
// means the caller names none.
TEST(ProxyOverrideList, MatchesHostsSchemesAndPortsByMask)
{
    struct Row { const char *list; const char *host; const char *scheme; const char *port; bool match; };
    // An entry without a port or scheme matches whatever the caller gives. An entry with a port is
    // compared with 80 when the caller names none, so "host.com:80" matches and "host.com:8080"
    // does not; an entry with a scheme needs that scheme named. "<local>" takes hosts without a
    // dot, "*.example.com" needs something before the dot, and an unclosed bracket matches
    // nothing, not even the same text.
    const Row rows[] = {
        {"", "anything", "", "", false},
        {"<local>", "intranet", "", "", true},
        {"<local>", "www.example.com", "", "", false},
        {"<local>;*.example.com", "www.example.com", "", "", true},
        {"*.example.com", "example.com", "", "", false},
        {"*.EXAMPLE.com", "www.example.COM", "http", "80", true},
        {"host.com:8080", "host.com", "", "8080", true},
        {"host.com:8080", "host.com", "", "", false},
        {"host.com:80", "host.com", "", "", true},
        {"https://secure.com", "secure.com", "https", "443", true},
        {"https://secure.com", "secure.com", "", "", false},
        {"192.168.*", "192.168.1.5", "", "", true},
        {"10.0.0.[1-3]", "10.0.0.2", "", "", true},
        {"10.0.0.[1-3]", "10.0.0.4", "", "", false},
        {"h?st.net", "host.net", "", "", true},
        {"[abc.com", "[abc.com", "", "", false},
        {"a.com;;b.com ; ,, c.com;", "c.com", "", "", true},
        {"a.com", "", "", "", false},
    };
    for (const Row &r : rows) {
        // A new list for each row, so that no entry of an earlier row can produce a match.
        TProxyOverrideList list;
        list.SetText(QString::fromLatin1(r.list));
        EXPECT_EQ(list.Matches(QString::fromLatin1(r.host), QString::fromLatin1(r.scheme), QString::fromLatin1(r.port)),
                  r.match)
            << r.list << " / " << r.host;
    }
    TProxyOverrideList list;
    list.SetText(QStringLiteral(" b.com ; a.com,,c.com;"));
    // Items are the parsed entries: split at semicolons and commas, trimmed, without the empty
    // ones and sorted. Text still gives back exactly what was set, blanks and doubled separators
    // included.
    EXPECT_EQ(list.Items(), QStringList({"a.com", "b.com", "c.com"}));
    EXPECT_EQ(list.Text(), " b.com ; a.com,,c.com;");
}

TEST(DomainsIPList, KeepsPairsAndAnswersTheFirstOne)
{
    TDomainsIPList cache;
    // Filled beforehand to show that a failed lookup empties its output.
    QString out = QStringLiteral("stale");
    EXPECT_FALSE(cache.FindAddress(QStringLiteral("a.test"), out));
    EXPECT_TRUE(out.isEmpty());
    cache.AddAddresses({QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")}, QStringLiteral("A.test"));
    cache.AddAddresses({QStringLiteral("10.0.0.9")}, QStringLiteral("a.TEST"));
    cache.AddHostNames({QStringLiteral("b.test"), QStringLiteral("c.test")}, QStringLiteral("10.0.0.2"));
    // A pair with either side empty is not stored.
    cache.AddPair(QString(), QStringLiteral("d.test"));
    cache.AddPair(QStringLiteral("10.0.0.4"), QString());
    // Two addresses, one more for the same host and two host names make five; the two half-empty
    // pairs add nothing.
    EXPECT_EQ(cache.Count(), 5);
    ASSERT_TRUE(cache.FindAddress(QStringLiteral("a.test"), out));
    // The lookup ignores case and answers the pair added first, not the later 10.0.0.9.
    EXPECT_EQ(out, "10.0.0.1");
    ASSERT_TRUE(cache.FindHostName(QStringLiteral("10.0.0.2"), out));
    // Of A.test, b.test and c.test the first one added wins, in the spelling it was added with.
    EXPECT_EQ(out, "A.test");
    EXPECT_FALSE(cache.FindHostName(QStringLiteral("10.0.0.4"), out));

    // readers and writers on several threads at once
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run; the cache is shared by reference and has to outlive them.
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 500; ++i) {
                cache.AddPair(QStringLiteral("10.1.%1.%2").arg(t).arg(i), QStringLiteral("h%1-%2").arg(t).arg(i));
                QString a;
                // Host i / 2 was added earlier by this same thread. The answer is ignored here, as
                // the lookup is only meant to overlap with the other threads' additions.
                cache.FindAddress(QStringLiteral("h%1-%2").arg(t).arg(i / 2), a);
            }
        });
    }
    // Every thread is joined before the count, which would otherwise be taken while pairs are
    // still arriving; destroying a std::thread that was not joined would also end the process.
    for (auto &th : threads)
        th.join();
    // Four threads with 500 different pairs each, plus the five from above: a lost addition would
    // show as a smaller number.
    EXPECT_EQ(cache.Count(), 2005);
    ASSERT_TRUE(cache.FindAddress(QStringLiteral("h3-499"), out));
    // The last pair of the last thread. 499 is no valid address part, yet it is found: the cache
    // keeps texts as given and does not check them.
    EXPECT_EQ(out, "10.1.3.499");
}

TEST(HttpUnitText, CutFieldDottedQuadAndBlanks)
{
    QString text = QStringLiteral("a,b,c");
    // The last argument decides whether the field and its separator are also taken off the source
    // text; with false the text stays as it was.
    EXPECT_EQ(CutField(text, QLatin1Char(','), false), "a");
    EXPECT_EQ(text, "a,b,c");
    EXPECT_EQ(CutField(text, QLatin1Char(','), true), "a");
    EXPECT_EQ(text, "b,c");
    text = QStringLiteral("whole");
    // Without a separator the whole text is the field, and cutting it leaves the source empty,
    // which lets a loop over the fields end.
    EXPECT_EQ(CutField(text, QLatin1Char(','), true), "whole");
    EXPECT_TRUE(text.isEmpty());

    struct Row { const char *text; bool quad; };
    // Four parts are needed, each converting to 0 through 255. The conversion is lenient, so "+1"
    // and "$A" (hexadecimal 10) pass and a blank may lead, but not trail. A closing dot makes a
    // fifth, empty part and fails.
    const Row rows[] = {{"1.2.3.4", true},    {"0.0.0.0", true},    {"255.255.255.255", true},
                        {"256.1.1.1", false}, {"1.2.3", false},     {"1.2.3.4.5", false},
                        {"a.b.c.d", false},   {"1..3.4", false},    {"", false},
                        {"1.2.3.-1", false},  {"1.2.3.4 ", false},  {"127.0.0.1", true},
                        {"1.2.3.256", false}, {"1.2.300.4", false}, {"1.2.3.4.", false},
                        // what the integer conversion takes: zeros, signs, blanks, hexadecimal
                        {"0001.1.1.1", true}, {"001.002.003.004", true}, {"+1.2.3.4", true},
                        {" 1.2.3.4", true},   {"$A.1.1.1", true}};
    for (const Row &r : rows)
        EXPECT_EQ(IsDottedQuad(QString::fromLatin1(r.text)), r.quad) << r.text;

    // Blanks go from the middle as well as from the ends, and the control character \x01 counts as
    // one.
    EXPECT_EQ(RemoveBlanks(QStringLiteral(" a\tb\n c \x01")), "abc");
}
