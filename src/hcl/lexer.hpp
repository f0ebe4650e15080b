// Tokens of the HCL native syntax. The parser pulls one token at a time and switches to
// the template scanners itself after `"`, `<<EOT`, `}` of an interpolation and so on.
// Common mistakes (single quotes, `&`, a stray `${`) come back as tokens of their own.
#pragma once

#include <cstdint>
#include <string_view>

namespace venmora::hcl {

enum class Tok : std::uint8_t {
    Eof,
    Newline,  // also a line comment, which ends at its line break
    Ident,
    Number,
    Quote,    // opening `"`
    Heredoc,  // `<<EOT` or `<<-EOT` with the line break after it
    LBrace,
    RBrace,
    LBracket,
    RBracket,
    LParen,
    RParen,
    Comma,
    Dot,
    Ellipsis,
    Colon,
    Question,
    Assign,
    FatArrow,
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    And,
    Or,
    Bang,
    StripClose,  // `~}`
    // Lexical errors: the parser reports any of these where it meets them.
    BadChar,
    BadUtf8,
    ByteOrderMark,
    SingleQuote,
    SingleAmpersand,
    SinglePipe,
    Tilde,
    TemplateOutside,   // `${` or `%{` outside a template
    OpenComment,       // `/*` without `*/`
    HeredocNoName,     // `<<` without an identifier
    HeredocNoNewline,  // `<<EOT` followed by more text on its line
};

struct Token {
    Tok kind;
    std::uint32_t begin;
    std::uint32_t end;
};

class Lexer {
public:
    explicit Lexer(std::string_view src) : src_(src) {}

    // Scans the next token from the current position; spaces, tabs and `/* */` are skipped.
    Token next();

    void set_pos(std::uint32_t p) { pos_ = p; }

private:
    Token identifier_or_bad(std::uint32_t begin);

    std::string_view src_;
    std::uint32_t pos_ = 0;
};

// Length of the identifier starting at `pos`, 0 if none starts there.
std::uint32_t identifier_length(std::string_view src, std::uint32_t pos);

// Template literal scanning. A scan covers one run of literal text and stops at the
// first thing that is not literal text; `end` is where that thing begins.
enum class LiteralStop : std::uint8_t {
    Quote,          // closing `"`
    Interpolation,  // `${`
    Directive,      // `%{`
    LineBreak,      // quoted only: a line break inside the string
    EndOfInput,
    BadEscape,     // quoted only: `\` not followed by a known escape
    BadHexEscape,  // `\u` / `\U` without enough hexadecimal digits
    BadCodePoint,  // `\u` / `\U` naming a surrogate or a value above U+10FFFF
    CloseMarker,   // heredoc only: the closing line; `end` is that line's start
};

struct LiteralScan {
    std::uint32_t end;
    LiteralStop stop;
    bool escaped;                    // the run holds escapes, so its text must be decoded
    std::uint32_t after_marker = 0;  // CloseMarker: offset just past the marker name
};

LiteralScan scan_quoted_literal(std::string_view src, std::uint32_t pos);

// `line_start`: `pos` is the first byte of a heredoc line. `min_indent` is lowered to
// the leading blanks of every line that is not blank.
LiteralScan scan_heredoc_literal(std::string_view src, std::uint32_t pos, bool line_start, std::string_view marker,
                                 std::uint32_t& min_indent);

}  // namespace venmora::hcl
