// Byte hashing.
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

}  // namespace venmora::base
