// The "searchq" exchange without state: option texts, the search history,
// the answer's rows and the status texts.
#include "tools/keywords/engine/KeywordAnswer.h"

#include "platform/text/Format.h"

#include <gtest/gtest.h>

using namespace zb::keywords;

namespace {

// Runs tables and single examples through functions that keep no state of their own, so each
// expectation rests on its arguments alone. A request option is built from the phrase and two
// flags, and an answer comes back as name=value lines that turn into rows plus a total text. That
// total and the search history are the caller's variables, changed in place, so the tests call
// several times on one variable to see what survives. The final status is then chosen from rows,
// error, stop flag and failure text.
struct OptionCase
{
    const char *text;
    bool exactly;
    bool adult;
    const char *option;
};

class RequestOptionTest : public ::testing::TestWithParam<OptionCase>
{
};

TEST_P(RequestOptionTest, FlagsFollowTheTextInOrder)
{
    // The texts pass through fromUtf8 on both sides, so a row added with letters beyond ASCII
    // compares correctly.
    const OptionCase &c = GetParam();
    EXPECT_EQ(RequestOption(QString::fromUtf8(c.text), c.exactly, c.adult), QString::fromUtf8(c.option));
}

// In the separator case & becomes %26, = becomes %3D, + becomes %2B and % becomes %25, while
// spaces and commas stay as typed. An empty phrase still sends the Request name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestOptionTest,
    ::testing::Values(OptionCase{"seo tools", false, false, "&Request=seo tools"},
                      OptionCase{"seo tools", true, false, "&Request=seo tools&Exactly=1"},
                      OptionCase{"seo tools", false, true, "&Request=seo tools&Adult=1"},
                      OptionCase{"seo, web promotion", true, true, "&Request=seo, web promotion&Exactly=1&Adult=1"},
                      // A phrase that holds the option's own separators arrives whole.
                      OptionCase{"rock & roll=1+2 100%", false, false, "&Request=rock %26 roll%3D1%2B2 100%25"},
                      OptionCase{"", false, false, "&Request="}));

TEST(SearchHistory, HoldsEachPhraseOnceNewestFirstAndKeepsTen)
{
    // The phrase "a" starts in the middle, so adding it must move it to the front and not insert a
    // second copy: b, a, c becomes a, b, c. Adding it again while it is first changes nothing.
    QStringList history{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")};
    AddToHistory(history, QStringLiteral("a"));
    EXPECT_EQ(history, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    AddToHistory(history, QStringLiteral("a"));
    EXPECT_EQ(history, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // The comparison keeps letter case: "A" is another entry.
    AddToHistory(history, QStringLiteral("A"));
    EXPECT_EQ(history.size(), 4);

    QStringList fifteen;
    for (int i = 1; i <= 15; ++i)
        AddToHistory(fifteen, QString::number(i));
    // Fifteen phrases went in with 15 last, so the ten newest are 15 down to 6 and the oldest five
    // drop off the end.
    TrimHistory(fifteen);
    ASSERT_EQ(fifteen.size(), 10);
    EXPECT_EQ(fifteen.first(), QStringLiteral("15"));
    EXPECT_EQ(fifteen.last(), QStringLiteral("6"));
    // A list below the limit is left as it is.
    TrimHistory(history);
    EXPECT_EQ(history.size(), 4);
}

TEST(SearchAnswer, MissingOrBadCountsAreZeroAndTheRowsStay)
{
    QString total = QStringLiteral("old");
    // Row 1 has its phrase and count trimmed before use. Row 2 has no Q2 line and row 3 has a Q3
    // that is no number, and both keep their phrase with a count of 0.
    const QList<KeywordRow> rows = ReadSearchAnswer(
        {QStringLiteral("SessionStatus=0"), QStringLiteral("RECC=3"), QStringLiteral("P1=  seo  "),
         QStringLiteral("Q1= 120 "), QStringLiteral("P2=seo tools"), QStringLiteral("P3=keyword"),
         QStringLiteral("Q3=many")},
        total);
    EXPECT_EQ(rows, (QList<KeywordRow>{{1, QStringLiteral("seo"), 120},
                                       {2, QStringLiteral("seo tools"), 0},
                                       {3, QStringLiteral("keyword"), 0}}));
    // No TOTAL in this answer: the older text stays.
    EXPECT_EQ(total, QStringLiteral("old"));
    ReadSearchAnswer({QStringLiteral("RECC=0"), QStringLiteral("TOTAL=2 found")}, total);
    EXPECT_EQ(total, QStringLiteral("2 found"));
    // A TOTAL that is present but empty counts like a missing one and leaves the text of the
    // previous answer.
    ReadSearchAnswer({QStringLiteral("RECC=0"), QStringLiteral("TOTAL=")}, total);
    EXPECT_EQ(total, QStringLiteral("2 found"));
}

TEST(SearchAnswer, RowsAreCappedByTheKeysPresent)
{
    QString total;
    // A RECC far above the answer costs no more than the answer.
    EXPECT_EQ(ReadSearchAnswer({QStringLiteral("RECC=2147483647"), QStringLiteral("P1=a"), QStringLiteral("Q2=5")},
                               total)
                  .size(),
              2);
    // Here RECC is the smaller limit: P2 is present but lies beyond the one announced row. A
    // negative RECC gives no rows.
    EXPECT_EQ(ReadSearchAnswer({QStringLiteral("RECC=1"), QStringLiteral("P1=a"), QStringLiteral("P2=b")}, total).size(),
              1);
    EXPECT_TRUE(ReadSearchAnswer({QStringLiteral("RECC=-4"), QStringLiteral("P1=a")}, total).isEmpty());
    // Names compare without letter case; the first line of a name counts.
    const auto rows = ReadSearchAnswer({QStringLiteral("recc=1"), QStringLiteral("p1=x"), QStringLiteral("P1=y"),
                                        QStringLiteral("q1=7")},
                                       total);
    // The p1 line comes before P1, so the phrase is x and y is ignored.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].Phrase, QStringLiteral("x"));
    EXPECT_EQ(rows[0].Count, 7);
    // Phrases longer than the results' field are cut.
    const auto longRow = ReadSearchAnswer({QStringLiteral("RECC=1"), QStringLiteral("P1=") + QString(400, u'x')}, total);
    EXPECT_EQ(longRow[0].Phrase.size(), kResultPhraseSize);
}

TEST(SearchAnswer, ACountThatIsNoNumberIsAConversionError)
{
    QString total = QStringLiteral("kept");
    // A missing RECC throws just like one that is no number, unlike a bad Q count, which only
    // becomes 0.
    EXPECT_THROW(ReadSearchAnswer({QStringLiteral("P1=a"), QStringLiteral("TOTAL=new")}, total),
                 zb::platform::ConvertError);
    EXPECT_THROW(ReadSearchAnswer({QStringLiteral("RECC=three"), QStringLiteral("P1=a")}, total),
                 zb::platform::ConvertError);
    // The first call carried TOTAL=new, yet the caller's text is unchanged: a failed read must not
    // leave half an answer behind.
    EXPECT_EQ(total, QStringLiteral("kept"));
}

struct StatusCase
{
    bool hasRows;
    int error;
    bool stopped;
    const char *text;
    // The default lets the cases without a failure message leave it out.
    const char *failure = "";
};

class FinalStatusTest : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(FinalStatusTest, TextAndColour)
{
    const StatusCase &c = GetParam();
    const QString text =
        FinalStatus(c.hasRows, QStringLiteral("5 keyphrases found"), c.error, c.stopped, QString::fromUtf8(c.failure));
    EXPECT_EQ(text, QString::fromUtf8(c.text));
    // A failure's own message is drawn red by the window, not by this rule.
    EXPECT_EQ(IsAlertStatus(text), !c.hasRows && text != QString::fromUtf8(c.failure));
}

// The cases fix the order of the choice: rows win over everything, then error 100, then the user's
// stop, then the failure text, and last "No matches found". So a stop with error 100 still reads
// as a timeout, while a stop with error 10061 hides the failure text.
INSTANTIATE_TEST_SUITE_P(Cases, FinalStatusTest,
                         ::testing::Values(StatusCase{true, 0, false, "5 keyphrases found"},
                                           StatusCase{true, 100, true, "5 keyphrases found"},
                                           StatusCase{false, 100, false, "Request timed out"},
                                           StatusCase{false, 100, true, "Request timed out"},
                                           StatusCase{false, 1, true, "Request cancelled by user"},
                                           StatusCase{false, 0, false, "No matches found"},
                                           StatusCase{false, 2001, false, "No matches found"},
                                           StatusCase{false, 10061, false, "Could not connect to the server", "Could not connect to the server"},
                                           StatusCase{false, 10061, true, "Request cancelled by user", "Could not connect"},
                                           StatusCase{true, 10061, false, "5 keyphrases found", "Could not connect"}));

TEST(SearchTime, HoursMinutesSeconds)
{
    EXPECT_EQ(SearchTimeText(0), QStringLiteral("Search time: 00:00:00"));
    // The argument is in milliseconds: 3723999 holds 3723 whole seconds, which is 1 h 2 min 3 s,
    // and the remaining 999 are dropped, not rounded up.
    EXPECT_EQ(SearchTimeText(3723999), QStringLiteral("Search time: 01:02:03"));
}

} // namespace
