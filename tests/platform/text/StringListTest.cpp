/*
 * Checks separated and quoted lists, name=value lists, wildcard masks and small text helpers.
 * Fixed tables pin the exact results, and two seeded random tests cover combinations the tables
 * miss: a list must survive a write and a read, and masks must agree with an equivalent regular
 * expression. The reader accepts more forms than the writer produces, so each has its own table.
 */
#include "platform/text/Mask.h"
#include "platform/text/StringList.h"
#include "platform/text/TextUtils.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

using namespace zb::platform;

TEST(CommaText, Writing)
{
    // An item is quoted when plain reading would split or trim it: b c, the one with a leading
    // blank, those holding a comma, tab or quote. A list of one empty string needs a pair of
    // quotes to differ from the empty list, whose text is empty, while two empty strings are told
    // apart by their comma.
    const struct
    {
        QStringList list;
        const char *text;
    } cases[] = {
        {{"a", "b c", "", " x", "q\"uote"}, "a,\"b c\",,\" x\",\"q\"\"uote\""},
        {{""}, "\"\""},
        {{}, ""},
        {{"", ""}, ","},
        {{"a,b", "tab\there"}, "\"a,b\",\"tab\there\""},
        {{"http://x/?a=1&b=2"}, "http://x/?a=1&b=2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(commaText(c.list).toStdString(), c.text);
        EXPECT_EQ(fromCommaText(QString::fromUtf8(c.text)), c.list);
    }
    EXPECT_EQ(delimitedText({"x y", "a;b", "it's"}, QLatin1Char(';'), QLatin1Char('\'')),
              QStringLiteral("'x y';'a;b';'it''s'"));
}

TEST(CommaText, Reading)
{
    // Spaces, tabs and line breaks separate items as commas do, but a run of them adds no empty
    // item. A comma does: "a," gives a second, empty item. A closing quote ends its item, so
    // "ab"cd is two items, and an unclosed quote takes the rest of the text, commas included.
    const struct
    {
        const char *text;
        QStringList list;
    } cases[] = {
        {"a b", {"a", "b"}},
        {"  a ,  b  ", {"a", "b"}},
        {",a", {"", "a"}},
        {"a,", {"a", ""}},
        {"a,,b", {"a", "", "b"}},
        {"a, ,b", {"a", "", "b"}},
        {"\"ab\"cd,e", {"ab", "cd", "e"}},
        {"\"unterminated, really", {"unterminated, really"}},
        {"\"\"\"\"", {"\""}},
        {"", {}},
        {" \t ", {}},
        {"a\nb", {"a", "b"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fromCommaText(QString::fromUtf8(c.text)), c.list);
    }
    // Reading stops at a NUL, even with more items after it.
    EXPECT_EQ(fromCommaText(QStringLiteral("a,b") + QChar(u'\0') + QStringLiteral(",c")), QStringList({"a", "b"}));
    EXPECT_EQ(fromDelimitedText(QStringLiteral("'x y';z"), QLatin1Char(';'), QLatin1Char('\'')),
              QStringList({"x y", "z"}));
}

TEST(CommaText, FuzzedTextNeverBreaksAndListsRoundTrip)
{
    const char16_t alphabet[] = {u'a', u'b', u' ', u',', u'"', u'\t', u'\0', u'\u00e9', u'='};
    // The fixed seed repeats the same cases on each run, so a failure can be reproduced.
    QRandomGenerator rng(20240601);
    auto randomText = [&](int maxLength, bool withNul) {
        QString s;
        const int len = int(rng.bounded(maxLength + 1));
        for (int i = 0; i < len; ++i) {
            char16_t c = alphabet[rng.bounded(int(std::size(alphabet)))];
            // A NUL ends reading, so items meant for the round trip get the letter a in its place.
            if (!withNul && c == u'\0')
                c = u'a';
            s += QChar(c);
        }
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        const QString text = randomText(40, true);
        const QStringList list = fromCommaText(text);
        // Reading is stable: writing what was read and reading again gives the same list.
        ASSERT_EQ(fromCommaText(commaText(list)), list) << text.toStdString();

        QStringList items;
        const int n = int(rng.bounded(5));
        for (int k = 0; k < n; ++k)
            items << randomText(8, false);
        ASSERT_EQ(fromCommaText(commaText(items)), items) << commaText(items).toStdString();
    }
}

TEST(NameValue, ValuesNamesAndUpdates)
{
    // The list changes as the test goes on, so the order of the calls matters. Two entries are
    // named url in different case, to show that lookups ignore case and take the first.
    QStringList list{"URL=http://x", "Desc=a=b", "noeq", "url=second"};
    EXPECT_EQ(nameOf(list[1]), QStringLiteral("Desc"));
    EXPECT_EQ(nameOf(list[2]), QString());
    EXPECT_EQ(indexOfName(list, QStringLiteral("DESC")), 1);
    EXPECT_EQ(indexOfName(list, QStringLiteral("noeq")), -1);
    EXPECT_EQ(valueOf(list, QStringLiteral("url")), QStringLiteral("http://x"));
    EXPECT_EQ(valueOf(list, QStringLiteral("desc")), QStringLiteral("a=b"));
    EXPECT_EQ(valueOf(list, QStringLiteral("missing")), QString());
    EXPECT_EQ(valueFromIndex(list, 1), QStringLiteral("a=b"));
    EXPECT_EQ(valueFromIndex(list, 9), QString());

    // The entry keeps its place but takes the caller's spelling of the name, Desc becoming desc.
    setValue(list, QStringLiteral("desc"), QStringLiteral("c"));
    EXPECT_EQ(list[1], QStringLiteral("desc=c"));
    setValue(list, QStringLiteral("New"), QStringLiteral("1"));
    EXPECT_EQ(list.back(), QStringLiteral("New=1"));
    setValue(list, QStringLiteral("URL"), QString()); // empty value deletes the first
    EXPECT_EQ(valueOf(list, QStringLiteral("url")), QStringLiteral("second"));
    setValue(list, QStringLiteral("absent"), QString());
    // Four at the start, plus New, minus the first URL; deleting the absent name changed nothing.
    EXPECT_EQ(list.size(), 4);
}

TEST(Quoting, QuotedTextAndLines)
{
    EXPECT_EQ(quotedStr(QStringLiteral("it's")), QStringLiteral("'it''s'"));
    EXPECT_EQ(dequotedStr(QStringLiteral("'it''s'"), QLatin1Char('\'')), QStringLiteral("it's"));
    EXPECT_EQ(dequotedStr(QStringLiteral("plain"), QLatin1Char('\'')), QStringLiteral("plain"));
    // The quote inside is not doubled, so this is not one quoted string and comes back as it
    // stands.
    EXPECT_EQ(dequotedStr(QStringLiteral("'a'b'"), QLatin1Char('\'')), QStringLiteral("'a'b'"));
    // pos goes in at the opening quote, index 2, and comes out just past the closing one: the
    // doubled pair at 4 and 5 counts as text and the quote at 7 closes, leaving 8.
    qsizetype pos = 2;
    EXPECT_EQ(extractQuotedStr(QStringLiteral("x \"a\"\"b\" rest"), pos, QLatin1Char('"')), QStringLiteral("a\"b"));
    EXPECT_EQ(pos, 8);

    EXPECT_EQ(textOf({"a", "b"}), QStringLiteral("a\r\nb\r\n"));
    EXPECT_EQ(fromText(QStringLiteral("a\r\nb\rc\n\nd")), QStringList({"a", "b", "c", "", "d"}));
    // A final break ends the last line and opens no empty one, so the text made by textOf can read
    // back to its list.
    EXPECT_EQ(fromText(QStringLiteral("a\n")), QStringList({"a"}));
    EXPECT_TRUE(fromText(QString()).isEmpty());
}

TEST(Mask, Matching)
{
    // The mask must cover the whole name, ignoring case. *.* needs a real dot, so abc fails. *b?
    // on abcbd needs a retry: stopping at the first b lets ? take c with bd left over, so the star
    // must stretch to the second b. A dash alone in a set is literal.
    const struct
    {
        const char *name;
        const char *mask;
        bool match;
    } cases[] = {
        {"readme.txt", "*.txt", true},   {"README.TXT", "*.txt", true}, {"a.txt.bak", "*.txt", false},
        {"abc", "a?c", true},            {"ac", "a?c", false},          {"b1", "[a-c]1", true},
        {"B1", "[a-c]1", true},          {"d1", "[a-c]1", false},       {"d1", "[!a-c]1", true},
        {"x", "[!x]", false},            {"abc", "*", true},            {"", "*", true},
        {"", "", true},                  {"a", "", false},              {"abc", "*.*", false},
        {"a.b", "*.*", true},            {"aXbXc", "a*b*c", true},      {"abcbd", "*b?", true},
        {"index.html", "*.htm*", true},  {"x-y", "x[-]y", true},        {"aaa", "a**a", true},
        {"\u00e9t\u00e9", "\u00c9T?", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.mask);
        EXPECT_EQ(matchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match);
    }
    for (const char *bad : {"[abc", "[]", "[a-]", "x[", "[!]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(matchesMask(QStringLiteral("x"), QString::fromUtf8(bad)), MaskError);
    }
    try {
        // The constructor parses the mask, so a bad one throws before a name is matched. Counted
        // from one, 3 is the opening bracket.
        Mask m(QStringLiteral("ab[cd"));
        ADD_FAILURE();
    } catch (const MaskError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'ab[cd' is an invalid mask at (3)"));
    }
}

TEST(Mask, FuzzedMasksAgreeWithReference)
{
    const char16_t maskChars[] = {u'a', u'b', u'*', u'?', u'[', u']', u'!', u'-', u'.'};
    const char16_t nameChars[] = {u'a', u'b', u'B', u'.', u'-', u'!'};
    QRandomGenerator rng(77);
    int valid = 0;
    for (int i = 0; i < 5000; ++i) {
        QString mask, name;
        for (int k = int(rng.bounded(9)); k > 0; --k)
            mask += QChar(maskChars[rng.bounded(int(std::size(maskChars)))]);
        for (int k = int(rng.bounded(9)); k > 0; --k)
            name += QChar(nameChars[rng.bounded(int(std::size(nameChars)))]);
        std::optional<Mask> m;
        try {
            m.emplace(mask);
        } catch (const MaskError &) {
            continue;
        }
        ++valid;
        // Reference: the same mask as an anchored regular expression.
        QString re;
        // Only masks that parsed get here, so each [ that opens a set has its closing bracket and
        // mask[k + 1] exists.
        for (qsizetype k = 0; k < mask.size(); ++k) {
            const QChar c = mask[k];
            if (c == u'*') {
                re += QStringLiteral(".*");
            } else if (c == u'?') {
                re += QLatin1Char('.');
            } else if (c == u'[') {
                const qsizetype close = mask.indexOf(u']', k + 1 + (mask[k + 1] == u'!' ? 1 : 0));
                QString set = mask.mid(k + 1, close - k - 1);
                const bool neg = set.startsWith(u'!');
                if (neg)
                    set.remove(0, 1);
                QString cls;
                for (qsizetype j = 0; j < set.size(); ++j) {
                    if (j + 2 < set.size() && set[j + 1] == u'-') {
                        // A reversed range such as b-a matches nothing and is left out, as a
                        // regular expression would reject it.
                        if (set[j] <= set[j + 2])
                            cls += QRegularExpression::escape(set.mid(j, 1)) + QLatin1Char('-')
                                   + QRegularExpression::escape(set.mid(j + 2, 1));
                        // Two here and one from the loop step past all three characters of the
                        // range.
                        j += 2;
                    } else {
                        cls += QRegularExpression::escape(set.mid(j, 1));
                    }
                }
                // A set made only of reversed ranges leaves cls empty, which cannot be written as
                // []. Negated, it accepts any one character; otherwise (?!) fails at every
                // position.
                re += cls.isEmpty() ? (neg ? QStringLiteral("[\\s\\S]") : QStringLiteral("(?!)"))
                                    : QLatin1Char('[') + QLatin1String(neg ? "^" : "") + cls + QLatin1Char(']');
                k = close;
            } else {
                re += QRegularExpression::escape(QString(c));
            }
        }
        const QRegularExpression ref(QRegularExpression::anchoredPattern(re),
                                     QRegularExpression::CaseInsensitiveOption
                                         | QRegularExpression::DotMatchesEverythingOption);
        // An invalid expression matches nothing, so it must be ruled out before a mismatch can be
        // blamed on Mask.
        ASSERT_TRUE(ref.isValid()) << re.toStdString();
        ASSERT_EQ(m->matches(name), ref.match(name).hasMatch())
            << "mask " << mask.toStdString() << " name " << name.toStdString();
    }
    // Malformed masks are skipped above; this makes sure enough were left to compare.
    EXPECT_GT(valid, 1000);
}

TEST(TextUtils, CompareAndTrim)
{
    EXPECT_LT(compareText(QStringLiteral("abc"), QStringLiteral("ABD")), 0);
    EXPECT_GT(compareText(QStringLiteral("abcd"), QStringLiteral("ABC")), 0);
    EXPECT_TRUE(sameText(QStringLiteral("Index.HTML"), QStringLiteral("index.html")));
    EXPECT_FALSE(sameText(QStringLiteral("\u00e9"), QStringLiteral("\u00c9"))); // ASCII letters only
    EXPECT_TRUE(ansiSameText(QStringLiteral("\u00e9t\u00e9"), QStringLiteral("\u00c9T\u00c9")));
    EXPECT_EQ(ansiCompareText(QStringLiteral("apple"), QStringLiteral("Banana")), -1);
    EXPECT_EQ(ansiCompareStr(QStringLiteral("a"), QStringLiteral("A")), 1);

    // Trimming takes the control characters at the ends along with the spaces, NUL and U+0001
    // included, but leaves a no-break space.
    const QString padded = QStringLiteral(" \t") + QChar(1) + QStringLiteral("a b\r\n") + QChar(u'\0');
    EXPECT_EQ(trim(padded), QStringLiteral("a b"));
    EXPECT_EQ(trimLeft(padded), QStringLiteral("a b\r\n") + QChar(u'\0'));
    EXPECT_EQ(trimRight(padded), QStringLiteral(" \t") + QChar(1) + QStringLiteral("a b"));
    EXPECT_EQ(trim(QStringLiteral("\u00a0x\u00a0")), QStringLiteral("\u00a0x\u00a0")); // not a blank
    EXPECT_EQ(trim(QStringLiteral("   ")), QString());
}

// The UTF-8 appended is QString::toUtf8's, for Latin-1 and UTF-16 alike
// (a surrogate pair after ASCII, and a lone surrogate, among them).
TEST(TextUtils, Utf8Appended)
{
    for (const QString &text : QStringList{QString(), QStringLiteral("plain ascii"), QStringLiteral("caf\u00e9 \u00ff\u00a0"),
                                QStringLiteral("ab\u65e5\u672c \U0001F600"), QStringLiteral("x") + QChar(0xD800),
                                QStringLiteral("a run of ascii longer than a word, caf\u00e9, then \u00e0 more ascii \u00ff"),
                                QStringLiteral("href=https://example.org/a-long-path/to/page.html#top")}) {
        std::string out = "head:";
        appendUtf8(out, QStringView(text));
        EXPECT_EQ(out, "head:" + text.toUtf8().toStdString()) << text.toStdString();
        if (QtPrivate::isLatin1(QStringView(text))) {
            // The view only points into latin1, which must therefore outlive the call.
            const QByteArray latin1 = text.toLatin1();
            std::string narrow = "head:";
            appendUtf8(narrow, QLatin1StringView(latin1));
            EXPECT_EQ(narrow, out) << text.toStdString();
        }
    }
    EXPECT_TRUE(needsQuotes(QStringView(u"a b"), u',', u'"'));
    EXPECT_TRUE(needsQuotes(QLatin1StringView("a,b"), u',', u'"'));
    // The byte 0xE9 is negative in a signed char; compared that way it would fall below the blank
    // and wrongly ask for quotes.
    EXPECT_FALSE(needsQuotes(QLatin1StringView("caf\xe9"), u',', u'"'));
}
