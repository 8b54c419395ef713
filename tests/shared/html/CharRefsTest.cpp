// The one character-reference decoder of the suite: the audit's attribute
// values and titles and the page analyser's titles and headings read through it.
#include "shared/html/CharRefs.h"

#include <gtest/gtest.h>

TEST(CharRefs, DecodesWhatABrowserShowsAndKeepsTheRest)
{
    const struct
    {
        const char *in;
        const char16_t *out;
    } cases[] = {
        {"plain text", u"plain text"},
        {"A&amp;B &lt;i&gt; &quot;q&quot; &apos;s&apos;", u"A&B <i> \"q\" 's'"},
        {"x&#8212;y&#x2014;z&#X2014;", u"x\u2014y\u2014z\u2014"},
        {"&nbsp;&copy;&hellip;&euro;&times;", u"\u00A0\u00A9\u2026\u20AC\u00D7"},
        // every name of HTML 4: letters, symbols, Greek; names are case-sensitive
        {"Caf&eacute; &Eacute;T&Eacute; &szlig;&yuml;&Omega;&alpha;&thetasym;&rArr;&zwnj;",
         u"Caf\u00E9 \u00C9T\u00C9 \u00DF\u00FF\u03A9\u03B1\u03D1\u21D2\u200C"},
        {"&EACUTE; &Amp; &eacut;", u"&EACUTE; &Amp; &eacut;"},
        // outside the Basic Multilingual Plane: a surrogate pair
        {"&#128512;", u"\U0001F600"},
        // unknown names, no ";" within ten characters, zero, a lone
        // surrogate, past U+10FFFF and no number at all stay as written
        {"&bogus; &amp", u"&bogus; &amp"},
        {"&averyveryverylongname;", u"&averyveryverylongname;"},
        {"&#0;&#xD800;&#x110000;&#;&#xZZ;", u"&#0;&#xD800;&#x110000;&#;&#xZZ;"},
        // a decoded "&" is not read again; markup stays
        {"&amp;amp; <b>&lt;</b>", u"&amp; <b><</b>"},
        // UTF-8 text around references
        {"Привет&nbsp;мир", u"Привет\u00A0мир"},
        // bytes that are no UTF-8 read as a replacement character, with or
        // without references around them
        {"a\xC3&amp;b", u"a\uFFFD&b"},
        {"\xFFz", u"\uFFFDz"},
        {"&", u"&"},
        {"", u""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeCharacterReferences(c.in), QString::fromUtf16(c.out)) << c.in;
}

// A line of text as a page shows it: references decoded, white space folded.
TEST(CharRefs, ShownTextFoldsWhiteSpaceAsAPageShowsIt)
{
    const struct
    {
        const char *in;
        const char16_t *out;
    } cases[] = {
        {"Django documentation &#8212; Django 3.2.25 documentation",
         u"Django documentation \u2014 Django 3.2.25 documentation"},
        {"\n\t  Caf&eacute;\r\n   &amp;&#x20;&#10;menu  ", u"Caf\u00E9 & menu"},
        // no-break spaces, written or referenced, are blanks too
        {"a&nbsp;&nbsp;b\xC2\xA0" "c", u"a b c"},
        {" &#32; ", u""},
        {"", u""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShownText(c.in), QString::fromUtf16(c.out)) << c.in;
}
