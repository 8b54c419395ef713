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
    bool HasKeptAttributes() const { return !FAttributes.isEmpty(); }

private:
    friend class TLinkStructures;
    // Each line: its length (4 bytes), then its bytes. A record read from
    // its page's store reads them from the store without a copy.
    QByteArray FAttributes;
};

// A page's links, in the order they were found, kept compactly while the
// page is analysed: a few words a link in blocks of many, the addresses and
// attribute lines as the page wrote them in blocks of page bytes (a tag's
// lines once, however many of its attributes are links), and each origin
// once. A page of tens of thousands of links so holds one allocation per
// block, not several per link. A link is made a TLinkStructure when read
// (at), its address's character references decoded then.
//
// Adding never moves what was added before: a record read with at() reads
// its kept attribute lines from the store, and stays valid while links are
// added after it, until the store is cleared or goes.
class TLinkStructures
{
public:
    TLinkStructures() = default;
    TLinkStructures(const TLinkStructures &Other);
    TLinkStructures &operator=(const TLinkStructures &Other);
    TLinkStructures(TLinkStructures &&) noexcept = default;
    TLinkStructures &operator=(TLinkStructures &&) noexcept = default;

    // A link whose address is Address as it stands.
    void Add(QStringView Address, const QString &Origin);
    // A link in a tag: its address is line Line of the tag's attribute lines
    // from byte From on, as the page wrote it (character references decoded
    // and the ends trimmed when read). Keep: the link keeps all the tag's
    // lines. Tag is the tag's own mark, -1 at its first link; the links of
    // one tag share its kept lines through it.
    void AddFromTag(const QByteArrayList &Lines, qsizetype Line, qsizetype From, const QString &Origin, bool Keep,
                    qint64 &Tag);

    qsizetype size() const { return FCount; }
    bool isEmpty() const { return FCount == 0; }
    // Lets every link and block go.
    void clear();
    // Link Index made whole; its kept lines wait in it, not yet decoded.
    TLinkStructure at(qsizetype Index) const;

private:
    // Where a link's texts are: an address in the bytes (page bytes when
    // Written, else UTF-16 units), the kept lines (-1: none).
    struct Item
    {
        qint64 address;
        qint64 lines;
        std::uint32_t addressLength;  // bytes, or units when not written
        std::uint32_t linesLength;
        std::uint16_t origin;  // index in FOrigins
        bool written;
    };
    // The byte blocks: a place is the block's index in the high 32 bits and
    // the offset in it in the low ones; a block never moves once made.
    struct Block
    {
        std::unique_ptr<char[]> data;
        qsizetype size = 0;
        qsizetype used = 0;
    };

    // Room for Size bytes in one block; answers the place.
    qint64 reserve(qsizetype Size, char *&At);
    const char *bytesAt(qint64 Place) const;
    std::uint16_t originIndex(const QString &Origin);
    Item &append();
    const Item &item(qsizetype Index) const;

    std::vector<std::unique_ptr<Item[]>> FItems;
    qsizetype FCount = 0;
    std::vector<Block> FBlocks;
    QList<QString> FOrigins;
};

// Adds a link with that address and origin at the end of List.
void AddLinkStructure(TLinkStructures &List, const QString &Address, const QString &Origin);
