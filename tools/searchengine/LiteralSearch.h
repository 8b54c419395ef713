#pragma once
// Finding a fixed run of bytes in a page: a vector scan (AVX2 where the
// processor has it, else SSE2) for the places that hold two of its bytes,
// the two that are rarest in result pages, at the right distance; each such
// place is then compared in full. A run such as "<li class="g">" is looked
// for by its "=" and "g", which few places in a page hold two bytes apart.
//
//   const LiteralSearch entry("<li class=\"g\">");
//   const qsizetype at = entry.find(page.bytes(), 0);
//
// A LiteralSearch is read-only once made: threads may share it.

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

#include <vector>

struct BytePair;

class LiteralSearch
{
public:
    LiteralSearch() = default;
    explicit LiteralSearch(QByteArrayView Needle);

    QByteArrayView needle() const { return m_needle; }
    // Where the needle first stands in Text at or after byte From; -1 when
    // it does not, or when From is outside Text. An empty needle stands at
    // From.
    qsizetype find(QByteArrayView Text, qsizetype From) const;
    // Appends to Starts where the needle stands from From on, left to
    // right, each place after the end of the one before (as repeated finds
    // from the end of the last give them). Not for an empty needle.
    void findAll(QByteArrayView Text, qsizetype From, std::vector<qsizetype> &Starts) const;

private:
    // The scan for the needle's two rarest bytes.
    BytePair pair() const;

    QByteArray m_needle;
    qsizetype m_first = 0;  // the places of its two rarest bytes (two bytes or more), m_first < m_second
    qsizetype m_second = 0;
};
