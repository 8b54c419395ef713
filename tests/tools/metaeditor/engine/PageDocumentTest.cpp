// Page bytes: the template, the charset, reading and writing in it, the
// frame the browser does not keep, the checksum.
#include "tools/metaeditor/engine/PageDocument.h"
#include "tools/metaeditor/engine/PageSource.h"

#include <QtCore/QStringEncoder>

#include <gtest/gtest.h>

using namespace zb::metaeditor;

namespace {

TEST(PageDocument, NewPageTemplateIsExact)
{
    EXPECT_EQ(NewPageTemplate(), QStringLiteral("<HTML><HEAD><TITLE></TITLE></HEAD>\r\n<BODY></BODY>\r\n</HTML>"));
    EXPECT_EQ(QString::fromUtf16(kNewPageName), QStringLiteral("newpage.htm"));
}

TEST(PageDocument, CharsetOfTheLastContentTypeMeta)
{
    struct Case
    {
        const char *page;
        const char *charset;
    } cases[] = {
        {"<html><head></head></html>", "iso-8859-1"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">", "windows-1251"},
        {"<META HTTP-EQUIV=content-type CONTENT=\"text/html; CHARSET=UTF-8\">", "utf-8"},
        {"<meta http-equiv=content-type content=\"text/html\">", "iso-8859-1"},
        {"<meta http-equiv=content-type content=\"text/html; charset=koi8-r\">"
         "<meta http-equiv=content-type content=\"text/html; charset=utf-8\">",
         "utf-8"},
        {"<meta name=content-type content=\"text/html; charset=utf-8\">", "iso-8859-1"},
        {"<!-- <meta http-equiv=content-type content=\"text/html; charset=utf-8\"> -->", "iso-8859-1"},
        {"<meta http-equiv=\"refresh\" content=\"0; charset=utf-8\">", "iso-8859-1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CharsetOfBytes(QByteArray(c.page)), QString::fromLatin1(c.charset)) << c.page;
}

TEST(PageDocument, ReadsAndWritesInTheCharset)
{
    const QString cyr = QStringLiteral("Привет, мир");
    EXPECT_EQ(Decode(Encode(cyr, QStringLiteral("windows-1251")), QStringLiteral("windows-1251")), cyr);
    EXPECT_EQ(Encode(cyr, QStringLiteral("windows-1251")).size(), cyr.size());
    // Trailing punctuation and quotes around the name still find the codec.
    for (const QString &cs : {QStringLiteral("windows-1251;"), QStringLiteral("'windows-1251'"), QStringLiteral(" windows-1251 ")})
        EXPECT_EQ(Encode(cyr, cs), Encode(cyr, QStringLiteral("windows-1251"))) << cs.toStdString();
    // What the charset cannot hold becomes a character reference, never "?".
    EXPECT_EQ(Encode(QStringLiteral("a\u4e2db"), QStringLiteral("windows-1251")), QByteArray("a&#20013;b"));
    EXPECT_EQ(Encode(QStringLiteral("\u0416"), QStringLiteral("iso-8859-1")), QByteArray("&#1046;"));
    // Every byte survives the default charset and an unknown one.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    for (const QString &cs : {QStringLiteral("iso-8859-1"), QStringLiteral("no-such-charset")})
        EXPECT_EQ(Encode(Decode(all, cs), cs), all) << cs.toStdString();
}

TEST(PageDocument, FrameBringsBackWhatTheBrowserDrops)
{
    const QString original = QStringLiteral(
        "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head><title>T</title></head>\r\n<body>\r\n<p>x</p>\r\n</body>\r\n</html>\r\n");
    // The browser's serialisation of the same page.
    const QString serial = QStringLiteral(
        "<html lang=\"en\"><head><title>T</title></head>\n<body>\n<p>x</p>\n\n\n</body></html>");
    const TPageFrame f = FrameOf(original);
    EXPECT_EQ(f.Break, QStringLiteral("\r\n"));
    EXPECT_EQ(ComposePage(f, serial), original);
    // LF pages keep LF; a page whose body was edited keeps its frame.
    const QString lf = QStringLiteral("<html>\n<head></head>\n<body>a</body>\n</html>\n");
    EXPECT_EQ(ComposePage(FrameOf(lf), QStringLiteral("<html><head></head>\n<body>b\n\n</body></html>")),
              QStringLiteral("<html>\n<head></head>\n<body>b</body>\n</html>\n"));
    // Without the html tag nothing is added.
    EXPECT_EQ(ComposePage(FrameOf(QStringLiteral("<p>x</p>")), QStringLiteral("<html><head></head><body><p>x</p></body></html>")),
              QStringLiteral("<html><head></head><body><p>x</p></body></html>"));
}

TEST(PageDocument, ChecksumSeesEveryLetter)
{
    // Two Cyrillic letters are both "?" in an 8-bit Latin page.
    EXPECT_NE(DocumentChecksum(QStringLiteral("<html>а</html>")), DocumentChecksum(QStringLiteral("<html>б</html>")));
    EXPECT_EQ(DocumentChecksum(QStringLiteral("123456789")), 0xCBF43926u);
}


// The charset a page is read in: its byte-order mark, then its declaration
// (<meta charset> or the http-equiv form, the last one), then UTF-8 when the
// bytes are UTF-8 with a non-ASCII letter, else ISO-8859-1.
TEST(PageDocument, ReadCharsetOfMarkDeclarationAndBytes)
{
    struct Case
    {
        QByteArray page;
        const char *charset;
        int bom;
    } cases[] = {
        {"\xEF\xBB\xBF<meta charset=\"iso-8859-1\"><p>x", "utf-8", 3},
        {QByteArray("\xFF\xFE<\0p\0>\0", 8), "utf-16le", 2},
        {QByteArray("\xFE\xFF\0<\0p\0>", 8), "utf-16be", 2},
        {QByteArray("\xFF\xFE\0\0<\0\0\0", 8), "utf-32le", 4},
        {"<meta charset=\"utf-8\"><title>Built-in Functions\xC2\xB6</title>", "utf-8", 0},
        {"<META CHARSET=windows-1251><p>\xCF\xF0\xE8", "windows-1251", 0},
        {"<meta http-equiv=Content-Type content='text/html; charset=windows-1251'><p>\xCF", "windows-1251", 0},
        {"<meta charset=utf-8><meta http-equiv=content-type content='text/html; charset=koi8-r'>", "koi8-r", 0},
        {"<p>no declaration, UTF-8 \xC3\xA9</p>", "utf-8", 0},
        {"<p>no declaration, Latin \xE9</p>", "iso-8859-1", 0},
        {"<p>plain ASCII</p>", "iso-8859-1", 0},
        // A page without a mark cannot be UTF-16: its declaration is read as UTF-8.
        {"<meta charset=\"utf-16\"><p>x", "utf-8", 0},
        {"<!-- <meta charset=\"utf-8\"> --><p>\xE9", "iso-8859-1", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ReadCharset(c.page), QString::fromLatin1(c.charset)) << c.page.toHex().toStdString();
        EXPECT_EQ(ByteOrderMark(c.page).size(), c.bom) << c.charset;
    }
    // The declared charset alone, for saving.
    EXPECT_EQ(CharsetOfBytes("<meta charset=\"UTF-8\">"), QStringLiteral("utf-8"));
    EXPECT_EQ(DeclaredCharset({}), QString());
}

// Reading and writing give back every byte of a page the editor accepts, in
// each charset and with each mark; what it cannot keep is refused with the
// reason.
TEST(PageDocument, PagesComeBackByteForByteOrAreRefused)
{
    QStringEncoder utf16le(QStringEncoder::Utf16LE), utf16be(QStringEncoder::Utf16BE);
    const QString text = QStringLiteral("<html><head><title>Привет € ü</title></head>\r\n<body>x</body></html>");
    const QByteArray good[] = {
        QByteArray("\xFF\xFE") + QByteArray(utf16le.encode(text)),
        QByteArray("\xFE\xFF") + QByteArray(utf16be.encode(text)),
        QByteArray("\xEF\xBB\xBF") + text.toUtf8(),
        "<meta charset=utf-8>" + text.toUtf8(),
        "<meta charset=windows-1251><p>\xCF\xF0\xE8\xE2\xE5\xF2\x88</p>",
        "<p>Latin \xE9 and C1 \x80\x9F bytes, CR\rLF\nCRLF\r\n</p>",
    };
    for (const QByteArray &bytes : good) {
        const TPageText page = ReadPage(bytes);
        EXPECT_TRUE(page.Problem.isEmpty()) << page.Problem.toStdString();
        EXPECT_EQ(EncodePage(page.Text, page.Charset, page.Bom), bytes) << page.Charset.toStdString();
    }
    EXPECT_TRUE(ReadPage(good[0]).Text.contains(QStringLiteral("Привет €")));

    const QByteArray bad[] = {
        QByteArray("<p>a\0b</p>", 10),                       // NUL: a binary file
        "<meta charset=utf-8><p>\xE9 is not UTF-8</p>",       // bytes no text in the charset
        QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),     // a picture
    };
    for (const QByteArray &bytes : bad)
        EXPECT_FALSE(ReadPage(bytes).Problem.isEmpty()) << bytes.toHex().toStdString();
}

TEST(PageDocument, LineBreaksOfMoreThanOneKindAreNoticed)
{
    struct Case
    {
        const char *text;
        const char *brk;
        bool mixed;
    } cases[] = {
        {"<html>\r\n<body></body>\r\n</html>", "\r\n", false},
        {"<html>\n<body></body>\n</html>", "\n", false},
        {"<html>\r<body></body>\r</html>", "\r", false},
        {"<html>\r\n<body>\n</body>\r\n</html>", "\r\n", true},
        {"<html>\r\n<body>a\rb</body></html>", "\r\n", true},
        {"<html><body></body></html>", "\n", false},
    };
    for (const Case &c : cases) {
        const TPageFrame f = FrameOf(QString::fromLatin1(c.text));
        EXPECT_EQ(f.Break, QString::fromLatin1(c.brk)) << c.text;
        EXPECT_EQ(f.MixedBreaks, c.mixed) << c.text;
    }
}

TEST(PageDocument, SavedInTheCharsetItWasReadInUnlessTheSourceDeclaresAnother)
{
    const QByteArray mark("\xFF\xFE");
    EXPECT_EQ(SaveCharset(QStringLiteral("utf-8"), QStringLiteral("utf-16le"), mark), QStringLiteral("utf-16le"));
    EXPECT_EQ(SaveCharset(QString(), QStringLiteral("utf-8"), {}), QStringLiteral("utf-8"));
    EXPECT_EQ(SaveCharset(QStringLiteral("utf-16"), QStringLiteral("utf-8"), {}), QStringLiteral("utf-8"));
    EXPECT_EQ(SaveCharset(QStringLiteral("windows-1251"), QStringLiteral("utf-8"), {}), QStringLiteral("windows-1251"));
}

// A page longer than one run of the encoder, with one character its charset
// lacks: the reference stands in its place and nothing else moves.
TEST(PageDocument, ReferencesInALargePage)
{
    QString big(100000, u'a');
    big[big.size() / 2] = QChar(0x4E2D);
    const QByteArray out = Encode(big, QStringLiteral("windows-1251"));
    EXPECT_EQ(out.size(), big.size() - 1 + 8);
    EXPECT_EQ(out.mid(big.size() / 2, 8), QByteArray("&#20013;"));
}

} // namespace
