// Quoting of texts in representations, driven by a generated Unicode table.
#include "python/quote.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace venmora::python {

namespace {

struct Range {
    std::uint32_t lo, hi;
};

constexpr Range kEscaped[] = {
#include "python/unicode_escapes.inc"
};

bool escaped(std::uint32_t cp) {
    auto it = std::upper_bound(std::begin(kEscaped), std::end(kEscaped), cp,
                               [](std::uint32_t c, const Range& r) { return c < r.lo; });
    return it != std::begin(kEscaped) && cp <= std::prev(it)->hi;
}

// Decodes one code point; ill-formed bytes read as U+FFFD, one byte at a time.
std::uint32_t decode(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len == 0 || b0 > 0xF4 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    std::uint32_t cp = b0 & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr std::uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(len);
    return cp;
}

}  // namespace

void append_quoted(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t start = i;
        const std::uint32_t cp = decode(s, i);
        switch (cp) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case 0: out += "\\0"; continue;
            default: break;
        }
        if (cp == 0xFFFD && !(i - start == 3)) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        if (escaped(cp)) {
            out += "\\u{";
            char buf[8];
            int n = 0;
            for (std::uint32_t v = cp; v != 0 || n == 0; v >>= 4) buf[n++] = hex[v & 0xF];
            while (n > 0) out += buf[--n];
            out += '}';
        } else {
            out.append(s.substr(start, i - start));
        }
    }
    out += '"';
}

}  // namespace venmora::python
