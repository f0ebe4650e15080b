// Recursive-descent parser for HCL native syntax. Recursion follows nesting only, and
// nesting is counted (max_nesting); sequences of operators, unary signs and traversal
// steps are built in loops. Lists are gathered on scratch stacks and copied into the
// arena once complete, so parsing allocates only arena chunks and scratch growth.
#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_set>

#include "hcl/diagnostic.hpp"
#include "hcl/lexer.hpp"
#include "hcl/parser.hpp"

namespace venmora::hcl {

namespace {

// Marks, in `strip`, a raw literal of a `<<-` heredoc that begins a line.
constexpr std::uint8_t starts_line = 0x80;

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

void append_utf8(char*& out, char32_t cp)
{
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_keyword(std::string_view src, const Token& t, std::string_view word)
{
    return t.kind == Tok::Ident && src.substr(t.begin, t.end - t.begin) == word;
}

// What a failing parse step returns: false from a bool step, null from a node step.
struct Failed {
    operator bool() const { return false; }
    template <class T> operator T*() const { return nullptr; }
};

struct BinaryLevel {
    BinaryOp op;
    int level;  // 0: not a binary operator
};

BinaryLevel binary_level(Tok t)
{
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

class Parser {
public:
    Parser(std::string_view src, Arena& arena) : src_(src), lex_(src), arena_(arena) {}

    bool parse_file(Body& out)
    {
        advance();
        return parse_body(false, out);
    }

    const Failure& failure() const { return failure_; }

private:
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

    void advance()
    {
        prev_end_ = tok_.end;
        do
            tok_ = lex_.next();
        while (skip_newlines_ && tok_.kind == Tok::Newline);
    }

    void resume_at(std::uint32_t pos)
    {
        lex_.set_pos(pos);
        tok_.end = pos;
        advance();
    }

    void skip_newline_tokens()
    {
        while (tok_.kind == Tok::Newline)
            tok_ = lex_.next();
    }

    std::string_view text(const Token& t) const { return src_.substr(t.begin, t.end - t.begin); }

    Failed fail(const Failure& f)
    {
        failure_ = f;
        return {};
    }

    // The current token is not one of `alts`. A token that is itself a lexical error
    // is reported as that error instead.
    Failed fail_token(Construct c, std::initializer_list<Alt> alts, Cause why = Cause::None)
    {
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

    Failed fail_deep(std::uint32_t at) { return fail({at, Construct::None, {}, Cause::NestingTooDeep}); }

    template <class T> T* node(std::uint32_t begin, std::uint32_t end)
    {
        T* n = arena_.create<T>();
        n->kind = T::tag;
        n->begin = begin;
        n->end = end;
        return n;
    }

    template <class T> std::span<const T> take(std::vector<T>& v, std::size_t mark)
    {
        auto s = arena_.copy(std::span<const T>(v.data() + mark, v.size() - mark));
        v.resize(mark);
        return s;
    }

    bool is_line_end() const { return tok_.kind == Tok::Newline || tok_.kind == Tok::Eof; }


    bool parse_body(bool nested, Body& out)
    {
        const std::size_t mark = structs_.size();
        std::size_t attributes = 0;
        std::unique_ptr<std::unordered_set<std::string_view>> keys;  // only for large bodies
        for (;;) {
            skip_newline_tokens();
            if (tok_.kind == Tok::Eof) {
                if (nested)
                    return fail_token(Construct::Block, {Alt::RBrace}, Cause::NeverClosed);
                break;
            }
            if (tok_.kind == Tok::RBrace && nested)
                break;
            if (tok_.kind != Tok::Ident) {
                if (nested)
                    return fail_token(Construct::None, {Alt::Attribute, Alt::Block, Alt::RBrace});
                return fail_token(Construct::None, {Alt::Attribute, Alt::Block});
            }
            const Token name = tok_;
            advance();
            if (tok_.kind != Tok::Assign) {
                if (!parse_block(name))
                    return false;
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
                        if (!structs_[i].is_block())
                            keys->insert(structs_[i].attribute().key);
                    keys->insert(key);
                }
            }
            if (redefined)
                return fail({name.begin, Construct::Attribute, {Alt::UniqueKey}, Cause::Redefined});
            advance();
            const Expression* value = parse_expression();
            if (!value)
                return false;
            if (!is_line_end())
                return fail_token(Construct::Attribute, {Alt::Newline});
            Attribute* a = arena_.create<Attribute>();
            a->key = key;
            a->value = value;
            a->begin = name.begin;
            structs_.push_back(Structure(a));
            ++attributes;
        }
        out.structures = take(structs_, mark);
        return true;
    }

    // The type name is consumed; the current token follows it.
    bool parse_block(const Token& type)
    {
        const std::size_t mark = labels_.size();
        for (;;) {
            if (tok_.kind == Tok::LBrace)
                break;
            if (tok_.kind == Tok::Ident) {
                labels_.push_back(text(tok_));
                advance();
            } else if (tok_.kind == Tok::Quote) {
                if (!parse_label())
                    return false;
            } else if (labels_.size() == mark) {
                return fail_token(Construct::AttributeOrBlock, {Alt::Assign, Alt::Identifier, Alt::String, Alt::LBrace});
            } else {
                return fail_token(Construct::Block, {Alt::Identifier, Alt::String, Alt::LBrace});
            }
        }
        Depth depth(*this);
        if (!depth.ok)
            return fail_deep(tok_.begin);
        Block* b = arena_.create<Block>();
        b->type = text(type);
        b->begin = type.begin;
        b->labels = take(labels_, mark);
        advance();
        if (tok_.kind == Tok::Newline) {
            if (!parse_body(true, b->body))
                return false;
        } else if (tok_.kind == Tok::Ident) {
            const Token name = tok_;
            advance();
            if (tok_.kind != Tok::Assign)
                return fail_token(Construct::Block, {Alt::Assign}, Cause::OneLineBlock);
            advance();
            const Expression* value = parse_expression();
            if (!value)
                return false;
            if (tok_.kind != Tok::RBrace)
                return fail_token(Construct::Block, {Alt::RBrace}, Cause::OneLineBlock);
            Attribute* a = arena_.create<Attribute>();
            a->key = text(name);
            a->value = value;
            a->begin = name.begin;
            Structure s(a);
            b->body.structures = arena_.copy(std::span<const Structure>(&s, 1));
        } else if (tok_.kind != Tok::RBrace) {
            return fail_token(Construct::Block, {Alt::Newline, Alt::Attribute, Alt::RBrace});
        }
        advance();  // past `}`
        if (!is_line_end())
            return fail_token(Construct::Block, {Alt::Newline});
        structs_.push_back(Structure(b));
        return true;
    }

    bool parse_label()
    {
        const std::uint32_t begin = tok_.end;
        LiteralScan s = scan_quoted_literal(src_, begin);
        if (s.stop == LiteralStop::Interpolation || s.stop == LiteralStop::Directive)
            return fail({s.end, Construct::BlockLabel, {}, Cause::LabelTemplate});
        if (s.stop != LiteralStop::Quote)
            return fail_literal(s, nullptr);
        std::string_view raw = src_.substr(begin, s.end - begin);
        labels_.push_back(s.escaped ? decode_quoted(raw) : raw);
        resume_at(s.end + 1);
        return true;
    }


    const Expression* parse_expression()
    {
        Depth depth(*this);
        if (!depth.ok)
            return fail_deep(tok_.begin);
        const Expression* cond = parse_binary(1);
        if (!cond || tok_.kind != Tok::Question)
            return cond;
        advance();
        const Expression* then_value = parse_expression();
        if (!then_value)
            return nullptr;
        if (tok_.kind != Tok::Colon)
            return fail_token(Construct::Conditional, {Alt::Colon});
        advance();
        const Expression* else_value = parse_expression();
        if (!else_value)
            return nullptr;
        auto* c = node<ConditionalExpr>(cond->begin, else_value->end);
        c->condition = cond;
        c->then_value = then_value;
        c->else_value = else_value;
        return c;
    }

    // Precedence climbing: recursion goes at most one level per precedence level.
    const Expression* parse_binary(int min_level)
    {
        const Expression* lhs = parse_unary();
        while (lhs) {
            BinaryLevel b = binary_level(tok_.kind);
            if (b.level == 0 || b.level < min_level)
                break;
            advance();
            const Expression* rhs = parse_binary(b.level + 1);
            if (!rhs)
                return nullptr;
            auto* e = node<BinaryExpr>(lhs->begin, rhs->end);
            e->op = b.op;
            e->lhs = lhs;
            e->rhs = rhs;
            lhs = e;
        }
        return lhs;
    }

    const Expression* parse_unary()
    {
        const std::size_t mark = unary_.size();
        while (tok_.kind == Tok::Minus || tok_.kind == Tok::Bang) {
            unary_.push_back({tok_.kind == Tok::Minus ? UnaryOp::Negate : UnaryOp::Not, tok_.begin});
            advance();
        }
        const Expression* e = parse_postfix();
        if (!e)
            return nullptr;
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

    const Expression* parse_postfix()
    {
        const Expression* base = parse_primary();
        if (!base)
            return nullptr;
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
                        if (!index)
                            return nullptr;
                        steps_.push_back({StepKind::Index, {}, index});
                    }
                    if (tok_.kind != Tok::RBracket)
                        return fail_token(Construct::Index, {Alt::RBracket});
                }
                advance();
            } else {
                break;
            }
        }
        if (steps_.size() == mark)
            return base;
        auto* t = node<TraversalExpr>(base->begin, prev_end_);
        t->base = base;
        t->steps = take(steps_, mark);
        return t;
    }

    const Expression* parse_primary()
    {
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
                if (!inner)
                    return nullptr;
                if (tok_.kind != Tok::RParen)
                    return fail_token(Construct::Expression, {Alt::RParen});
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

    const Expression* parse_identifier()
    {
        const Token t = tok_;
        // A namespaced function name, `provider::aws::arn_parse`, is written without blanks.
        std::uint32_t name_end = t.end;
        while (name_end + 2 < src_.size() && src_[name_end] == ':' && src_[name_end + 1] == ':') {
            std::uint32_t len = identifier_length(src_, name_end + 2);
            if (len == 0)
                break;
            name_end += 2 + len;
        }
        const bool namespaced = name_end != t.end;
        if (namespaced)
            resume_at(name_end);
        else
            advance();
        const std::string_view name = src_.substr(t.begin, name_end - t.begin);
        if (tok_.kind == Tok::LParen)
            return parse_call(t.begin, name);
        if (namespaced)
            return fail_token(Construct::Call, {Alt::LParen});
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

    const Expression* parse_call(std::uint32_t begin, std::string_view name)
    {
        const std::size_t mark = exprs_.size();
        bool expand = false;
        {
            NewlineMode mode(*this, true);
            advance();
            while (tok_.kind != Tok::RParen) {
                const Expression* arg = parse_expression();
                if (!arg)
                    return nullptr;
                exprs_.push_back(arg);
                if (tok_.kind == Tok::Comma) {
                    advance();
                } else if (tok_.kind == Tok::Ellipsis) {
                    expand = true;
                    advance();
                    if (tok_.kind != Tok::RParen)
                        return fail_token(Construct::Call, {Alt::RParen});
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

    const Expression* parse_tuple()
    {
        const std::uint32_t begin = tok_.begin;
        const std::size_t mark = exprs_.size();
        ForExpr* f = nullptr;
        {
            NewlineMode mode(*this, true);
            advance();
            if (is_keyword(src_, tok_, "for")) {
                if (!(f = parse_for(begin, false)))
                    return nullptr;
            } else {
                while (tok_.kind != Tok::RBracket) {
                    const Expression* item = parse_expression();
                    if (!item)
                        return nullptr;
                    exprs_.push_back(item);
                    if (tok_.kind == Tok::Comma)
                        advance();
                    else if (tok_.kind != Tok::RBracket)
                        return fail_token(Construct::Tuple, {Alt::Comma, Alt::RBracket});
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

    const Expression* parse_object()
    {
        const std::uint32_t begin = tok_.begin;
        const std::size_t mark = items_.size();
        ForExpr* f = nullptr;
        {
            NewlineMode mode(*this, false);
            advance();
            skip_newline_tokens();
            if (is_keyword(src_, tok_, "for")) {
                skip_newlines_ = true;  // restored with the enclosing mode by `mode`
                if (!(f = parse_for(begin, true)))
                    return nullptr;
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
    bool parse_object_items()
    {
        for (;;) {
            skip_newline_tokens();
            if (tok_.kind == Tok::RBrace)
                return true;
            const Expression* key = parse_expression();
            if (!key)
                return false;
            if (tok_.kind != Tok::Assign && tok_.kind != Tok::Colon)
                return fail_token(Construct::Object, {Alt::Assign, Alt::Colon});
            advance();
            const Expression* value = parse_expression();
            if (!value)
                return false;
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
    bool parse_for_names(Construct c, std::string_view& key_var, std::string_view& value_var)
    {
        advance();
        if (tok_.kind != Tok::Ident)
            return fail_token(c, {Alt::Identifier});
        value_var = text(tok_);
        advance();
        if (tok_.kind == Tok::Comma) {
            advance();
            if (tok_.kind != Tok::Ident)
                return fail_token(c, {Alt::Identifier});
            key_var = value_var;
            value_var = text(tok_);
            advance();
            if (!is_keyword(src_, tok_, "in"))
                return fail_token(c, {Alt::KeywordIn});
        } else if (!is_keyword(src_, tok_, "in")) {
            return fail_token(c, {Alt::Comma, Alt::KeywordIn});
        }
        advance();
        return true;
    }

    // The current token is `for`; returns with the closing bracket current.
    ForExpr* parse_for(std::uint32_t begin, bool object)
    {
        auto* f = node<ForExpr>(begin, begin);
        f->object = object;
        if (!parse_for_names(Construct::For, f->key_var, f->value_var))
            return nullptr;
        if (!(f->collection = parse_expression()))
            return nullptr;
        if (tok_.kind != Tok::Colon)
            return fail_token(Construct::For, {Alt::Colon});
        advance();
        const Expression* first = parse_expression();
        if (!first)
            return nullptr;
        if (object) {
            if (tok_.kind != Tok::FatArrow)
                return fail_token(Construct::For, {Alt::FatArrow});
            advance();
            f->key = first;
            if (!(f->value = parse_expression()))
                return nullptr;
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
            if (!(f->condition = parse_expression()))
                return nullptr;
        }
        const Tok closer = object ? Tok::RBrace : Tok::RBracket;
        if (tok_.kind == closer)
            return f;
        const Alt close = object ? Alt::RBrace : Alt::RBracket;
        if (has_if)
            return fail_token(Construct::For, {close});
        if (object && !f->grouping)
            return fail_token(Construct::For, {Alt::Ellipsis, Alt::KeywordIf, close});
        return fail_token(Construct::For, {Alt::KeywordIf, close});
    }


    std::string_view decode_quoted(std::string_view raw)
    {
        char* out = arena_.allocate_text(raw.size());
        char* w = out;
        for (std::size_t i = 0; i < raw.size();) {
            char c = raw[i];
            if (c == '\\') {
                char e = raw[i + 1];
                if (e == 'u' || e == 'U') {
                    std::size_t digits = e == 'u' ? 4 : 8;
                    char32_t v = 0;
                    for (std::size_t k = 0; k < digits; ++k) {
                        char h = raw[i + 2 + k];
                        v = v << 4 | static_cast<char32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    }
                    append_utf8(w, v);
                    i += 2 + digits;
                    continue;
                }
                *w++ = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
                i += 2;
            } else if ((c == '$' || c == '%') && i + 2 < raw.size() && raw[i + 1] == c && raw[i + 2] == '{') {
                *w++ = c;
                *w++ = '{';
                i += 3;
            } else {
                *w++ = c;
                ++i;
            }
        }
        return {out, static_cast<std::size_t>(w - out)};
    }

    // Heredoc text: `$${` and `%%{` become `${` and `%{`; with `indent` > 0, up to that
    // many blanks are dropped at the start of every line.
    std::string_view decode_heredoc(std::string_view raw, bool line_start, std::uint32_t indent)
    {
        if (indent == 0 && raw.find('{') == std::string_view::npos)
            return raw;
        char* out = arena_.allocate_text(raw.size());
        char* w = out;
        for (std::size_t i = 0; i < raw.size();) {
            if (line_start) {
                line_start = false;
                for (std::uint32_t k = 0; k < indent && i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'); ++k)
                    ++i;
                continue;
            }
            char c = raw[i];
            if ((c == '$' || c == '%') && i + 2 < raw.size() && raw[i + 1] == c && raw[i + 2] == '{') {
                *w++ = c;
                *w++ = '{';
                i += 3;
                continue;
            }
            *w++ = c;
            ++i;
            line_start = c == '\n';
        }
        return {out, static_cast<std::size_t>(w - out)};
    }

    void push_literal(const TemplateContext& t, std::uint32_t begin, std::uint32_t end, bool escaped)
    {
        TemplatePart part{};
        part.kind = PartKind::Literal;
        std::string_view raw = src_.substr(begin, end - begin);
        if (t.heredoc && t.flush) {
            part.text = raw;
            part.strip = begin == t.content_begin ? starts_line : 0;
        } else if (!escaped) {
            part.text = raw;
        } else {
            part.text = t.heredoc ? decode_heredoc(raw, false, 0) : decode_quoted(raw);
        }
        parts_.push_back(part);
    }

    // A `<<-` heredoc is read with raw literal text; once the common indentation is
    // known this applies it to every literal of the heredoc (directive bodies included,
    // interpolations excluded: those are templates of their own) and drops literals it
    // empties. Depth follows directive nesting, which is counted.
    void flush_parts(std::span<const TemplatePart>& parts, std::uint32_t indent)
    {
        auto* out = const_cast<TemplatePart*>(parts.data());
        std::size_t n = 0;
        for (const TemplatePart& p : parts) {
            TemplatePart q = p;
            if (q.kind == PartKind::Literal) {
                q.text = decode_heredoc(q.text, (q.strip & starts_line) != 0, indent);
                q.strip = 0;
                if (q.text.empty())
                    continue;
            } else if (q.directive) {
                auto* d = const_cast<TemplateDirective*>(q.directive);
                flush_parts(d->body, indent);
                flush_parts(d->else_body, indent);
            }
            out[n++] = q;
        }
        parts = {out, n};
    }

    Failed fail_literal(const LiteralScan& s, const TemplateContext* t)
    {
        switch (s.stop) {
        case LiteralStop::LineBreak: return fail({s.end, Construct::String, {Alt::Quote}, Cause::LineBreakInString});
        case LiteralStop::EndOfInput:
            if (t && t->heredoc)
                return fail({t->opener, Construct::Heredoc, {Alt::ClosingMarker}, Cause::NeverClosed});
            return fail({s.end, Construct::String, {Alt::Quote}});
        case LiteralStop::BadEscape: return fail({s.end, Construct::EscapeSequence, {Alt::EscapeLetter}});
        case LiteralStop::BadHexEscape: return fail({s.end, Construct::EscapeSequence, {Alt::HexDigits}});
        case LiteralStop::BadCodePoint: return fail({s.end, Construct::EscapeSequence, {Alt::UnicodeScalar}});
        case LiteralStop::Quote:
        case LiteralStop::Interpolation:
        case LiteralStop::Directive:
        case LiteralStop::CloseMarker: break;
        }
        return fail({s.end, Construct::String, {}});
    }

    // Starts token scanning inside `${` or `%{` at `pos`, after an optional `~`.
    bool open_sequence(std::uint32_t pos)
    {
        bool strip = pos < src_.size() && src_[pos] == '~';
        resume_at(pos + (strip ? 1 : 0));
        return strip;
    }

    bool close_sequence(Construct c, bool& strip, std::uint32_t& pos)
    {
        if (tok_.kind != Tok::RBrace && tok_.kind != Tok::StripClose)
            return fail_token(c, {Alt::RBrace});
        strip = tok_.kind == Tok::StripClose;
        pos = tok_.end;
        return true;
    }

    // Parses template content from `pos` until the template ends or a directive in
    // `allowed` (else/endif/endfor) closes the enclosing one; `pos` moves past it.
    bool parse_parts(TemplateContext& t, std::uint32_t& pos, std::uint8_t allowed, EndSeen& end)
    {
        for (;;) {
            LiteralScan s = t.heredoc ? scan_heredoc_literal(src_, pos, pos == t.content_begin, t.marker, t.min_indent)
                                      : scan_quoted_literal(src_, pos);
            // Only a run that ends well is decoded: a failed one may end inside an escape.
            const bool run_ok = s.stop == LiteralStop::Quote || s.stop == LiteralStop::CloseMarker ||
                                s.stop == LiteralStop::Interpolation || s.stop == LiteralStop::Directive;
            if (run_ok && s.end > pos)
                push_literal(t, pos, s.end, s.escaped);
            switch (s.stop) {
            case LiteralStop::Quote:
            case LiteralStop::CloseMarker:
                if (allowed != 0) {
                    if (allowed & end_endfor)
                        return fail({s.end, Construct::Directive, {Alt::EndforDirective}});
                    if (allowed & end_else)
                        return fail({s.end, Construct::Directive, {Alt::ElseDirective, Alt::EndifDirective}});
                    return fail({s.end, Construct::Directive, {Alt::EndifDirective}});
                }
                end.kind = end_template;
                if (s.stop == LiteralStop::Quote) {
                    pos = s.end + 1;
                } else {
                    pos = s.end;
                    t.after_marker = s.after_marker;
                }
                return true;
            case LiteralStop::Interpolation: {
                NewlineMode mode(*this, true);
                TemplatePart part{};
                part.kind = PartKind::Interpolation;
                if (open_sequence(s.end + 2))
                    part.strip |= strip_open_left;
                if (!(part.expr = parse_expression()))
                    return false;
                bool strip = false;
                if (!close_sequence(Construct::Interpolation, strip, pos))
                    return false;
                if (strip)
                    part.strip |= strip_open_right;
                parts_.push_back(part);
                break;
            }
            case LiteralStop::Directive: {
                NewlineMode mode(*this, true);
                const bool strip_left = open_sequence(s.end + 2);
                if (is_keyword(src_, tok_, "if")) {
                    if (!parse_if(t, pos, strip_left))
                        return false;
                    break;
                }
                if (is_keyword(src_, tok_, "for")) {
                    if (!parse_for_directive(t, pos, strip_left))
                        return false;
                    break;
                }
                DirectiveEnd kind = is_keyword(src_, tok_, "else")    ? end_else
                                    : is_keyword(src_, tok_, "endif")  ? end_endif
                                    : is_keyword(src_, tok_, "endfor") ? end_endfor
                                                                       : end_template;
                if (kind == end_template || !(allowed & kind)) {
                    if (allowed & end_endfor)
                        return fail_token(Construct::Directive, {Alt::KeywordIf, Alt::KeywordFor, Alt::KeywordEndfor});
                    if (allowed & end_else)
                        return fail_token(Construct::Directive,
                                          {Alt::KeywordIf, Alt::KeywordFor, Alt::KeywordElse, Alt::KeywordEndif});
                    if (allowed & end_endif)
                        return fail_token(Construct::Directive, {Alt::KeywordIf, Alt::KeywordFor, Alt::KeywordEndif});
                    return fail_token(Construct::Directive, {Alt::KeywordIf, Alt::KeywordFor});
                }
                advance();
                end.kind = kind;
                end.strip_left = strip_left;
                return close_sequence(Construct::Directive, end.strip_right, pos);
            }
            case LiteralStop::LineBreak:
            case LiteralStop::EndOfInput:
            case LiteralStop::BadEscape:
            case LiteralStop::BadHexEscape:
            case LiteralStop::BadCodePoint: return fail_literal(s, &t);
            }
        }
    }

    // The current token is `if` inside `%{`.
    bool parse_if(TemplateContext& t, std::uint32_t& pos, bool strip_left)
    {
        Depth depth(*this);
        if (!depth.ok)
            return fail_deep(tok_.begin);
        TemplatePart part{};
        part.kind = PartKind::If;
        part.strip = strip_left ? strip_open_left : 0;
        advance();
        if (!(part.expr = parse_expression()))
            return false;
        bool strip = false;
        if (!close_sequence(Construct::Directive, strip, pos))
            return false;
        part.strip |= strip ? strip_open_right : 0;
        auto* d = arena_.create<TemplateDirective>();
        std::size_t mark = parts_.size();
        EndSeen end;
        if (!parse_parts(t, pos, end_else | end_endif, end))
            return false;
        d->body = take(parts_, mark);
        if (end.kind == end_else) {
            d->has_else = true;
            part.strip |= (end.strip_left ? strip_else_left : 0) | (end.strip_right ? strip_else_right : 0);
            mark = parts_.size();
            if (!parse_parts(t, pos, end_endif, end))
                return false;
            d->else_body = take(parts_, mark);
        }
        part.strip |= (end.strip_left ? strip_end_left : 0) | (end.strip_right ? strip_end_right : 0);
        part.directive = d;
        parts_.push_back(part);
        return true;
    }

    bool parse_for_directive(TemplateContext& t, std::uint32_t& pos, bool strip_left)
    {
        Depth depth(*this);
        if (!depth.ok)
            return fail_deep(tok_.begin);
        TemplatePart part{};
        part.kind = PartKind::For;
        part.strip = strip_left ? strip_open_left : 0;
        auto* d = arena_.create<TemplateDirective>();
        if (!parse_for_names(Construct::Directive, d->key_var, d->value_var))
            return false;
        if (!(part.expr = parse_expression()))
            return false;
        bool strip = false;
        if (!close_sequence(Construct::Directive, strip, pos))
            return false;
        part.strip |= strip ? strip_open_right : 0;
        std::size_t mark = parts_.size();
        EndSeen end;
        if (!parse_parts(t, pos, end_endfor, end))
            return false;
        d->body = take(parts_, mark);
        part.strip |= (end.strip_left ? strip_end_left : 0) | (end.strip_right ? strip_end_right : 0);
        part.directive = d;
        parts_.push_back(part);
        return true;
    }

    const Expression* parse_quoted()
    {
        Depth depth(*this);
        if (!depth.ok)
            return fail_deep(tok_.begin);
        const std::uint32_t begin = tok_.begin;
        TemplateContext t;
        t.content_begin = tok_.end;
        t.opener = begin;
        std::uint32_t pos = tok_.end;
        const std::size_t mark = parts_.size();
        EndSeen end;
        if (!parse_parts(t, pos, 0, end))
            return nullptr;
        auto* e = node<TemplateExpr>(begin, pos);
        e->parts = take(parts_, mark);
        resume_at(pos);
        return e;
    }

    const Expression* parse_heredoc()
    {
        Depth depth(*this);
        if (!depth.ok)
            return fail_deep(tok_.begin);
        const Token h = tok_;
        TemplateContext t;
        std::uint32_t name = h.begin + 2;
        t.heredoc = true;
        t.flush = src_[name] == '-';
        name += t.flush ? 1 : 0;
        t.marker = src_.substr(name, identifier_length(src_, name));
        t.content_begin = h.end;
        t.opener = h.begin;
        std::uint32_t pos = h.end;
        const std::size_t mark = parts_.size();
        EndSeen end;
        if (!parse_parts(t, pos, 0, end))
            return nullptr;
        auto* e = node<TemplateExpr>(h.begin, t.after_marker);
        e->parts = take(parts_, mark);
        e->heredoc = true;
        e->flush = t.flush;
        e->marker = t.marker;
        if (t.flush)
            flush_parts(e->parts, t.min_indent == std::numeric_limits<std::uint32_t>::max() ? 0 : t.min_indent);
        resume_at(t.after_marker);
        return e;
    }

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

std::expected<Document, SyntaxError> parse(std::string_view source)
{
    if (source.size() > std::numeric_limits<std::uint32_t>::max() - 16)
        return std::unexpected(make_syntax_error(source.substr(0, 0), {0, Construct::None, {}, Cause::InputTooLarge}));
    Document doc;
    doc.source_ = source;
    // Real files need about three times their size; a first chunk of that size usually
    // holds the whole tree.
    doc.arena_.reserve_hint(std::clamp<std::size_t>(3 * source.size(), 1024, std::size_t{1} << 24));
    Parser p(source, doc.arena_);
    if (!p.parse_file(doc.body_))
        return std::unexpected(make_syntax_error(source, p.failure()));
    return doc;
}

}  // namespace venmora::hcl
