// Seeded hashing and the one open-addressing table of the core: it maps keys
// to uint32 positions of a dense vector the caller owns. Slots hold only a
// position and a 32-bit fragment of the key's hash (8 bytes), so a lookup
// touches a quarter of what slots holding the key would; the caller compares
// keys, and only when the fragment matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/big_array.hpp"

namespace venmora::base {

inline std::uint64_t mix_mul(std::uint64_t a, std::uint64_t b) noexcept {
    __uint128_t r = static_cast<__uint128_t>(a) * b;
    return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

inline std::uint64_t hash_pair(std::uint64_t lo, std::uint64_t hi, std::uint64_t seed) noexcept {
    return mix_mul(lo ^ seed ^ 0xa0761d6478bd642fULL, hi ^ (seed * 0xe7037ed1a0b428dbULL) ^ 0x8ebc6af09c88c6e3ULL);
}

std::uint64_t hash_bytes(std::string_view s, std::uint64_t seed) noexcept;

// Positions are never removed. Every table has a seed of its own, so crafted
// keys cannot degrade it and no order leaks.
class PositionIndex {
public:
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;

    explicit PositionIndex(std::uint64_t seed) noexcept : seed_(seed) {}

    std::uint64_t seed() const noexcept { return seed_; }
    std::size_t size() const noexcept { return size_; }

    void reserve(std::size_t n);

    // Eq: bool(uint32_t pos). The first position inserted under a matching
    // key, or npos.
    template <class Eq>
    std::uint32_t find(std::uint64_t hash, Eq&& eq) const noexcept {
        if (slots_.empty()) return npos;
        const std::uint32_t tag = tag_of(hash);
        std::size_t i = tag & mask_;
        for (;;) {
            const Slot& s = slots_[i];
            if (s.pos == npos) return npos;
            if (s.tag == tag && eq(s.pos)) return s.pos;
            i = (i + 1) & mask_;
        }
    }

    // Starts loading the slot where a lookup of hash begins, so that several
    // independent lookups wait for memory once instead of one after another.
    void prefetch(std::uint64_t hash) const noexcept {
        if (!slots_.empty()) __builtin_prefetch(&slots_[tag_of(hash) & mask_]);
    }

    // Adds pos under hash. Of two entries with equal keys, find gives the one
    // inserted first until the table grows (reserve to keep that).
    void insert(std::uint64_t hash, std::uint32_t pos);

private:
    struct Slot {
        std::uint32_t pos;
        std::uint32_t tag;
    };
    static std::uint32_t tag_of(std::uint64_t h) noexcept { return static_cast<std::uint32_t>(h ^ (h >> 32)); }
    void grow(std::size_t slots);

    std::vector<Slot, BigArrayAllocator<Slot>> slots_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
    std::uint64_t seed_;
};

}  // namespace venmora::base
