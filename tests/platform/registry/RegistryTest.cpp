/*
 * Checks a registry kept in a single file: a tree of keys under fixed roots, each key holding
 * named, typed values. A RegistryStore is opened on a file and hands out RegKey handles; typed
 * writes turn into bytes, and typed reads, raw reads and the text dump are compared with them.
 * Tests of the fixture get a fresh store each, while the others open their own or go through the
 * store that belongs to the core path. The later tests let threads, and then two child processes,
 * write to one store at once and count what arrived.
 */
#include "platform/registry/Registry.h"

#include "platform/core/CorePath.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <iostream>
#include <latch>
#include <string>
#include <thread>

using namespace zb::platform;

namespace {

// Each test works on a store of its own in a temporary folder.
class RegistryTest : public ::testing::Test
{
protected:
    // A fatal failure here makes the test framework skip the test body, so the tests can use
    // m_store without checking it.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_store = RegistryStore::open(m_dir.filePath(QStringLiteral("registry.db")));
    }
    // Asks m_store on each call, so it must not be used once a test has reset the store.
    RegKey cu() { return m_store->rootKey(RegRoot::CurrentUser); }

    // Declared before the store, because members are destroyed in reverse order: the fixture lets
    // go of the store first and the folder is removed after that.
    QTemporaryDir m_dir;
    std::shared_ptr<RegistryStore> m_store;
};

// Takes ints so that values such as 0xFF can stand in the braces, where a list of char would
// refuse them as narrowing. Zero bytes are kept like the others.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

TEST_F(RegistryTest, TheStoreFileIsTheUsersAlone)
{
    // It holds remembered passwords: no other user may read it.
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(m_dir.filePath(QStringLiteral("registry.db"))).constData(), &st), 0);
    // The mask cuts off the file type bits. The comparison is exact: read and write for the owner,
    // and nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, KeysAreCaseInsensitiveAndKeepTheirCase)
{
    RegKey core = cu().openKey(QStringLiteral("Software\\Zembra\\Core"), true);
    ASSERT_TRUE(core.isValid());
    core.writeDword(QStringLiteral("LoaderMode"), 1);

    // Leading, doubled and trailing backslashes are ignored, and case does not matter for the
    // lookup.
    RegKey again = cu().openKey(QStringLiteral("\\SOFTWARE\\zembra\\\\CORE\\"));
    ASSERT_TRUE(again.isValid());
    // The path comes back in the spelling of its creation, without the root's name, not as it was
    // typed for this lookup.
    EXPECT_EQ(again.path(), QStringLiteral("Software\\Zembra\\Core"));
    EXPECT_EQ(again.readDword(QStringLiteral("loadermode")), 1u);

    // Creating with another case finds the key instead of adding a twin.
    cu().openKey(QStringLiteral("software\\ZEMBRA\\core\\UI"), true);
    // One name here means that the differently spelled path led into the existing key.
    EXPECT_EQ(cu().openKey(QStringLiteral("Software")).keyNames(), QStringList{QStringLiteral("Zembra")});
    EXPECT_EQ(core.keyNames(), QStringList{QStringLiteral("UI")});

    // Overwriting under another case keeps the first spelling.
    core.writeDword(QStringLiteral("LOADERMODE"), 2);
    EXPECT_EQ(core.valueNames(), QStringList{QStringLiteral("LoaderMode")});
    EXPECT_EQ(core.readDword(QStringLiteral("LoaderMode")), 2u);
    EXPECT_TRUE(cu().keyExists(QStringLiteral("SOFTWARE\\ZEMBRA")));
    EXPECT_FALSE(cu().keyExists(QStringLiteral("Software\\Zembra\\Nothing")));
}

// Order belongs to the entry, not to its name: overwriting keeps the place, while deleting and
// writing again puts the entry last. The same holds for values and for subkeys.
TEST_F(RegistryTest, ValuesAndKeysEnumerateInCreationOrder)
{
    RegKey k = cu().openKey(QStringLiteral("Order"), true);
    for (const char *name : {"zeta", "alpha", "", "mid"})
        k.writeString(QString::fromLatin1(name), QStringLiteral("x"));
    k.writeString(QStringLiteral("alpha"), QStringLiteral("rewritten")); // keeps its place
    EXPECT_TRUE(k.deleteValue(QStringLiteral("ZETA")));
    // The second delete finds nothing and says so by returning false, without an error.
    EXPECT_FALSE(k.deleteValue(QStringLiteral("zeta")));
    k.writeString(QStringLiteral("zeta"), QStringLiteral("back")); // now last
    EXPECT_EQ(k.valueNames(), (QStringList{QStringLiteral("alpha"), QString(), QStringLiteral("mid"), QStringLiteral("zeta")}));

    for (const char *name : {"Pear", "apple", "Fig"})
        k.openKey(QString::fromLatin1(name), true);
    EXPECT_TRUE(k.deleteKey(QStringLiteral("pear")));
    k.openKey(QStringLiteral("Pear"), true);
    EXPECT_EQ(k.keyNames(), (QStringList{QStringLiteral("apple"), QStringLiteral("Fig"), QStringLiteral("Pear")}));

    // Name lengths count characters without a closing zero, 5 for "alpha" or "apple", while the
    // length of the data counts bytes.
    RegKeyInfo info = k.info();
    EXPECT_EQ(info.subKeys, 3);
    EXPECT_EQ(info.maxSubKeyLen, 5);
    EXPECT_EQ(info.values, 4);
    EXPECT_EQ(info.maxValueNameLen, 5);
    EXPECT_EQ(info.maxValueLen, 20); // "rewritten" in UTF-16 with its zero
}

// One value on its way through the store: what is written, the bytes kept, what a typed read
// returns and how the dump prints it.
struct TypedCase
{
    const char *name;
    RegValue value;
    QByteArray stored;
    // Can differ from what was written: the text "42" stored as a Dword reads back as a number,
    // and a list loses its empty entries.
    QVariant readBack;
    // UTF-8 and without the line end, which the test adds when it collects the expected dump.
    const char *dumpLine;
};

TEST_F(RegistryTest, TypedValuesUseTheRegistryByteLayout)
{
    // Text is stored as UTF-16, low byte first, with a closing zero: "é" becomes E9 00. A list
    // closes each entry with a zero and then itself with one more, so "a" and "bc" take 12 bytes.
    // Numbers are stored low byte first as well, so 0x2A0105 becomes 05 01 2A 00, while the dump
    // prints them high digit first.
    const TypedCase cases[] = {
        {"Text", {RegType::Sz, QStringLiteral("Aé\"\\")}, bytes({'A', 0, 0xE9, 0, '"', 0, '\\', 0, 0, 0}),
         QStringLiteral("Aé\"\\"), "\"Text\"=\"Aé\\\"\\\\\""},
        {"", {RegType::Sz, QString()}, bytes({0, 0}), QString(), "@=\"\""},
        {"Exp", {RegType::ExpandSz, QStringLiteral("%P%\n")}, bytes({'%', 0, 'P', 0, '%', 0, '\n', 0, 0, 0}),
         QStringLiteral("%P%\n"), "\"Exp\"=expand:\"%P%\\n\""},
        // An empty entry would end the list for every reader: it is left out.
        {"Multi", {RegType::MultiSz, QStringList{QStringLiteral("a"), QString(), QStringLiteral("bc")}},
         bytes({'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0}), QStringList{QStringLiteral("a"), QStringLiteral("bc")},
         "\"Multi\"=multi:\"a\",\"bc\""},
        {"Empty", {RegType::MultiSz, QStringList{}}, bytes({0, 0}), QStringList{}, "\"Empty\"=multi:"},
        {"Dw", {RegType::Dword, 0x2A0105u}, bytes({0x05, 0x01, 0x2A, 0}), 0x2A0105u, "\"Dw\"=dword:002a0105"},
        {"DwText", {RegType::Dword, QStringLiteral("42")}, bytes({42, 0, 0, 0}), 42u, "\"DwText\"=dword:0000002a"},
        {"Qw", {RegType::Qword, QVariant::fromValue(quint64(0x1122334455667788ull))},
         bytes({0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}), QVariant::fromValue(quint64(0x1122334455667788ull)),
         "\"Qw\"=qword:1122334455667788"},
        {"Bin", {RegType::Binary, bytes({0, 0xFF, 0x10})}, bytes({0, 0xFF, 0x10}), bytes({0, 0xFF, 0x10}),
         "\"Bin\"=hex:00,ff,10"},
        {"NoBytes", {RegType::Binary, QByteArray()}, QByteArray(), QByteArray(), "\"NoBytes\"=hex:"},
    };
    RegKey k = cu().openKey(QStringLiteral("Typed"), true);
    QString expectedDump = QStringLiteral("[HKEY_CURRENT_USER\\Typed]\n");
    for (const TypedCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        k.setValue(name, c.value);
        // The raw read shows the bytes themselves; the typed read below decodes them again.
        // Checking both keeps two matching mistakes in encoding and decoding from cancelling out.
        auto raw = k.rawValue(name);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->type, c.value.type);
        EXPECT_EQ(raw->bytes, c.stored);
        auto v = k.value(name);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->type, c.value.type);
        EXPECT_EQ(v->data, c.readBack);
        EXPECT_EQ(k.valueType(name), c.value.type);
        // The expected dump grows in table order, which works because values are listed in the
        // order they were created.
        expectedDump += QString::fromUtf8(c.dumpLine) + QLatin1Char('\n');
    }
    // The key is asked for in lower case, yet the heading shows its stored spelling. An empty line
    // closes the key's block.
    EXPECT_EQ(m_store->dump(RegRoot::CurrentUser, QStringLiteral("typed")), expectedDump + QLatin1Char('\n'));

    // Typed reads give the default for a value of another type or a missing one.
    EXPECT_EQ(k.readString(QStringLiteral("Dw"), QStringLiteral("def")), QStringLiteral("def"));
    // An expandable string can be read as a string, and its %P% comes back unexpanded.
    EXPECT_EQ(k.readString(QStringLiteral("Exp")), QStringLiteral("%P%\n"));
    EXPECT_EQ(k.readDword(QStringLiteral("Text"), 7), 7u);
    EXPECT_EQ(k.readDword(QStringLiteral("Missing"), 9), 9u);
    // No widening: a Dword is not accepted as a Qword even though its number would fit.
    EXPECT_EQ(k.readQword(QStringLiteral("Dw"), 3), 3u);
    EXPECT_TRUE(k.readBinary(QStringLiteral("Text")).isEmpty());
    EXPECT_TRUE(k.readMultiString(QStringLiteral("Text")).isEmpty());
    EXPECT_TRUE(k.readBool(QStringLiteral("Dw")));
    EXPECT_TRUE(k.readBool(QStringLiteral("Text"), true));
    EXPECT_FALSE(k.value(QStringLiteral("Missing")));
    EXPECT_EQ(k.valueType(QStringLiteral("Missing")), RegType::None);

    // Text is accepted for a Dword when it is a number, as "42" was above; "many" is not.
    EXPECT_THROW(k.setValue(QStringLiteral("Bad"), {RegType::Dword, QStringLiteral("many")}), RegistryError);
    EXPECT_THROW(k.setValue(QStringLiteral("Bad"), {RegType::None, 1}), RegistryError);
    // Both refused writes used this name, so neither may have left a value behind.
    EXPECT_FALSE(k.valueExists(QStringLiteral("Bad")));
}

// Raw writes take the bytes without checking them against the type, so the readers must cope with
// data that does not fit.
TEST_F(RegistryTest, RawValuesKeepAnyTypeAndSize)
{
    RegKey k = cu().openKey(QStringLiteral("Raw"), true);
    k.setRawValue(QStringLiteral("Short"), {RegType::Dword, bytes({1, 2})});
    k.setRawValue(QStringLiteral("BigEndian"), {RegType(5), bytes({0, 0, 0, 1})});
    k.setRawValue(QStringLiteral("Odd"), {RegType::Sz, bytes({'h', 0, 'i', 0, '!'})});
    // Two bytes are too few for a Dword, so the typed read gives its default, while value() hands
    // out the bytes as they are.
    EXPECT_EQ(k.readDword(QStringLiteral("Short"), 99), 99u);
    EXPECT_EQ(k.value(QStringLiteral("Short"))->data, bytes({1, 2}));
    // Five bytes and no closing zero: the two whole characters are read and the odd last byte is
    // left out.
    EXPECT_EQ(k.readString(QStringLiteral("Odd")), QStringLiteral("hi"));
    EXPECT_EQ(k.rawValue(QStringLiteral("BigEndian"))->type, RegType(5));
    // Where the bytes do not fit the type, the dump falls back to hex with the type's number in
    // brackets, so neither the type nor a byte is lost. "Odd" still prints as a string.
    EXPECT_EQ(m_store->dump(RegRoot::CurrentUser, QStringLiteral("Raw")),
              QStringLiteral("[HKEY_CURRENT_USER\\Raw]\n"
                             "\"Short\"=hex(4):01,02\n"
                             "\"BigEndian\"=hex(5):00,00,00,01\n"
                             "\"Odd\"=\"hi\"\n\n"));
}

TEST_F(RegistryTest, DeleteKeyIsRecursiveAndStaleHandlesStopWriting)
{
    RegKey app = cu().openKey(QStringLiteral("App"), true);
    // Creating a path also creates the missing keys on the way, here A and A\\B.
    RegKey deep = app.openKey(QStringLiteral("A\\B\\C"), true);
    deep.writeString(QStringLiteral("v"), QStringLiteral("1"));
    app.openKey(QStringLiteral("A\\Other"), true).writeDword(QStringLiteral("n"), 1);
    app.openKey(QStringLiteral("Keep"), true).writeDword(QStringLiteral("n"), 2);

    // The dump goes depth first, each parent before its children. A key without values still gets
    // its heading.
    EXPECT_EQ(m_store->dump(RegRoot::CurrentUser, QStringLiteral("App")),
              QStringLiteral("[HKEY_CURRENT_USER\\App]\n\n"
                             "[HKEY_CURRENT_USER\\App\\A]\n\n"
                             "[HKEY_CURRENT_USER\\App\\A\\B]\n\n"
                             "[HKEY_CURRENT_USER\\App\\A\\B\\C]\n\"v\"=\"1\"\n\n"
                             "[HKEY_CURRENT_USER\\App\\A\\Other]\n\"n\"=dword:00000001\n\n"
                             "[HKEY_CURRENT_USER\\App\\Keep]\n\"n\"=dword:00000002\n\n"));

    EXPECT_TRUE(app.deleteKey(QStringLiteral("a")));
    EXPECT_FALSE(app.deleteKey(QStringLiteral("A")));
    EXPECT_EQ(app.keyNames(), QStringList{QStringLiteral("Keep")});
    EXPECT_TRUE(m_store->dump(RegRoot::CurrentUser, QStringLiteral("App\\A")).isEmpty());

    // The deleted key's handle answers nothing and refuses writes, even after
    // a key of the same name comes back.
    app.openKey(QStringLiteral("A\\B\\C"), true);
    // The handle stands for the key that was deleted, not for its path, so the new key at the same
    // place does not bring it back to life.
    EXPECT_FALSE(deep.exists());
    EXPECT_FALSE(deep.valueExists(QStringLiteral("v")));
    EXPECT_TRUE(deep.valueNames().isEmpty());
    EXPECT_THROW(deep.writeString(QStringLiteral("v"), QStringLiteral("2")), RegistryError);
    // Creating below a deleted key is a write and throws; the same call without create is a read
    // and returns an invalid handle.
    EXPECT_THROW(deep.openKey(QStringLiteral("X"), true), RegistryError);
    EXPECT_FALSE(deep.openKey(QStringLiteral("X")).isValid());

    // A key opened without create that is missing: reads answer nothing.
    RegKey missing = cu().openKey(QStringLiteral("No\\Such\\Key"));
    EXPECT_FALSE(missing.isValid());
    EXPECT_EQ(missing.readString(QStringLiteral("x"), QStringLiteral("def")), QStringLiteral("def"));
    EXPECT_THROW(missing.writeDword(QStringLiteral("x"), 1), RegistryError);
    // Opening without create must leave no trace, not even the first part of the path.
    EXPECT_FALSE(cu().keyExists(QStringLiteral("No")));

    // Roots stay.
    EXPECT_FALSE(cu().deleteKey(QString()));
    EXPECT_TRUE(cu().exists());
    EXPECT_TRUE(app.deleteKey(QString()));
    EXPECT_FALSE(cu().keyExists(QStringLiteral("App")));
}

TEST_F(RegistryTest, BatchIsOneTransactionOtherThreadsWaitAndUnwindingRollsBack)
{
    RegKey key = m_store->openKey(RegRoot::CurrentUser, QStringLiteral("Software\\Batch"), true);
    // Holds the second thread back until the batch is filled, so it cannot write before the batch
    // has started.
    std::latch inside(1);
    std::thread other;
    {
        RegistryBatch batch(m_store);
        for (int i = 0; i < 100; ++i)
            key.openKey(QString::number(i), true).writeString(QStringLiteral("v"), QString::number(i));
        // The read in the argument runs before the write. It finds "99" only once the batch is
        // complete, so a thread that did not wait would store an empty text.
        other = std::thread([&] {
            inside.wait();
            // Waits for the batch, then sees all of it.
            key.writeString(QStringLiteral("after"), key.openKey(QStringLiteral("99")).readString(QStringLiteral("v")));
        });
        inside.count_down();
        // The thread that runs the batch sees its own writes before the batch has ended.
        EXPECT_EQ(key.openKey(QStringLiteral("42")).readString(QStringLiteral("v")), QStringLiteral("42"));
    }
    // Must stay outside the block above: the thread waits for the batch to end, so joining it
    // inside would block both for good.
    other.join();
    EXPECT_EQ(key.readString(QStringLiteral("after")), QStringLiteral("99"));
    try {
        // The exception leaves the block while the batch is alive, and unwinding destroys it. That
        // must undo the write, unlike the normal end of the first batch.
        RegistryBatch batch(m_store);
        key.writeString(QStringLiteral("lost"), QStringLiteral("x"));
        throw std::runtime_error("abandon");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(key.valueExists(QStringLiteral("lost")));
    // Opening the store by its file name shows that the first batch reached the file and that the
    // rollback did not touch it.
    EXPECT_EQ(RegistryStore::open(m_store->fileName())->openKey(RegRoot::CurrentUser, QStringLiteral("Software\\Batch\\7"))
                  .readString(QStringLiteral("v")),
              QStringLiteral("7"));
}

TEST_F(RegistryTest, ReopenedStoreKeepsEverything)
{
    cu().openKey(QStringLiteral("Persist\\Sub"), true).writeMultiString(QStringLiteral("L"), {QStringLiteral("x")});
    m_store->rootKey(RegRoot::ClassesRoot).openKey(QStringLiteral("CLSID"), true);
    const QString before = m_store->dump(RegRoot::CurrentUser, QString());
    // The name and the dump have to be taken before the reset, which lets go of the store; what is
    // compared afterwards comes from the file.
    const QString file = m_store->fileName();
    m_store.reset();
    auto again = RegistryStore::open(file);
    EXPECT_EQ(again->dump(RegRoot::CurrentUser, QString()), before);
    EXPECT_TRUE(again->rootKey(RegRoot::ClassesRoot).keyExists(QStringLiteral("CLSID")));
    EXPECT_TRUE(before.startsWith(QStringLiteral("[HKEY_CURRENT_USER]\n\n[HKEY_CURRENT_USER\\Persist]\n")));
}

TEST(RegistryFile, AFileThatIsNotAStoreGivesAClearError)
{
    QTemporaryDir dir;
    QByteArray random(4096, '\0');
    for (char &c : random)
        c = char(QRandomGenerator::global()->bounded(256));
    // The length of 16 takes in the closing zero of the literal, which is part of the SQLite file
    // header.
    const QByteArray sqliteHeader = QByteArray("SQLite format 3", 16);
    // "torn" starts with the right header and goes on with rubbish, so looking at the header alone
    // is not enough. "empty" is a file that exists without content; it is refused, whereas a
    // missing file is created.
    const std::pair<const char *, QByteArray> cases[] = {
        {"random", random},
        {"text", QByteArray("[HKEY_CURRENT_USER]\n\"a\"=\"b\"\n")},
        {"short", QByteArray("x")},
        {"empty", QByteArray()},
        {"torn", sqliteHeader + QByteArray(100, '\x7f')},
    };
    for (const auto &[name, content] : cases) {
        SCOPED_TRACE(name);
        const QString file = dir.filePath(QString::fromLatin1(name));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Closed before the store opens the file, so that the content has left the buffer and the
        // comparison below is a fair one.
        f.close();
        try {
            RegistryStore::open(file);
            ADD_FAILURE() << "opened";
        } catch (const RegistryError &e) {
            EXPECT_NE(std::string(e.what()).find("not a registry store"), std::string::npos) << e.what();
        }
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), content); // left as it was
    }

    // A database of something else.
    const QString other = dir.filePath(QStringLiteral("other.db"));
    {
        // Made through the store's own format check: a store whose marker is gone.
        auto store = RegistryStore::open(other);
        store->rootKey(RegRoot::CurrentUser).writeString(QStringLiteral("a"), QStringLiteral("b"));
    }
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray all = f.readAll();
        qsizetype at = all.indexOf("Zembra registry store");
        ASSERT_GE(at, 0);
        // Both words have six letters, so nothing in the file moves and the marker is the one
        // thing that changes.
        all.replace(at, 6, "Foobar");
        f.seek(0);
        f.write(all);
    }
    EXPECT_THROW(RegistryStore::open(other), RegistryError);
    EXPECT_THROW(RegistryStore::open(dir.path()), RegistryError); // a folder
}

// The shared store depends on the core path: after the path changes, the next instance() call
// gives the store of the new folder, and changing back gives the old data again.
TEST(RegistryInstance, FollowsTheCorePath)
{
    const QString original = corePath();
    auto first = RegistryStore::instance();
    EXPECT_EQ(first->fileName(), original + QStringLiteral("/registry.db"));
    openRegKey(RegRoot::CurrentUser, QStringLiteral("Software\\Zembra"), true).writeString(QStringLiteral("Where"), QStringLiteral("first"));

    QTemporaryDir other;
    setCorePath(other.path());
    auto second = RegistryStore::instance();
    EXPECT_EQ(second->fileName(), other.path() + QStringLiteral("/registry.db"));
    // The static roots go through the current instance too, so the key written to the first store
    // is not visible here.
    EXPECT_FALSE(Registry::currentUser().keyExists(QStringLiteral("Software\\Zembra")));

    // The core path holds for the whole process and the temporary folder goes away with this test,
    // so it has to be set back.
    setCorePath(original);
    EXPECT_EQ(Registry::currentUser().openKey(QStringLiteral("Software\\Zembra")).readString(QStringLiteral("Where")),
              QStringLiteral("first"));
    RegistryStore::resetInstance();
}

TEST(RegistryNames, RootsAndPaths)
{
    // Long and short names are accepted in any case. A mere beginning such as "HKEY" is no root.
    const std::pair<const char *, std::optional<RegRoot>> names[] = {
        {"HKEY_CLASSES_ROOT", RegRoot::ClassesRoot}, {"hkcr", RegRoot::ClassesRoot},
        {"HKCU", RegRoot::CurrentUser},             {"hkey_local_machine", RegRoot::LocalMachine},
        {"HKU", RegRoot::Users},                    {"HKCC", RegRoot::CurrentConfig},
        {"HKEY", std::nullopt},                     {"", std::nullopt},
    };
    for (const auto &[text, root] : names)
        EXPECT_EQ(regRootFromName(QString::fromLatin1(text)), root) << text;
    // Each root must survive the way to its handle and back, and to its name and back.
    for (RegRoot root : {RegRoot::ClassesRoot, RegRoot::CurrentUser, RegRoot::LocalMachine, RegRoot::Users, RegRoot::CurrentConfig}) {
        EXPECT_EQ(regRootFromHandle(regRootHandle(root)), root);
        EXPECT_EQ(regRootFromName(regRootName(root)), root);
    }
    EXPECT_EQ(regRootHandle(RegRoot::ClassesRoot), 0x80000000u);
    EXPECT_EQ(regRootHandle(RegRoot::CurrentConfig), 0x80000005u);
    // The handles have a gap: 0x80000004 lies between two valid ones and belongs to no root here.
    EXPECT_FALSE(regRootFromHandle(0x80000004u));

    // The path is cut at the first backslash: the part before it must name a root, and the rest is
    // kept as it stands. A root alone gives an empty rest, and a path without a root gives
    // nothing.
    auto p = splitRegPath(u"HKCR\\CLSID\\{X}");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->first, RegRoot::ClassesRoot);
    EXPECT_EQ(p->second, QStringLiteral("CLSID\\{X}"));
    p = splitRegPath(u"HKEY_CURRENT_USER");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->first, RegRoot::CurrentUser);
    EXPECT_TRUE(p->second.isEmpty());
    EXPECT_FALSE(splitRegPath(u"Software\\Zembra"));
}

// ---- Several writers at once -------------------------------------------------

constexpr int kWritesPerWriter = 150;

TEST(RegistryConcurrency, ThreadsOfOneProcessLoseNoWrite)
{
    QTemporaryDir dir;
    auto store = RegistryStore::open(dir.filePath(QStringLiteral("r.db")));
    constexpr int kThreads = 4;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Lets go once all four threads have arrived, so that they compete from the first
            // creation of the shared key.
            start.arrive_and_wait();
            for (int i = 0; i < kWritesPerWriter / 3; ++i) {
                RegKey k = store->openKey(RegRoot::CurrentUser, QStringLiteral("Shared\\Common"), true);
                k.writeDword(QStringLiteral("t%1-%2").arg(t).arg(i), quint32(i));
            }
        });
    }
    for (auto &th : threads)
        th.join();
    RegKey k = store->openKey(RegRoot::CurrentUser, QStringLiteral("Shared\\Common"));
    // 4 threads with 50 values each make 200. The names hold the thread and the round, so no two
    // writes share a name and a lower count means a lost write.
    EXPECT_EQ(k.valueNames().size(), kThreads * (kWritesPerWriter / 3));
    // The threads raced to create the same key; a second one of that name would show here.
    EXPECT_EQ(store->openKey(RegRoot::CurrentUser, QStringLiteral("Shared")).keyNames().size(), 1);
}

// Run as a child by the test below: waits for "go" on stdin, then writes.
TEST(RegistryChild, DISABLED_Writer)
{
    const QString file = qEnvironmentVariable("ZB_REG_CHILD_STORE");
    const QString tag = qEnvironmentVariable("ZB_REG_CHILD_TAG");
    // Without the parent's variables, for example when started by hand, the test fails here before
    // it opens anything.
    ASSERT_FALSE(file.isEmpty());
    auto store = RegistryStore::open(file);
    // The store is open by now. std::endl also flushes, which matters because the parent waits for
    // this text at the other end of a pipe.
    std::cout << "@@ready" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    for (int i = 0; i < kWritesPerWriter; ++i) {
        // Both writers create the same keys and write the same key's values.
        RegKey k = store->openKey(RegRoot::CurrentUser, QStringLiteral("Shared\\Common\\Sub%1").arg(i % 10), true);
        // The rounds spread over ten subkeys, so each writer puts 15 values into each.
        k.writeString(QStringLiteral("%1-%2").arg(tag).arg(i), tag);
        store->openKey(RegRoot::CurrentUser, QStringLiteral("Shared\\Common"), true)
            .writeDword(QStringLiteral("%1-%2").arg(tag).arg(i), quint32(i));
    }
    // Tells the parent that the writer really ran to its end; an exit code of 0 would also come
    // from a run whose filter matched no test.
    std::cout << "@@done" << std::endl;
}

TEST(RegistryConcurrency, TwoProcessesLoseNoWrite)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shared.db")); // each child may create it
    const QStringList tags{QStringLiteral("A"), QStringLiteral("B")};
    std::vector<std::unique_ptr<QProcess>> children;
    for (const QString &tag : tags) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZB_REG_CHILD_STORE"), file);
        env.insert(QStringLiteral("ZB_REG_CHILD_TAG"), tag);
        p->setProcessEnvironment(env);
        // The child's errors appear in this test's own error output, while its standard output
        // stays separate for the markers.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The children are this same test program, limited to the writer, which needs the extra
        // flag because disabled tests are skipped otherwise.
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=RegistryChild.DISABLED_Writer"), QStringLiteral("--gtest_also_run_disabled_tests")});
        children.push_back(std::move(p));
    }
    // Phase 1: both have the store open. Phase 2: both write at once.
    for (auto &p : children) {
        QByteArray out;
        // The marker can arrive in pieces and among the test framework's own lines, so the output
        // is collected until it contains the marker or a wait of 30 seconds brings nothing.
        while (!out.contains("@@ready") && p->waitForReadyRead(30000))
            out += p->readAllStandardOutput();
        ASSERT_TRUE(out.contains("@@ready")) << out.constData();
    }
    // Released in a loop of its own after both have reported, since otherwise the first child
    // could be done before the second had opened the store.
    for (auto &p : children)
        p->write("go\n");
    for (auto &p : children) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_TRUE(p->readAllStandardOutput().contains("@@done"));
    }

    auto store = RegistryStore::open(file);
    RegKey common = store->openKey(RegRoot::CurrentUser, QStringLiteral("Shared\\Common"));
    QStringList names = common.valueNames();
    EXPECT_EQ(names.size(), 2 * kWritesPerWriter);
    for (const QString &tag : tags) {
        // The default of 9999 lies outside the written range of 0 to 149, so a missing value
        // cannot pass for a written one.
        for (int i = 0; i < kWritesPerWriter; ++i)
            EXPECT_EQ(common.readDword(QStringLiteral("%1-%2").arg(tag).arg(i), 9999), quint32(i));
    }
    EXPECT_EQ(common.keyNames().size(), 10);
    // 2 writers with 150 values over 10 subkeys leave 30 in each.
    for (int s = 0; s < 10; ++s)
        EXPECT_EQ(common.openKey(QStringLiteral("Sub%1").arg(s)).valueNames().size(), 2 * kWritesPerWriter / 10);
}

} // namespace
