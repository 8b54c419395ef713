#pragma once
// One column of a DataSet as seen through its cursor. A field reads and
// writes the dataset's active record: the edit buffer in Edit and Insert
// state, the current record otherwise (or the record being filtered or
// calculated inside OnFilterRecord and OnCalcFields).
//
// Values are held in one canonical form per type: int (Smallint, Integer,
// Word, AutoInc), qlonglong (Largeint), bool, double (Float, Currency, BCD and
// the date-time values), QString (strings and memos), QByteArray (Blob).
// Null is an invalid QVariant. Setting a value converts it to the field's
// type; a String or WideString value longer than Size is cut to Size
// characters; a value that cannot be converted raises EDatabaseError
// ("'abc' is not a valid integer value").

#include "platform/dataset/DataSetTypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>

namespace zb::dataset {

class DataSet;

class Field
{
public:
    const QString &FieldName() const { return m_name; }
    FieldType DataType() const { return m_type; }
    FieldKind GetFieldKind() const { return m_kind; }
    int Size() const { return m_size; }
    bool IsBlob() const { return isBlobType(m_type); }
    // Position among the dataset's fields.
    int Index() const { return m_index; }
    zb::dataset::DataSet *DataSet() const { return m_dataSet; }

    // Value access of the active record.
    QVariant Value() const;
    void SetValue(const QVariant &value);
    bool IsNull() const { return !Value().isValid(); }
    void Clear() { SetValue(QVariant()); }

    // Conversions. Reading a null gives "", 0, false or an empty array.
    QString AsString() const;
    int AsInteger() const;
    qint64 AsLargeInt() const;
    double AsFloat() const;
    double AsCurrency() const { return AsFloat(); }
    bool AsBoolean() const;
    double AsDateTime() const;
    QDateTime AsQDateTime() const;   // invalid for a null
    QByteArray AsBytes() const;      // blob bytes; text fields as UTF-8
    QVariant AsVariant() const { return Value(); }
    // The setters convert as SetValue does; a value that needs no text
    // parsing goes into the edit buffer's bytes without a QVariant.
    void SetAsString(const QString &v);
    void SetAsInteger(int v);
    void SetAsLargeInt(qint64 v);
    void SetAsFloat(double v);
    void SetAsCurrency(double v) { SetAsFloat(v); }
    void SetAsBoolean(bool v);
    void SetAsDateTime(double v) { SetAsFloat(v); }
    void SetAsQDateTime(const QDateTime &v);
    void SetAsBytes(const QByteArray &v);

    // Text through OnGetText/OnSetText: Text() is the editing text,
    // DisplayText() the shown one (DisplayFormat applies to numbers).
    QString Text() const;
    QString DisplayText() const;
    void SetText(const QString &text);

    // Presentation and behaviour properties; the engine keeps EditMask and
    // DisplayWidth for the views.
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_name : m_displayLabel; }
    void SetDisplayLabel(const QString &label) { m_displayLabel = label; }
    bool Required = false;
    bool ReadOnly = false;
    bool Visible = true;
    int Tag = 0;
    int DisplayWidth = 0;
    // Number mask of '#', '0', ',' and '.' ("###,###,###,###", "0.00").
    QString DisplayFormat;
    QString EditMask;
    // Allowed range of a number field; both 0 means no range. A value outside
    // raises "'v' is not a valid value for field 'X'. The allowed range is
    // min to max".
    double MinValue = 0;
    double MaxValue = 0;

    // Lookup fields: the value is LookupResultField of the LookupDataSet row
    // whose LookupKeyFields equal this dataset's KeyFields. Setting the value
    // sets KeyFields from the first LookupDataSet row showing that result.
    zb::dataset::DataSet *LookupDataSet = nullptr;
    QString LookupKeyFields;
    QString LookupResultField;
    QString KeyFields;

    std::function<void(Field &)> OnChange;
    std::function<void(Field &)> OnValidate;                            // may throw to refuse
    std::function<void(Field &, QString &text, bool displayText)> OnGetText;
    std::function<void(Field &, const QString &text)> OnSetText;

    Field(const Field &) = delete;
    Field &operator=(const Field &) = delete;

private:
    friend class zb::dataset::DataSet;
    Field(zb::dataset::DataSet *owner, const QString &name, FieldType type, int size, FieldKind kind);
    QString defaultText(bool display) const;
    // Calls write(edit buffer) when the dataset lets this field's setters
    // write to it; true when write stored the value.
    template<typename Write> bool writeDirect(Write write);

    zb::dataset::DataSet *m_dataSet;
    QString m_name;
    FieldType m_type;
    int m_size;
    FieldKind m_kind;
    int m_index = -1;
    int m_column = -1; // column in the table for Data and InternalCalc; calc slot otherwise
    QString m_displayLabel;
};

} // namespace zb::dataset
