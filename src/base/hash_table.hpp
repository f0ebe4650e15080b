// Seeded hashing and the one open-addressing table of the core. ProbeTable
// is the table itself (linear probing over a power-of-two array at most three
// quarters full); PositionIndex, built on it, maps keys to uint32 positions of
// a dense vector the caller owns. Its slots hold only a position and a 32-bit
// fragment of the key's hash (8 bytes), so a lookup touches a quarter of what
// slots holding the key would; the caller compares keys, and only when the
// fragment matches.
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

// Slot: trivially copyable, with `bool vacant() const` and a static
// `vacant_slot()`. Home: `std::uint64_t operator()(const Slot&) const`, the
// hash a slot was inserted under (growth places slots again by it). Nothing
// is ever removed.
template <class Slot, class Home> class ProbeTable {
public:
    explicit ProbeTable(Home home) noexcept : home_(home) {}

    const Home& home() const noexcept { return home_; }
    std::size_t size() const noexcept { return size_; }

    // Room for n entries without growing.
    void reserve(std::size_t n) {
        std::size_t want = 16;
        while (want * 3 < n * 4) want <<= 1;
        if (want > slots_.size()) grow(want);
    }

    // The first slot of the run from hash for which match holds, or null.
    // Of two slots that match, the one inserted first is found until the
    // table grows (reserve to keep that).
    template <class Match> const Slot* find(std::uint64_t hash, Match&& match) const noexcept {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.vacant()) return nullptr;
            if (match(s)) return &s;
        }
    }

    // Starts loading the slot where a lookup of hash begins, so that several
    // independent lookups wait for memory once instead of one after another.
    void prefetch(std::uint64_t hash) const noexcept {
        if (!slots_.empty()) __builtin_prefetch(&slots_[hash & mask_]);
    }

    // Every slot in use, in table order (which the seed decides).
    template <class F> void for_each(F&& f) const {
        for (const Slot& s : slots_)
            if (!s.vacant()) f(s);
    }

    void insert(const Slot& s) {
        if ((size_ + 1) * 4 > slots_.size() * 3) grow(slots_.empty() ? 16 : slots_.size() * 2);
        place(s);
        ++size_;
    }

private:
    void place(const Slot& s) noexcept {
        std::size_t i = home_(s) & mask_;
        while (!slots_[i].vacant()) i = (i + 1) & mask_;
        slots_[i] = s;
    }
    void grow(std::size_t slots) {
        // The new slots first: a failed allocation must leave the table whole.
        decltype(slots_) old(slots, Slot::vacant_slot());
        old.swap(slots_);
        mask_ = slots - 1;
        for (const Slot& s : old)
            if (!s.vacant()) place(s);
    }

    std::vector<Slot, BigArrayAllocator<Slot>> slots_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
    Home home_;
};

// Every index has a seed of its own, so crafted keys cannot degrade it and
// no order leaks.
class PositionIndex {
public:
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;

    explicit PositionIndex(std::uint64_t seed) noexcept : table_(TagHome{}), seed_(seed) {}

    std::uint64_t seed() const noexcept { return seed_; }
    std::size_t size() const noexcept { return table_.size(); }
    void reserve(std::size_t n) { table_.reserve(n); }

    // Eq: bool(uint32_t pos). The position whose key matches, or npos; of
    // equal keys the first inserted, as ProbeTable::find says.
    template <class Eq> std::uint32_t find(std::uint64_t hash, Eq&& eq) const noexcept {
        const std::uint32_t tag = tag_of(hash);
        const Slot* s = table_.find(tag, [&](const Slot& s) { return s.tag == tag && eq(s.pos); });
        return s ? s->pos : npos;
    }

    void prefetch(std::uint64_t hash) const noexcept { table_.prefetch(tag_of(hash)); }
    void insert(std::uint64_t hash, std::uint32_t pos) { table_.insert(Slot{pos, tag_of(hash)}); }

private:
    struct Slot {
        std::uint32_t pos;
        std::uint32_t tag;
        bool vacant() const noexcept { return pos == npos; }
        static constexpr Slot vacant_slot() noexcept { return {npos, 0}; }
    };
    // The fragment is also where the slot's run starts.
    struct TagHome {
        std::uint64_t operator()(const Slot& s) const noexcept { return s.tag; }
    };
    static std::uint32_t tag_of(std::uint64_t h) noexcept { return static_cast<std::uint32_t>(h ^ (h >> 32)); }

    ProbeTable<Slot, TagHome> table_;
    std::uint64_t seed_;
};

}  // namespace venmora::base
