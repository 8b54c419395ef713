#include "platform/docfile/DocTree.h"

#include <cstring>

namespace zb::platform {

DocValue DocValue::ofBoolean(bool v)
{
    DocValue d;
    d.type = Type::Boolean;
    d.boolean = v;
    return d;
}

DocValue DocValue::ofInteger(qint64 v)
{
    DocValue d;
    d.type = Type::Integer;
    d.integer = v;
    return d;
}

DocValue DocValue::ofFloat(double v)
{
    DocValue d;
    d.type = Type::Float;
    d.number = v;
    return d;
}

DocValue DocValue::ofDateTime(double v)
{
    DocValue d;
    d.type = Type::DateTime;
    d.number = v;
    return d;
}

DocValue DocValue::ofString(const QString &v)
{
    DocValue d;
    d.type = Type::String;
    d.text = v;
    return d;
}

DocValue DocValue::ofStringList(const QStringList &v)
{
    DocValue d;
    d.type = Type::StringList;
    d.list = v;
    return d;
}

DocValue DocValue::ofIdentifier(const QString &v)
{
    DocValue d;
    d.type = Type::Identifier;
    d.text = v;
    return d;
}

DocValue DocValue::ofCollection(std::vector<DocObject> v)
{
    DocValue d;
    d.type = Type::Collection;
    d.items = std::move(v);
    return d;
}

const DocProperty *DocObject::find(QStringView propertyName) const
{
    for (const DocProperty &p : properties) {
        if (p.name.compare(propertyName, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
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
    return a.name == b.name && a.value == b.value;
}

bool operator==(const DocObject &a, const DocObject &b)
{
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
    return "?";
}

} // namespace zb::platform
