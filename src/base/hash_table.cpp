// Byte hashing and the position table's growth.
#include "base/hash_table.hpp"

#include <cstring>

namespace venmora::base {

std::uint64_t hash_bytes(std::string_view s, std::uint64_t seed) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size();
    std::uint64_t h = seed ^ (n * 0xe7037ed1a0b428dbULL);
    while (n >= 16) {
        std::uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        h = mix_mul(a ^ h ^ 0xa0761d6478bd642fULL, b ^ 0x8ebc6af09c88c6e3ULL);
        p += 16;
        n -= 16;
    }
    std::uint64_t a = 0, b = 0;
    if (n >= 8) {
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + n - 8, 8);
    } else if (n > 0) {
        for (std::size_t i = 0; i < n; ++i) a |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    }
    return mix_mul(a ^ h ^ 0x589965cc75374cc3ULL, b ^ 0x1d8e4e27c47d124fULL ^ h);
}

void PositionIndex::reserve(std::size_t n) {
    std::size_t want = 16;
    while (want * 3 < n * 4) want <<= 1;
    if (want > slots_.size()) grow(want);
}

void PositionIndex::grow(std::size_t slots) {
    auto old = std::move(slots_);
    slots_.assign(slots, Slot{npos, 0});
    mask_ = slots - 1;
    for (const Slot& s : old) {
        if (s.pos == npos) continue;
        std::size_t i = s.tag & mask_;
        while (slots_[i].pos != npos) i = (i + 1) & mask_;
        slots_[i] = s;
    }
}

void PositionIndex::insert(std::uint64_t hash, std::uint32_t pos) {
    // A load factor of at most three quarters keeps linear probe runs short
    // (the stored fragments make a probe that misses cheap).
    if ((size_ + 1) * 4 > slots_.size() * 3) grow(slots_.empty() ? 16 : slots_.size() * 2);
    const std::uint32_t tag = tag_of(hash);
    std::size_t i = tag & mask_;
    while (slots_[i].pos != npos) i = (i + 1) & mask_;
    slots_[i] = Slot{pos, tag};
    ++size_;
}

}  // namespace venmora::base
