// Escaped strings and float texts of the JSON snapshot.
#include "graph/json_text.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/uuid_text.hpp"

namespace venmora {

namespace {

// 0: unchanged; 'u': \u00XX; otherwise the letter after the backslash.
constexpr auto kEscape = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = 'u';
    t['"'] = '"';
    t['\\'] = '\\';
    t['\b'] = 'b';
    t['\t'] = 't';
    t['\n'] = 'n';
    t['\f'] = 'f';
    t['\r'] = 'r';
    return t;
}();

struct Decimal {
    char digits[24];
    int count = 0;
    int exponent = 0;  // of the first digit
    bool negative = false;
};

// Shortest digits from to_chars' scientific form, "d.ddde±XX".
template <class F>
Decimal shortest(F v) {
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific);
    Decimal d;
    const char* p = buf;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.') d.digits[d.count++] = *p;
    while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
    ++p;  // 'e'
    bool neg_exp = *p == '-';
    ++p;
    int e = 0;
    for (; p < r.ptr; ++p) e = e * 10 + (*p - '0');
    d.exponent = neg_exp ? -e : e;
    return d;
}

char* put_plain(char* out, const Decimal& d) {
    const int n = d.count, e = d.exponent;
    if (e >= n - 1) {
        std::memcpy(out, d.digits, n);
        out += n;
        std::memset(out, '0', e + 1 - n);
        out += e + 1 - n;
        std::memcpy(out, ".0", 2);
        return out + 2;
    }
    if (e >= 0) {
        std::memcpy(out, d.digits, e + 1);
        out += e + 1;
        *out++ = '.';
        std::memcpy(out, d.digits + e + 1, n - e - 1);
        return out + (n - e - 1);
    }
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', -e - 1);
    out += -e - 1;
    std::memcpy(out, d.digits, n);
    return out + n;
}

}  // namespace

char* write_f32(char* out, float v) noexcept {
    if (!std::isfinite(v)) {
        std::memcpy(out, "null", 4);
        return out + 4;
    }
    if (v == 0.0f) {
        if (std::signbit(v)) *out++ = '-';
        std::memcpy(out, "0.0", 3);
        return out + 3;
    }
    const Decimal d = shortest(v);
    if (d.negative) *out++ = '-';
    if (d.exponent >= -6 && d.exponent <= 12) return put_plain(out, d);
    *out++ = d.digits[0];
    if (d.count > 1) {
        *out++ = '.';
        std::memcpy(out, d.digits + 1, d.count - 1);
        out += d.count - 1;
    }
    *out++ = 'e';
    *out++ = d.exponent < 0 ? '-' : '+';
    return std::to_chars(out, out + 4, d.exponent < 0 ? -d.exponent : d.exponent).ptr;
}

std::string f32_text(float v) {
    char buf[kF32TextMax];
    return std::string(buf, write_f32(buf, v));
}

std::string f64_plain_text(double v) {
    std::string s;
    if (std::signbit(v)) s += '-';
    if (v == 0.0) return s + "0.0";
    const Decimal d = shortest(v);
    // Up to 308 leading or trailing zeros plus 17 digits.
    char buf[340];
    s.append(buf, put_plain(buf, d));
    return s;
}

std::size_t json_string_size(std::string_view s) noexcept {
    std::size_t n = s.size() + 2;
    for (unsigned char c : s)
        if (kEscape[c]) n += kEscape[c] == 'u' ? 5 : 1;
    return n;
}

char* write_json_string(char* out, std::string_view s) noexcept {
    *out++ = '"';
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        const char* run = p;
        while (p < end && !kEscape[static_cast<unsigned char>(*p)]) ++p;
        std::memcpy(out, run, p - run);
        out += p - run;
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p++);
        *out++ = '\\';
        const char e = kEscape[c];
        if (e == 'u') {
            std::memcpy(out, "u00", 3);
            out[3] = base::kHexDigits[c >> 4];
            out[4] = base::kHexDigits[c & 0xF];
            out += 5;
        } else {
            *out++ = e;
        }
    }
    *out++ = '"';
    return out;
}

}  // namespace venmora
