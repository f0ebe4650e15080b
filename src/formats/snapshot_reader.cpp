// Reads the JSON snapshot in one pass straight into records, then builds the
// store. Records nest to a fixed depth and are read by recursive calls;
// values of unknown members are skipped with an explicit stack.
//
// The text is taken as UTF-8 (from a Python str it always is); bytes of
// strings are kept as they are, so invalid UTF-8 survives a round trip.
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/utf8.hpp"
#include "base/uuid_text.hpp"
#include "formats/json_text.hpp"
#include "formats/snapshot.hpp"
#include "formats/snapshot_schema.hpp"
#include "formats/timefmt.hpp"

namespace venmora {

namespace {

// 1: ends the fast scan of a string (quote, backslash, control byte).
constexpr auto kStringStop = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}();

bool is_ws(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// How a refused string is shown in a detail.
std::string quoted(std::string_view s) {
    std::string q = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': q += "\\\""; break;
            case '\\': q += "\\\\"; break;
            case '\n': q += "\\n"; break;
            case '\r': q += "\\r"; break;
            case '\t': q += "\\t"; break;
            case '\0': q += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    q += "\\u{";
                    if (c >= 0x10) q += base::kHexDigits[c >> 4];
                    q += base::kHexDigits[c & 0xF];
                    q += '}';
                } else {
                    q += static_cast<char>(c);
                }
        }
    }
    return q + "\"";
}

// Powers of ten that doubles hold exactly.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

struct Number {
    const char* begin;
    const char* end;
    bool integer;  // no fraction, no exponent, not "-0", fits 64 bits
    bool negative;
    std::uint64_t magnitude;  // when integer
    double value;             // when not integer
};

// The JSON syntax errors; their texts are in syntax_text.
enum class Syntax : std::uint8_t {
    EofValue,
    EofList,
    EofObject,
    EofString,
    ExpectedColon,
    ExpectedCommaOrBracket,
    ExpectedCommaOrBrace,
    ExpectedIdent,
    ExpectedValue,
    InvalidEscape,
    InvalidNumber,
    NumberOutOfRange,
    ControlCharacter,
    LoneSurrogate,
    UnexpectedEndOfHexEscape,
    KeyMustBeString,
    TrailingComma,
    TrailingCharacters,
};

std::string_view syntax_text(Syntax e) noexcept {
    switch (e) {
        case Syntax::EofValue: return "EOF while parsing a value";
        case Syntax::EofList: return "EOF while parsing a list";
        case Syntax::EofObject: return "EOF while parsing an object";
        case Syntax::EofString: return "EOF while parsing a string";
        case Syntax::ExpectedColon: return "expected `:`";
        case Syntax::ExpectedCommaOrBracket: return "expected `,` or `]`";
        case Syntax::ExpectedCommaOrBrace: return "expected `,` or `}`";
        case Syntax::ExpectedIdent: return "expected ident";
        case Syntax::ExpectedValue: return "expected value";
        case Syntax::InvalidEscape: return "invalid escape";
        case Syntax::InvalidNumber: return "invalid number";
        case Syntax::NumberOutOfRange: return "number out of range";
        case Syntax::ControlCharacter: return "control character (\\u0000-\\u001F) found while parsing a string";
        case Syntax::LoneSurrogate: return "lone leading surrogate in hex escape";
        case Syntax::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
        case Syntax::KeyMustBeString: return "key must be a string";
        case Syntax::TrailingComma: return "trailing comma";
        case Syntax::TrailingCharacters: return "trailing characters";
    }
    return "";
}

// The details that name what was refused; composed by refusal().
enum class Refusal : std::uint8_t {
    MissingField,
    DuplicateField,
    InvalidLength,
    InvalidType,
    InvalidValue,
    UnknownVariant,
    Identifier,
};

std::string refusal(Refusal r, std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    auto cat = [](std::initializer_list<std::string_view> parts) {
        std::string s;
        for (auto part : parts) s += part;
        return s;
    };
    switch (r) {
        case Refusal::MissingField: return cat({"missing field `", a, "`"});
        case Refusal::DuplicateField: return cat({"duplicate field `", a, "`"});
        case Refusal::InvalidLength: return cat({"invalid length ", a, ", expected ", b, " with ", c, " elements"});
        case Refusal::InvalidType: return cat({"invalid type: ", a, ", expected ", b});
        case Refusal::InvalidValue: return cat({"invalid value: ", a, ", expected ", b});
        case Refusal::UnknownVariant: return cat({"unknown variant `", a, "`, expected ", b});
        case Refusal::Identifier: return cat({"UUID parsing failed: ", a});
    }
    return {};
}

// What the loop between elements found.
enum class Next : std::uint8_t { Fail, Closed, Element };

using snapshot::Described;
using snapshot::Schema;
using ReadSnapshot = snapshot::GraphSnapshot<std::vector<Node>, std::vector<Edge>>;

template <class E> std::string variant_list() {
    std::string s = "one of ";
    bool first = true;
    for (auto name : EnumInfo<E>::names) {
        if (!first) s += ", ";
        first = false;
        s += '`';
        s += name;
        s += '`';
    }
    return s;
}

class Reader {
public:
    explicit Reader(std::string_view text) : begin_(text.data()), end_(text.data() + text.size()), p_(begin_) {}

    bool snapshot(ReadSnapshot& snap) {
        if (!record(snap)) return false;
        skip_ws();
        if (p_ != end_) return fail_here(Syntax::TrailingCharacters);
        return true;
    }

    CoreError error() const {
        const std::size_t i = point_;
        std::size_t line = 1, line_start = 0;
        for (std::size_t k = 0; k < i; ++k)
            if (begin_[k] == '\n') ++line, line_start = k + 1;
        return CoreError{ErrorKind::Parse, "graph snapshot parse failed: " + detail_ + " at line " +
                                               std::to_string(line) + " column " + std::to_string(i - line_start)};
    }

private:
    // ---- failures: the first one is kept with the count of bytes up to
    // and including the byte it points at.
    bool fail_at(std::size_t point, std::string detail) {
        point_ = point;
        detail_ = std::move(detail);
        return false;
    }
    // At the byte under the cursor; at the end of the text, its last byte.
    bool fail_here(std::string detail) {
        return fail_at(static_cast<std::size_t>(p_ - begin_) + (p_ < end_ ? 1 : 0), std::move(detail));
    }
    // At the byte just before q.
    bool fail_before(const char* q, std::string detail) {
        return fail_at(static_cast<std::size_t>(q - begin_), std::move(detail));
    }
    bool fail_here(Syntax e) { return fail_here(std::string(syntax_text(e))); }
    bool fail_before(const char* q, Syntax e) { return fail_before(q, std::string(syntax_text(e))); }
    bool fail_type(const std::string& found, const char* value_end, std::string_view expected) {
        return fail_before(value_end, refusal(Refusal::InvalidType, found, expected));
    }

    void skip_ws() noexcept {
        while (p_ < end_ && is_ws(*p_)) ++p_;
    }
    // White space, then a byte where a value must start.
    bool value_start() {
        skip_ws();
        if (p_ == end_) return fail_here(Syntax::EofValue);
        return true;
    }

    // ---- scalars

    // A JSON string at the cursor (a double quote). With out, its decoded
    // text is appended there; without, it is only checked.
    bool scan_string(std::string* out) {
        ++p_;
        for (;;) {
            const char* run = p_;
            while (p_ < end_ && !kStringStop[static_cast<unsigned char>(*p_)]) ++p_;
            if (out) out->append(run, p_);
            if (p_ == end_) return fail_here(Syntax::EofString);
            const char c = *p_;
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c != '\\') return fail_here(Syntax::ControlCharacter);
            if (++p_ == end_) return fail_here(Syntax::EofString);
            char e = *p_++;
            switch (e) {
                case '"':
                case '\\':
                case '/': break;
                case 'b': e = '\b'; break;
                case 'f': e = '\f'; break;
                case 'n': e = '\n'; break;
                case 'r': e = '\r'; break;
                case 't': e = '\t'; break;
                case 'u': {
                    std::uint32_t cp;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_before(p_, Syntax::LoneSurrogate);
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (p_ == end_ || (p_ + 1 == end_ && *p_ == '\\')) return fail_here(Syntax::EofString);
                        if (p_[0] != '\\' || p_[1] != 'u') return fail_here(Syntax::UnexpectedEndOfHexEscape);
                        p_ += 2;
                        std::uint32_t low;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail_before(p_, Syntax::LoneSurrogate);
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    if (out) base::append_utf8(*out, static_cast<char32_t>(cp));
                    continue;
                }
                default: --p_; return fail_here(Syntax::InvalidEscape);
            }
            if (out) *out += e;
        }
    }

    bool hex4(std::uint32_t& cp) {
        cp = 0;
        for (int i = 0; i < 4; ++i, ++p_) {
            if (p_ == end_) return fail_here(Syntax::EofString);
            const int h = base::hex_value(*p_);
            if (h < 0) return fail_here(Syntax::InvalidEscape);
            cp = cp << 4 | static_cast<std::uint32_t>(h);
        }
        return true;
    }

    // A string in place when it has no escapes, else decoded into scratch.
    [[gnu::always_inline]] bool string_view_at(std::string_view& s, std::string& scratch) {
        const char* start = p_ + 1;
        const char* q = start;
        while (q < end_ && !kStringStop[static_cast<unsigned char>(*q)]) ++q;
        if (q < end_ && *q == '"') {
            s = std::string_view(start, static_cast<std::size_t>(q - start));
            p_ = q + 1;
            return true;
        }
        scratch.clear();
        if (!scan_string(&scratch)) return false;
        s = scratch;
        return true;
    }

    // A literal at the cursor ('n', 't' or 'f'); the word it must be.
    bool literal(std::string_view word) {
        for (char c : word) {
            if (p_ == end_) return fail_here(Syntax::EofValue);
            if (*p_ != c) return fail_here(Syntax::ExpectedIdent);
            ++p_;
        }
        return true;
    }

    // A number at the cursor ('-' or a digit). With convert, its value too;
    // without, only its syntax is checked.
    bool number(Number& n, bool convert) {
        n.begin = p_;
        n.negative = *p_ == '-';
        if (n.negative) ++p_;
        if (p_ == end_) return fail_here(Syntax::EofValue);
        std::uint64_t mag = 0;
        int digits = 0;         // significant digits in mag
        int dropped = 0;        // integer digits beyond mag
        bool overflow = false;  // the integer part does not fit 64 bits
        if (*p_ == '0') {
            ++p_;
            if (p_ < end_ && is_digit(*p_)) return fail_here(Syntax::InvalidNumber);
        } else if (is_digit(*p_)) {
            for (; p_ < end_ && is_digit(*p_); ++p_) {
                const auto d = static_cast<unsigned>(*p_ - '0');
                if (digits < 19) {
                    mag = mag * 10 + d;
                    ++digits;
                } else if (!overflow && mag <= (UINT64_MAX - d) / 10) {
                    mag = mag * 10 + d;
                    ++digits;
                } else {
                    overflow = true;
                    ++dropped;
                }
            }
        } else {
            return fail_here(Syntax::InvalidNumber);
        }
        const char* int_end = p_;
        bool fraction = false, exponent = false;
        int frac_digits = 0;  // taken into mag
        bool frac_dropped = false;
        if (p_ < end_ && *p_ == '.') {
            fraction = true;
            ++p_;
            if (p_ == end_) return fail_here(Syntax::EofValue);
            if (!is_digit(*p_)) return fail_here(Syntax::InvalidNumber);
            for (; p_ < end_ && is_digit(*p_); ++p_) {
                if (!overflow && digits < 19) {
                    mag = mag * 10 + static_cast<unsigned>(*p_ - '0');
                    if (mag != 0) ++digits;
                    ++frac_digits;
                } else {
                    frac_dropped = true;
                }
            }
        }
        std::int64_t exp = 0;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            exponent = true;
            ++p_;
            bool neg_exp = false;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) neg_exp = *p_++ == '-';
            if (p_ == end_) return fail_here(Syntax::EofValue);
            if (!is_digit(*p_)) return fail_here(Syntax::InvalidNumber);
            for (; p_ < end_ && is_digit(*p_); ++p_)
                if (exp < 100000) exp = exp * 10 + (*p_ - '0');
            if (neg_exp) exp = -exp;
        }
        n.end = p_;
        if (!convert) return true;

        const bool minus_zero = n.negative && mag == 0 && !overflow && int_end - n.begin == 2;
        if (!fraction && !exponent && !overflow && !minus_zero &&
            (!n.negative || mag <= static_cast<std::uint64_t>(INT64_MAX) + 1)) {
            n.integer = true;
            n.magnitude = mag;
            return true;
        }
        n.integer = false;
        // Exact when the digits and the power of ten are both exact doubles.
        const std::int64_t scale = exp - frac_digits + dropped;
        if (!overflow && !frac_dropped && mag < (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
            double v = static_cast<double>(mag);
            v = scale < 0 ? v / kExactPow10[-scale] : v * kExactPow10[scale];
            n.value = n.negative ? -v : v;
            return true;
        }
        double v = 0;
        const auto r = std::from_chars(n.begin, n.end, v);
        if (r.ec == std::errc::result_out_of_range) {
            // Decimal exponent of the leading digit decides overflow or underflow.
            std::int64_t lead = exp;
            const char* q = n.begin + (n.negative ? 1 : 0);
            if (*q != '0') {
                lead += int_end - q - 1;
            } else {
                for (q += 2; q < n.end && *q == '0'; ++q) --lead;
                --lead;
            }
            if (lead > 0) return fail_before(n.end, Syntax::NumberOutOfRange);
            v = n.negative ? -0.0 : 0.0;
        }
        n.value = v;
        return true;
    }

    static std::string describe(const Number& n) {
        if (n.integer) return "integer `" + std::string(n.begin, n.end) + "`";
        return "floating point `" + f64_plain_text(n.value) + "`";
    }

    // The value at the cursor is of the wrong kind: read enough of it to
    // describe it.
    bool refuse(std::string_view expected) {
        const char c = *p_;
        switch (c) {
            case '{': return fail_type("map", p_, expected);
            case '[': return fail_type("sequence", p_, expected);
            case '"': {
                std::string s;
                if (!scan_string(&s)) return false;
                return fail_type("string " + quoted(s), p_, expected);
            }
            case 'n':
                if (!literal("null")) return false;
                return fail_type("null", p_, expected);
            case 't':
                if (!literal("true")) return false;
                return fail_type("boolean `true`", p_, expected);
            case 'f':
                if (!literal("false")) return false;
                return fail_type("boolean `false`", p_, expected);
            default:
                if (c == '-' || is_digit(c)) {
                    Number n;
                    if (!number(n, true)) return false;
                    return fail_type(describe(n), p_, expected);
                }
                return fail_here(Syntax::ExpectedValue);
        }
    }

    // ---- between elements

    // After "[" or "{" (first) or after an element: the closing bracket, or
    // the comma and the start of the next element, which for an object is
    // its key.
    [[gnu::always_inline]] Next next(char close, bool first) {
        const bool list = close == ']';
        skip_ws();
        if (p_ == end_) return fail_next(list ? Syntax::EofList : Syntax::EofObject);
        if (*p_ == close) {
            ++p_;
            return Next::Closed;
        }
        if (!first) {
            if (*p_ != ',') return fail_next(list ? Syntax::ExpectedCommaOrBracket : Syntax::ExpectedCommaOrBrace);
            ++p_;
            skip_ws();
            if (p_ == end_) return fail_next(list ? Syntax::EofValue : Syntax::EofObject);
            if (*p_ == close) return fail_next(Syntax::TrailingComma);
        }
        if (!list && *p_ != '"') return fail_next(Syntax::KeyMustBeString);
        return Next::Element;
    }
    Next fail_next(Syntax e) {
        fail_here(e);
        return Next::Fail;
    }

    // Calls elem() for every element of the array or object at the cursor
    // (an object's element starts at its key).
    template <class Elem> [[gnu::always_inline]] bool elements(char close, Elem&& elem) {
        ++p_;
        for (bool first = true;; first = false) {
            switch (next(close, first)) {
                case Next::Fail: return false;
                case Next::Closed: return true;
                case Next::Element:
                    if (!elem()) return false;
            }
        }
    }

    // ---- unknown members: any value, checked and dropped, no recursion.
    bool skip_value() {
        std::vector<char>& stack = stack_;
        stack.clear();
        for (;;) {
            if (!value_start()) return false;
            switch (*p_) {
                case '"':
                    if (!scan_string(nullptr)) return false;
                    break;
                case 'n':
                    if (!literal("null")) return false;
                    break;
                case 't':
                    if (!literal("true")) return false;
                    break;
                case 'f':
                    if (!literal("false")) return false;
                    break;
                case '[':
                case '{':
                    stack.push_back(*p_ == '[' ? ']' : '}');
                    ++p_;
                    if (!open_element(stack, true)) return false;
                    if (stack.empty()) return true;
                    continue;
                default: {
                    if (*p_ != '-' && !is_digit(*p_)) return fail_here(Syntax::ExpectedValue);
                    Number n;
                    if (!number(n, false)) return false;
                }
            }
            // A value has ended: close what it ends, or go on to the next one.
            if (stack.empty()) return true;
            if (!open_element(stack, false)) return false;
            if (stack.empty()) return true;
        }
    }

    // Closes brackets on the stack until an element follows (its key read,
    // for an object) or the stack is empty.
    bool open_element(std::vector<char>& stack, bool first) {
        for (;;) {
            switch (next(stack.back(), first)) {
                case Next::Fail: return false;
                case Next::Closed:
                    stack.pop_back();
                    if (stack.empty()) return true;
                    first = false;
                    continue;
                case Next::Element: return stack.back() == ']' || (scan_string(nullptr) && colon());
            }
        }
    }

    bool colon() {
        skip_ws();
        if (p_ == end_) return fail_here(Syntax::EofObject);
        if (*p_ != ':') return fail_here(Syntax::ExpectedColon);
        ++p_;
        return true;
    }

    // ---- records, driven by their schema

    template <class R> static std::size_t find_key(std::string_view key, std::size_t hint) noexcept {
        constexpr auto& keys = snapshot::kKeys<R>;
        auto same = [&](std::string_view k) {
            return k.size() == key.size() && std::memcmp(k.data(), key.data(), k.size()) == 0;
        };
        if (hint < keys.size() && same(keys[hint])) return hint;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (same(keys[i])) return i;
        return keys.size();
    }

    template <class R> [[gnu::always_inline]] bool field(R& r, std::size_t i) {
        auto read = [&](const auto& f) { return f.read(r, [&](auto& v) { return value(v); }); };
        return snapshot::with_field<R>(i, read);
    }

    // A record in object or array form.
    template <class R> bool record(R& r) {
        if (!value_start()) return false;
        if (*p_ == '{') return record_object(r);
        if (*p_ == '[') return record_array(r);
        return refuse(Schema<R>::name);
    }

    template <class R> bool record_object(R& r) {
        constexpr std::size_t count = snapshot::kFieldCount<R>;
        std::uint32_t seen = 0;
        std::size_t hint = 0;
        const bool ok = elements('}', [&] {
            std::string_view key;
            if (!string_view_at(key, key_scratch_)) return false;
            const std::size_t i = find_key<R>(key, hint);
            if (!colon()) return false;
            if (i == count) return skip_value();
            if (seen >> i & 1) return fail_before(p_ - 1, refusal(Refusal::DuplicateField, snapshot::kKeys<R>[i]));
            seen |= 1u << i;
            hint = i + 1;
            return field(r, i);
        });
        if (!ok) return false;
        const std::uint32_t missing = snapshot::kRequired<R> & ~seen;
        if (missing)
            return fail_before(p_, refusal(Refusal::MissingField, snapshot::kKeys<R>[std::countr_zero(missing)]));
        return true;
    }

    template <class R> bool record_array(R& r) {
        constexpr std::size_t count = snapshot::kFieldCount<R>;
        std::size_t i = 0;
        const bool ok = elements(']', [&] {
            if (i == count) return fail_here(Syntax::TrailingCharacters);
            return field(r, i++) && value_after_last(i == count);
        });
        if (!ok) return false;
        if (i < count)
            return fail_before(
                p_, refusal(Refusal::InvalidLength, std::to_string(i), Schema<R>::name, std::to_string(count)));
        return true;
    }

    // After the last position of an array form, a value without a comma is
    // as much a trailing value as one after a comma.
    bool value_after_last(bool last) {
        if (!last) return true;
        skip_ws();
        if (p_ < end_ && *p_ != ']' && *p_ != ',') return fail_here(Syntax::TrailingCharacters);
        return true;
    }

    // ---- values, by the type of the field

    template <class R>
        requires Described<R>
    bool value(R& r) {
        return record(r);
    }

    // nodes, edges, discovered_via
    template <class T> bool value(std::vector<T>& out) {
        if (!value_start()) return false;
        if (*p_ != '[') return refuse("a sequence");
        return elements(']', [&] {
            out.emplace_back();
            return value(out.back());
        });
    }

    bool value(std::string& out) {
        if (!value_start()) return false;
        if (*p_ != '"') return refuse("a string");
        return scan_string(&out);
    }

    bool value(std::optional<std::string>& out) {
        if (!value_start()) return false;
        if (*p_ == 'n') return literal("null");
        out.emplace();
        return value(*out);
    }

    bool value(TagMap& out) {
        if (!value_start()) return false;
        if (*p_ != '{') return refuse("a map");
        return elements('}', [&] {
            std::string key, v;
            if (!scan_string(&key) || !colon() || !value(v)) return false;
            out.set(std::move(key), std::move(v));
            return true;
        });
    }

    bool value(bool& out) {
        if (!value_start()) return false;
        if (*p_ == 't' || *p_ == 'f') {
            out = *p_ == 't';
            return literal(out ? "true" : "false");
        }
        return refuse("a boolean");
    }

    static float to_f32(const Number& n) noexcept {
        if (!n.integer) return static_cast<float>(n.value);
        if (!n.negative) return static_cast<float>(n.magnitude);
        return static_cast<float>(static_cast<std::int64_t>(0 - n.magnitude));
    }

    // A null here reads as NaN: the writer puts null for a non-finite value.
    bool value(float& out) {
        if (!value_start()) return false;
        if (*p_ == 'n') {
            out = std::numeric_limits<float>::quiet_NaN();
            return literal("null");
        }
        return f32_number(out);
    }

    bool value(OptF32& out) {
        if (!value_start()) return false;
        if (*p_ == 'n') return literal("null");
        float v = 0;
        if (!f32_number(v)) return false;
        out = v;
        return true;
    }

    bool f32_number(float& out) {
        if (*p_ != '-' && !is_digit(*p_)) return refuse("f32");
        Number n;
        if (!number(n, true)) return false;
        out = to_f32(n);
        return true;
    }

    bool value(std::uint32_t& out) {
        if (!value_start()) return false;
        if (*p_ != '-' && !is_digit(*p_)) return refuse("u32");
        Number n;
        if (!number(n, true)) return false;
        if (!n.integer) return fail_type(describe(n), p_, "u32");
        if ((n.negative && n.magnitude != 0) || n.magnitude > UINT32_MAX)
            return fail_before(p_, refusal(Refusal::InvalidValue, describe(n), "u32"));
        out = static_cast<std::uint32_t>(n.magnitude);
        return true;
    }

    bool value(Uuid& out) {
        if (!value_start()) return false;
        if (*p_ != '"') return refuse("a formatted UUID string");
        std::string_view s;
        if (!string_view_at(s, value_scratch_)) return false;
        auto r = base::parse_uuid_text(s);
        if (!r) return fail_before(p_, refusal(Refusal::Identifier, r.error()));
        out.bytes = *r;
        return true;
    }

    bool value(Timestamp& out) {
        if (!value_start()) return false;
        if (*p_ != '"') return refuse("an RFC 3339 formatted date and time string");
        std::string_view s;
        if (!string_view_at(s, value_scratch_)) return false;
        auto r = parse_timestamp(s);
        if (!r) return fail_before(p_, std::string(r.error()));
        out = *r;
        return true;
    }

    template <class E> bool variant_named(std::string_view name, E& out) {
        for (std::size_t i = 0; i < enum_count<E>; ++i)
            if (EnumInfo<E>::names[i] == name) {
                out = static_cast<E>(i);
                return true;
            }
        return fail_before(p_, refusal(Refusal::UnknownVariant, name, variant_list<E>()));
    }

    template <class E>
        requires std::is_enum_v<E>
    bool value(E& out) {
        if (!value_start()) return false;
        std::string_view name;
        if (*p_ == '"') return string_view_at(name, value_scratch_) && variant_named(name, out);
        if (*p_ != '{') return fail_here(Syntax::ExpectedValue);
        ++p_;
        skip_ws();
        if (p_ == end_) return fail_here(Syntax::EofObject);
        if (*p_ == '}') return fail_here(Syntax::ExpectedValue);
        if (*p_ != '"') return fail_here(Syntax::KeyMustBeString);
        if (!string_view_at(name, value_scratch_) || !variant_named(name, out) || !colon() || !value_start())
            return false;
        if (*p_ != 'n') return refuse("unit");
        if (!literal("null")) return false;
        skip_ws();
        if (p_ == end_) return fail_here(Syntax::EofObject);
        if (*p_ == ',') return fail_before(p_, Syntax::ExpectedValue);
        if (*p_ != '}') return fail_here(Syntax::ExpectedCommaOrBrace);
        ++p_;
        return true;
    }

    const char* const begin_;
    const char* const end_;
    const char* p_;
    std::size_t point_ = 0;
    std::string detail_;
    std::string key_scratch_;
    std::string value_scratch_;
    std::vector<char> stack_;
};

}  // namespace

Result<Graph> read_snapshot(std::string_view text) {
    ReadSnapshot snap;
    Reader reader(text);
    if (!reader.snapshot(snap)) return std::unexpected(reader.error());
    auto& [nodes, edges] = snap;

    Graph graph;
    graph.reserve(nodes.size(), edges.size());
    for (Node& n : nodes) graph.add_node(std::move(n));
    nodes = {};
    for (Edge& e : edges)
        if (auto r = graph.add_edge(std::move(e)); !r) return std::unexpected(std::move(r.error()));
    return graph;
}

}  // namespace venmora
