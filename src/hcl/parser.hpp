// Public entry of the HCL native-syntax library: parse a file into a Document, print an
// expression back as HCL text, and render syntax errors for people.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "hcl/ast.hpp"

namespace venmora::hcl {

// The first syntax error in a file. `column` counts Unicode code points from the
// start of the line, 1-based; a tab counts as one. `line_text` is the offending line
// without its line feed: in a CRLF file it ends with the carriage return.
struct SyntaxError {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::string line_text;
    std::string message;

    // Six lines, no trailing newline:
    //    --> HCL parse error in line N, column C
    //     |
    //   N | <line_text>
    //     | <C-1 blanks>^---
    //     |
    //     = <message>
    std::string render() const;
};

// A parsed file. It holds views into the source passed to parse(): the caller keeps
// that text alive (and unchanged) as long as the Document is used. The tree takes about
// three times the source size for typical files; memory is linear in the input.
class Document {
public:
    const Body& body() const { return body_; }
    std::string_view source() const { return source_; }
    // Bytes held by the tree's arena.
    std::size_t memory_used() const { return arena_.bytes_reserved(); }

private:
    friend std::expected<Document, SyntaxError> parse(std::string_view source);
    Arena arena_;
    Body body_;
    std::string_view source_;
};

// Nesting of blocks, expressions and templates together is limited to this depth; a
// deeper input is a syntax error ("nesting too deep").
inline constexpr unsigned max_nesting = 256;

std::expected<Document, SyntaxError> parse(std::string_view source);

// Appends `e` as HCL text in a formatter's default layout: single blanks around binary
// operators, `a ? b : c`, `f(a, b...)`, `[a, b]`, `{ a = 1, b = 2 }`, references as
// names joined by "." without blanks, strings between double quotes with escapes,
// heredocs as heredocs (followed by a line break), parentheses where written.
// Parsing the printed text gives a tree that same_model() finds equal.
void print_expression(const Expression& e, std::string& out);

}  // namespace venmora::hcl
