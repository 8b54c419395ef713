#pragma once
// Objects of one size that come and go by the hundred thousand, taken from
// slabs of 64 KiB mapped apart from the allocator's heap. A slab whose objects
// are all gone is unmapped (one empty slab is kept for the next object), so
// the memory of a burst goes back to the system once the burst is over;
// from the allocator it would stay in the heaps of the threads that made
// the objects, for as long as any later block sat beside it. Slots freed in
// a slab that is still in use serve the next objects first.
//
//   static zb::platform::SlabPool pool(sizeof(Job));
//   void *p = pool.take();   // throws std::bad_alloc
//   pool.give(p);
//
// Any thread; one lock per pool.

#include <cstddef>
#include <mutex>

namespace zb::platform {

class SlabPool
{
public:
    // SlotBytes: the size of every object (at most a few KB); objects are
    // aligned to 8 bytes.
    explicit SlabPool(std::size_t SlotBytes);
    ~SlabPool();
    SlabPool(const SlabPool &) = delete;
    SlabPool &operator=(const SlabPool &) = delete;

    void *take();
    void give(void *Object);

    // Slabs mapped now, the spare one included.
    std::size_t slabCount() const;
    static constexpr std::size_t kSlabBytes = std::size_t(64) << 10;

private:
    struct Slab;
    struct Free;
    Slab *newSlab();
    void unlink(Slab *S);
    void link(Slab *S);

    const std::size_t m_slotBytes;
    std::size_t m_perSlab = 0;
    mutable std::mutex m_lock;
    Slab *m_open = nullptr;  // slabs with a slot to take, most recent first
    Slab *m_spare = nullptr; // an empty slab kept mapped
    std::size_t m_slabs = 0;
};

} // namespace zb::platform
