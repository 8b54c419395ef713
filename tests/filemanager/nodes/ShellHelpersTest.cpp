// Item ID lists, folder path helpers, file times and the small system
// routines, with the edge cases their callers rely on.
#include "filemanager/shell/STSystem.h"
#include "filemanager/shell/STWindowProc.h"
#include "filemanager/shell/SharedDirAndFolder.h"

#include <QtCore/QDateTime>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

// A list of items with the given payloads (each item: count, payload).
PItemIDList makeList(const std::vector<QByteArray> &items)
{
    // Two bytes for the closing zero count. It is not written below, so CreatePIDL has to return
    // zeroed memory. For "a" and "bb" the size is 2 + 3 + 4 = 9.
    int size = 2;
    for (const QByteArray &i : items)
        size += 2 + int(i.size());
    PItemIDList l = CreatePIDL(size);
    unsigned char *p = l;
    for (const QByteArray &i : items) {
        // The count includes its own two bytes, so a payload may have at most 65533. It is copied
        // with memcpy because an item of odd length leaves the next count unaligned.
        const quint16 n = quint16(2 + i.size());
        std::memcpy(p, &n, 2);
        std::memcpy(p + 2, i.constData(), size_t(i.size()));
        p += n;
    }
    return l;
}

// Copies everything up to and including the closing count; the list still belongs to the caller.
QByteArray bytes(PItemIDList l) { return QByteArray(reinterpret_cast<const char *>(l), GetPIDLSize(l)); }

// The bytes of such a list.
QByteArray listBytes(const std::vector<QByteArray> &items)
{
    PItemIDList l = makeList(items);
    const QByteArray b = bytes(l);
    DisposePIDL(l);
    return b;
}

TEST(ItemIdLists, SizesCountsAndCopies)
{
    PItemIDList empty = makeList({});
    PItemIDList three = makeList({"a", "bb", "ccc"});
    // A null list has no bytes at all, while an empty one still has its closing count.
    EXPECT_EQ(GetPIDLSize(nullptr), 0);
    EXPECT_EQ(GetPIDLSize(empty), 2);
    EXPECT_EQ(GetItemCount(empty), 0);
    EXPECT_EQ(GetItemCount(three), 3);
    EXPECT_EQ(GetPIDLSize(three), 3 + 4 + 5 + 2);
    PItemIDList copy = CopyPIDL(three);
    EXPECT_EQ(bytes(copy), bytes(three));
    // The step is in bytes: "a" takes two for its count and one for itself.
    EXPECT_EQ(NextPIDL(three), three + 3);

    // The result has to be a list of its own, not a pointer into three, because both are disposed
    // at the end.
    PItemIDList last = RelativeFromAbsolute(three);
    EXPECT_EQ(bytes(last), listBytes({"ccc"}));
    PItemIDList joined = ConcatPIDLs(nullptr, three);
    EXPECT_EQ(bytes(joined), bytes(three));
    PItemIDList both = ConcatPIDLs(three, last);
    EXPECT_EQ(GetItemCount(both), 4);

    // Strips in place, which is why it works on the copy: three is still needed whole below. Null
    // is accepted.
    StripLastID(copy);
    EXPECT_EQ(GetItemCount(copy), 2);
    StripLastID(nullptr);

    // Every proper prefix, the empty list first.
    std::vector<PItemIDList> prefixes = CreatePIDLList(three);
    // An assertion, since the indexing below would run past a shorter vector.
    ASSERT_EQ(prefixes.size(), 3u);
    EXPECT_EQ(GetItemCount(prefixes[0]), 0);
    EXPECT_EQ(bytes(prefixes[1]), listBytes({"a"}));
    EXPECT_EQ(bytes(prefixes[2]), listBytes({"a", "bb"}));
    EXPECT_TRUE(CreatePIDLList(empty).empty());
    DestroyPIDLList(prefixes);
    EXPECT_TRUE(prefixes.empty());

    // Goes through the addresses of the variables, because DisposePIDL must also set the caller's
    // pointer to null.
    for (PItemIDList *l : {&empty, &three, &copy, &last, &joined, &both}) {
        DisposePIDL(*l);
        EXPECT_EQ(*l, nullptr);
    }
    PItemIDList none = nullptr;
    DisposePIDL(none);
}

TEST(ItemIdLists, ADamagedCountEndsTheList)
{
    // A count of 1 would step into the middle of the item forever.
    PItemIDList l = CreatePIDL(8);
    // The first item fills bytes 0 to 3. The count at byte 4 is smaller than its own two bytes, so
    // it ends the list as a zero would: one item, 4 + 2 = 6 bytes.
    l[0] = 4;
    l[4] = 1;
    EXPECT_EQ(GetItemCount(l), 1);
    EXPECT_EQ(GetPIDLSize(l), 6);
    DisposePIDL(l);
}

TEST(FolderPaths, RootsAndEndSlashes)
{
    struct Case
    {
        const char *dir, *root, *without, *with;
    };
    // The end slash is neither doubled nor taken from a lone "/", and an empty path stays empty
    // instead of turning into the root.
    const Case cases[] = {
        {"//server/share/dir", "//server/", "//server/share/dir", "//server/share/dir/"},
        {"//server", "//server", "//server", "//server/"},
        {"C:/dir/", "C:", "C:/dir", "C:/dir/"},
        {"/home/user/", "", "/home/user", "/home/user/"},
        {"/", "", "/", "/"},
        {"", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dir);
        EXPECT_EQ(ExtractRootFromDir(c.dir), c.root);
        EXPECT_EQ(RemoveEndSlashFromDir(c.dir), c.without);
        EXPECT_EQ(AddEndSlashToDir(c.dir), c.with);
    }
    // Unlike ExtractRootFromDir, this one keeps the separator after the drive and gives "/" for a
    // path that starts with one.
    EXPECT_EQ(GetRootPath("C:\\dir"), "C:\\");
    EXPECT_EQ(GetRootPath("/pub/www"), "/");
    EXPECT_EQ(GetRootPath("name"), "");
    EXPECT_EQ(ObjectFlags((1u << otFolders) | (1u << otHidden)), 0xA0u);
}

TEST(FileTimes, HalvesDatesAndTimes)
{
    EXPECT_EQ(MakeInt64(5, 1), (qint64(1) << 32) + 5);
    // The low half has its top bit set and must be widened unsigned; sign extension would spoil
    // the high half.
    EXPECT_EQ(MakeInt64(0xffffffffu, 0x7fffffffu), std::numeric_limits<qint64>::max());
    EXPECT_EQ(HiInt64(MakeInt64(7, 0x12345678u)), 0x12345678u);
    // One zero half is enough to make a time invalid, whichever half it is.
    EXPECT_FALSE(ValidFileTime({0, 5}));
    EXPECT_FALSE(ValidFileTime({5, 0}));
    EXPECT_TRUE(ValidFileTime({5, 5}));
    // Built in local time, so both getters must convert back to local time to match. The date must
    // carry nothing of 13:45, and the time is compared with a tolerance for rounding.
    const QDateTime local(QDate(2024, 2, 29), QTime(13, 45, 7, 250), Qt::LocalTime);
    const TFileTime ft = FileTimeFromMSecsSinceEpoch(local.toMSecsSinceEpoch());
    EXPECT_DOUBLE_EQ(GetSystemFileDate(ft), zb::platform::encodeDate(2024, 2, 29));
    EXPECT_NEAR(GetSystemFileTime(ft), zb::platform::encodeTime(13, 45, 7, 250), 1e-9);
}

TEST(OwnedCopies, TextCopiesAndFreeInstanceClass)
{
    char *p = CreatePChar("abc");
    EXPECT_STREQ(p, "abc");
    // Frees the old text and puts the new one in the same variable, so p must come from
    // CreatePChar. An empty text is still an allocated string, not null.
    CreatePCharAndFreeOld("", p);
    EXPECT_STREQ(p, "");
    DisposePChar(p);
    EXPECT_EQ(p, nullptr);

    struct Probe
    {
        Probe(int &n, Probe *&ref) : count(n), seen(ref) {}
        ~Probe()
        {
            ++count;
            // The reference is already cleared while the object goes.
            EXPECT_EQ(seen, nullptr);
        }
        int &count;
        Probe *&seen;
    };
    int destroyed = 0;
    Probe *obj = nullptr;
    // The constructor binds to the variable obj itself, not to its value, so the destructor sees
    // what FreeInstanceClass left in it.
    obj = new Probe(destroyed, obj);
    FreeInstanceClass(obj);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(destroyed, 1);
    // The pointer is null by now, so a second call must destroy nothing.
    FreeInstanceClass(obj);
    EXPECT_EQ(destroyed, 1);

    char buf[4] = {1, 2, 3, 4};
    // Clears three of the four bytes; the last shows that nothing is written past the length.
    ZeroMem(buf, 3);
    EXPECT_EQ(QByteArray(buf, 4), QByteArray("\0\0\0\4", 4));
    // A negative length must do nothing, as it would become a huge one if converted to unsigned.
    ZeroMem(buf, -1);
}

} // namespace
