/*
 * Runs the same random insertions and removals on PointerSet and on std::set and compares their
 * answers and sizes.
 */
#include "tools/audit/engine/PointerSet.h"

#include <QtCore/QRandomGenerator>

#include <gtest/gtest.h>

#include <set>
#include <vector>

TEST(PointerSet, AnswersAsAnOrderedSetThroughGrowthAndRemovals)
{
    // Pointers 128 bytes apart, as URL records lie, added and removed at
    // random: every answer is the reference set's, across growths.
    struct alignas(128) Record
    {
        char bytes[128];
    };
    std::vector<Record> records(3000);
    zb::audit::PointerSet<Record> set;
    std::set<const Record *> reference;
    // The fixed seed repeats the same steps in each run.
    QRandomGenerator rng(12);
    for (int step = 0; step < 20000; ++step) {
        // The first 10000 steps draw from all 3000 records and make the set grow; the later ones
        // draw from the first 200, so the same pointers are inserted and removed again and again.
        const Record *r = &records[rng.bounded(quint32(step < 10000 ? records.size() : 200))];
        if (rng.bounded(3) == 0) {
            set.remove(r);
            reference.erase(r);
        } else {
            ASSERT_EQ(set.insert(r), reference.insert(r).second);
        }
        if (step % 500 == 0) {
            for (const Record &each : records)
                ASSERT_EQ(set.contains(&each), reference.count(&each) == 1);
        }
        ASSERT_EQ(set.size(), reference.size());
    }
    for (const Record &each : records)
        ASSERT_EQ(set.contains(&each), reference.count(&each) == 1);
    // Looking up and removing must also work before anything was inserted.
    zb::audit::PointerSet<Record> empty;
    EXPECT_FALSE(empty.contains(&records[0]));
    empty.remove(&records[0]);
    EXPECT_EQ(empty.size(), 0u);
}
