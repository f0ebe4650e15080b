// Identifier text parsing and the reason given for a text that is not an id.
#include "graph/uuid_parse.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace venmora {

namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";

constexpr auto kHexValue = [] {
    std::array<signed char, 256> t{};
    t.fill(-1);
    for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<signed char>(c);
    for (int c = 0; c < 6; ++c) {
        t['a' + c] = static_cast<signed char>(10 + c);
        t['A' + c] = static_cast<signed char>(10 + c);
    }
    return t;
}();

int hex_value(unsigned char c) noexcept { return kHexValue[c]; }

// 32 hex digits, hyphens already removed.
bool decode_hex(std::string_view digits, Uuid& out) noexcept {
    if (digits.size() != 32) return false;
    int bad = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const int h = hex_value(static_cast<unsigned char>(digits[2 * i]));
        const int l = hex_value(static_cast<unsigned char>(digits[2 * i + 1]));
        bad |= h | l;
        out.bytes[i] = static_cast<std::uint8_t>((h & 0xF) << 4 | (l & 0xF));
    }
    return bad >= 0;
}

bool decode_hyphenated(std::string_view s, Uuid& out) noexcept {
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
    char digits[32];
    std::memcpy(digits, s.data(), 8);
    std::memcpy(digits + 8, s.data() + 9, 4);
    std::memcpy(digits + 12, s.data() + 14, 4);
    std::memcpy(digits + 16, s.data() + 19, 4);
    std::memcpy(digits + 20, s.data() + 24, 12);
    return decode_hex(std::string_view(digits, 32), out);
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
    if (text.size() == 36 || (text.size() == 38 && braces) ||
        (text.size() == 45 && text.starts_with(kUrnPrefix))) {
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
        } else if (hex_value(static_cast<unsigned char>(c)) < 0) {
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
            return "invalid group length in group " + std::to_string(g) + ": expected " +
                   std::to_string(kGroupLen[g]) + ", found " + std::to_string(hyphen_at[g] - start);
        start = hyphen_at[g] + 1;
    }
    // The last group is measured on all of P, wrapper included.
    return "invalid group length in group 4: expected 12, found " + std::to_string(p.size() - 24);
}

}  // namespace

std::expected<Uuid, std::string> parse_uuid_text(std::string_view text) {
    Uuid id;
    switch (text.size()) {
        case 32:
            if (decode_hex(text, id)) return id;
            break;
        case 36:
            if (decode_hyphenated(text, id)) return id;
            break;
        case 38:
            if (text.front() == '{' && text.back() == '}' && decode_hyphenated(text.substr(1, 36), id)) return id;
            break;
        case 45:
            if (text.starts_with(kUrnPrefix) && decode_hyphenated(text.substr(9), id)) return id;
            break;
        default:
            break;
    }
    return std::unexpected(failure_reason(text));
}

}  // namespace venmora
