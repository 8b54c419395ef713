/*
 * Builds and searches the definition lists for columns and indexes. Each list pairs a QList, which
 * holds the order, with a NameIndex that maps case-folded names to positions. Add reports its
 * append to that index, while changes that move or drop entries invalidate it, so the two must be
 * changed together.
 */
#include "platform/dataset/FieldDefs.h"

namespace zb::dataset {

FieldDef &FieldDefs::Add(const QString &name, FieldType type, int size, bool required)
{
    // Trimming serves only this test; the name is stored with its blanks.
    if (name.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("Field name missing"));
    if (IndexOf(name) >= 0)
        throw EDatabaseError(QStringLiteral("Duplicate field name '%1'").arg(name));
    FieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = size;
    def.Required = required;
    m_defs.append(def);
    // Must follow the append, since the position is taken from the new size: the first definition
    // gets 0.
    m_index.appended(name, int(m_defs.size()) - 1);
    // The reference points into the list, so a later Add or Clear may leave it dangling.
    return m_defs.last();
}

void FieldDefs::Clear()
{
    m_defs.clear();
    m_index.invalidate();
}

QString nameKey(const QString &name) { return name.toCaseFolded(); }

int FieldDefs::IndexOf(const QString &name) const { return m_index.find(m_defs, name); }

const FieldDef *FieldDefs::Find(const QString &name) const
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &m_defs[i];
}

bool FieldDefs::operator==(const FieldDefs &other) const
{
    if (m_defs.size() != other.m_defs.size())
        return false;
    for (int i = 0; i < m_defs.size(); ++i) {
        const FieldDef &a = m_defs[i], &b = other.m_defs[i];
        // Order counts, and names are compared with letter case here, unlike in IndexOf: "Id" and
        // "ID" make two lists unequal.
        if (a.Name != b.Name || a.DataType != b.DataType || a.Size != b.Size || a.Required != b.Required
            || a.InternalCalc != b.InternalCalc)
            return false;
    }
    return true;
}

IndexDef &IndexDefs::Add(const QString &name, const QString &fields, IndexOptions options,
                         const QString &descFields, const QString &caseInsFields)
{
    if (IndexOf(name) >= 0)
        throw EDatabaseError(QStringLiteral("Duplicate index name '%1'").arg(name));
    // Text made only of separators and blanks, such as " ; ", counts as no fields.
    if (splitFieldNames(fields).isEmpty())
        throw EDatabaseError(QStringLiteral("Index '%1' has no fields").arg(name));
    m_defs.append(IndexDef{name, fields, options, descFields, caseInsFields});
    m_index.appended(name, int(m_defs.size()) - 1);
    return m_defs.last();
}

int IndexDefs::IndexOf(const QString &name) const { return m_index.find(m_defs, name); }

const IndexDef *IndexDefs::Find(const QString &name) const
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &m_defs[i];
}

bool IndexDefs::Remove(const QString &name)
{
    const int i = IndexOf(name);
    if (i < 0)
        return false;
    m_defs.removeAt(i);
    // Later definitions have moved down by one, so the stored positions no longer hold.
    m_index.invalidate();
    return true;
}

QStringList splitFieldNames(const QString &names)
{
    QStringList out;
    // For example " A ; ;B" splits into " A ", " " and "B", and gives {"A", "B"}.
    for (const QString &part : names.split(QLatin1Char(';'))) {
        const QString n = part.trimmed();
        if (!n.isEmpty())
            out.append(n);
    }
    return out;
}

} // namespace zb::dataset
