/*
 * Checks the collection of files that no checked URL refers to: what CheckFile answers and records
 * for a URL and a size text, how a recorded file is displayed, and adding from several threads
 * while another one reads. Each test builds an OrphanSite, whose session already knows two pages,
 * passes file URLs to CheckFile and looks the results up by index. Options are set on the site's
 * config before CheckFile runs.
 */
#include "tests/tools/audit/engine/SessionFixture.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

using namespace zb::audit::test;

namespace {

struct OrphanSite
{
    // The order of the members matters: site is built on the path of dir, and orphans is a
    // reference obtained from site. Destruction runs the other way, so the folder goes last.
    QTemporaryDir dir;
    SessionSiteFake site{dir.path(), QStringLiteral("orphans")};
    TOrphanFiles &orphans = site.MakeOrphanFiles();

    OrphanSite()
    {
        // The first link has no parent and makes record 0, which the next line needs as the parent
        // of a.html.
        site.link(nullptr, QStringLiteral("http://www.example.com/dir/index.html"));
        site.link(site.entities.GetItem(0), QStringLiteral("http://www.example.com/dir/a.html"));
    }
};

} // namespace

TEST(Orphans, OnlyFilesNoCheckedUrlDesignatesAreRecorded)
{
    struct Case
    {
        const char *url;
        const char *size;
        bool known;        // CheckFile's answer
        int recordedSize;  // when recorded
    };
    const Case cases[] = {
        {"http://www.example.com/dir/a.html", "10", true, 0},
        {"http://WWW.EXAMPLE.COM/dir/a.html", "10", true, 0},  // the same resource
        {"http://www.example.com/dir/skip/x.tmp", "10", true, 0},  // ExclMissOrphaned mask
        {"http://www.example.com/dir/b.html", "2048", false, 2048},
        {"http://www.example.com/dir/c.html", "12,345", false, 0},  // not a number
        {"http://www.example.com/dir/d.html", "", false, 0},
        {"http://www.example.com/dir/e.html", " 77 ", false, 77},
    };
    OrphanSite s;
    s.site.config->ExclMissOrphaned = QStringList{QStringLiteral("*/skip/*")};
    int recorded = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(s.orphans.CheckFile(QLatin1String(c.url), QLatin1String(c.size)), c.known) << c.url;
        // A known file must add nothing, so the expected count grows just for the unknown ones:
        // the seven cases leave four records, and the newest is at recorded - 1.
        if (!c.known) {
            ASSERT_EQ(s.orphans.Count(), ++recorded) << c.url;
            EXPECT_EQ(s.orphans.GetItem(recorded - 1)->GetUrl(), QLatin1String(c.url));
            EXPECT_EQ(s.orphans.GetItem(recorded - 1)->Size, c.recordedSize) << c.url;
        }
    }
    EXPECT_EQ(s.orphans.Count(), 4);
}

TEST(Orphans, ScanKindFollowsTheSearchAndDisplayFollowsTheKind)
{
    struct Case
    {
        int checkOrphaned;
        bool showDomains;
        const char *url;
        int kind;
        QString shown;  // empty: the local path the options map to
    };
    const Case cases[] = {
        {1, false, "http://www.example.com/dir/sub/f.zip", 0, QStringLiteral("/dir/sub/f.zip")},
        {1, true, "http://www.example.com/dir/sub/f.zip", 0, QStringLiteral("http://www.example.com/dir/sub/f.zip")},
        {1, false, "http://other.example.org/f.zip", 0, QStringLiteral("http://other.example.org/f.zip")},
        {1, false, "ftp://www.example.com/dir/f.zip", 0, QStringLiteral("ftp://www.example.com/dir/f.zip")},
        {2, false, "http://www.example.com/dir/sub/f.zip", 1, QString()},
        {0, false, "http://www.example.com/dir/sub/f.zip", -1, QStringLiteral("http://www.example.com/dir/sub/f.zip")},
    };
    for (const Case &c : cases) {
        // A new site for each case keeps the case's file at index 0.
        OrphanSite s;
        s.site.config->CheckOrphaned = std::uint8_t(c.checkOrphaned);
        s.site.config->GeneralOptions.ShowDomains = c.showDomains ? -1 : 0;
        ASSERT_FALSE(s.orphans.CheckFile(QLatin1String(c.url), QStringLiteral("1")));
        TOrphan *o = s.orphans.GetItem(0);
        // The search option decides the kind: 1 gives 0, 2 gives 1, and 0 gives -1. With kind 0
        // the host is dropped from the shown text if it is the site's own, the scheme is http and
        // ShowDomains is off.
        EXPECT_EQ(o->ScanKind(), c.kind) << c.url;
        QString expected = c.shown;
        if (expected.isEmpty())
            s.site.config->MapScanPath(QLatin1String(c.url), false, expected);
        QString text;
        o->GetDisplayText(false, text);
        EXPECT_EQ(text, expected) << c.url << " " << c.checkOrphaned;
    }
}

TEST(Orphans, SearchThreadsAddWhileTheWindowReads)
{
    OrphanSite s;
    constexpr int kThreads = 4;
    constexpr int kFiles = 500;
    // One more than the adding threads, because this thread arrives too: the adding and the
    // reading begin together.
    std::latch start(kThreads + 1);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < kFiles; ++i)
                s.orphans.CheckFile(QStringLiteral("http://www.example.com/dir/t%1/f%2").arg(t).arg(i), QStringLiteral("1"));
            ++done;
        });
    }
    start.arrive_and_wait();
    // The window reads under the collection's read lock meanwhile.
    while (done.load() < kThreads) {
        // Taken anew for each pass and released at its end, so that the adding threads get their
        // turn between passes.
        TReadLock lock(s.orphans.Lock());
        for (int i = 0; i < s.orphans.Count(); ++i)
            ASSERT_EQ(s.orphans.GetItem(i)->Size, 1);
    }
    for (std::thread &t : threads)
        t.join();
    // Each thread and round makes a different URL, so none is a duplicate: 4 * 500 = 2000 records.
    EXPECT_EQ(s.orphans.Count(), kThreads * kFiles);
    // Member ids are unique.
    QSet<std::int32_t> ids;
    for (int i = 0; i < s.orphans.Count(); ++i)
        ids.insert(s.orphans.GetItem(i)->MemberID());
    EXPECT_EQ(ids.size(), kThreads * kFiles);
}
