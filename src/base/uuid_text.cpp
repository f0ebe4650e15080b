// Identifier text forms: a straight-line writer and parser for the common
// forms, and the reason given for a text that is not an id.
#include "base/uuid_text.hpp"

#include <bit>
#include <cstring>

namespace venmora::base {

namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";

// Eight lowercase hex digits of v, most significant first, as they lie in
// memory: one nibble per byte, then '0'..'9' or 'a'..'f' without branches.
std::uint64_t hex8(std::uint32_t v) noexcept {
    std::uint64_t x = v;
    x = ((x & 0xFFFF0000u) << 16) | (x & 0x0000FFFFu);
    x = ((x & 0x0000FF000000FF00u) << 8) | (x & 0x000000FF000000FFu);
    x = ((x & 0x00F000F000F000F0u) << 4) | (x & 0x000F000F000F000Fu);
    const std::uint64_t letters = ((x + 0x0606060606060606u) >> 4) & 0x0101010101010101u;
    x += 0x3030303030303030u + letters * ('a' - '0' - 10);
    // Most significant nibble is now in the top byte; memory wants it first.
    return std::endian::native == std::endian::little ? std::byteswap(x) : x;
}

std::uint64_t digits_of(const UuidBytes& id, int word) noexcept {
    std::uint32_t w;
    std::memcpy(&w, id.data() + 4 * word, 4);
    if constexpr (std::endian::native == std::endian::little) w = std::byteswap(w);
    return hex8(w);
}

template <class T> T load_le(const char* p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
}

constexpr std::uint64_t kOnes = 0x0101010101010101u;

// A mask of the high bit of every byte of x that lies in [lo, hi]; every
// byte of x must be below 0x80, so no sum carries into the next byte.
constexpr std::uint64_t bytes_in(std::uint64_t x, unsigned lo, unsigned hi) noexcept {
    return (x + (0x80 - lo) * kOnes) & ~(x + (0x7F - hi) * kOnes) & (0x80 * kOnes);
}

// Eight hex digits (first one in the low byte) into four bytes at out, all
// in registers: a copy of the digits read back from memory stalls on store
// forwarding. False when any of them is not a hex digit.
bool decode8(std::uint64_t x, std::uint8_t* out) noexcept {
    const bool ascii = (x & (0x80 * kOnes)) == 0;
    const std::uint64_t ok = bytes_in(x, '0', '9') | bytes_in(x | (0x20 * kOnes), 'a', 'f');
    // '0'..'9' have the low nibble as value; letters add 9 (bit 6 marks them).
    const std::uint64_t v = (x & (0x0F * kOnes)) + ((x >> 6) & kOnes) * 9;
    std::uint64_t t = ((v << 4) | (v >> 8)) & 0x00FF00FF00FF00FFu;
    t = (t | (t >> 8)) & 0x0000FFFF0000FFFFu;
    auto bytes = static_cast<std::uint32_t>(t | (t >> 16));
    if constexpr (std::endian::native == std::endian::big) bytes = std::byteswap(bytes);
    std::memcpy(out, &bytes, 4);
    return ascii & (ok == 0x80 * kOnes);
}

// Two four-digit groups as one word of eight digits.
std::uint64_t join4(const char* a, const char* b) noexcept {
    return load_le<std::uint32_t>(a) | static_cast<std::uint64_t>(load_le<std::uint32_t>(b)) << 32;
}

bool decode_plain(const char* s, UuidBytes& out) noexcept {
    bool ok = decode8(load_le<std::uint64_t>(s), out.data());
    ok &= decode8(load_le<std::uint64_t>(s + 8), out.data() + 4);
    ok &= decode8(load_le<std::uint64_t>(s + 16), out.data() + 8);
    ok &= decode8(load_le<std::uint64_t>(s + 24), out.data() + 12);
    return ok;
}

bool decode_hyphenated(const char* s, UuidBytes& out) noexcept {
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
    bool ok = decode8(load_le<std::uint64_t>(s), out.data());
    ok &= decode8(join4(s + 9, s + 14), out.data() + 4);
    ok &= decode8(join4(s + 19, s + 24), out.data() + 8);
    ok &= decode8(load_le<std::uint64_t>(s + 28), out.data() + 12);
    return ok;
}

// Length in bytes of the UTF-8 character that starts at s[0]; a stray byte
// counts as one, so a reason never reaches past the text.
std::size_t char_length(std::string_view s) noexcept {
    auto c = static_cast<unsigned char>(s[0]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (n > s.size()) return 1;
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
    return n;
}

enum class Shape { Hyphenated, Braced, Urn, Plain };

std::string failure_reason(std::string_view text) {
    Shape shape;
    std::string_view p = text;  // the part whose lengths and offsets are reported
    std::size_t first = 0;      // examined range of p: [first, last)
    std::size_t last = text.size();
    bool braces = text.size() >= 2 && text.front() == '{' && text.back() == '}';
    if (text.size() == 36 || (text.size() == 38 && braces) || (text.size() == 45 && text.starts_with(kUrnPrefix))) {
        shape = Shape::Hyphenated;
        p = text.substr(text.size() - 36 - (text.size() == 38 ? 1 : 0), 36);
        last = 36;
    } else if (braces) {
        shape = Shape::Braced;
        first = 1;
        last = text.size() - 1;
    } else if (text.starts_with(kUrnPrefix)) {
        shape = Shape::Urn;
        first = kUrnPrefix.size();
    } else {
        shape = Shape::Plain;
    }

    if (p.empty() || p.size() > 45) return "invalid length: found " + std::to_string(p.size());
    if (first == last) return "invalid group count: expected 5, found 1";

    std::size_t hyphens = 0;
    std::size_t hyphen_at[4] = {};  // counted from `first`
    for (std::size_t i = first; i < last; ++i) {
        char c = p[i];
        if (c == '-') {
            if (hyphens < 4) hyphen_at[hyphens] = i - first;
            ++hyphens;
        } else if (hex_value(c) < 0) {
            return "invalid character: found `" + std::string(p.substr(i, char_length(p.substr(i)))) + "` at " +
                   std::to_string(i);
        }
    }
    if (shape == Shape::Plain && hyphens == 0) return "invalid length: found " + std::to_string(p.size());
    if (hyphens != 4) return "invalid group count: expected 5, found " + std::to_string(hyphens + 1);

    static constexpr std::size_t kHyphenPos[4] = {8, 13, 18, 23};
    static constexpr std::size_t kGroupLen[4] = {8, 4, 4, 4};
    std::size_t start = 0;
    for (std::size_t g = 0; g < 4; ++g) {
        if (hyphen_at[g] != kHyphenPos[g])
            return "invalid group length in group " + std::to_string(g) + ": expected " + std::to_string(kGroupLen[g]) +
                   ", found " + std::to_string(hyphen_at[g] - start);
        start = hyphen_at[g] + 1;
    }
    // The last group is measured on all of P, wrapper included.
    return "invalid group length in group 4: expected 12, found " + std::to_string(p.size() - 24);
}

}  // namespace

char* write_uuid_text(char* out, const UuidBytes& id) noexcept {
    const std::uint64_t d0 = digits_of(id, 0), d1 = digits_of(id, 1), d2 = digits_of(id, 2), d3 = digits_of(id, 3);
    std::memcpy(out, &d0, 8);
    out[8] = '-';
    std::memcpy(out + 9, &d1, 4);
    out[13] = '-';
    std::memcpy(out + 14, reinterpret_cast<const char*>(&d1) + 4, 4);
    out[18] = '-';
    std::memcpy(out + 19, &d2, 4);
    out[23] = '-';
    std::memcpy(out + 24, reinterpret_cast<const char*>(&d2) + 4, 4);
    std::memcpy(out + 28, &d3, 8);
    return out + 36;
}

std::expected<UuidBytes, std::string> parse_uuid_text(std::string_view text) {
    UuidBytes id;
    const char* s = text.data();
    switch (text.size()) {
        case 32:
            if (decode_plain(s, id)) return id;
            break;
        case 36:
            if (decode_hyphenated(s, id)) return id;
            break;
        case 38:
            if (s[0] == '{' && s[37] == '}' && decode_hyphenated(s + 1, id)) return id;
            break;
        case 45:
            if (text.starts_with(kUrnPrefix) && decode_hyphenated(s + 9, id)) return id;
            break;
        default: break;
    }
    return std::unexpected(failure_reason(text));
}

}  // namespace venmora::base
