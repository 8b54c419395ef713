// The engine on the data module: page rows and the site's id reserve.
#include "host/tracking/uDatasPages.h"

#include "tests/host/tracking/TrackingRows.h"

#include "host/datas/HostServices.h"
#include "platform/registry/Registry.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace zb::host;

namespace {

// The same root goes into SiteCoreKey when the reserve is written and into TDatasTrackingPages
// when it is used; with two different roots the engine would not find the ids set up here.
const QString kProjects = QStringLiteral("Software\\Zembra\\Projects");

// Takes one page from no tracking block to enabled and back. The engine changes a TLocalPage held
// in a variable, so WriteLocalRow has to follow each engine step before the dataset's fields are
// checked.
TEST(DatasPages, EnableAndDisableKeepPageRowsAndTheReserveInStep)
{
    QTemporaryDir dir;
    {
        // The inner scope destroys the QFile, which flushes and closes it, so the engine finds the
        // whole page on disk.
        QFile f(dir.filePath(QStringLiteral("index.html")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<body>\r\n</body>");
    }
    // An entry reads count:first:last, so 2:500:501 holds the two ids 500 and 501. It is in the
    // registry before the data module and the page storage are created.
    zb::platform::openRegKey(zb::platform::RegRoot::CurrentUser, SiteCoreKey(kProjects, QStringLiteral("7")), true)
        .writeString(QStringLiteral("ReservedIDs"), QStringLiteral("2:500:501"));
    THostSettings s = DefaultHostSettings();
    s.User.UserName = QStringLiteral("u");
    TDatas d(s);
    d.LoadPages();
    d.LoadLocal();
    TDatasTrackingPages pages(d, kProjects, QStringLiteral("7"));
    TTrackingEngine engine(pages, QStringLiteral("7"), dir.path());
    // Wrapping the first marker in QByteArray makes each + join bytes; a plain character pointer
    // and a literal cannot be added.
    engine.Template = QByteArray(TrackingBeginMarker) + "$SITE_ID$/$PAGE_ID$" + TrackingEndMarker;

    zb::dataset::DataSet &local = d.LocalCDS();
    TMasterLinkOff off(local);
    local.Append();
    local.FieldByName(QStringLiteral("SiteID"))->SetAsString(QStringLiteral("7"));
    local.FieldByName(QStringLiteral("FileName"))->SetAsString(QStringLiteral("/index.html"));
    local.Post();

    // ReadLocalRow and WriteLocalRow get only the dataset and so work on its current record, here
    // the one just posted. Moving the cursor between the two calls would write the result to
    // another row.
    TLocalPage row = ReadLocalRow(local);
    engine.AnalysePage(row);
    engine.EnablePage(row);
    WriteLocalRow(local, row);
    EXPECT_EQ(local.FieldByName(QStringLiteral("Script"))->AsInteger(), psEnabled);
    EXPECT_EQ(local.FieldByName(QStringLiteral("PageID"))->AsString(), QStringLiteral("500"));
    // Enabling takes the first reserved id, 500, and creates a page row with mark 0, not sent yet.
    // The reserve shrinks from 2:500:501 to 1:501:501.
    EXPECT_EQ(pages.SavedMark(QStringLiteral("7"), QStringLiteral("500")), 0);
    EXPECT_EQ(pages.Storage().Entries(), QStringList{QStringLiteral("1:501:501")});

    row = ReadLocalRow(local);
    engine.DisablePage(row);
    WriteLocalRow(local, row);
    EXPECT_EQ(local.FieldByName(QStringLiteral("Script"))->AsInteger(), psNoBlock);
    EXPECT_TRUE(local.FieldByName(QStringLiteral("PageID"))->AsString().isEmpty());
    // The mark -1 stands for no page row at all. A page with mark 0 is dropped outright instead of
    // waiting for deletion.
    EXPECT_EQ(pages.SavedMark(QStringLiteral("7"), QStringLiteral("500")), -1); // never sent: gone
    // Id 500 returns to the reserve: the one left plus the one given back makes 2.
    EXPECT_EQ(pages.Storage().ReservedCount(), 2);
}


// Appends one page row, with the numbers passed as text like the other values. Both saved and tag
// are int, so the compiler does not notice when a caller swaps them.
void addPage(TDatas &d, const char *site, const char *id, const char *alias, const char *groups, int saved, int tag)
{
    zb::host::testing::AppendRow(d.PagesCDS(), {{"SiteID", QLatin1String(site)},
                                                {"PageID", QLatin1String(id)},
                                                {"Alias", QLatin1String(alias)},
                                                {"Groups", QLatin1String(groups)},
                                                {"Saved", QString::number(saved)},
                                                {"Tag", QString::number(tag)}});
}

// ReadPageNames does two things checked here: it returns the names, and it fills them into the
// local rows, appending a row for each listed page that has none.
TEST(DatasPages, PagesWithoutALocalFileGetALocalRowForTheirNames)
{
    const auto datas = zb::host::testing::OpenTrackingDatas();
    TDatas &d = *datas;
    for (const auto &[id, name] : {std::pair{"g1", "News"}, std::pair{"g2", "Shop"}})
        zb::host::testing::AppendRow(d.PGroupsCDS(), {{"SiteID", QStringLiteral("7")}, {"ID", QLatin1String(id)},
                                                      {"Name", QLatin1String(name)}});
    AddLocalRows(d, QStringLiteral("7"), {QStringLiteral("/a.html")});
    {
        zb::dataset::DataSet &local = d.LocalCDS();
        // The block ends the life of off before the names are read. Setting PageID to 500 is what
        // ties the file /a.html to the page row added below.
        TMasterLinkOff off(local);
        ASSERT_TRUE(local.Locate(QStringLiteral("SiteID;FileName"), QVariantList{QStringLiteral("7"), QStringLiteral("/a.html")}));
        local.Edit();
        local.FieldByName(QStringLiteral("PageID"))->SetAsString(QStringLiteral("500"));
        local.Post();
    }
    // The group list is split at commas and trimmed, keeping the page's own order: g2 then g1, so
    // Shop comes before News. The alias matches the file name although the case differs.
    addPage(d, "7", "500", "/A.HTML", " g2 , g1", 1, 0); // the alias is the file name: shown empty
    // The empty middle part keeps its place, so nope lands in GID[2] and not in GID[1].
    addPage(d, "7", "501", "Gone", "g1,,nope", 2, 0);    // missing from the local copy
    addPage(d, "7", "502", "Theirs", "", 1, 1);          // added by another user
    addPage(d, "7", "503", "Deleted", "", 3, 0);         // waits to be deleted: no name
    addPage(d, "8", "504", "Other site", "", 1, 0);

    for (int pass = 0; pass < 2; ++pass) { // a second read appends nothing more
        const QList<TPageName> names = ReadPageNames(d, QStringLiteral("7"));
        // Five page rows less 503, waiting for deletion, and 504, of another site, leave three.
        // The check is an ASSERT because the loop below indexes names up to 2.
        ASSERT_EQ(names.size(), 3);
        struct Expected
        {
            const char *id, *file, *alias, *gid1, *gname1, *gname2, *gid3;
            int tag;
        } const expected[] = {
            {"500", "/a.html", "", "g2", "Shop", "News", "", 0},
            {"501", "", "Gone", "g1", "News", "", "nope", 0},
            {"502", "", "Theirs", "", "", "", "", 1},
        };
        zb::dataset::DataSet &local = d.LocalCDS();
        TMasterLinkOff off(local);
        int rows = 0;
        local.First();
        while (!local.Eof()) {
            ++rows;
            local.Next();
        }
        // One row for the file plus one each for 501 and 502. Appending again in the second pass
        // would give 5.
        EXPECT_EQ(rows, 3);
        for (int i = 0; i < 3; ++i) {
            const Expected &e = expected[i];
            const TPageName &n = names[i];
            EXPECT_EQ(n.PageID, QLatin1String(e.id));
            EXPECT_EQ(n.FileName, QLatin1String(e.file)) << e.id;
            EXPECT_EQ(n.Alias, QLatin1String(e.alias)) << e.id;
            EXPECT_EQ(n.GID[0], QLatin1String(e.gid1)) << e.id;
            EXPECT_EQ(n.GName[0], QLatin1String(e.gname1)) << e.id;
            EXPECT_EQ(n.GName[1], QLatin1String(e.gname2)) << e.id;
            EXPECT_EQ(n.GID[2], QLatin1String(e.gid3)) << e.id;
            EXPECT_TRUE(n.GName[2].isEmpty()) << e.id; // "nope" is no group of the site
            EXPECT_EQ(n.Tag, e.tag) << e.id;

            // Locate also makes the found row current for the field checks that follow, so a miss
            // has to stop the test.
            ASSERT_TRUE(local.Locate(QStringLiteral("SiteID;PageID"), QVariantList{QStringLiteral("7"), QLatin1String(e.id)}))
                << e.id;
            EXPECT_EQ(local.FieldByName(QStringLiteral("FileName"))->AsString(), QLatin1String(e.file));
            EXPECT_EQ(local.FieldByName(QStringLiteral("Alias"))->AsString(), QLatin1String(e.alias));
            EXPECT_EQ(local.FieldByName(QStringLiteral("GID1"))->AsString(), QLatin1String(e.gid1));
            EXPECT_EQ(local.FieldByName(QStringLiteral("GName1"))->AsString(), QLatin1String(e.gname1));
            EXPECT_EQ(local.FieldByName(QStringLiteral("Tag"))->AsInteger(), e.tag);
            // An empty file string marks the rows that ReadPageNames appended itself; they count
            // as enabled though no file is known.
            if (*e.file == 0) {
                EXPECT_EQ(local.FieldByName(QStringLiteral("Script"))->AsInteger(), psEnabled) << e.id;
            }
        }
    }
    // Filling the names is no edit: the page rows keep their saved marks.
    for (const auto &[id, saved] : {std::pair{"500", 1}, std::pair{"501", 2}, std::pair{"502", 1}})
        EXPECT_EQ(TDatasTrackingPages(d, kProjects, QStringLiteral("7")).SavedMark(QStringLiteral("7"), QLatin1String(id)), saved)
            << id;
    // The Pages page lists only the rows with a file.
    EXPECT_EQ(SiteLocalRows(d, QStringLiteral("7")).size(), 1);
}

} // namespace
