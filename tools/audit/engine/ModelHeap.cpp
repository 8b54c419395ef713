#include "tools/audit/engine/ModelHeap.h"

#include "platform/core/Prefault.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

namespace zb::audit {

namespace {

constexpr size_t kBlockBytes = size_t(1) << 20;
constexpr size_t kLargest = size_t(64) << 10;
// 16 classes of 16 to 256 bytes, then four a doubling up to 64 KiB.
constexpr size_t kClasses = 16 + 4 * 8;

size_t classOf(size_t Bytes)
{
    if (Bytes <= 256)
        return Bytes ? (Bytes - 1) / 16 : 0;
    // 257..512 gives 16..19, each doubling four more.
    const unsigned top = 63u - unsigned(__builtin_clzll(Bytes - 1));  // 2^top < Bytes <= 2^(top + 1)
    const size_t quarter = size_t(1) << (top - 2);
    const size_t step = (Bytes - 1 - (size_t(1) << top)) / quarter;
    return 16 + 4 * (top - 8) + step;
}

size_t classBytes(size_t Class)
{
    if (Class < 16)
        return 16 * (Class + 1);
    const size_t top = 8 + (Class - 16) / 4;
    return (size_t(1) << top) + ((Class - 16) % 4 + 1) * (size_t(1) << (top - 2));
}

struct FreeBlock
{
    FreeBlock *next;
};

class Heap
{
public:
    static Heap &instance()
    {
        // Never destroyed: the model's statics may release blocks late.
        static auto *heap = new Heap();
        return *heap;
    }

    void *allocate(size_t Bytes)
    {
        if (Bytes > kLargest)
            return mapLarge(Bytes);
        const size_t c = classOf(Bytes);
        {
            std::lock_guard<std::mutex> guard(m_classes[c].lock);
            if (FreeBlock *free = m_classes[c].free) {
                m_classes[c].free = free->next;
                return free;
            }
        }
        return carve(classBytes(c));
    }

    void release(void *Block, size_t Bytes)
    {
        if (!Block)
            return;
        if (Bytes > kLargest) {
            releaseAlone(Block, Bytes);
            return;
        }
        const size_t c = classOf(Bytes);
        auto *free = static_cast<FreeBlock *>(Block);
        std::lock_guard<std::mutex> guard(m_classes[c].lock);
        free->next = m_classes[c].free;
        m_classes[c].free = free;
    }

    void *allocateAlone(size_t Bytes) { return mapLarge(Bytes); }
    void releaseAlone(void *Block, size_t Bytes)
    {
        if (!Block)
            return;
        zb::platform::unmapBlock(Block, pageRounded(Bytes));
        m_mapped.fetch_sub(pageRounded(Bytes), std::memory_order_relaxed);
    }

    size_t mappedBytes() const { return m_mapped.load(std::memory_order_relaxed); }

private:
    static size_t pageRounded(size_t Bytes) { return (Bytes + 4095) & ~size_t(4095); }

    void *map(size_t Bytes)
    {
        void *p = zb::platform::mapBlock(Bytes);
        m_mapped.fetch_add(Bytes, std::memory_order_relaxed);
        return p;
    }

    void *mapLarge(size_t Bytes) { return map(pageRounded(Bytes)); }

    void *carve(size_t Bytes)
    {
        void *block = nullptr;
        unsigned char *mapFrom = nullptr;
        size_t mapBytes = 0;
        {
            std::lock_guard<std::mutex> guard(m_carveLock);
            block = carveLocked(Bytes);
            // The block's pages are mapped a step ahead of what is carved,
            // one call instead of a fault each (the workers carving side by
            // side faulted them one by one, each waiting for the others on
            // the same page table). The call is made outside the lock: a
            // block carved meanwhile on a page still being mapped only
            // faults it.
            if (m_next > m_mappedTo) {
                unsigned char *const end = m_next + m_left;  // blocks are whole pages
                mapFrom = m_mappedTo;
                m_mappedTo = std::min(end, m_mappedTo + pageRounded(size_t(m_next - m_mappedTo)) + ModelHeap::kMapStep);
                mapBytes = size_t(m_mappedTo - mapFrom);
            }
        }
        if (mapBytes)
            zb::platform::populate(mapFrom, mapBytes);
        return block;
    }

    void *carveLocked(size_t Bytes)
    {
        if (m_left < Bytes) {
            // The rest of the block goes to the classes that fit it, largest
            // first, rather than being lost.
            for (size_t c = kClasses; c-- > 0 && m_left >= 16;) {
                while (m_left >= classBytes(c)) {
                    auto *free = reinterpret_cast<FreeBlock *>(m_next);
                    m_next += classBytes(c);
                    m_left -= classBytes(c);
                    std::lock_guard<std::mutex> classGuard(m_classes[c].lock);
                    free->next = m_classes[c].free;
                    m_classes[c].free = free;
                }
            }
            m_next = static_cast<unsigned char *>(map(kBlockBytes));
            m_left = kBlockBytes;
            m_mappedTo = m_next;
        }
        void *block = m_next;
        m_next += Bytes;
        m_left -= Bytes;
        return block;
    }

    struct alignas(64) SizeClass
    {
        std::mutex lock;
        FreeBlock *free = nullptr;
    };
    std::array<SizeClass, kClasses> m_classes;
    std::mutex m_carveLock;
    unsigned char *m_next = nullptr;
    size_t m_left = 0;
    unsigned char *m_mappedTo = nullptr;  // the current block's pages are mapped up to here
    std::atomic<size_t> m_mapped{0};
};

// The empty text every ModelText shares; never released.
const ModelString kEmpty{0};

// The shared texts: copied in order into a fixed room that is never
// released, and found again by their units. The room bounds them: once it is
// full, holders make their own copies.
constexpr size_t kSharedUnits = 32;
constexpr size_t kSharedRoom = size_t(128) << 10;
alignas(alignof(ModelString)) unsigned char gSharedRoom[kSharedRoom];

bool isShared(const ModelString *Text)
{
    const auto p = reinterpret_cast<std::uintptr_t>(Text);
    const auto room = reinterpret_cast<std::uintptr_t>(gSharedRoom);
    return p >= room && p < room + kSharedRoom;
}

class SharedTexts
{
public:
    // Never destroyed: records may outlive static destruction order.
    static SharedTexts &instance()
    {
        static auto *texts = new SharedTexts;
        return *texts;
    }

    const ModelString *find(QStringView Text)
    {
        const std::u16string_view key(Text.utf16(), size_t(Text.size()));
        std::lock_guard<std::mutex> guard(m_lock);
        if (const auto it = m_texts.find(key); it != m_texts.end())
            return it->second;
        const size_t bytes = sizeof(ModelString) + sizeof(char16_t) * key.size();
        const size_t step = (bytes + alignof(ModelString) - 1) & ~(alignof(ModelString) - 1);
        if (kSharedRoom - m_used < step)
            return nullptr;
        auto *text = reinterpret_cast<ModelString *>(gSharedRoom + m_used);
        m_used += step;
        text->size = std::uint32_t(key.size());
        std::memcpy(text->units, key.data(), sizeof(char16_t) * key.size());
        m_texts.emplace(std::u16string_view(text->units, key.size()), text);
        return text;
    }

private:
    std::mutex m_lock;
    size_t m_used = 0;
    std::unordered_map<std::u16string_view, const ModelString *> m_texts;
};

} // namespace

void *ModelHeap::allocate(size_t Bytes) { return Heap::instance().allocate(Bytes); }
void ModelHeap::release(void *Block, size_t Bytes) { Heap::instance().release(Block, Bytes); }
void *ModelHeap::allocateAlone(size_t Bytes) { return Heap::instance().allocateAlone(Bytes); }
void ModelHeap::releaseAlone(void *Block, size_t Bytes) { Heap::instance().releaseAlone(Block, Bytes); }
size_t ModelHeap::mappedBytes() { return Heap::instance().mappedBytes(); }
size_t ModelHeap::roundedSize(size_t Bytes) { return Bytes > kLargest ? Bytes : classBytes(classOf(Bytes)); }

const ModelString *ModelText::make(QStringView Text, bool Null)
{
    if (Null)
        return nullptr;
    if (Text.isEmpty())
        return &kEmpty;
    if (size_t(Text.size()) > UINT32_MAX)
        throw std::bad_alloc();
    const size_t bytes = sizeof(ModelString) + sizeof(char16_t) * size_t(Text.size());
    auto *text = static_cast<ModelString *>(ModelHeap::allocate(bytes));
    text->size = std::uint32_t(Text.size());
    std::memcpy(text->units, Text.utf16(), sizeof(char16_t) * size_t(Text.size()));
    return text;
}

const ModelString *ModelText::shared(QStringView Text)
{
    if (Text.isEmpty() || size_t(Text.size()) > kSharedUnits)
        return nullptr;
    // The texts shared are a few phrases that every worker sets again and
    // again ("Checking...", " OK", a content type): each thread remembers
    // the ones it met last, and takes the table's lock only for a text it
    // has not. Shared texts are never released, so a remembered one stays
    // valid. (With the lock taken for every text, the anchor checks of
    // python3.11-doc at 8 threads made 7,800 of the scan's 19,500 futex
    // calls on it.)
    constexpr size_t kRecent = 64;
    static thread_local std::array<const ModelString *, kRecent> recent{};
    const ModelString *&slot = recent[qHash(Text) % kRecent];
    if (slot && slot->view() == Text)
        return slot;
    const ModelString *text = SharedTexts::instance().find(Text);
    if (text)
        slot = text;
    return text;
}

namespace {

// The empty text every ModelCompactText shares; never released.
const std::uint32_t kCompactEmpty[2] = {0, 0};

} // namespace

void ModelCompactText::assign(QStringView Text, bool Null)
{
    const Stored *made = nullptr;
    if (!Null && Text.isEmpty()) {
        made = reinterpret_cast<const Stored *>(kCompactEmpty);
    } else if (!Null) {
        if (size_t(Text.size()) > kSizeBits)
            throw std::bad_alloc();
        const bool narrow = QtPrivate::isLatin1(Text);
        const size_t n = size_t(Text.size());
        auto *text = static_cast<Stored *>(ModelHeap::allocate(sizeof(Stored) + (narrow ? n : 2 * n)));
        if (narrow) {
            char16_t all = 0;
            for (size_t i = 0; i < n; ++i) {
                const char16_t unit = Text[qsizetype(i)].unicode();
                all |= unit;
                text->units[i] = static_cast<unsigned char>(unit);
            }
            text->size = std::uint32_t(n) | kNarrow | (all < 0x80 ? kAscii : 0);
        } else {
            text->size = std::uint32_t(n);
            std::memcpy(text->units, Text.utf16(), 2 * n);
        }
        made = text;
    }
    drop(std::exchange(m_text, made));
}

void ModelCompactText::drop(const Stored *Text)
{
    if (!Text || Text == reinterpret_cast<const Stored *>(kCompactEmpty))
        return;
    const size_t n = Text->size & kSizeBits;
    ModelHeap::release(const_cast<Stored *>(Text), sizeof(Stored) + ((Text->size & kNarrow) ? n : 2 * n));
}

QString ModelCompactText::toString() const
{
    if (!m_text)
        return QString();
    if (isNarrow())
        return QString::fromLatin1(narrowUnits(), size());
    return QStringView(wideUnits(), size()).toString();
}

QString ModelCompactText::right(qsizetype Count) const
{
    const qsizetype n = std::clamp<qsizetype>(Count, 0, size());
    if (isNarrow())
        return QString::fromLatin1(narrowUnits() + size() - n, n);
    return m_text ? QStringView(wideUnits() + size() - n, n).toString() : QString();
}

bool ModelCompactText::equals(QStringView Other) const
{
    if (Other.size() != size())
        return false;
    if (isNarrow())
        return QLatin1StringView(narrowUnits(), size()) == Other;
    return QStringView(m_text ? wideUnits() : u"", size()) == Other;
}

QStringView ModelCompactText::utf16(QVarLengthArray<char16_t, 256> &Buffer) const
{
    if (!isNarrow())
        return m_text ? QStringView(wideUnits(), size()) : QStringView();
    Buffer.resize(size());
    for (qsizetype i = 0; i < size(); ++i)
        Buffer[i] = char16_t(static_cast<unsigned char>(narrowUnits()[i]));
    return QStringView(Buffer.constData(), Buffer.size());
}

void ModelText::drop(const ModelString *Text)
{
    if (!Text || Text == &kEmpty || isShared(Text))
        return;
    ModelHeap::release(const_cast<ModelString *>(Text), sizeof(ModelString) + sizeof(char16_t) * size_t(Text->size));
}

} // namespace zb::audit
