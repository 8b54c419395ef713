/*
 * Stores QVariant values in a registry key and reads them back by type. WriteVariant picks the
 * format from varTypeOf: integers and booleans become a DWORD, floating-point numbers, currency
 * and dates 8 binary bytes, while strings and byte arrays are written as such. The variant type
 * itself is not stored, so ReadVariant gets it from the caller or takes it from Default. A
 * successful OpenKey sets the key that both work on.
 */
#include "shared/zbcommon/uVarRegistry.h"

#include <QtCore/QDateTime>
#include <QtCore/QtEndian>

#include <cmath>
#include <cstring>

using namespace zb::platform;

namespace {

const QDate kDateTimeEpoch(1899, 12, 30);

// TDateTime: days since 1899-12-30, local time; before the epoch the
// fraction is the time of day taken away from the (negative) day number.
double toDateTimeValue(const QDateTime &dt)
{
    const double days = double(kDateTimeEpoch.daysTo(dt.date()));
    const double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
    // Gives -1.25 for 1899-12-29 06:00: day -1, with the quarter day subtracted.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime fromDateTimeValue(double v)
{
    const double days = std::trunc(v);
    // Truncating toward zero undoes both signs: -1.25 splits into day -1 and 0.25, hence 06:00 on
    // 1899-12-29.
    const double frac = std::fabs(v - days);
    const QDate date = kDateTimeEpoch.addDays(qint64(days));
    // Rounding can reach 86400000, which is no valid QTime; the modulo turns it into 0.
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(std::llround(frac * 86400000.0)) % 86400000);
    return QDateTime(date, time);
}

// p must point at 8 readable bytes, which are copied.
QByteArray eightBytes(const void *p)
{
    return QByteArray(static_cast<const char *>(p), 8);
}

[[noreturn]] void invalidType(const QString &name)
{
    throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name).toStdString());
}

// The 8 bytes of a REG_BINARY value of exactly that size, or the error.
QByteArray readEight(const RegKey &key, const QString &name)
{
    const std::optional<RegRawValue> raw = key.rawValue(name);
    if (!raw || raw->type != RegType::Binary || raw->bytes.size() != 8)
        invalidType(name);
    return raw->bytes;
}

} // namespace

int varTypeOf(const QVariant &Value)
{
    if (!Value.isValid())
        return varEmpty;
    switch (Value.typeId()) {
    case QMetaType::Short: return varSmallint;
    case QMetaType::Int: return varInteger;
    case QMetaType::Float: return varSingle;
    case QMetaType::Double: return varDouble;
    case QMetaType::QDateTime: return varDate;
    case QMetaType::QString: return varOleStr;
    case QMetaType::Bool: return varBoolean;
    case QMetaType::UChar: return varByte;
    case QMetaType::QByteArray: return varByteArray;
    default:
        // The id of a custom type is assigned at run time, so it cannot be a case label. Other
        // types give -1, for which WriteVariant writes nothing.
        if (Value.typeId() == qMetaTypeId<TCurrency>())
            return varCurrency;
        return -1;
    }
}

TVariantRegistry::TVariantRegistry(RegRoot RootKey_) : RootKey(RootKey_) {}

bool TVariantRegistry::OpenKey(const QString &Key, bool CanCreate)
{
    RegKey k = openRegKey(RootKey, Key, CanCreate);
    if (!k.isValid())
        return false;
    // Assigned only after success, so a failed open leaves the earlier key in use.
    m_key = k;
    return true;
}

void TVariantRegistry::CloseKey()
{
    m_key = RegKey();
}

bool TVariantRegistry::ValueExists(const QString &Name) const
{
    return m_key.isValid() && m_key.valueExists(Name);
}

QVariant TVariantRegistry::ReadVariant(const QString &Name, const QVariant &Default, int VarType)
{
    // varNull stands for the type of Default; an invalid Default gives varEmpty, and an existing
    // value then reads as an invalid QVariant.
    if (VarType == varNull)
        VarType = varTypeOf(Default);
    if (!ValueExists(Name))
        return Default;

    switch (VarType) {
    case varSmallint:
    case varInteger:
    case varByte: {
        const std::optional<RegRawValue> raw = m_key.rawValue(Name);
        if (raw && raw->type == RegType::Dword && raw->bytes.size() >= 4)
            return QVariant(qFromLittleEndian<qint32>(raw->bytes.constData()));
        if (raw && raw->type == RegType::Binary) {
            // Short binary data is padded with zero bytes to four, so 01 02 reads as 0x0201, or
            // 513. Longer data is cut.
            QByteArray four = raw->bytes.left(4);
            four.append(QByteArray(4 - four.size(), '\0'));
            return QVariant(qFromLittleEndian<qint32>(four.constData()));
        }
        // Other registry types fall back to Default here, where the number, date, string and
        // boolean cases below throw through invalidType.
        return QVariant(Default.toInt());
    }
    case varSingle:
    case varDouble: {
        double d;
        // WriteVariant widens a single to double, so both kinds hold 8 bytes and come back as
        // double.
        std::memcpy(&d, readEight(m_key, Name).constData(), 8);
        return QVariant(d);
    }
    case varCurrency:
        return QVariant::fromValue(TCurrency{qFromLittleEndian<qint64>(readEight(m_key, Name).constData())});
    case varDate: {
        double d;
        std::memcpy(&d, readEight(m_key, Name).constData(), 8);
        return QVariant(fromDateTimeValue(d));
    }
    case varOleStr:
    case varString: {
        const RegType t = m_key.valueType(Name);
        if (t != RegType::Sz && t != RegType::ExpandSz)
            invalidType(Name);
        return QVariant(m_key.readString(Name));
    }
    case varBoolean: {
        if (m_key.valueType(Name) != RegType::Dword)
            invalidType(Name);
        return QVariant(m_key.readDword(Name) != 0);
    }
    case varByteArray: {
        // There is no type check: the raw bytes are returned whatever the registry type.
        const std::optional<RegRawValue> raw = m_key.rawValue(Name);
        return QVariant(raw ? raw->bytes : QByteArray());
    }
    default:
        return QVariant();
    }
}

void TVariantRegistry::WriteVariant(const QString &Name, const QVariant &Value)
{
    switch (varTypeOf(Value)) {
    case varSmallint:
    case varInteger:
    case varByte:
        // A value of -1 is stored as 0xFFFFFFFF and comes back as -1 through the qint32 read.
        m_key.writeDword(Name, static_cast<quint32>(Value.toInt()));
        break;
    case varBoolean:
        m_key.writeDword(Name, Value.toBool() ? 1 : 0);
        break;
    case varSingle:
    case varDouble: {
        const double d = Value.toDouble();
        m_key.writeBinary(Name, eightBytes(&d));
        break;
    }
    case varCurrency: {
        qint64 le = qToLittleEndian(Value.value<TCurrency>().scaled);
        m_key.writeBinary(Name, eightBytes(&le));
        break;
    }
    case varDate: {
        const double d = toDateTimeValue(Value.toDateTime());
        m_key.writeBinary(Name, eightBytes(&d));
        break;
    }
    case varOleStr:
        m_key.writeString(Name, Value.toString());
        break;
    case varByteArray:
        m_key.writeBinary(Name, Value.toByteArray());
        break;
    default:
        break;
    }
}
