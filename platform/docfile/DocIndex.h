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

#include <cstring>
#include <vector>

namespace zb::platform {

// Text of a document (valid UTF-8, checked): ASCII, the usual kind, without
// a decoder; the rest through the decoder the checks used.
QString docDecodeUtf8(const char *p, qsizetype n);
// True when the bytes are all ASCII (then Latin-1 decodes them as UTF-8 does).
bool docIsAscii(const char *p, qsizetype n);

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
    QString string(const char *at) const { return docDecodeUtf8(at + 4, qsizetype(u32At(at))); }
};

} // namespace zb::platform
