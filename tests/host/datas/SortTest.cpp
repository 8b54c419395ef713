/*
 * Checks how grid titles with sort markers turn into an index on a dataset. Pages fills a small
 * dataset, SortDataSetByTitles sorts it and returns the chosen field names joined by semicolons,
 * and order() walks the rows to show the resulting sequence. AddSortField tells which real field
 * stands in for a calculated column; it takes no dataset, so its entries are not tied to one Pages
 * object.
 */
#include "host/datas/uSortCDS.h"

#include "platform/dataset/Field.h"

#include <gtest/gtest.h>

using namespace zb::host;
using namespace zb::dataset;

namespace {

// Pages of two sites: a detail dataset over SiteID with a calculated title.
struct Pages
{
    DataSet ds{QStringLiteral("Pages")};
    Pages()
    {
        ds.FieldDefs().Add(QStringLiteral("SiteID"), FieldType::Integer);
        ds.FieldDefs().Add(QStringLiteral("Name"), FieldType::String, 20);
        ds.FieldDefs().Add(QStringLiteral("Hits"), FieldType::Integer);
        ds.AddCalcField(QStringLiteral("Title"), FieldType::String, 20);
        ds.AddCalcField(QStringLiteral("Unmapped"), FieldType::String, 20);
        ds.CreateDataSet();
        // Two rows share 7 hits, so that a second sort field has a tie to settle.
        const struct { int site; const char *name; int hits; } rows[] = {
            {2, "b", 5}, {1, "c", 7}, {1, "a", 7}, {2, "a", 1}, {1, "b", 9}};
        for (const auto &r : rows) {
            ds.Append();
            ds.FieldByName(QStringLiteral("SiteID"))->SetAsInteger(r.site);
            ds.FieldByName(QStringLiteral("Name"))->SetAsString(QLatin1String(r.name));
            ds.FieldByName(QStringLiteral("Hits"))->SetAsInteger(r.hits);
            ds.Post();
        }
    }
    // Moves the dataset's cursor and leaves it at the end.
    QString order()
    {
        QString out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out += ds.FieldByName(QStringLiteral("SiteID"))->AsString() + ds.FieldByName(QStringLiteral("Name"))->AsString()
                + QLatin1Char(' ');
        return out.trimmed();
    }
};

} // namespace

// smUp sorts descending and smDown ascending. Hits run 9, 7, 7, 5, 1, and the tie at 7 is settled
// by Name upwards, giving 1a before 1c.
TEST(SortByTitles, MarkersGiveOrderAndDirection)
{
    Pages p;
    AddSortField(QStringLiteral("Title"), QStringLiteral("Name"));
    AddSortField(QStringLiteral("Title"), QStringLiteral("Hits")); // a duplicate name is ignored
    EXPECT_EQ(SortDataSetByTitles(p.ds, {{QStringLiteral("Hits"), TSortMarker::smUp}, {QStringLiteral("Title"), TSortMarker::smDown}}),
              QStringLiteral("Hits;Name"));
    EXPECT_EQ(p.order(), QStringLiteral("1b 1a 1c 2b 2a"));
    // a calculated column without a map entry is left out; sorting again replaces the index
    EXPECT_EQ(SortDataSetByTitles(p.ds, {{QStringLiteral("Unmapped"), TSortMarker::smDown}, {QStringLiteral("Name"), TSortMarker::smUp}}),
              QStringLiteral("Name"));
    EXPECT_EQ(p.ds.IndexName(), QStringLiteral("SortIndexEh"));
    // Just the first row is compared, because c occurs once while a and b tie.
    EXPECT_EQ(p.order().left(2), QStringLiteral("1c")); // names descending
}

// SiteID leads the index although no title asked for it.
TEST(SortByTitles, DetailKeepsItsMasterFieldsFirst)
{
    Pages p;
    p.ds.SetMasterFields(QStringLiteral("SiteID"));
    EXPECT_EQ(SortDataSetByTitles(p.ds, {{QStringLiteral("Name"), TSortMarker::smUp}}), QStringLiteral("SiteID;Name"));
}
