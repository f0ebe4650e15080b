// The whole-text UTF-8 checks: an ASCII fast path over the sequence decoder.
#include "base/utf8.hpp"

#include <cstring>

namespace venmora::base {

namespace {

// Index of the first byte at or after i that is not ASCII (s.size() if none).
std::size_t skip_ascii(std::string_view s, std::size_t i) noexcept {
    while (i + 8 <= s.size()) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (w & 0x8080808080808080ULL) break;
        i += 8;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
}

}  // namespace

bool valid_utf8(std::string_view s) noexcept {
    for (std::size_t i = skip_ascii(s, 0); i < s.size(); i = skip_ascii(s, i)) {
        const Utf8Char c = decode_utf8(s, i);
        if (!c.valid) return false;
        i += c.length;
    }
    return true;
}

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t done = 0;
    for (std::size_t i = skip_ascii(s, 0); i < s.size(); i = skip_ascii(s, i)) {
        const Utf8Char c = decode_utf8(s, i);
        if (c.valid) {
            i += c.length;
            continue;
        }
        out.append(s, done, i - done);
        out += "\xEF\xBF\xBD";
        i += c.length;
        done = i;
    }
    out.append(s, done, s.size() - done);
    return out;
}

}  // namespace venmora::base
