#pragma once
// The site model's own heap for its long-lived small blocks: the texts of
// URL records and links and the records' number lists. A scan makes them on
// its worker threads; from the allocator they would come out of each
// worker's arena, between the pages' transient trees, and keep those arenas
// from shrinking. Here they come from blocks of 1 MiB that the heap maps
// itself, cut by size classes (16 bytes apart up to 256, then four classes
// a doubling up to 64 KiB); a block of more is mapped alone and unmapped
// when released. A released block waits on its class's list for the next
// block of that class: the mapped blocks are kept for the process (the next
// session reuses them).
//
//   void *p = zb::audit::ModelHeap::allocate(40);
//   zb::audit::ModelHeap::release(p, 40);  // the same size as allocated
//
// Any thread; one lock per size class.

#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QVarLengthArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace zb::audit {

namespace ModelHeap {

// The model's blocks have their pages mapped this far ahead of what they
// give out, in one call each, not a fault a page (the heap's blocks and the
// records' and links' pools alike).
constexpr size_t kMapStep = size_t(64) << 10;

// Never nullptr (throws std::bad_alloc); Bytes above 0.
void *allocate(size_t Bytes);
// Bytes: the size the block was allocated with.
void release(void *Block, size_t Bytes);
// A block mapped alone whatever its size, zero-filled, unmapped when
// released (releaseAlone, with the same size): for a block that is
// replaced by a larger one as it grows, such as a table's slots.
void *allocateAlone(size_t Bytes);
void releaseAlone(void *Block, size_t Bytes);
// What the heap has mapped (blocks in use and spare).
size_t mappedBytes();
// What allocate would give for Bytes (its class's size).
size_t roundedSize(size_t Bytes);

} // namespace ModelHeap

// An allocator over the model's heap, for the small objects each record
// owns (its behaviours, with std::allocate_shared).
template<typename T> struct ModelAllocator
{
    using value_type = T;
    ModelAllocator() = default;
    template<typename U> ModelAllocator(const ModelAllocator<U> &) {}
    T *allocate(size_t Count) { return static_cast<T *>(ModelHeap::allocate(sizeof(T) * Count)); }
    void deallocate(T *Block, size_t Count) { ModelHeap::release(Block, sizeof(T) * Count); }
    template<typename U> bool operator==(const ModelAllocator<U> &) const { return true; }
};

// A text in the model's heap: its size, then its UTF-16 units. Made once and
// never changed, so that readers need no lock while it lives.
struct ModelString
{
    std::uint32_t size;
    char16_t units[];

    QStringView view() const { return QStringView(units, qsizetype(size)); }
};

// A text of the model held in its heap; nullptr stands for a null text.
// Setting a new text releases the old one: a reader holding the old text's
// view must hold a lock that the writer takes (the owner's).
class ModelText
{
public:
    ModelText() = default;
    explicit ModelText(QStringView Text, bool Null = false) { m_text = make(Text, Null); }
    ~ModelText() { drop(m_text); }
    ModelText(const ModelText &) = delete;
    ModelText &operator=(const ModelText &) = delete;

    void assign(const QString &Text) { assign(QStringView(Text), Text.isNull()); }
    void assign(QStringView Text, bool Null)
    {
        const ModelString *old = m_text;
        m_text = make(Text, Null);
        drop(old);
    }
    void clear() { assign(QStringView(), true); }

    bool isNull() const { return !m_text; }
    bool isEmpty() const { return !m_text || !m_text->size; }
    qsizetype size() const { return m_text ? qsizetype(m_text->size) : 0; }
    QStringView view() const { return m_text ? m_text->view() : QStringView(); }
    // A copy in the caller's heap (null when the text is null).
    QString toString() const { return m_text ? m_text->view().toString() : QString(); }
    const ModelString *stored() const { return m_text; }
    // Puts Text (made by make) in place and answers the old text, for an
    // owner that releases it (drop) once no reader can meet it.
    const ModelString *exchange(const ModelString *Text) { return std::exchange(m_text, Text); }

    // A text in the heap, apart from any ModelText: null gives nullptr, an
    // empty text one shared empty text.
    static const ModelString *make(QStringView Text, bool Null);
    // The one copy of a short text that many hold (a status phrase, a
    // content type), kept for the process and never released (drop lets it
    // be); nullptr for an empty text, a text of more than 32 units, or once
    // the shared texts fill their fixed room: the caller then makes its own.
    static const ModelString *shared(QStringView Text);
    // The shared copy when there is room for it, else one of its own.
    static const ModelString *makeShared(QStringView Text, bool Null)
    {
        const ModelString *text = shared(Text);
        return text ? text : make(Text, Null);
    }
    static void drop(const ModelString *Text);

private:
    const ModelString *m_text = nullptr;
};

// A text of the model in its heap, one byte a unit when every unit lies
// below 256 (an address, nearly always), else two; nullptr stands for a null
// text. Made once and never changed; setting a new text releases the old
// one, so a reader holds a lock that the writer takes (the owner's).
class ModelCompactText
{
public:
    ModelCompactText() = default;
    ~ModelCompactText() { drop(m_text); }
    ModelCompactText(const ModelCompactText &) = delete;
    ModelCompactText &operator=(const ModelCompactText &) = delete;

    void assign(const QString &Text) { assign(QStringView(Text), Text.isNull()); }
    void assign(QStringView Text, bool Null);

    bool isNull() const { return !m_text; }
    bool isEmpty() const { return !size(); }
    qsizetype size() const { return m_text ? qsizetype(m_text->size & kSizeBits) : 0; }
    // One byte a unit: narrowUnits() holds them, else wideUnits().
    bool isNarrow() const { return m_text && (m_text->size & kNarrow); }
    // Narrow, and every unit ASCII (nearly every address): its units are
    // their own UTF-8.
    bool isAscii() const { return m_text && (m_text->size & kAscii); }
    const char *narrowUnits() const { return reinterpret_cast<const char *>(m_text->units); }
    const char16_t *wideUnits() const { return reinterpret_cast<const char16_t *>(m_text->units); }
    // Asks the processor for the text's first bytes, for a caller that
    // reads it a little later.
    void prefetch() const
    {
        if (m_text)
            __builtin_prefetch(m_text);
    }
    // A copy in the caller's heap (null when the text is null).
    QString toString() const;
    // The last Count units (all of them when Count is larger) as a copy.
    QString right(qsizetype Count) const;
    // The same units as Other (a null text as an empty one).
    bool equals(QStringView Other) const;
    // The text's units as UTF-16: those it keeps, or a copy in Buffer, valid
    // while both live.
    QStringView utf16(QVarLengthArray<char16_t, 256> &Buffer) const;

private:
    static constexpr std::uint32_t kNarrow = 0x80000000u;
    static constexpr std::uint32_t kAscii = 0x40000000u;
    static constexpr std::uint32_t kSizeBits = 0x3FFFFFFFu;
    struct Stored
    {
        std::uint32_t size;  // units; kNarrow: one byte each, kAscii: ASCII ones
        alignas(char16_t) unsigned char units[];
    };
    static void drop(const Stored *Text);
    const Stored *m_text = nullptr;
};

} // namespace zb::audit
