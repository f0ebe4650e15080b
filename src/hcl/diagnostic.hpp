// The parser's first failure as plain values (offset, construct, alternatives, cause);
// the texts for them and the SyntaxError built from them live in diagnostic.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "hcl/parser.hpp"

namespace venmora::hcl {

enum class Construct : std::uint8_t {
    None,
    AttributeOrBlock,
    Attribute,
    Block,
    BlockLabel,
    Expression,
    Tuple,
    Object,
    Call,
    Index,
    AttributeAccess,
    Conditional,
    For,
    String,
    EscapeSequence,
    Interpolation,
    Directive,
    Heredoc,
    Comment,
    Character,
    Operator,
    StripMarker,
    TemplateSequence,
};

enum class Alt : std::uint8_t {
    Attribute,
    Block,
    Newline,
    Identifier,
    Number,
    String,
    Assign,
    Colon,
    Comma,
    Ellipsis,
    FatArrow,
    LParen,
    RParen,
    LBracket,
    RBracket,
    LBrace,
    RBrace,
    Star,
    Quote,
    KeywordIn,
    KeywordIf,
    KeywordFor,
    KeywordElse,
    KeywordEndif,
    KeywordEndfor,
    ElseDirective,
    EndifDirective,
    EndforDirective,
    CommentEnd,
    AndAnd,
    OrOr,
    EscapeLetter,
    HexDigits,
    UnicodeScalar,
    ClosingMarker,
    UniqueKey,
};

enum class Cause : std::uint8_t {
    None,
    Redefined,
    NestingTooDeep,
    OneLineBlockClose,
    OneLineNestedBlock,
    LineBreakInString,
    NeverClosed,
    BlockNeverClosed,
    LegacyIndexWhole,
    LabelTemplate,
    SingleQuotes,
    ByteOrderMark,
    InvalidUtf8,
    TemplateOutside,
    InputTooLarge,
};

struct Failure {
    std::uint32_t offset = 0;
    Construct construct = Construct::None;
    std::uint8_t alt_count = 0;
    std::array<Alt, 7> alts{};
    Cause cause = Cause::None;

    Failure() = default;
    Failure(std::uint32_t at, Construct c, std::initializer_list<Alt> a, Cause why = Cause::None)
        : offset(at), construct(c), cause(why) {
        for (Alt x : a)
            if (alt_count < alts.size()) alts[alt_count++] = x;
    }
};

std::string failure_message(const Failure& f);
SyntaxError make_syntax_error(std::string_view source, const Failure& f);

}  // namespace venmora::hcl
