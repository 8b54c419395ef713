// The table, its cursor, indexes, search, filters, links and computed fields.
#include "platform/dataset/DataSet.h"

#include <gtest/gtest.h>

using namespace zb::dataset;

namespace {

// ID, NAME, GRP: five rows in natural order 3,1,4,5,2.
void makePeople(DataSet &ds)
{
    // ID is required, so a post that leaves it null throws; every row appended here supplies one.
    ds.FieldDefs().Add("ID", ftInteger, 0, true);
    ds.FieldDefs().Add("NAME", ftString, 10);
    ds.FieldDefs().Add("GRP", ftString, 5);
    ds.CreateDataSet();
    // The IDs are out of order, so natural order cannot pass for an ID order. The mixed letter
    // case matters too: a plain code order of the names would give 1, 5, 2, 3, 4, while the folded
    // order gives 1, 2, 3, 4, 5.
    const QList<QVariantList> rows = {
        {3, "carol", "b"}, {1, "Alice", "a"}, {4, "dave", "b"}, {5, "Eve", "a"}, {2, "bob", "a"}};
    for (const QVariantList &r : rows)
        ds.AppendRecord(r);
}

// Walks the cursor through the current view, so the list shows the effect of the active index,
// filter and master link together. It leaves the cursor at Eof, so a caller that needs a position
// must move again afterwards.
QList<int> ids(DataSet &ds)
{
    QList<int> out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out.append(ds.FieldByName("ID")->AsInteger());
    return out;
}

} // namespace

TEST(DataSet, EditingNavigationAndFieldRules)
{
    DataSet ds;
    ds.FieldDefs().Add("ID", ftAutoInc);
    ds.FieldDefs().Add("Name", ftString, 5, true);
    ds.FieldDefs().Add("Small", ftSmallint);
    ds.CreateDataSet();
    // An empty open table is at both ends at once, and its record number is 0 because real records
    // count from 1.
    EXPECT_TRUE(ds.Eof());
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.RecNo(), 0);

    ds.Append();
    EXPECT_THROW(ds.Post(), EDatabaseError); // required Name
    // The failed post left the insert open, so the same record goes on being filled without
    // another Append. The field is found although its name is given in other letter case.
    ds.FieldByName("name")->SetAsString("abcdefgh");
    // 40000 is above 32767, the largest 16-bit signed value. Both refused values leave Small
    // untouched, which is why it still reads null after the post.
    EXPECT_THROW(ds.FieldByName("Small")->SetAsInteger(40000), EDatabaseError);
    EXPECT_THROW(ds.FieldByName("Small")->SetAsString("x1"), EDatabaseError);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "abcde"); // cut to size
    // The number is 1 although Post was called twice: the failed call used none up.
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
    EXPECT_TRUE(ds.FieldByName("Small")->IsNull());
    EXPECT_THROW(ds.FieldByName("Name")->SetAsString("x"), EDatabaseError); // not in edit mode
    EXPECT_THROW(ds.FieldByName("Nope"), EDatabaseError);

    // Values are given in field order. The null in first place lets the table number the record,
    // and Small, left out at the end, is not required.
    ds.AppendRecord({QVariant(), "b"});
    ds.AppendRecord({QVariant(), "c"});
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);

    // Insert goes before the current record in natural order.
    ds.First();
    // Next puts the cursor on "b", so the insert lands between "abcde" and "b".
    ds.Next();
    ds.Insert();
    ds.FieldByName("Name")->SetAsString("ins");
    ds.Post();
    QStringList names;
    for (ds.First(); !ds.Eof(); ds.Next())
        names << ds.FieldByName("Name")->AsString();
    EXPECT_EQ(names, QStringList({"abcde", "ins", "b", "c"}));
    // Running off the end sets Eof, but the cursor still stands on record 4. Prior therefore goes
    // to record 3, not back to the last one.
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 4);
    ds.Prior();
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 3);

    // Moving while editing posts a modified record; Cancel drops edits.
    ds.First();
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("x");
    // Next leaves the edited record and so posts it without a call to Post; First comes back to
    // read the stored value.
    ds.Next();
    ds.First();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "x");
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("y");
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "x");

    // Delete keeps the position; the last record falls back.
    ds.SetRecNo(2);
    ds.Delete();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "b");
    ds.Last();
    ds.Delete();
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "b");
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.EmptyDataSet();
    EXPECT_TRUE(ds.IsEmpty());
    // The numbers 1 to 4 went to the three appends and the insert. Emptying the table does not
    // reset the counter, so this row gets 5.
    ds.AppendRecord({QVariant(), "n"});
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 5); // AutoInc never reuses
}

TEST(DataSet, IndexesOrderAndKeepTheCurrentRecord)
{
    DataSet ds;
    makePeople(ds);
    EXPECT_EQ(ids(ds), QList<int>({3, 1, 4, 5, 2}));
    ds.SetIndexFieldNames("ID");
    EXPECT_EQ(ids(ds), QList<int>({1, 2, 3, 4, 5}));
    // Names sort with letter case folded; ties by exact text.
    ds.SetIndexFieldNames("NAME");
    EXPECT_EQ(ids(ds), QList<int>({1, 2, 3, 4, 5}));
    // The last argument names the key fields that run downwards. GRP still rises, so group a comes
    // first as 5, 2, 1 and then group b as 4, 3.
    ds.AddIndex("ByGrpDesc", "GRP;ID", {}, "ID");
    ds.AddIndex("Down", "NAME", ixDescending | ixCaseInsensitive);
    ds.SetIndexName("ByGrpDesc");
    EXPECT_EQ(ids(ds), QList<int>({5, 2, 1, 4, 3}));
    ds.SetIndexName("Down");
    EXPECT_EQ(ids(ds), QList<int>({5, 4, 3, 2, 1}));
    // The cursor is put on ID 2 before the index is dropped. It must stay on that record, which is
    // the fifth in natural order 3, 1, 4, 5, 2.
    ASSERT_TRUE(ds.Locate("ID", 2));
    ds.SetIndexName("");
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(ds.RecNo(), 5);
    EXPECT_THROW(ds.SetIndexName("Missing"), EDatabaseError);
    EXPECT_THROW(ds.SetIndexFieldNames("Missing"), EDatabaseError);

    // An edit moves the record to its new place in the order.
    ds.SetIndexFieldNames("ID");
    ASSERT_TRUE(ds.Locate("ID", 1));
    ds.Edit();
    // ID 1 was first in the order; as 9 it becomes the last of five, and the cursor goes along
    // with it.
    ds.FieldByName("ID")->SetAsInteger(9);
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 5);
    EXPECT_EQ(ids(ds), QList<int>({2, 3, 4, 5, 9}));

    // This index is not selected as the order, yet its uniqueness is checked by every post that
    // follows.
    ds.AddIndex("Pk", "ID", ixPrimary | ixUnique);
    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(4);
    EXPECT_THROW(ds.Post(), EDatabaseError);
    // The refused post leaves the insert open with the duplicate key in it; Cancel drops it before
    // the cursor is moved.
    ds.Cancel();
    ASSERT_TRUE(ds.Locate("ID", 4));
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("same key");
    EXPECT_NO_THROW(ds.Post()); // the record itself is no violation
}

TEST(DataSet, LocateLookupAndFindKey)
{
    DataSet ds;
    makePeople(ds);
    struct Case
    {
        const char *fields;
        // One plain value for a single field, or a list with one value for each field named in
        // fields.
        QVariant values;
        LocateOptions options;
        // Field names for the order, or an empty string for natural order.
        const char *index;
        // An empty string also switches filtering off for the case.
        const char *filter;
        int expectedId; // 0: not found
    } cases[] = {
        {"ID", 4, {}, "", "", 4},
        {"NAME", "alice", {}, "", "", 0},
        {"NAME", "alice", loCaseInsensitive, "", "", 1},
        {"NAME", "ALI", loCaseInsensitive | loPartialKey, "NAME", "", 1},
        {"NAME", "Ali", loPartialKey, "", "", 1},
        {"NAME", "ali", loPartialKey, "", "", 0},
        {"GRP;NAME", QVariantList{"a", "BOB"}, loCaseInsensitive, "", "", 2},
        {"GRP;NAME", QVariantList{"a", "BOB"}, {}, "GRP;NAME", "", 0},
        {"GRP", "a", {}, "", "", 1},          // first in natural order
        {"GRP", "a", {}, "ID", "", 1},        // first in index order
        {"GRP", "a", {}, "NAME", "ID > 1", 2}, // first visible in filtered order
        {"GRP", "b", {}, "", "ID > 4", 0},
        {"ID", "5", {}, "ID", "", 5},         // key converted to the field's type
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fields) + " " + c.values.toString().toStdString() + " " + c.filter);
        // Index, filter and filter switch are all set again for each case, so nothing carries over
        // from the one before.
        ds.SetIndexFieldNames(c.index);
        ds.SetFilter(c.filter);
        ds.SetFiltered(*c.filter != 0);
        // Starting on the last visible record shows that the search begins at the top and not at
        // the cursor. For GRP "a" in natural order the cursor already stands on a match, ID 2, yet
        // ID 1 must be found.
        ds.Last();
        const int before = ds.FieldByName("ID")->AsInteger();
        const bool found = ds.Locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, c.expectedId != 0);
        // A search that finds nothing must leave the cursor where it was.
        EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), found ? c.expectedId : before);
    }
    ds.SetFiltered(false);
    ds.SetIndexFieldNames("");
    ds.First();
    EXPECT_EQ(ds.Lookup("ID", 5, "NAME").toString(), "Eve");
    // Several result fields come back as a list in the order they were named; a single one comes
    // back as a plain value.
    EXPECT_EQ(ds.Lookup("NAME;GRP", QVariantList{"dave", "b"}, "ID;NAME").toList(), QVariantList({4, "dave"}));
    // No match gives an invalid QVariant and not an error.
    EXPECT_FALSE(ds.Lookup("ID", 42, "NAME").isValid());
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3); // Lookup does not move

    ds.SetIndexFieldNames("GRP;ID");
    // The key values are matched with the index fields from the left, so a shorter list such as
    // {"c"} tests GRP alone.
    EXPECT_TRUE(ds.FindKey({"b", 4}));
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "dave");
    EXPECT_FALSE(ds.FindKey({"c"}));
    // The order is a1, a2, a5, b3, b4. The first entry not below (a, 3) is a5; for "z", past every
    // key, the cursor ends on the last record, b4.
    ds.FindNearest({"a", 3});
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 5);
    ds.FindNearest({"z"});
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 4);
}

TEST(DataSet, FilterExpressions)
{
    DataSet ds;
    makePeople(ds);
    ds.FieldDefs();
    // With this order each expected list below can be written in rising ID.
    ds.SetIndexFieldNames("ID");
    struct Case
    {
        const char *expr;
        // The IDs left visible. A star at the end of a quoted text matches any rest, so <> 'b*'
        // drops only bob; a doubled quote inside a text stands for one quote; and ID <= 1.5
        // compares the integer with the fraction, leaving 1.
        QList<int> ids;
    } cases[] = {
        {"ID = 5", {5}},
        {"ID=5 and NAME='Eve'", {5}},
        {"ID = 5 and NAME = 'eve'", {}},
        {"ID >= 2 and ID < 4 or GRP = 'b'", {2, 3, 4}},
        {"not (GRP = 'a')", {3, 4}},
        {"NAME <> 'b*'", {1, 3, 4, 5}},
        {"NAME = 'B*'", {}},
        {"GRP=a", {1, 2, 5}}, // a bare word that names no field is text
        {"[NAME] = 'it''s' or ID <> 1 and ID <> 2 and ID <> 3", {4, 5}},
        {"NAME is not null and GRP is null", {}},
        {"ID > -1 and (ID <= 1.5)", {1}},
    };
    // Filtering stays on through the loop, so each SetFilter takes effect at once without being
    // switched again.
    ds.SetFiltered(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expr);
        ds.SetFilter(c.expr);
        EXPECT_EQ(ids(ds), c.ids);
        // RecordCount counts the visible records, not the rows stored.
        EXPECT_EQ(ds.RecordCount(), c.ids.size());
    }
    ds.SetFilterOptions(foCaseInsensitive);
    ds.SetFilter("NAME = 'B*' or NAME = 'EVE'");
    EXPECT_EQ(ids(ds), QList<int>({2, 5}));
    // This replaces the earlier option and does not add to it. The star is now an ordinary
    // character, and no name is literally "b*".
    ds.SetFilterOptions(foNoPartialCompare);
    ds.SetFilter("NAME = 'b*'");
    EXPECT_EQ(ids(ds), QList<int>({}));
    // The text is parsed when it is set, so the error comes from SetFilter and not from a later
    // move. A bare word is taken as text on the right of an operator, but on the left it must name
    // a field.
    for (const char *bad : {"ID = ", "(ID = 1", "NAME = 'open", "ID = 1 and", "Missing = 1", "ID @ 1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ds.SetFilter(bad), EDatabaseError);
    }
    ds.SetFilter("");
    EXPECT_EQ(ds.RecordCount(), 5);
    // A record callback set on a filtered dataset applies at once.
    ds.OnFilterRecord = [](DataSet &d, bool &accept) { accept = d.FieldByName("ID")->AsInteger() % 2 == 0; };
    EXPECT_EQ(ids(ds), QList<int>({2, 4}));
    // A record posted out of the filter leaves the view.
    ds.First();
    ds.Edit();
    ds.FieldByName("ID")->SetAsInteger(7);
    ds.Post();
    EXPECT_EQ(ids(ds), QList<int>({4}));
    // Switching filtering off disables the callback as well as the expression, so the record that
    // became 7 is counted again.
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 5);
}

TEST(DataSet, MasterDetailFollowsTheMaster)
{
    DataSet groups, people;
    groups.FieldDefs().Add("GRP", ftString, 5);
    groups.CreateDataSet();
    groups.AppendRecord({"a"});
    groups.AppendRecord({"b"});
    groups.AppendRecord({"c"});
    // The appends left the master on "c"; it has to stand on "a" before the link is made for the
    // first expected list to hold.
    groups.First();
    makePeople(people);
    DataSource src(&groups);
    int changes = 0;
    src.OnDataChange = [&](DataSource &, Field *) { ++changes; };
    // The leading index field is the one that pairs with the master's GRP; ID then orders the
    // people within a group.
    people.SetIndexFieldNames("GRP;ID");
    people.SetMasterFields("GRP");
    people.SetMasterSource(&src);
    EXPECT_EQ(ids(people), QList<int>({1, 2, 5}));
    groups.Next();
    EXPECT_GT(changes, 0);
    EXPECT_EQ(ids(people), QList<int>({3, 4}));
    groups.Next();
    EXPECT_TRUE(people.IsEmpty());
    // The detail view is empty here, yet the new record gets "c" in GRP and so stays visible after
    // its post.
    people.Append(); // new records take the master's value
    people.FieldByName("ID")->SetAsInteger(6);
    people.Post();
    EXPECT_EQ(people.FieldByName("GRP")->AsString(), "c");
    EXPECT_EQ(people.RecordCount(), 1);
    // Without an index the link fields are matched by name.
    people.SetIndexFieldNames("");
    groups.First();
    EXPECT_EQ(ids(people), QList<int>({1, 5, 2}));
    // Unlinked, the table shows all its rows: the five original people and the one added under
    // "c".
    people.SetMasterSource(nullptr);
    EXPECT_EQ(people.RecordCount(), 6);
}

TEST(DataSet, CalculatedLookupAndInternalFields)
{
    DataSet groups;
    groups.FieldDefs().Add("ID", ftString, 5);
    groups.FieldDefs().Add("Title", ftString, 20);
    groups.CreateDataSet();
    groups.AppendRecord({"a", "Group A"});
    groups.AppendRecord({"b", "Group B"});

    DataSet ds;
    ds.FieldDefs().Add("ID", ftInteger);
    ds.FieldDefs().Add("NAME", ftString, 10);
    ds.FieldDefs().Add("GRP", ftString, 5);
    Field *no = ds.AddCalcField("No", ftInteger);
    // GRP of this table is searched for in the ID field of groups, and the Title found there
    // becomes the value.
    Field *look = ds.AddLookupField("GroupTitle", ftString, 20, "GRP", &groups, "ID", "Title");
    Field *sel = ds.AddInternalCalcField("Selected", ftBoolean);
    int calcCalls = 0;
    ds.OnCalcFields = [&](DataSet &d) {
        ++calcCalls;
        // The number comes from the position and not from the row, so it has to be worked out anew
        // whenever the order changes.
        d.FieldByName("No")->SetAsInteger(d.RecNo());
    };
    ds.CreateDataSet();
    // Only the three stored fields take values here; the calculated, lookup and internal ones are
    // not counted.
    ds.AppendRecord({2, "b", "b"});
    ds.AppendRecord({1, "a", "a"});
    ds.SetIndexFieldNames("ID");
    ds.First();
    EXPECT_EQ(no->AsInteger(), 1);
    EXPECT_THROW(ds.SetIndexFieldNames("NAME DESC"), EDatabaseError); // no such field: the order stays
    EXPECT_EQ(no->AsInteger(), 1);
    ds.AddIndex("Down", "ID", ixDescending);
    ds.SetIndexName("Down");
    // The cursor is still on ID 1, which the descending order makes the second record.
    EXPECT_EQ(no->AsInteger(), 2); // the number follows the order
    ds.SetIndexFieldNames("ID");
    EXPECT_EQ(no->AsInteger(), 1);
    EXPECT_EQ(look->AsString(), "Group A");
    // The row index counts from zero, so 1 means the second record, ID 2, while the cursor stands
    // on ID 1.
    EXPECT_EQ(ds.RecordText(1, no), "2");
    EXPECT_EQ(ds.RecordText(1, look), "Group B");
    EXPECT_THROW(no->SetAsInteger(5), EDatabaseError);

    // Setting a lookup field sets its key fields.
    ds.Edit();
    // The text is looked up among the titles in groups, and the key found with it, "b", is written
    // to GRP.
    look->SetAsString("Group B");
    EXPECT_EQ(ds.FieldByName("GRP")->AsString(), "b");
    // An internal field can be set by hand during an edit and keeps its value through the post,
    // unlike the calculated field, which refuses a value.
    sel->SetAsBoolean(true);
    ds.Post();
    EXPECT_TRUE(sel->AsBoolean());
    EXPECT_GT(calcCalls, 0);

    // Internal fields stay out of packets and come back empty; field
    // objects and their handlers survive a reload.
    bool changed = false;
    ds.FieldByName("NAME")->OnChange = [&](Field &) { changed = true; };
    Field *name = ds.FieldByName("NAME");
    const QByteArray packet = ds.SaveToBytes();
    ds.LoadFromBytes(packet);
    EXPECT_EQ(ds.FieldByName("NAME"), name);
    EXPECT_EQ(ds.FieldByName("Selected"), sel);
    EXPECT_TRUE(sel->IsNull());
    // Three stored fields plus the calculated, the lookup and the internal one: the reload neither
    // loses nor doubles any.
    EXPECT_EQ(ds.FieldCount(), 6);
    ds.First();
    ds.Edit();
    name->SetAsString("z");
    EXPECT_TRUE(changed);
    ds.Cancel();
}

TEST(DataSet, TextDisplayAndHandlers)
{
    DataSet ds;
    ds.FieldDefs().Add("Count", ftInteger);
    ds.FieldDefs().Add("When", ftDateTime);
    ds.FieldDefs().Add("File", ftString, 20);
    ds.CreateDataSet();
    ds.AppendRecord({1234567, QDateTime(QDate(2003, 1, 15), QTime(8, 5, 9, 123)), ""});
    Field *count = ds.FieldByName("Count");
    count->DisplayFormat = "###,###,###,###";
    // The format applies to the display text alone; Text stays plain digits.
    EXPECT_EQ(count->DisplayText(), "1,234,567");
    EXPECT_EQ(count->Text(), "1234567");
    EXPECT_EQ(ds.FieldByName("When")->AsString(), "2003-01-15 08:05:09.123");
    // The milliseconds must survive the way into the field and back, or this comparison fails.
    EXPECT_EQ(ds.FieldByName("When")->AsQDateTime(), QDateTime(QDate(2003, 1, 15), QTime(8, 5, 9, 123)));
    ds.FieldByName("File")->OnGetText = [](Field &f, QString &text, bool) {
        // The handler reads the raw value through AsString and sets text only when that is blank;
        // otherwise the text passed in stands.
        if (f.AsString().trimmed().isEmpty())
            text = "Missing from the local copy";
    };
    EXPECT_EQ(ds.FieldByName("File")->DisplayText(), "Missing from the local copy");
    ds.Edit();
    // For a number field empty text means null, not zero.
    count->SetText("");
    EXPECT_TRUE(count->IsNull());
    ds.Post();
}

TEST(DataSet, BookmarksAndClonesShareRows)
{
    DataSet ds;
    makePeople(ds);
    ASSERT_TRUE(ds.Locate("ID", 4));
    const Bookmark bm = ds.GetBookmark();
    ds.First();
    ds.GotoBookmark(bm);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 4);

    DataSet clone;
    // The clone works on the same rows but has its own cursor and its own indexes, so ordering it
    // leaves ds as it was.
    clone.CloneCursor(ds, true);
    clone.AddIndex("IdxSID", "ID", ixPrimary);
    clone.SetIndexName("IdxSID");
    EXPECT_EQ(ids(clone), QList<int>({1, 2, 3, 4, 5}));
    ds.AppendRecord({0, "zed", "c"});
    EXPECT_EQ(clone.RecordCount(), 6);
    // The row was added through ds with ID 0, so it must already be first in the clone's ID order.
    clone.First();
    EXPECT_EQ(clone.FieldByName("NAME")->AsString(), "zed");
    ASSERT_TRUE(clone.Locate("ID", 4));
    // The delete removes the shared row itself, so the bookmark that ds took on ID 4 no longer
    // leads anywhere.
    clone.Delete();
    EXPECT_FALSE(ds.BookmarkValid(bm));
    EXPECT_THROW(ds.GotoBookmark(bm), EDatabaseError);
    EXPECT_EQ(ds.RecordCount(), 5);
    ds.Close();
    EXPECT_EQ(clone.RecordCount(), 5); // the clone keeps the rows alive
    EXPECT_THROW(ds.First(), EDatabaseError);
}

TEST(DataSet, RangesAndResetOfAMemoryTable)
{
    DataSet ds;
    ds.FieldDefs().Add("Min", ftInteger);
    ds.AddCalcField("Aver", ftInteger);
    ds.CreateDataSet();
    Field *min = ds.FieldByName("Min");
    // MinValue stays 0, so the range becomes 0 to 1.
    min->MaxValue = 1;
    ds.Append();
    min->SetAsInteger(1);
    try {
        min->SetAsInteger(2);
        ADD_FAILURE() << "no range error";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.message(), "'2' is not a valid value for field 'Min'. The allowed range is 0 to 1");
    }
    EXPECT_EQ(min->AsInteger(), 1);
    // With both bounds at 0 no range is checked, so 1000 is accepted.
    min->MaxValue = 0; // no range
    min->SetAsInteger(1000);
    ds.Post();
    // The fields cannot be cleared while the table is open; after Close the same call works.
    EXPECT_THROW(ds.ClearFields(), EDatabaseError);
    ds.Close();
    ds.ClearFields();
    EXPECT_EQ(ds.FieldCount(), 0);
    EXPECT_THROW(ds.Open(), EDatabaseError);
    // The unknown type is accepted as a definition and refused only when the table is created.
    ds.FieldDefs().Add("Other", ftUnknown);
    EXPECT_THROW(ds.CreateDataSet(), EDatabaseError);
}
