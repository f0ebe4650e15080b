// Expression printer. Binary chains and unary runs make trees deeper than the parser's
// nesting count, so the walk uses an explicit stack of pending work, never recursion.
#include <vector>

#include "hcl/parser.hpp"

namespace venmora::hcl {
namespace {

struct Work {
    enum Kind : std::uint8_t { Text, Expr, Parts, QuotedLiteral, HeredocLiteral } kind;
    // QuotedLiteral: what follows the literal, so that a final `$` or `%` cannot join it
    // into `$${` or `%%{`.
    char next_intro = 0;
    bool heredoc = false;  // Parts
    std::string_view text;
    const Expression* expr = nullptr;
    std::span<const TemplatePart> parts;
};

std::string_view binary_text(BinaryOp op) {
    switch (op) {
        case BinaryOp::Or: return " || ";
        case BinaryOp::And: return " && ";
        case BinaryOp::Equal: return " == ";
        case BinaryOp::NotEqual: return " != ";
        case BinaryOp::Less: return " < ";
        case BinaryOp::LessEqual: return " <= ";
        case BinaryOp::Greater: return " > ";
        case BinaryOp::GreaterEqual: return " >= ";
        case BinaryOp::Add: return " + ";
        case BinaryOp::Subtract: return " - ";
        case BinaryOp::Multiply: return " * ";
        case BinaryOp::Divide: return " / ";
        case BinaryOp::Modulo: return " % ";
    }
    return " ";
}

bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

class Printer {
public:
    explicit Printer(std::string& out) : out_(out) {}

    void run(const Expression& root) {
        expr(&root);
        while (!stack_.empty()) {
            Work w = stack_.back();
            stack_.pop_back();
            switch (w.kind) {
                case Work::Text: out_ += w.text; break;
                case Work::Expr: expand(*w.expr); break;
                case Work::Parts: expand_parts(w.parts, w.heredoc); break;
                case Work::QuotedLiteral: write_quoted(w.text, w.next_intro); break;
                case Work::HeredocLiteral: write_heredoc(w.text); break;
            }
        }
    }

private:
    // Work is pushed in reverse: the last push is printed first.
    void text(std::string_view s) { stack_.push_back({Work::Text, 0, false, s, nullptr, {}}); }
    void expr(const Expression* e) { stack_.push_back({Work::Expr, 0, false, {}, e, {}}); }
    void parts(std::span<const TemplatePart> p, bool heredoc) {
        stack_.push_back({Work::Parts, 0, heredoc, {}, nullptr, p});
    }

    template <class List, class Each> void list(const List& items, std::string_view sep, Each each) {
        for (std::size_t i = items.size(); i-- > 0;) {
            each(items[i]);
            if (i > 0) text(sep);
        }
    }

    void expand(const Expression& e) {
        switch (e.kind) {
            case ExprKind::Literal: out_ += e.as<LiteralExpr>().text; return;
            case ExprKind::Variable: out_ += e.as<VariableExpr>().name; return;
            case ExprKind::Template: {
                const auto& t = e.as<TemplateExpr>();
                if (t.heredoc) {
                    out_ += t.flush ? "<<-" : "<<";
                    out_ += t.marker;
                    out_ += '\n';
                    text("\n");
                    text(t.marker);
                    parts(t.parts, true);
                } else {
                    out_ += '"';
                    text("\"");
                    parts(t.parts, false);
                }
                return;
            }
            case ExprKind::Tuple:
                out_ += '[';
                text("]");
                list(e.as<TupleExpr>().items, ", ", [&](const Expression* x) { expr(x); });
                return;
            case ExprKind::Object: {
                const auto& o = e.as<ObjectExpr>();
                if (o.items.empty()) {
                    out_ += "{}";
                    return;
                }
                out_ += "{ ";
                text(" }");
                list(o.items, ", ", [&](const ObjectItem& item) {
                    expr(item.value);
                    text(" = ");
                    expr(item.key);
                });
                return;
            }
            case ExprKind::Call: {
                const auto& c = e.as<CallExpr>();
                out_ += c.name;
                out_ += '(';
                text(c.expand_final ? "...)" : ")");
                list(c.args, ", ", [&](const Expression* x) { expr(x); });
                return;
            }
            case ExprKind::Traversal: {
                const auto& t = e.as<TraversalExpr>();
                for (std::size_t i = t.steps.size(); i-- > 0;) {
                    const Step& s = t.steps[i];
                    switch (s.kind) {
                        case StepKind::Attribute:
                            text(s.name);
                            text(".");
                            break;
                        case StepKind::Index:
                            text("]");
                            expr(s.index);
                            text("[");
                            break;
                        case StepKind::LegacyIndex: {
                            // `x.0 .1` and `1 .0` need the blank: `0.1` and `1.0` would read as numbers.
                            bool after_number =
                                i == 0 ? t.base->kind == ExprKind::Literal && all_digits(t.base->as<LiteralExpr>().text)
                                       : t.steps[i - 1].kind == StepKind::LegacyIndex;
                            text(s.name);
                            text(after_number ? " ." : ".");
                            break;
                        }
                        case StepKind::AttributeSplat: text(".*"); break;
                        case StepKind::FullSplat: text("[*]"); break;
                    }
                }
                expr(t.base);
                return;
            }
            case ExprKind::Unary: {
                const auto& u = e.as<UnaryExpr>();
                out_ += u.op == UnaryOp::Negate ? '-' : '!';
                expr(u.operand);
                return;
            }
            case ExprKind::Binary: {
                const auto& b = e.as<BinaryExpr>();
                expr(b.rhs);
                text(binary_text(b.op));
                expr(b.lhs);
                return;
            }
            case ExprKind::Conditional: {
                const auto& c = e.as<ConditionalExpr>();
                expr(c.else_value);
                text(" : ");
                expr(c.then_value);
                text(" ? ");
                expr(c.condition);
                return;
            }
            case ExprKind::For: {
                const auto& f = e.as<ForExpr>();
                out_ += f.object ? "{for " : "[for ";
                if (!f.key_var.empty()) {
                    out_ += f.key_var;
                    out_ += ", ";
                }
                out_ += f.value_var;
                out_ += " in ";
                text(f.object ? "}" : "]");
                if (f.condition) {
                    expr(f.condition);
                    text(" if ");
                }
                if (f.grouping) text("...");
                expr(f.value);
                if (f.key) {
                    text(" => ");
                    expr(f.key);
                }
                text(" : ");
                expr(f.collection);
                return;
            }
            case ExprKind::Paren:
                out_ += '(';
                text(")");
                expr(e.as<ParenExpr>().inner);
                return;
        }
    }

    void expand_parts(std::span<const TemplatePart> ps, bool heredoc) {
        for (std::size_t i = ps.size(); i-- > 0;) {
            const TemplatePart& p = ps[i];
            const std::uint8_t s = p.strip;
            switch (p.kind) {
                case PartKind::Literal: {
                    char next = 0;
                    if (i + 1 < ps.size()) next = ps[i + 1].kind == PartKind::Interpolation ? '$' : '%';
                    stack_.push_back(
                        {heredoc ? Work::HeredocLiteral : Work::QuotedLiteral, next, false, p.text, nullptr, {}});
                    break;
                }
                case PartKind::Interpolation:
                    text(s & strip_open_right ? "~}" : "}");
                    expr(p.expr);
                    text(s & strip_open_left ? "${~" : "${");
                    break;
                case PartKind::If:
                    text(s & strip_end_right ? " ~}" : " }");
                    text(s & strip_end_left ? "%{~ endif" : "%{ endif");
                    if (p.directive->has_else) {
                        parts(p.directive->else_body, heredoc);
                        text(s & strip_else_right ? " ~}" : " }");
                        text(s & strip_else_left ? "%{~ else" : "%{ else");
                    }
                    parts(p.directive->body, heredoc);
                    text(s & strip_open_right ? " ~}" : " }");
                    expr(p.expr);
                    text(s & strip_open_left ? "%{~ if " : "%{ if ");
                    break;
                case PartKind::For:
                    text(s & strip_end_right ? " ~}" : " }");
                    text(s & strip_end_left ? "%{~ endfor" : "%{ endfor");
                    parts(p.directive->body, heredoc);
                    text(s & strip_open_right ? " ~}" : " }");
                    expr(p.expr);
                    text(" in ");
                    text(p.directive->value_var);
                    if (!p.directive->key_var.empty()) {
                        text(", ");
                        text(p.directive->key_var);
                    }
                    text(s & strip_open_left ? "%{~ for " : "%{ for ");
                    break;
            }
        }
    }

    // Escapes so that reading the string back yields `t` again.
    void write_quoted(std::string_view t, char next_intro) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            char c = t[i];
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '\t': out_ += "\\t"; break;
                case '$':
                case '%':
                    if (i + 1 < t.size() && t[i + 1] == '{') out_ += c;
                    else if (i + 1 == t.size() && next_intro == c) {
                        out_ += c == '$' ? "\\u0024" : "\\u0025";
                        break;
                    }
                    out_ += c;
                    break;
                default: out_ += c; break;
            }
        }
    }

    void write_heredoc(std::string_view t) {
        for (std::size_t i = 0; i < t.size(); ++i) {
            char c = t[i];
            if ((c == '$' || c == '%') && i + 1 < t.size() && t[i + 1] == '{') out_ += c;
            out_ += c;
        }
    }

    std::string& out_;
    std::vector<Work> stack_;
};

}  // namespace

void print_expression(const Expression& e, std::string& out) { Printer(out).run(e); }

}  // namespace venmora::hcl
