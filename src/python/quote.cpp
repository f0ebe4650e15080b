// Quoting of texts in representations, driven by a generated Unicode table.
#include "python/quote.hpp"

#include "base/utf8.hpp"
#include "base/uuid_text.hpp"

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

}  // namespace

void append_quoted(std::string& out, std::string_view s) {
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t start = i;
        const base::Utf8Char c = base::decode_utf8(s, i);
        // An ill-formed byte shows as U+FFFD, one byte at a time.
        i += c.valid ? c.length : 1;
        const std::uint32_t cp = c.valid ? c.code_point : 0xFFFD;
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
            for (std::uint32_t v = cp; v != 0 || n == 0; v >>= 4) buf[n++] = base::kHexDigits[v & 0xF];
            while (n > 0) out += buf[--n];
            out += '}';
        } else {
            out.append(s.substr(start, i - start));
        }
    }
    out += '"';
}

}  // namespace venmora::python
