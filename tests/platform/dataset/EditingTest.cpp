// The edit buffer: what the typed setters store for every field type, what
// a post writes, what a failed post or a refused value leaves behind, the
// events of a field write, and tables that grow by many appends.
#include "platform/dataset/DataSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using namespace zb::dataset;

namespace {

// Outcome of setting field F of a new row: the error text, or the value read
// back after the post and the binary packet of the table.
struct Outcome
{
    // Empty when the setter was accepted. When it is not, value and packet stay empty, because
    // nothing was posted.
    QString error;
    QVariant value;
    QByteArray packet;
};

// Each call builds its own table, so no case can affect another. Only errors from the setter are
// caught and returned; an error from Post leaves the function and fails the test.
Outcome setAndPost(FieldType type, int size, const std::function<void(Field &)> &set)
{
    DataSet ds;
    ds.FieldDefs().Add("K", ftInteger);
    ds.FieldDefs().Add("F", type, size);
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName("K")->SetAsInteger(1);
    Outcome out;
    try {
        set(*ds.FieldByName("F"));
    } catch (const EDatabaseError &e) {
        out.error = e.message();
        // A refused value leaves the insert open, so it is dropped before the table goes out of
        // scope.
        ds.Cancel();
        return out;
    }
    ds.Post();
    out.value = ds.FieldByName("F")->Value();
    out.packet = ds.SaveToBytes();
    return out;
}

struct SetterCase
{
    const char *name;
    FieldType type;
    int size;
    // Sets the value through the setter under test; the next member holds what SetValue gets for
    // the same result.
    std::function<void(Field &)> typed;
    QVariant general;                 // the same value given to SetValue
    // Left empty, the two ways of setting are only compared with each other. An expected null is
    // something else: a present optional that holds an invalid QVariant.
    std::optional<QVariant> expected; // the value read back, when not an error
    QString error;                    // the error text, when one is expected
};

// Gives the expected column a present but null value; {} in that place would mean that no value is
// expected at all.
QVariant nullValue() { return QVariant(); }

// Compares read-back values, NaN equal to NaN.
bool sameValue(const QVariant &a, const QVariant &b)
{
    // NaN is unequal to itself, so this pair has to be caught before the general comparison.
    if (a.metaType().id() == QMetaType::Double && b.metaType().id() == QMetaType::Double
        && std::isnan(a.toDouble()) && std::isnan(b.toDouble()))
        return true;
    // Types are compared as well as values, because QVariant compares numbers of different types
    // by value: 3 and 3.0 would pass as equal, though one is an integer and the other a double.
    return a.isValid() == b.isValid() && a.metaType() == b.metaType() && a == b;
}

// Counts the FieldChange events of one field.
struct FieldEvents : DataLink
{
    Field *field = nullptr;
    int changes = 0;
    void dataEvent(DataSet &, DataEvent event, Field *f) override
    {
        // The event comes for whichever field was written, so writes to other fields must be
        // sorted out here.
        if (event == DataEvent::FieldChange && f == field)
            ++changes;
    }
};

// A row of every stored type; Note and Small left null.
void makeEveryType(DataSet &ds)
{
    // ID gets no value from fillEveryType; the table numbers it at the post.
    ds.FieldDefs().Add("ID", ftAutoInc);
    // The one required field; clearing it is how a test makes a post fail.
    ds.FieldDefs().Add("Name", ftString, 8, true);
    ds.FieldDefs().Add("Wide", ftWideString, 8);
    ds.FieldDefs().Add("Small", ftSmallint);
    ds.FieldDefs().Add("Count", ftInteger);
    ds.FieldDefs().Add("Unsigned", ftWord);
    ds.FieldDefs().Add("Big", ftLargeint);
    ds.FieldDefs().Add("On", ftBoolean);
    ds.FieldDefs().Add("Score", ftFloat);
    ds.FieldDefs().Add("Price", ftCurrency);
    ds.FieldDefs().Add("Exact", ftBCD, 4);
    ds.FieldDefs().Add("Day", ftDate);
    ds.FieldDefs().Add("At", ftTime);
    ds.FieldDefs().Add("When", ftDateTime);
    ds.FieldDefs().Add("Note", ftMemo);
    ds.FieldDefs().Add("Text", ftWideMemo);
    ds.FieldDefs().Add("Data", ftBlob);
    ds.CreateDataSet();
}

void fillEveryType(DataSet &ds, int i)
{
    // The dataset must already be in insert or edit mode. Most values depend on i so that rows can
    // be told apart: for i = 2 Count is -2, Score 0.5, Price 2.5 and Day 40002. These fractions
    // are exact in binary, so they read back without rounding.
    ds.FieldByName("Name")->SetAsString(QStringLiteral("row %1").arg(i));
    ds.FieldByName("Wide")->SetAsString(QStringLiteral("\u017elu\u0165 %1").arg(i));
    ds.FieldByName("Count")->SetAsInteger(-i);
    ds.FieldByName("Unsigned")->SetAsInteger(i);
    // The cast comes before the shift, since shifting a 32-bit int by 40 is undefined.
    ds.FieldByName("Big")->SetAsLargeInt(qint64(i) << 40);
    ds.FieldByName("On")->SetAsBoolean(i % 2 == 0);
    ds.FieldByName("Score")->SetAsFloat(i / 4.0);
    ds.FieldByName("Price")->SetAsCurrency(i * 1.25);
    ds.FieldByName("Exact")->SetAsFloat(0.5);
    ds.FieldByName("Day")->SetAsDateTime(40000 + i);
    // The fraction is the part of the day, so 0.25 is six in the morning, and the .5 in the next
    // value is noon.
    ds.FieldByName("At")->SetAsDateTime(0.25);
    ds.FieldByName("When")->SetAsDateTime(40000.5 + i);
    ds.FieldByName("Text")->SetAsString(QString(70, QLatin1Char('t')));
    // The length is given because the first byte is zero; without it the literal would be read as
    // an empty string.
    ds.FieldByName("Data")->SetAsBytes(QByteArray("\x00\x01\xFF", 3));
}

// Returns an empty string when nothing is thrown, so comparing the result with a message also
// fails if the error does not come. Exceptions of other types pass through.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const EDatabaseError &e) {
        return e.message();
    }
    return {};
}

} // namespace

TEST(Editing, TypedSettersStoreWhatSetValueStores)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The character between "ab" and "cd" takes two UTF-16 units, at places 3 and 4. A size of 3
    // therefore cuts between them; for that case no value is expected, only that both ways of
    // setting agree.
    const QString smile = QStringLiteral("ab\U0001F600cd");
    // Each row gives the typed call, the same value for SetValue, and the value or the error to
    // expect. Some results are less obvious: 2.5 rounds up to 3, the time of -1.25 is the bare
    // fraction 0.25 and not 0.75, and a string size counts characters and not bytes. Empty text is
    // null for an integer, but an empty value for a string or a blob.
    const QList<SetterCase> cases = {
        {"integer", ftInteger, 0, [](Field &f) { f.SetAsInteger(-7); }, -7, QVariant(-7), {}},
        {"integer from a large one", ftInteger, 0, [](Field &f) { f.SetAsLargeInt(qint64(1) << 40); },
         QVariant::fromValue<qlonglong>(qint64(1) << 40), {}, "Value '1099511627776' out of bounds"},
        {"integer rounds a float", ftInteger, 0, [](Field &f) { f.SetAsFloat(2.5); }, 2.5, QVariant(3), {}},
        {"integer parses text", ftInteger, 0, [](Field &f) { f.SetAsString(" 12 "); }, " 12 ", QVariant(12), {}},
        {"integer from empty text is null", ftInteger, 0, [](Field &f) { f.SetAsString(""); }, QVariant(), nullValue(), {}},
        {"integer refuses a word", ftInteger, 0, [](Field &f) { f.SetAsString("x1"); }, "x1", {}, "'x1' is not a valid integer value"},
        {"smallint lowest", ftSmallint, 0, [](Field &f) { f.SetAsInteger(-32768); }, -32768, QVariant(-32768), {}},
        {"smallint past its range", ftSmallint, 0, [](Field &f) { f.SetAsInteger(40000); }, 40000, {}, "Value '40000' out of bounds"},
        {"word highest", ftWord, 0, [](Field &f) { f.SetAsInteger(65535); }, 65535, QVariant(65535), {}},
        {"word below zero", ftWord, 0, [](Field &f) { f.SetAsInteger(-1); }, -1, {}, "Value '-1' out of bounds"},
        {"largeint", ftLargeint, 0, [](Field &f) { f.SetAsLargeInt(-(qint64(1) << 62)); },
         QVariant::fromValue<qlonglong>(-(qint64(1) << 62)), QVariant::fromValue<qlonglong>(-(qint64(1) << 62)), {}},
        {"largeint from an integer", ftLargeint, 0, [](Field &f) { f.SetAsInteger(5); }, 5, QVariant::fromValue<qlonglong>(5), {}},
        {"autoinc given", ftAutoInc, 0, [](Field &f) { f.SetAsInteger(42); }, 42, QVariant(42), {}},
        {"boolean", ftBoolean, 0, [](Field &f) { f.SetAsBoolean(true); }, true, QVariant(true), {}},
        {"boolean from an integer", ftBoolean, 0, [](Field &f) { f.SetAsInteger(2); }, 2, QVariant(true), {}},
        {"boolean from a float", ftBoolean, 0, [](Field &f) { f.SetAsFloat(0.0); }, 0.0, QVariant(false), {}},
        {"float", ftFloat, 0, [](Field &f) { f.SetAsFloat(1.25); }, 1.25, QVariant(1.25), {}},
        {"float from an integer", ftFloat, 0, [](Field &f) { f.SetAsInteger(3); }, 3, QVariant(3.0), {}},
        {"float from a boolean", ftFloat, 0, [](Field &f) { f.SetAsBoolean(true); }, true, QVariant(1.0), {}},
        {"float keeps NaN", ftFloat, 0, [nan](Field &f) { f.SetAsFloat(nan); }, nan, QVariant(nan), {}},
        {"currency", ftCurrency, 0, [](Field &f) { f.SetAsCurrency(12.34); }, 12.34, QVariant(12.34), {}},
        {"bcd", ftBCD, 4, [](Field &f) { f.SetAsFloat(-0.5); }, -0.5, QVariant(-0.5), {}},
        {"date drops the time", ftDate, 0, [](Field &f) { f.SetAsDateTime(45000.75); }, 45000.75, QVariant(45000.0), {}},
        {"date from an integer", ftDate, 0, [](Field &f) { f.SetAsInteger(45000); }, 45000, QVariant(45000.0), {}},
        {"date refuses infinity", ftDate, 0, [inf](Field &f) { f.SetAsDateTime(inf); }, inf, {}, "'inf' is not a valid date value"},
        {"time keeps the fraction", ftTime, 0, [](Field &f) { f.SetAsDateTime(-1.25); }, -1.25, QVariant(0.25), {}},
        {"date-time", ftDateTime, 0, [](Field &f) { f.SetAsDateTime(-1.5); }, -1.5, QVariant(-1.5), {}},
        {"date-time of an invalid QDateTime is null", ftDateTime, 0, [](Field &f) { f.SetAsQDateTime(QDateTime()); },
         QVariant(), nullValue(), {}},
        {"string cut to size", ftString, 5, [](Field &f) { f.SetAsString("abcdefgh"); }, "abcdefgh", QVariant("abcde"), {}},
        {"string of its size", ftString, 5, [](Field &f) { f.SetAsString("abcde"); }, "abcde", QVariant("abcde"), {}},
        {"string empty is not null", ftString, 5, [](Field &f) { f.SetAsString(""); }, "", QVariant(QString("")), {}},
        {"string from a null QString is not null", ftString, 5, [](Field &f) { f.SetAsString(QString()); },
         QVariant(QString()), QVariant(QString("")), {}},
        {"string of other letters cut to size", ftString, 4, [](Field &f) { f.SetAsString(QStringLiteral("\u017elu\u0165ou\u010dk\u00fd")); },
         QStringLiteral("\u017elu\u0165ou\u010dk\u00fd"), QVariant(QStringLiteral("\u017elu\u0165")), {}},
        {"string cut inside a pair of surrogates", ftString, 3, [smile](Field &f) { f.SetAsString(smile); }, smile, {}, {}},
        {"string from an integer", ftString, 10, [](Field &f) { f.SetAsInteger(12); }, 12, QVariant("12"), {}},
        {"string from a boolean", ftString, 10, [](Field &f) { f.SetAsBoolean(true); }, true, QVariant("True"), {}},
        {"string from bytes", ftString, 10, [](Field &f) { f.SetAsBytes("abc"); }, QByteArray("abc"), QVariant("abc"), {}},
        {"wide string cut to size", ftWideString, 3, [](Field &f) { f.SetAsString("abcd"); }, "abcd", QVariant("abc"), {}},
        {"memo is never cut", ftMemo, 3, [](Field &f) { f.SetAsString(QString(1000, QLatin1Char('m'))); },
         QString(1000, QLatin1Char('m')), QVariant(QString(1000, QLatin1Char('m'))), {}},
        {"wide memo with a pair of surrogates", ftWideMemo, 0, [smile](Field &f) { f.SetAsString(smile); }, smile, QVariant(smile), {}},
        {"blob", ftBlob, 0, [](Field &f) { f.SetAsBytes(QByteArray("\x00\x01\xFF", 3)); }, QByteArray("\x00\x01\xFF", 3),
         QVariant(QByteArray("\x00\x01\xFF", 3)), {}},
        {"blob from text is its UTF-8", ftBlob, 0, [](Field &f) { f.SetAsString(QStringLiteral("\u00e9")); },
         QStringLiteral("\u00e9"), QVariant(QByteArray("\xC3\xA9")), {}},
        {"blob from empty text is empty", ftBlob, 0, [](Field &f) { f.SetAsString(""); }, "", QVariant(QByteArray("")), {}},
    };
    for (const SetterCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome typed = setAndPost(c.type, c.size, c.typed);
        // The same value goes through SetValue into a second new table, so the two results can be
        // compared directly.
        const Outcome general = setAndPost(c.type, c.size, [&c](Field &f) { f.SetValue(c.general); });
        EXPECT_EQ(typed.error, c.error);
        EXPECT_EQ(general.error, c.error);
        // A refused value was never posted, so there is nothing more to compare.
        if (!c.error.isEmpty())
            continue;
        // Tests whether an expectation is given at all; an expected null passes this check and is
        // compared.
        if (c.expected) {
            EXPECT_TRUE(sameValue(typed.value, *c.expected)) << typed.value.toString().toStdString();
        }
        EXPECT_TRUE(sameValue(typed.value, general.value));
        // The packets must match too, so that a difference in the stored form that Value does not
        // show still fails.
        EXPECT_EQ(typed.packet, general.packet);
    }
}

TEST(Editing, EditKeepsTheOtherValuesAndPostsTheSameBytes)
{
    DataSet ds;
    makeEveryType(ds);
    // Three rows, so that the one edited below has a neighbour on either side whose bytes must not
    // change.
    for (int i = 1; i <= 3; ++i) {
        ds.Append();
        fillEveryType(ds, i);
        ds.Post();
    }
    const QByteArray before = ds.SaveToBytes();

    // A post of an unchanged record, and a cancelled change, leave every byte.
    ds.First();
    // Moves to row 2, which stays current through every edit below.
    ds.Next();
    ds.Edit();
    ds.Post();
    EXPECT_EQ(ds.SaveToBytes(), before);
    ds.Edit();
    ds.FieldByName("Name")->SetAsString("changed");
    ds.FieldByName("Small")->SetAsInteger(3);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "changed");
    EXPECT_EQ(ds.FieldByName("Small")->AsInteger(), 3);
    ds.Cancel();
    EXPECT_EQ(ds.SaveToBytes(), before);
    // The cancelled 3 must give way to null again, not to zero.
    EXPECT_TRUE(ds.FieldByName("Small")->IsNull());

    // The edit buffer shows the row's values, nulls included; a change
    // posts that field alone.
    ds.Edit();
    EXPECT_EQ(ds.FieldByName("Wide")->AsString(), QStringLiteral("\u017elu\u0165 2"));
    // The shifted value needs more than 32 bits, so a buffer that cut it to an int would show
    // here.
    EXPECT_EQ(ds.FieldByName("Big")->AsLargeInt(), qint64(2) << 40);
    EXPECT_TRUE(ds.FieldByName("Note")->IsNull());
    EXPECT_EQ(ds.FieldByName("Data")->AsBytes(), QByteArray("\x00\x01\xFF", 3));
    ds.FieldByName("Note")->SetAsString("now set");
    // Clear makes the blob null; the table built for comparison does the same while inserting.
    ds.FieldByName("Data")->Clear();
    ds.Post();
    // The second table reaches the same contents by plain inserts, with no edit at all. Equal
    // packets then show that an edit leaves no trace in the stored form. The AutoInc numbers agree
    // because both tables number their rows 1 to 3.
    DataSet expected;
    makeEveryType(expected);
    for (int i = 1; i <= 3; ++i) {
        expected.Append();
        fillEveryType(expected, i);
        if (i == 2) {
            expected.FieldByName("Note")->SetAsString("now set");
            expected.FieldByName("Data")->Clear();
        }
        expected.Post();
    }
    EXPECT_EQ(ds.SaveToBytes(), expected.SaveToBytes());
    EXPECT_EQ(ds.SaveToBytes(PacketFormat::Xml), expected.SaveToBytes(PacketFormat::Xml));
}

TEST(Editing, AFailedPostKeepsTheRowsAndTheEditedValues)
{
    DataSet ds;
    makeEveryType(ds);
    // The index is never chosen as the order; it is here only for its uniqueness, which makes
    // Count the key that can be violated.
    ds.AddIndex("ByCount", "Count", ixUnique);

    // A required field missing: the values set stay in the buffer and post
    // once it is given; the AutoInc number is taken once.
    ds.Append();
    fillEveryType(ds, 1);
    // Takes back the name just filled in, which leaves the single required field null.
    ds.FieldByName("Name")->Clear();
    EXPECT_EQ(errorOf([&] { ds.Post(); }), "Field 'Name' must have a value");
    EXPECT_EQ(ds.State(), DataSetState::Insert);
    // The number is given only by a post that succeeds, so the open insert still shows null.
    EXPECT_TRUE(ds.FieldByName("ID")->IsNull());
    EXPECT_EQ(ds.FieldByName("Count")->AsInteger(), -1);
    EXPECT_EQ(ds.FieldByName("Wide")->AsString(), QStringLiteral("\u017elu\u0165 1"));
    ds.FieldByName("Name")->SetAsString("given");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "given");
    EXPECT_EQ(ds.FieldByName("Text")->AsString(), QString(70, QLatin1Char('t')));

    ds.Append();
    fillEveryType(ds, 2);
    ds.Post();
    // The state to return to: ID 1 with Count -1, and ID 2 with Count -2 under the cursor.
    const QByteArray posted = ds.SaveToBytes();

    // A key violation of an edit: the row keeps its values, the buffer the
    // edit, until it is cancelled or corrected.
    DataSet other;
    // The second cursor reads the shared rows and not the edit buffer of ds, so it shows what is
    // really stored while the edit is open.
    other.CloneCursor(ds, true);
    ds.Edit();
    // Count -1 belongs to the first row, so this edit of the second one breaks the unique index.
    ds.FieldByName("Count")->SetAsInteger(-1);
    ds.FieldByName("Name")->SetAsString("edited");
    EXPECT_EQ(errorOf([&] { ds.Post(); }), "Key violation.");
    EXPECT_EQ(ds.State(), DataSetState::Edit);
    EXPECT_EQ(ds.FieldByName("Name")->AsString(), "edited");
    // A packet saved during an edit holds the posted rows; the values in the buffer are not part
    // of it.
    EXPECT_EQ(ds.SaveToBytes(), posted);
    ASSERT_TRUE(other.Locate("ID", 2));
    EXPECT_EQ(other.FieldByName("Name")->AsString(), "row 2");
    EXPECT_EQ(other.FieldByName("Count")->AsInteger(), -2);
    // No new Edit is needed: the failed post kept the edit open, and -3 is free, so the same edit
    // now goes through with its changed name.
    ds.FieldByName("Count")->SetAsInteger(-3);
    ds.Post();
    other.Refresh();
    ASSERT_TRUE(other.Locate("ID", 2));
    EXPECT_EQ(other.FieldByName("Name")->AsString(), "edited");

    // A refused insert of a duplicate adds no row and numbers nothing.
    ds.Append();
    fillEveryType(ds, 3);
    // Replaces the -3 that fillEveryType just set, a Count the second row now has as well, with
    // the -1 of the first row.
    ds.FieldByName("Count")->SetAsInteger(-1);
    EXPECT_EQ(errorOf([&] { ds.Post(); }), "Key violation.");
    EXPECT_TRUE(ds.FieldByName("ID")->IsNull());
    ds.Cancel();
    EXPECT_EQ(ds.RecordCount(), 2);
    // The nulls skip ID, Wide and Small, so that 9 lands in Count. The row gets number 3, the one
    // after the two posted rows, so the refused insert used none.
    ds.AppendRecord({QVariant(), "next", QVariant(), QVariant(), 9});
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
}

TEST(Editing, RefusedValuesLeaveThePreviousOne)
{
    DataSet ds;
    ds.FieldDefs().Add("Name", ftString, 10);
    ds.FieldDefs().Add("Count", ftInteger);
    ds.FieldDefs().Add("Score", ftFloat);
    ds.CreateDataSet();
    Field *name = ds.FieldByName("Name");
    Field *count = ds.FieldByName("Count");
    Field *score = ds.FieldByName("Score");
    QString seen;
    // The handler runs after the new value is in place, so AsString gives the new text. Throwing
    // is how it refuses; the field must then go back to what it held before, null the first time
    // and "good" the second.
    name->OnValidate = [&](Field &f) {
        seen = f.AsString();
        if (seen.startsWith("bad"))
            throw EDatabaseError("refused");
    };
    count->MinValue = 1;
    count->MaxValue = 100;

    ds.Append();
    EXPECT_EQ(errorOf([&] { name->SetAsString("bad one"); }), "refused");
    EXPECT_EQ(seen, "bad one"); // the handler sees the new value
    EXPECT_TRUE(name->IsNull());
    name->SetAsString("good");
    // The text is cut to the field's ten characters before the handler sees it, hence "bad two,
    // l".
    EXPECT_EQ(errorOf([&] { name->SetAsString("bad two, longer than ten"); }), "refused");
    EXPECT_EQ(seen, "bad two, l");
    EXPECT_EQ(name->AsString(), "good");
    EXPECT_EQ(errorOf([&] { count->SetAsInteger(200); }),
              "'200' is not a valid value for field 'Count'. The allowed range is 1 to 100");
    EXPECT_TRUE(count->IsNull());
    count->SetAsInteger(50);
    // The value is converted first and checked afterwards: 0.4 rounds to 0, which is below 1, and
    // the message names the 0 and not the 0.4.
    EXPECT_EQ(errorOf([&] { count->SetAsFloat(0.4); }),
              "'0' is not a valid value for field 'Count'. The allowed range is 1 to 100");
    EXPECT_EQ(count->AsInteger(), 50);
    EXPECT_EQ(errorOf([&] { score->SetAsString("abc"); }), "'abc' is not a valid floating point value");
    EXPECT_TRUE(score->IsNull());
    // None of the refusals ended the insert, so the values accepted in between are posted as
    // usual.
    ds.Post();
    EXPECT_EQ(name->AsString(), "good");
    EXPECT_EQ(count->AsInteger(), 50);
}

TEST(Editing, TypedSettersFollowTheStateAndRaiseTheirEvents)
{
    DataSet ds;
    ds.FieldDefs().Add("Name", ftString, 10);
    ds.FieldDefs().Add("Count", ftInteger);
    Field *twice = ds.AddCalcField("Twice", ftInteger);
    ds.OnCalcFields = [](DataSet &d) {
        // A calculated field may be written inside this handler although the dataset is not in
        // edit mode at the time of every call.
        d.FieldByName("Twice")->SetAsInteger(2 * d.FieldByName("Count")->AsInteger());
        // A stored field may not be written from here, even while an insert is open; the check
        // runs each time the handler is called.
        EXPECT_THROW(d.FieldByName("Count")->SetAsInteger(1), EDatabaseError);
    };
    ds.CreateDataSet();
    Field *name = ds.FieldByName("Name");
    Field *count = ds.FieldByName("Count");
    FieldEvents events;
    events.field = count;
    // The dataset is handed the address of a local variable and reports its field writes to it
    // until removeLink.
    ds.addLink(&events);
    int changes = 0;
    count->OnChange = [&](Field &) { ++changes; };

    EXPECT_EQ(errorOf([&] { count->SetAsInteger(1); }), "Dataset not in edit or insert mode");
    EXPECT_EQ(errorOf([&] { name->SetAsString("x"); }), "Dataset not in edit or insert mode");
    ds.Append();
    // Opening an insert does not count as a change; the first value set does.
    EXPECT_FALSE(ds.Modified());
    count->SetAsInteger(21);
    EXPECT_TRUE(ds.Modified());
    // This call and the next one write the same 21 again. Each write still raises its events, so
    // three writes count three changes.
    count->SetAsFloat(21.0);
    count->SetAsString("21");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(events.changes, 3);
    // Outside its handler the calculated field refuses a value even in insert mode.
    EXPECT_EQ(errorOf([&] { twice->SetAsInteger(5); }), "Field 'Twice' cannot be modified");
    name->ReadOnly = true;
    EXPECT_EQ(errorOf([&] { name->SetAsString("x"); }), "Field 'Name' cannot be modified");
    name->ReadOnly = false;
    ds.Post();
    // Twice 21, the Count that was posted.
    EXPECT_EQ(twice->AsInteger(), 42); // computed from the posted row
    // The link is declared after ds and is therefore destroyed before it, so it is taken out while
    // both still exist.
    ds.removeLink(&events);
}

TEST(Editing, ManyAppendsAndInsertsKeepEveryOrder)
{
    DataSet ds;
    ds.FieldDefs().Add("ID", ftAutoInc);
    ds.FieldDefs().Add("Value", ftInteger);
    ds.FieldDefs().Add("Label", ftString, 12);
    ds.CreateDataSet();
    DataSet byValue;
    // The clone is made while the table is empty, so each row it later shows came in through the
    // other cursor.
    byValue.CloneCursor(ds, true);
    byValue.AddIndex("Down", "Value", ixDescending);
    // The descending order is active from the start and has to take in the new rows as the table
    // grows.
    byValue.SetIndexName("Down");
    constexpr int kRows = 5000;
    std::vector<Bookmark> marks;
    for (int i = 0; i < kRows; ++i) {
        ds.Append();
        // 7919 shares no factor with 5000, so the remainders run through 0 to 4999 once each in
        // scattered order: 0, 2919, 838 and so on. The largest product, about 39.6 million, fits
        // an int.
        ds.FieldByName("Value")->SetAsInteger((i * 7919) % kRows);
        ds.FieldByName("Label")->SetAsString(QStringLiteral("label %1").arg(i));
        ds.Post();
        // Keeps ten bookmarks, at i = 0, 500 and so on up to 4500.
        if (i % 500 == 0)
            marks.push_back(ds.GetBookmark());
    }
    // Inserts before the first row, each becoming the new first.
    for (int i = 0; i < 100; ++i) {
        // Insert puts the row before the current one, so the cursor must return to the top each
        // time. The values 5000 to 5099 lie above all the earlier ones, which keeps Value free of
        // duplicates.
        ds.First();
        ds.Insert();
        ds.FieldByName("Value")->SetAsInteger(kRows + i);
        ds.Post();
    }
    EXPECT_EQ(ds.RecordCount(), kRows + 100);
    ds.First();
    EXPECT_EQ(ds.FieldByName("Value")->AsInteger(), kRows + 99);
    ds.Last();
    // The inserts took the numbers 5001 to 5100 but stand in front, so the last row is still the
    // last one appended, with ID 5000.
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), kRows);
    for (size_t k = 0; k < marks.size(); ++k) {
        ds.GotoBookmark(marks[k]);
        // Row i has ID i + 1, so bookmark 3, taken at i = 1500, must lead to ID 1501. The hundred
        // rows put in front changed its record number but not the row it marks.
        EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), int(k) * 500 + 1);
    }
    byValue.Refresh();
    EXPECT_EQ(byValue.RecordCount(), kRows + 100);
    // Starts above every stored value, so the first comparison passes.
    int previous = std::numeric_limits<int>::max();
    int seen = 0;
    for (byValue.First(); !byValue.Eof(); byValue.Next(), ++seen) {
        const int v = byValue.FieldByName("Value")->AsInteger();
        // The comparison can be strict because no Value occurs twice; a repeated or misplaced row
        // stops the test here.
        ASSERT_LT(v, previous);
        previous = v;
    }
    // Counting the steps catches a walk that ends early, which the order check alone would let
    // through.
    EXPECT_EQ(seen, kRows + 100);
    ASSERT_TRUE(ds.Locate("Label", "label 4321"));
    // The label gives back i, and with it the Value set in the loop: 4321 * 7919 is 34217999,
    // which leaves 2999.
    EXPECT_EQ(ds.FieldByName("Value")->AsInteger(), (4321 * 7919) % kRows);
}
