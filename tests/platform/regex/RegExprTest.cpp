/*
 * Checks a regular-expression class that keeps its pattern, modifiers, input and last match in one
 * object. Exec stores the input and runs the first search; ExecNext and ExecPos search that same
 * input again, and the Match calls read the result of the latest search. Positions count from 1,
 * and -1 stands for no position. Replacing, splitting and quoting are tested on top of that,
 * followed by use from several threads and input with broken UTF-16. Most tests walk a table of
 * cases and name the current one in a trace.
 */
#include "platform/regex/RegExpr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zb::platform;

// The text lists the letters that are on, then a minus and those that are off, in an order of its
// own rather than the order they were set in. With nothing off there is no minus.
TEST(RegExpr, ModifierDefaultsAndText)
{
    TRegExpr re;
    EXPECT_EQ(re.ModifierStr(), QStringLiteral("gsr-imx"));
    EXPECT_FALSE(re.ModifierI());
    EXPECT_TRUE(re.ModifierS());
    EXPECT_TRUE(re.ModifierG());
    re.setModifierStr(QStringLiteral("i-g"));
    EXPECT_TRUE(re.ModifierI());
    EXPECT_FALSE(re.ModifierG());
    // Setting modifiers changes just the letters named: "i-g" turned i on and g off, while s and r
    // stayed on and m and x stayed off.
    EXPECT_EQ(re.ModifierStr(), QStringLiteral("sri-gmx"));
    re.setModifierStr(QStringLiteral("gmx"));
    EXPECT_EQ(re.ModifierStr(), QStringLiteral("xmgsri"));
    EXPECT_THROW(re.setModifierStr(QStringLiteral("iq")), ERegExpr);
    EXPECT_TRUE(re.ModifierI()); // a refused text changes nothing
}

// Each row gives a pattern, modifiers set from outside, an input and the text expected as the
// whole match. Inline groups such as (?-g) and the outside "-g" must lead to the same result, here
// "<a>" out of "<a><b>".
TEST(RegExpr, ModifiersTranslate)
{
    const struct
    {
        const char *pattern;
        const char *modifiers;
        const char *input;
        const char *match; // nullptr: no match
    } cases[] = {
        {"abc", "", "xABCx", nullptr},
        {"(?i)abc", "", "xABCx", "ABC"},
        {"abc", "i", "xABCx", "ABC"},
        {"a.c", "", "a\nc", "a\nc"},                  // s is on by default
        {"(?-s)a.c", "", "a\nc", nullptr},
        {"a.c", "-s", "a\rc", nullptr},
        {"^b", "", "a\nb", nullptr},                   // m off: text start only
        {"(?m)^b", "", "a\nb", "b"},
        {"a$", "", "a\n", nullptr},                    // m off: the very end only
        {"a$", "", "xa", "a"},
        {"(?m)a$", "", "a\r\nb", "a"},                 // CR LF is one line break
        {"(?m)^b", "", "a\rb", "b"},
        {"<.+>", "", "<a><b>", "<a><b>"},              // greedy by default
        {"(?-g)<.+>", "", "<a><b>", "<a>"},
        {"<.+>", "-g", "<a><b>", "<a>"},
        {"<.+?>", "-g", "<a><b>", "<a>"},              // stays lazy
        {"(?-g)a{2,}", "", "aaaa", "aa"},
        {"(?-g)\\x{41}{2,}", "", "AAAA", "AA"},
        {"(?-g)(<.+>)(?g)x.+", "", "<a><b>x12", "<a><b>x12"},
        {"((?i)saint)-Petersburg", "", "SAINT-Petersburg", "SAINT-Petersburg"},
        {"((?i)saint)-Petersburg", "", "SAINT-PETERSBURG", nullptr},
        {"(?i-s:a.)b", "", "Axb", "Axb"},
        {"(?i-s:a.)b", "", "A\nb", nullptr},
        {"(?i-s:a.)b", "", "AXB", nullptr},
        {"(?x) a b # comment\n c", "", "abc", "abc"},
        {"(?img)</body(\\x20[^>]*)?>", "", "x</BODY class=a>y", "</BODY class=a>"},
        {"(?g)[^'\"]*(\\.html?|\\.css)[^'\"]*", "", "href='pages/index.html'", "pages/index.html"},
        {"(?r)[\u0430-\u044f]+", "", "\u041f\u0440\u0438\u0432\u0435\u0442", "\u0440\u0438\u0432\u0435\u0442"},
        {"\\w+", "", "\u0441\u043b\u043e\u0432\u043e word", "\u0441\u043b\u043e\u0432\u043e"},
        {"(?i)\u041f\u0420\u0418", "", "\u043f\u0440\u0438", "\u043f\u0440\u0438"},
        {"[0-9]{0,}", "", "42x", "42"},
        {"(a)\\1", "", "xaa", "aa"},
        {"a{,2}", "", "a{,2}", "a{,2}"},               // not a counted repeat: literal
        {"[$]", "", "a$", "$"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " /" + c.modifiers + "/ on " + c.input);
        // The modifiers are set after the pattern and still count: "abc" with "i" finds "ABC".
        TRegExpr re(QString::fromUtf8(c.pattern));
        re.setModifierStr(QString::fromUtf8(c.modifiers));
        const bool found = re.Exec(QString::fromUtf8(c.input));
        EXPECT_EQ(found, c.match != nullptr);
        // The match text is compared just where one is expected. A wrong result was reported above
        // already, and comparing a std::string with a null pointer would be undefined.
        if (found && c.match) {
            EXPECT_EQ(re.Match(0).toStdString(), c.match);
        }
    }
}

// The count is the index of the last group that took part, not how many did: "23" gives 2 although
// group 1 is unset, and "2" gives 0. In "x123" the match starts at 2, so group 1 is at 2 and group
// 2 at 4.
TEST(RegExpr, GroupsPositionsAndCounts)
{
    TRegExpr re(QStringLiteral("(1)?2(3)?"));
    const struct
    {
        const char *input;
        int count;
        int pos1, len1, pos2, len2;
    } cases[] = {
        {"x123", 2, 2, 1, 4, 1},
        {"12", 1, 1, 1, -1, -1},
        {"23", 2, -1, -1, 2, 1},
        {"2", 0, -1, -1, -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        ASSERT_TRUE(re.Exec(QString::fromUtf8(c.input)));
        EXPECT_EQ(re.SubExprMatchCount(), c.count);
        EXPECT_EQ(re.MatchPos(1), c.pos1);
        EXPECT_EQ(re.MatchLen(1), c.len1);
        EXPECT_EQ(re.MatchPos(2), c.pos2);
        EXPECT_EQ(re.MatchLen(2), c.len2);
        // Works as a test for an unset group because group 1 holds one character whenever it
        // matches.
        EXPECT_EQ(re.Match(1).isEmpty(), c.pos1 < 0);
    }
    EXPECT_EQ(re.MatchPos(0), 1);
    // A group number outside the pattern is answered like an unset group, without an exception.
    EXPECT_EQ(re.MatchPos(7), -1);
    EXPECT_EQ(re.Match(-1), QString());
    // A failed search drops the previous match, so nothing of the last row can still be read. The
    // count falls to -1, which tells it from 0, a match without groups.
    EXPECT_FALSE(re.Exec(QStringLiteral("x")));
    EXPECT_EQ(re.SubExprMatchCount(), -1);
    EXPECT_EQ(re.Match(0), QString());
    EXPECT_EQ(re.MatchPos(0), -1);
}

TEST(RegExpr, ExecNextAndExecPos)
{
    TRegExpr re(QStringLiteral("\\d+"));
    QStringList found;
    QList<int> positions;
    for (bool more = re.Exec(QStringLiteral("a1b22c333")); more; more = re.ExecNext()) {
        found << re.Match(0);
        positions << re.MatchPos(0);
    }
    EXPECT_EQ(found, QStringList({"1", "22", "333"}));
    EXPECT_EQ(positions, QList<int>({2, 4, 7}));

    // Empty matches move on by one character and stop after the end.
    TRegExpr empty(QStringLiteral("x*"));
    positions.clear();
    // The limit of 10 ends the loop if an empty match ever failed to move on. Position 3 is the
    // empty match behind "ab".
    for (bool more = empty.Exec(QStringLiteral("ab")); more && positions.size() < 10; more = empty.ExecNext())
        positions << empty.MatchPos(0);
    EXPECT_EQ(positions, QList<int>({1, 2, 3}));
    // ... and never split a surrogate pair.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    positions.clear();
    // The emoji takes two UTF-16 units, so the next place after 1 is 3; position 2 would lie
    // inside the pair.
    for (bool more = empty.Exec(emoji); more && positions.size() < 10; more = empty.ExecNext())
        positions << empty.MatchPos(0);
    EXPECT_EQ(positions, QList<int>({1, 3}));

    TRegExpr digit(QStringLiteral("\\d"));
    digit.setInputString(QStringLiteral("1a2"));
    // The offset is where the search begins, not where the match must be: from 2 it skips the "a"
    // and finds the digit at 3.
    EXPECT_TRUE(digit.ExecPos(2));
    EXPECT_EQ(digit.MatchPos(0), 3);
    // For three characters, 4 is the place after the last one and still a valid start. Going
    // beyond it just finds nothing, while 0 is an error because positions start at 1.
    EXPECT_FALSE(digit.ExecPos(4));
    EXPECT_FALSE(digit.ExecPos(5));
    EXPECT_THROW(digit.ExecPos(0), ERegExpr);
    empty.setInputString(QStringLiteral("ab"));
    EXPECT_TRUE(empty.ExecPos(3)); // the empty text after the last character
    TRegExpr fresh(QStringLiteral("a"));
    // Without an earlier search there is no match to continue from, which is an error rather than
    // a plain false.
    EXPECT_THROW(fresh.ExecNext(), ERegExpr);
}

TEST(RegExpr, ReplaceSubstituteAndSplit)
{
    TRegExpr re(QStringLiteral("(\\w+)@(\\w+)"));
    EXPECT_EQ(re.Replace(QStringLiteral("a@b c@d"), QStringLiteral("$2 at ${1}"), true),
              QStringLiteral("b at a d at c"));
    // With false as the last argument the replacement is inserted as it stands, dollar signs
    // included.
    EXPECT_EQ(re.Replace(QStringLiteral("a@b c@d"), QStringLiteral("$2"), false), QStringLiteral("$2 $2"));
    // $& is the whole match, a backslash makes the next sign literal, and a dollar without a
    // usable group stays. $10 reads one digit: group 1, "a", followed by a zero.
    EXPECT_EQ(re.Replace(QStringLiteral("a@b"), QStringLiteral("[$&] \\$1 \\\\ $ ${x} $10"), true),
              QStringLiteral("[a@b] $1 \\ $ ${x} a0"));
    EXPECT_EQ(re.Replace(QStringLiteral("no match"), QStringLiteral("x")), QStringLiteral("no match"));
    EXPECT_EQ(ReplaceRegExpr(QStringLiteral("x*"), QStringLiteral("ab"), QStringLiteral("-")), QStringLiteral("-a-b-"));

    EXPECT_EQ(SplitRegExpr(QStringLiteral("\\s*,\\s*"), QStringLiteral("a , b,c")), QStringList({"a", "b", "c"}));
    // A separator at the very end leaves an empty last piece, so the number of pieces is that of
    // the separators plus one.
    EXPECT_EQ(SplitRegExpr(QStringLiteral(","), QStringLiteral("a,")), QStringList({"a", ""}));
    EXPECT_EQ(SplitRegExpr(QStringLiteral(";"), QStringLiteral("abc")), QStringList({"abc"}));
}

TEST(RegExpr, BadPatternsAndQuoting)
{
    for (const char *bad : {"(", "a)", "[a", "*a", "(?<=a+)b"}) {
        SCOPED_TRACE(bad);
        // Built outside the try block: a bad pattern must be accepted here and reported by Exec.
        TRegExpr re(QString::fromUtf8(bad));
        try {
            re.Exec(QStringLiteral("aab"));
            ADD_FAILURE() << "no error";
        } catch (const ERegExpr &e) {
            // The message has to quote the pattern, so that a user can see which one was refused.
            EXPECT_TRUE(e.message().contains(QLatin1Char('"') + QString::fromUtf8(bad) + QLatin1Char('"')))
                << e.message().toStdString();
        }
    }
    TRegExpr none;
    EXPECT_THROW(none.Exec(QStringLiteral("x")), ERegExpr);

    EXPECT_EQ(QuoteRegExprMetaChars(QStringLiteral("abc$cd.(")), QStringLiteral("abc\\$cd\\.\\("));
    const QString meta = QStringLiteral("^$.[]()|?+*\\{}x");
    // Quoted and anchored at both ends, the text must match itself completely; one sign left
    // unquoted would change the meaning or break the pattern.
    EXPECT_TRUE(ExecRegExpr(QLatin1Char('^') + QuoteRegExprMetaChars(meta) + QLatin1Char('$'), meta));
}

TEST(RegExpr, SharedPatternsAcrossThreads)
{
    std::atomic_int matches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 200; ++k) {
                // Each round builds its own object from the same pattern. The numbers differ for
                // every thread and round, such as 2007 for thread 2 and round 7, so a result taken
                // from another thread would not be counted.
                TRegExpr re(QStringLiteral("(?i)item-(\\d+)"));
                if (re.Exec(QStringLiteral("ITEM-%1").arg(t * 1000 + k)) && re.Match(1).toInt() == t * 1000 + k)
                    ++matches;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    // 4 threads with 200 rounds each.
    EXPECT_EQ(matches, 800);
}

TEST(RegExpr, InputsWithSurrogates)
{
    // The subject's UTF-16 is checked once per input; a valid pair is read
    // as one character, a lone surrogate makes no match (and no crash) at
    // whatever offset the search starts.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The rows with a lone surrogate expect 0 although "ab" stands before it: the whole input is
    // refused, not just the part behind the bad unit. The last row has its match at the end of a
    // long run, right before a valid pair.
    const struct
    {
        QString input;
        int matches;
    } cases[] = {
        {QStringLiteral("ab") + emoji + QStringLiteral("ab ab"), 3},
        {QStringLiteral("ab") + QChar(0xD800) + QStringLiteral("ab"), 0},
        {QStringLiteral("ab") + QChar(0xDC00), 0},
        {QString(4097, QLatin1Char('a')) + QStringLiteral("b") + emoji, 1},
    };
    for (const auto &c : cases) {
        TRegExpr re(QStringLiteral("ab"));
        int matches = 0;
        for (bool found = re.Exec(c.input); found && matches < 10; found = re.ExecNext())
            ++matches;
        EXPECT_EQ(matches, c.matches) << c.input.size();
    }
}
