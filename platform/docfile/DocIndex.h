#pragma once
// A document's checked bytes with the objects of one stream indexed: where
// each property's name and value are, so that the serializer reads values
// straight from the bytes (DocFile::loadObject), with no tree in between.
// Internal to the docfile code.
//
// Objects are numbered in the order they begin, an object before its items;
// an object's properties are chained in their stored order. Offsets count
// from the start of the file's bytes (at most 512 MiB, so 29 bits).

#include "platform/docfile/DocTree.h"

#include <QtCore/QString>
#include <QtCore/QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zb::platform {

// Text of a document (valid UTF-8, checked): ASCII, the usual kind, without
// a decoder; the rest through the decoder the checks used.
QString docDecodeUtf8(const char *p, qsizetype n);
// True when the bytes are all ASCII (then Latin-1 decodes them as UTF-8 does).
bool docIsAscii(const char *p, qsizetype n);

// Texts that repeat in a document (class and property names, values such as
// an engine's name in every item) decoded once, their string shared by every
// object that holds them. A fixed table of ASCII texts: a text takes a free
// slot, or one whose text was never met again, so the texts that repeat stay
// while those met once pass through.
class DocTextCache
{
public:
    DocTextCache() : m_entries(kSlots) {}

    QString text(const char *p, quint32 n)
    {
        if (n == 0 || n > kLongest)
            return docDecodeUtf8(p, qsizetype(n));
        // The length and the first and last (up to) eight bytes.
        quint64 head = 0, tail = 0;
        std::memcpy(&head, p, std::min<quint32>(n, 8));
        if (n > 8)
            std::memcpy(&tail, p + n - std::min<quint32>(n - 8, 8), std::min<quint32>(n - 8, 8));
        const quint64 h = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ n;
        Entry &e = m_entries[size_t((h ^ (h >> 29)) % kSlots)];
        if (e.text.size() == qsizetype(n) && QLatin1StringView(p, qsizetype(n)) == e.text) {
            e.met = true;
            return e.text;
        }
        QString text = docDecodeUtf8(p, qsizetype(n));
        if (!e.met && docIsAscii(p, qsizetype(n)))
            e.text = text;
        return text;
    }

private:
    static constexpr size_t kSlots = 1021;
    static constexpr quint32 kLongest = 64;
    struct Entry
    {
        QString text;
        bool met = false; // met again since it came
    };
    std::vector<Entry> m_entries;
};

class DocIndex
{
public:
    static constexpr quint32 kNone = 0xFFFFFFFFu;
    static constexpr quint32 kOffset = 0x3FFFFFFFu;   // Prop::name: the offset
    static constexpr quint32 kNonAscii = 0x40000000u; // Prop::name: the name is not all ASCII

    struct Prop
    {
        quint32 name;  // where the name's length is, and kNonAscii
        quint32 next;  // the object's next property, or kNone
        quint32 items; // a collection: its first item's object
    };
    struct Object
    {
        quint32 first; // its first property, or kNone
        quint32 end;   // the object after this one and its items
    };

    const char *data = nullptr;
    std::vector<Prop> props;
    std::vector<Object> objects;

    quint32 u32At(const char *p) const { return qFromLittleEndian<quint32>(p); }
    // The name's bytes (UTF-8).
    const char *name(const Prop &p, quint32 &length) const
    {
        const char *at = data + (p.name & kOffset);
        length = u32At(at);
        return at + 4;
    }
    bool asciiName(const Prop &p) const { return !(p.name & kNonAscii); }
    // The value's type tag, then its bytes.
    DocValue::Type type(const Prop &p) const
    {
        quint32 n = 0;
        const char *at = name(p, n);
        return DocValue::Type(quint8(at[n]));
    }
    const char *value(const Prop &p) const
    {
        quint32 n = 0;
        const char *at = name(p, n);
        return at + n + 1;
    }
    // A string value (length and bytes) at At.
    QString string(const char *at) const { return texts.text(at + 4, u32At(at)); }
    mutable DocTextCache texts;
};

} // namespace zb::platform
