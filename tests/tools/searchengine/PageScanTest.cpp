// The reader's short cuts over page bytes must find what the plain searches
// find: plain text found by its two rarest bytes, expressions that begin
// with plain text, searches over the beginning of a text, and an entry's
// address taken from the beginning of the entry.
#include "tools/searchengine/LiteralSearch.h"
#include "tools/searchengine/PageRegex.h"
#include "tools/searchengine/RetPage.h"
#include "tools/searchengine/SiteScan.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

// Every place of Needle from From on, left to right, not overlapping.
std::vector<qsizetype> naiveAll(QByteArrayView Text, qsizetype From, QByteArrayView Needle)
{
    std::vector<qsizetype> starts;
    for (qsizetype at = From; (at = Text.indexOf(Needle, at)) >= 0; at += Needle.size())
        starts.push_back(at);
    return starts;
}

// The needle at every place of texts of every length up to a few vector
// widths, beside near misses (the needle with one byte changed), so that
// each place meets the vector loops and the bytes-at-a-time tail.
TEST(LiteralSearch, FindsWhatAPlainSearchFinds)
{
    const QByteArray needles[] = {
        "<",                                              // one byte
        "g\"",                                            // two bytes
        "<li class=\"g\">",                               // markup: its rarest bytes lie inside it
        "aa",                                             // overlaps itself
        "Zq",                                             // both bytes unlisted (rare)
        "<a id=\"pnnext\" href=\"/search?q=seo+tools&amp;s",  // longer than a vector
    };
    for (const QByteArray &needle : needles) {
        QByteArray miss = needle;
        miss[miss.size() / 2] = '#';
        for (qsizetype length = 0; length <= 100; ++length) {
            for (qsizetype place = 0; place + needle.size() <= length; ++place) {
                QByteArray text(length, 'a');
                text.replace(place, needle.size(), needle);
                if (place + needle.size() + miss.size() <= length)
                    text.replace(length - miss.size(), miss.size(), miss);
                const LiteralSearch search(needle);
                for (const qsizetype from : {qsizetype(0), place, place + 1}) {
                    EXPECT_EQ(search.find(text, from), text.indexOf(needle, from))
                        << needle.constData() << " in " << text.constData() << " from " << from;
                    std::vector<qsizetype> all;
                    search.findAll(text, from, all);
                    EXPECT_EQ(all, naiveAll(text, from, needle)) << needle.constData() << " in " << text.constData();
                }
            }
        }
    }
    const LiteralSearch search("ab");
    EXPECT_EQ(search.find("xab", 4), -1);   // from beyond the text
    EXPECT_EQ(search.find("xab", -1), -1);
    EXPECT_EQ(search.find("a", 0), -1);     // the text shorter than the needle
    EXPECT_EQ(LiteralSearch("").find("xyz", 2), 2);
    std::vector<qsizetype> all;
    LiteralSearch("aa").findAll("aaaaa", 0, all);
    EXPECT_EQ(all, (std::vector<qsizetype>{0, 2}));
}

using Match = std::tuple<qsizetype, qsizetype, qsizetype, qsizetype>;  // the match, group 1

// The matches of a walk from the end of each match (one character further
// after an empty one), as the entry walk makes them.
std::vector<Match> walk(const PageRegex &Re, QByteArrayView Subject)
{
    std::vector<Match> matches;
    PageMatch match;
    for (qsizetype at = 0; at <= Subject.size() && Re.match(Subject, at, match);) {
        matches.emplace_back(match.start(0), match.end(0), match.start(1), match.end(1));
        at = match.end(0) > match.start(0) ? match.end(0) : match.end(0) + 1;
    }
    return matches;
}

// An expression beginning with "(?:" has no plain beginning: PCRE2 alone
// matches it, the reference for the expression itself.
TEST(PageRegexPlainText, MatchesAsTheExpressionLibraryMatches)
{
    const struct
    {
        const char *expression;
        const char *subject;
    } cases[] = {
        {R"(<li class="g">)", R"(<li class="g">a<li class="h">b<li class="g"><li class="g">)"},
        {"aa", "aaaaa"},
        {"ab*c", "ac abc abbc"},            // a quantifier takes the letter before it
        {"abc?", "ab abc"},
        {"ab{2}", "ab abb"},
        {"ab+", "a ab abbb"},
        {"abc|xyz", "xyz abc"},             // another beginning
        {"x(abc|xyz)", "xxyz xabc"},
        {R"(a\.b)", "axb a.b"},             // an escaped sign is itself
        {R"(a\/b\"c)", R"(a/b"c)"},
        {R"(ab\d)", "ab ab1 abx"},          // an escaped letter is not
        {R"(abc\Kdef)", "abcdef abc"},      // the match starts after \K
        {"abc$", "abc abc"},
        {"<a id=\"pnnext\" href=\"([^\"]+)\"", "<a id=\"pnnext\" href=\"\"> <a id=\"pnnext\" href=\"/s?q=a\">"},
        {"# a=b;", "x # a=b; # a=b;"},
        {"abc(?i)DEF", "abcdef ABCDEF abcDEF"},
        {R"(a(?<=\Ga))", "xa"},           // where the search started
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89 \xc3\xa9t\xc3\xa9"},  // not ASCII: no plain beginning
        {"<li>", ""},
        {"<li>", "<li"},
    };
    for (const auto &c : cases) {
        const auto expression = QString::fromUtf8(c.expression);
        const auto plain = PageRegex::get(expression);
        const auto reference = PageRegex::get(QStringLiteral("(?:") + expression + QLatin1Char(')'));
        const QByteArrayView subject(c.subject);
        EXPECT_EQ(walk(*plain, subject), walk(*reference, subject)) << c.expression << " in " << c.subject;
        std::vector<qsizetype> starts;
        const qsizetype length = plain->plainMatches(subject, 0, starts);
        if (length > 0) {
            std::vector<Match> matches;
            for (const qsizetype start : starts)
                matches.emplace_back(start, start + length, -1, -1);
            EXPECT_EQ(matches, walk(*reference, subject)) << c.expression << " in " << c.subject;
        } else {
            EXPECT_TRUE(starts.empty()) << c.expression;
        }
    }
    std::vector<qsizetype> starts;
    EXPECT_EQ(PageRegex::get(QStringLiteral("ab*"))->plainMatches("abb", 0, starts), -1);
    EXPECT_EQ(PageRegex::get(QStringLiteral("<li>"))->plainMatches("<li><li>", 0, starts), 4);
    EXPECT_EQ(starts, (std::vector<qsizetype>{0, 4}));
}

// A search over the beginning of a text answers only what the whole text
// would answer.
TEST(PageRegexPlainText, SearchOverTheBeginningOfATextAnswersOnlyWhatIsSettled)
{
    const struct
    {
        const char *expression;
        const char *beginning;
        bool found;
        const char *match;
    } cases[] = {
        {"http://[a-z.]+", "see http://a.test now", true, "http://a.test"},
        {"http://[a-z.]+", "see http://a.test", false, ""},   // the address could go on
        {"http://[a-z.]+", "see http:/", false, ""},          // it could still begin
        {"http://[a-z.]+", "nothing here", false, ""},        // it could stand further on
        {"<li>", "a<li>b", true, "<li>"},
        {"<li>", "a<li", false, ""},
        {"ab?", "xa", false, ""},                              // b? reached the end
        {"ab?", "xab", true, "ab"},                            // nothing more to take
        {"ab?", "xa c", true, "a"},
    };
    for (const auto &c : cases) {
        const auto re = PageRegex::get(QString::fromUtf8(c.expression));
        PageMatch match;
        EXPECT_EQ(re->matchBeginning(c.beginning, 0, match), c.found) << c.expression << " in " << c.beginning;
        if (c.found) {
            EXPECT_EQ(match.captured(0), QByteArrayView(c.match)) << c.expression;
        }
    }
}

// The address of a site's entry is taken from a beginning of the entry when
// an address stands whole in it; the entry's address must be the one the
// whole entry gives, wherever the beginning is cut.
TEST(RancAnaliserEntryAddress, BeginningOfTheEntryGivesTheWholeEntrysAddress)
{
    const struct
    {
        const char *name;
        const char *before;  // text before the address (padding goes first)
        const char *address;
        const char *after;
    } shapes[] = {
        {"plain link", "<a href=\"", "http://www.MySite.test/dir/page.html", "\">x</a> more text"},
        {"bold inside the address", "<a>", "http://www.my<b>site</b>.test/a.htm", " text"},
        {"no-break spaces inside it", "<a>", "http://www.mysite&nbsp;.test/a", " text"},
        {"markup nested so that removing it makes more", "x ", "http://www.mysite.test/a</<b>b>b", " tail"},
        {"upper-case scheme", "x ", "HTTP://WWW.MYSITE.TEST/A", " tail"},
        {"a bare address first", "see mysite.test/x then ", "http://www.mysite.test/y", " tail"},
        {"letters beyond ASCII after it", "x ", "http://www.mysite.test/a", " \xd0\x9f\xd0\xa0\xd0\x98 tail"},
        {"letters beyond ASCII before it", "\xc3\x89 ", "http://www.mysite.test/a", " tail"},
    };
    TRancAnaliser analiser;
    analiser.SetSite(QStringLiteral("www.mysite.test"));
    analiser.EntryExpression = QStringLiteral("<li>");
    for (const auto &shape : shapes) {
        // Padding puts the address's start and end, and the markup in it,
        // across the first cuts (512 and 2048 bytes).
        std::vector<int> paddings{0, 3000};
        for (int padding = 470; padding <= 515; ++padding)
            paddings.push_back(padding);
        for (int padding = 2010; padding <= 2050; ++padding)
            paddings.push_back(padding);
        for (const int padding : paddings) {
            const QByteArray entry = QByteArray(padding, 'p') + ' ' + shape.before + shape.address + shape.after
                                   + QByteArray(600, 'q');
            const QString expected = analiser.EntryAddress(QString::fromUtf8(entry));
            analiser.SetPage(Utf8Page::fromUtf8("<li>" + entry + "<li>other"));
            int pageIndex = 0, total = 0, onPage = 0;
            bool stop = false;
            QStringList found;
            analiser.FindSiteEntries(pageIndex, total, stop, &found, onPage);
            EXPECT_EQ(onPage, 2) << shape.name << ", padding " << padding;
            ASSERT_TRUE(expected.contains(QStringLiteral("www.mysite.test"))) << shape.name << ", padding " << padding;
            ASSERT_EQ(found.size(), 1) << shape.name << ", padding " << padding;
            // The line's address gets a closing "/" when its path has no ".".
            const QString line = found[0].section(QLatin1Char(','), 2);
            EXPECT_TRUE(line == expected || line == expected + QLatin1Char('/'))
                << shape.name << ", padding " << padding << ": " << qPrintable(line) << " vs " << qPrintable(expected);
        }
    }
}

} // namespace

namespace {

struct Occurrence
{
    qsizetype start, end;
    bool joined;
    bool operator==(const Occurrence &) const = default;
};

std::vector<Occurrence> occurrences(QByteArrayView Page, const QString &Site)
{
    std::vector<SiteOccurrence> found;
    FindSiteOccurrences(Page, FoldedSite(Site), found);
    std::vector<Occurrence> out;
    for (const SiteOccurrence &o : found)
        out.push_back({o.start, o.end, o.joined});
    return out;
}

// The site's forms, each put at every place of a filler page whose length
// crosses the vector widths: found there and nowhere else, up to the page's
// last byte.
TEST(SiteScan, SiteFormsAtEveryPlace)
{
    const struct
    {
        const char *name;
        const char *site;
        const char *form;  // UTF-8
        bool joined;
    } forms[] = {
        {"as given", "www.mysite.test", "www.mysite.test", false},
        {"other letter case", "www.mysite.test", "WWW.MySite.TEST", false},
        {"markup between every two letters", "www.mysite.test",
         "w<b>w</b>w&nbsp;.<b>m</b>y<b>s</b>i<b>t</b>e&nbsp;.<b>t</b>e<b>s</b>t", true},
        {"markup in capitals", "www.mysite.test", "w<B>w</B>w&NBSP;.mysite.test", true},
        {"markup twice in one gap", "www.mysite.test", "ww<b><b>w.mysite.test", true},
        {"a sign that folds to a letter", "www.mysite.test", "www.my\xc5\xbfite.te\xc5\xbft", false},  // long s
        {"a sign that folds to the second letter", "sky.test", "s\xe2\x84\xaay.test", false},  // Kelvin
    };
    for (const auto &form : forms) {
        const QString site = QString::fromUtf8(form.site);
        const QByteArrayView text(form.form);
        for (qsizetype length = text.size(); length <= 100; ++length) {
            const qsizetype place = length - text.size();  // the site ends at the page's last byte
            for (const qsizetype at : {qsizetype(0), place / 2, place}) {
                QByteArray page(length, form.site[0]);  // the site's first letter everywhere else
                page.replace(at, text.size(), text.toByteArray());
                const std::vector<Occurrence> expected{{at, at + text.size(), form.joined}};
                EXPECT_EQ(occurrences(page, site), expected) << form.name << ", page of " << length << " at " << at;
            }
        }
    }
}

TEST(SiteScan, EdgesOfTheSite)
{
    const struct
    {
        const char *name;
        const char *page;
        const char *site;
        std::vector<Occurrence> expected;
    } cases[] = {
        {"the site cut by the page's end", "see www.mysite.tes", "www.mysite.test", {}},
        {"the first letter as the page's last byte", "see w", "ww", {}},
        {"a one-letter site at the last byte", "xyzW", "w", {{3, 4, false}}},
        {"markup before the first letter is not part of it", "<b>www.x", "www.x", {{3, 8, false}}},
        {"markup after the last letter is not part of it", "www.x<b>", "www.x", {{0, 5, false}}},
        {"markup cut by the page's end", "ww<b", "www", {}},
        {"markup that is not dropped", "w<i>ww", "www", {}},
        {"a sign folded to the first letter does not start it", "\xc5\xbfite site", "site", {{6, 10, false}}},
        {"overlapping occurrences", "wwww", "www", {{0, 3, false}, {1, 4, false}}},
        {"a first letter beyond ASCII, both cases",
         "\xd0\xa0\xd1\x8b\xd0\xb1\xd0\xb0 \xd1\x80<b>\xd1\x8b</b>\xd0\xb1\xd0\xb0",
         "\xd1\x80\xd1\x8b\xd0\xb1\xd0\xb0", {{0, 8, false}, {9, 24, true}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(occurrences(c.page, QString::fromUtf8(c.site)), c.expected) << c.name;
}

} // namespace
