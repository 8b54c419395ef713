/*
 * Packs the links of a page into a few large blocks and unpacks one at a time on request. Texts
 * are stored as pieces, a 32-bit length followed by the bytes, and named by 32-bit places that run
 * on through the byte blocks; a small fixed-size record per link refers to them. Add and
 * AddFromTag write pieces first and the record last, at() rebuilds a link from its record, and
 * DecodeAttributes fetches the tag's lines later still. A link from at() may point back into its
 * store, which must stay alive and uncleared until then.
 */
#include "tools/audit/engine/LinkStructure.h"

#include "shared/html/CharRefs.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// Item blocks grow from 64 links a doubling up to the largest, then stay
// at that size; blocks from 128 KB on are mapped for themselves and go
// back to the system when the page is done.
constexpr qsizetype kFirstItems = 64;
// The sizes run 64, 128, ... 16,384, which is 64 shifted by 8.
constexpr int kGrowingItemBlocks = 9;  // up to 16,384 links a block
constexpr qsizetype kLargestItems = kFirstItems << (kGrowingItemBlocks - 1);
// The sum of those nine blocks, 64 * 511 = 32,704 links; from this index on, item() divides
// instead of taking a logarithm.
constexpr qsizetype kItemsInGrowing = kFirstItems * ((qsizetype(1) << kGrowingItemBlocks) - 1);
// Byte blocks grow the same way; a piece longer than the largest gets a
// block of its own size.
constexpr qsizetype kFirstBlock = 4096;
constexpr qsizetype kLargestBlock = 256 * 1024;

constexpr qsizetype kWord = qsizetype(sizeof(std::uint32_t));

// The margin of one word leaves room to add a length word to an accepted size without passing 32
// bits.
std::uint32_t checkedSize(qsizetype Size)
{
    if (Size < 0 || quint64(Size) > std::numeric_limits<std::uint32_t>::max() - quint64(kWord))
        throw std::length_error("a page's links take too much room");
    return std::uint32_t(Size);
}

// Pieces follow each other without padding, so a word may start at any byte; copying it avoids a
// misaligned read.
std::uint32_t wordAt(const char *At)
{
    std::uint32_t word = 0;
    std::memcpy(&word, At, sizeof word);
    return word;
}

void putWord(char *&At, std::uint32_t Word)
{
    std::memcpy(At, &Word, sizeof Word);
    At += sizeof Word;
}

} // namespace

// Packs the lines into one array as length and bytes in turn: "ab" and "cde" take 4 + 2 + 4 + 3 =
// 13 bytes. The first loop must count exactly what the second writes, as the writes are not
// checked.
void TLinkStructure::KeepAttributes(const QByteArrayList &Lines)
{
    qsizetype bytes = 0;
    for (const QByteArray &line : Lines)
        bytes += kWord + line.size();
    QByteArray kept(bytes, Qt::Uninitialized);
    char *at = kept.data();
    for (const QByteArray &line : Lines) {
        putWord(at, checkedSize(line.size()));
        if (!line.isEmpty())
            std::memcpy(at, line.constData(), size_t(line.size()));
        at += line.size();
    }
    FAttributes = std::move(kept);
    // DecodeAttributes looks at the store first, so a pointer left here would hide the lines just
    // kept.
    FStore = nullptr;
}

// Appends the lines to LINKATTR from whichever source the link has, then drops that source, so a
// second call adds nothing.
void TLinkStructure::DecodeAttributes()
{
    if (FStore) {
        FStore->decodeLines(FLines, *GetSubList(SubLists, QStringLiteral("LINKATTR")));
        FStore = nullptr;
        return;
    }
    if (FAttributes.isEmpty())
        return;
    QStringList &lines = *GetSubList(SubLists, QStringLiteral("LINKATTR"));
    const char *at = FAttributes.constData();
    const char *end = at + FAttributes.size();
    while (end - at >= kWord) {
        const std::uint32_t size = wordAt(at);
        at += kWord;
        lines.append(DecodeCharacterReferences(QByteArrayView(at, qsizetype(size))));
        at += size;
    }
    FAttributes = QByteArray();
}

// Swapping with empty vectors gives the memory back, which clear() on a vector need not do.
// FLastLines has to go as well, since its places refer to the freed blocks; tag numbers that
// callers still hold are void for the same reason.
void TLinkStructures::clear()
{
    std::vector<std::unique_ptr<Item[]>>().swap(FItems);
    FCount = 0;
    std::vector<Block>().swap(FBlocks);
    FOrigins = QList<QString>();
    std::vector<std::uint32_t>().swap(FLastLines);
}

// Hands out Size bytes in one block, never split over two. When the last block is too full its
// tail is left unused and the next one starts at its end: after a first block of 4,096 bytes the
// second starts at place 4096 and has 8,192. Blocks do not move once made, so earlier addresses
// stay good.
std::uint32_t TLinkStructures::reserve(qsizetype Size, char *&At)
{
    const std::uint32_t size = checkedSize(Size);
    if (FBlocks.empty() || FBlocks.back().size - FBlocks.back().used < size) {
        const qsizetype grown = FBlocks.empty() ? kFirstBlock : qMin(qsizetype(FBlocks.back().size) * 2, kLargestBlock);
        const quint64 start = FBlocks.empty() ? 0 : quint64(FBlocks.back().start) + FBlocks.back().size;
        // Summed in 64 bits so that the test below sees a total past the 32-bit range instead of a
        // wrapped one.
        const quint64 blockSize = quint64(qMax(grown, Size));
        if (start + blockSize > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("a page's links take too much room");
        Block block;
        block.data = std::make_unique_for_overwrite<char[]>(size_t(blockSize));
        block.start = std::uint32_t(start);
        block.size = std::uint32_t(blockSize);
        FBlocks.push_back(std::move(block));
    }
    Block &block = FBlocks.back();
    At = block.data.get() + block.used;
    const std::uint32_t place = block.start + block.used;
    block.used += size;
    return place;
}

const char *TLinkStructures::bytesAt(std::uint32_t Place) const
{
    // The last block whose start is not past Place.
    const auto after = std::upper_bound(FBlocks.begin(), FBlocks.end(), Place,
                                        [](std::uint32_t P, const Block &B) { return P < B.start; });
    // The first block starts at 0, so this can fail only while there are no blocks. With starts 0,
    // 4096 and 12288, place 5000 lies 904 bytes into the second.
    Q_ASSERT(after != FBlocks.begin());
    const Block &block = *(after - 1);
    return block.data.get() + (Place - block.start);
}

// The place returned is that of the length word, not of the text; readers must step over one word.
std::uint32_t TLinkStructures::piece(QByteArrayView Bytes)
{
    char *at = nullptr;
    const std::uint32_t place = reserve(kWord + Bytes.size(), at);
    putWord(at, std::uint32_t(Bytes.size()));
    if (!Bytes.isEmpty())
        std::memcpy(at, Bytes.data(), size_t(Bytes.size()));
    return place;
}

std::uint32_t TLinkStructures::pieceLength(std::uint32_t Place) const
{
    return wordAt(bytesAt(Place));
}

// Searches from the newest, and compares the data pointers first, which settles a shared text
// without reading it. Indexes run from 0 to 65,535.
std::uint16_t TLinkStructures::originIndex(const QString &Origin)
{
    // A page's links come from a dozen places, each a shared text.
    for (qsizetype k = FOrigins.size(); k-- > 0;) {
        const QString &known = FOrigins.at(k);
        if (known.constData() == Origin.constData() || known == Origin)
            return std::uint16_t(k);
    }
    if (FOrigins.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::length_error("too many places links come from");
    FOrigins.append(Origin);
    return std::uint16_t(FOrigins.size() - 1);
}

// The new record is not initialized, so the caller must assign it whole. The count rises only once
// the block exists, so a failed allocation leaves the list as it was.
TLinkStructures::Item &TLinkStructures::append()
{
    if (FCount == std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many links on a page");
    const size_t blocks = FItems.size();
    // The room in the blocks so far: none for 0 blocks, 64 for one, 192 for two, 32,704 for nine,
    // then 16,384 more for each.
    const qsizetype capacity = blocks <= size_t(kGrowingItemBlocks)
                                   ? kFirstItems * ((qsizetype(1) << blocks) - 1)
                                   : kItemsInGrowing + qsizetype(blocks - size_t(kGrowingItemBlocks)) * kLargestItems;
    if (FCount == capacity) {
        const qsizetype count = blocks < size_t(kGrowingItemBlocks) ? kFirstItems << blocks : kLargestItems;
        FItems.push_back(std::make_unique_for_overwrite<Item[]>(size_t(count)));
    }
    const qsizetype index = FCount++;
    return const_cast<Item &>(item(index));
}

const TLinkStructures::Item &TLinkStructures::item(qsizetype Index) const
{
    Q_ASSERT(Index >= 0 && Index < FCount);
    if (Index < kItemsInGrowing) {
        // Index 200 gives 200 / 64 + 1 = 4, whose bit width is 3, hence block 2; that block starts
        // at 64 * 3 = 192, so the link is its number 8.
        const int block = std::bit_width(quint64(Index / kFirstItems + 1)) - 1;
        return FItems[size_t(block)][size_t(Index - kFirstItems * ((qsizetype(1) << block) - 1))];
    }
    const qsizetype past = Index - kItemsInGrowing;
    return FItems[size_t(kGrowingItemBlocks + past / kLargestItems)][size_t(past % kLargestItems)];
}

// Keeps the UTF-16 units as they are; the final 0 in the record tells at() to copy them back
// without decoding.
void TLinkStructures::Add(QStringView Address, const QString &Origin)
{
    const std::uint16_t origin = originIndex(Origin);
    const std::uint32_t address = piece(QByteArrayView(reinterpret_cast<const char *>(Address.utf16()),
                                                       Address.size() * qsizetype(sizeof(char16_t))));
    append() = {address, kNone, origin, 0, 0};
}

// Tag links the calls for one tag: negative at first, then the place of its group of lines, which
// later links of the tag reuse. With Tag set, Lines must be the same lines the group was made
// from. Without Keep the record refers to no lines.
void TLinkStructures::AddFromTag(const QByteArrayList &Lines, qsizetype Line, qsizetype From, const QString &Origin,
                                 bool Keep, qint64 &Tag)
{
    const std::uint16_t origin = originIndex(Origin);
    if (Keep && Tag < 0) {
        // The tag's lines, each shared with the tag kept before when it
        // wrote the same line in the same place; then the group: their
        // count and places.
        std::vector<std::uint32_t> places;
        places.reserve(size_t(Lines.size()));
        for (qsizetype k = 0; k < Lines.size(); ++k) {
            const QByteArray &line = Lines.at(k);
            // Lines are compared by position, so one inserted near the top ends the sharing for
            // those it shifts.
            if (size_t(k) < FLastLines.size()) {
                const std::uint32_t last = FLastLines[size_t(k)];
                const char *bytes = bytesAt(last);
                if (wordAt(bytes) == std::uint32_t(line.size())
                    && std::memcmp(bytes + kWord, line.constData(), size_t(line.size())) == 0) {
                    places.push_back(last);
                    continue;
                }
            }
            places.push_back(piece(line));
        }
        char *at = nullptr;
        const std::uint32_t group = reserve(kWord * (1 + qsizetype(places.size())), at);
        putWord(at, std::uint32_t(places.size()));
        for (const std::uint32_t place : places)
            putWord(at, place);
        // Replaced only after the group is written in full.
        FLastLines = std::move(places);
        Tag = group;
    }
    const QByteArray &line = Lines.at(Line);
    // A start past the end gives an empty address rather than a read outside the line.
    From = qBound(qsizetype(0), From, line.size());
    std::uint32_t address;
    std::uint8_t skip = 0;
    // The record has one byte for the offset: a start of 6 is stored as a skip of 6 into the
    // shared line, while one of 300 needs its own copy of the rest.
    if (Tag >= 0 && From <= std::numeric_limits<std::uint8_t>::max()) {
        // The address is one of the tag's kept lines, From bytes in.
        address = wordAt(bytesAt(std::uint32_t(Tag)) + kWord * (1 + Line));
        skip = std::uint8_t(From);
    } else {
        address = piece(QByteArrayView(line).sliced(From));
    }
    append() = {address, Keep ? std::uint32_t(Tag) : kNone, origin, skip, 1};
}

// Decoding waits until here, so a link nobody asks for costs none.
TLinkStructure TLinkStructures::at(qsizetype Index) const
{
    const Item &it = item(Index);
    TLinkStructure link;
    const char *piece = bytesAt(it.address);
    const qsizetype length = qsizetype(wordAt(piece)) - it.skip;
    const char *address = piece + kWord + it.skip;
    if (it.written) {
        // Trimmed after decoding, so blanks written as character references at either end go too.
        link.Address = DecodeCharacterReferences(QByteArrayView(address, length)).trimmed();
    } else {
        link.Address = QString(length / qsizetype(sizeof(char16_t)), Qt::Uninitialized);
        if (length)
            std::memcpy(link.Address.data(), address, size_t(length));
    }
    link.Origin = FOrigins.at(it.origin);
    if (it.lines != kNone) {
        link.FStore = this;
        link.FLines = it.lines;
    }
    return link;
}

// A group is a count followed by that many places, each leading to a piece; the lines are appended
// in the tag's order.
void TLinkStructures::decodeLines(std::uint32_t Place, QStringList &Lines) const
{
    const char *group = bytesAt(Place);
    const std::uint32_t count = wordAt(group);
    Lines.reserve(Lines.size() + qsizetype(count));
    for (std::uint32_t k = 0; k < count; ++k) {
        const char *piece = bytesAt(wordAt(group + kWord * (1 + qsizetype(k))));
        Lines.append(DecodeCharacterReferences(QByteArrayView(piece + kWord, qsizetype(wordAt(piece)))));
    }
}

void AddLinkStructure(TLinkStructures &List, const QString &Address, const QString &Origin)
{
    List.Add(Address, Origin);
}
