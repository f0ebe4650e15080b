// RFC 3339 texts of timestamps.
//
// Reading accepts, beyond the plain form: a year of exactly four digits, or
// "+"/"-" and four to nine digits; two digits for every other field; white
// space (space, tab, LF, CR, VT, FF) before each number, separator and the
// offset, and after the offset; fraction digits past the ninth are dropped.
// A day past its month's end gives "no possible date and time matching
// input"; a field beyond its range gives "input is out of range".
#include "formats/timefmt.hpp"

#include <charconv>
#include <cstring>

namespace venmora {

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::uint32_t kSecond = 1'000'000'000;

std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

void split(const Timestamp& t, std::int64_t& year, unsigned& month, unsigned& day, unsigned& sod) noexcept {
    const std::int64_t days = floor_div(t.seconds, kDay);
    sod = static_cast<unsigned>(t.seconds - days * kDay);
    civil_from_days(days, year, month, day);
}

// Fraction digits written: 0, 3, 6 or 9.
int fraction_digits(std::uint32_t sub) noexcept {
    if (sub == 0) return 0;
    if (sub % 1'000'000 == 0) return 3;
    if (sub % 1'000 == 0) return 6;
    return 9;
}

std::uint32_t sub_second(const Timestamp& t) noexcept { return t.nanos >= kSecond ? t.nanos - kSecond : t.nanos; }

char* two(char* out, unsigned v) noexcept {
    out[0] = static_cast<char>('0' + v / 10);
    out[1] = static_cast<char>('0' + v % 10);
    return out + 2;
}

constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kImpossible = "no possible date and time matching input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kTrailing = "trailing input";

bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct Cursor {
    const char* p;
    const char* end;

    void skip_space() noexcept {
        while (p < end && is_space(*p)) ++p;
    }
    bool at_end() const noexcept { return p == end; }
    bool digit() const noexcept { return p < end && *p >= '0' && *p <= '9'; }

    // Exactly `count` digits; the reason when they are not there.
    std::string_view fixed(int count, unsigned& value) noexcept {
        value = 0;
        for (int i = 0; i < count; ++i, ++p) {
            if (p == end) return kTooShort;
            if (*p < '0' || *p > '9') return kInvalid;
            value = value * 10 + static_cast<unsigned>(*p - '0');
        }
        return {};
    }

    // White space, then the separator character c.
    std::string_view expect(char c) noexcept {
        skip_space();
        if (p == end) return kTooShort;
        if (*p != c) return kInvalid;
        ++p;
        return {};
    }
};

bool leap_year(std::int64_t y) noexcept { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

unsigned month_length(std::int64_t y, unsigned m) noexcept {
    static constexpr unsigned len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : len[m - 1];
}

// Date and time of day up to the seconds digits.
char* write_prefix(char* out, std::int64_t seconds, bool leap) noexcept {
    std::int64_t year;
    unsigned month, day, sod;
    split(Timestamp{seconds, 0}, year, month, day, sod);
    if (year >= 0 && year <= 9999) {
        out = two(out, static_cast<unsigned>(year / 100));
        out = two(out, static_cast<unsigned>(year % 100));
    } else {
        *out++ = year < 0 ? '-' : '+';
        // The magnitude of the most negative year fits in 64 unsigned bits.
        std::uint64_t mag = year < 0 ? 0 - static_cast<std::uint64_t>(year) : static_cast<std::uint64_t>(year);
        char digits[24];
        char* e = std::to_chars(digits, digits + sizeof(digits), mag).ptr;
        for (std::ptrdiff_t n = e - digits; n < 4; ++n) *out++ = '0';
        std::memcpy(out, digits, e - digits);
        out += e - digits;
    }
    *out++ = '-';
    out = two(out, month);
    *out++ = '-';
    out = two(out, day);
    *out++ = 'T';
    out = two(out, sod / 3600);
    *out++ = ':';
    out = two(out, sod / 60 % 60);
    *out++ = ':';
    return two(out, sod % 60 + (leap ? 1 : 0));
}

// The fraction, when there is one, and "Z".
char* write_suffix(char* out, std::uint32_t sub) noexcept {
    if (int f = fraction_digits(sub)) {
        *out++ = '.';
        for (int i = 0; i < 9 - f; ++i) sub /= 10;
        for (int i = f - 1; i >= 0; --i) {
            out[i] = static_cast<char>('0' + sub % 10);
            sub /= 10;
        }
        out += f;
    }
    *out++ = 'Z';
    return out;
}

}  // namespace

std::size_t timestamp_text_size(const Timestamp& t) noexcept {
    char buf[kTimestampTextMax];
    // Days within about 1900 years of 1970 are surely in years 0..9999.
    const std::int64_t days = floor_div(t.seconds, kDay);
    if (days > -694'000 && days < 2'900'000) {
        const int f = fraction_digits(sub_second(t));
        return 19 + (f ? f + 1 : 0) + 1;
    }
    return static_cast<std::size_t>(write_timestamp(buf, t) - buf);
}

char* write_timestamp(char* out, const Timestamp& t) noexcept {
    return write_suffix(write_prefix(out, t.seconds, t.nanos >= kSecond), sub_second(t));
}

char* TimestampWriter::write(char* out, const Timestamp& t) noexcept {
    const bool leap = t.nanos >= kSecond;
    if (!valid_ || t.seconds != seconds_ || leap != leap_) {
        length_ = static_cast<std::size_t>(write_prefix(prefix_, t.seconds, leap) - prefix_);
        seconds_ = t.seconds;
        leap_ = leap;
        valid_ = true;
    }
    std::memcpy(out, prefix_, length_);
    return write_suffix(out + length_, sub_second(t));
}

std::string timestamp_text(const Timestamp& t) {
    char buf[kTimestampTextMax];
    return std::string(buf, write_timestamp(buf, t));
}

std::expected<Timestamp, std::string_view> parse_timestamp(std::string_view text) noexcept {
    Cursor c{text.data(), text.data() + text.size()};
    auto failed = [](std::string_view reason) { return std::unexpected(reason); };
    std::string_view why;

    c.skip_space();
    if (c.at_end()) return failed(kTooShort);
    std::int64_t year = 0;
    if (*c.p == '+' || *c.p == '-') {
        const bool negative = *c.p++ == '-';
        int n = 0;
        for (; c.digit(); ++c.p, ++n) {
            if (n == 9) return failed(kOutOfRange);
            year = year * 10 + (*c.p - '0');
        }
        if (n < 4) return failed(c.at_end() ? kTooShort : kInvalid);
        if (negative) year = -year;
    } else {
        unsigned y;
        if (!(why = c.fixed(4, y)).empty()) return failed(why);
        year = y;
    }
    unsigned month, day, hour, minute, second;
    auto field = [&](char sep, unsigned& v) {
        if (!(why = c.expect(sep)).empty()) return false;
        c.skip_space();
        return (why = c.fixed(2, v)).empty();
    };
    if (!field('-', month) || !field('-', day)) return failed(why);

    if (c.at_end()) return failed(kTooShort);
    if (*c.p != 'T' && *c.p != 't' && *c.p != ' ') return failed(kInvalid);
    ++c.p;
    c.skip_space();
    if (!(why = c.fixed(2, hour)).empty()) return failed(why);
    if (!field(':', minute) || !field(':', second)) return failed(why);

    std::uint32_t nanos = 0;
    if (c.p < c.end && *c.p == '.') {
        ++c.p;
        if (!c.digit()) return failed(c.at_end() ? kTooShort : kInvalid);
        std::uint32_t scale = 100'000'000;
        for (; c.digit(); ++c.p) {
            nanos += static_cast<std::uint32_t>(*c.p - '0') * scale;
            scale /= 10;
        }
    }

    c.skip_space();
    if (c.at_end()) return failed(kTooShort);
    std::int64_t offset = 0;
    const auto rest = std::string_view(c.p, static_cast<std::size_t>(c.end - c.p));
    if (*c.p == 'Z' || *c.p == 'z') {
        ++c.p;
    } else if (rest.size() >= 3 && (rest[0] | 0x20) == 'u' && (rest[1] | 0x20) == 't' && (rest[2] | 0x20) == 'c') {
        c.p += 3;
    } else {
        int sign;
        if (*c.p == '+' || *c.p == '-') {
            sign = *c.p == '-' ? -1 : 1;
            ++c.p;
        } else if (rest.starts_with("\xE2\x88\x92")) {  // U+2212 MINUS SIGN
            sign = -1;
            c.p += 3;
        } else {
            return failed(kInvalid);
        }
        unsigned oh, om;
        c.skip_space();
        if (!(why = c.fixed(2, oh)).empty()) return failed(why);
        if (c.p < c.end && *c.p == ':') ++c.p;
        c.skip_space();
        if (!(why = c.fixed(2, om)).empty()) return failed(why);
        if (oh > 23 || om > 59) return failed(kOutOfRange);
        offset = sign * static_cast<std::int64_t>(oh * 3600 + om * 60);
    }
    c.skip_space();
    if (!c.at_end()) return failed(kTrailing);

    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return failed(kOutOfRange);
    if (day > month_length(year, month)) return failed(kImpossible);
    if (second == 60) {
        second = 59;
        nanos += kSecond;
    }
    const std::int64_t local = days_from_civil(year, month, day) * kDay + hour * 3600 + minute * 60 + second;
    return Timestamp{local - offset, nanos};
}

}  // namespace venmora
