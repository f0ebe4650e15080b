// The fields of every snapshot record in their written order: the one
// description that the writer, its size plan and the reader all follow, so
// adding a field is one line here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "graph/records.hpp"

namespace venmora::snapshot {

// Optional fields may be left out when read and are written as null when
// absent; every other field is required.
template <class T> constexpr bool kOptional = false;
template <> inline constexpr bool kOptional<OptF32> = true;
template <> inline constexpr bool kOptional<std::optional<std::string>> = true;

// A field held in the record itself; the reader fills it in place.
template <class R, class T> struct Member {
    using Value = T;
    std::string_view key;
    T R::* ptr;

    const T& get(const R& r) const noexcept { return r.*ptr; }
    template <class Read> bool read(R& r, Read&& read_value) const { return read_value(r.*ptr); }
};

// A field reached through its accessor pair (name() and name_mut()); the
// reader fills it in place.
template <class R, class T> struct Accessed {
    using Value = T;
    std::string_view key;
    const T& (R::*get_)() const noexcept;
    T& (R::*mut_)();

    const T& get(const R& r) const noexcept { return (r.*get_)(); }
    template <class Read> bool read(R& r, Read&& read_value) const { return read_value((r.*mut_)()); }
};

// A field of the record's rarely used part, which the reader creates only
// for a value that is not empty.
template <class R, class T> struct RareAccessed : Accessed<R, T> {
    template <class Read> bool read(R& r, Read&& read_value) const {
        T v{};
        if (!read_value(v)) return false;
        if (!is_empty(v)) (r.*this->mut_)() = std::move(v);
        return true;
    }

private:
    template <class V> static bool is_empty(const V& v) noexcept {
        if constexpr (requires { v.has_value(); }) return !v.has_value();
        else return v.empty();
    }
};

template <class R, class T> constexpr Member<R, T> field(std::string_view key, T R::* ptr) { return {key, ptr}; }
template <class R, class T>
constexpr Accessed<R, T> field(std::string_view key, const T& (R::*get)() const noexcept, T& (R::*mut)() noexcept) {
    return {key, get, mut};
}
template <class R, class T>
constexpr RareAccessed<R, T> rare_field(std::string_view key, const T& (R::*get)() const noexcept, T& (R::*mut)()) {
    return {{key, get, mut}};
}

// The top-level record: its lists are the store's views when written and
// vectors when read.
template <class Nodes, class Edges> struct GraphSnapshot {
    Nodes nodes;
    Edges edges;
};

template <class R> struct Schema;

template <class Nodes, class Edges> struct Schema<GraphSnapshot<Nodes, Edges>> {
    using S = GraphSnapshot<Nodes, Edges>;
    static constexpr std::string_view name = "struct GraphSnapshot";
    static constexpr auto fields = std::make_tuple(field("nodes", &S::nodes), field("edges", &S::edges));
};

template <> struct Schema<Node> {
    static constexpr std::string_view name = "struct Node";
    static constexpr auto fields =
        std::make_tuple(field("id", &Node::id), field("name", &Node::name), field("node_type", &Node::node_type),
                        field("properties", &Node::properties), field("created_at", &Node::created_at));
};

template <> struct Schema<NodeProperties> {
    using P = NodeProperties;
    static constexpr std::string_view name = "struct NodeProperties";
    static constexpr auto fields = std::make_tuple(
        field("criticality", &P::criticality), field("health_status", &P::health_status),
        field("recovery_time_minutes", &P::recovery_time_minutes), field("business_exposure", &P::business_exposure),
        field("tags", &P::tags, &P::tags_mut), rare_field("discovered_via", &P::discovered_via, &P::discovered_via_mut),
        field("confidence", &P::confidence), rare_field("owner", &P::owner, &P::owner_mut),
        rare_field("on_call", &P::on_call, &P::on_call_mut),
        rare_field("pagerduty_id", &P::pagerduty_id, &P::pagerduty_id_mut));
};

template <> struct Schema<Edge> {
    static constexpr std::string_view name = "struct Edge";
    static constexpr auto fields = std::make_tuple(
        field("id", &Edge::id), field("edge_type", &Edge::edge_type), field("source", &Edge::source),
        field("target", &Edge::target), field("properties", &Edge::properties), field("created_at", &Edge::created_at));
};

template <> struct Schema<EdgeProperties> {
    using P = EdgeProperties;
    static constexpr std::string_view name = "struct EdgeProperties";
    static constexpr auto fields = std::make_tuple(
        field("latency_ms", &P::latency_ms), field("error_rate", &P::error_rate), field("throughput", &P::throughput),
        field("is_critical", &P::is_critical), field("is_async", &P::is_async), field("has_fallback", &P::has_fallback),
        field("has_retry", &P::has_retry), field("timeout_ms", &P::timeout_ms), field("confidence", &P::confidence),
        rare_field("discovered_via", &P::discovered_via, &P::discovered_via_mut),
        rare_field("tags", &P::tags, &P::tags_mut));
};

template <class R>
concept Described = requires { Schema<R>::fields; };

template <class R> constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_cv_t<decltype(Schema<R>::fields)>>;

template <class R>
constexpr auto kKeys = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{std::get<I>(Schema<R>::fields).key...};
}(std::make_index_sequence<kFieldCount<R>>{});

// Bit i: field i must be given.
template <class R>
constexpr std::uint32_t kRequired = []<std::size_t... I>(std::index_sequence<I...>) {
    static_assert(sizeof...(I) <= 32);
    using Fields = std::remove_cv_t<decltype(Schema<R>::fields)>;
    return ((kOptional<typename std::tuple_element_t<I, Fields>::Value> ? 0u : 1u << I) | ...);
}(std::make_index_sequence<kFieldCount<R>>{});

// Calls f on every field in order.
template <class R, class F> constexpr void for_each_field(F&& f) {
    std::apply([&](const auto&... fs) { (f(fs), ...); }, Schema<R>::fields);
}

// Calls f on field i (below kFieldCount<R>) and returns its result: one
// indirect jump, like a switch over the field's position.
template <class R, class F> bool with_field(std::size_t i, F& f) {
    using Call = bool (*)(F&);
    static constexpr auto calls = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Call, sizeof...(I)>{[](F& g) { return g(std::get<I>(Schema<R>::fields)); }...};
    }(std::make_index_sequence<kFieldCount<R>>{});
    return calls[i](f);
}

}  // namespace venmora::snapshot
