// Recursive-descent parser for HCL native syntax: bodies, blocks and expressions (the
// templates inside strings and heredocs are read by template_parser.cpp). Recursion
// follows nesting only, and nesting is counted (max_nesting); sequences of operators,
// unary signs and traversal steps are built in loops. Lists are gathered on scratch
// stacks and copied into the arena once complete, so parsing allocates only arena
// chunks and scratch growth. Steps used only in this file are `inline`, so that the
// compiler may fold the hot ones into their callers.
#include <algorithm>
#include <memory>
#include <unordered_set>

#include "hcl/parser_impl.hpp"

namespace venmora::hcl {

namespace {

struct BinaryLevel {
    BinaryOp op;
    int level;  // 0: not a binary operator
};

BinaryLevel binary_level(Tok t) {
    switch (t) {
        case Tok::Or: return {BinaryOp::Or, 1};
        case Tok::And: return {BinaryOp::And, 2};
        case Tok::Equal: return {BinaryOp::Equal, 3};
        case Tok::NotEqual: return {BinaryOp::NotEqual, 3};
        case Tok::Less: return {BinaryOp::Less, 4};
        case Tok::LessEqual: return {BinaryOp::LessEqual, 4};
        case Tok::Greater: return {BinaryOp::Greater, 4};
        case Tok::GreaterEqual: return {BinaryOp::GreaterEqual, 4};
        case Tok::Plus: return {BinaryOp::Add, 5};
        case Tok::Minus: return {BinaryOp::Subtract, 5};
        case Tok::Star: return {BinaryOp::Multiply, 6};
        case Tok::Slash: return {BinaryOp::Divide, 6};
        case Tok::Percent: return {BinaryOp::Modulo, 6};
        default: return {BinaryOp::Or, 0};
    }
}

}  // namespace

// The current token is not one of `alts`. A token that is itself a lexical error
// is reported as that error instead.
Failed Parser::fail_token(Construct c, std::initializer_list<Alt> alts, Cause why) {
    const std::uint32_t at = tok_.begin;
    switch (tok_.kind) {
        case Tok::BadChar: return fail({at, Construct::Character, {}});
        case Tok::BadUtf8: return fail({at, Construct::Character, {}, Cause::InvalidUtf8});
        case Tok::ByteOrderMark: return fail({at, Construct::Character, {}, Cause::ByteOrderMark});
        case Tok::SingleQuote: return fail({at, Construct::Character, {}, Cause::SingleQuotes});
        case Tok::SingleAmpersand: return fail({at, Construct::Operator, {Alt::AndAnd}});
        case Tok::SinglePipe: return fail({at, Construct::Operator, {Alt::OrOr}});
        case Tok::Tilde: return fail({at, Construct::StripMarker, {Alt::RBrace}});
        case Tok::TemplateOutside: return fail({at, Construct::TemplateSequence, {}, Cause::TemplateOutside});
        case Tok::OpenComment: return fail({at, Construct::Comment, {Alt::CommentEnd}, Cause::NeverClosed});
        case Tok::HeredocNoName: return fail({at, Construct::Heredoc, {Alt::Identifier}});
        case Tok::HeredocNoNewline: return fail({at, Construct::Heredoc, {Alt::Newline}});
        default: return fail({at, c, alts, why});
    }
}

// `open_brace` is the offset of the block's `{`, or top_level for the file.
bool Parser::parse_body(std::uint32_t open_brace, Body& out) {
    const bool nested = open_brace != top_level;
    const std::size_t mark = structs_.size();
    std::size_t attributes = 0;
    std::unique_ptr<std::unordered_set<std::string_view>> keys;  // only for large bodies
    for (;;) {
        skip_newline_tokens();
        if (tok_.kind == Tok::Eof) {
            if (nested) return fail({open_brace, Construct::Block, {Alt::RBrace}, Cause::BlockNeverClosed});
            break;
        }
        if (tok_.kind == Tok::RBrace && nested) break;
        if (tok_.kind != Tok::Ident) {
            if (nested) return fail_token(Construct::None, {Alt::Attribute, Alt::Block, Alt::RBrace});
            return fail_token(Construct::None, {Alt::Attribute, Alt::Block});
        }
        const Token name = tok_;
        advance();
        if (tok_.kind != Tok::Assign) {
            if (!parse_block(name)) return false;
            continue;
        }
        const std::string_view key = text(name);
        bool redefined = false;
        if (keys) {
            redefined = !keys->insert(key).second;
        } else {
            for (std::size_t i = mark; i < structs_.size() && !redefined; ++i)
                redefined = !structs_[i].is_block() && structs_[i].attribute().key == key;
            if (!redefined && attributes + 1 > 16) {
                keys = std::make_unique<std::unordered_set<std::string_view>>();
                for (std::size_t i = mark; i < structs_.size(); ++i)
                    if (!structs_[i].is_block()) keys->insert(structs_[i].attribute().key);
                keys->insert(key);
            }
        }
        if (redefined) return fail({name.begin, Construct::Attribute, {Alt::UniqueKey}, Cause::Redefined});
        const Attribute* a = parse_attribute(name);
        if (!a) return false;
        if (!is_line_end()) return fail_token(Construct::Attribute, {Alt::Newline});
        structs_.push_back(Structure(a));
        ++attributes;
    }
    out.structures = take(structs_, mark);
    return true;
}

// The type name is consumed; the current token follows it.
inline bool Parser::parse_block(const Token& type) {
    const std::size_t mark = labels_.size();
    for (;;) {
        if (tok_.kind == Tok::LBrace) break;
        if (tok_.kind == Tok::Ident) {
            labels_.push_back(text(tok_));
            advance();
        } else if (tok_.kind == Tok::Quote) {
            if (!parse_label()) return false;
        } else if (labels_.size() == mark) {
            return fail_token(Construct::AttributeOrBlock, {Alt::Assign, Alt::Identifier, Alt::String, Alt::LBrace});
        } else {
            return fail_token(Construct::Block, {Alt::Identifier, Alt::String, Alt::LBrace});
        }
    }
    Depth depth(*this);
    if (!depth.ok) return fail_deep(tok_.begin);
    Block* b = arena_.create<Block>();
    b->type = text(type);
    b->begin = type.begin;
    b->labels = take(labels_, mark);
    const std::uint32_t open_brace = tok_.begin;
    advance();
    if (tok_.kind == Tok::Newline || tok_.kind == Tok::Eof) {
        if (!parse_body(open_brace, b->body)) return false;
    } else if (tok_.kind == Tok::Ident) {
        const Token name = tok_;
        advance();
        // A label or `{` after the name: the author wrote a nested block.
        if (tok_.kind == Tok::Ident || tok_.kind == Tok::Quote || tok_.kind == Tok::LBrace)
            return fail(
                {name.begin, Construct::Block, {Alt::Newline, Alt::Attribute, Alt::RBrace}, Cause::OneLineNestedBlock});
        if (tok_.kind != Tok::Assign) return fail_token(Construct::Attribute, {Alt::Assign});
        const Attribute* a = parse_attribute(name);
        if (!a) return false;
        if (tok_.kind != Tok::RBrace) return fail_token(Construct::Block, {Alt::RBrace}, Cause::OneLineBlockClose);
        Structure s(a);
        b->body.structures = arena_.copy(std::span<const Structure>(&s, 1));
    } else if (tok_.kind != Tok::RBrace) {
        return fail_token(Construct::Block, {Alt::Newline, Alt::Attribute, Alt::RBrace});
    }
    advance();  // past `}`
    if (!is_line_end()) return fail_token(Construct::Block, {Alt::Newline});
    structs_.push_back(Structure(b));
    return true;
}

// The current token is the `=` after `name`; the token after the value is left current.
inline const Attribute* Parser::parse_attribute(const Token& name) {
    advance();
    const Expression* value = parse_expression();
    if (!value) return nullptr;
    Attribute* a = arena_.create<Attribute>();
    a->key = text(name);
    a->value = value;
    a->begin = name.begin;
    return a;
}

inline bool Parser::parse_label() {
    const std::uint32_t begin = tok_.end;
    LiteralScan s = scan_quoted_literal(src_, begin);
    if (s.stop == LiteralStop::Interpolation || s.stop == LiteralStop::Directive)
        return fail({s.end, Construct::BlockLabel, {}, Cause::LabelTemplate});
    if (s.stop != LiteralStop::Quote) return fail_literal(s, nullptr);
    std::string_view raw = src_.substr(begin, s.end - begin);
    labels_.push_back(s.escaped ? decode_quoted(raw) : raw);
    resume_at(s.end + 1);
    return true;
}

// Precedence climbing: recursion goes at most one level per precedence level.
const Expression* Parser::parse_binary(int min_level) {
    const Expression* lhs = parse_unary();
    while (lhs) {
        BinaryLevel b = binary_level(tok_.kind);
        if (b.level == 0 || b.level < min_level) break;
        advance();
        const Expression* rhs = parse_binary(b.level + 1);
        if (!rhs) return nullptr;
        auto* e = node<BinaryExpr>(lhs->begin, rhs->end);
        e->op = b.op;
        e->lhs = lhs;
        e->rhs = rhs;
        lhs = e;
    }
    return lhs;
}

inline const Expression* Parser::parse_unary() {
    const std::size_t mark = unary_.size();
    while (tok_.kind == Tok::Minus || tok_.kind == Tok::Bang) {
        unary_.push_back({tok_.kind == Tok::Minus ? UnaryOp::Negate : UnaryOp::Not, tok_.begin});
        advance();
    }
    const Expression* e = parse_postfix();
    if (!e) return nullptr;
    while (unary_.size() > mark) {
        auto [op, begin] = unary_.back();
        unary_.pop_back();
        auto* u = node<UnaryExpr>(begin, e->end);
        u->op = op;
        u->operand = e;
        e = u;
    }
    return e;
}

inline const Expression* Parser::parse_postfix() {
    const Expression* base = parse_primary();
    if (!base) return nullptr;
    const std::size_t mark = steps_.size();
    for (;;) {
        if (tok_.kind == Tok::Dot) {
            advance();
            if (tok_.kind == Tok::Ident) {
                steps_.push_back({StepKind::Attribute, text(tok_), nullptr});
            } else if (tok_.kind == Tok::Star) {
                steps_.push_back({StepKind::AttributeSplat, {}, nullptr});
            } else if (tok_.kind == Tok::Number) {
                std::string_view digits = text(tok_);
                if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    return fail_token(Construct::AttributeAccess, {Alt::Identifier, Alt::Number, Alt::Star},
                                      Cause::LegacyIndexWhole);
                steps_.push_back({StepKind::LegacyIndex, digits, nullptr});
            } else {
                return fail_token(Construct::AttributeAccess, {Alt::Identifier, Alt::Number, Alt::Star});
            }
            advance();
        } else if (tok_.kind == Tok::LBracket) {
            {
                NewlineMode mode(*this, true);
                advance();
                if (tok_.kind == Tok::Star) {
                    advance();
                    steps_.push_back({StepKind::FullSplat, {}, nullptr});
                } else {
                    const Expression* index = parse_expression();
                    if (!index) return nullptr;
                    steps_.push_back({StepKind::Index, {}, index});
                }
                if (tok_.kind != Tok::RBracket) return fail_token(Construct::Index, {Alt::RBracket});
            }
            advance();
        } else {
            break;
        }
    }
    if (steps_.size() == mark) return base;
    auto* t = node<TraversalExpr>(base->begin, prev_end_);
    t->base = base;
    t->steps = take(steps_, mark);
    return t;
}

inline const Expression* Parser::parse_primary() {
    const Token t = tok_;
    switch (t.kind) {
        case Tok::Number: {
            advance();
            auto* n = node<LiteralExpr>(t.begin, t.end);
            n->literal = LiteralKind::Number;
            n->text = text(t);
            return n;
        }
        case Tok::Ident: return parse_identifier();
        case Tok::Quote: return parse_quoted();
        case Tok::Heredoc: return parse_heredoc();
        case Tok::LBracket: return parse_tuple();
        case Tok::LBrace: return parse_object();
        case Tok::LParen: {
            const Expression* inner;
            {
                NewlineMode mode(*this, true);
                advance();
                inner = parse_expression();
                if (!inner) return nullptr;
                if (tok_.kind != Tok::RParen) return fail_token(Construct::Expression, {Alt::RParen});
            }
            advance();
            auto* p = node<ParenExpr>(t.begin, prev_end_);
            p->inner = inner;
            return p;
        }
        default:
            return fail_token(Construct::Expression,
                              {Alt::Number, Alt::String, Alt::Identifier, Alt::LParen, Alt::LBracket, Alt::LBrace});
    }
}

inline const Expression* Parser::parse_identifier() {
    const Token t = tok_;
    // A namespaced function name, `provider::aws::arn_parse`, is written without blanks.
    std::uint32_t name_end = t.end;
    while (name_end + 2 < src_.size() && src_[name_end] == ':' && src_[name_end + 1] == ':') {
        std::uint32_t len = identifier_length(src_, name_end + 2);
        if (len == 0) break;
        name_end += 2 + len;
    }
    const bool namespaced = name_end != t.end;
    if (namespaced) resume_at(name_end);
    else advance();
    const std::string_view name = src_.substr(t.begin, name_end - t.begin);
    if (tok_.kind == Tok::LParen) return parse_call(t.begin, name);
    if (namespaced) return fail_token(Construct::Call, {Alt::LParen});
    if (name == "true" || name == "false" || name == "null") {
        auto* n = node<LiteralExpr>(t.begin, t.end);
        n->literal = name == "true" ? LiteralKind::True : name == "false" ? LiteralKind::False : LiteralKind::Null;
        n->text = name;
        return n;
    }
    auto* v = node<VariableExpr>(t.begin, t.end);
    v->name = name;
    return v;
}

inline const Expression* Parser::parse_call(std::uint32_t begin, std::string_view name) {
    const std::size_t mark = exprs_.size();
    bool expand = false;
    {
        NewlineMode mode(*this, true);
        advance();
        while (tok_.kind != Tok::RParen) {
            const Expression* arg = parse_expression();
            if (!arg) return nullptr;
            exprs_.push_back(arg);
            if (tok_.kind == Tok::Comma) {
                advance();
            } else if (tok_.kind == Tok::Ellipsis) {
                expand = true;
                advance();
                if (tok_.kind != Tok::RParen) return fail_token(Construct::Call, {Alt::RParen});
            } else if (tok_.kind != Tok::RParen) {
                return fail_token(Construct::Call, {Alt::Comma, Alt::Ellipsis, Alt::RParen});
            }
        }
    }
    advance();
    auto* c = node<CallExpr>(begin, prev_end_);
    c->name = name;
    c->args = take(exprs_, mark);
    c->expand_final = expand;
    return c;
}

inline const Expression* Parser::parse_tuple() {
    const std::uint32_t begin = tok_.begin;
    const std::size_t mark = exprs_.size();
    ForExpr* f = nullptr;
    {
        NewlineMode mode(*this, true);
        advance();
        if (is_keyword(src_, tok_, "for")) {
            if (!(f = parse_for(begin, false))) return nullptr;
        } else {
            while (tok_.kind != Tok::RBracket) {
                const Expression* item = parse_expression();
                if (!item) return nullptr;
                exprs_.push_back(item);
                if (tok_.kind == Tok::Comma) advance();
                else if (tok_.kind != Tok::RBracket) return fail_token(Construct::Tuple, {Alt::Comma, Alt::RBracket});
            }
        }
    }
    advance();
    if (f) {
        f->end = prev_end_;
        return f;
    }
    auto* t = node<TupleExpr>(begin, prev_end_);
    t->items = take(exprs_, mark);
    return t;
}

inline const Expression* Parser::parse_object() {
    const std::uint32_t begin = tok_.begin;
    const std::size_t mark = items_.size();
    ForExpr* f = nullptr;
    {
        NewlineMode mode(*this, false);
        advance();
        skip_newline_tokens();
        if (is_keyword(src_, tok_, "for")) {
            skip_newlines_ = true;  // restored with the enclosing mode by `mode`
            if (!(f = parse_for(begin, true))) return nullptr;
        } else if (!parse_object_items()) {
            return nullptr;
        }
    }
    advance();
    if (f) {
        f->end = prev_end_;
        return f;
    }
    auto* o = node<ObjectExpr>(begin, prev_end_);
    o->items = take(items_, mark);
    return o;
}

// Elements are separated by a comma, line breaks, or both.
inline bool Parser::parse_object_items() {
    for (;;) {
        skip_newline_tokens();
        if (tok_.kind == Tok::RBrace) return true;
        const Expression* key = parse_expression();
        if (!key) return false;
        if (tok_.kind != Tok::Assign && tok_.kind != Tok::Colon)
            return fail_token(Construct::Object, {Alt::Assign, Alt::Colon});
        advance();
        const Expression* value = parse_expression();
        if (!value) return false;
        items_.push_back({key, value});
        bool separated = false;
        if (tok_.kind == Tok::Newline) {
            skip_newline_tokens();
            separated = true;
        }
        if (tok_.kind == Tok::Comma) {
            advance();
            separated = true;
        }
        skip_newline_tokens();
        if (!separated && tok_.kind != Tok::RBrace)
            return fail_token(Construct::Object, {Alt::Comma, Alt::Newline, Alt::RBrace});
    }
}

// The current token is `for`: reads `v in` or `k, v in` (the names of a
// for expression and of a for directive alike) and leaves the token after `in`.
bool Parser::parse_for_names(Construct c, std::string_view& key_var, std::string_view& value_var) {
    advance();
    if (tok_.kind != Tok::Ident) return fail_token(c, {Alt::Identifier});
    value_var = text(tok_);
    advance();
    if (tok_.kind == Tok::Comma) {
        advance();
        if (tok_.kind != Tok::Ident) return fail_token(c, {Alt::Identifier});
        key_var = value_var;
        value_var = text(tok_);
        advance();
        if (!is_keyword(src_, tok_, "in")) return fail_token(c, {Alt::KeywordIn});
    } else if (!is_keyword(src_, tok_, "in")) {
        return fail_token(c, {Alt::Comma, Alt::KeywordIn});
    }
    advance();
    return true;
}

// The current token is `for`; returns with the closing bracket current.
inline ForExpr* Parser::parse_for(std::uint32_t begin, bool object) {
    auto* f = node<ForExpr>(begin, begin);
    f->object = object;
    if (!parse_for_names(Construct::For, f->key_var, f->value_var)) return nullptr;
    if (!(f->collection = parse_expression())) return nullptr;
    if (tok_.kind != Tok::Colon) return fail_token(Construct::For, {Alt::Colon});
    advance();
    const Expression* first = parse_expression();
    if (!first) return nullptr;
    if (object) {
        if (tok_.kind != Tok::FatArrow) return fail_token(Construct::For, {Alt::FatArrow});
        advance();
        f->key = first;
        if (!(f->value = parse_expression())) return nullptr;
        if (tok_.kind == Tok::Ellipsis) {
            f->grouping = true;
            advance();
        }
    } else {
        f->value = first;
    }
    const bool has_if = is_keyword(src_, tok_, "if");
    if (has_if) {
        advance();
        if (!(f->condition = parse_expression())) return nullptr;
    }
    const Tok closer = object ? Tok::RBrace : Tok::RBracket;
    if (tok_.kind == closer) return f;
    const Alt close = object ? Alt::RBrace : Alt::RBracket;
    if (has_if) return fail_token(Construct::For, {close});
    if (object && !f->grouping) return fail_token(Construct::For, {Alt::Ellipsis, Alt::KeywordIf, close});
    return fail_token(Construct::For, {Alt::KeywordIf, close});
}

std::expected<Document, SyntaxError> parse(std::string_view source) {
    if (source.size() > std::numeric_limits<std::uint32_t>::max() - 16)
        return std::unexpected(make_syntax_error(source.substr(0, 0), {0, Construct::None, {}, Cause::InputTooLarge}));
    Document doc;
    doc.source_ = source;
    // Real files need about three times their size; a first chunk of that size usually
    // holds the whole tree.
    doc.arena_.reserve_hint(std::clamp<std::size_t>(3 * source.size(), 1024, std::size_t{1} << 24));
    Parser p(source, doc.arena_);
    if (!p.parse_file(doc.body_)) return std::unexpected(make_syntax_error(source, p.failure()));
    return doc;
}

}  // namespace venmora::hcl
