#pragma once
// Two non-visual helpers a form keeps:
//
// TPropertiesStorage turns chosen properties of the form's widgets
// ("component.Property" entries of StoredProps, resolved against the owner)
// into a text of Name=Value pairs joined by PropertiesDelimiter, and back,
// so that a form's fields become a request's option text or are filled from
// an answer. Names are "component.Property"; a delimiter also follows the
// last pair. Reading splits at line breaks only and compares names ignoring
// case.
//
// TFormValidator tells whether the listed input controls are all filled: an
// edit or combo box with any text (blanks count), a list whose selected row
// is above 0 (the first row counts as no choice); anything else passes.

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <functional>

namespace zb::common {

// A named extra value of a TPropertiesStorage, saved and restored after the
// stored properties under its own name; its events may change the text
// while it is written or read.
struct TStoredValue
{
    QString Name;
    QString Value;
    std::function<void(TStoredValue &, QString &Value)> OnSave, OnRestore;
};

class TPropertiesStorage : public QObject
{
    Q_OBJECT
public:
    // owner: the form whose components are named (defaults to the parent).
    explicit TPropertiesStorage(QObject *owner = nullptr);

    QString PropertiesDelimiter() const { return m_delimiter; }
    void setPropertiesDelimiter(const QString &d) { m_delimiter = d; }
    // Entries naming no component of the owner are dropped; an entry goes
    // when its component is destroyed.
    QStringList StoredProps() const;
    void setStoredProps(const QStringList &props);

    void Save();
    void Restore();
    QString GetText();
    void SetText(const QString &Text);
    void WriteString(const QString &Section, const QString &Ident, const QString &Value);
    QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const;
    // Copies the text, the delimiter, the stored properties and values.
    void Assign(const TPropertiesStorage &Other);
    // The stored values, in the order they are written.
    QList<TStoredValue> &StoredValues() { return m_values; }
    const QList<TStoredValue> &StoredValues() const { return m_values; }
    // The stored value of that name (compared ignoring case); null when none.
    TStoredValue *StoredValue(const QString &Name);

    std::function<void(QObject *)> OnAfterSave, OnAfterRestore;
    std::function<void(QObject *, const QString &Section, const QString &Ident, QString &Value)> OnSaveProp,
        OnRestoreProp;

private:
    struct Entry
    {
        QString Name; // "component.Property"
        QPointer<QObject> Component;
        QByteArray Property;
    };
    QObject *m_owner;
    QString m_delimiter = QStringLiteral("\r\n");
    QList<Entry> m_props;
    QStringList m_lines;
    QList<TStoredValue> m_values;
};

class TFormValidator : public QObject
{
    Q_OBJECT
public:
    explicit TFormValidator(QObject *owner = nullptr);

    // Names of the owner's components; unknown names are kept but skipped.
    void setComponentsList(const QStringList &names);
    QStringList ComponentsList() const;
    bool IsValid();
    static bool IsFilled(QObject *Control);

    std::function<void(QObject *Sender, QObject *Comp, bool &IsValid)> OnValidateComponent;

private:
    QObject *m_owner;
    QList<QPair<QString, QPointer<QObject>>> m_list;
};

} // namespace zb::common
