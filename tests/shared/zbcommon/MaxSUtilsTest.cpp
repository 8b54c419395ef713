#include "shared/zbcommon/MaxSUtils.h"

#include "platform/core/CorePath.h"

#include "tests/shared/zbcommon/QtPrinters.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace {

TEST(MaxSUtils, Replacements)
{
    struct Case { QString got, expected; };
    const Case cases[] = {
        {MaxStringReplace("aaaa", "aa", "a"), "aa"},          // no rescan of inserted text
        {MaxStringReplace("abcabc", "b", "bb"), "abbcabbc"},
        {MaxStringReplace("abc", "", "x"), "abc"},
        {MaxStringReplace("", "a", "x"), ""},
        {MaxStringReplace("ABC", "b", "x"), "ABC"},           // with case
        {SetVar("%N%", "7", "n=%N%,%N%"), "n=7,7"},
        {SetParValues("1", "9", "5", "4", "%%MIN%%<%%REAL%%<%%MAX%% ~%%AVER%%"), "1<4<9 ~5"},
        {TextFormater("a,b.c"), "a,<wbr>b.<wbr>c"},
        {LongUrlFormater("http://x/y.htm"), "http:/<wbr>/<wbr>x/<wbr>y.<wbr>htm"},
        {LongUrlFormater("a\\b"), "a\\<wbr>b"},
        {PrepareCommaText(" \"a\",,b,"), "a,b"},
        {PrepareCommaText("a,b, "), "a,b,"},                   // the last character is a blank
        {PrepareCommaText("a,,,"), "a,"},                     // ",,," -> ",," -> one comma dropped
        {PrepareCommaText(" \t "), ""},
        {DelHttpInUrl("http://site.com/x"), "site.com/x"},
        {DelHttpInUrl("HTTP://site.com"), "HTTP://site.com"}, // the test is with case
        {DelHttpInUrl("see http://a"), "p://a"},              // anywhere: the first seven go
        {DelHttpInUrl("site.com"), "site.com"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(MaxSUtils, SetVariablesUsesTheFirstLineOfAName)
{
    QString text = "%A% and %B%";
    const QStringList list{"%A%=one", "%b%=two", "%B%=three", "%A%=four", "noequals"};
    SetVariables(text, &list);
    EXPECT_EQ(text, "one and two");
    SetVariables(text, nullptr);
    EXPECT_EQ(text, "one and two");
}

TEST(MaxSUtils, BoolRes)
{
    EXPECT_TRUE(BoolRes("1"));
    EXPECT_TRUE(BoolRes(" 1"));
    EXPECT_FALSE(BoolRes("01x"));
    EXPECT_FALSE(BoolRes("2"));
    EXPECT_FALSE(BoolRes("yes"));
    EXPECT_FALSE(BoolRes(""));
}

TEST(MaxSUtils, LineRanges)
{
    const QStringList base{"0", "", "", "3", "4"};
    EXPECT_FALSE(IsText(base, 0, 3));   // only lines 1 and 2, both empty
    EXPECT_TRUE(IsText(base, 0, 4));
    EXPECT_TRUE(IsText(base, 2, 99));   // To limited to the count
    EXPECT_FALSE(IsText(base, 3, 4));

    QStringList l = base;
    DeleteText(l, 3, 99);               // To beyond the last line
    EXPECT_EQ(l, (QStringList{"0", "", ""}));
    DeleteText(l, 1, 1);
    EXPECT_EQ(l, (QStringList{"0", ""}));

    InsertText(l, {"a", "b"}, 1);
    EXPECT_EQ(l, (QStringList{"0", "a", "b", ""}));

    QStringList buf;
    EXPECT_FALSE(CopyToTextBuf(&l, &buf, 2, 2));
    EXPECT_FALSE(CopyToTextBuf(nullptr, &buf, 0, 2));
    EXPECT_TRUE(CopyToTextBuf(&l, &buf, 1, 2));
    EXPECT_EQ(buf, (QStringList{"a", "b"}));
    EXPECT_THROW(CopyToTextBuf(&l, &buf, 1, 9), std::out_of_range);

    EXPECT_TRUE(InsertFromTextBuf(&l, &buf, 0));
    EXPECT_EQ(l.first(), "a");
    const QStringList none;
    EXPECT_FALSE(InsertFromTextBuf(&l, &none, 0));

    ArrBuf a{5, 1, 3, 3, -2};
    const ArrBuf copy = IntArSort(a);
    EXPECT_EQ(a, (ArrBuf{-2, 1, 3, 3, 5}));
    EXPECT_EQ(copy, a);
}

TEST(MaxSUtils, Files)
{
    const QString dir = zb::platform::corePath() + "/maxs";
    ASSERT_TRUE(QDir().mkpath(dir + "/Alpha"));
    ASSERT_TRUE(QDir().mkpath(dir + "/alps"));
    ASSERT_TRUE(QDir().mkpath(dir + "/beta"));
    ASSERT_TRUE(QDir().mkpath(dir + "/.hidden"));
    QFile file(dir + "/also.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("h\xc3\xa9llo");
    file.close();
    QFile::link(dir + "/beta", dir + "/alink");

    QStringList folders;
    GetFoldersList(dir + "/a*", folders);
    folders.sort();
    EXPECT_EQ(folders, (QStringList{"Alpha", "alps"}));
    QStringList all;
    GetFoldersList(dir + "/*", all);
    EXPECT_EQ(all.size(), 3);

    EXPECT_EQ(Load_fileToStr(file.fileName()), QString::fromUtf8("h\xc3\xa9llo"));
    EXPECT_EQ(Load_fileToStr(dir + "/none.txt"), "");
    EXPECT_EQ(Load_fileToStr(""), "");
}

} // namespace
