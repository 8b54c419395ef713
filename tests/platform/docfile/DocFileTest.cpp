/*
 * Checks a binary document format, made of named streams that each hold a tree of typed
 * properties, and the filer that copies objects to and from such trees. Sample trees and records
 * are saved, loaded and compared, while the Bytes builder produces documents the normal writer
 * would not, with a matching checksum so that structural checks are reached. Equality is mostly
 * judged on whole trees or whole byte arrays. The later tests hold the direct object paths,
 * saveObject, loadObject and objectFromBytes, to the result of going through a DocFile tree. Tests
 * that touch the disk work in their own temporary folder.
 */
#include "platform/docfile/DocFile.h"
#include "platform/docfile/DocFiler.h"
#include "tests/platform/docfile/DocFileFuzz.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include <sys/time.h>

using namespace zb::platform;
using zb::testing::FuzzRecord;

namespace {

// Builds a tree that mixes the value types with awkward contents: the smallest 64-bit integer, an
// empty string, an empty line between two others, text outside ASCII, and collections two levels
// deep.
DocObject sampleArchive()
{
    DocObject sub;
    sub.className = QStringLiteral("TReportItem");
    sub.properties.push_back({QStringLiteral("RepIndex"), DocValue::ofInteger(7)});
    sub.properties.push_back({QStringLiteral("ReportFileName"), DocValue::ofString(QStringLiteral("Rep-7.htm"))});

    DocObject item;
    item.className = QStringLiteral("TReportItem");
    item.properties.push_back({QStringLiteral("RepIndex"), DocValue::ofInteger(-3)});
    item.properties.push_back({QStringLiteral("ReportTitle"), DocValue::ofString(QStringLiteral("Größe \"1\", ünïcödé"))});
    item.properties.push_back({QStringLiteral("ReportDate"), DocValue::ofDateTime(45000.75)});
    // The same sub-item is stored twice on purpose: items of a collection may be equal, unlike
    // property names, which may not repeat within an object.
    item.properties.push_back({QStringLiteral("SubReportItems"), DocValue::ofCollection({sub, sub})});

    DocObject o;
    o.className = QStringLiteral("TRepArcMenager");
    o.name = QStringLiteral("Archive");
    o.properties.push_back({QStringLiteral("Flag"), DocValue::ofBoolean(true)});
    o.properties.push_back({QStringLiteral("Big"), DocValue::ofInteger(std::numeric_limits<qint64>::min())});
    o.properties.push_back({QStringLiteral("Ratio"), DocValue::ofFloat(-0.125)});
    o.properties.push_back({QStringLiteral("Empty"), DocValue::ofString(QString())});
    o.properties.push_back({QStringLiteral("Lines"), DocValue::ofStringList({QStringLiteral("a=1"), QString(), QStringLiteral("c")})});
    o.properties.push_back({QStringLiteral("Kind"), DocValue::ofIdentifier(QStringLiteral("btCycle"))});
    // The second item is a default DocObject, without class, name or properties, so an entirely
    // empty object has to survive the round trip too.
    o.properties.push_back({QStringLiteral("ReportItems"), DocValue::ofCollection({item, DocObject{}})});
    return o;
}

// Holds two streams, the second an object with a class but no properties. The round trip test
// expects the names in this order of insertion.
DocFile sampleDocument()
{
    DocFile doc;
    doc.setStream(QStringLiteral("RankingReports"), sampleArchive());
    DocObject other;
    other.className = QStringLiteral("TInfoStorage");
    doc.setStream(QStringLiteral("InfoStorage"), other);
    return doc;
}

// Bytes of a document built by hand; finish() appends the matching checksum.
class Bytes
{
public:
    QByteArray b;
    // The length is passed explicitly, so bytes after a NUL are kept and no terminator is added.
    Bytes &raw(const char *s, int n) { b.append(s, n); return *this; }
    Bytes &u8(quint8 v) { b.append(char(v)); return *this; }
    // Numbers go low byte first: u16(0x0102) appends 02 01. u32 builds on this by sending its low
    // half first, so 1000, which is 0x3E8, becomes E8 03 00 00.
    Bytes &u16(quint16 v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes &u32(quint32 v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // A string is its length in bytes as 32 bits, then the bytes without a terminator; "C" takes
    // five bytes and an empty string four.
    Bytes &str(const QByteArray &s) { u32(quint32(s.size())); b.append(s); return *this; }
    // Writes 16 bytes: the 8-byte signature, version, flags and stream count. The count is not
    // derived from later stream() calls, so a document with two streams must pass 2 here to be
    // well formed.
    Bytes &header(quint16 version = 1, quint16 flags = 0, quint32 streams = 1)
    {
        return raw("ZBDOC\r\n\x1a", 8).u16(version).u16(flags).u32(streams);
    }
    // A stream whose payload is given whole.
    Bytes &stream(const QByteArray &name, const QByteArray &payload)
    {
        // The length is always the true size of the payload. A case that needs a false one writes
        // the name and the length itself with str() and u32().
        str(name).u32(quint32(payload.size()));
        b.append(payload);
        return *this;
    }
    // Works on a copy, so the builder keeps its bytes without the checksum and can be finished
    // again. The CRC-32 covers everything from the signature to the last byte appended, so nothing
    // may be added after this call.
    QByteArray finish() const
    {
        QByteArray out = b;
        // Calling crc32 with Z_NULL returns zlib's starting value, from which the real run over
        // the bytes continues.
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(out.constData()), uInt(out.size()));
        // The checksum is stored low byte first, like the other numbers.
        for (int i = 0; i < 4; ++i)
            out.append(char((crc >> (8 * i)) & 0xFF));
        return out;
    }
};

// An object payload: class "C", no name, the given properties already encoded.
QByteArray object(quint32 count, const QByteArray &props)
{
    // The layout is class, name, property count, properties. The count is written as given and not
    // compared with props, so the caller must keep the two in step. With no properties the result
    // is 5 + 4 + 4 = 13 bytes.
    Bytes p;
    p.str("C").str("").u32(count);
    p.b.append(props);
    return p.b;
}

// The value must already start with its type byte; "\x01\x01", for instance, is the Boolean type
// followed by true.
QByteArray prop(const QByteArray &name, const QByteArray &value)
{
    Bytes p;
    p.str(name);
    p.b.append(value);
    return p.b;
}

QByteArray nested(int depth)
{
    // depth collections, each holding one object with one collection property
    QByteArray inner = object(0, {});
    // Builds from the inside out, so no recursion is needed: each round wraps the object so far in
    // a collection (type 7) of one item. nested(2) is an object whose Items holds an object whose
    // Items holds an empty object, which makes depth + 1 objects in all.
    for (int i = 0; i < depth; ++i) {
        Bytes v;
        v.u8(7).u32(1);
        v.b.append(inner);
        inner = object(1, prop("Items", v.b));
    }
    return inner;
}

} // namespace

// Saves and loads through a real file and compares the whole documents first; the lookups after
// that check the finding of names, which the comparison does not cover.
TEST(DocFile, RoundTripsEveryValueTypeThroughAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("RancingRepArc.rpa"));
    const DocFile doc = sampleDocument();
    QString error;
    ASSERT_TRUE(doc.save(path, &error)) << error.toStdString();

    DocFile back;
    ASSERT_TRUE(back.load(path, &error)) << error.toStdString();
    EXPECT_TRUE(back == doc);
    // The streams come back in the order they were set, not sorted by name.
    EXPECT_EQ(back.streamNames(), (QStringList{QStringLiteral("RankingReports"), QStringLiteral("InfoStorage")}));
    // stream and property names are found without regard to case
    ASSERT_NE(back.stream(u"rankingreports"), nullptr);
    const DocProperty *title = back.stream(u"RANKINGREPORTS")->find(u"reportitems");
    ASSERT_NE(title, nullptr);
    // items[0] is the item with the text outside ASCII, so this also pins its encoding on the way
    // through the file.
    EXPECT_EQ(title->value.items[0].find(u"ReportTitle")->value.text, QStringLiteral("Größe \"1\", ünïcödé"));
}

// Uses one target for all attempts, filled with a stream the damaged bytes do not contain, so
// anything a refused read left behind would show in the final comparison.
TEST(DocFile, RefusesEveryTruncationAndEveryBitFlipLeavingTheTargetAlone)
{
    const QByteArray bytes = sampleDocument().toBytes();
    DocFile target;
    DocObject keep;
    keep.className = QStringLiteral("Keep");
    target.setStream(QStringLiteral("Mine"), keep);
    const DocFile before = target;

    // Runs from the empty input up to one byte short; the full length is left out because it is
    // the valid document.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        QString error;
        ASSERT_FALSE(target.fromBytes(QByteArrayView(bytes.constData(), n), &error)) << "length " << n;
        ASSERT_FALSE(error.isEmpty());
    }
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // A CRC-32 detects any single changed bit, so even a flip inside a text, which leaves the
        // structure intact, has to be refused. The loop also covers the four checksum bytes
        // themselves.
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray damaged = bytes;
            damaged[i] = char(damaged[i] ^ (1 << bit));
            QString error;
            ASSERT_FALSE(target.fromBytes(damaged, &error)) << "byte " << i << " bit " << bit;
            ASSERT_FALSE(error.isEmpty());
        }
    }
    EXPECT_TRUE(target == before);
}

// Each document carries a correct checksum, so a refusal has to come from the check of the
// structure, and the error text must tell which check it was.
TEST(DocFile, RefusesForgedStructureBehindAValidChecksum)
{
    // One property N of type 2 with eight zero bytes: 13 bytes for the object's own fields and 14
    // for the property, 27 together. The stream that claims 1000 bytes therefore ends far beyond
    // the data.
    const QByteArray goodObject = object(1, prop("N", QByteArray("\x02", 1) + QByteArray(8, '\0')));
    struct Case {
        const char *what;
        QByteArray bytes;
        // Null means that the document must be accepted.
        const char *reason;
    };
    // Some cases worked out: ff 00 00 00 claims a 255-byte string with nothing behind it; c3 opens
    // a two-byte UTF-8 sequence that 28 cannot continue; ff ff ff ff claims over four billion
    // lines in a list that has no data. The two nesting cases sit on either side of kMaxDepth, so
    // moving the limit check by one fails one of them.
    const Case cases[] = {
        {"well formed", Bytes().header().stream("S", goodObject).finish(), nullptr},
        {"other version", Bytes().header(2).stream("S", goodObject).finish(), "version 2"},
        {"flags set", Bytes().header(1, 4).stream("S", goodObject).finish(), "flags"},
        {"unknown type", Bytes().header().stream("S", object(1, prop("N", "\x09"))).finish(), "unknown value type 9"},
        {"boolean 2", Bytes().header().stream("S", object(1, prop("N", "\x01\x02"))).finish(), "boolean value 2"},
        {"string past the end", Bytes().header().stream("S", object(1, prop("N", QByteArray("\x05\xff\x00\x00\x00", 5)))).finish(), "truncated"},
        {"invalid UTF-8", Bytes().header().stream("S", object(1, prop("N", QByteArray("\x05\x02\x00\x00\x00\xc3\x28", 7)))).finish(), "UTF-8"},
        {"forged list count", Bytes().header().stream("S", object(1, prop("N", QByteArray("\x06\xff\xff\xff\xff", 5)))).finish(), "truncated"},
        {"property twice", Bytes().header().stream("S", object(2, prop("N", "\x01\x01") + prop("n", "\x01\x00"))).finish(), "stored twice"},
        {"stream twice", Bytes().header(1, 0, 2).stream("S", goodObject).stream("s", goodObject).finish(), "stored twice"},
        {"nameless stream", Bytes().header().stream("", goodObject).finish(), "without a name"},
        {"slack inside a stream", Bytes().header().stream("S", goodObject + "x").finish(), "after the object"},
        {"stream past the end", Bytes().header().str("S").u32(1000).raw(goodObject.constData(), int(goodObject.size())).finish(), "truncated"},
        {"bytes after the streams", Bytes().header().stream("S", goodObject).raw("zz", 2).finish(), "after the last stream"},
        {"nesting at the limit", Bytes().header().stream("S", nested(DocFile::kMaxDepth)).finish(), nullptr},
        {"nesting past the limit", Bytes().header().stream("S", nested(DocFile::kMaxDepth + 1)).finish(), "nested deeper"},
    };
    for (const Case &c : cases) {
        DocFile doc;
        QString error;
        const bool ok = doc.fromBytes(c.bytes, &error);
        if (!c.reason) {
            EXPECT_TRUE(ok) << c.what << ": " << error.toStdString();
            continue;
        }
        EXPECT_FALSE(ok) << c.what;
        // Looks only for a characteristic part of the message, so the wording around it may
        // change.
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.what << ": " << error.toStdString();
    }
}

// Makes no assertion itself: the bytes go to fuzzDocReader, which has to report a wrong answer.
// The first loop damages a valid document, the second starts from noise behind a valid beginning.
TEST(DocFile, RandomizedInputsAreRefusedOrReadBack)
{
    const QByteArray valid = sampleDocument().toBytes();
    // The fixed seed lets a failing round be met again when the same build is run again.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = valid;
        const int edits = 1 + int(rng() % 4);
        // Makes one to four edits. It stops early once the bytes are gone, because the position is
        // taken modulo the size and a size of zero would divide by zero.
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const qsizetype at = qsizetype(rng() % quint32(bytes.size()));
            switch (rng() % 4) {
            case 0: bytes[at] = char(rng()); break;
            // May reach past the end; QByteArray::remove then drops only what is there.
            case 1: bytes.remove(at, 1 + qsizetype(rng() % 8)); break;
            // Inserts one to eight copies of a single random byte, which shifts the fields behind
            // it against their lengths.
            case 2: bytes.insert(at, QByteArray(1 + int(rng() % 8), char(rng()))); break;
            case 3: bytes.truncate(at); break;
            }
        }
        zb::testing::fuzzDocReader(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    }
    for (int round = 0; round < 500; ++round) {
        // These 12 bytes are the signature, version 1 and flags 0, so the reader gets past them
        // and the random bytes begin at the stream count.
        QByteArray bytes("ZBDOC\r\n\x1a\x01\x00\x00\x00", 12);
        const int n = int(rng() % 200);
        for (int i = 0; i < n; ++i)
            bytes.append(char(rng() % 12)); // small values: plausible tags and counts
        zb::testing::fuzzDocReader(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    }
}

// The second document is shorter than the first, so writing over the old file without cutting it
// would leave a tail behind and the load would fail.
TEST(DocFile, SaveReplacesTheWholeFileAndReportsAFailure)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PosData.dbm"));
    ASSERT_TRUE(sampleDocument().save(path));

    DocFile small;
    small.setStream(QStringLiteral("Only"), DocObject{QStringLiteral("X"), {}, {}});
    ASSERT_TRUE(small.save(path));
    DocFile back;
    ASSERT_TRUE(back.load(path));
    EXPECT_EQ(back.streamNames(), QStringList{QStringLiteral("Only")});
    // nothing but the document is left in the folder
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("PosData.dbm")});

    QString error;
    // The folder "missing" does not exist, so nothing can be created there; the error has to name
    // the path that was asked for.
    EXPECT_FALSE(small.save(dir.filePath(QStringLiteral("missing/PosData.dbm")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing/PosData.dbm"))) << error.toStdString();
    EXPECT_FALSE(back.load(dir.filePath(QStringLiteral("none.dbm")), &error));
    // The failed load must leave the earlier contents of back in place.
    EXPECT_TRUE(back.streamNames() == QStringList{QStringLiteral("Only")});
}

TEST(DocFile, LoadingRemovesTheTemporaryOfASaveThatWasKilled)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PosData.dbm"));
    ASSERT_TRUE(sampleDocument().save(path));
    // What a writer killed before its rename leaves: its temporary, unlocked.
    const QByteArray stale = QFile::encodeName(path + QStringLiteral(".tmp-3f2a1c"));
    QFile leftover(QString::fromLocal8Bit(stale));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("half");
    leftover.close();
    // Sets access and modification time a minute back, so the leftover does not pass for a file
    // just written. This has to come after the write and close, which would set the modification
    // time to now again.
    const timeval old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimes(stale.constData(), old), 0);

    DocFile back;
    ASSERT_TRUE(back.load(path));
    // Hidden files are listed as well, so a leftover cannot escape the check by its name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("PosData.dbm")});
}

namespace {

// Gives the fields distinct values, among them a negative count and a number that needs more than
// 32 bits. Below it are two children with counts 1 and 2, each with one grandchild, so errors and
// copies can be followed to the third level.
FuzzRecord sampleRecord()
{
    FuzzRecord r;
    r.flag = true;
    r.count = -42;
    r.big = 1ll << 40;
    r.ratio = 2.5;
    r.when = 36526.5;
    r.text = QStringLiteral("top");
    r.lines = {QStringLiteral("%X%"), QStringLiteral("%Y%")};
    r.kind = 1;
    for (int i = 0; i < 2; ++i) {
        // docAdd returns the collection's general item type; the cast relies on this collection
        // creating nothing but FuzzRecords.
        FuzzRecord &child = static_cast<FuzzRecord &>(r.children.docAdd());
        child.count = i + 1;
        child.text = QStringLiteral("child %1").arg(i);
        static_cast<FuzzRecord &>(child.children.docAdd()).text = QStringLiteral("grandchild");
    }
    return r;
}

// Records are compared by the trees they write, children included. A field that the filer does not
// write would go unnoticed in such a comparison.
DocObject snapshot(FuzzRecord &r)
{
    return DocFiler::write(r);
}

// Gives access for changing a tree in place. Unlike DocObject::find it compares case exactly, and
// it returns null when the name is absent, which the callers do not test, so they must ask for
// names the tree has. The pointer goes into the vector and dies when properties are added or
// removed.
DocProperty *findMutable(DocObject &o, const char *name)
{
    for (DocProperty &p : o.properties) {
        if (p.name == QLatin1String(name))
            return &p;
    }
    return nullptr;
}

} // namespace

TEST(DocFiler, WritesPropertiesInOrderAndReadsThemBack)
{
    FuzzRecord source = sampleRecord();
    const DocObject tree = DocFiler::write(source, QStringLiteral("Rec"));
    EXPECT_EQ(tree.className, QStringLiteral("FuzzRecord"));
    EXPECT_EQ(tree.name, QStringLiteral("Rec"));
    QStringList names;
    for (const DocProperty &p : tree.properties)
        names.append(p.name);
    // The order of the properties is part of what is promised here, not just their presence.
    EXPECT_EQ(names.join(QLatin1Char(',')), QStringLiteral("Flag,Count,Big,Ratio,When,Text,Lines,Kind,Children"));
    // An enumeration is stored by the name of its value although the record holds a number.
    EXPECT_EQ(tree.find(u"Kind")->value.type, DocValue::Type::Identifier);
    EXPECT_EQ(tree.find(u"When")->value.type, DocValue::Type::DateTime);

    FuzzRecord back;
    QString error;
    ASSERT_TRUE(DocFiler::read(tree, back, &error)) << error.toStdString();
    EXPECT_TRUE(snapshot(back) == snapshot(source));
    ASSERT_EQ(back.children.list.size(), 2u);
    EXPECT_EQ(back.children.list[1]->children.list[0]->text, QStringLiteral("grandchild"));
}

// Each case spoils one value of a good tree. Several sit behind values that fit, so a reader that
// assigned as it went would already have changed the target when it met the bad one.
TEST(DocFiler, ATreeThatDoesNotFitLeavesTheObjectAsItWas)
{
    struct Case {
        const char *what;
        std::function<void(DocObject &)> damage;
        const char *reason;
    };
    // The errors give the path to the value, with item indexes counted from zero. 1ll << 33 is
    // 8589934592, beyond the 2147483647 a 32-bit integer can hold.
    const Case cases[] = {
        {"text where a number belongs", [](DocObject &t) { findMutable(t, "Count")->value = DocValue::ofString(QStringLiteral("7")); },
         "Count: Integer expected, String stored"},
        {"number beyond 32 bits in an item",
         [](DocObject &t) { findMutable(findMutable(t, "Children")->value.items[1], "Count")->value = DocValue::ofInteger(1ll << 33); },
         "Children[1].Count: 8589934592 is out of range"},
        {"unknown enumeration value", [](DocObject &t) { findMutable(t, "Kind")->value = DocValue::ofIdentifier(QStringLiteral("kOther")); },
         "Kind: unknown value kOther"},
        {"list where a collection belongs", [](DocObject &t) { findMutable(t, "Children")->value = DocValue::ofStringList({}); },
         "Children: Collection expected"},
        {"text where a number belongs in an item's item",
         [](DocObject &t) {
             DocObject &child = findMutable(t, "Children")->value.items[1];
             findMutable(findMutable(child, "Children")->value.items[0], "Flag")->value = DocValue::ofInteger(1);
         },
         "Children[1].Children[0].Flag: Boolean expected, Integer stored"},
    };
    for (const Case &c : cases) {
        FuzzRecord source = sampleRecord();
        DocObject tree = DocFiler::write(source);
        c.damage(tree);

        FuzzRecord target;
        target.text = QStringLiteral("untouched");
        // A child of its own shows whether the collection was cleared or refilled before the tree
        // was refused.
        static_cast<FuzzRecord &>(target.children.docAdd()).count = 99;
        const DocObject before = snapshot(target);
        QString error;
        EXPECT_FALSE(DocFiler::read(tree, target, &error)) << c.what;
        EXPECT_TRUE(error.startsWith(QLatin1String(c.reason))) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(snapshot(target) == before) << c.what;
    }
}

// Starts from a filled record, so kept, replaced and ignored values can be told apart. The class
// name "Older" differs from the record's and must not stop the read.
TEST(DocFiler, MissingPropertiesKeepTheirValuesUnknownOnesAreIgnoredCollectionsAreReplaced)
{
    DocObject tree;
    tree.className = QStringLiteral("Older");
    tree.properties.push_back({QStringLiteral("TEXT"), DocValue::ofString(QStringLiteral("new"))});
    tree.properties.push_back({QStringLiteral("Removed"), DocValue::ofInteger(5)});
    // An enumeration is accepted by its number as well as by its name.
    tree.properties.push_back({QStringLiteral("Kind"), DocValue::ofInteger(1)});
    DocObject child;
    tree.properties.push_back({QStringLiteral("Children"), DocValue::ofCollection({child})});

    FuzzRecord target = sampleRecord();
    ASSERT_TRUE(DocFiler::read(tree, target));
    EXPECT_EQ(target.text, QStringLiteral("new"));
    EXPECT_EQ(target.count, -42);
    EXPECT_EQ(target.kind, 1);
    ASSERT_EQ(target.children.list.size(), 1u);
    // The tree's item sets nothing, so 0 is the value of a fresh item. Had the first old child
    // been reused, its count of 1 would still be here.
    EXPECT_EQ(target.children.list[0]->count, 0);
}

TEST(DocFile, AnObjectSavedStraightGivesTheBytesOfItsTree)
{
    // Small and large (past the writer's 256 KB chunks, so the stream's
    // length is filled in after the bytes went to the file), with text that
    // is not ASCII, an empty stream name's neighbour and an enumeration
    // value without a name (stored as its number).
    struct Case {
        const char *what;
        int children;
        int kind;
    };
    // Counting only class, name, property count and text, an item takes at least 14 + 4 + 4 + 33 =
    // 55 bytes, so 6000 of them give 330000 bytes and pass the 262144 of one chunk. The kind 7 is
    // the value that has no name.
    const Case cases[] = {{"no items", 0, 0}, {"a few", 3, 1}, {"unnamed value", 1, 7}, {"past a chunk", 6000, 1}};
    QTemporaryDir dir;
    for (const Case &c : cases) {
        FuzzRecord r = sampleRecord();
        r.kind = c.kind;
        r.text = QStringLiteral("Größe \"1\", 雪 \U0001F600");
        // Removes the sample's two children, so the number of items is exactly the one in the
        // case.
        r.children.docClear();
        for (int i = 0; i < c.children; ++i) {
            FuzzRecord &child = static_cast<FuzzRecord &>(r.children.docAdd());
            child.count = i;
            child.text = QStringLiteral("http://site.test/page%1/ ünï").arg(i);
            child.lines = {QStringLiteral("line %1").arg(i)};
        }
        DocFile tree;
        // The reference: the same record turned into a tree first. Stream name and object name
        // must match those given to saveObject, as both are part of the bytes.
        tree.setStream(QStringLiteral("InfoStorage"), DocFiler::write(r, QStringLiteral("Name")));
        const QString path = dir.filePath(QStringLiteral("straight.dbm"));
        QString error;
        ASSERT_TRUE(DocFile::saveObject(path, QStringLiteral("InfoStorage"), r, QStringLiteral("Name"), &error))
            << c.what << ": " << error.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == tree.toBytes()) << c.what;
    }
    QString error;
    FuzzRecord r = sampleRecord();
    EXPECT_FALSE(DocFile::saveObject(dir.filePath(QStringLiteral("missing/PosData.dbm")), QStringLiteral("S"), r, {}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing/PosData.dbm"))) << error.toStdString();
}

TEST(DocFile, NamesCompareWithoutRegardToCaseAsQtComparesThem)
{
    // Qt's own comparison is the reference; the fast path must agree with
    // it, also where folding leaves ASCII (the Kelvin sign folds to "k",
    // the long s to "s") and for a letter outside the BMP.
    struct Case {
        const char16_t *a, *b;
        bool same;
    };
    const Case cases[] = {
        {u"Position", u"Position", true},
        {u"P_Url", u"p_url", true},
        {u"POSITION", u"position", true},
        {u"Page", u"Pages", false},
        {u"Page", u"Pagf", false},
        {u"@", u"`", false},            // 0x40 and 0x60 differ by the case bit, but are no letters
        {u"[", u"{", false},
        {u"Kind", u"\u212Aind", true},  // KELVIN SIGN
        {u"Kind", u"\u212Ainds", false},
        {u"Size", u"\u017Fize", true},  // LATIN SMALL LETTER LONG S
        {u"Größe", u"GRÖSSE", false},   // no multi-letter folding
        {u"Größe", u"GRÖßE", true},
        {u"\u00C4rger", u"\u00E4RGER", true},
        {u"\U00010400x", u"\U00010428X", true}, // DESERET CAPITAL/SMALL LONG I
        {u"\U00010400", u"\U00010401", false},
        {u"", u"", true},
    };
    for (const Case &c : cases) {
        const QString a = QString::fromUtf16(c.a), b = QString::fromUtf16(c.b);
        const bool qt = a.compare(b, Qt::CaseInsensitive) == 0;
        // Checks the table against Qt before judging docSameName, so a wrong expectation is not
        // mistaken for a wrong comparison.
        ASSERT_EQ(qt, c.same) << a.toStdString() << " / " << b.toStdString() << ": the table is wrong";
        EXPECT_EQ(docSameName(a, b), qt) << a.toStdString() << " / " << b.toStdString();
        // The order is swapped as well, since the character outside ASCII may stand on either
        // side.
        EXPECT_EQ(docSameName(b, a), qt) << b.toStdString() << " / " << a.toStdString();
        if (qt) {
            // Names that count as equal must share a hash, or a lookup by hash would miss them.
            // Different names may share one, so nothing is asked of them.
            EXPECT_EQ(docNameHash(a), docNameHash(b)) << a.toStdString() << " / " << b.toStdString();
        }
        // The stored classes name their properties in Latin-1.
        bool latin1 = true;
        // toLatin1 cannot represent characters from 0x100 up, so a name with the Kelvin sign is
        // left out here, while "GRÖßE" is still compared.
        for (QChar ch : b)
            latin1 = latin1 && ch.unicode() < 0x100;
        if (latin1) {
            const QByteArray l1 = b.toLatin1();
            EXPECT_EQ(docSameName(a, QLatin1StringView(l1)), qt) << a.toStdString() << " / " << b.toStdString();
        }
    }
}

namespace {

// An object of Count Boolean properties named by Name(i).
QByteArray objectOf(int count, const std::function<QByteArray(int)> &name)
{
    QByteArray props;
    for (int i = 0; i < count; ++i)
        props += prop(name(i), QByteArray("\x01\x01", 2));
    return object(quint32(count), props);
}

} // namespace

TEST(DocFile, RepeatedNamesAreRefusedInObjectsAndFilesOfAnySize)
{
    // Few names are compared one by one, many through an index: a repeat
    // in another case must be found either way, and many distinct names
    // (more than the reader keeps decoded, some longer than it keeps) must
    // read back as they are spelt.
    const auto plain = [](int i) -> QByteArray { return "Name" + QByteArray::number(i); };
    // Every third name has 80 letters, the others 5, and the number at the end keeps them
    // distinct: 0 gives eighty times "a" and "0", 1 gives "bbbbb1".
    const auto spelt = [](int i) -> QByteArray {
        return QByteArray(i % 3 ? 5 : 80, char('a' + i % 26)) + QByteArray::number(i);
    };
    struct Case {
        const char *what;
        QByteArray bytes;
        bool refused;
    };
    // Captures by value because the returned function outlives this call. The count must be the
    // one given to objectOf, otherwise the repeated name would not land on the last property.
    const auto repeatLast = [](int count, QByteArray last) {
        return [count, last](int i) -> QByteArray { return i == count - 1 ? last : "Name" + QByteArray::number(i); };
    };
    // "NAME411" meets Name411 from far earlier in the object. In the last case E2 84 AA is the
    // Kelvin sign, so property 599 equals "Key" at 300; the literal is split before "ey" because
    // the e would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"3 distinct", objectOf(3, plain), false},
        {"600 distinct", objectOf(600, plain), false},
        {"600 distinct spellings", objectOf(600, spelt), false},
        {"3, the last repeating the first", objectOf(3, repeatLast(3, "NAME0")), true},
        {"16, the last repeating one", objectOf(16, repeatLast(16, "name7")), true},
        {"17, the last repeating one", objectOf(17, repeatLast(17, "nAmE3")), true},
        {"600, the last repeating one", objectOf(600, repeatLast(600, "NAME411")), true},
        {"600, a Kelvin sign for a k", objectOf(600, [](int i) -> QByteArray { return i == 599 ? QByteArray("\xE2\x84\xAA" "ey") : i == 300 ? QByteArray("Key") : "N" + QByteArray::number(i); }), true},
    };
    for (const Case &c : cases) {
        DocFile doc;
        QString error;
        const bool ok = doc.fromBytes(Bytes().header().stream("S", c.bytes).finish(), &error);
        EXPECT_EQ(ok, !c.refused) << c.what << ": " << error.toStdString();
        if (c.refused) {
            EXPECT_TRUE(error.contains(QLatin1String("stored twice"))) << c.what << ": " << error.toStdString();
            continue;
        }
        // The failure was already reported above, and there is no document to write back.
        if (!ok)
            continue;
        // Read back: every name as spelt, in order.
        Bytes again;
        again.b = doc.toBytes();
        // Drops the four checksum bytes so that finish() can append its own; both sides are then
        // sealed the same way and the comparison is about the header, the stream and the spelling
        // and order of the names.
        again.b.chop(4);
        EXPECT_TRUE(again.finish() == Bytes().header().stream("S", c.bytes).finish()) << c.what;
    }

    // Streams likewise.
    for (int count : {3, 40}) {
        for (bool repeat : {false, true}) {
            Bytes file;
            file.header(1, 0, quint32(count));
            for (int i = 0; i < count; ++i)
                file.stream(repeat && i == count - 1 ? QByteArray("STREAM1") : "Stream" + QByteArray::number(i),
                            object(0, {}));
            DocFile doc;
            QString error;
            EXPECT_EQ(doc.fromBytes(file.finish(), &error), !repeat) << count << " streams: " << error.toStdString();
            if (!repeat) {
                EXPECT_EQ(doc.streamCount(), count);
            }
        }
    }
}

TEST(DocFiler, ReadsPropertiesStoredInAnyOrder)
{
    // The reader looks where the list expects the next property first; a
    // tree in another order (written by an older or newer program) must
    // read the same.
    struct Case {
        const char *what;
        std::function<void(std::vector<DocProperty> &)> reorder;
    };
    const Case cases[] = {
        {"as written", [](std::vector<DocProperty> &) {}},
        {"reversed", [](std::vector<DocProperty> &p) { std::reverse(p.begin(), p.end()); }},
        {"rotated", [](std::vector<DocProperty> &p) { std::rotate(p.begin(), p.begin() + 3, p.end()); }},
        {"pairs swapped", [](std::vector<DocProperty> &p) {
             // With nine properties four pairs are swapped and the last one, Children, stays where
             // it is; the bound keeps i + 1 inside the vector.
             for (size_t i = 0; i + 1 < p.size(); i += 2)
                 std::swap(p[i], p[i + 1]);
         }},
    };
    for (const Case &c : cases) {
        FuzzRecord source = sampleRecord();
        DocObject tree = DocFiler::write(source);
        c.reorder(tree.properties);
        // Looks Children up by name after the reordering, as its position may have changed. The
        // items of these items keep the order in which they were written.
        for (DocObject &child : findMutable(tree, "Children")->value.items)
            c.reorder(child.properties);
        FuzzRecord back;
        QString error;
        ASSERT_TRUE(DocFiler::read(tree, back, &error)) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(snapshot(back) == snapshot(source)) << c.what;
    }
}

TEST(DocFile, AnObjectReadStraightFromTheBytesAnswersAsThroughTheTree)
{
    // The same answer, error text and values whichever way the object is
    // read: documents that fit the record, do not fit it, hold its names in
    // other spellings or orders, and random damage to them.
    const auto document = [](const std::function<void(DocObject &)> &change) {
        FuzzRecord r = sampleRecord();
        r.text = QStringLiteral("Größe \"1\", 雪 \U0001F600");
        r.lines = {QStringLiteral("ünï"), QString(), QStringLiteral("x")};
        // Together with the sample's two this makes five items, so index 4 used by a case below is
        // the last one.
        for (int i = 0; i < 3; ++i) // items after an item with items of its own
            static_cast<FuzzRecord &>(r.children.docAdd()).count = 10 + i;
        DocObject tree = DocFiler::write(r);
        change(tree);
        DocFile doc;
        // Stands before the record's stream, so the direct reader has to pass over a stream it was
        // not asked for.
        doc.setStream(QStringLiteral("Other"), DocObject{QStringLiteral("X"), {}, {}});
        doc.setStream(QStringLiteral("Record"), tree);
        return doc.toBytes();
    };
    // Returns a reference into the tree, so changes reach the document that is then encoded.
    const auto child = [](DocObject &t, size_t i) -> DocObject & { return findMutable(t, "Children")->value.items[i]; };
    struct Case {
        const char *what;
        std::function<void(DocObject &)> change;
    };
    const Case cases[] = {
        {"as written", [](DocObject &) {}},
        {"reversed, names in other cases",
         [](DocObject &t) {
             std::reverse(t.properties.begin(), t.properties.end());
             for (DocProperty &p : t.properties)
                 p.name = p.name.toUpper();
         }},
        {"a Kelvin sign in a name", [](DocObject &t) { findMutable(t, "Kind")->name = QStringLiteral("\u212Aind"); }},
        {"unknown and missing properties",
         [](DocObject &t) {
             // Removes Count, the second property, which the record then has to keep at its
             // default.
             t.properties.erase(t.properties.begin() + 1);
             t.properties.push_back({QStringLiteral("Later"), DocValue::ofStringList({QStringLiteral("a")})});
         }},
        {"an enumeration by its number", [](DocObject &t) { findMutable(t, "Kind")->value = DocValue::ofInteger(1); }},
        {"an enumeration in another case",
         [](DocObject &t) { findMutable(t, "Kind")->value = DocValue::ofIdentifier(QStringLiteral("KSOME")); }},
        {"an unknown enumeration",
         [](DocObject &t) { findMutable(t, "Kind")->value = DocValue::ofIdentifier(QStringLiteral("kOther")); }},
        {"text for a number", [](DocObject &t) { findMutable(t, "Count")->value = DocValue::ofString(QStringLiteral("7")); }},
        {"out of range in an item's item",
         [&](DocObject &t) {
             // -(1ll << 40) lies below the 32-bit range, and it sits two levels down, so the path
             // in the error has to be the same both ways.
             findMutable(findMutable(child(t, 1), "Children")->value.items[0], "Count")->value =
                 DocValue::ofInteger(-(1ll << 40));
         }},
        {"a late item that does not fit",
         [&](DocObject &t) { findMutable(child(t, 4), "Flag")->value = DocValue::ofFloat(1); }},
        {"no items", [](DocObject &t) { findMutable(t, "Children")->value = DocValue::ofCollection({}); }},
        {"many texts of one length, some repeating",
         [](DocObject &t) {
             std::vector<DocObject> items;
             for (int i = 0; i < 1500; ++i) {
                 DocObject item;
                 item.className = QStringLiteral("FuzzRecord");
                 // Every third index is divided by 3, so 3 gives "page0001" again, the text of
                 // index 1. Padding to four digits keeps all texts at eight characters, as the
                 // highest index is 1499.
                 const int n = i % 3 ? i : i / 3;
                 item.properties.push_back(
                     {QStringLiteral("Text"), DocValue::ofString(QStringLiteral("page%1").arg(n, 4, 10, QLatin1Char('0')))});
                 items.push_back(item);
             }
             findMutable(t, "Children")->value = DocValue::ofCollection(items);
         }},
    };
    for (const Case &c : cases) {
        const QByteArray bytes = document(c.change);
        DocFile doc;
        ASSERT_TRUE(doc.fromBytes(bytes)) << c.what;
        // Asks for the stream by its name, by the name in capitals, for a different stream that
        // exists and for one that does not.
        for (const char *stream : {"Record", "RECORD", "Other", "None"})
            zb::testing::sameAsThroughTheTree(bytes, &doc, {}, QString::fromLatin1(stream));
        // The values themselves, where the record fits.
        FuzzRecord straight;
        QString error;
        // Cases that do not fit end here; their errors are left to the helper above. Where the
        // direct read succeeds, the read through the tree has to succeed too, and both start from
        // a fresh record, so missing properties have the same defaults.
        if (DocFile::objectFromBytes(bytes, u"Record", straight, &error) == DocFile::LoadResult::Loaded) {
            FuzzRecord throughTree;
            ASSERT_TRUE(DocFiler::read(*doc.stream(u"Record"), throughTree)) << c.what;
            EXPECT_TRUE(snapshot(straight) == snapshot(throughTree)) << c.what;
        }
    }
    // Random damage, refused or read alike.
    const QByteArray valid = document([](DocObject &) {});
    std::mt19937 rng(20240612);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes = valid;
        // The position is below the size, so truncating there always shortens the document by at
        // least one byte.
        const qsizetype at = qsizetype(rng() % quint32(bytes.size()));
        if (rng() % 2)
            bytes[at] = char(rng());
        else
            bytes.truncate(at);
        zb::testing::fuzzDocReader(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
    }
}

// Tells the three results apart: the object loaded, a readable file without the stream, and a file
// that cannot be opened or is damaged.
TEST(DocFile, AnObjectLoadedStraightFromAFileNamesTheFileAndTheStream)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PosData.dbm"));
    FuzzRecord source = sampleRecord();
    ASSERT_TRUE(DocFile::saveObject(path, QStringLiteral("InfoStorage"), source));
    FuzzRecord back;
    QString error;
    EXPECT_EQ(DocFile::loadObject(path, u"infostorage", back, &error), DocFile::LoadResult::Loaded) << error.toStdString();
    EXPECT_TRUE(snapshot(back) == snapshot(source));
    EXPECT_EQ(DocFile::loadObject(path, u"Other", back, &error), DocFile::LoadResult::NoStream);
    EXPECT_EQ(DocFile::loadObject(dir.filePath(QStringLiteral("none.dbm")), u"InfoStorage", back, &error),
              DocFile::LoadResult::Unreadable);
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot open ") + dir.filePath(QStringLiteral("none.dbm"))))
        << error.toStdString();
    QFile file(path);
    // ReadWrite keeps the contents; opening with WriteOnly alone would empty the file first.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The last byte belongs to the checksum, so the structure before it is still sound and the
    // expected error is the mismatch.
    file.seek(file.size() - 1);
    file.write("x");
    // Closing flushes the buffered byte; before that loadObject could still see the old contents.
    file.close();
    EXPECT_EQ(DocFile::loadObject(path, u"InfoStorage", back, &error), DocFile::LoadResult::Unreadable);
    EXPECT_EQ(error, path + QStringLiteral(": document file damaged: checksum mismatch"));
}
