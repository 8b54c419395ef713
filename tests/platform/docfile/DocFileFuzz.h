#pragma once
// The document reader's fuzz body, shared by the libFuzzer target and the
// bounded randomized tests: any input is either refused with a reason or
// read into a tree that writes back to the same document.

#include "platform/docfile/DocFile.h"
#include "platform/docfile/DocFiler.h"

#include <QtCore/QByteArray>

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace zb::testing {

// A small stored class with every kind of property, nested through a collection.
class FuzzRecord : public zb::platform::DocPersistent
{
public:
    class Items : public zb::platform::DocCollection
    {
    public:
        std::vector<std::unique_ptr<FuzzRecord>> list;
        int docCount() const override { return int(list.size()); }
        zb::platform::DocPersistent &docItem(int i) override { return *list[size_t(i)]; }
        void docClear() override { list.clear(); }
        zb::platform::DocPersistent &docAdd() override
        {
            list.push_back(std::make_unique<FuzzRecord>());
            return *list.back();
        }
        std::unique_ptr<zb::platform::DocPersistent> docScratchItem() const override
        {
            return std::make_unique<FuzzRecord>();
        }
    };

    bool flag = false;
    int count = 0;
    qint64 big = 0;
    double ratio = 0;
    double when = 0;
    QString text;
    QStringList lines;
    int kind = 0;
    Items children;

    QString docClassName() const override { return QStringLiteral("FuzzRecord"); }
    void defineProperties(zb::platform::DocFiler &f) override
    {
        f.property("Flag", flag);
        f.property("Count", count);
        f.property("Big", big);
        f.property("Ratio", ratio);
        f.dateTimeProperty("When", when);
        f.property("Text", text);
        f.property("Lines", lines);
        f.identifierProperty("Kind", {QStringLiteral("kNone"), QStringLiteral("kSome")},
                             [this] { return kind; }, [this](int v) { kind = v; });
        f.collection("Children", children);
    }
};

// An object read straight from the bytes answers as one read through the
// document's tree: the same refusal, the same mismatch, the same values.
inline void sameAsThroughTheTree(const QByteArray &bytes, const zb::platform::DocFile *doc, const QString &treeError,
                                 const QString &streamName)
{
    using zb::platform::DocFile;
    using zb::platform::DocFiler;
    FuzzRecord straight, throughTree;
    straight.text = throughTree.text = QStringLiteral("as it was");
    QString straightError;
    const DocFile::LoadResult result = DocFile::objectFromBytes(bytes, streamName, straight, &straightError);
    if (!doc) {
        if (result != DocFile::LoadResult::Unreadable || straightError != treeError)
            std::abort();
    } else if (const zb::platform::DocObject *tree = doc->stream(streamName); !tree) {
        if (result != DocFile::LoadResult::NoStream)
            std::abort();
    } else {
        QString error;
        const bool read = DocFiler::read(*tree, throughTree, &error);
        if (result != (read ? DocFile::LoadResult::Loaded : DocFile::LoadResult::DoesNotFit)
            || (!read && straightError != error))
            std::abort();
    }
    if (!(DocFiler::write(straight) == DocFiler::write(throughTree)))
        std::abort();
}

inline void fuzzDocReader(const uint8_t *data, size_t size)
{
    using zb::platform::DocFile;
    const auto once = [](const QByteArray &bytes) {
        DocFile doc;
        QString error;
        if (!doc.fromBytes(bytes, &error)) {
            if (error.isEmpty())
                std::abort(); // a refusal always says why
            sameAsThroughTheTree(bytes, nullptr, error, QStringLiteral("S"));
            return;
        }
        // What was read writes back to a document that reads the same.
        DocFile again;
        if (!again.fromBytes(doc.toBytes()) || !(again == doc))
            std::abort();
        for (const QString &name : doc.streamNames()) {
            FuzzRecord record;
            (void)zb::platform::DocFiler::read(*doc.stream(name), record);
            sameAsThroughTheTree(bytes, &doc, {}, name);
            sameAsThroughTheTree(bytes, &doc, {}, name.toUpper());
        }
        sameAsThroughTheTree(bytes, &doc, {}, QStringLiteral("no such stream"));
    };
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    once(bytes);
    // Also past the checksum gate: the same bytes with a matching trailer.
    if (bytes.size() >= 4) {
        QByteArray fixed = bytes;
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(fixed.constData()),
                                uInt(fixed.size() - 4));
        for (int i = 0; i < 4; ++i)
            fixed[fixed.size() - 4 + i] = char((crc >> (8 * i)) & 0xFF);
        once(fixed);
    }
}

} // namespace zb::testing
