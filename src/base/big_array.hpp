// An allocator for the large arrays that lookups hit at random (id tables,
// topology): blocks of 2 MiB and more are mapped on their own and offered to
// the kernel for huge pages, so a random probe costs a cache miss and rarely
// a page walk too. Small blocks come from the ordinary heap.
#pragma once

#include <cstddef>
#include <new>

namespace venmora::base {

void* big_allocate(std::size_t bytes);
void big_deallocate(void* p, std::size_t bytes) noexcept;

template <class T> struct BigArrayAllocator {
    using value_type = T;

    BigArrayAllocator() noexcept = default;
    template <class U> BigArrayAllocator(const BigArrayAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(big_allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { big_deallocate(p, n * sizeof(T)); }

    template <class U> friend bool operator==(const BigArrayAllocator&, const BigArrayAllocator<U>&) noexcept {
        return true;
    }
};

}  // namespace venmora::base
