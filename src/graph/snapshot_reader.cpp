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

#include "base/uuid_text.hpp"
#include "graph/json_text.hpp"
#include "graph/snapshot.hpp"
#include "graph/timefmt.hpp"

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


void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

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
    bool integer;       // no fraction, no exponent, not "-0", fits 64 bits
    bool negative;
    std::uint64_t magnitude;  // when integer
    double value;             // when not integer
};

struct RecordInfo {
    std::string_view name;
    const std::string_view* keys;
    std::size_t count;
    std::uint32_t required;  // bit i: field i must be given
};

constexpr std::string_view kSnapshotKeys[] = {"nodes", "edges"};
constexpr std::string_view kNodeKeys[] = {"id", "name", "node_type", "properties", "created_at"};
constexpr std::string_view kNodePropKeys[] = {"criticality",    "health_status", "recovery_time_minutes",
                                              "business_exposure", "tags",      "discovered_via",
                                              "confidence",     "owner",         "on_call",
                                              "pagerduty_id"};
constexpr std::string_view kEdgeKeys[] = {"id", "edge_type", "source", "target", "properties", "created_at"};
constexpr std::string_view kEdgePropKeys[] = {"latency_ms",   "error_rate", "throughput",     "is_critical",
                                              "is_async",     "has_fallback", "has_retry",    "timeout_ms",
                                              "confidence",   "discovered_via", "tags"};

constexpr RecordInfo kSnapshotInfo{"struct GraphSnapshot", kSnapshotKeys, 2, 0b11};
constexpr RecordInfo kNodeInfo{"struct Node", kNodeKeys, 5, 0b11111};
constexpr RecordInfo kNodePropInfo{"struct NodeProperties", kNodePropKeys, 10, 0b0001111111};
constexpr RecordInfo kEdgeInfo{"struct Edge", kEdgeKeys, 6, 0b111111};
constexpr RecordInfo kEdgePropInfo{"struct EdgeProperties", kEdgePropKeys, 11, 0b11101111000};

template <class E>
std::string variant_list() {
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

    bool snapshot(std::vector<Node>& nodes, std::vector<Edge>& edges) {
        if (!record(kSnapshotInfo, [&](std::size_t field) {
                return field == 0 ? list(nodes, [&](Node& n) { return node(n); })
                                  : list(edges, [&](Edge& e) { return edge(e); });
            }))
            return false;
        skip_ws();
        if (p_ != end_) return fail_here("trailing characters");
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
    bool fail_type(const std::string& found, const char* value_end, std::string_view expected) {
        return fail_before(value_end, "invalid type: " + found + ", expected " + std::string(expected));
    }

    void skip_ws() noexcept {
        while (p_ < end_ && is_ws(*p_)) ++p_;
    }
    // White space, then a byte where a value must start.
    bool value_start() {
        skip_ws();
        if (p_ == end_) return fail_here("EOF while parsing a value");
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
            if (p_ == end_) return fail_here("EOF while parsing a string");
            const char c = *p_;
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c != '\\') return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
            if (++p_ == end_) return fail_here("EOF while parsing a string");
            char e = *p_++;
            switch (e) {
                case '"': case '\\': case '/': break;
                case 'b': e = '\b'; break;
                case 'f': e = '\f'; break;
                case 'n': e = '\n'; break;
                case 'r': e = '\r'; break;
                case 't': e = '\t'; break;
                case 'u': {
                    std::uint32_t cp;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_before(p_, "lone leading surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (p_ == end_ || (p_ + 1 == end_ && *p_ == '\\'))
                            return fail_here("EOF while parsing a string");
                        if (p_[0] != '\\' || p_[1] != 'u')
                            return fail_here("unexpected end of hex escape");
                        p_ += 2;
                        std::uint32_t low;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail_before(p_, "lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    if (out) put_utf8(*out, cp);
                    continue;
                }
                default:
                    --p_;
                    return fail_here("invalid escape");
            }
            if (out) *out += e;
        }
    }

    bool hex4(std::uint32_t& cp) {
        cp = 0;
        for (int i = 0; i < 4; ++i, ++p_) {
            if (p_ == end_) return fail_here("EOF while parsing a string");
            const int h = base::hex_value(*p_);
            if (h < 0) return fail_here("invalid escape");
            cp = cp << 4 | static_cast<std::uint32_t>(h);
        }
        return true;
    }

    // A string in place when it has no escapes, else decoded into scratch.
    bool string_view_at(std::string_view& s, std::string& scratch) {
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
            if (p_ == end_) return fail_here("EOF while parsing a value");
            if (*p_ != c) return fail_here("expected ident");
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
        if (p_ == end_) return fail_here("EOF while parsing a value");
        std::uint64_t mag = 0;
        int digits = 0;          // significant digits in mag
        int dropped = 0;         // integer digits beyond mag
        bool overflow = false;   // the integer part does not fit 64 bits
        if (*p_ == '0') {
            ++p_;
            if (p_ < end_ && is_digit(*p_)) return fail_here("invalid number");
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
            return fail_here("invalid number");
        }
        const char* int_end = p_;
        bool fraction = false, exponent = false;
        int frac_digits = 0;  // taken into mag
        bool frac_dropped = false;
        if (p_ < end_ && *p_ == '.') {
            fraction = true;
            ++p_;
            if (p_ == end_) return fail_here("EOF while parsing a value");
            if (!is_digit(*p_)) return fail_here("invalid number");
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
            if (p_ == end_) return fail_here("EOF while parsing a value");
            if (!is_digit(*p_)) return fail_here("invalid number");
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
            if (lead > 0) return fail_before(n.end, "number out of range");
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
                return fail_here("expected value");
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
                    ++p_;
                    skip_ws();
                    if (p_ == end_) return fail_here("EOF while parsing a list");
                    if (*p_ == ']') {
                        ++p_;
                        break;
                    }
                    stack.push_back(']');
                    continue;
                case '{':
                    ++p_;
                    skip_ws();
                    if (p_ == end_) return fail_here("EOF while parsing an object");
                    if (*p_ == '}') {
                        ++p_;
                        break;
                    }
                    stack.push_back('}');
                    if (!skip_key()) return false;
                    continue;
                default: {
                    if (*p_ != '-' && !is_digit(*p_)) return fail_here("expected value");
                    Number n;
                    if (!number(n, false)) return false;
                }
            }
            // A value has ended: close what it ends, or go on to the next one.
            for (;;) {
                if (stack.empty()) return true;
                const char close = stack.back();
                skip_ws();
                if (p_ == end_)
                    return fail_here(close == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
                if (*p_ == close) {
                    ++p_;
                    stack.pop_back();
                    continue;
                }
                if (*p_ != ',') return fail_here(close == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
                ++p_;
                skip_ws();
                if (p_ < end_ && *p_ == close) return fail_here("trailing comma");
                if (close == '}' && !skip_key()) return false;
                break;
            }
        }
    }

    // A member key and its colon, inside an object being skipped.
    bool skip_key() {
        skip_ws();
        if (p_ == end_) return fail_here("EOF while parsing an object");
        if (*p_ != '"') return fail_here("key must be a string");
        if (!scan_string(nullptr)) return false;
        return colon();
    }

    bool colon() {
        skip_ws();
        if (p_ == end_) return fail_here("EOF while parsing an object");
        if (*p_ != ':') return fail_here("expected `:`");
        ++p_;
        return true;
    }

    // ---- records

    std::size_t find_key(const RecordInfo& info, std::string_view key, std::size_t hint) const noexcept {
        if (hint < info.count && info.keys[hint] == key) return hint;
        for (std::size_t i = 0; i < info.count; ++i)
            if (info.keys[i] == key) return i;
        return info.count;
    }

    // A record in object or array form; field(i) reads the value of field i.
    template <class Field>
    bool record(const RecordInfo& info, Field&& field) {
        if (!value_start()) return false;
        if (*p_ == '{') return record_object(info, field);
        if (*p_ == '[') return record_array(info, field);
        return refuse(info.name);
    }

    template <class Field>
    bool record_object(const RecordInfo& info, Field& field) {
        ++p_;
        std::uint32_t seen = 0;
        std::size_t hint = 0;
        bool first = true;
        for (;;) {
            skip_ws();
            if (p_ == end_) return fail_here("EOF while parsing an object");
            if (*p_ == '}') break;
            if (!first) {
                if (*p_ != ',') return fail_here("expected `,` or `}`");
                ++p_;
                skip_ws();
                if (p_ == end_) return fail_here("EOF while parsing an object");
                if (*p_ == '}') return fail_here("trailing comma");
            }
            first = false;
            if (*p_ != '"') return fail_here("key must be a string");
            std::string_view key;
            if (!string_view_at(key, key_scratch_)) return false;
            const std::size_t i = find_key(info, key, hint);
            if (!colon()) return false;
            if (i == info.count) {
                if (!skip_value()) return false;
                continue;
            }
            if (seen >> i & 1) return fail_before(p_ - 1, "duplicate field `" + std::string(info.keys[i]) + "`");
            seen |= 1u << i;
            hint = i + 1;
            if (!field(i)) return false;
        }
        const std::uint32_t missing = info.required & ~seen;
        if (missing) return fail_here("missing field `" + std::string(info.keys[std::countr_zero(missing)]) + "`");
        ++p_;
        return true;
    }

    template <class Field>
    bool record_array(const RecordInfo& info, Field& field) {
        ++p_;
        for (std::size_t i = 0;; ++i) {
            skip_ws();
            if (p_ == end_) return fail_here("EOF while parsing a list");
            if (*p_ == ']') {
                if (i < info.count)
                    return fail_here("invalid length " + std::to_string(i) + ", expected " + std::string(info.name) +
                                     " with " + std::to_string(info.count) + " elements");
                ++p_;
                return true;
            }
            if (i > 0) {
                if (*p_ != ',') return fail_here("expected `,` or `]`");
                ++p_;
                if (!value_start()) return false;
                if (*p_ == ']') return fail_here("trailing comma");
                if (i == info.count) return fail_here("trailing characters");
            }
            if (!field(i)) return false;
        }
    }

    // A list (nodes, edges, discovered_via): elem(T&) reads one element.
    template <class T, class Elem>
    bool list(std::vector<T>& out, Elem&& elem) {
        if (!value_start()) return false;
        if (*p_ != '[') return refuse("a sequence");
        ++p_;
        bool first = true;
        for (;;) {
            skip_ws();
            if (p_ == end_) return fail_here("EOF while parsing a list");
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (!first) {
                if (*p_ != ',') return fail_here("expected `,` or `]`");
                ++p_;
                skip_ws();
                if (p_ < end_ && *p_ == ']') return fail_here("trailing comma");
            }
            first = false;
            out.emplace_back();
            if (!elem(out.back())) return false;
        }
    }

    bool text(std::string& out) {
        if (!value_start()) return false;
        if (*p_ != '"') return refuse("a string");
        return scan_string(&out);
    }

    bool optional_text(std::optional<std::string>& out) {
        if (!value_start()) return false;
        if (*p_ == 'n') return literal("null");
        out.emplace();
        return text(*out);
    }

    bool text_list(std::vector<std::string>& out) {
        return list(out, [&](std::string& s) { return text(s); });
    }

    bool tags(TagMap& out) {
        if (!value_start()) return false;
        if (*p_ != '{') return refuse("a map");
        ++p_;
        bool first = true;
        for (;;) {
            skip_ws();
            if (p_ == end_) return fail_here("EOF while parsing an object");
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            if (!first) {
                if (*p_ != ',') return fail_here("expected `,` or `}`");
                ++p_;
                skip_ws();
                if (p_ == end_) return fail_here("EOF while parsing an object");
                if (*p_ == '}') return fail_here("trailing comma");
            }
            first = false;
            if (*p_ != '"') return fail_here("key must be a string");
            std::string key, value;
            if (!scan_string(&key) || !colon() || !text(value)) return false;
            out.set(std::move(key), std::move(value));
        }
    }

    bool boolean(bool& out) {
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
    bool f32(float& out) {
        if (!value_start()) return false;
        if (*p_ == 'n') {
            out = std::numeric_limits<float>::quiet_NaN();
            return literal("null");
        }
        return f32_number(out);
    }

    bool optional_f32(OptF32& out) {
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

    bool u32(std::uint32_t& out) {
        if (!value_start()) return false;
        if (*p_ != '-' && !is_digit(*p_)) return refuse("u32");
        Number n;
        if (!number(n, true)) return false;
        if (!n.integer) return fail_type(describe(n), p_, "u32");
        if ((n.negative && n.magnitude != 0) || n.magnitude > UINT32_MAX)
            return fail_before(p_, "invalid value: " + describe(n) + ", expected u32");
        out = static_cast<std::uint32_t>(n.magnitude);
        return true;
    }

    bool id(Uuid& out) {
        if (!value_start()) return false;
        if (*p_ != '"') return refuse("a formatted UUID string");
        std::string_view s;
        if (!string_view_at(s, value_scratch_)) return false;
        auto r = base::parse_uuid_text(s);
        if (!r) return fail_before(p_, "UUID parsing failed: " + r.error());
        out.bytes = *r;
        return true;
    }

    bool time(Timestamp& out) {
        if (!value_start()) return false;
        if (*p_ != '"') return refuse("an RFC 3339 formatted date and time string");
        std::string_view s;
        if (!string_view_at(s, value_scratch_)) return false;
        auto r = parse_timestamp(s);
        if (!r) return fail_before(p_, std::string(r.error()));
        out = *r;
        return true;
    }

    template <class E>
    bool variant_named(std::string_view name, E& out) {
        for (std::size_t i = 0; i < enum_count<E>; ++i)
            if (EnumInfo<E>::names[i] == name) {
                out = static_cast<E>(i);
                return true;
            }
        return fail_before(p_, "unknown variant `" + std::string(name) + "`, expected " + variant_list<E>());
    }

    template <class E>
    bool enumeration(E& out) {
        if (!value_start()) return false;
        std::string_view name;
        if (*p_ == '"') return string_view_at(name, value_scratch_) && variant_named(name, out);
        if (*p_ != '{') return fail_here("expected value");
        ++p_;
        skip_ws();
        if (p_ == end_) return fail_here("EOF while parsing an object");
        if (*p_ == '}') return fail_here("expected value");
        if (*p_ != '"') return fail_here("key must be a string");
        if (!string_view_at(name, value_scratch_) || !variant_named(name, out) || !colon() || !value_start())
            return false;
        if (*p_ != 'n') return refuse("unit");
        if (!literal("null")) return false;
        skip_ws();
        if (p_ == end_) return fail_here("EOF while parsing an object");
        if (*p_ == ',') return fail_before(p_, "expected value");
        if (*p_ != '}') return fail_here("expected `,` or `}`");
        ++p_;
        return true;
    }

    bool node(Node& n) {
        return record(kNodeInfo, [&](std::size_t f) {
            switch (f) {
                case 0: return id(n.id);
                case 1: return text(n.name);
                case 2: return enumeration(n.node_type);
                case 3: return node_properties(n.properties);
                default: return time(n.created_at);
            }
        });
    }

    bool node_properties(NodeProperties& p) {
        return record(kNodePropInfo, [&](std::size_t f) {
            switch (f) {
                case 0: return f32(p.criticality);
                case 1: return enumeration(p.health_status);
                case 2: return u32(p.recovery_time_minutes);
                case 3: return f32(p.business_exposure);
                case 4: return tags(p.tags);
                case 5: return rare_list(p.rare);
                case 6: return f32(p.confidence);
                default: {
                    std::optional<std::string> v;
                    if (!optional_text(v)) return false;
                    if (v) {
                        NodeRare& r = p.rare.mut();
                        (f == 7 ? r.owner : f == 8 ? r.on_call : r.pagerduty_id) = std::move(v);
                    }
                    return true;
                }
            }
        });
    }

    // Only a non-empty list gives the record its rarely used part.
    template <class R>
    bool rare_list(Rare<R>& rare) {
        std::vector<std::string> v;
        if (!text_list(v)) return false;
        if (!v.empty()) rare.mut().discovered_via = std::move(v);
        return true;
    }

    bool edge(Edge& e) {
        return record(kEdgeInfo, [&](std::size_t f) {
            switch (f) {
                case 0: return id(e.id);
                case 1: return enumeration(e.edge_type);
                case 2: return id(e.source);
                case 3: return id(e.target);
                case 4: return edge_properties(e.properties);
                default: return time(e.created_at);
            }
        });
    }

    bool edge_properties(EdgeProperties& p) {
        return record(kEdgePropInfo, [&](std::size_t f) {
            switch (f) {
                case 0: return optional_f32(p.latency_ms);
                case 1: return optional_f32(p.error_rate);
                case 2: return optional_f32(p.throughput);
                case 3: return boolean(p.is_critical);
                case 4: return boolean(p.is_async);
                case 5: return boolean(p.has_fallback);
                case 6: return boolean(p.has_retry);
                case 7: return optional_f32(p.timeout_ms);
                case 8: return f32(p.confidence);
                case 9: return rare_list(p.rare);
                default: {
                    TagMap t;
                    if (!tags(t)) return false;
                    if (!t.empty()) p.rare.mut().tags = std::move(t);
                    return true;
                }
            }
        });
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

Result<Graph> graph_from_json(std::string_view text) {
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    Reader reader(text);
    if (!reader.snapshot(nodes, edges)) return std::unexpected(reader.error());

    Graph graph;
    graph.reserve(nodes.size(), edges.size());
    for (Node& n : nodes) graph.add_node(std::move(n));
    nodes = {};
    for (Edge& e : edges)
        if (auto r = graph.add_edge(std::move(e)); !r) return std::unexpected(std::move(r.error()));
    return graph;
}

}  // namespace venmora
