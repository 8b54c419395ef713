#pragma once
// The byte encoding of document files (docs/document-file.md), shared by the
// file's writer of trees and the serializer's writer of objects straight
// from memory, so that both give the same bytes. Internal to the docfile
// code.
//
// The bytes collect in `out`; a writer that streams into a file empties it
// now and then through spill(), at a point where no length is left to fill
// in behind it.

#include "platform/docfile/DocTree.h"

#include <QtCore/QByteArray>
#include <QtCore/QtEndian>

#include <cstring>

namespace zb::platform {

class DocBytes
{
public:
    virtual ~DocBytes() = default;

    QByteArray out;

    template <typename T>
    void put(T v)
    {
        char b[sizeof(T)];
        qToLittleEndian(v, b);
        out.append(b, qsizetype(sizeof(T)));
    }
    void u8(quint8 v) { put(v); }
    void u16(quint16 v) { put(v); }
    void u32(quint32 v) { put(v); }
    void i64(qint64 v) { put(v); }
    void f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        i64(qint64(bits));
    }
    void string(const QString &s)
    {
        const QByteArray utf8 = s.toUtf8();
        u32(quint32(utf8.size()));
        out.append(utf8);
    }
    // A property name given as the stored classes give it: Latin-1 text.
    void name(const char *latin1)
    {
        const qsizetype n = qsizetype(std::strlen(latin1));
        for (qsizetype i = 0; i < n; ++i) {
            if (static_cast<unsigned char>(latin1[i]) >= 0x80)
                return string(QString::fromLatin1(latin1, n));
        }
        u32(quint32(n));
        out.append(latin1, n);
    }
    // A tree's object and value.
    void object(const DocObject &o)
    {
        string(o.className);
        string(o.name);
        u32(quint32(o.properties.size()));
        for (const DocProperty &p : o.properties) {
            string(p.name);
            value(p.value);
        }
    }
    void value(const DocValue &v)
    {
        u8(quint8(v.type));
        switch (v.type) {
        case DocValue::Type::Boolean:
            u8(v.boolean ? 1 : 0);
            break;
        case DocValue::Type::Integer:
            i64(v.integer);
            break;
        case DocValue::Type::Float:
        case DocValue::Type::DateTime:
            f64(v.number);
            break;
        case DocValue::Type::String:
        case DocValue::Type::Identifier:
            string(v.text);
            break;
        case DocValue::Type::StringList:
            u32(quint32(v.list.size()));
            for (const QString &s : v.list)
                string(s);
            break;
        case DocValue::Type::Collection:
            u32(quint32(v.items.size()));
            for (const DocObject &item : v.items)
                object(item);
            break;
        }
    }

    // Called between whole objects: a streaming writer may hand the bytes
    // on and empty `out`.
    virtual void spill() {}
};

} // namespace zb::platform
