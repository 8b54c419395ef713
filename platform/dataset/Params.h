#pragma once
// Named, typed values that travel with a table in its packets (the wrapped
// dataset file keeps VERSION_CDS and CRC32 there, the host its list CRCs).

#include "platform/dataset/DataSetTypes.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>
#include <vector>

namespace zb::dataset {

enum class ParamType : quint8 { Unknown = 0, Input = 1, Output = 2, InputOutput = 3, Result = 4 };

class Param
{
public:
    Param(const QString &name, FieldType type, ParamType paramType = ParamType::Unknown);

    const QString &Name() const { return m_name; }
    FieldType DataType() const { return m_type; }
    // Changing the type converts the value held.
    void SetDataType(FieldType type);
    ParamType GetParamType() const { return m_paramType; }
    void SetParamType(ParamType t) { m_paramType = t; }

    // The value converted to the param's type (see Field for the rules); null
    // is an invalid QVariant.
    const QVariant &Value() const { return m_value; }
    void SetValue(const QVariant &value);
    bool IsNull() const { return !m_value.isValid(); }
    void Clear() { m_value = QVariant(); }

    QString AsString() const;
    int AsInteger() const;
    qint64 AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    void SetAsString(const QString &v) { SetValue(v); }
    void SetAsInteger(int v) { SetValue(v); }
    void SetAsLargeInt(qint64 v) { SetValue(v); }
    void SetAsFloat(double v) { SetValue(v); }
    void SetAsBoolean(bool v) { SetValue(v); }

private:
    QString m_name;
    FieldType m_type;
    ParamType m_paramType;
    QVariant m_value;
};

class Params
{
public:
    Params() = default;
    Params(const Params &other);
    Params &operator=(const Params &other);

    Param *CreateParam(FieldType type, const QString &name, ParamType paramType = ParamType::Unknown);
    Param *FindParam(const QString &name) const;  // letter case ignored; null when missing
    Param *ParamByName(const QString &name) const; // raises EDatabaseError "Parameter 'X' not found"
    bool Remove(const QString &name);
    void Clear()
    {
        m_items.clear();
        m_byKey.clear();
    }
    int Count() const { return int(m_items.size()); }
    Param *Items(int i) const { return m_items[size_t(i)].get(); }

private:
    std::vector<std::unique_ptr<Param>> m_items;
    QHash<QString, Param *> m_byKey; // by nameKey(), so that many params load in linear time
};

} // namespace zb::dataset
