#include "platform/docfile/DocFiler.h"

#include "platform/docfile/DocBytes.h"

#include <QtCore/QHash>

#include <cstring>

#include <limits>

namespace zb::platform {

DocFiler::DocFiler(Mode mode, DocObject *out, const DocObject *in)
    : m_mode(mode), m_out(out), m_in(in)
{
}

DocObject DocFiler::write(DocPersistent &object, const QString &objectName)
{
    DocObject tree;
    tree.className = object.docClassName();
    tree.name = objectName;
    DocFiler filer(Mode::Write, &tree, nullptr);
    object.defineProperties(filer);
    return tree;
}

void DocFiler::encode(DocPersistent &object, const QString &objectName, DocBytes &out)
{
    // The property count comes before the properties: a first pass counts
    // them (the same calls, nothing written).
    DocFiler count(Mode::Count, nullptr, nullptr);
    object.defineProperties(count);
    out.string(object.docClassName());
    out.string(objectName);
    out.u32(quint32(count.m_count));
    DocFiler filer(Mode::Encode, nullptr, nullptr);
    filer.m_bytes = &out;
    object.defineProperties(filer);
}

void DocFiler::tag(const char *name, DocValue::Type type)
{
    m_bytes->name(name);
    m_bytes->u8(quint8(type));
}

bool DocFiler::read(const DocObject &tree, DocPersistent &object, QString *error)
{
    {
        DocFiler check(Mode::Check, nullptr, &tree);
        object.defineProperties(check);
        if (!check.m_error.isEmpty()) {
            if (error)
                *error = check.m_error;
            return false;
        }
    }
    DocFiler read(Mode::Read, nullptr, &tree);
    object.defineProperties(read);
    return true;
}

QString DocFiler::where(const char *name) const
{
    if (!m_parent)
        return QString::fromLatin1(name);
    return m_parent->where(m_parentName) + QStringLiteral("[%1].").arg(m_index) + QLatin1String(name);
}

void DocFiler::mismatch(const char *name, const QString &why)
{
    if (m_error.isEmpty())
        m_error = where(name) + QStringLiteral(": ") + why;
}

const DocProperty *DocFiler::find(const char *name)
{
    const QLatin1StringView key(name);
    const std::vector<DocProperty> &properties = m_in->properties;
    if (m_next < properties.size() && docSameName(properties[m_next].name, key))
        return &properties[m_next++];
    for (size_t i = 0; i < properties.size(); ++i) {
        if (docSameName(properties[i].name, key)) {
            m_next = i + 1;
            return &properties[i];
        }
    }
    return nullptr;
}

const DocValue *DocFiler::stored(const char *name, DocValue::Type type)
{
    const DocProperty *p = find(name);
    if (!p)
        return nullptr;
    if (p->value.type != type) {
        mismatch(name, QStringLiteral("%1 expected, %2 stored")
                           .arg(QLatin1String(docTypeName(type)),
                                QLatin1String(docTypeName(p->value.type))));
        return nullptr;
    }
    return &p->value;
}

void DocFiler::put(const char *name, DocValue value)
{
    // Property names are the classes' literals: each is made once a thread
    // and shared by every object written, not copied per object.
    // Looked up by their text (a module's literal may go with its module).
    thread_local QHash<QByteArray, QString> names;
    const QByteArray key = QByteArray::fromRawData(name, qsizetype(std::strlen(name)));
    auto it = names.constFind(key);
    if (it == names.cend()) {
        if (names.size() > 1024)
            names.clear();
        it = names.insert(QByteArray(key.constData(), key.size()), QString::fromLatin1(key));
    }
    m_out->properties.push_back({*it, std::move(value)});
}

template <class Write>
bool DocFiler::streamed(const char *name, DocValue::Type type, Write &&write)
{
    if (m_mode == Mode::Count) {
        ++m_count;
        return true;
    }
    if (m_mode != Mode::Encode)
        return false;
    tag(name, type);
    write(*m_bytes);
    return true;
}

void DocFiler::property(const char *name, bool &value)
{
    if (streamed(name, DocValue::Type::Boolean, [&](DocBytes &bytes) { bytes.u8(value ? 1 : 0); }))
        return;
    if (m_mode == Mode::Write)
        return put(name, DocValue::ofBoolean(value));
    if (const DocValue *v = stored(name, DocValue::Type::Boolean); v && m_mode == Mode::Read)
        value = v->boolean;
}

void DocFiler::property(const char *name, int &value)
{
    if (streamed(name, DocValue::Type::Integer, [&](DocBytes &bytes) { bytes.i64(value); }))
        return;
    if (m_mode == Mode::Write)
        return put(name, DocValue::ofInteger(value));
    const DocValue *v = stored(name, DocValue::Type::Integer);
    if (!v)
        return;
    if (v->integer < std::numeric_limits<int>::min() || v->integer > std::numeric_limits<int>::max())
        return mismatch(name, QStringLiteral("%1 is out of range").arg(v->integer));
    if (m_mode == Mode::Read)
        value = int(v->integer);
}

void DocFiler::property(const char *name, qint64 &value)
{
    if (streamed(name, DocValue::Type::Integer, [&](DocBytes &bytes) { bytes.i64(value); }))
        return;
    if (m_mode == Mode::Write)
        return put(name, DocValue::ofInteger(value));
    if (const DocValue *v = stored(name, DocValue::Type::Integer); v && m_mode == Mode::Read)
        value = v->integer;
}

void DocFiler::property(const char *name, double &value)
{
    if (streamed(name, DocValue::Type::Float, [&](DocBytes &bytes) { bytes.f64(value); }))
        return;
    if (m_mode == Mode::Write)
        return put(name, DocValue::ofFloat(value));
    if (const DocValue *v = stored(name, DocValue::Type::Float); v && m_mode == Mode::Read)
        value = v->number;
}

void DocFiler::dateTimeProperty(const char *name, double &value)
{
    if (streamed(name, DocValue::Type::DateTime, [&](DocBytes &bytes) { bytes.f64(value); }))
        return;
    if (m_mode == Mode::Write)
        return put(name, DocValue::ofDateTime(value));
    if (const DocValue *v = stored(name, DocValue::Type::DateTime); v && m_mode == Mode::Read)
        value = v->number;
}

void DocFiler::property(const char *name, QString &value)
{
    if (streamed(name, DocValue::Type::String, [&](DocBytes &bytes) { bytes.string(value); }))
        return;
    if (m_mode == Mode::Write)
        return put(name, DocValue::ofString(value));
    if (const DocValue *v = stored(name, DocValue::Type::String); v && m_mode == Mode::Read)
        value = v->text;
}

void DocFiler::property(const char *name, QStringList &value)
{
    if (streamed(name, DocValue::Type::StringList, [&](DocBytes &bytes) {
            bytes.u32(quint32(value.size()));
            for (const QString &s : std::as_const(value))
                bytes.string(s);
        }))
        return;
    if (m_mode == Mode::Write)
        return put(name, DocValue::ofStringList(value));
    if (const DocValue *v = stored(name, DocValue::Type::StringList); v && m_mode == Mode::Read)
        value = v->list;
}

void DocFiler::identifierProperty(const char *name, const QStringList &identifiers,
                                  const std::function<int()> &get,
                                  const std::function<void(int)> &set)
{
    if (m_mode == Mode::Count)
        return void(++m_count);
    if (m_mode == Mode::Encode) {
        const int v = get();
        if (v >= 0 && v < identifiers.size()) {
            tag(name, DocValue::Type::Identifier);
            m_bytes->string(identifiers.at(v));
        } else { // a value without a name: keep the number, as write() does
            tag(name, DocValue::Type::Integer);
            m_bytes->i64(v);
        }
        return;
    }
    if (m_mode == Mode::Write) {
        const int v = get();
        if (v >= 0 && v < identifiers.size())
            put(name, DocValue::ofIdentifier(identifiers.at(v)));
        else // a value without a name: keep the number so nothing is lost
            put(name, DocValue::ofInteger(v));
        return;
    }
    const DocProperty *p = find(name);
    if (!p)
        return;
    int index = -1;
    if (p->value.type == DocValue::Type::Identifier) {
        for (int i = 0; i < identifiers.size() && index < 0; ++i) {
            if (identifiers.at(i).compare(p->value.text, Qt::CaseInsensitive) == 0)
                index = i;
        }
        if (index < 0)
            return mismatch(name, QStringLiteral("unknown value %1").arg(p->value.text));
    } else if (p->value.type == DocValue::Type::Integer) {
        if (p->value.integer < std::numeric_limits<int>::min()
            || p->value.integer > std::numeric_limits<int>::max())
            return mismatch(name, QStringLiteral("%1 is out of range").arg(p->value.integer));
        index = int(p->value.integer);
    } else {
        return mismatch(name, QStringLiteral("Identifier expected, %1 stored")
                                  .arg(QLatin1String(docTypeName(p->value.type))));
    }
    if (m_mode == Mode::Read)
        set(index);
}

void DocFiler::collection(const char *name, DocCollection &items)
{
    if (streamed(name, DocValue::Type::Collection, [&](DocBytes &bytes) {
            bytes.u32(quint32(items.docCount()));
            for (int i = 0; i < items.docCount(); ++i) {
                encode(items.docItem(i), {}, bytes);
                bytes.spill();
            }
        }))
        return;
    if (m_mode == Mode::Write) {
        std::vector<DocObject> trees;
        trees.reserve(size_t(items.docCount()));
        for (int i = 0; i < items.docCount(); ++i) {
            DocPersistent &item = items.docItem(i);
            DocObject tree;
            tree.className = item.docClassName();
            DocFiler sub(Mode::Write, &tree, nullptr);
            item.defineProperties(sub);
            trees.push_back(std::move(tree));
        }
        return put(name, DocValue::ofCollection(std::move(trees)));
    }
    const DocValue *v = stored(name, DocValue::Type::Collection);
    if (!v)
        return;
    if (m_mode == Mode::Check) {
        std::unique_ptr<DocPersistent> scratch = items.docScratchItem();
        for (size_t i = 0; i < v->items.size() && m_error.isEmpty(); ++i) {
            DocFiler sub(Mode::Check, nullptr, &v->items[i]);
            sub.m_parent = this;
            sub.m_parentName = name;
            sub.m_index = i;
            scratch->defineProperties(sub);
            m_error = sub.m_error;
        }
        return;
    }
    items.docClear();
    for (const DocObject &tree : v->items) {
        DocFiler sub(Mode::Read, nullptr, &tree);
        items.docAdd().defineProperties(sub);
    }
}

} // namespace zb::platform
