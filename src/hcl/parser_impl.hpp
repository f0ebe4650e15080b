// The parser's state and steps, shared by the structure and expression parser
// (parser.cpp) and the template parser (template_parser.cpp). Internal to src/hcl.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "hcl/diagnostic.hpp"
#include "hcl/lexer.hpp"
#include "hcl/parser.hpp"

namespace venmora::hcl {

inline bool is_keyword(std::string_view src, const Token& t, std::string_view word) {
    return t.kind == Tok::Ident && src.substr(t.begin, t.end - t.begin) == word;
}

// What a failing parse step returns: false from a bool step, null from a node step.
struct Failed {
    operator bool() const { return false; }
    template <class T> operator T*() const { return nullptr; }
};

// The directives that may close the template being read, as a bit set.
enum DirectiveEnd : std::uint8_t { end_template = 0, end_else = 1, end_endif = 2, end_endfor = 4 };

struct EndSeen {
    DirectiveEnd kind = end_template;
    bool strip_left = false;
    bool strip_right = false;
};

struct TemplateContext {
    bool heredoc = false;
    bool flush = false;
    std::string_view marker;
    std::uint32_t content_begin = 0;
    std::uint32_t opener = 0;
    std::uint32_t min_indent = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t after_marker = 0;
};

class Parser {
public:
    Parser(std::string_view src, Arena& arena) : src_(src), lex_(src), arena_(arena) {}

    bool parse_file(Body& out) {
        advance();
        return parse_body(top_level, out);
    }

    const Failure& failure() const { return failure_; }

private:
    // parse_body's `open_brace` for the file's own body.
    static constexpr std::uint32_t top_level = std::numeric_limits<std::uint32_t>::max();

    // Newlines are tokens in bodies and objects, and ignored inside (), [] and
    // template sequences; a guard restores the enclosing mode.
    struct NewlineMode {
        Parser& p;
        bool saved;
        NewlineMode(Parser& parser, bool skip) : p(parser), saved(parser.skip_newlines_) { p.skip_newlines_ = skip; }
        ~NewlineMode() { p.skip_newlines_ = saved; }
    };

    struct Depth {
        Parser& p;
        bool ok;
        explicit Depth(Parser& parser) : p(parser), ok(++parser.depth_ <= max_nesting) {}
        ~Depth() { --p.depth_; }
    };

    void advance() {
        prev_end_ = tok_.end;
        do tok_ = lex_.next();
        while (skip_newlines_ && tok_.kind == Tok::Newline);
    }

    void resume_at(std::uint32_t pos) {
        lex_.set_pos(pos);
        tok_.end = pos;
        advance();
    }

    void skip_newline_tokens() {
        while (tok_.kind == Tok::Newline) tok_ = lex_.next();
    }

    std::string_view text(const Token& t) const { return src_.substr(t.begin, t.end - t.begin); }

    bool is_line_end() const { return tok_.kind == Tok::Newline || tok_.kind == Tok::Eof; }

    Failed fail(const Failure& f) {
        failure_ = f;
        return {};
    }

    Failed fail_token(Construct c, std::initializer_list<Alt> alts, Cause why = Cause::None);
    Failed fail_deep(std::uint32_t at) { return fail({at, Construct::None, {}, Cause::NestingTooDeep}); }

    template <class T> T* node(std::uint32_t begin, std::uint32_t end) {
        T* n = arena_.create<T>();
        n->kind = T::tag;
        n->begin = begin;
        n->end = end;
        return n;
    }

    template <class T> std::span<const T> take(std::vector<T>& v, std::size_t mark) {
        auto s = arena_.copy(std::span<const T>(v.data() + mark, v.size() - mark));
        v.resize(mark);
        return s;
    }

    // Structures and expressions: parser.cpp.
    bool parse_body(std::uint32_t open_brace, Body& out);
    bool parse_block(const Token& type);
    const Attribute* parse_attribute(const Token& name);
    bool parse_label();
    const Expression* parse_expression();
    const Expression* parse_binary(int min_level);
    const Expression* parse_unary();
    const Expression* parse_postfix();
    const Expression* parse_primary();
    const Expression* parse_identifier();
    const Expression* parse_call(std::uint32_t begin, std::string_view name);
    const Expression* parse_tuple();
    const Expression* parse_object();
    bool parse_object_items();
    bool parse_for_names(Construct c, std::string_view& key_var, std::string_view& value_var);
    ForExpr* parse_for(std::uint32_t begin, bool object);

    // Templates: template_parser.cpp.
    std::string_view decode_quoted(std::string_view raw);
    std::string_view decode_heredoc(std::string_view raw, bool line_start, std::uint32_t indent);
    void push_literal(const TemplateContext& t, std::uint32_t begin, std::uint32_t end, bool escaped);
    void flush_parts(std::span<const TemplatePart>& parts, std::uint32_t indent);
    Failed fail_literal(const LiteralScan& s, const TemplateContext* t);
    bool open_sequence(std::uint32_t pos);
    bool close_sequence(Construct c, bool& strip, std::uint32_t& pos);
    bool parse_parts(TemplateContext& t, std::uint32_t& pos, std::uint8_t allowed, EndSeen& end);
    bool parse_directive(TemplateContext& t, std::uint32_t& pos, bool strip_left);
    const Expression* parse_quoted();
    const Expression* parse_heredoc();

    std::string_view src_;
    Lexer lex_;
    Arena& arena_;
    Token tok_{Tok::Eof, 0, 0};
    std::uint32_t prev_end_ = 0;
    bool skip_newlines_ = false;
    unsigned depth_ = 0;
    Failure failure_;

    std::vector<Structure> structs_;
    std::vector<std::string_view> labels_;
    std::vector<const Expression*> exprs_;
    std::vector<ObjectItem> items_;
    std::vector<Step> steps_;
    std::vector<TemplatePart> parts_;
    std::vector<std::pair<UnaryOp, std::uint32_t>> unary_;
};

// Defined here, not in parser.cpp, so that both parsers' calls can inline it: every
// value starts here.
inline const Expression* Parser::parse_expression() {
    Depth depth(*this);
    if (!depth.ok) return fail_deep(tok_.begin);
    const Expression* cond = parse_binary(1);
    if (!cond || tok_.kind != Tok::Question) return cond;
    advance();
    const Expression* then_value = parse_expression();
    if (!then_value) return nullptr;
    if (tok_.kind != Tok::Colon) return fail_token(Construct::Conditional, {Alt::Colon});
    advance();
    const Expression* else_value = parse_expression();
    if (!else_value) return nullptr;
    auto* c = node<ConditionalExpr>(cond->begin, else_value->end);
    c->condition = cond;
    c->then_value = then_value;
    c->else_value = else_value;
    return c;
}

}  // namespace venmora::hcl
