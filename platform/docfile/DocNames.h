#pragma once
// The names met so far in one object (or one file's streams), so that a
// reader refuses a repeated one (without regard to case, docSameName()): a
// scan while they are few, as nearly always, an index by docNameHash() past
// that, so that a forged object of a million properties is checked in
// linear time. The names are the document's bytes (valid UTF-8, checked),
// compared as bytes while both are ASCII. Internal to the docfile code.

#include "platform/docfile/DocIndex.h"

#include <QtCore/QVarLengthArray>

#include <unordered_map>

namespace zb::platform {

struct DocByteName
{
    const char *p;
    quint32 n;
    bool ascii;

    QString text() const { return docDecodeUtf8(p, qsizetype(n)); }
    size_t hash() const { return ascii ? docNameHash(QLatin1StringView(p, qsizetype(n))) : docNameHash(text()); }
    friend bool operator==(const DocByteName &a, const DocByteName &b)
    {
        if (!a.ascii || !b.ascii)
            return docSameName(a.text(), b.text());
        return a.n == b.n && docSameName(QLatin1StringView(a.p, qsizetype(a.n)), QLatin1StringView(b.p, qsizetype(b.n)));
    }
};

class DocNameSet
{
public:
    // False, adding nothing, when a name taken for the same was added before.
    bool add(const DocByteName &name)
    {
        if (m_names.size() < kScan) {
            for (const DocByteName &seen : m_names) {
                if (seen == name)
                    return false;
            }
            m_names.push_back(name);
            if (m_names.size() == kScan) {
                for (qsizetype i = 0; i < m_names.size(); ++i)
                    m_index.emplace(m_names[i].hash(), i);
            }
            return true;
        }
        const size_t hash = name.hash();
        const auto [from, to] = m_index.equal_range(hash);
        for (auto it = from; it != to; ++it) {
            if (m_names[it->second] == name)
                return false;
        }
        m_index.emplace(hash, m_names.size());
        m_names.push_back(name);
        return true;
    }

private:
    static constexpr qsizetype kScan = 16;
    QVarLengthArray<DocByteName, kScan> m_names;
    std::unordered_multimap<size_t, qsizetype> m_index;
};

} // namespace zb::platform
