/*
 * Builds typed values of a property tree, compares trees and finds properties by name. The
 * factories go through one helper that sets the type and the single member belonging to it, and
 * equality later reads just that member. Name lookup and name hashing fold case in the same way,
 * so names that compare the same also hash the same, whether held as UTF-16 or Latin-1. Tree
 * equality recurses from object to property to value and back into a collection's items.
 */
#include "platform/docfile/DocTree.h"

#include <cstring>
#include <utility>

namespace zb::platform {

namespace {

// The member pointer must be the one equality reads for that type; the other members keep their
// defaults.
template <typename Member, typename Value>
DocValue makeValue(DocValue::Type type, Member DocValue::*member, Value &&v)
{
    DocValue d;
    d.type = type;
    d.*member = std::forward<Value>(v);
    return d;
}

} // namespace

DocValue DocValue::ofBoolean(bool v) { return makeValue(Type::Boolean, &DocValue::boolean, v); }
DocValue DocValue::ofInteger(qint64 v) { return makeValue(Type::Integer, &DocValue::integer, v); }
DocValue DocValue::ofFloat(double v) { return makeValue(Type::Float, &DocValue::number, v); }
DocValue DocValue::ofDateTime(double v) { return makeValue(Type::DateTime, &DocValue::number, v); }
DocValue DocValue::ofString(const QString &v) { return makeValue(Type::String, &DocValue::text, v); }
DocValue DocValue::ofStringList(const QStringList &v) { return makeValue(Type::StringList, &DocValue::list, v); }
DocValue DocValue::ofIdentifier(const QString &v) { return makeValue(Type::Identifier, &DocValue::text, v); }
DocValue DocValue::ofCollection(std::vector<DocObject> v)
{
    // Without the move, the vector and the trees nested in it would be copied.
    return makeValue(Type::Collection, &DocValue::items, std::move(v));
}

namespace {

constexpr char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Qt compares without regard to case unit by unit (a surrogate pair as its
// code point, folded), so names of different lengths never match; past ASCII
// its own comparison decides.
template <class A, class B>
bool sameName(A a, B b)
{
    if (a.size() != b.size())
        return false;
    const qsizetype n = a.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // A non-ASCII unit can still match an ASCII one: the Kelvin sign U+212A folds to 'k'. So
        // Qt compares the whole names here instead of the loop answering no.
        if ((x | y) >= 0x80)
            return a.compare(b, Qt::CaseInsensitive) == 0;
        if (asciiLower(x) != asciiLower(y))
            return false;
    }
    return true;
}

// A linear scan that answers the first match. The pointer goes into the vector, so it lasts only
// until the properties are changed or reallocated.
template <class Name>
const DocProperty *findIn(const std::vector<DocProperty> &properties, Name name)
{
    for (const DocProperty &p : properties) {
        if (sameName(QStringView(p.name), name))
            return &p;
    }
    return nullptr;
}

constexpr size_t kHashStart = 14695981039346656037ull;

// One code point into the hash, folded.
size_t hashStep(size_t h, char32_t c)
{
    // Must fold as sameName() does: 'R' (0x52) and 'r' (0x72) both go in as 0x72.
    c = c < 0x80 ? char32_t(asciiLower(char16_t(c))) : QChar::toCaseFolded(c);
    return (h ^ c) * 1099511628211ull;
}

} // namespace

bool docSameName(QStringView a, QStringView b) { return sameName(a, b); }
bool docSameName(QStringView a, QLatin1StringView b) { return sameName(a, b); }
bool docSameName(QLatin1StringView a, QLatin1StringView b) { return sameName(a, b); }

const DocProperty *DocObject::find(QStringView propertyName) const { return findIn(properties, propertyName); }
const DocProperty *DocObject::find(QLatin1StringView propertyName) const { return findIn(properties, propertyName); }

size_t docNameHash(QStringView name)
{
    size_t h = kHashStart;
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = name[i].unicode();
        // A surrogate pair is folded as one code point: D801 DC00 is U+10400, which folds to
        // U+10428. Hashed as separate units it would differ from its lower-case form, which
        // docSameName() takes for the same. A lone surrogate goes in as it is.
        if (QChar::isHighSurrogate(c) && i + 1 < n && name[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), name[++i].unicode());
        h = hashStep(h, c);
    }
    return h;
}

// A Latin-1 unit is its own code point, so this gives the hash the UTF-16 overload gives for the
// same text.
size_t docNameHash(QLatin1StringView name)
{
    size_t h = kHashStart;
    for (qsizetype i = 0; i < name.size(); ++i)
        h = hashStep(h, name[i].unicode());
    return h;
}

bool operator==(const DocValue &a, const DocValue &b)
{
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case DocValue::Type::Boolean:
        return a.boolean == b.boolean;
    case DocValue::Type::Integer:
        return a.integer == b.integer;
    case DocValue::Type::Float:
    case DocValue::Type::DateTime: // the stored bits: NaN equals itself, 0.0 differs from -0.0
        return std::memcmp(&a.number, &b.number, sizeof a.number) == 0;
    case DocValue::Type::String:
    case DocValue::Type::Identifier:
        return a.text == b.text;
    case DocValue::Type::StringList:
        return a.list == b.list;
    case DocValue::Type::Collection:
        return a.items == b.items;
    }
    return false;
}

bool operator==(const DocProperty &a, const DocProperty &b)
{
    // Names must match exactly here, case included, unlike in find().
    return a.name == b.name && a.value == b.value;
}

bool operator==(const DocObject &a, const DocObject &b)
{
    // Property order counts: the same properties in another order make unequal objects.
    return a.className == b.className && a.name == b.name && a.properties == b.properties;
}

const char *docTypeName(DocValue::Type type)
{
    switch (type) {
    case DocValue::Type::Boolean: return "Boolean";
    case DocValue::Type::Integer: return "Integer";
    case DocValue::Type::Float: return "Float";
    case DocValue::Type::DateTime: return "DateTime";
    case DocValue::Type::String: return "String";
    case DocValue::Type::StringList: return "StringList";
    case DocValue::Type::Collection: return "Collection";
    case DocValue::Type::Identifier: return "Identifier";
    }
    // Reached by a value outside the enumeration, such as a tag byte of 9 cast to Type.
    return "?";
}

} // namespace zb::platform
