#include "platform/dataset/Field.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/Values.h"

namespace zb::dataset {

Field::Field(zb::dataset::DataSet *owner, const QString &name, FieldType type, int size, FieldKind kind)
    : m_dataSet(owner), m_name(name), m_type(type), m_size(size), m_kind(kind)
{
}

QVariant Field::Value() const { return m_dataSet->fieldValue(this); }

void Field::SetValue(const QVariant &value) { m_dataSet->setFieldValue(this, value); }

QString Field::AsString() const { return values::toText(Value(), m_type); }

int Field::AsInteger() const
{
    const QVariant v = Value();
    if (!v.isValid())
        return 0;
    return values::convert(v, FieldType::Integer).toInt();
}

qint64 Field::AsLargeInt() const
{
    const QVariant v = Value();
    if (!v.isValid())
        return 0;
    return values::convert(v, FieldType::Largeint).toLongLong();
}

double Field::AsFloat() const
{
    const QVariant v = Value();
    if (!v.isValid())
        return 0.0;
    return values::convert(v, FieldType::Float).toDouble();
}

bool Field::AsBoolean() const
{
    const QVariant v = Value();
    if (!v.isValid())
        return false;
    return values::convert(v, FieldType::Boolean).toBool();
}

double Field::AsDateTime() const
{
    const QVariant v = Value();
    if (!v.isValid())
        return 0.0;
    return values::convert(v, FieldType::DateTime).toDouble();
}

QDateTime Field::AsQDateTime() const
{
    const QVariant v = Value();
    if (!v.isValid())
        return {};
    return fromDateTimeValue(values::convert(v, FieldType::DateTime).toDouble());
}

QByteArray Field::AsBytes() const
{
    const QVariant v = Value();
    if (!v.isValid())
        return {};
    if (m_type == FieldType::Blob)
        return v.toByteArray();
    return AsString().toUtf8();
}

void Field::SetAsString(const QString &v)
{
    // Empty text clears a field that holds no text.
    if (v.isEmpty() && !isTextType(m_type) && m_type != FieldType::Blob)
        SetValue(QVariant());
    else
        SetValue(v);
}

void Field::SetAsDateTime(double v) { SetValue(v); }

void Field::SetAsQDateTime(const QDateTime &v) { SetValue(v.isValid() ? QVariant(toDateTimeValue(v)) : QVariant()); }

void Field::SetAsBytes(const QByteArray &v) { SetValue(v); }

QString Field::defaultText(bool display) const
{
    const QVariant v = Value();
    if (!v.isValid())
        return {};
    if (display && !DisplayFormat.isEmpty() && (isIntegerType(m_type) || isFloatType(m_type)))
        return values::formatNumber(values::convert(v, FieldType::Float).toDouble(), DisplayFormat);
    return values::toText(v, m_type);
}

QString Field::Text() const
{
    QString text = defaultText(false);
    if (OnGetText)
        OnGetText(const_cast<Field &>(*this), text, false);
    return text;
}

QString Field::DisplayText() const
{
    QString text = defaultText(true);
    if (OnGetText)
        OnGetText(const_cast<Field &>(*this), text, true);
    return text;
}

void Field::SetText(const QString &text)
{
    if (OnSetText)
        OnSetText(*this, text);
    else
        SetAsString(text);
}

} // namespace zb::dataset
