#include "platform/core/SlabPool.h"

#include "platform/core/Prefault.h"

#include <cstdint>
#include <new>

namespace zb::platform {

// At the front of every slab. A slab lies on a boundary of its own size, so
// an object finds its slab by masking its address.
struct SlabPool::Slab
{
    Slab *prev = nullptr;
    Slab *next = nullptr;
    Free *free = nullptr;   // given back slots
    std::size_t used = 0;   // slots handed out from the front so far
    std::size_t live = 0;   // objects in the slab now
    bool open = false;      // in m_open
};

struct SlabPool::Free
{
    Free *next;
};

namespace {

constexpr std::size_t kAlign = alignof(void *);
constexpr std::size_t roundUp(std::size_t Bytes) { return (Bytes + kAlign - 1) & ~(kAlign - 1); }
constexpr std::size_t kHeader = roundUp(sizeof(void *) * 6);

} // namespace

SlabPool::SlabPool(std::size_t SlotBytes) : m_slotBytes(roundUp(SlotBytes < sizeof(Free) ? sizeof(Free) : SlotBytes))
{
    static_assert(sizeof(Slab) <= kHeader);
    m_perSlab = (kSlabBytes - kHeader) / m_slotBytes;
    if (m_perSlab == 0)
        throw std::bad_alloc();
}

SlabPool::~SlabPool()
{
    // Objects still out keep their slabs: the pool's owner lives as long as
    // they do (a static pool) or has given them all back.
    if (m_spare)
        unmapBlock(m_spare, kSlabBytes);
}

SlabPool::Slab *SlabPool::newSlab()
{
    if (Slab *spare = m_spare) {
        m_spare = nullptr;
        return spare;
    }
    void *block = mapAlignedBlock(kSlabBytes);
    ++m_slabs;
    return new (block) Slab();
}

void SlabPool::link(Slab *S)
{
    S->prev = nullptr;
    S->next = m_open;
    if (m_open)
        m_open->prev = S;
    m_open = S;
    S->open = true;
}

void SlabPool::unlink(Slab *S)
{
    if (S->prev)
        S->prev->next = S->next;
    else
        m_open = S->next;
    if (S->next)
        S->next->prev = S->prev;
    S->prev = S->next = nullptr;
    S->open = false;
}

void *SlabPool::take()
{
    std::lock_guard<std::mutex> guard(m_lock);
    Slab *slab = m_open;
    if (!slab) {
        slab = newSlab();
        link(slab);
    }
    void *object;
    if (Free *free = slab->free) {
        slab->free = free->next;
        object = free;
    } else {
        object = reinterpret_cast<unsigned char *>(slab) + kHeader + slab->used * m_slotBytes;
        ++slab->used;
    }
    ++slab->live;
    if (!slab->free && slab->used == m_perSlab)
        unlink(slab);
    return object;
}

void SlabPool::give(void *Object)
{
    if (!Object)
        return;
    auto *slab = reinterpret_cast<Slab *>(reinterpret_cast<std::uintptr_t>(Object) & ~std::uintptr_t(kSlabBytes - 1));
    std::unique_lock<std::mutex> guard(m_lock);
    if (--slab->live == 0) {
        if (slab->open)
            unlink(slab);
        if (!m_spare) {
            m_spare = new (slab) Slab();
            return;
        }
        --m_slabs;
        // Unmapped once the lock is let go: every thread of the process
        // pays for an unmapping, and the pool's users wait on its lock.
        guard.unlock();
        unmapBlock(slab, kSlabBytes);
        return;
    }
    auto *free = static_cast<Free *>(Object);
    free->next = slab->free;
    slab->free = free;
    if (!slab->open)
        link(slab);
}

std::size_t SlabPool::slabCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_slabs;
}

} // namespace zb::platform
