// Escaped strings and float texts of the JSON snapshot.
#include "formats/json_text.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/utf8.hpp"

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
template <class F> Decimal shortest(F v) {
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

// How a byte of a name is written in a DOT label.
enum DotByte : std::uint8_t { kCopy, kBackslash, kAmpersand, kStandIn, kBeyondAscii };
constexpr auto kDotByte = [] {
    std::array<DotByte, 256> t{};
    for (int c = 0x80; c < 0x100; ++c) t[c] = kBeyondAscii;
    t['"'] = kBackslash;
    t['\\'] = kBackslash;
    t['\n'] = kBackslash;
    t['\r'] = kBackslash;
    t['&'] = kAmpersand;
    t[0] = kStandIn;
    return t;
}();

// Walks a label, handing each piece of output text to put(data, size) and
// inserting the joiner between pieces of at most kDotLabelPiece bytes.
template <class Put> class DotLabel {
public:
    explicit DotLabel(Put& put) : put_(put) {}

    void write(std::string_view s) {
        std::size_t i = 0;
        while (i < s.size()) {
            const std::size_t run = i;
            while (i < s.size() && kDotByte[static_cast<unsigned char>(s[i])] == kCopy) ++i;
            if (i > run) ascii(s.data() + run, i - run);
            if (i == s.size()) return;
            const auto c = static_cast<unsigned char>(s[i]);
            switch (kDotByte[c]) {
                case kCopy: break;
                case kBackslash: {
                    const char e[2] = {'\\', c == '\n' ? 'n' : c == '\r' ? 'r' : static_cast<char>(c)};
                    unit(e, 2);
                    ++i;
                    break;
                }
                case kAmpersand:
                    unit("&amp;", 5);
                    ++i;
                    break;
                case kStandIn:
                    unit("\xE2\x90\x80", 3);
                    ++i;
                    break;
                case kBeyondAscii: {
                    const base::Utf8Char u = base::decode_utf8(s, i);
                    if (u.valid) unit(s.data() + i, u.length);
                    else unit("\xEF\xBF\xBD", 3);
                    i += u.length;
                    break;
                }
            }
        }
    }

private:
    static constexpr std::string_view kJoin = "\" + \"";

    // Text that may be split anywhere.
    void ascii(const char* p, std::size_t n) {
        while (piece_ + n > kDotLabelPiece) {
            const std::size_t k = kDotLabelPiece - piece_;
            put_(p, k);
            p += k;
            n -= k;
            join();
        }
        put_(p, n);
        piece_ += n;
    }
    // Text that stays in one piece.
    void unit(const char* p, std::size_t n) {
        if (piece_ + n > kDotLabelPiece) join();
        put_(p, n);
        piece_ += n;
    }
    void join() {
        put_(kJoin.data(), kJoin.size());
        piece_ = 0;
    }

    Put& put_;
    std::size_t piece_ = 0;
};

}  // namespace

// Bytes written for each ASCII byte of a label.
constexpr auto kDotAsciiSize = [] {
    std::array<std::uint8_t, 128> t{};
    for (int c = 0; c < 0x80; ++c) t[c] = 1;
    for (unsigned char c : {'"', '\\', '\n', '\r'}) t[c] = 2;
    t['&'] = 5;
    t[0] = 3;
    return t;
}();

std::size_t dot_label_size(std::string_view s) noexcept {
    // Names too short to be split, nearly all, are counted without pieces.
    if (s.size() <= kDotLabelPiece / 5) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c < 0x80) {
                n += kDotAsciiSize[c];
                ++i;
                continue;
            }
            const base::Utf8Char u = base::decode_utf8(s, i);
            n += u.valid ? u.length : 3;
            i += u.length;
        }
        return n;
    }
    std::size_t n = 0;
    auto count = [&](const char*, std::size_t k) { n += k; };
    DotLabel<decltype(count)>(count).write(s);
    return n;
}

char* write_dot_label(char* out, std::string_view s) noexcept {
    auto copy = [&](const char* p, std::size_t k) {
        std::memcpy(out, p, k);
        out += k;
    };
    DotLabel<decltype(copy)>(copy).write(s);
    return out;
}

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
    for (unsigned char c : s) n += kJsonEscapeExtra[c];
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
