#pragma once
// The property tree of one stored object: its class, its name and its
// properties by name, each a typed value. A collection value holds further
// objects (its items), so a tree nests; readers limit the depth.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace zb::platform {

struct DocObject;

struct DocValue
{
    // The numbers are the type tags of the byte format; never renumber.
    enum class Type : quint8 {
        Boolean = 1,
        Integer = 2,
        Float = 3,
        DateTime = 4, // days since 1899-12-30, fraction = time of day
        String = 5,
        StringList = 6,
        Collection = 7,
        Identifier = 8, // an enumeration value by its name, e.g. "btCycle"
    };

    Type type = Type::Integer;
    bool boolean = false;
    qint64 integer = 0;
    double number = 0;  // Float, DateTime
    QString text;       // String, Identifier
    QStringList list;   // StringList
    std::vector<DocObject> items; // Collection

    static DocValue ofBoolean(bool v);
    static DocValue ofInteger(qint64 v);
    static DocValue ofFloat(double v);
    static DocValue ofDateTime(double v);
    static DocValue ofString(const QString &v);
    static DocValue ofStringList(const QStringList &v);
    static DocValue ofIdentifier(const QString &v);
    static DocValue ofCollection(std::vector<DocObject> v);
};

struct DocProperty
{
    QString name;
    DocValue value;
};

struct DocObject
{
    QString className;
    QString name;
    std::vector<DocProperty> properties; // in the order they were written

    // Property names compare without regard to case; nullptr when absent.
    const DocProperty *find(QStringView propertyName) const;
    const DocProperty *find(QLatin1StringView propertyName) const;
};

// Stream and property names compare without regard to case, exactly as
// QString::compare(a, b, Qt::CaseInsensitive) == 0 answers, and without
// calling it (nor allocating) for ASCII names, the usual kind.
bool docSameName(QStringView a, QStringView b);
bool docSameName(QStringView a, QLatin1StringView b);
bool docSameName(QLatin1StringView a, QLatin1StringView b);
// Equal for names that docSameName() takes for the same (their case-folded
// code points hashed), in either encoding.
size_t docNameHash(QStringView name);
size_t docNameHash(QLatin1StringView name);

bool operator==(const DocValue &a, const DocValue &b);
bool operator==(const DocProperty &a, const DocProperty &b);
bool operator==(const DocObject &a, const DocObject &b);

const char *docTypeName(DocValue::Type type);

} // namespace zb::platform
