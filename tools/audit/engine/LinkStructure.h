#pragma once
// The links the content checks collect from a page.

#include "tools/audit/engine/AuditUtils.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayList>
#include <QtCore/QByteArrayView>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>
#include <memory>
#include <vector>

class TLinkStructures;

// A link found on a page: its address, named sub-lists (the content checks
// keep the tag's attributes under "LINKATTR"), and where it was found (tag
// and attribute upper-cased and joined by ".", "SCRIPT.REQUEST" or
// "META.REFRESH").
//
// The tag's attributes wait as the page wrote them (KeepAttributes) until
// the link is used (DecodeAttributes puts them under "LINKATTR").
class TLinkStructure
{
public:
    QString Address;
    TNamedStringLists SubLists;
    QString Origin;

    // Keeps the tag's attribute lines ("name=value", character references
    // not yet decoded), in place of any kept before.
    void KeepAttributes(const QByteArrayList &Lines);
    // The kept lines, their character references decoded, appended to the
    // "LINKATTR" list of SubLists, and let go; nothing when none are kept.
    void DecodeAttributes();
    bool HasKeptAttributes() const { return !FAttributes.isEmpty() || FStore; }

private:
    friend class TLinkStructures;
    // Each line: its length (4 bytes), then its bytes.
    QByteArray FAttributes;
    // Or, for a record read from its page's store, its tag's lines there.
    const TLinkStructures *FStore = nullptr;
    std::uint32_t FLines = 0;
};

// A page's links, in the order they were found, kept compactly while the
// page is analysed: 12 bytes a link in blocks of many, the addresses and
// attribute lines as the page wrote them in blocks of page bytes (a tag's
// lines once, however many of its attributes are links; a line the tag
// before had in the same place, such as a class every link of a list has,
// once for both), each origin once. A page of tens of thousands of links
// so holds a few dozen blocks, not several allocations per link. A link is
// made a TLinkStructure when read (at), its address's character
// references decoded then.
//
// Adding never moves what was added before: a record read with at() reads
// its kept attribute lines from the store (when its DecodeAttributes
// runs), so the store stays where it is (it cannot be copied or moved)
// until then; links may be added meanwhile, as the script rules add them
// while a page's links are read.
class TLinkStructures
{
public:
    TLinkStructures() = default;
    TLinkStructures(const TLinkStructures &) = delete;
    TLinkStructures &operator=(const TLinkStructures &) = delete;

    // A link whose address is Address as it stands.
    void Add(QStringView Address, const QString &Origin);
    // A link in a tag: its address is line Line of the tag's attribute lines
    // from byte From on, as the page wrote it (character references decoded
    // and the ends trimmed when read). Keep: the link keeps all the tag's
    // lines. Tag is the tag's own mark, -1 before its first link; the links
    // of one tag share its kept lines through it.
    void AddFromTag(const QByteArrayList &Lines, qsizetype Line, qsizetype From, const QString &Origin, bool Keep,
                    qint64 &Tag);

    qsizetype size() const { return FCount; }
    bool isEmpty() const { return FCount == 0; }
    // Lets every link and block go.
    void clear();
    // Link Index made whole; its kept lines wait in the store, not yet
    // decoded.
    TLinkStructure at(qsizetype Index) const;

private:
    friend class TLinkStructure;

    // A link: where its address is (a piece: its length in 4 bytes, then
    // page bytes when Written, else UTF-16 units; the address starts Skip
    // bytes in), and its tag's kept lines (kNone: none).
    struct Item
    {
        std::uint32_t address;
        std::uint32_t lines;
        std::uint16_t origin;  // index in FOrigins
        std::uint8_t skip;
        std::uint8_t written;
    };
    static constexpr std::uint32_t kNone = 0xffffffff;
    // The byte blocks, one after the other in one space of places: a block
    // never moves once made.
    struct Block
    {
        std::unique_ptr<char[]> data;
        std::uint32_t start = 0;
        std::uint32_t size = 0;
        std::uint32_t used = 0;
    };

    // Room for Size bytes in one block; answers their place.
    std::uint32_t reserve(qsizetype Size, char *&At);
    const char *bytesAt(std::uint32_t Place) const;
    std::uint32_t piece(QByteArrayView Bytes);
    std::uint32_t pieceLength(std::uint32_t Place) const;
    std::uint16_t originIndex(const QString &Origin);
    Item &append();
    const Item &item(qsizetype Index) const;
    // The lines of the group at Place appended, decoded, to Lines.
    void decodeLines(std::uint32_t Place, QStringList &Lines) const;

    std::vector<std::unique_ptr<Item[]>> FItems;
    qsizetype FCount = 0;
    std::vector<Block> FBlocks;
    QList<QString> FOrigins;
    // The places of the last kept tag's lines, to share lines with it.
    std::vector<std::uint32_t> FLastLines;
};

// Adds a link with that address and origin at the end of List.
void AddLinkStructure(TLinkStructures &List, const QString &Address, const QString &Origin);
