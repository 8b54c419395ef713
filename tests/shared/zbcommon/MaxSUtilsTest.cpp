/*
 * Exercises text substitution, line lists, files, page scanning, a named event and window helpers,
 * mostly by comparing results with written-out expectations. The tests are independent of each
 * other, but inside some of them the order matters: the line-range test passes one list through
 * deletion, insertion and copying, and each step starts from what the last one left. The file test
 * works in a folder below the core path, and the window test needs a running QApplication because
 * it answers a real modal box.
 */
#include "shared/zbcommon/MaxSUtils.h"

#include "platform/core/CorePath.h"

#include "tests/shared/zbcommon/QtPrinters.h"

#include <gtest/gtest.h>

#include "platform/regex/RegExpr.h"
#include "testing/gtest/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace {

TEST(MaxSUtils, Replacements)
{
    struct Case { QString got, expected; };
    // Every call runs while this table is built, before the first comparison. SetParValues takes
    // minimum, maximum, average and real value in that order: "1", "9", "5", "4" fill the pattern
    // as 1<4<9 ~5. In the first row each pair "aa" gives one "a", so four letters become two; a
    // rescan would go on to a single one.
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
    // Names are matched with case, so "%b%=two" is passed over and %B% becomes "three"; the later
    // "%A%=four" loses to the first line. A line without "=" does no harm.
    const QStringList list{"%A%=one", "%b%=two", "%B%=three", "%A%=four", "noequals"};
    SetVariables(text, &list);
    EXPECT_EQ(text, "one and two");
    SetVariables(text, nullptr);
    EXPECT_EQ(text, "one and two");
}

TEST(MaxSUtils, BoolRes)
{
    EXPECT_TRUE(BoolRes("1"));
    // A leading blank is accepted, while "01x" below fails for what follows the digits.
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
    // Equal bounds remove exactly one line here, whereas CopyToTextBuf refuses equal bounds with
    // false.
    DeleteText(l, 1, 1);
    EXPECT_EQ(l, (QStringList{"0", ""}));

    InsertText(l, {"a", "b"}, 1);
    EXPECT_EQ(l, (QStringList{"0", "a", "b", ""}));

    QStringList buf;
    EXPECT_FALSE(CopyToTextBuf(&l, &buf, 2, 2));
    EXPECT_FALSE(CopyToTextBuf(nullptr, &buf, 0, 2));
    EXPECT_TRUE(CopyToTextBuf(&l, &buf, 1, 2));
    EXPECT_EQ(buf, (QStringList{"a", "b"}));
    // An end past the last line raises here, unlike in IsText and DeleteText, which cut it to the
    // list.
    EXPECT_THROW(CopyToTextBuf(&l, &buf, 1, 9), std::out_of_range);

    EXPECT_TRUE(InsertFromTextBuf(&l, &buf, 0));
    EXPECT_EQ(l.first(), "a");
    const QStringList none;
    // An empty buffer counts as nothing to insert and gives false.
    EXPECT_FALSE(InsertFromTextBuf(&l, &none, 0));

    ArrBuf a{5, 1, 3, 3, -2};
    // Sorts the argument in place and also returns the sorted array; equal values are kept, so 3
    // appears twice.
    const ArrBuf copy = IntArSort(a);
    EXPECT_EQ(a, (ArrBuf{-2, 1, 3, 3, 5}));
    EXPECT_EQ(copy, a);
}

TEST(MaxSUtils, Files)
{
    const QString dir = zb::platform::corePath() + "/maxs";
    // mkpath also succeeds when the folder is already there, so the test can run again over its
    // own leftovers.
    ASSERT_TRUE(QDir().mkpath(dir + "/Alpha"));
    ASSERT_TRUE(QDir().mkpath(dir + "/alps"));
    ASSERT_TRUE(QDir().mkpath(dir + "/beta"));
    ASSERT_TRUE(QDir().mkpath(dir + "/.hidden"));
    QFile file(dir + "/also.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes C3 A9 are one letter in UTF-8; the load below has to decode them into a single
    // character.
    file.write("h\xc3\xa9llo");
    // QFile buffers its writes, so the file has to be closed before it is read back by name.
    file.close();
    // The link's name fits "a*" and its target is a folder, yet neither listing may contain it.
    QFile::link(dir + "/beta", dir + "/alink");

    QStringList folders;
    GetFoldersList(dir + "/a*", folders);
    // Sorted so that the check does not depend on the order of the listing. "Alpha" shows that the
    // mask "a*" ignores case.
    folders.sort();
    EXPECT_EQ(folders, (QStringList{"Alpha", "alps"}));
    QStringList all;
    GetFoldersList(dir + "/*", all);
    // Alpha, alps and beta; the hidden folder, the text file and the link are left out.
    EXPECT_EQ(all.size(), 3);

    EXPECT_EQ(Load_fileToStr(file.fileName()), QString::fromUtf8("h\xc3\xa9llo"));
    // A missing file and an empty name both give an empty string, not an exception.
    EXPECT_EQ(Load_fileToStr(dir + "/none.txt"), "");
    EXPECT_EQ(Load_fileToStr(""), "");
}

TEST(MaxSUtils, ParsRe)
{
    struct Case { const char *spec, *text, *name, *rest; };
    // The spec holds a name, a start and an end expression, separated by "," with its quotes. The
    // name is returned and the text is cut in place, from the start match, which stays, to just
    // before the end match. In the last row (?i)B+ matches "bbB" in "abbBcd" and d$ the final "d",
    // which leaves "bbBc".
    const Case cases[] = {
        {"title\",\"<body>\",\"</body>", "head<body>content</body>tail", "title", "<body>content"},
        {"n\",\"<nope>\",\"</b>", "a</b>c", "n", "a"},          // no start match: the head stays
        {"n\",\"x", "abxcd", "n", "xcd"},                          // no end expression
        {"plain", "abc", "plain", "abc"},                            // no separator
        {"n\",\"(?i)B+\",\"d$", "abbBcd", "n", "bbBc"},
    };
    for (const Case &c : cases) {
        QString text = c.text;
        EXPECT_EQ(ParsRe(c.spec, text), c.name) << c.spec;
        EXPECT_EQ(text, c.rest) << c.spec;
    }
    QString text = "x";
    // A malformed expression reaches the caller as an exception and is not taken for "no match".
    EXPECT_THROW(ParsRe("n\",\"(unclosed", text), zb::platform::ERegExpr);
}

TEST(MaxSUtils, GetPagesList)
{
    // Links to the site lose scheme and host, "../" is stripped, and repeats are dropped, also
    // when the host differs only in case. Other hosts, "." and mailto are skipped. wwwXsite.com is
    // there to show that the dots of the site name are not wildcards.
    const QString page = R"(<a href="http://www.site.com/dir/page.htm">x</a> <img src="images/a.gif">
        <a href="http://other.com/z"> <a href="../up/b.html"> <a href="https://x.com/">
        <A HREF="http://WWW.SITE.COM/dir/page.htm"> <a href="."> <a href="my page.htm">
        <a href="http://wwwXsite.com/no"> <a href="mailto:me@site.com"> <a href="images/a.gif">)";
    EXPECT_EQ(GetPagesList(page, "www.site.com"), R"(/dir/page.htm,images/a.gif,up/b.html,"my page.htm")");
    EXPECT_EQ(GetPagesList("no links", "www.site.com"), "");
}

TEST(MaxSUtils, BeginJobSignal)
{
    std::unique_ptr<zb::platform::Event> event;
    // 4000000000 does not fit a signed 32-bit number and would print as -294967296, so the first
    // part must be formatted as unsigned.
    EXPECT_EQ(BeginJobSignal(4000000000u, -5, event), "4000000000-5");
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->isSet());
    // Opening by the returned name has to reach the same event: the set() on this handle is what
    // the wait on the first one sees.
    auto same = zb::platform::Event::open("4000000000-5");
    ASSERT_TRUE(same);
    same->set();
    EXPECT_EQ(event->wait(0), zb::platform::WaitResult::Signaled);
    EXPECT_EQ(event->wait(0), zb::platform::WaitResult::Timeout); // auto reset
}

TEST(MaxSUtils, WindowRoutines)
{
    QMainWindow main;
    main.show();
    // Handle 0 names no window, yet the updates of the shown main window are the ones switched
    // off.
    BeginScreenUpdate(0);
    EXPECT_FALSE(main.updatesEnabled());
    EndScreenUpdate(0, true);
    EXPECT_TRUE(main.updatesEnabled());

    QString asked;
    for (const auto answer : {QMessageBox::Yes, QMessageBox::No}) {
        // Queued before the call because SaveProfileQuery blocks in its modal box; the timer fires
        // in the box's own event loop and clicks the answer there.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            asked = box->text();
            box->button(answer)->click();
        });
        EXPECT_EQ(SaveProfileQuery(0, "Deep scan'"), answer == QMessageBox::Yes);
    }
    // The name was passed with a trailing quote, and the question still shows just one closing
    // quote.
    EXPECT_EQ(asked, "Profile 'Deep scan' was changed. \n\n Do you want to save changes ?");
}

} // namespace
