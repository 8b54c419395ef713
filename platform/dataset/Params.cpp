/*
 * Keeps a list of named values, each converted to its param's type as it is stored, and finds them
 * by name without regard to letter case. SetValue settles the type first and then stores the
 * converted value; the typed readers convert again on the way out and turn null into zero or
 * false. The list owns its params while a hash beside it holds plain pointers to them, so
 * creating, copying and removing must keep the two in step.
 */
#include "platform/dataset/Params.h"

#include "platform/dataset/FieldDefs.h"
#include "platform/dataset/Values.h"

namespace zb::dataset {

Param::Param(const QString &name, FieldType type, ParamType paramType)
    : m_name(name), m_type(type), m_paramType(paramType)
{
}

// The old value is set aside before the type changes, then converted to the new type. Going to
// Unknown leaves the param null.
void Param::SetDataType(FieldType type)
{
    if (type == m_type)
        return;
    QVariant v = m_value;
    m_type = type;
    m_value = QVariant();
    if (type != FieldType::Unknown)
        m_value = values::convert(v, type);
}

void Param::SetValue(const QVariant &value)
{
    // A param without a type takes the type of its first value.
    if (m_type == FieldType::Unknown && value.isValid()) {
        // The value's own type decides: a double 2.5 makes a Float param, a QString falls to the
        // default and makes a WideMemo.
        switch (value.metaType().id()) {
        case QMetaType::Bool: m_type = FieldType::Boolean; break;
        case QMetaType::Int: case QMetaType::Short: case QMetaType::UShort: m_type = FieldType::Integer; break;
        case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong: m_type = FieldType::Largeint; break;
        case QMetaType::Double: case QMetaType::Float: m_type = FieldType::Float; break;
        case QMetaType::QByteArray: m_type = FieldType::Blob; break;
        case QMetaType::QDateTime: m_type = FieldType::DateTime; break;
        case QMetaType::QDate: m_type = FieldType::Date; break;
        case QMetaType::QTime: m_type = FieldType::Time; break;
        default: m_type = FieldType::WideMemo; break;
        }
    }
    m_value = m_type == FieldType::Unknown ? QVariant() : values::convert(value, m_type);
}

QString Param::AsString() const { return values::toText(m_value, m_type); }
int Param::AsInteger() const { return IsNull() ? 0 : values::convert(m_value, FieldType::Integer).toInt(); }
qint64 Param::AsLargeInt() const { return IsNull() ? 0 : values::convert(m_value, FieldType::Largeint).toLongLong(); }
double Param::AsFloat() const { return IsNull() ? 0.0 : values::convert(m_value, FieldType::Float).toDouble(); }
bool Param::AsBoolean() const { return IsNull() ? false : values::convert(m_value, FieldType::Boolean).toBool(); }

Params::Params(const Params &other) { *this = other; }

Params &Params::operator=(const Params &other)
{
    if (this == &other)
        return *this;
    Clear();
    // The params are copied, not shared, and the hash gets the addresses of the copies.
    for (const auto &p : other.m_items) {
        m_items.push_back(std::make_unique<Param>(*p));
        m_byKey.insert(nameKey(p->Name()), m_items.back().get());
    }
    return *this;
}

Param *Params::CreateParam(FieldType type, const QString &name, ParamType paramType)
{
    if (FindParam(name))
        throw EDatabaseError(QStringLiteral("Duplicate parameter name '%1'").arg(name));
    m_items.push_back(std::make_unique<Param>(name, type, paramType));
    m_byKey.insert(nameKey(name), m_items.back().get());
    return m_items.back().get();
}

Param *Params::FindParam(const QString &name) const
{
    // The hash holds one param per key. If the one found has another name with the same key, the
    // list is searched; no hit at all means that no param has the key.
    Param *hit = m_byKey.value(nameKey(name), nullptr);
    if (!hit || hit->Name().compare(name, Qt::CaseInsensitive) == 0)
        return hit;
    for (const auto &p : m_items)
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

Param *Params::ParamByName(const QString &name) const
{
    if (Param *p = FindParam(name))
        return p;
    throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

bool Params::Remove(const QString &name)
{
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        if ((*it)->Name().compare(name, Qt::CaseInsensitive) == 0) {
            const QString key = nameKey((*it)->Name());
            // Asked before the erase, which frees the param. Another param of the same key may
            // hold the entry.
            const bool indexed = m_byKey.value(key) == it->get();
            m_items.erase(it);
            if (indexed) {
                m_byKey.remove(key);
                // A remaining param with this key takes over the entry, or FindParam would report
                // it missing.
                for (const auto &p : m_items)
                    if (nameKey(p->Name()) == key)
                        m_byKey.insert(key, p.get());
            }
            return true;
        }
    return false;
}

} // namespace zb::dataset
