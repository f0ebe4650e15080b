// Token and template-literal scanners for the HCL native syntax. They never read past
// the end of the source and scan every byte a bounded number of times.
#include "hcl/lexer.hpp"

#include <array>

#include "base/utf8.hpp"

namespace venmora::hcl {
namespace {

enum CharClass : std::uint8_t {
    c_ident_start = 1,
    c_ident_continue = 2,
    c_digit = 4,
    c_quoted_special = 8,    // ends a run of quoted literal text
    c_heredoc_special = 16,  // ends a run of heredoc literal text
};

constexpr std::array<std::uint8_t, 256> make_classes() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 'a'; c <= 'z'; ++c) t[c] |= c_ident_start | c_ident_continue;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] |= c_ident_start | c_ident_continue;
    for (int c = '0'; c <= '9'; ++c) t[c] |= c_ident_continue | c_digit;
    t['_'] |= c_ident_start | c_ident_continue;
    t['-'] |= c_ident_continue;
    for (char c : {'"', '\\', '\n', '\r', '$', '%'}) t[static_cast<unsigned char>(c)] |= c_quoted_special;
    for (char c : {'\n', '$', '%'}) t[static_cast<unsigned char>(c)] |= c_heredoc_special;
    return t;
}

constexpr auto char_classes = make_classes();

inline bool has(char c, CharClass k) { return (char_classes[static_cast<unsigned char>(c)] & k) != 0; }

// An approximation of ID_Start/ID_Continue above ASCII: every code point counts as a
// letter except spaces, punctuation, symbols, private use and specials.
bool is_identifier_code_point(char32_t cp) {
    if (cp < 0xC0) return cp == 0xAA || cp == 0xB5 || cp == 0xBA;
    if (cp == 0xD7 || cp == 0xF7) return false;
    struct Range {
        char32_t lo, hi;
    };
    static constexpr Range excluded[] = {
        {0x1680, 0x1680}, {0x180E, 0x180E}, {0x2000, 0x206F}, {0x20A0, 0x20CF},   {0x2190, 0x2BFF},
        {0x2E00, 0x2E7F}, {0x3000, 0x3004}, {0x3008, 0x3020}, {0xD800, 0xF8FF},   {0xFD3E, 0xFD3F},
        {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFEFF, 0xFEFF}, {0xFF00, 0xFF0F},   {0xFF1A, 0xFF20},
        {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65}, {0xFFF0, 0xFFFF}, {0x1F000, 0x1FAFF}, {0xE0000, 0x10FFFF},
    };
    for (const Range& r : excluded)
        if (cp >= r.lo && cp <= r.hi) return false;
    return true;
}

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// After `$` or `%` at p: the sequence it starts, if any.
enum class Intro { None, Open, Escaped };

inline Intro intro_at(std::string_view s, std::uint32_t p, char lead) {
    std::size_t n = s.size();
    if (p + 1 < n && s[p + 1] == '{') return Intro::Open;
    if (p + 2 < n && s[p + 1] == lead && s[p + 2] == '{') return Intro::Escaped;
    return Intro::None;
}

// At a '$' or '%' inside a literal: true when it opens an interpolation or
// directive (p stays on it); otherwise steps past the lone character or the
// escaped intro ("$${", "%%{").
inline bool opens_template(std::string_view s, std::uint32_t& p, bool& escaped) {
    const Intro i = intro_at(s, p, s[p]);
    if (i == Intro::Open) return true;
    if (i == Intro::Escaped) {
        escaped = true;
        p += 3;
    } else {
        ++p;
    }
    return false;
}

inline LiteralStop template_stop(char lead) {
    return lead == '$' ? LiteralStop::Interpolation : LiteralStop::Directive;
}

}  // namespace

std::uint32_t identifier_length(std::string_view s, std::uint32_t pos) {
    std::uint32_t n = static_cast<std::uint32_t>(s.size());
    std::uint32_t p = pos;
    bool first = true;
    while (p < n) {
        char c = s[p];
        if (static_cast<unsigned char>(c) < 0x80) {
            if (!has(c, first ? c_ident_start : c_ident_continue)) break;
            ++p;
        } else {
            const base::Utf8Char cp = base::decode_utf8(s, p);
            if (!cp.valid || !is_identifier_code_point(cp.code_point)) break;
            p += cp.length;
        }
        first = false;
    }
    return p - pos;
}

Token Lexer::identifier_or_bad(std::uint32_t begin) {
    std::uint32_t len = identifier_length(src_, begin);
    if (len > 0) {
        pos_ = begin + len;
        return {Tok::Ident, begin, pos_};
    }
    const base::Utf8Char cp = base::decode_utf8(src_, begin);
    if (!cp.valid) {
        pos_ = begin + 1;
        return {Tok::BadUtf8, begin, pos_};
    }
    pos_ = begin + cp.length;
    return {cp.code_point == 0xFEFF ? Tok::ByteOrderMark : Tok::BadChar, begin, pos_};
}

Token Lexer::next() {
    const std::uint32_t n = static_cast<std::uint32_t>(src_.size());
    std::uint32_t p = pos_;
    for (;;) {
        while (p < n && (src_[p] == ' ' || src_[p] == '\t')) ++p;
        if (p + 1 < n && src_[p] == '/' && src_[p + 1] == '*') {
            std::size_t close = src_.find("*/", p + 2);
            if (close == std::string_view::npos) {
                pos_ = n;
                return {Tok::OpenComment, p, p + 2};
            }
            p = static_cast<std::uint32_t>(close + 2);
            continue;
        }
        break;
    }
    if (p >= n) {
        pos_ = n;
        return {Tok::Eof, n, n};
    }
    const std::uint32_t b = p;
    auto one = [&](Tok t, std::uint32_t len = 1) {
        pos_ = b + len;
        return Token{t, b, pos_};
    };
    auto at = [&](std::uint32_t i) { return i < n ? src_[i] : '\0'; };
    // `two` when the next character is `second`, else `single`.
    auto one_or_two = [&](char second, Tok two, Tok single) { return at(p + 1) == second ? one(two, 2) : one(single); };
    const char c = src_[p];
    switch (c) {
        case '\n': return one(Tok::Newline);
        case '\r': return one_or_two('\n', Tok::Newline, Tok::BadChar);
        case '#':
        line_comment: {
            std::size_t nl = src_.find('\n', p);
            if (nl == std::string_view::npos) {
                pos_ = n;
                return {Tok::Newline, n, n};
            }
            std::uint32_t e = static_cast<std::uint32_t>(nl);
            std::uint32_t start = (e > p && src_[e - 1] == '\r') ? e - 1 : e;
            pos_ = e + 1;
            return {Tok::Newline, start, pos_};
        }
        case '/':
            if (at(p + 1) == '/') goto line_comment;
            return one(Tok::Slash);
        case '"': return one(Tok::Quote);
        case '\'': return one(Tok::SingleQuote);
        case '{': return one(Tok::LBrace);
        case '}': return one(Tok::RBrace);
        case '[': return one(Tok::LBracket);
        case ']': return one(Tok::RBracket);
        case '(': return one(Tok::LParen);
        case ')': return one(Tok::RParen);
        case ',': return one(Tok::Comma);
        case ':': return one(Tok::Colon);
        case '?': return one(Tok::Question);
        case '+': return one(Tok::Plus);
        case '-': return one(Tok::Minus);
        case '*': return one(Tok::Star);
        case '.':
            if (at(p + 1) == '.' && at(p + 2) == '.') return one(Tok::Ellipsis, 3);
            return one(Tok::Dot);
        case '=':
            if (at(p + 1) == '=') return one(Tok::Equal, 2);
            return one_or_two('>', Tok::FatArrow, Tok::Assign);
        case '!': return one_or_two('=', Tok::NotEqual, Tok::Bang);
        case '>': return one_or_two('=', Tok::GreaterEqual, Tok::Greater);
        case '<':
            if (at(p + 1) == '=') return one(Tok::LessEqual, 2);
            if (at(p + 1) == '<') {
                std::uint32_t name = p + 2 + (at(p + 2) == '-' ? 1 : 0);
                std::uint32_t len = identifier_length(src_, name);
                if (len == 0) return one(Tok::HeredocNoName, 2);
                std::uint32_t e = name + len;
                if (at(e) == '\n') return one(Tok::Heredoc, e + 1 - b);
                if (at(e) == '\r' && at(e + 1) == '\n') return one(Tok::Heredoc, e + 2 - b);
                pos_ = e;
                return {Tok::HeredocNoNewline, e, e};
            }
            return one(Tok::Less);
        case '&': return one_or_two('&', Tok::And, Tok::SingleAmpersand);
        case '|': return one_or_two('|', Tok::Or, Tok::SinglePipe);
        case '%': return one_or_two('{', Tok::TemplateOutside, Tok::Percent);
        case '$': return one_or_two('{', Tok::TemplateOutside, Tok::BadChar);
        case '~': return one_or_two('}', Tok::StripClose, Tok::Tilde);
        default: break;
    }
    if (has(c, c_digit)) {
        while (p < n && has(src_[p], c_digit)) ++p;
        if (at(p) == '.' && has(at(p + 1), c_digit)) {
            p += 2;
            while (p < n && has(src_[p], c_digit)) ++p;
        }
        if (at(p) == 'e' || at(p) == 'E') {
            std::uint32_t q = p + 1;
            if (at(q) == '+' || at(q) == '-') ++q;
            if (has(at(q), c_digit)) {
                p = q;
                while (p < n && has(src_[p], c_digit)) ++p;
            }
        }
        pos_ = p;
        return {Tok::Number, b, p};
    }
    if (static_cast<unsigned char>(c) < 0x80 && !has(c, c_ident_start)) return one(Tok::BadChar);
    return identifier_or_bad(b);
}

LiteralScan scan_quoted_literal(std::string_view s, std::uint32_t pos) {
    const std::uint32_t n = static_cast<std::uint32_t>(s.size());
    std::uint32_t p = pos;
    bool escaped = false;
    for (;;) {
        while (p < n && !has(s[p], c_quoted_special)) ++p;
        if (p >= n) return {n, LiteralStop::EndOfInput, escaped};
        switch (s[p]) {
            case '"': return {p, LiteralStop::Quote, escaped};
            case '\n': return {p, LiteralStop::LineBreak, escaped};
            case '\r':
                if (p + 1 < n && s[p + 1] == '\n') return {p, LiteralStop::LineBreak, escaped};
                ++p;
                break;
            case '$':
            case '%':
                if (opens_template(s, p, escaped)) return {p, template_stop(s[p]), escaped};
                break;
            default: {  // backslash
                if (p + 1 >= n) return {n, LiteralStop::EndOfInput, escaped};
                char e = s[p + 1];
                if (e == 'n' || e == 'r' || e == 't' || e == '"' || e == '\\') {
                    escaped = true;
                    p += 2;
                    break;
                }
                if (e != 'u' && e != 'U') return {p, LiteralStop::BadEscape, escaped};
                std::uint32_t digits = e == 'u' ? 4 : 8;
                std::uint32_t value = 0;
                for (std::uint32_t i = 0; i < digits; ++i) {
                    int h = p + 2 + i < n ? hex_value(s[p + 2 + i]) : -1;
                    if (h < 0) return {p, LiteralStop::BadHexEscape, escaped};
                    value = value << 4 | static_cast<std::uint32_t>(h);
                }
                if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
                    return {p, LiteralStop::BadCodePoint, escaped};
                escaped = true;
                p += 2 + digits;
                break;
            }
        }
    }
}

LiteralScan scan_heredoc_literal(std::string_view s, std::uint32_t pos, bool line_start, std::string_view marker,
                                 std::uint32_t& min_indent) {
    const std::uint32_t n = static_cast<std::uint32_t>(s.size());
    const std::uint32_t m = static_cast<std::uint32_t>(marker.size());
    std::uint32_t p = pos;
    bool escaped = false;
    for (;;) {
        if (line_start) {
            line_start = false;
            std::uint32_t q = p;
            while (q < n && (s[q] == ' ' || s[q] == '\t')) ++q;
            if (q + m <= n && s.compare(q, m, marker) == 0) {
                std::uint32_t e = q + m;
                if (e == n || s[e] == '\n' || (s[e] == '\r' && e + 1 < n && s[e + 1] == '\n'))
                    return {p, LiteralStop::CloseMarker, escaped, e};
            }
            if (q >= n) return {n, LiteralStop::EndOfInput, escaped};
            bool blank = s[q] == '\n' || (s[q] == '\r' && q + 1 < n && s[q + 1] == '\n');
            if (!blank && q - p < min_indent) min_indent = q - p;
            p = q;
        }
        while (p < n && !has(s[p], c_heredoc_special)) ++p;
        if (p >= n) return {n, LiteralStop::EndOfInput, escaped};
        if (s[p] == '\n') {
            ++p;
            line_start = true;
            continue;
        }
        if (opens_template(s, p, escaped)) return {p, template_stop(s[p]), escaped};
    }
}

}  // namespace venmora::hcl
