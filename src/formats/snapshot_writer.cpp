// Writes the JSON snapshot from the record schema: one pass over a sink that
// adds up the size, one pass writing straight into a buffer of that size.
#include <array>

#include "formats/json_sink.hpp"
#include "formats/snapshot.hpp"
#include "formats/snapshot_schema.hpp"
#include "formats/text_sink.hpp"

namespace venmora {

namespace {

using snapshot::GraphSnapshot;

// Fixed texts made at compile time. A value at level L stands on a line
// indented by 2 L spaces; the members of a record or list opened there are
// at L + 1 and its closing bracket is back at L.
struct Fixed {
    std::array<char, 64> data{};
    std::size_t size = 0;

    constexpr void add(std::string_view s) {
        for (char c : s) data[size++] = c;
    }
    constexpr void indent(int level) {
        for (int i = 0; i < 2 * level; ++i) data[size++] = ' ';
    }
    constexpr std::string_view view() const { return {data.data(), size}; }
};

// Values between double quotes that never need escaping (ids, times, enum
// names): their quotes are part of the fixed texts around them.
template <class T>
constexpr bool kBareQuoted = std::is_enum_v<T> || std::is_same_v<T, Uuid> || std::is_same_v<T, Timestamp>;

template <class R, std::size_t I> constexpr bool quoted_member() {
    using Fields = std::remove_cv_t<decltype(snapshot::Schema<R>::fields)>;
    return kBareQuoted<typename std::tuple_element_t<I, Fields>::Value>;
}

// Everything from the end of member I - 1's value (or the record's "{") to
// the start of member I's value, the members standing at level L.
template <class R, std::size_t I, int L>
constexpr Fixed kMemberStart = [] {
    Fixed f;
    if constexpr (I == 0) {
        f.add("{");
    } else {
        if (quoted_member<R, I - 1>()) f.add("\"");
        f.add(",");
    }
    f.add("\n");
    f.indent(L);
    f.add("\"");
    f.add(std::get<I>(snapshot::Schema<R>::fields).key);
    f.add("\": ");
    if (quoted_member<R, I>()) f.add("\"");
    return f;
}();

// `before`, the indent of level L, `after`.
constexpr Fixed line(std::string_view before, int level, std::string_view after = {}) {
    Fixed f;
    f.add(before);
    f.indent(level);
    f.add(after);
    return f;
}

// From the end of the last member's value to the record's "}" at level L.
template <class R, int L>
constexpr Fixed kRecordEnd = line(quoted_member<R, snapshot::kFieldCount<R> - 1>() ? "\"\n" : "\n", L, "}");

// Before an element of a list or map at level L (the first drops the comma),
// and before its closing bracket.
template <int L> constexpr Fixed kItemStart = line(",\n", L);
template <int L> constexpr Fixed kClose = line("\n", L);

inline std::string_view element(const Fixed& f, bool first) noexcept { return f.view().substr(first ? 1 : 0); }

template <class Sink> class Emitter {
public:
    explicit Emitter(Sink& s) : s_(s) {}

    template <int L, class R> [[gnu::always_inline]] void record(const R& r) {
        [&]<std::size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
            (member<L + 1, R, I>(r), ...);
        }(std::make_index_sequence<snapshot::kFieldCount<R>>{});
        s_.raw(kRecordEnd<R, L>.view());
    }

private:
    template <int L, class R, std::size_t I> [[gnu::always_inline]] void member(const R& r) {
        s_.raw(kMemberStart<R, I, L>.view());
        value<L>(std::get<I>(snapshot::Schema<R>::fields).get(r));
    }

    // A list at level L: "[]" when empty.
    template <int L, class Items> [[gnu::always_inline]] void list(const Items& items) {
        static_assert(!kBareQuoted<std::remove_cvref_t<decltype(*items.begin())>>,
                      "a bare value takes its quotes from the member texts");
        s_.raw("[");
        bool first = true;
        for (const auto& item : items) {
            s_.raw(element(kItemStart<L + 1>, first));
            first = false;
            value<L + 1>(item);
        }
        if (!first) s_.raw(kClose<L>.view());
        s_.raw("]");
    }

    template <int L> [[gnu::always_inline]] void value(const TagMap& tags) {
        s_.raw("{");
        bool first = true;
        for (const auto& [k, v] : tags) {
            s_.raw(element(kItemStart<L + 1>, first));
            first = false;
            s_.text(k);
            s_.raw(": ");
            s_.text(v);
        }
        if (!first) s_.raw(kClose<L>.view());
        s_.raw("}");
    }

    template <int L, class T> [[gnu::always_inline]] void value(const T& v) {
        if constexpr (snapshot::Described<T>) {
            record<L>(v);
        } else if constexpr (std::is_enum_v<T>) {
            s_.raw(bare_name(v));
        } else if constexpr (std::is_same_v<T, float>) {
            s_.f32(v);
        } else if constexpr (std::is_same_v<T, OptF32>) {
            if (v) s_.f32(*v);
            else s_.raw("null");
        } else if constexpr (std::is_same_v<T, bool>) {
            s_.raw(v ? std::string_view("true") : std::string_view("false"));
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
            s_.u32(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
            s_.text(v);
        } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
            if (v) s_.text(*v);
            else s_.raw("null");
        } else if constexpr (std::is_same_v<T, Uuid>) {
            s_.id(v);
        } else if constexpr (std::is_same_v<T, Timestamp>) {
            s_.time(v);
        } else {
            list<L>(v);
        }
    }

    Sink& s_;
};

struct EmitJson {
    template <class Sink> [[gnu::always_inline]] void operator()(Sink& s, const Graph& graph) const {
        const GraphSnapshot<RecordView<Node>, RecordView<Edge>> snap{graph.nodes(), graph.edges()};
        Emitter<Sink>(s).template record<0>(snap);
    }
};

}  // namespace

TextPlan plan_snapshot(const Graph& graph) { return GraphText<EmitJson>::plan(graph); }

std::size_t write_snapshot_into(const Graph& graph, char* buf, std::size_t room) {
    return GraphText<EmitJson>::write(graph, buf, room);
}

Result<std::string> write_snapshot(const Graph& graph) { return GraphText<EmitJson>::whole(graph); }

}  // namespace venmora
