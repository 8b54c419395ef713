/*
 * Translates typed registry values to and from the little-endian bytes the store keeps, and
 * renders those bytes as dump text. Encoding goes from a RegValue through a switch on its type to
 * a byte array, and raises RegistryError when the type has no encoding or a number cannot be
 * converted. Decoding and dumping start from the raw bytes, share the same UTF-16 and list
 * readers, and fall back to the plain bytes when the size does not fit the type. The functions
 * hold no shared state, so they can be called in any order.
 */
#include "platform/registry/RegistryCodec.h"

#include <QtCore/QtEndian>

namespace zb::platform::regcodec {

// Writes each UTF-16 unit low byte first whatever the host's byte order, so "A" with terminate set
// becomes 41 00 00 00. Characters outside the basic plane pass through as their two surrogate
// units.
QByteArray utf16le(const QString &s, bool terminate)
{
    QByteArray out;
    out.reserve((s.size() + 1) * 2);
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    if (terminate)
        out.append(2, '\0');
    return out;
}

namespace {

QStringList splitUtf16leList(const QByteArray &bytes)
{
    // Zero-terminated strings; an empty string ends the list.
    QStringList out;
    QString cur;
    const qsizetype n = bytes.size() / 2;
    for (qsizetype i = 0; i < n; ++i) {
        // The quint8 casts matter where char is signed: without them byte E9 would sign-extend and
        // turn U+00E9 into U+FFE9.
        char16_t u = char16_t(quint8(bytes[2 * i])) | char16_t(quint8(bytes[2 * i + 1]) << 8);
        if (u == 0) {
            if (cur.isEmpty())
                return out;
            out.append(cur);
            cur.clear();
        } else {
            cur.append(QChar(u));
        }
    }
    if (!cur.isEmpty())
        out.append(cur); // missing final terminator
    return out;
}

// {"a", "", "b"} is stored as 61 00 00 00 62 00 00 00 00 00 and so reads back as two entries. An
// empty list is just the two closing zero bytes.
QByteArray encodeList(const QStringList &list)
{
    QByteArray out;
    for (const QString &s : list) {
        if (s.isEmpty())
            continue; // an empty entry would end the list early
        out += utf16le(s, true);
    }
    out.append(2, '\0');
    return out;
}

QString hexBytes(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        out += QStringLiteral("%1").arg(quint8(bytes[i]), 2, 16, QLatin1Char('0'));
    }
    return out;
}

} // namespace

QString fromUtf16le(const QByteArray &bytes)
{
    QString out;
    const qsizetype n = bytes.size() / 2;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        char16_t u = char16_t(quint8(bytes[2 * i])) | char16_t(quint8(bytes[2 * i + 1]) << 8);
        if (u == 0)
            break;
        out.append(QChar(u));
    }
    return out;
}

QByteArray encode(const RegValue &v)
{
    // Only the number conversions write this flag; a failed one leaves the switch and reaches the
    // throw at the end, as do None and type numbers without a case.
    bool ok = true;
    QByteArray out;
    switch (v.type) {
    case RegType::Sz:
    case RegType::ExpandSz:
        return utf16le(v.data.toString(), true);
    case RegType::MultiSz:
        return encodeList(v.data.toStringList());
    case RegType::Dword: {
        quint32 n = v.data.toUInt(&ok);
        if (!ok)
            break;
        // The buffer needs its full size first, because qToLittleEndian writes straight into it:
        // 42 gives 2a 00 00 00.
        out.resize(4);
        qToLittleEndian(n, out.data());
        return out;
    }
    case RegType::Qword: {
        quint64 n = v.data.toULongLong(&ok);
        if (!ok)
            break;
        out.resize(8);
        qToLittleEndian(n, out.data());
        return out;
    }
    case RegType::Binary:
        return v.data.toByteArray();
    case RegType::None:
        break;
    }
    throw RegistryError(QStringLiteral("Cannot store %1 as a registry value of type %2")
                            .arg(QString::fromLatin1(v.data.typeName() ? v.data.typeName() : "nothing"))
                            .arg(int(v.type))
                            .toStdString());
}

RegValue decode(RegType type, const QByteArray &bytes)
{
    RegValue v;
    v.type = type;
    switch (type) {
    case RegType::Sz:
    case RegType::ExpandSz:
        v.data = fromUtf16le(bytes);
        return v;
    case RegType::MultiSz:
        v.data = splitUtf16leList(bytes);
        return v;
    case RegType::Dword:
        // The size test must come before the read, which takes four bytes from the pointer
        // unconditionally.
        if (bytes.size() == 4) {
            v.data = qFromLittleEndian<quint32>(bytes.constData());
            return v;
        }
        break;
    case RegType::Qword:
        if (bytes.size() == 8) {
            v.data = qFromLittleEndian<quint64>(bytes.constData());
            return v;
        }
        break;
    default:
        break;
    }
    // The type stays as stored even here, so a three-byte Dword comes back as type Dword holding a
    // QByteArray; callers must check the data as well as the type.
    v.data = bytes;
    return v;
}

QString quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            // Control characters without a short form get two hex digits, so unit 1 becomes \x01.
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString dumpLine(const QString &name, RegType type, const QByteArray &bytes)
{
    QString line = name.isEmpty() ? QStringLiteral("@=") : quoted(name) + QLatin1Char('=');
    switch (type) {
    case RegType::Sz:
        return line + quoted(fromUtf16le(bytes));
    case RegType::ExpandSz:
        return line + QLatin1String("expand:") + quoted(fromUtf16le(bytes));
    case RegType::MultiSz: {
        QStringList parts;
        for (const QString &s : splitUtf16leList(bytes))
            parts.append(quoted(s));
        return line + QLatin1String("multi:") + parts.join(QLatin1Char(','));
    }
    case RegType::Dword:
        if (bytes.size() == 4)
            return line + QStringLiteral("dword:%1").arg(qFromLittleEndian<quint32>(bytes.constData()), 8, 16, QLatin1Char('0'));
        break;
    case RegType::Qword:
        if (bytes.size() == 8)
            return line + QStringLiteral("qword:%1").arg(qFromLittleEndian<quint64>(bytes.constData()), 16, 16, QLatin1Char('0'));
        break;
    case RegType::Binary:
        return line + QLatin1String("hex:") + hexBytes(bytes);
    default:
        break;
    }
    // Reached by wrongly sized numbers and unnamed types, keeping their bytes visible: a Dword of
    // bytes 01 00 prints as hex(4):01,00.
    return line + QStringLiteral("hex(%1):").arg(int(type), 0, 16) + hexBytes(bytes);
}

} // namespace zb::platform::regcodec
