#pragma once
// TVariantRegistry: a registry object (root, open key) that reads and writes
// variants with the native registry types:
//
//   variant type (code)              stored as                     read back as
//   smallint 2, integer 3, byte 17   REG_DWORD                     int
//   single 4, double 5               REG_BINARY, 8-byte IEEE double double
//   currency 6                       REG_BINARY, int64 * 10,000     TCurrency
//   date-time 7                      REG_BINARY, 8-byte TDateTime   QDateTime
//   wide string 8, string 256        REG_SZ                        QString
//   boolean 11                       REG_DWORD 0 or 1              bool
//   byte array 8209                  REG_BINARY, the bytes         QByteArray
//
// QVariant types map onto those codes as varTypeOf() says; any other type is
// neither written nor read.

#include "platform/registry/Registry.h"

#include <QtCore/QMetaType>
#include <QtCore/QVariant>

#include <cstdint>

// Variant type codes.
enum : int {
    varEmpty = 0, varNull = 1, varSmallint = 2, varInteger = 3, varSingle = 4, varDouble = 5,
    varCurrency = 6, varDate = 7, varOleStr = 8, varBoolean = 11, varByte = 17, varString = 256,
    varArray = 0x2000, varByteArray = varArray | varByte
};

// A currency value: a 64-bit integer scaled by 10,000.
struct TCurrency
{
    qint64 scaled = 0;
    friend bool operator==(TCurrency a, TCurrency b) { return a.scaled == b.scaled; }
};
Q_DECLARE_METATYPE(TCurrency)

// The registry class's own error (also for a value of the wrong kind:
// "Invalid data type for '<name>'").
class ERegistryException : public zb::platform::RegistryError
{
public:
    using zb::platform::RegistryError::RegistryError;
};

// The variant type code of a value: Short 2, Int 3, Float 4, Double 5,
// TCurrency 6, QDateTime 7, QString 8, Bool 11, UChar 17, QByteArray 8209,
// invalid 0; -1 for any other type.
int varTypeOf(const QVariant &Value);

class TVariantRegistry
{
public:
    explicit TVariantRegistry(zb::platform::RegRoot RootKey = zb::platform::RegRoot::CurrentUser);

    zb::platform::RegRoot RootKey;
    // Opens Key (relative to the root; a leading "\" is allowed); false when
    // it is missing and CanCreate is false.
    bool OpenKey(const QString &Key, bool CanCreate);
    void CloseKey();
    const zb::platform::RegKey &CurrentKey() const { return m_key; }
    bool ValueExists(const QString &Name) const;

    // VarType varNull (1) means the type of Default. A missing value answers
    // Default unchanged, whatever its type.
    QVariant ReadVariant(const QString &Name, const QVariant &Default, int VarType = varNull);
    // Writes nothing for a type outside the table; a failed write raises the
    // registry's error.
    void WriteVariant(const QString &Name, const QVariant &Value);

private:
    zb::platform::RegKey m_key;
};
