// Syntax error texts and their six-line rendering. Every message is
// ["invalid " construct "; "] ("expected " alternatives | "unexpected token") ["; " cause].
#include "hcl/diagnostic.hpp"

namespace venmora::hcl {
namespace {

std::string_view construct_name(Construct c) {
    switch (c) {
        case Construct::None: return {};
        case Construct::AttributeOrBlock: return "attribute or block definition";
        case Construct::Attribute: return "attribute";
        case Construct::Block: return "block definition";
        case Construct::BlockLabel: return "block label";
        case Construct::Expression: return "expression";
        case Construct::Tuple: return "tuple";
        case Construct::Object: return "object";
        case Construct::Call: return "function call";
        case Construct::Index: return "index";
        case Construct::AttributeAccess: return "attribute access";
        case Construct::Conditional: return "conditional expression";
        case Construct::For: return "for expression";
        case Construct::String: return "string";
        case Construct::EscapeSequence: return "escape sequence";
        case Construct::Interpolation: return "template interpolation";
        case Construct::Directive: return "template directive";
        case Construct::Heredoc: return "heredoc";
        case Construct::Comment: return "comment";
        case Construct::Character: return "character";
        case Construct::Operator: return "operator";
        case Construct::StripMarker: return "strip marker";
        case Construct::TemplateSequence: return "template sequence";
    }
    return {};
}

std::string_view alt_name(Alt a) {
    switch (a) {
        case Alt::Attribute: return "attribute";
        case Alt::Block: return "block";
        case Alt::Newline: return "newline";
        case Alt::Identifier: return "identifier";
        case Alt::Number: return "number";
        case Alt::String: return "string";
        case Alt::Assign: return "`=`";
        case Alt::Colon: return "`:`";
        case Alt::Comma: return "`,`";
        case Alt::Ellipsis: return "`...`";
        case Alt::FatArrow: return "`=>`";
        case Alt::LParen: return "`(`";
        case Alt::RParen: return "`)`";
        case Alt::LBracket: return "`[`";
        case Alt::RBracket: return "`]`";
        case Alt::LBrace: return "`{`";
        case Alt::RBrace: return "`}`";
        case Alt::Star: return "`*`";
        case Alt::Quote: return "`\"`";
        case Alt::KeywordIn: return "`in`";
        case Alt::KeywordIf: return "`if`";
        case Alt::KeywordFor: return "`for`";
        case Alt::KeywordElse: return "`else`";
        case Alt::KeywordEndif: return "`endif`";
        case Alt::KeywordEndfor: return "`endfor`";
        case Alt::ElseDirective: return "`%{ else }`";
        case Alt::EndifDirective: return "`%{ endif }`";
        case Alt::EndforDirective: return "`%{ endfor }`";
        case Alt::CommentEnd: return "`*/`";
        case Alt::AndAnd: return "`&&`";
        case Alt::OrOr: return "`||`";
        case Alt::EscapeLetter: return "`n`, `r`, `t`, `\"`, `\\`, `u` or `U` after `\\`";
        case Alt::HexDigits: return "hexadecimal digits";
        case Alt::UnicodeScalar: return "a Unicode scalar value";
        case Alt::ClosingMarker: return "closing marker";
        case Alt::UniqueKey: return "unique attribute key";
    }
    return {};
}

std::string_view cause_text(Cause c) {
    switch (c) {
        case Cause::None: return {};
        case Cause::Redefined: return "found redefined attribute";
        case Cause::NestingTooDeep: return "nesting too deep";
        case Cause::OneLineBlockClose: return "a single-line block must close right after its one attribute";
        case Cause::OneLineNestedBlock: return "a single-line block cannot contain a block";
        case Cause::LineBreakInString: return "a quoted string cannot span lines";
        case Cause::NeverClosed: return "it is never closed";
        case Cause::BlockNeverClosed: return "this block is never closed";
        case Cause::LegacyIndexWhole: return "an index after `.` must be a whole number";
        case Cause::LabelTemplate: return "a block label cannot hold interpolations or directives";
        case Cause::SingleQuotes: return "strings use double quotes";
        case Cause::ByteOrderMark: return "a byte order mark is not allowed";
        case Cause::InvalidUtf8: return "invalid UTF-8";
        case Cause::TemplateOutside: return "`${` and `%{` belong inside strings and heredocs";
        case Cause::InputTooLarge: return "input too large";
    }
    return {};
}

}  // namespace

std::string failure_message(const Failure& f) {
    std::string m;
    if (std::string_view c = construct_name(f.construct); !c.empty()) {
        m += "invalid ";
        m += c;
        m += "; ";
    }
    if (f.alt_count == 0) {
        m += "unexpected token";
    } else {
        m += "expected ";
        for (std::uint8_t i = 0; i < f.alt_count; ++i) {
            if (i > 0) m += i + 1 == f.alt_count ? " or " : ", ";
            m += alt_name(f.alts[i]);
        }
    }
    if (std::string_view why = cause_text(f.cause); !why.empty()) {
        m += "; ";
        m += why;
    }
    return m;
}

SyntaxError make_syntax_error(std::string_view src, const Failure& f) {
    std::size_t at = f.offset < src.size() ? f.offset : src.size();
    // At the very end, point just past the last line's text rather than at an empty
    // line after the final line break.
    if (at == src.size() && at > 0 && src[at - 1] == '\n') {
        --at;
        if (at > 0 && src[at - 1] == '\r') --at;
    }
    std::size_t line_start = 0;
    std::uint32_t line = 1;
    for (std::size_t i = src.find('\n'); i != std::string_view::npos && i < at; i = src.find('\n', i + 1)) {
        ++line;
        line_start = i + 1;
    }
    std::size_t line_end = src.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = src.size();
    std::uint32_t column = 1;
    for (std::size_t i = line_start; i < at; ++i)
        if ((static_cast<unsigned char>(src[i]) & 0xC0) != 0x80) ++column;
    SyntaxError e;
    e.line = line;
    e.column = column;
    e.line_text = std::string(src.substr(line_start, line_end - line_start));
    e.message = failure_message(f);
    return e;
}

std::string SyntaxError::render() const {
    std::string n = std::to_string(line);
    std::string pad(n.size(), ' ');
    std::string r;
    r += pad + "--> HCL parse error in line " + n + ", column " + std::to_string(column) + "\n";
    r += pad + " |\n";
    r += n + " | " + line_text + "\n";
    r += pad + " | " + std::string(column > 0 ? column - 1 : 0, ' ') + "^---\n";
    r += pad + " |\n";
    r += pad + " = " + message;
    return r;
}

}  // namespace venmora::hcl
