#pragma once
// Definitions of a table's stored columns (FieldDefs) and of its indexes
// (IndexDefs). Both are plain value lists: changing them does not change an
// open table; CreateDataSet and packet loading read them.

#include "platform/dataset/DataSetTypes.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zb::dataset {

struct FieldDef
{
    QString Name;
    FieldType DataType = FieldType::Unknown;
    int Size = 0;         // characters of String/WideString; decimals of BCD; 0 otherwise
    bool Required = false;
    bool InternalCalc = false; // a stored column that packets leave out
};

class FieldDefs
{
public:
    FieldDef &Add(const QString &name, FieldType type, int size = 0, bool required = false);
    void Clear() { m_defs.clear(); }
    int Count() const { return int(m_defs.size()); }
    int IndexOf(const QString &name) const; // letter case ignored; -1 when missing
    const FieldDef *Find(const QString &name) const;
    FieldDef &operator[](int i) { return m_defs[i]; }
    const FieldDef &operator[](int i) const { return m_defs[i]; }
    const QList<FieldDef> &items() const { return m_defs; }
    bool operator==(const FieldDefs &other) const;

private:
    QList<FieldDef> m_defs;
};

struct IndexDef
{
    QString Name;
    QString Fields;          // "A;B"
    IndexOptions Options;
    QString DescFields;      // fields sorted descending ("B"); all with Descending
    QString CaseInsFields;   // fields compared without letter case; all with CaseInsensitive
};

class IndexDefs
{
public:
    IndexDef &Add(const QString &name, const QString &fields, IndexOptions options = {},
                  const QString &descFields = QString(), const QString &caseInsFields = QString());
    void Clear() { m_defs.clear(); }
    int Count() const { return int(m_defs.size()); }
    int IndexOf(const QString &name) const; // letter case ignored
    const IndexDef *Find(const QString &name) const;
    bool Remove(const QString &name);
    // Always up to date; kept for code written against the platform's API.
    void Update() {}
    IndexDef &operator[](int i) { return m_defs[i]; }
    const IndexDef &operator[](int i) const { return m_defs[i]; }
    const QList<IndexDef> &items() const { return m_defs; }

private:
    QList<IndexDef> m_defs;
};

// "A;B" -> {"A", "B"}; blanks around names are dropped, empty names skipped.
QStringList splitFieldNames(const QString &names);

} // namespace zb::dataset
