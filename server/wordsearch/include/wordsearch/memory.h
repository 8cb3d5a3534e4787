#pragma once
// Fresh memory that a load is about to write through. On some machines the first touch of each
// page is a fault that costs tens of microseconds, and the word list's index spans over a
// thousand pages; one call sets them all up instead.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace wordsearch {

// Sets up the whole pages inside [p, p + bytes) for writing; nothing where the system cannot.
inline void prefaultForWrite(void* p, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    static const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
    if (end <= begin)
        return;
    // Memory that the heap hands out again is set up already, as far as its last page shows:
    // the walk over it would only cost time.
    unsigned char resident = 0;
    if (::mincore(reinterpret_cast<void*>(end - page), page, &resident) == 0 && (resident & 1))
        return;
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

// Room for n elements in v (as reserve), its pages set up.
template <class T, class A> void reserveWritable(std::vector<T, A>& v, std::size_t n) {
    v.reserve(n);
    prefaultForWrite(v.data(), v.capacity() * sizeof(T));
}

inline void reserveWritable(std::string& s, std::size_t n) {
    s.reserve(n);
    prefaultForWrite(s.data(), s.capacity());
}

// One mapping for the large arrays of one load, in whole huge pages where the system gives them
// for the asking: one first touch for each 2 MB instead of one for each 4 KB page, which on some
// machines is most of a fresh process's load. Elsewhere its pages are set up as above.
class LoadArena {
public:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;

    explicit LoadArena(std::size_t bytes) {
        const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        // Room to start the mapping on a huge page's edge; the parts before and after go back.
        void* p = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        const auto start = reinterpret_cast<uintptr_t>(p);
        const auto aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
        if (aligned > start)
            ::munmap(p, aligned - start);
        if (const auto end = start + size + kHugePage; end > aligned + size)
            ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
        base_ = reinterpret_cast<char*>(aligned);
        size_ = size;
#ifdef MADV_HUGEPAGE
        (void)::madvise(base_, size_, MADV_HUGEPAGE);
#endif
        prefaultForWrite(base_, bytes);
    }
    ~LoadArena() {
        if (base_)
            ::munmap(base_, size_);
    }
    LoadArena(const LoadArena&) = delete;
    LoadArena& operator=(const LoadArena&) = delete;

    // bytes of the room, on a 16-byte edge; null when it has too little left.
    void* take(std::size_t bytes) {
        const std::size_t at = (used_ + 15) & ~std::size_t{15};
        if (!base_ || bytes > size_ - std::min(at, size_))
            return nullptr;
        used_ = at + bytes;
        return base_ + at;
    }
    bool holds(const void* p) const {
        const auto* c = static_cast<const char*>(p);
        return base_ && c >= base_ && c < base_ + size_;
    }
    // Gives back the whole huge pages past end, the end of the last block still in use: what
    // was taken after it for a while. Nothing when end is not in the room.
    void trimAfter(const void* end) {
        const auto at = reinterpret_cast<uintptr_t>(end), base = reinterpret_cast<uintptr_t>(base_);
        if (!base_ || at <= base || at > base + size_)
            return;
        const std::size_t size = (at - base + kHugePage - 1) / kHugePage * kHugePage;
        if (size >= size_)
            return;
        ::munmap(base_ + size, size_ - size);
        size_ = size;
    }
    // What the mapping holds, whether touched or not.
    std::size_t size() const {
        return size_;
    }

private:
    char* base_ = nullptr;
    std::size_t size_ = 0;
    std::size_t used_ = 0;
};

// Takes from an arena while it has room, else from the heap; the arena lasts as long as a
// container that may hold its memory. A copy of a container takes from the heap.
template <class T> struct ArenaAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    std::shared_ptr<LoadArena> arena;

    ArenaAllocator() = default;
    explicit ArenaAllocator(std::shared_ptr<LoadArena> a) : arena(std::move(a)) {}
    template <class U> ArenaAllocator(const ArenaAllocator<U>& other) : arena(other.arena) {}

    T* allocate(std::size_t n) {
        if (arena && n <= std::size_t(-1) / sizeof(T))
            if (void* p = arena->take(n * sizeof(T)))
                return static_cast<T*>(p);
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) {
        if (!arena || !arena->holds(p))
            std::allocator<T>().deallocate(p, n);
    }
    ArenaAllocator select_on_container_copy_construction() const { return {}; }
    template <class U> bool operator==(const ArenaAllocator<U>& other) const {
        return arena == other.arena;
    }
};

template <class T> using ArenaVector = std::vector<T, ArenaAllocator<T>>;

} // namespace wordsearch
