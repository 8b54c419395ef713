// The local data centre's "searchq": matching, the exact and adult options,
// recorded phrases beside the demo set, and RECC bounded by the rows sent.
#include "testing/datacentre/CommandTable.h"
#include "testing/datacentre/KeywordStore.h"
#include "testing/datacentre/Store.h"

#include <gtest/gtest.h>

using namespace zb::testing;

namespace {

// Checks the keyword search twice: directly on a KeywordStore, and through the handler that
// registerKeywordCommands puts into a CommandTable. The direct tests search smallStore, whose
// distinct counts fix the expected order, or the default store; phrasesOf drops the counts but
// keeps that order. The command tests turn raw field text into a request, call the handler without
// a server, and read the numbered fields of its answer. The table has to be filled before a
// command is looked up, which SetUp does.
QStringList phrasesOf(const QList<KeywordEntry> &found)
{
    QStringList out;
    for (const KeywordEntry &e : found)
        out << e.phrase;
    return out;
}

// Two ways to be adult: the fourth phrase carries the flag itself, while the second argument lists
// words that mark a phrase by its text. Recorded phrases come as pairs without a flag, so only the
// word list can catch them.
KeywordStore smallStore(RecordedPhrases recorded = {})
{
    return KeywordStore({{QStringLiteral("seo tools"), 50},
                         {QStringLiteral("free seo tools"), 70},
                         {QStringLiteral("tools for seo"), 20},
                         {QStringLiteral("adult seo tools"), 90, true},
                         {QStringLiteral("web promotion"), 10}},
                        {QStringLiteral("xxx")}, std::move(recorded));
}

TEST(KeywordStore, WordsMatchInAnyOrderOrTogetherWithExactly)
{
    const KeywordStore store = smallStore();
    // Case is ignored and the hits come highest count first: 90, 70, 50, 20.
    EXPECT_EQ(phrasesOf(store.search({QStringLiteral("SEO tools")})),
              (QStringList{QStringLiteral("adult seo tools"), QStringLiteral("free seo tools"),
                           QStringLiteral("seo tools"), QStringLiteral("tools for seo")}));
    // Exactly drops "tools for seo", where the words stand apart; the third value drops "adult seo
    // tools".
    EXPECT_EQ(phrasesOf(store.search({QStringLiteral("seo tools"), true, true})),
              (QStringList{QStringLiteral("free seo tools"), QStringLiteral("seo tools")}));
    // A comma list: either phrase.
    EXPECT_EQ(phrasesOf(store.search({QStringLiteral("promotion, free"), false, true})),
              (QStringList{QStringLiteral("free seo tools"), QStringLiteral("web promotion")}));
    // A list of blank items holds no phrase to look for, so it matches nothing rather than
    // everything.
    EXPECT_TRUE(store.search({QStringLiteral(" , ")}).isEmpty());
    // The fourth value limits the hits: four phrases match "seo", two are returned.
    EXPECT_EQ(store.search({QStringLiteral("seo"), false, false, 2}).size(), 2);
}

TEST(KeywordStore, RecordedPhrasesJoinTheDemoSet)
{
    const KeywordStore store = smallStore([] {
        return QList<std::pair<QString, qint64>>{{QStringLiteral("Seo Tools"), 5},
                                                 {QStringLiteral("xxx seo"), 500},
                                                 {QStringLiteral("seo report"), 1}};
    });
    const QList<KeywordEntry> found = store.search({QStringLiteral("seo"), false, true});
    // The order is by the joined counts 70, 55, 20, 1. "xxx seo" with 500 would lead but is
    // filtered out by its word.
    EXPECT_EQ(phrasesOf(found), (QStringList{QStringLiteral("free seo tools"), QStringLiteral("seo tools"),
                                             QStringLiteral("tools for seo"), QStringLiteral("seo report")}));
    // "Seo Tools" differs from "seo tools" only in case, so both are one entry: 50 + 5 = 55, under
    // the demo set's spelling.
    EXPECT_EQ(found[1].count, 55);
    // Without the adult option the phrase is found, so it is filtered by the search and not lost
    // when the sets are joined.
    EXPECT_TRUE(phrasesOf(store.search({QStringLiteral("seo")})).contains(QStringLiteral("xxx seo")));
}

TEST(KeywordStore, TheDemoSetAnswersTheTradesWords)
{
    const KeywordStore store;
    EXPECT_GE(store.search({QStringLiteral("seo")}).size(), 5);
    EXPECT_GE(store.search({QStringLiteral("adult")}).size(), 3);
    EXPECT_TRUE(store.search({QStringLiteral("adult"), false, true}).isEmpty());
}

class SearchCommand : public ::testing::Test
{
protected:
    // Calls the handler directly on a request parsed from the fixed fields plus the test's own.
    // The default record bound is high enough to stay out of the way of tests that don't set one.
    CommandAnswer run(const QByteArray &fields, int maxRecords = 100000)
    {
        CommandRequest req;
        req.command = "searchq";
        req.fields = parseFields(QByteArray(QByteArray("command=searchq&client=soft&&") + fields));
        req.maxRecords = maxRecords;
        CommandAnswer answer;
        CommandContext c{req, answer, m_store, {}};
        const CommandSpec *spec = m_table.find("searchq");
        EXPECT_TRUE(spec);
        // EXPECT_TRUE lets the function go on, and ASSERT_TRUE cannot be used where a value is
        // returned, so a missing command must be kept from the call here.
        if (spec) {
            EXPECT_FALSE(spec->needsSession);
            spec->handler(c);
        }
        return answer;
    }
    void SetUp() override { registerKeywordCommands(m_table); }
    Store m_store{QString()};
    CommandTable m_table;
};

TEST_F(SearchCommand, RowsFollowRECC)
{
    // The request arrives URL-encoded and means the list "seo, keyword".
    CommandAnswer a = run("Request=seo%2C%20keyword&Exactly=1&Adult=1");
    const int recc = a.value(QStringLiteral("RECC")).toInt();
    ASSERT_GT(recc, 3);
    EXPECT_FALSE(a.value(QStringLiteral("TOTAL")).isEmpty());
    for (int i = 1; i <= recc; ++i) {
        EXPECT_FALSE(a.value(QStringLiteral("P%1").arg(i)).isEmpty()) << i;
        EXPECT_GT(a.value(QStringLiteral("Q%1").arg(i)).toLongLong(), 0) << i;
    }
    // Rows are numbered from 1, so a filled P at RECC + 1 would mean that RECC counts fewer rows
    // than were sent.
    EXPECT_TRUE(a.value(QStringLiteral("P%1").arg(recc + 1)).isEmpty());
    for (int i = 1; i <= recc; ++i)
        EXPECT_FALSE(a.value(QStringLiteral("P%1").arg(i)).contains(QStringLiteral("adult")));

    // Bounded by the data centre's record bound.
    a = run("Request=seo", 2);
    // RECC is cut together with the rows; a client that reads up to RECC must not run into rows
    // that were left out.
    EXPECT_EQ(a.value(QStringLiteral("RECC")), QStringLiteral("2"));
    EXPECT_TRUE(a.value(QStringLiteral("P3")).isEmpty());
    // Nothing matched: no rows and no total.
    a = run("Request=zzqx");
    // RECC is sent even for no rows: the search engine takes an answer without it for a failure,
    // not for an empty result.
    EXPECT_EQ(a.value(QStringLiteral("RECC")), QStringLiteral("0"));
    EXPECT_TRUE(a.value(QStringLiteral("TOTAL")).isEmpty());
}

TEST_F(SearchCommand, AStoreOfItsOwnReplacesTheDemoSet)
{
    // SetUp has already registered the command with the demo set; registering again under the same
    // name must win over that.
    registerKeywordCommands(m_table, std::make_shared<const KeywordStore>(smallStore()));
    const CommandAnswer a = run("Request=promotion");
    EXPECT_EQ(a.value(QStringLiteral("RECC")), QStringLiteral("1"));
    EXPECT_EQ(a.value(QStringLiteral("P1")), QStringLiteral("web promotion"));
    EXPECT_EQ(a.value(QStringLiteral("Q1")), QStringLiteral("10"));
}

} // namespace
