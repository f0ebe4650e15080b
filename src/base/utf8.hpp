// UTF-8 decoding, encoding and the lossy form, shared by every reader and
// message writer of the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace venmora::base {

// One decoded sequence. When `valid` is false, `length` is the maximal subpart
// of an ill-formed sequence (1 to 3 bytes): the unit a lossy decoder replaces
// with one U+FFFD, as Python's "replace" handler does.
struct Utf8Char {
    char32_t code_point;
    std::uint32_t length;
    bool valid;
};

// Decodes the sequence at s[pos]; pos must be inside s.
constexpr Utf8Char decode_utf8(std::string_view s, std::size_t pos) noexcept {
    const std::size_t n = s.size();
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(pos);
    if (c < 0x80) return {c, 1, true};
    std::uint32_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3, cp = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4, cp = c & 0x07;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return {0, 1, false};
    }
    for (std::uint32_t k = 1; k < need; ++k) {
        const std::size_t i = pos + k;
        const unsigned char lower = k == 1 ? lo : 0x80, upper = k == 1 ? hi : 0xBF;
        if (i >= n || b(i) < lower || b(i) > upper) return {0, k, false};
        cp = cp << 6 | (b(i) & 0x3F);
    }
    return {cp, need, true};
}

// Writes the encoding of a scalar value (at most four bytes) and returns its length.
constexpr std::size_t encode_utf8(char32_t cp, char* out) noexcept {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | cp >> 6);
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | cp >> 12);
        out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | cp >> 18);
    out[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

inline void append_utf8(std::string& out, char32_t cp) {
    char buf[4];
    out.append(buf, encode_utf8(cp, buf));
}

bool valid_utf8(std::string_view s) noexcept;

// The text with each ill-formed sequence (maximal subpart) replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);

}  // namespace venmora::base
