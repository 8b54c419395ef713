#pragma once
// The one serializer of stored objects. A stored class lists its stored
// properties once, in defineProperties(), and the same list writes the
// object into a property tree and reads it back:
//
//   void TReportItem::defineProperties(DocFiler &f)
//   {
//       f.property("RepIndex", FRepIndex);
//       f.dateTimeProperty("ReportDate", FReportDate);
//       f.collection("SubReportItems", *FSubReportItems);
//   }
//
// Reading is all or nothing: the stored object (a tree, or a stream of a
// document's checked bytes, DocFile::loadObject) is first checked against
// the object's properties (types, integer ranges, identifiers, every
// collection item) and only then assigned, so a stored object that does not
// fit leaves the object as it was. Properties missing from it keep their
// values; properties the object does not know are ignored; a collection is
// replaced by the items stored. Property names compare without regard to
// case.

#include "platform/docfile/DocTree.h"

#include <functional>
#include <memory>

namespace zb::platform {

class DocFiler;
class DocBytes;
class DocFile;
class DocIndex;

class DocPersistent
{
public:
    virtual ~DocPersistent() = default;
    virtual QString docClassName() const = 0;
    virtual void defineProperties(DocFiler &filer) = 0;
};

// What a collection property offers the serializer.
class DocCollection
{
public:
    virtual ~DocCollection() = default;
    virtual int docCount() const = 0;
    virtual DocPersistent &docItem(int index) = 0;
    virtual void docClear() = 0;
    virtual DocPersistent &docAdd() = 0;
    // A detached item of the collection's item class; checking a tree runs
    // its defineProperties() without touching the collection.
    virtual std::unique_ptr<DocPersistent> docScratchItem() const = 0;
};

class DocFiler
{
public:
    // Write builds a tree; Count and Encode write an object's bytes with no
    // tree (Count: how many properties it lists, Encode: the bytes).
    enum class Mode { Write, Check, Read, Count, Encode };

    static DocObject write(DocPersistent &object, const QString &objectName = {});
    // Appends the object's bytes as the document file stores its tree
    // (class, name, properties), byte for byte what encoding write()'s tree
    // gives, without building the tree; Out may spill between items.
    static void encode(DocPersistent &object, const QString &objectName, DocBytes &out);
    [[nodiscard]] static bool read(const DocObject &tree, DocPersistent &object,
                                   QString *error = nullptr);

    Mode mode() const { return m_mode; }

    void property(const char *name, bool &value);
    void property(const char *name, int &value);
    void property(const char *name, qint64 &value);
    void property(const char *name, double &value); // stored as Float
    void property(const char *name, QString &value);
    void property(const char *name, QStringList &value);
    // Days since 1899-12-30 with the time of day as the fraction.
    void dateTimeProperty(const char *name, double &value);
    // An enumeration stored by the name of its value: identifiers[i] names
    // value i; reading an unknown name fails.
    void identifierProperty(const char *name, const QStringList &identifiers,
                            const std::function<int()> &get, const std::function<void(int)> &set);
    void collection(const char *name, DocCollection &items);

private:
    friend class DocFile;
    // A stored property, in a tree or in a document's checked bytes.
    class Stored;

    DocFiler(Mode mode, DocObject *out, const DocObject *in);
    DocFiler(Mode mode, const DocIndex *index, quint32 object);

    // read() of the object Object of an index (DocFile::loadObject).
    [[nodiscard]] static bool read(const DocIndex &index, quint32 object, DocPersistent &target, QString *error);
    template <class Make>
    static bool readWith(DocPersistent &object, QString *error, Make &&make);

    // Check and Read: the stored property of the name, or none. Tried
    // first where the property after the last one found is: objects are
    // read with the list that wrote them, in its order. (Of a tree made in
    // memory whose names repeat, which no file holds, that may be a later
    // one of them.)
    Stored find(const char *name);
    // Check and Read: the stored property of the name when present with the
    // type; records a mismatch (Check) and answers none.
    Stored stored(const char *name, DocValue::Type type);
    // Check and Read: a sub-filer for each item of a collection, while Each
    // answers true.
    template <class Each>
    void items(const Stored &collection, Mode mode, Each &&each);
    void put(const char *name, DocValue value);
    void mismatch(const char *name, const QString &why);
    // Encode: a property's name and type tag, its value to follow.
    void tag(const char *name, DocValue::Type type);
    // Count: counts the property; Encode: writes its tag, then its value with
    // write(bytes). Answers whether the mode was one of the two.
    template <class Write>
    bool streamed(const char *name, DocValue::Type type, Write &&write);
    QString where(const char *name) const;

    Mode m_mode;
    DocObject *m_out = nullptr;
    const DocObject *m_in = nullptr;   // Check and Read of a tree
    size_t m_next = 0;                 // where find() looks first in it
    const DocIndex *m_index = nullptr; // Check and Read of checked bytes
    quint32 m_object = 0;              // the object read of them
    quint32 m_nextProp = 0;            // where find() looks first in it
    // Check: an item's filer knows its collection's, for the path of a
    // mismatch (made only when one is found).
    const DocFiler *m_parent = nullptr;
    const char *m_parentName = nullptr;
    size_t m_item = 0;
    QString m_error;
    DocBytes *m_bytes = nullptr; // Encode
    int m_count = 0;             // Count
};

} // namespace zb::platform
