/*
 * Checks how TOdpDataStorage cuts category and site entries out of a directory page by configured
 * patterns. The configuration is loaded first, SetOdpPage then isolates the two blocks, and
 * ReadCategories and ReadSites add what the blocks hold to counters and texts owned by the caller.
 * The helpers supply the configuration and pages of a chosen size, and the last test passes the
 * configuration through a file into a second store.
 */
#include "tools/analysis/engine/OdpData.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::analysis;

namespace {

QByteArray authored()
{
    QFile f(QStringLiteral(ZB_SOURCE_DIR "/data/analysis/odpdata.txt"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// A directory page as the search-engine stand-in writes it.
QByteArray directoryPage(int categories, int sites, bool withCategories = true)
{
    QByteArray body = "<h1>Directory search: www.x.com</h1>\n";
    // Leaves out the marker together with the list, so the page has no categories block at all,
    // which differs from a block with no entries.
    if (withCategories) {
        body += "<!--categories-->\n<p class=\"count\">Categories 1-" + QByteArray::number(categories) + " of "
                + QByteArray::number(categories) + "</p>\n<ul>\n";
        for (int i = 1; i <= categories; ++i)
            body += "<li class=\"cat\"><a href=\"/dir/category/" + QByteArray::number(i) + "\">Cat <b>"
                    + QByteArray::number(i) + "</b></a></li>\n";
        body += "</ul>\n";
    }
    // The total is fixed at 41, apart from the number of entries listed, so a test can tell the
    // entries read from the total announced.
    body += "<!--sites-->\n<p class=\"count\">Sites 1-" + QByteArray::number(sites) + " of 41</p>\n<ul>\n";
    for (int i = 1; i <= sites; ++i)
        body += "<li class=\"site\"><a href=\"http://www.x.com/\">Title " + QByteArray::number(i)
                + "</a> - Descr " + QByteArray::number(i) + "</li>\n";
    body += "</ul>\n<!--end-->\n";
    return "<html><head><title>Directory search</title></head><body>\n" + body + "</body></html>\n";
}

} // namespace

TEST(AnalysisOdp, ReadsTheStandInPages)
{
    TOdpDataStorage store;
    EXPECT_EQ(store.LoadFromText(authored()), 15);
    store.SetOdpPage(directoryPage(2, 3));
    qint32 read = 0, total = 0;
    QByteArray cats, titles, descrs;
    store.ReadCategories(read, total, cats);
    EXPECT_EQ(read, 2);
    EXPECT_EQ(total, 2);
    // Each entry is added with a space before it, and the tags inside the link text are gone.
    EXPECT_EQ(cats, QByteArray(" Cat 1 Cat 2"));
    // The readers add to these counters, so they are cleared between the two calls.
    read = total = 0;
    store.ReadSites(read, total, descrs, titles);
    EXPECT_EQ(read, 3);
    EXPECT_EQ(total, 41);
    EXPECT_EQ(titles, QByteArray(" Title 1 Title 2 Title 3"));
    EXPECT_EQ(descrs, QByteArray(" Descr 1 Descr 2 Descr 3"));

    // An empty page keeps the blocks: the same entries are read again.
    store.SetOdpPage({});
    store.ReadSites(read, total, descrs, titles);
    // The counter still held 3, and the same three sites are added again.
    EXPECT_EQ(read, 6);
}

TEST(AnalysisOdp, PagesWithoutBlocks)
{
    TOdpDataStorage store;
    store.LoadFromText(authored());
    store.SetOdpPage(directoryPage(0, 2, false));
    // Starting values other than 0 show that a missing block leaves the caller's variables
    // untouched.
    qint32 read = 5, total = 7;
    QByteArray cats = "kept", titles, descrs;
    store.ReadCategories(read, total, cats);
    EXPECT_EQ(read, 5);
    EXPECT_EQ(total, 7);
    EXPECT_EQ(cats, QByteArray("kept"));
    store.ReadSites(read, total, descrs, titles);
    // 5 from the start plus the two sites.
    EXPECT_EQ(read, 7);
    EXPECT_EQ(titles, QByteArray(" Title 1 Title 2"));

    // Without configuration nothing is found; a broken pattern is logged
    // once and matches nothing.
    TOdpDataStorage empty;
    QStringList log;
    empty.OnLog = [&](const QString &t) { log << t; };
    empty.SitesBegin = "(unclosed";
    empty.SetOdpPage(directoryPage(1, 1));
    EXPECT_TRUE(empty.CategoriesBlock().isEmpty());
    EXPECT_TRUE(empty.SitesBlock().isEmpty());
    EXPECT_EQ(log.size(), 1);
}

TEST(AnalysisOdp, ConfigurationFileRoundTrip)
{
    QTemporaryDir dir;
    TOdpDataStorage out;
    out.LoadFromText(authored());
    out.SetRoot(dir.path() + '/');
    out.SaveToDocFile("odpdata.cfg");
    TOdpDataStorage in;
    in.SetRoot(dir.path() + '/');
    ASSERT_TRUE(in.LoadFromDocFile("odpdata.cfg")) << in.LastDocError().toStdString();
    EXPECT_EQ(in.SitesNumExpr, out.SitesNumExpr);
    // A literal is compared too, since two equally empty stores would pass the comparison above.
    EXPECT_EQ(in.CatEndExr, QStringLiteral("</a>"));
    EXPECT_FALSE(in.LoadFromDocFile("missing.cfg"));
}
