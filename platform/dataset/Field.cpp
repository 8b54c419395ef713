/*
 * Gives typed access to one column of the dataset's active record. No value is kept here: reads
 * ask the dataset through Value() on each call and then convert, while typed setters first try the
 * edit buffer through writeDirect and otherwise hand the value to SetValue. Text for views starts
 * in defaultText and passes through OnGetText; SetText goes the other way through OnSetText. The
 * owner pointer is used without a check, so a field must not outlive its dataset.
 */
#include "platform/dataset/Field.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/EditBuffer.h"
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
    // Null is tested before converting, so the caller gets 0 and cannot tell a null from a stored
    // 0; IsNull() can.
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
    // Blob bytes go out untouched. The other types go through text first, so an integer 12 gives
    // the two bytes "12", not its binary form.
    if (m_type == FieldType::Blob)
        return v.toByteArray();
    return AsString().toUtf8();
}

// Each setter tries the edit buffer's typed write; a false answer (another
// state, field kind or type, or a value the general conversion refuses)
// leaves the value to SetValue, which converts it or raises the error.
template<typename Write> bool Field::writeDirect(Write write)
{
    // A null buffer means that this field may not be written directly now. fieldChanged runs only
    // after write has stored the value; on a false answer nothing is reported here, because the
    // caller then goes through SetValue.
    EditBuffer *buf = m_dataSet->directBuffer(this);
    if (!buf || !write(*buf))
        return false;
    m_dataSet->fieldChanged(this);
    return true;
}

void Field::SetAsString(const QString &v)
{
    // Empty text clears a field that holds no text.
    if (v.isEmpty() && !isTextType(m_type) && m_type != FieldType::Blob)
        SetValue(QVariant());
    else if (!writeDirect([&](EditBuffer &b) { return b.setText(m_column, v, m_size); }))
        SetValue(v);
}

void Field::SetAsInteger(int v)
{
    if (!writeDirect([&](EditBuffer &b) { return b.setInteger(m_column, v); }))
        SetValue(v);
}

void Field::SetAsLargeInt(qint64 v)
{
    if (!writeDirect([&](EditBuffer &b) { return b.setInteger(m_column, v); }))
        SetValue(QVariant::fromValue<qlonglong>(v));
}

void Field::SetAsFloat(double v)
{
    if (!writeDirect([&](EditBuffer &b) { return b.setFloat(m_column, v); }))
        SetValue(v);
}

void Field::SetAsBoolean(bool v)
{
    if (!writeDirect([&](EditBuffer &b) { return b.setBoolean(m_column, v); }))
        SetValue(v);
}

void Field::SetAsQDateTime(const QDateTime &v)
{
    // An invalid QDateTime is stored as null, which mirrors AsQDateTime returning an invalid one
    // for null. A valid one becomes a double and takes the SetAsFloat path.
    if (v.isValid())
        SetAsDateTime(toDateTimeValue(v));
    else
        SetValue(QVariant());
}

void Field::SetAsBytes(const QByteArray &v)
{
    if (!writeDirect([&](EditBuffer &b) { return b.setBytes(m_column, v); }))
        SetValue(v);
}

QString Field::defaultText(bool display) const
{
    const QVariant v = Value();
    if (!v.isValid())
        return {};
    // The mask is for display only: Text() passes false and so gets the plain number for editing.
    if (display && !DisplayFormat.isEmpty() && (isIntegerType(m_type) || isFloatType(m_type)))
        return values::formatNumber(values::convert(v, FieldType::Float).toDouble(), DisplayFormat);
    return values::toText(v, m_type);
}

QString Field::Text() const
{
    QString text = defaultText(false);
    // The handler starts from the default text and may leave it as it is. It takes a non-const
    // Field, hence the cast in a const method.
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
    // A handler replaces the write altogether: nothing is stored unless it calls a setter itself.
    if (OnSetText)
        OnSetText(*this, text);
    else
        SetAsString(text);
}

} // namespace zb::dataset
