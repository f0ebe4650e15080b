// Seeded hashing and an open-addressing index of positions. Every map gets a
// seed of its own so crafted keys cannot degrade it and no order leaks.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace venmora {

// A seed never handed out before in this process.
std::uint64_t fresh_seed();

inline std::uint64_t mix_mul(std::uint64_t a, std::uint64_t b) noexcept {
    __uint128_t r = static_cast<__uint128_t>(a) * b;
    return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

inline std::uint64_t hash_pair(std::uint64_t lo, std::uint64_t hi, std::uint64_t seed) noexcept {
    return mix_mul(lo ^ seed ^ 0xa0761d6478bd642fULL, hi ^ (seed * 0xe7037ed1a0b428dbULL) ^ 0x8ebc6af09c88c6e3ULL);
}

std::uint64_t hash_bytes(std::string_view s, std::uint64_t seed) noexcept;

// Maps keys to uint32 positions of a dense vector the caller owns; it keeps
// only positions and 32-bit hash tags, the caller compares keys. Positions
// are never removed.
class PositionIndex {
public:
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;

    PositionIndex() : seed_(fresh_seed()) {}

    std::uint64_t seed() const noexcept { return seed_; }
    std::size_t size() const noexcept { return size_; }

    void reserve(std::size_t n);

    // Eq: bool(uint32_t pos). Returns the matching position or npos.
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

    // The key must not be present.
    void insert(std::uint64_t hash, std::uint32_t pos);

private:
    struct Slot {
        std::uint32_t pos;
        std::uint32_t tag;
    };
    static std::uint32_t tag_of(std::uint64_t h) noexcept {
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }
    void grow(std::size_t min_slots);

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
    std::uint64_t seed_;
};

// Maps 16-byte ids to uint32 positions, the ids kept in the slots so a lookup
// touches one slot run and nothing else (node lookups are the hot path of
// building and querying a graph).
template <class Key>
class KeyedIndex {
public:
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;

    KeyedIndex() : seed_(fresh_seed()) {}

    std::size_t size() const noexcept { return size_; }

    void reserve(std::size_t n) {
        std::size_t want = 16;
        while (want * 3 < n * 4) want <<= 1;
        if (want > slots_.size()) grow(want);
    }

    std::uint32_t find(const Key& key) const noexcept {
        if (slots_.empty()) return npos;
        std::size_t i = hash(key) & mask_;
        for (;;) {
            const Slot& s = slots_[i];
            if (s.pos == npos) return npos;
            if (s.key == key) return s.pos;
            i = (i + 1) & mask_;
        }
    }

    // The key must not be present.
    void insert(const Key& key, std::uint32_t pos) {
        if ((size_ + 1) * 4 > slots_.size() * 3) grow(slots_.empty() ? 16 : slots_.size() * 2);
        place(Slot{key, pos});
        ++size_;
    }

private:
    struct Slot {
        Key key;
        std::uint32_t pos;
    };
    std::size_t hash(const Key& k) const noexcept { return static_cast<std::size_t>(hash_pair(k.lo(), k.hi(), seed_)); }
    void place(const Slot& s) noexcept {
        std::size_t i = hash(s.key) & mask_;
        while (slots_[i].pos != npos) i = (i + 1) & mask_;
        slots_[i] = s;
    }
    void grow(std::size_t n) {
        // The new slots first: a failed allocation must leave the index whole.
        std::vector<Slot> old(n, Slot{Key{}, npos});
        old.swap(slots_);
        mask_ = n - 1;
        for (const Slot& s : old)
            if (s.pos != npos) place(s);
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
    std::uint64_t seed_;
};

}  // namespace venmora
