#include "tools/ranking/engine/PosHistory.h"

#include <gtest/gtest.h>

namespace {

// The index finds an item by its key and an engine and phrase by their group
// as the lower case of the texts (QString::toLower()) matches, whichever way
// the texts are spelt; the lookups of ASCII keys copy nothing, so the table
// also covers keys that are ASCII on one side only.
TEST(PosHistoryIndex, FindsKeysAndGroupsAsTheirLowerCaseMatches)
{
    struct Case {
        const char16_t *stored, *asked;
        bool found;
    };
    const Case cases[] = {
        {u"Finder,rank words,http://site.test/a/", u"Finder,rank words,http://site.test/a/", true},
        {u"Finder,Rank Words,http://Site.test/A/", u"FINDER,rank words,http://site.test/a/", true},
        {u"Finder,rank words,http://site.test/a/", u"Finder,rank words,http://site.test/a", false},
        {u"Finder,rank words,http://site.test/a/", u"Finder,rank wordz,http://site.test/a/", false},
        {u"Finder,@,http://site.test/", u"Finder,`,http://site.test/", false},   // the case bit of no letter
        {u"Finder,\u00C4rger,http://site.test/", u"finder,\u00E4RGER,http://site.test/", true},
        {u"Finder,x\u00C4rger,http://site.test/", u"finder,y\u00E4rger,http://site.test/", false},
        {u"Finder,Gr\u00F6\u00DFe,http://site.test/", u"finder,GR\u00D6SSE,http://site.test/", false},
        {u"Finder,\u212Aey,http://site.test/", u"finder,KEY,http://site.test/", true},  // KELVIN SIGN: "k"
        {u"Finder,key,http://site.test/", u"finder,\u212AEY,http://site.test/", true},
        {u"Finder,\u0130stanbul,http://site.test/", u"finder,i\u0307stanbul,http://site.test/", true},
        {u"Finder,a, b,http://site.test/", u"finder,A, B,http://site.test/", true},  // commas in the phrase
    };
    for (const Case &c : cases) {
        const QString stored = QString::fromUtf16(c.stored), asked = QString::fromUtf16(c.asked);
        ASSERT_EQ(stored.toLower() == asked.toLower(), c.found) << asked.toStdString() << ": the table is wrong";
        TInfoStorage store;
        TPosHistory writer(store);
        TPageItem *other = writer.Add(QStringLiteral("Other,phrase,http://site.test/x/"));
        TPageItem *item = writer.Add(stored);
        // A second item of the same key in another case: the first stays the one found.
        writer.Add(stored.toLower());
        // The index of a store read (built at once) and the one items were added to.
        TPosHistory reader(store);
        for (const TPosHistory *history : {&writer, &reader}) {
            EXPECT_EQ(history->Find(asked), c.found ? item : nullptr) << asked.toStdString();
            EXPECT_EQ(history->Find(QStringLiteral("other,PHRASE,http://site.test/X/")), other);
            const qsizetype comma = asked.lastIndexOf(QLatin1Char(','));
            const qsizetype first = asked.indexOf(QLatin1Char(','));
            const std::vector<TPageItem *> &group =
                history->ItemsOf(asked.left(first), asked.mid(first + 1, comma - first - 1));
            if (c.found) {
                ASSERT_EQ(group.size(), 2u) << asked.toStdString();
                EXPECT_EQ(group[0], item);
            }
        }
    }
}

} // namespace
