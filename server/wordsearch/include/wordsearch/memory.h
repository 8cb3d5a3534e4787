#pragma once
// Fresh memory that a load is about to write through. On some machines the first touch of each
// page is a fault that costs tens of microseconds, and the word list's index spans over a
// thousand pages; one call sets them all up instead.

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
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
template <class T> void reserveWritable(std::vector<T>& v, std::size_t n) {
    v.reserve(n);
    prefaultForWrite(v.data(), v.capacity() * sizeof(T));
}

inline void reserveWritable(std::string& s, std::size_t n) {
    s.reserve(n);
    prefaultForWrite(s.data(), s.capacity());
}

} // namespace wordsearch
