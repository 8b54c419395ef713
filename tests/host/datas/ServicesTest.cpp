// The main window's text services: URL escaping, XOR-hex, tokens, state
// texts and the registry values with their encoding.
#include "host/datas/HostServices.h"

#include "platform/core/CorePath.h"
#include "platform/registry/Registry.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace zb::host;

namespace {

// The table is walked in both directions, so an entry belongs here only if it survives the round
// trip. Escapes come out with upper-case hex digits, and a character beyond ASCII is escaped as
// its UTF-8 bytes, so é takes two escapes. In "a%0D%0Ab%09c%7F" an escape ends after two digits:
// the b after %0A and the c after %09 are plain text.
TEST(HostServices, UrlEscapingBothWays)
{
    const std::pair<QString, QString> escape[] = {
        {QStringLiteral("a b"), QStringLiteral("a%20b")},
        {QStringLiteral("50%"), QStringLiteral("50%25")},
        {QStringLiteral("*#<>,'"), QStringLiteral("%2A%23%3C%3E%2C%27")},
        {QStringLiteral("a\r\nb\tc\x7f"), QStringLiteral("a%0D%0Ab%09c%7F")},
        {QStringLiteral("&=?/:"), QStringLiteral("&=?/:")},
        {QStringLiteral("é"), QStringLiteral("%C3%A9")},
    };
    EXPECT_EQ(EscapeUrlChars(QStringLiteral("a+b")), QStringLiteral("a+b")); // unescaping makes it a blank
    for (const auto &[in, out] : escape) {
        EXPECT_EQ(EscapeUrlChars(in), out) << qPrintable(in);
        EXPECT_EQ(UnescapeUrl(out), in) << qPrintable(out);
    }
    // One-way cases, since escaping would not give these inputs back. An escape for zero and one
    // with bad digits vanish whole, and a cut-off "%4" yields nothing. Decoded text is not scanned
    // again: %2B becomes a plus and stays one, although a bare plus becomes a blank.
    const std::pair<QString, QString> unescape[] = {
        {QStringLiteral("a+b%41"), QStringLiteral("a bA")},
        {QStringLiteral("x%00y"), QStringLiteral("xy")},
        {QStringLiteral("x%zzy"), QStringLiteral("xy")},
        {QStringLiteral("%4"), QString()},
        {QStringLiteral("%2B%25"), QStringLiteral("+%")},
    };
    for (const auto &[in, out] : unescape)
        EXPECT_EQ(UnescapeUrl(in), out) << qPrintable(in);
}

// Each character code is XORed with the key character at its place and written as two lower-case
// hex digits; the key starts over when it runs out. For "m&ster" under "k3y", m (6d) with k (6b)
// gives 06, and the fourth letter t (74) meets k again and gives 1f. A key longer than the text is
// used just as far as the text goes.
TEST(HostServices, XorHexEncoding)
{
    struct Case
    {
        QString text, key, hex;
    } cases[] = {
        {QStringLiteral("m&ster"), QStringLiteral("k3y"), QStringLiteral("06150a1f560b")},
        {QStringLiteral("abc"), QString(), QStringLiteral("616263")},
        {QString(), QStringLiteral("k"), QString()},
        {QStringLiteral("5:17"), QStringLiteral("trackscope"), QStringLiteral("41485054")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(XorEncode(c.text, c.key), c.hex) << qPrintable(c.text);
        EXPECT_EQ(XorDecode(c.hex, c.key), c.text) << qPrintable(c.hex);
    }
    EXPECT_EQ(XorDecode(QStringLiteral("6162636"), QString()), QStringLiteral("abc")); // odd tail ignored
    // A bad pair still takes one place in the result, so the characters after it keep their
    // positions: 61 is a, zz the blank, 63 is c.
    EXPECT_EQ(XorDecode(QStringLiteral("61zz63"), QString()), QStringLiteral("a c"));  // not hex: a blank
    // Pins the length alone; the characters are not compared here.
    EXPECT_EQ(ScriptCipherKey.size(), 10);
}

// Token positions count from 1, and the scan is over once pos lies beyond the text's size.
// GetNextToken moves pos on and strips the blanks around a token, so " a , b,,c " gives three
// tokens, not four.
TEST(HostServices, TokensAndTexts)
{
    const QString text = QStringLiteral(" a , b,,c ");
    int pos = 1;
    QString token;
    QStringList got;
    while (pos <= text.size()) {
        GetNextToken(text, QStringLiteral(","), pos, token);
        got << token;
    }
    EXPECT_EQ(got, QStringList({"a", "b", "c"})); // a separator where a token starts is skipped
    // The loop above left pos past the end, so it is set back before GetToken counts from there.
    // Token numbers start at 1 as well: 2 gives "b", and a number beyond the last token gives an
    // empty text, not the last one found.
    pos = 1;
    GetToken(text, QStringLiteral(","), 2, token, pos);
    EXPECT_EQ(token, QStringLiteral("b"));
    pos = 1;
    GetToken(text, QStringLiteral(","), 9, token, pos);
    EXPECT_EQ(token, QString());

    EXPECT_EQ(GetStatStateText(4), QStringLiteral("DEMO"));
    EXPECT_EQ(GetStatStateText(10), QStringLiteral("n/a"));
    // A state without a text of its own gives an empty string, unlike 10, which has "n/a".
    EXPECT_EQ(GetStatStateText(7), QString());
    EXPECT_EQ(IfThenStr(false, QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("b"));
    EXPECT_FALSE(MutexExists(QStringLiteral("ZEMBRA:NO:SUCH:LOCK")));
    EXPECT_TRUE(IsBlank(QStringLiteral(" \t\r\n")));
    EXPECT_FALSE(IsBlank(QStringLiteral(" x ")));
    // An unknown resource name is reported by an empty result, not by an exception.
    EXPECT_FALSE(LoadRtfResource(QStringLiteral("NO_SUCH_TEXT")).has_value());
}

TEST(HostServices, CookieTextComesFromTheSharedJarUnescaped)
{
    QFile jar(zb::platform::corePath() + QStringLiteral("/cookies.txt"));
    ASSERT_TRUE(jar.open(QIODevice::WriteOnly));
    jar.write("# Netscape HTTP Cookie File\n"
              ".maker.test\tTRUE\t/\tFALSE\t4102444800\tvisit\tno+count%21\n"
              "other.test\tFALSE\t/\tFALSE\t4102444800\tx\ty\n");
    // Closed before the lookup, because written bytes may still sit in the QFile's buffer until
    // then.
    jar.close();
    EXPECT_EQ(GetCookieText(QStringLiteral("http://www.maker.test/stats")), QStringLiteral("visit=no count!"));
    EXPECT_EQ(GetCookieText(QStringLiteral("http://elsewhere.test/")), QString());
    // The jar lies in the shared core path, so it must not stay behind for other tests.
    QFile::remove(jar.fileName());
}

// One call reads, writes or deletes, depending on its arguments: a new value that is not blank is
// written, a blank one reads into v, and the flag set to true deletes. The steps build on each
// other, as each finds in the registry what the one before left.
TEST(HostServices, RegistryValuesReadWriteAndDelete)
{
    const QString key = QStringLiteral("Software\\Zembra\\Projects\\5\\Core");
    QString v = QStringLiteral("untouched");
    AccessCipheredRegValue(key, QStringLiteral("Password1"), v, false, QStringLiteral("k3y"), QString());
    EXPECT_EQ(v, QStringLiteral("untouched")); // no key yet: nothing happens
    AccessCipheredRegValue(key, QStringLiteral("Password1"), v, false, QStringLiteral("k3y"), QStringLiteral("m&ster"));
    // Read past the service to show that the stored text is the XOR-hex form, the same one as in
    // the encoding test.
    EXPECT_EQ(zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, key).readString(QStringLiteral("Password1")),
              QStringLiteral("06150a1f560b"));
    // Emptied first, so that the text found afterwards can only come from the registry.
    v.clear();
    AccessCipheredRegValue(key, QStringLiteral("Password1"), v, false, QStringLiteral("k3y"), QStringLiteral("  "));
    EXPECT_EQ(v, QStringLiteral("m&ster")); // a blank new value reads
    AccessPlainRegValue(key, QStringLiteral("ReservedIDs"), v, false, QStringLiteral("1:2:2"));
    AccessPlainRegValue(key, QStringLiteral("ReservedIDs"), v, false, QString());
    EXPECT_EQ(v, QStringLiteral("1:2:2"));
    // With the flag set, the empty new value does not mean a read: the value is removed and v
    // comes back empty.
    AccessPlainRegValue(key, QStringLiteral("ReservedIDs"), v, true, QString());
    EXPECT_EQ(v, QString());
    EXPECT_FALSE(zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, key)
                     .valueExists(QStringLiteral("ReservedIDs")));
}

} // namespace
