#include "tools/audit/engine/LinkStructure.h"

#include "shared/html/CharRefs.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// Links a block of items holds (32 bytes each).
constexpr qsizetype kItemsPerBlock = 512;
// Byte blocks grow from the first to the largest; a text longer than
// that gets a block of its own size.
constexpr qsizetype kFirstBlock = 4096;
constexpr qsizetype kLargestBlock = 64 * 1024;

constexpr qsizetype kLengthBytes = qsizetype(sizeof(std::uint32_t));

std::uint32_t checkedLength(qsizetype Size)
{
    if (Size < 0 || quint64(Size) > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("link text too long");
    return std::uint32_t(Size);
}

// The lines in the kept form: each its length (4 bytes), then its bytes.
qsizetype keptSize(const QByteArrayList &Lines)
{
    qsizetype bytes = 0;
    for (const QByteArray &line : Lines)
        bytes += kLengthBytes + line.size();
    return bytes;
}

void writeKept(const QByteArrayList &Lines, char *At)
{
    for (const QByteArray &line : Lines) {
        const std::uint32_t size = checkedLength(line.size());
        std::memcpy(At, &size, sizeof size);
        At += sizeof size;
        if (!line.isEmpty())
            std::memcpy(At, line.constData(), size_t(line.size()));
        At += line.size();
    }
}

} // namespace

void TLinkStructure::KeepAttributes(const QByteArrayList &Lines)
{
    QByteArray kept(keptSize(Lines), Qt::Uninitialized);
    writeKept(Lines, kept.data());
    FAttributes = std::move(kept);
}

void TLinkStructure::DecodeAttributes()
{
    if (FAttributes.isEmpty())
        return;
    QStringList &lines = *GetSubList(SubLists, QStringLiteral("LINKATTR"));
    const char *at = FAttributes.constData();
    const char *end = at + FAttributes.size();
    while (end - at >= kLengthBytes) {
        std::uint32_t size = 0;
        std::memcpy(&size, at, sizeof size);
        at += sizeof size;
        lines.append(DecodeCharacterReferences(QByteArrayView(at, qsizetype(size))));
        at += size;
    }
    FAttributes = QByteArray();
}

TLinkStructures::TLinkStructures(const TLinkStructures &Other)
    : FCount(Other.FCount), FOrigins(Other.FOrigins)
{
    FItems.reserve(Other.FItems.size());
    for (const auto &block : Other.FItems) {
        FItems.push_back(std::make_unique<Item[]>(size_t(kItemsPerBlock)));
        std::memcpy(FItems.back().get(), block.get(), sizeof(Item) * size_t(kItemsPerBlock));
    }
    FBlocks.reserve(Other.FBlocks.size());
    for (const Block &block : Other.FBlocks) {
        Block copy;
        copy.data = std::make_unique<char[]>(size_t(block.size));
        std::memcpy(copy.data.get(), block.data.get(), size_t(block.used));
        copy.size = block.size;
        copy.used = block.used;
        FBlocks.push_back(std::move(copy));
    }
}

TLinkStructures &TLinkStructures::operator=(const TLinkStructures &Other)
{
    if (this != &Other)
        *this = TLinkStructures(Other);
    return *this;
}

void TLinkStructures::clear()
{
    *this = TLinkStructures();
}

qint64 TLinkStructures::reserve(qsizetype Size, char *&At)
{
    if (FBlocks.empty() || FBlocks.back().size - FBlocks.back().used < Size) {
        const qsizetype grown = FBlocks.empty() ? kFirstBlock : qMin(FBlocks.back().size * 2, kLargestBlock);
        Block block;
        block.size = qMax(grown, Size);
        block.data = std::make_unique_for_overwrite<char[]>(size_t(block.size));
        FBlocks.push_back(std::move(block));
    }
    Block &block = FBlocks.back();
    At = block.data.get() + block.used;
    const qint64 place = (qint64(FBlocks.size() - 1) << 32) | qint64(block.used);
    block.used += Size;
    return place;
}

const char *TLinkStructures::bytesAt(qint64 Place) const
{
    return FBlocks[size_t(Place >> 32)].data.get() + (Place & 0xffffffff);
}

std::uint16_t TLinkStructures::originIndex(const QString &Origin)
{
    // A page's links come from a dozen places, each a shared text.
    for (qsizetype k = FOrigins.size(); k-- > 0;) {
        const QString &known = FOrigins.at(k);
        if (known.constData() == Origin.constData() || known == Origin)
            return std::uint16_t(k);
    }
    if (FOrigins.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::length_error("too many link origins");
    FOrigins.append(Origin);
    return std::uint16_t(FOrigins.size() - 1);
}

TLinkStructures::Item &TLinkStructures::append()
{
    if (FCount == qsizetype(FItems.size()) * kItemsPerBlock)
        FItems.push_back(std::make_unique_for_overwrite<Item[]>(size_t(kItemsPerBlock)));
    Item &item = FItems[size_t(FCount / kItemsPerBlock)][size_t(FCount % kItemsPerBlock)];
    ++FCount;
    return item;
}

const TLinkStructures::Item &TLinkStructures::item(qsizetype Index) const
{
    Q_ASSERT(Index >= 0 && Index < FCount);
    return FItems[size_t(Index / kItemsPerBlock)][size_t(Index % kItemsPerBlock)];
}

void TLinkStructures::Add(QStringView Address, const QString &Origin)
{
    const std::uint32_t length = checkedLength(Address.size());
    const std::uint16_t origin = originIndex(Origin);
    char *at = nullptr;
    const qint64 place = reserve(qsizetype(length) * qsizetype(sizeof(char16_t)), at);
    if (length)
        std::memcpy(at, Address.utf16(), size_t(length) * sizeof(char16_t));
    Item &item = append();
    item = {place, -1, length, 0, origin, false};
}

void TLinkStructures::AddFromTag(const QByteArrayList &Lines, qsizetype Line, qsizetype From, const QString &Origin,
                                 bool Keep, qint64 &Tag)
{
    const QByteArray &line = Lines.at(Line);
    const std::uint32_t length = checkedLength(line.size() - From);
    const std::uint16_t origin = originIndex(Origin);
    const std::uint32_t linesLength = Keep ? checkedLength(keptSize(Lines)) : 0;
    if (Keep && Tag < 0) {
        char *at = nullptr;
        Tag = reserve(linesLength, at);
        writeKept(Lines, at);
    }
    qint64 address;
    if (Tag >= 0) {
        // The address is in the tag's kept lines: after the lines before
        // it, its own length, and From bytes of it.
        qint64 offset = 0;
        for (qsizetype k = 0; k < Line; ++k)
            offset += kLengthBytes + Lines.at(k).size();
        address = Tag + offset + kLengthBytes + From;
    } else {
        char *at = nullptr;
        address = reserve(length, at);
        if (length)
            std::memcpy(at, line.constData() + From, length);
    }
    Item &item = append();
    item = {address, Keep ? Tag : -1, length, linesLength, origin, true};
}

TLinkStructure TLinkStructures::at(qsizetype Index) const
{
    const Item &it = item(Index);
    TLinkStructure link;
    const char *address = bytesAt(it.address);
    if (it.written) {
        link.Address = DecodeCharacterReferences(QByteArrayView(address, qsizetype(it.addressLength))).trimmed();
    } else {
        link.Address = QString(qsizetype(it.addressLength), Qt::Uninitialized);
        if (it.addressLength)
            std::memcpy(link.Address.data(), address, size_t(it.addressLength) * sizeof(char16_t));
    }
    link.Origin = FOrigins.at(it.origin);
    if (it.lines >= 0 && it.linesLength)
        link.FAttributes = QByteArray::fromRawData(bytesAt(it.lines), qsizetype(it.linesLength));
    return link;
}

void AddLinkStructure(TLinkStructures &List, const QString &Address, const QString &Origin)
{
    List.Add(Address, Origin);
}
