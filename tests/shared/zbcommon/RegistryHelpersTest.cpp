/*
 * Tests the helpers that keep plugin classes, typed variants and plain values in the current
 * user's registry. The PluginClasses tests share one key, and what one leaves there the next one
 * finds, so their order matters: the first expects no class, and the last leaves a value that
 * makes listing fail. The variant tests write through TVariantRegistry and look at the raw value
 * through CurrentKey to check the stored form as well as the result. The last test covers the
 * value size check and the deletion of a key with its subkeys.
 */
#include "shared/zbcommon/Cat.h"
#include "shared/zbcommon/MaxSUtils.h"
#include "shared/zbcommon/uVarRegistry.h"

#include "tests/shared/zbcommon/QtPrinters.h"

#include "platform/com/Unknown.h"

#include <gtest/gtest.h>

#include <QtCore/QDateTime>

using namespace zb::platform;

namespace {

const QUuid kA = QUuid::fromString(QStringLiteral("{14C8B8A1-0CAB-11D5-99A2-00C0DFF6C7D5}"));
const QUuid kB = QUuid::fromString(QStringLiteral("{00000002-0000-0000-0000-0000000000B2}"));
const QUuid kC = QUuid::fromString(QStringLiteral("{A08F30B1-A207-11D5-9A6C-00C0DFF6C7D5}"));

TEST(PluginClasses, FreshSystemCreatesTheEmptyKey)
{
    QUuid table[4];
    // Listing creates the key as a side effect: the next line opens it without asking for creation
    // and still gets a valid key.
    EXPECT_EQ(GetPluginClasses(table, 4), 0);
    EXPECT_TRUE(openRegKey(RegRoot::CurrentUser, "Software\\Zembra\\Plugins").isValid());
}

TEST(PluginClasses, RegisteredInRegistryOrderBoundedByTheTable)
{
    RegisterAsPluginClass(kB, true);
    RegisterAsPluginClass(kA, true);
    // The class identifier is the value's name, so a second registration writes the same value
    // again and adds no entry.
    RegisterAsPluginClass(kB, true); // twice: still one value
    RegisterAsPluginClass(kC, true);
    const RegKey key = openRegKey(RegRoot::CurrentUser, PLUGINS_KEY);
    EXPECT_EQ(key.valueNames(),
              (QStringList{zb::com::guidToString(kB), zb::com::guidToString(kA), zb::com::guidToString(kC)}));
    EXPECT_EQ(key.valueType(zb::com::guidToString(kA)), RegType::Sz);
    EXPECT_EQ(key.readString(zb::com::guidToString(kA), "x"), "");

    QUuid table[3];
    ASSERT_EQ(GetPluginClasses(table, 3), 3);
    EXPECT_EQ(table[0], kB);
    EXPECT_EQ(table[1], kA);
    EXPECT_EQ(table[2], kC);

    // The array has three slots but the call is told two, so a write past the given capacity would
    // show in the third.
    QUuid bounded[3] = {};
    EXPECT_EQ(GetPluginClasses(bounded, 2), 2); // never past the caller's capacity
    EXPECT_TRUE(bounded[2].isNull());

    // The list closes up after a removal: kC moves from index 2 to index 1.
    RegisterAsPluginClass(kA, false);
    EXPECT_EQ(GetPluginClasses(table, 3), 2);
    EXPECT_EQ(table[1], kC);
}

TEST(PluginClasses, UnregisteringAnUnknownClassFailsWithTheFullText)
{
    // Unknown whatever ran before (the test above leaves it registered).
    openRegKey(RegRoot::CurrentUser, PLUGINS_KEY, true).deleteValue(zb::com::guidToString(kC));
    try {
        RegisterAsPluginClass(kC, false);
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        // The message is compared whole, line breaks included, so a change to its wording has to
        // be made here too.
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "Plugin {A08F30B1-A207-11D5-9A6C-00C0DFF6C7D5} cannot unregistered\r\n"
                  "Cannot delete value\r\nPlease contact support team");
    }
}

TEST(PluginClasses, AValueThatIsNoIdentifierIsAnError)
{
    // One value name that does not parse as an identifier makes the whole listing throw. The value
    // stays in the key, so tests that list classes have to run before this one.
    openRegKey(RegRoot::CurrentUser, PLUGINS_KEY, true).writeString("not a class", "");
    QUuid table[2];
    EXPECT_THROW(GetPluginClasses(table, 2), std::runtime_error);
}

TEST(VariantRegistry, RoundTripsByType)
{
    TVariantRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Zembra\\VarTest", true));
    const QDateTime when(QDate(2003, 4, 5), QTime(6, 7, 8, 500));
    const QDateTime old(QDate(1899, 12, 29), QTime(6, 0));
    // The position in this array gives the value name: old is stored as v7 and true as v9. The raw
    // checks after the loop depend on that, so new entries belong at the end.
    const QVariant values[] = {
        QVariant(short(-7)), QVariant(123456), QVariant(uchar(200)), QVariant(2.5f), QVariant(-1.25),
        QVariant::fromValue(TCurrency{-123456789}), QVariant(when), QVariant(old),
        QVariant(QStringLiteral("h\u00e9llo")), QVariant(true), QVariant(QByteArray("\x00\x01\xff", 3)),
    };
    int n = 0;
    for (const QVariant &v : values) {
        const QString name = QStringLiteral("v%1").arg(n++);
        reg.WriteVariant(name, v);
        // The second argument also chooses how the value is read, because its type is taken as the
        // wanted one.
        const QVariant back = reg.ReadVariant(name, v);
        switch (varTypeOf(v)) {
        // The three integer kinds share one stored form and lose their width: a short -7 comes
        // back as an int -7.
        case varSmallint:
        case varInteger:
        case varByte:
            EXPECT_EQ(reg.CurrentKey().valueType(name), RegType::Dword);
            EXPECT_EQ(back.typeId(), QMetaType::Int);
            EXPECT_EQ(back.toInt(), v.toInt());
            break;
        // A single is widened and stored as an eight-byte double. 2.5 is exact in both, so the
        // comparison needs no tolerance.
        case varSingle:
        case varDouble:
            EXPECT_EQ(reg.CurrentKey().readBinary(name).size(), 8);
            EXPECT_EQ(back.typeId(), QMetaType::Double);
            EXPECT_EQ(back.toDouble(), v.toDouble());
            break;
        default:
            // The whole value has to match here, so the 500 ms of when must survive storage as a
            // fraction of a day.
            EXPECT_EQ(back, v) << name.toStdString();
        }
    }
    // Date-times before 1899-12-30 keep the time of day as a positive fraction.
    double stored;
    memcpy(&stored, reg.CurrentKey().readBinary("v7").constData(), 8);
    // 1899-12-29 is day -1 and 06:00 is 0.25 of a day. The fraction is added to the size of the
    // day number, giving -1.25 and not the arithmetic sum -0.75.
    EXPECT_DOUBLE_EQ(stored, -1.25);
    EXPECT_EQ(reg.CurrentKey().readDword("v9"), 1u);

    // A 64-bit integer has no stored form: the write is skipped without an error, and no value
    // appears.
    reg.WriteVariant("unsupported", QVariant(qint64(5)));
    EXPECT_FALSE(reg.ValueExists("unsupported"));
}

TEST(VariantRegistry, ReadRules)
{
    TVariantRegistry reg;
    // The path begins with a backslash here and without one in the test above; OpenKey accepts
    // both.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Zembra\\VarRules", true));
    const RegKey &key = reg.CurrentKey();
    key.writeBinary("bin", QByteArray("\x2a\x00\x00\x00\x99\x99", 6));
    key.writeBinary("short", QByteArray("\x05", 1));
    key.writeString("text", "abc");
    key.writeDword("dw", 7);

    // Binary data is read as an integer with the low byte first: 2a 00 00 00 gives 42 and the two
    // 99 bytes are ignored. The single byte 05 below is filled up with zeros to 5.
    EXPECT_EQ(reg.ReadVariant("bin", 0), QVariant(42));       // first four bytes
    EXPECT_EQ(reg.ReadVariant("short", 0), QVariant(5));
    EXPECT_EQ(reg.ReadVariant("text", 9), QVariant(9));       // another kind: the default as integer
    // For a missing value the default comes back untouched, still a string although an integer was
    // asked for.
    EXPECT_EQ(reg.ReadVariant("missing", "dflt", varInteger), QVariant("dflt"));
    // The type of false asks for a boolean, and any nonzero number such as 7 reads as true.
    EXPECT_EQ(reg.ReadVariant("dw", false), QVariant(true));
    EXPECT_EQ(reg.ReadVariant("bin", QByteArray()), QVariant(QByteArray("\x2a\x00\x00\x00\x99\x99", 6)));
    EXPECT_FALSE(reg.ReadVariant("dw", QVariant(qint64(1))).isValid()); // a type outside the table

    // Unlike integers, these types do not fall back to the default when the stored kind is wrong;
    // they throw.
    for (const QVariant &def : {QVariant(1.0), QVariant(true), QVariant::fromValue(TCurrency{}),
                                QVariant(QDateTime::currentDateTime())}) {
        try {
            // A boolean accepts a Dword, as shown above, so it needs the text value to fail; the
            // others fail on the Dword.
            reg.ReadVariant(def.typeId() == QMetaType::Bool ? "text" : "dw", def);
            ADD_FAILURE() << "no error for " << def.typeName();
        } catch (const ERegistryException &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Invalid data type for '"));
        }
    }
}

TEST(MaxSUtilsRegistry, DataExistsAndDeleteRegKey)
{
    const RegKey key = openRegKey(RegRoot::CurrentUser, "Software\\Zembra\\Del\\A\\B", true);
    key.writeDword("n", 1);
    bool missing = false;
    // The result is the size of the data in bytes, 4 for a Dword, and -1 for a missing value.
    EXPECT_EQ(DataExists(key, "n", missing), 4);
    EXPECT_FALSE(missing);
    EXPECT_EQ(DataExists(key, "none", missing), -1);
    EXPECT_TRUE(missing);
    EXPECT_EQ(DataExists(key, "n", missing), 4);
    // The flag is only ever raised, so a caller can check several values and test it once,
    // provided it starts as false.
    EXPECT_TRUE(missing); // stays set

    // Deletes the key together with A and A\B below it, but leaves the parent. A second call
    // returns false because the key is gone.
    EXPECT_TRUE(DeleteRegKey("Software\\Zembra\\Del"));
    EXPECT_FALSE(openRegKey(RegRoot::CurrentUser, "Software\\Zembra\\Del").isValid());
    EXPECT_TRUE(openRegKey(RegRoot::CurrentUser, "Software\\Zembra").isValid());
    EXPECT_FALSE(DeleteRegKey("Software\\Zembra\\Del"));
}

} // namespace
