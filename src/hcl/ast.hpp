// The syntax tree of an HCL native-syntax file: bodies of attributes and blocks, and
// expressions. Nodes live in a Document's arena and refer to the source by string_view;
// only text changed by escapes or heredoc indentation is copied into the arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace venmora::hcl {

// Bump allocator. Everything allocated is trivially destructible, so freeing the
// chunks frees the tree.
class Arena {
public:
    Arena() = default;
    Arena(Arena&& other) noexcept;
    Arena& operator=(Arena&& other) noexcept;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    void* allocate(std::size_t size, std::size_t align) {
        auto p = (reinterpret_cast<std::uintptr_t>(cur_) + (align - 1)) & ~(std::uintptr_t{align} - 1);
        if (cur_ == nullptr || p + size > reinterpret_cast<std::uintptr_t>(end_)) return allocate_slow(size, align);
        cur_ = reinterpret_cast<std::byte*>(p + size);
        return reinterpret_cast<void*>(p);
    }

    template <class T> T* create() {
        static_assert(std::is_trivially_destructible_v<T>);
        return new (allocate(sizeof(T), alignof(T))) T{};
    }

    template <class T> std::span<const T> copy(std::span<const T> items) {
        static_assert(std::is_trivially_destructible_v<T>);
        if (items.empty()) return {};
        T* out = static_cast<T*>(allocate(sizeof(T) * items.size(), alignof(T)));
        for (std::size_t i = 0; i < items.size(); ++i) new (out + i) T(items[i]);
        return {out, items.size()};
    }

    char* allocate_text(std::size_t size) { return static_cast<char*>(allocate(size ? size : 1, 1)); }

    // Size of the first chunk; later chunks double up to a cap.
    void reserve_hint(std::size_t bytes) { next_chunk_ = bytes; }
    std::size_t bytes_reserved() const { return reserved_; }

private:
    void* allocate_slow(std::size_t size, std::size_t align);

    std::vector<std::unique_ptr<std::byte[]>> chunks_;
    std::byte* cur_ = nullptr;
    std::byte* end_ = nullptr;
    std::size_t next_chunk_ = 4096;
    std::size_t reserved_ = 0;
};

enum class ExprKind : std::uint8_t {
    Literal,
    Variable,
    Template,
    Tuple,
    Object,
    Call,
    Traversal,
    Unary,
    Binary,
    Conditional,
    For,
    Paren,
};

// Byte offsets [begin, end) of the node's text in the source.
struct Expression {
    ExprKind kind;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;

    template <class T> const T& as() const { return *static_cast<const T*>(this); }
};

enum class LiteralKind : std::uint8_t { Number, True, False, Null };

struct LiteralExpr : Expression {
    static constexpr ExprKind tag = ExprKind::Literal;
    LiteralKind literal;
    std::string_view text;  // as written, e.g. "1.5e3"
};

struct VariableExpr : Expression {
    static constexpr ExprKind tag = ExprKind::Variable;
    std::string_view name;
};

enum class PartKind : std::uint8_t { Literal, Interpolation, If, For };

// Strip markers (`~`) of a template part, one bit per position.
enum StripBit : std::uint8_t {
    strip_open_left = 1,   // `${~`, `%{~ if`, `%{~ for`
    strip_open_right = 2,  // `~}` closing that same sequence
    strip_else_left = 4,   // `%{~ else`
    strip_else_right = 8,
    strip_end_left = 16,  // `%{~ endif` / `%{~ endfor`
    strip_end_right = 32,
};

struct TemplateDirective;

struct TemplatePart {
    PartKind kind;
    std::uint8_t strip = 0;            // StripBit set
    std::string_view text;             // Literal: the text after escapes (and heredoc indentation) are applied
    const Expression* expr = nullptr;  // Interpolation value, If condition, For collection
    const TemplateDirective* directive = nullptr;  // If and For
};

struct TemplateDirective {
    std::string_view key_var;                 // For with two names; empty otherwise
    std::string_view value_var;               // For
    std::span<const TemplatePart> body;       // If: the "then" template; For: the repeated one
    std::span<const TemplatePart> else_body;  // If
    bool has_else = false;
};

// A quoted string or a heredoc. No two literal parts are adjacent.
struct TemplateExpr : Expression {
    static constexpr ExprKind tag = ExprKind::Template;
    std::span<const TemplatePart> parts;
    bool heredoc = false;
    bool flush = false;       // `<<-`: common leading spaces were removed from the lines
    std::string_view marker;  // heredoc delimiter
};

struct TupleExpr : Expression {
    static constexpr ExprKind tag = ExprKind::Tuple;
    std::span<const Expression* const> items;
};

// A bare identifier key is a VariableExpr: callers read it as the literal name.
struct ObjectItem {
    const Expression* key;
    const Expression* value;
};

struct ObjectExpr : Expression {
    static constexpr ExprKind tag = ExprKind::Object;
    std::span<const ObjectItem> items;
};

struct CallExpr : Expression {
    static constexpr ExprKind tag = ExprKind::Call;
    std::string_view name;  // may be namespaced: "provider::aws::arn_parse"
    std::span<const Expression* const> args;
    bool expand_final = false;  // `f(a, b...)`
};

enum class StepKind : std::uint8_t {
    Attribute,       // .name
    Index,           // [expr]
    LegacyIndex,     // .0
    AttributeSplat,  // .*
    FullSplat,       // [*]
};

struct Step {
    StepKind kind;
    std::string_view name;              // Attribute: the name; LegacyIndex: the digits
    const Expression* index = nullptr;  // Index
};

// A term followed by attribute accesses, indexes and splats, in source order. A splat
// applies to the steps after it as HCL defines (`.*` takes the following attribute
// accesses, `[*]` every following step); the flat list keeps that order exactly.
struct TraversalExpr : Expression {
    static constexpr ExprKind tag = ExprKind::Traversal;
    const Expression* base;
    std::span<const Step> steps;
};

enum class UnaryOp : std::uint8_t { Negate, Not };

struct UnaryExpr : Expression {
    static constexpr ExprKind tag = ExprKind::Unary;
    UnaryOp op;
    const Expression* operand;
};

enum class BinaryOp : std::uint8_t {
    Or,
    And,
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Add,
    Subtract,
    Multiply,
    Divide,
    Modulo,
};

struct BinaryExpr : Expression {
    static constexpr ExprKind tag = ExprKind::Binary;
    BinaryOp op;
    const Expression* lhs;
    const Expression* rhs;
};

struct ConditionalExpr : Expression {
    static constexpr ExprKind tag = ExprKind::Conditional;
    const Expression* condition;
    const Expression* then_value;
    const Expression* else_value;
};

// `[for k, v in coll : value if cond]` or `{for k, v in coll : key => value... if cond}`.
struct ForExpr : Expression {
    static constexpr ExprKind tag = ExprKind::For;
    std::string_view key_var;  // empty when only one name is given
    std::string_view value_var;
    const Expression* collection;
    const Expression* key = nullptr;  // object form only
    const Expression* value;
    const Expression* condition = nullptr;
    bool object = false;
    bool grouping = false;  // `...` after the value
};

struct ParenExpr : Expression {
    static constexpr ExprKind tag = ExprKind::Paren;
    const Expression* inner;
};

struct Attribute;
struct Block;

class Structure {
public:
    Structure() = default;
    explicit Structure(const Attribute* a) : ptr_(a), block_(false) {}
    explicit Structure(const Block* b) : ptr_(b), block_(true) {}

    bool is_block() const { return block_; }
    const Attribute& attribute() const { return *static_cast<const Attribute*>(ptr_); }
    const Block& block() const { return *static_cast<const Block*>(ptr_); }

private:
    const void* ptr_ = nullptr;
    bool block_ = false;
};

// Attributes and blocks in source order; attribute keys are unique within one body.
struct Body {
    std::span<const Structure> structures;
    std::span<const Structure> items() const { return structures; }
};

struct Attribute {
    std::string_view key;
    const Expression* value;
    std::uint32_t begin;  // offset of the key
};

struct Block {
    std::string_view type;
    std::span<const std::string_view> labels;  // quoted labels after escapes; bare ones as written
    Body body;
    std::uint32_t begin;  // offset of the type name
};

// Structural equality: same shape, names, texts, operators and flags. Source offsets
// do not take part.
bool same_model(const Body& a, const Body& b);
bool same_model(const Expression& a, const Expression& b);

}  // namespace venmora::hcl
