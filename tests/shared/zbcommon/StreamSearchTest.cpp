#include "shared/zbcommon/StreamSearch.h"

#include <QtCore/QBuffer>

#include <gtest/gtest.h>

namespace {

struct SearchCase
{
    const char *name;
    QByteArray data;
    QByteArray text;
    qint64 expected;
};

QByteArray filler(qsizetype size, char c = 'a') { return QByteArray(size, c); }

} // namespace

TEST(StreamSearch, FindsTheFirstOccurrenceWhereverItLies)
{
    constexpr qint64 W = TStreamSearch::WindowSize;
    const SearchCase cases[] = {
        {"at the start", "FWS rest", "FWS", 0},
        {"in the middle", "xxabcxx", "abc", 2},
        {"first of two", "abcabc", "abc", 0},
        {"at the end", "xxxxabc", "abc", 4},
        {"missing", "abababab", "abc", -1},
        {"text longer than data", "ab", "abc", -1},
        {"empty data", "", "abc", -1},
        {"empty text", "abc", "", -1},
        // A partial match that fails must fall back inside the text.
        {"overlapping prefix", "aabaabaaab", "aabaaab", 3},
        {"repeated prefix", "abababaababac", "ababac", 7},
        {"binary bytes", QByteArray("\x00\x01\x00\x02\x00", 5), QByteArray("\x00\x02", 2), 2},
        {"across the block boundary", filler(W - 2) + "needle" + filler(10), "needle", W - 2},
        {"right at the second block", filler(W) + "needle", "needle", W},
        {"ending at the first block's end", filler(W - 6) + "needle", "needle", W - 6},
        {"in the third block", filler(2 * W + 17) + "needle", "needle", 2 * W + 17},
        // A match that starts before the boundary and fails after it.
        {"false start at the boundary", filler(W - 3) + "neeXneedle", "needle", W + 1},
    };
    for (const SearchCase &c : cases) {
        QByteArray data = c.data;
        QBuffer buffer(&data);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        TStreamSearch search(&buffer);
        EXPECT_EQ(search.FindText(c.text), c.expected >= 0) << c.name;
        EXPECT_EQ(search.FoundPos(), c.expected) << c.name;
    }
}

TEST(StreamSearch, RewindsAndTakesANewStreamOrText)
{
    QByteArray first("one two three");
    QByteArray second("three two one");
    QBuffer a(&first), b(&second);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    TStreamSearch search(&a);
    EXPECT_EQ(search.FoundPos(), -1);
    ASSERT_TRUE(search.FindText("three"));
    EXPECT_EQ(search.FoundPos(), 8);
    // The stream stands after the match; the next search starts again at 0.
    ASSERT_TRUE(search.FindText("one"));
    EXPECT_EQ(search.FoundPos(), 0);
    search.SetStream(&b);
    ASSERT_TRUE(search.FindText("one"));
    EXPECT_EQ(search.FoundPos(), 10);
    EXPECT_FALSE(search.FindText("four"));
    EXPECT_EQ(search.FoundPos(), -1);
    search.SetStream(nullptr);
    EXPECT_FALSE(search.FindText("one"));
}

TEST(StreamSearch, FindNextGoesOnAfterTheMatch)
{
    constexpr qint64 W = TStreamSearch::WindowSize;
    // Markers: the second begins in the first window and ends in the second.
    QByteArray data = "<list>" + filler(W - 10) + "</list>" + filler(100) + "<list>";
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    TStreamSearch search(&buffer);
    ASSERT_TRUE(search.FindText("<list>"));
    EXPECT_EQ(search.FoundPos(), 0);
    EXPECT_EQ(buffer.pos(), 6); // just after the match, not after the window read
    ASSERT_TRUE(search.FindNext("</list>"));
    EXPECT_EQ(search.FoundPos(), W - 4);
    EXPECT_EQ(buffer.pos(), W + 3);
    ASSERT_TRUE(search.FindNext("<list>"));
    EXPECT_EQ(search.FoundPos(), W + 103);
    // Nothing further: -1 and the stream at its end.
    EXPECT_FALSE(search.FindNext("<list>"));
    EXPECT_EQ(search.FoundPos(), -1);
    EXPECT_EQ(buffer.pos(), data.size());
    // FindText starts again at the beginning and finds the first occurrence.
    ASSERT_TRUE(search.FindText("<list>"));
    EXPECT_EQ(search.FoundPos(), 0);
    // Find goes on with the current text from where the stream stands.
    ASSERT_TRUE(search.Find());
    EXPECT_EQ(search.FoundPos(), W + 103);
    buffer.seek(1);
    search.SetSearchText("<list>");
    ASSERT_TRUE(search.Find());
    EXPECT_EQ(search.FoundPos(), W + 103);
}
