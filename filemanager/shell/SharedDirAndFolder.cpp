/*
 * Builds, walks and cuts item ID lists held as raw bytes, and trims folder paths. The walks step
 * by countAt and stop where it gives 0. New lists come from CreatePIDL, whose zero fill supplies
 * the terminator, so the copying code moves only item bytes. The caller owns the lists it gets
 * back, except from NextPIDL, which points into its argument.
 */
#include "filemanager/shell/SharedDirAndFolder.h"

#include <cstdlib>
#include <cstring>

namespace {

int countAt(const unsigned char *p)
{
    quint16 n = 0;
    // Items may start at odd addresses, so the count is copied out instead of read through a
    // quint16 pointer.
    std::memcpy(&n, p, sizeof n);
    return n < 2 ? 0 : n;
}

// Bytes of the items, terminator excluded.
int itemBytes(PItemIDList List)
{
    int total = 0;
    for (const unsigned char *p = List; p && countAt(p) > 0; p += countAt(p))
        total += countAt(p);
    return total;
}

PItemIDList copyBytes(const unsigned char *From, int Bytes)
{
    // The 2 extra bytes stay zero and end the list.
    PItemIDList out = CreatePIDL(Bytes + 2);
    if (out && Bytes > 0)
        std::memcpy(out, From, size_t(Bytes));
    return out;
}

} // namespace

unsigned ObjectFlags(TShellObjectTypes Types)
{
    // Folders and hidden together, Types 5, give 0x20 | 0x80 = 0xA0.
    unsigned flags = 0;
    if (Types & (1u << otFolders))
        flags |= 0x20;
    if (Types & (1u << otNonFolders))
        flags |= 0x40;
    if (Types & (1u << otHidden))
        flags |= 0x80;
    return flags;
}

PItemIDList CreatePIDL(int Size)
{
    // Size 0 still asks for one byte, because calloc may return null for zero bytes and null means
    // failure here.
    return Size < 0 ? nullptr : static_cast<PItemIDList>(std::calloc(size_t(Size) + (Size == 0), 1));
}

// At the terminator the step is 0, so the result is List itself and not null.
PItemIDList NextPIDL(PItemIDList List) { return List ? List + countAt(List) : nullptr; }

void StripLastID(PItemIDList List)
{
    if (!List)
        return;
    unsigned char *last = nullptr;
    for (unsigned char *p = List; countAt(p) > 0; p += countAt(p))
        last = p;
    // Zeroing the last item's count makes it the new terminator. The buffer keeps its size, and an
    // empty list is left alone.
    if (last)
        std::memset(last, 0, 2);
}

int GetItemCount(PItemIDList List)
{
    int n = 0;
    for (const unsigned char *p = List; p && countAt(p) > 0; p += countAt(p))
        ++n;
    return n;
}

int GetPIDLSize(PItemIDList List) { return List ? itemBytes(List) + 2 : 0; }

// A null List gives an empty two-byte list, not null.
PItemIDList CopyPIDL(PItemIDList List) { return copyBytes(List, itemBytes(List)); }

PItemIDList ConcatPIDLs(PItemIDList L1, PItemIDList L2)
{
    const int a = itemBytes(L1), b = itemBytes(L2);
    // Items of 4 and 6 bytes need 4 + 6 + 2 = 12, with L2 copied to offset 4. Either list may be
    // null and then adds nothing.
    PItemIDList out = CreatePIDL(a + b + 2);
    if (!out)
        return nullptr;
    if (a > 0)
        std::memcpy(out, L1, size_t(a));
    if (b > 0)
        std::memcpy(out + a, L2, size_t(b));
    return out;
}

void DisposePIDL(PItemIDList &List)
{
    std::free(List);
    List = nullptr;
}

PItemIDList RelativeFromAbsolute(PItemIDList List)
{
    const unsigned char *last = nullptr;
    for (const unsigned char *p = List; p && countAt(p) > 0; p += countAt(p))
        last = p;
    return last ? copyBytes(last, countAt(last)) : CreatePIDL(2);
}

std::vector<PItemIDList> CreatePIDLList(PItemIDList List)
{
    std::vector<PItemIDList> out;
    int prefix = 0;
    for (const unsigned char *p = List; p && countAt(p) > 0; p += countAt(p)) {
        // Copied before prefix grows, so the full list is never among the results: items of 4 and
        // 6 bytes give lists with 0 and 4 item bytes.
        out.push_back(copyBytes(List, prefix));
        prefix += countAt(p);
    }
    return out;
}

void DestroyPIDLList(std::vector<PItemIDList> &ListObject)
{
    for (PItemIDList &l : ListObject)
        DisposePIDL(l);
    ListObject.clear();
}

QString ExtractRootFromDir(const QString &Dir)
{
    if (Dir.startsWith(QLatin1String("//"))) {
        // The search starts behind the two leading slashes: "//srv/x" finds index 5 and gives
        // "//srv/".
        const int slash = Dir.indexOf(QLatin1Char('/'), 2);
        return slash < 0 ? Dir : Dir.left(slash + 1);
    }
    if (Dir.size() >= 2 && Dir.at(1) == QLatin1Char(':'))
        return Dir.left(2);
    return QString();
}

QString RemoveEndSlashFromDir(const QString &Dir)
{
    // Only one slash is taken off: "a//" becomes "a/".
    return Dir.size() > 1 && Dir.endsWith(QLatin1Char('/')) ? Dir.chopped(1) : Dir;
}

QString AddEndSlashToDir(const QString &Dir)
{
    return Dir.size() > 1 && !Dir.endsWith(QLatin1Char('/')) ? Dir + QLatin1Char('/') : Dir;
}
