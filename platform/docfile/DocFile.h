#pragma once
// The document file: one file holding named streams, each stream the
// property tree of one stored object (report archives, position histories,
// report definitions). Byte format: docs/document-file.md.
//
// Readers accept only a whole, well-formed document (magic, version, every
// length inside the data, valid UTF-8, nesting within kMaxDepth, the trailing
// CRC-32) and answer false with a reason for anything else; they never read
// past the data they were given. save() writes a temporary file in the target
// folder, flushes and syncs it, then renames it over the target, so a reader
// sees the old file or the new one, never a mix.

#include "platform/docfile/DocTree.h"

#include <QtCore/QString>

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

#include <utility>
#include <vector>

namespace zb::platform {

class DocPersistent;

class DocFile
{
public:
    static constexpr quint16 kFormatVersion = 1;
    static constexpr int kMaxDepth = 64;                  // objects inside collections
    static constexpr qint64 kMaxFileSize = 512ll << 20;   // load() refuses larger files

    // Stream names compare without regard to case and keep their spelling.
    const DocObject *stream(QStringView name) const;
    // Replaces a stream of that name in place, or appends a new one.
    void setStream(const QString &name, DocObject object);
    bool removeStream(QStringView name);
    QStringList streamNames() const;
    int streamCount() const { return int(m_streams.size()); }
    void clear() { m_streams.clear(); }

    QByteArray toBytes() const;
    // On failure *this is left as it was.
    [[nodiscard]] bool fromBytes(QByteArrayView data, QString *error = nullptr);

    [[nodiscard]] bool load(const QString &path, QString *error = nullptr);
    // Reads the stream StreamName of the document at Path straight into
    // Object, as DocFiler::read() reads its tree (all or nothing), without
    // the document's trees: the file is checked whole as load() checks it
    // and the values are taken from its bytes. Error: why, unless the answer
    // is NoStream. On any answer but Loaded the object is as it was.
    enum class LoadResult { Loaded, Unreadable, NoStream, DoesNotFit };
    [[nodiscard]] static LoadResult loadObject(const QString &path, QStringView streamName, DocPersistent &object,
                                               QString *error = nullptr);
    // The same of a document's bytes (fromBytes()'s errors when Unreadable).
    [[nodiscard]] static LoadResult objectFromBytes(QByteArrayView data, QStringView streamName,
                                                    DocPersistent &object, QString *error = nullptr);
    [[nodiscard]] bool save(const QString &path, QString *error = nullptr) const;
    // Saves a document of one stream straight from a stored object: the
    // same file as save() of a document whose only stream is
    // DocFiler::write(object, objectName), without the object's tree or the
    // file's bytes in memory (they go to the file as they are made).
    [[nodiscard]] static bool saveObject(const QString &path, const QString &streamName, DocPersistent &object,
                                         const QString &objectName = {}, QString *error = nullptr);

    friend bool operator==(const DocFile &a, const DocFile &b) { return a.m_streams == b.m_streams; }

private:
    std::vector<std::pair<QString, DocObject>> m_streams;
};

} // namespace zb::platform
