#pragma once
// Definitions of a table's stored columns (FieldDefs) and of its indexes
// (IndexDefs). Both are plain value lists: changing them does not change an
// open table; CreateDataSet and packet loading read them.

#include "platform/dataset/DataSetTypes.h"

#include <QtCore/QHash>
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

// The form of a name that field and index look-ups compare: two names that
// compare equal without regard to letter case have the same key.
QString nameKey(const QString &name);

// Positions of the names of a definition list by their key, so that lists
// of many thousand names are built and checked in linear time. The owner
// reports each append and invalidates on any other change; the index is
// rebuilt at the next look-up.
class NameIndex
{
public:
    template<typename Def> int find(const QList<Def> &defs, const QString &name) const
    {
        if (!m_valid) {
            m_pos.clear();
            m_pos.reserve(defs.size());
            for (int i = 0; i < defs.size(); ++i)
                m_pos.insert(nameKey(defs[i].Name), i);
            m_valid = true;
        }
        const int i = m_pos.value(nameKey(name), -1);
        if (i < 0 || defs[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
        // Two names of one key that the comparison tells apart: look at all.
        for (int k = 0; k < defs.size(); ++k)
            if (defs[k].Name.compare(name, Qt::CaseInsensitive) == 0)
                return k;
        return -1;
    }
    void appended(const QString &name, int pos)
    {
        if (m_valid)
            m_pos.insert(nameKey(name), pos);
    }
    void invalidate() { m_valid = false; }

private:
    mutable QHash<QString, int> m_pos;
    mutable bool m_valid = true;
};

class FieldDefs
{
public:
    // Raises "Duplicate field name 'X'" for a name already present (letter
    // case ignored) and "Field name missing" for a blank one.
    FieldDef &Add(const QString &name, FieldType type, int size = 0, bool required = false);
    void Clear();
    int Count() const { return int(m_defs.size()); }
    int IndexOf(const QString &name) const; // letter case ignored; -1 when missing
    const FieldDef *Find(const QString &name) const;
    // A definition may be changed in place; the name index is rebuilt on the
    // next look-up.
    FieldDef &operator[](int i)
    {
        m_index.invalidate();
        return m_defs[i];
    }
    const FieldDef &operator[](int i) const { return m_defs[i]; }
    const QList<FieldDef> &items() const { return m_defs; }
    bool operator==(const FieldDefs &other) const;

private:
    QList<FieldDef> m_defs;
    NameIndex m_index;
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
    void Clear()
    {
        m_defs.clear();
        m_index.invalidate();
    }
    int Count() const { return int(m_defs.size()); }
    int IndexOf(const QString &name) const; // letter case ignored
    const IndexDef *Find(const QString &name) const;
    bool Remove(const QString &name);
    // Always up to date; kept for code written against the platform's API.
    void Update() {}
    IndexDef &operator[](int i)
    {
        m_index.invalidate();
        return m_defs[i];
    }
    const IndexDef &operator[](int i) const { return m_defs[i]; }
    const QList<IndexDef> &items() const { return m_defs; }

private:
    QList<IndexDef> m_defs;
    NameIndex m_index;
};

// "A;B" -> {"A", "B"}; blanks around names are dropped, empty names skipped.
QStringList splitFieldNames(const QString &names);

} // namespace zb::dataset
