/*
 * Moves a stored object's properties to and from trees or document bytes by one description:
 * defineProperties() calls property(), collection() and their kin, and the filer's mode decides
 * whether a call counts, writes, checks or reads. Reading runs the description twice, first to
 * check without assigning and then to assign; encoding runs it twice to count and then to write.
 * An object must therefore make the same calls in both passes. Reading finds properties by name,
 * in a tree or through a DocIndex, and one that is absent leaves its member as it is.
 */
#include "platform/docfile/DocFiler.h"

#include "platform/docfile/DocBytes.h"
#include "platform/docfile/DocIndex.h"

#include <QtCore/QHash>

#include <cstring>

#include <limits>

namespace zb::platform {

// A property found by find(): either `tree` is set, or `index` and `prop` are. An empty one tests
// false and must not be asked for more. The value accessors do not test the type, so callers
// compare type() first. It points into its source and must not outlive it.
class DocFiler::Stored
{
public:
    const DocProperty *tree = nullptr;
    const DocIndex *index = nullptr;
    const DocIndex::Prop *prop = nullptr;

    explicit operator bool() const { return tree || prop; }
    DocValue::Type type() const { return tree ? tree->value.type : index->type(*prop); }
    bool boolean() const { return tree ? tree->value.boolean : *index->value(*prop) == 1; }
    qint64 integer() const { return tree ? tree->value.integer : qFromLittleEndian<qint64>(index->value(*prop)); }
    double number() const
    {
        if (tree)
            return tree->value.number;
        // Read as an integer in file order, then copied bit by bit into the double.
        const quint64 bits = qFromLittleEndian<quint64>(index->value(*prop));
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    QString text() const { return tree ? tree->value.text : index->string(index->value(*prop)); }
    QStringList list() const
    {
        if (tree)
            return tree->value.list;
        const char *at = index->value(*prop);
        const quint32 count = index->u32At(at);
        QStringList list;
        list.reserve(qsizetype(count));
        // Steps over the count, then over a length and its bytes per entry. For "ab" and "c" the
        // entries lie at 4 and 10, and the value takes 15 bytes.
        at += 4;
        for (quint32 i = 0; i < count; ++i) {
            list.append(index->string(at));
            at += 4 + index->u32At(at);
        }
        return list;
    }
    size_t count() const { return tree ? tree->value.items.size() : index->u32At(index->value(*prop)); }
};

// `out` serves Write and `in` serves Check and Read; Count and Encode need neither.
DocFiler::DocFiler(Mode mode, DocObject *out, const DocObject *in)
    : m_mode(mode), m_out(out), m_in(in)
{
}

// The search starts at the object's first property, or at kNone when it has none.
DocFiler::DocFiler(Mode mode, const DocIndex *index, quint32 object)
    : m_mode(mode), m_index(index), m_object(object), m_nextProp(index->objects[object].first)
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

// Writes one object in the layout of DocBytes::object(), without building a tree. collection()
// calls it again for its items.
void DocFiler::encode(DocPersistent &object, const QString &objectName, DocBytes &out)
{
    // The property count comes before the properties: a first pass counts
    // them (the same calls, nothing written).
    DocFiler count(Mode::Count, nullptr, nullptr);
    // Does not go into collections: a collection counts as one property here, and its items are
    // counted when they are encoded. If the two passes made different numbers of calls, the stored
    // count would be wrong and readers would misread what follows.
    object.defineProperties(count);
    out.string(object.docClassName());
    out.string(objectName);
    out.u32(quint32(count.m_count));
    DocFiler filer(Mode::Encode, nullptr, nullptr);
    filer.m_bytes = &out;
    object.defineProperties(filer);
}

// The start of a property. The value's bytes must follow at once, in the form DocBytes::value()
// gives that type.
void DocFiler::tag(const char *name, DocValue::Type type)
{
    m_bytes->name(name);
    m_bytes->u8(quint8(type));
}

// `make` gives a new filer per pass, so the search position and the error start afresh. The check
// assigns nothing; a defineProperties() that chose its calls by values just read would be checked
// by the object's old ones.
template <class Make>
bool DocFiler::readWith(DocPersistent &object, QString *error, Make &&make)
{
    {
        DocFiler check = make(Mode::Check);
        object.defineProperties(check);
        if (!check.m_error.isEmpty()) {
            if (error)
                *error = check.m_error;
            return false;
        }
    }
    // The same data has just passed, so no error is looked for here.
    DocFiler read = make(Mode::Read);
    object.defineProperties(read);
    return true;
}

bool DocFiler::read(const DocObject &tree, DocPersistent &object, QString *error)
{
    return readWith(object, error, [&](Mode mode) { return DocFiler(mode, nullptr, &tree); });
}

bool DocFiler::read(const DocIndex &index, quint32 object, DocPersistent &target, QString *error)
{
    return readWith(target, error, [&](Mode mode) { return DocFiler(mode, &index, object); });
}

QString DocFiler::where(const char *name) const
{
    if (!m_parent)
        return QString::fromLatin1(name);
    // Climbs through the enclosing filers. For Width in the third item of Bands it gives
    // "Bands[2].Width", as items count from 0.
    return m_parent->where(m_parentName) + QStringLiteral("[%1].").arg(m_item) + QLatin1String(name);
}

void DocFiler::mismatch(const char *name, const QString &why)
{
    // Keeps the first mismatch; later ones do not overwrite it.
    if (m_error.isEmpty())
        m_error = where(name) + QStringLiteral(": ") + why;
}

// Looks first at the property after the last one found, so calls in stored order take one
// comparison each. With A, B, C stored and A, C, B asked for, C and B each need a search from the
// start. A miss leaves the position where it was.
DocFiler::Stored DocFiler::find(const char *name)
{
    const QLatin1StringView key(name);
    Stored found;
    if (m_in) {
        const std::vector<DocProperty> &properties = m_in->properties;
        if (m_next < properties.size() && docSameName(properties[m_next].name, key)) {
            found.tree = &properties[m_next++];
            return found;
        }
        for (size_t i = 0; i < properties.size(); ++i) {
            if (docSameName(properties[i].name, key)) {
                m_next = i + 1;
                found.tree = &properties[i];
                return found;
            }
        }
        return found;
    }
    // Worked out at most once per lookup, and only if a name differs in its bytes.
    int keyAscii = -1; // not known yet
    const auto same = [&](const DocIndex::Prop &prop) {
        quint32 length = 0;
        const char *bytes = m_index->name(prop, length);
        const bool ascii = m_index->asciiName(prop);
        if (ascii && qsizetype(length) == key.size() && std::memcmp(bytes, key.data(), length) == 0)
            return true; // the usual case: the same spelling
        if (keyAscii < 0)
            keyAscii = docIsAscii(key.data(), key.size());
        // Between two ASCII names, case does not change the length, so a different length settles
        // it without making a string.
        if (ascii && keyAscii) {
            return qsizetype(length) == key.size()
                && docSameName(QLatin1StringView(bytes, qsizetype(length)), key);
        }
        // The key is Latin-1 and the stored name UTF-8, where "é" takes one byte and two, so
        // lengths and bytes cannot be compared directly.
        return docSameName(docDecodeUtf8(bytes, qsizetype(length)), key);
    };
    const std::vector<DocIndex::Prop> &props = m_index->props;
    quint32 at = DocIndex::kNone;
    if (m_nextProp != DocIndex::kNone && same(props[m_nextProp])) {
        at = m_nextProp;
    } else {
        // Follows `next` instead of counting up, since properties of nested objects may lie in
        // between.
        for (quint32 p = m_index->objects[m_object].first; p != DocIndex::kNone; p = props[p].next) {
            if (same(props[p])) {
                at = p;
                break;
            }
        }
    }
    if (at != DocIndex::kNone) {
        // After the last property this is kNone, and the next lookup searches from the start.
        m_nextProp = props[at].next;
        found.index = m_index;
        found.prop = &props[at];
    }
    return found;
}

// Answers empty for an absent property and for one of another type, but only the second is
// recorded as an error.
DocFiler::Stored DocFiler::stored(const char *name, DocValue::Type type)
{
    const Stored p = find(name);
    if (!p)
        return p;
    if (p.type() != type) {
        mismatch(name, QStringLiteral("%1 expected, %2 stored")
                           .arg(QLatin1String(docTypeName(type)), QLatin1String(docTypeName(p.type()))));
        return {};
    }
    return p;
}

// Hands `each` a filer for each item in turn, until it answers false.
template <class Each>
void DocFiler::items(const Stored &collection, Mode mode, Each &&each)
{
    if (collection.tree) {
        const std::vector<DocObject> &items = collection.tree->value.items;
        for (size_t i = 0; i < items.size(); ++i) {
            DocFiler sub(mode, nullptr, &items[i]);
            if (!each(sub, i))
                return;
        }
        return;
    }
    quint32 object = collection.prop->items;
    // The count decides, not `items`, which for an empty collection can name an object that is not
    // its own.
    const size_t count = collection.count();
    for (size_t i = 0; i < count; ++i) {
        DocFiler sub(mode, m_index, object);
        if (!each(sub, i))
            return;
        // `end` jumps over what is nested in the item: if item 5 holds objects 6 and 7, its end is
        // 8, the next item.
        object = m_index->objects[object].end;
    }
}

void DocFiler::put(const char *name, DocValue value)
{
    // Property names are the classes' literals: each is made once a thread
    // and shared by every object written, not copied per object.
    // Looked up by their text (a module's literal may go with its module).
    thread_local QHash<QByteArray, QString> names;
    // Borrows the caller's bytes for the lookup. The key inserted below is a real copy, as a
    // borrowed one would dangle once the name is gone.
    const QByteArray key = QByteArray::fromRawData(name, qsizetype(std::strlen(name)));
    auto it = names.constFind(key);
    if (it == names.cend()) {
        if (names.size() > 1024)
            names.clear();
        it = names.insert(QByteArray(key.constData(), key.size()), QString::fromLatin1(key));
    }
    m_out->properties.push_back({*it, std::move(value)});
}

// Deals with Count and Encode and answers whether the call is done; on false the caller goes on
// with trees and reading. While counting, `write` is not called.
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
    // In Check mode the work is done by stored(), which records a wrong type; the value is
    // assigned in Read mode alone.
    if (const Stored v = stored(name, DocValue::Type::Boolean); v && m_mode == Mode::Read)
        value = v.boolean();
}

void DocFiler::property(const char *name, int &value)
{
    if (streamed(name, DocValue::Type::Integer, [&](DocBytes &bytes) { bytes.i64(value); }))
        return;
    if (m_mode == Mode::Write)
        return put(name, DocValue::ofInteger(value));
    const Stored v = stored(name, DocValue::Type::Integer);
    if (!v)
        return;
    const qint64 number = v.integer();
    // Tested before the mode, so the check pass refuses a stored 3000000000 while the object is
    // still untouched.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return mismatch(name, QStringLiteral("%1 is out of range").arg(number));
    if (m_mode == Mode::Read)
        value = int(number);
}

void DocFiler::property(const char *name, qint64 &value)
{
    if (streamed(name, DocValue::Type::Integer, [&](DocBytes &bytes) { bytes.i64(value); }))
        return;
    if (m_mode == Mode::Write)
        return put(name, DocValue::ofInteger(value));
    if (const Stored v = stored(name, DocValue::Type::Integer); v && m_mode == Mode::Read)
        value = v.integer();
}

void DocFiler::property(const char *name, double &value)
{
    if (streamed(name, DocValue::Type::Float, [&](DocBytes &bytes) { bytes.f64(value); }))
        return;
    if (m_mode == Mode::Write)
        return put(name, DocValue::ofFloat(value));
    // An Integer is not converted: a whole number stored under that type is a mismatch.
    if (const Stored v = stored(name, DocValue::Type::Float); v && m_mode == Mode::Read)
        value = v.number();
}

// Has the same eight bytes as a Float but a type of its own, and neither is accepted for the
// other.
void DocFiler::dateTimeProperty(const char *name, double &value)
{
    if (streamed(name, DocValue::Type::DateTime, [&](DocBytes &bytes) { bytes.f64(value); }))
        return;
    if (m_mode == Mode::Write)
        return put(name, DocValue::ofDateTime(value));
    if (const Stored v = stored(name, DocValue::Type::DateTime); v && m_mode == Mode::Read)
        value = v.number();
}

void DocFiler::property(const char *name, QString &value)
{
    if (streamed(name, DocValue::Type::String, [&](DocBytes &bytes) { bytes.string(value); }))
        return;
    if (m_mode == Mode::Write)
        return put(name, DocValue::ofString(value));
    if (const Stored v = stored(name, DocValue::Type::String); v && m_mode == Mode::Read)
        value = v.text();
}

void DocFiler::property(const char *name, QStringList &value)
{
    // Writes the count and then the entries, as DocBytes::value() does. std::as_const keeps the
    // loop from detaching a shared list.
    if (streamed(name, DocValue::Type::StringList, [&](DocBytes &bytes) {
            bytes.u32(quint32(value.size()));
            for (const QString &s : std::as_const(value))
                bytes.string(s);
        }))
        return;
    if (m_mode == Mode::Write)
        return put(name, DocValue::ofStringList(value));
    if (const Stored v = stored(name, DocValue::Type::StringList); v && m_mode == Mode::Read)
        value = v.list();
}

void DocFiler::identifierProperty(const char *name, const QStringList &identifiers,
                                  const std::function<int()> &get,
                                  const std::function<void(int)> &set)
{
    // Does not go through streamed(), because the type to write depends on the value.
    if (m_mode == Mode::Count)
        return void(++m_count);
    if (m_mode == Mode::Encode) {
        const int v = get();
        // With the identifiers Left and Right, 1 is written as the Identifier "Right" and 7 as the
        // Integer 7.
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
    // find() instead of stored(), since two types are accepted here.
    const Stored p = find(name);
    if (!p)
        return;
    int index = -1;
    if (p.type() == DocValue::Type::Identifier) {
        const QString text = p.text();
        // Case is ignored, and the first of several equal names wins.
        for (int i = 0; i < identifiers.size() && index < 0; ++i) {
            if (identifiers.at(i).compare(text, Qt::CaseInsensitive) == 0)
                index = i;
        }
        if (index < 0)
            return mismatch(name, QStringLiteral("unknown value %1").arg(text));
    } else if (p.type() == DocValue::Type::Integer) {
        // Not held against the size of the list, so a 7 written as a number comes back as 7. `set`
        // must be ready for such values.
        const qint64 number = p.integer();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            return mismatch(name, QStringLiteral("%1 is out of range").arg(number));
        index = int(number);
    } else {
        return mismatch(name, QStringLiteral("Identifier expected, %1 stored")
                                  .arg(QLatin1String(docTypeName(p.type()))));
    }
    if (m_mode == Mode::Read)
        set(index);
}

// Items are described by their own defineProperties(), through a filer per item. An absent
// collection leaves the present items alone, while an empty stored one clears them.
void DocFiler::collection(const char *name, DocCollection &items)
{
    if (streamed(name, DocValue::Type::Collection, [&](DocBytes &bytes) {
            bytes.u32(quint32(items.docCount()));
            for (int i = 0; i < items.docCount(); ++i) {
                // Items get an empty object name, here as in the tree.
                encode(items.docItem(i), {}, bytes);
                // The item is whole and the collection's count already written, so nothing in
                // `out` waits to be filled in.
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
    const Stored v = stored(name, DocValue::Type::Collection);
    if (!v)
        return;
    if (m_mode == Mode::Check) {
        // Nothing to check, or a mismatch already found; no scratch item is made then.
        if (v.count() == 0 || !m_error.isEmpty())
            return;
        // Checking assigns nothing, so one scratch item serves for all, and the items the object
        // holds are not touched.
        std::unique_ptr<DocPersistent> scratch = items.docScratchItem();
        this->items(v, Mode::Check, [&](DocFiler &sub, size_t i) {
            // Lets where() name the path from the outermost object down to the property at fault.
            sub.m_parent = this;
            sub.m_parentName = name;
            sub.m_item = i;
            scratch->defineProperties(sub);
            // m_error was empty on entry, so nothing is lost. The text already holds the full
            // path, and the walk stops at the first error.
            m_error = sub.m_error;
            return m_error.isEmpty();
        });
        return;
    }
    // Old items go only now, in the Read pass, when the stored ones have been checked.
    items.docClear();
    this->items(v, Mode::Read, [&](DocFiler &sub, size_t) {
        items.docAdd().defineProperties(sub);
        return true;
    });
}

} // namespace zb::platform
