// Page bytes: the template, the charset, reading and writing in it, the
// frame the browser does not keep, the checksum.
#include "tools/metaeditor/engine/PageDocument.h"
#include "tools/metaeditor/engine/PageSource.h"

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

} // namespace
