// Structural equality of syntax trees. Expressions are compared with an explicit stack
// (binary chains can be deep); bodies recurse, but only as deep as blocks nest, which
// the parser limits.
#include <vector>

#include "hcl/ast.hpp"

namespace venmora::hcl {
namespace {

struct Pending {
    const Expression* a;
    const Expression* b;
    std::span<const TemplatePart> pa;
    std::span<const TemplatePart> pb;
};

class Comparer {
public:
    bool run(const Expression& a, const Expression& b) {
        stack_.push_back({&a, &b, {}, {}});
        while (!stack_.empty()) {
            Pending p = stack_.back();
            stack_.pop_back();
            if (p.a ? !node(*p.a, *p.b) : !parts(p.pa, p.pb)) return false;
        }
        return true;
    }

private:
    void push(const Expression* a, const Expression* b) { stack_.push_back({a, b, {}, {}}); }
    void push(std::span<const TemplatePart> a, std::span<const TemplatePart> b) {
        stack_.push_back({nullptr, nullptr, a, b});
    }

    // Both present (and queued) or both absent.
    bool optional(const Expression* a, const Expression* b) {
        if (!a || !b) return a == b;
        push(a, b);
        return true;
    }

    bool exprs(std::span<const Expression* const> a, std::span<const Expression* const> b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) push(a[i], b[i]);
        return true;
    }

    bool node(const Expression& a, const Expression& b) {
        if (a.kind != b.kind) return false;
        switch (a.kind) {
            case ExprKind::Literal:
                return a.as<LiteralExpr>().literal == b.as<LiteralExpr>().literal &&
                       a.as<LiteralExpr>().text == b.as<LiteralExpr>().text;
            case ExprKind::Variable: return a.as<VariableExpr>().name == b.as<VariableExpr>().name;
            case ExprKind::Template: {
                const auto& x = a.as<TemplateExpr>();
                const auto& y = b.as<TemplateExpr>();
                if (x.heredoc != y.heredoc || x.flush != y.flush || x.marker != y.marker) return false;
                push(x.parts, y.parts);
                return true;
            }
            case ExprKind::Tuple: return exprs(a.as<TupleExpr>().items, b.as<TupleExpr>().items);
            case ExprKind::Object: {
                const auto& x = a.as<ObjectExpr>().items;
                const auto& y = b.as<ObjectExpr>().items;
                if (x.size() != y.size()) return false;
                for (std::size_t i = 0; i < x.size(); ++i) {
                    push(x[i].key, y[i].key);
                    push(x[i].value, y[i].value);
                }
                return true;
            }
            case ExprKind::Call: {
                const auto& x = a.as<CallExpr>();
                const auto& y = b.as<CallExpr>();
                return x.name == y.name && x.expand_final == y.expand_final && exprs(x.args, y.args);
            }
            case ExprKind::Traversal: {
                const auto& x = a.as<TraversalExpr>();
                const auto& y = b.as<TraversalExpr>();
                if (x.steps.size() != y.steps.size()) return false;
                for (std::size_t i = 0; i < x.steps.size(); ++i) {
                    const Step& s = x.steps[i];
                    const Step& t = y.steps[i];
                    if (s.kind != t.kind || s.name != t.name || !optional(s.index, t.index)) return false;
                }
                push(x.base, y.base);
                return true;
            }
            case ExprKind::Unary:
                if (a.as<UnaryExpr>().op != b.as<UnaryExpr>().op) return false;
                push(a.as<UnaryExpr>().operand, b.as<UnaryExpr>().operand);
                return true;
            case ExprKind::Binary: {
                const auto& x = a.as<BinaryExpr>();
                const auto& y = b.as<BinaryExpr>();
                if (x.op != y.op) return false;
                push(x.lhs, y.lhs);
                push(x.rhs, y.rhs);
                return true;
            }
            case ExprKind::Conditional: {
                const auto& x = a.as<ConditionalExpr>();
                const auto& y = b.as<ConditionalExpr>();
                push(x.condition, y.condition);
                push(x.then_value, y.then_value);
                push(x.else_value, y.else_value);
                return true;
            }
            case ExprKind::For: {
                const auto& x = a.as<ForExpr>();
                const auto& y = b.as<ForExpr>();
                if (x.key_var != y.key_var || x.value_var != y.value_var || x.object != y.object ||
                    x.grouping != y.grouping)
                    return false;
                push(x.collection, y.collection);
                push(x.value, y.value);
                return optional(x.key, y.key) && optional(x.condition, y.condition);
            }
            case ExprKind::Paren: push(a.as<ParenExpr>().inner, b.as<ParenExpr>().inner); return true;
        }
        return false;
    }

    bool parts(std::span<const TemplatePart> a, std::span<const TemplatePart> b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const TemplatePart& x = a[i];
            const TemplatePart& y = b[i];
            if (x.kind != y.kind || x.strip != y.strip) return false;
            switch (x.kind) {
                case PartKind::Literal:
                    if (x.text != y.text) return false;
                    break;
                case PartKind::Interpolation: push(x.expr, y.expr); break;
                case PartKind::If:
                case PartKind::For: {
                    const TemplateDirective& d = *x.directive;
                    const TemplateDirective& e = *y.directive;
                    if (d.key_var != e.key_var || d.value_var != e.value_var || d.has_else != e.has_else) return false;
                    push(x.expr, y.expr);
                    push(d.body, e.body);
                    push(d.else_body, e.else_body);
                    break;
                }
            }
        }
        return true;
    }

    std::vector<Pending> stack_;
};

}  // namespace

bool same_model(const Expression& a, const Expression& b) { return Comparer().run(a, b); }

bool same_model(const Body& a, const Body& b) {
    if (a.structures.size() != b.structures.size()) return false;
    for (std::size_t i = 0; i < a.structures.size(); ++i) {
        const Structure& x = a.structures[i];
        const Structure& y = b.structures[i];
        if (x.is_block() != y.is_block()) return false;
        if (!x.is_block()) {
            if (x.attribute().key != y.attribute().key || !same_model(*x.attribute().value, *y.attribute().value))
                return false;
            continue;
        }
        const Block& p = x.block();
        const Block& q = y.block();
        if (p.type != q.type || p.labels.size() != q.labels.size()) return false;
        for (std::size_t k = 0; k < p.labels.size(); ++k)
            if (p.labels[k] != q.labels[k]) return false;
        if (!same_model(p.body, q.body)) return false;
    }
    return true;
}

}  // namespace venmora::hcl
