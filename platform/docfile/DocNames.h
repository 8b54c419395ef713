#pragma once
// The names met so far in one object (or one file's streams), so that a
// reader refuses a repeated one (without regard to case, docSameName()): a
// scan while they are few, as nearly always, an index by docNameHash() past
// that, so that a forged object of a million properties is read in linear
// time. Internal to the docfile code.
//
// The set keeps views: the names must stay where they are while it is used
// (a QString's text stays put when the string is moved).

#include "platform/docfile/DocTree.h"

#include <QtCore/QStringView>
#include <QtCore/QVarLengthArray>

#include <unordered_map>

namespace zb::platform {

class DocNameSet
{
public:
    // False, adding nothing, when a name taken for the same was added before.
    bool add(QStringView name)
    {
        if (m_names.size() < kScan) {
            for (QStringView seen : m_names) {
                if (docSameName(seen, name))
                    return false;
            }
            m_names.push_back(name);
            if (m_names.size() == kScan) {
                for (qsizetype i = 0; i < m_names.size(); ++i)
                    m_index.emplace(docNameHash(m_names[i]), i);
            }
            return true;
        }
        const size_t hash = docNameHash(name);
        const auto [from, to] = m_index.equal_range(hash);
        for (auto it = from; it != to; ++it) {
            if (docSameName(m_names[it->second], name))
                return false;
        }
        m_index.emplace(hash, m_names.size());
        m_names.push_back(name);
        return true;
    }

private:
    static constexpr qsizetype kScan = 16;
    QVarLengthArray<QStringView, kScan> m_names;
    std::unordered_multimap<size_t, qsizetype> m_index;
};

} // namespace zb::platform
