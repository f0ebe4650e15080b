// Writes the JSON snapshot from the record schema: one pass over a sink that
// adds up the size, one pass writing straight into a buffer of that size.
#include <array>

#include "graph/json_sink.hpp"
#include "graph/snapshot.hpp"
#include "graph/snapshot_schema.hpp"
#include "graph/text_sink.hpp"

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

// ",\n", the indent and, for a member, its key: the text before an element.
// The first element of a container drops the comma.
template <int L>
constexpr Fixed element_start(std::string_view key) {
    Fixed f;
    f.add(",\n");
    f.indent(L);
    if (!key.empty()) {
        f.add("\"");
        f.add(key);
        f.add("\": ");
    }
    return f;
}

template <int L>
constexpr Fixed kClose = [] {
    Fixed f;
    f.add("\n");
    f.indent(L);
    return f;
}();

template <class R, std::size_t I, int L>
constexpr Fixed kMemberStart = element_start<L>(std::get<I>(snapshot::Schema<R>::fields).key);
template <int L>
constexpr Fixed kItemStart = element_start<L>({});

inline std::string_view element(const Fixed& f, bool first) noexcept { return f.view().substr(first ? 1 : 0); }

template <class Sink>
class Emitter {
public:
    explicit Emitter(Sink& s) : s_(s) {}

    template <int L, class R>
    void record(const R& r) {
        s_.raw("{");
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (member<L + 1, R, I>(r), ...);
        }(std::make_index_sequence<snapshot::kFieldCount<R>>{});
        s_.raw(kClose<L>.view());
        s_.raw("}");
    }

private:
    template <int L, class R, std::size_t I>
    void member(const R& r) {
        s_.raw(element(kMemberStart<R, I, L>, I == 0));
        value<L>(std::get<I>(snapshot::Schema<R>::fields).get(r));
    }

    // A list at level L: "[]" when empty.
    template <int L, class Items>
    void list(const Items& items) {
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

    template <int L>
    void value(const TagMap& tags) {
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

    template <int L, class T>
    void value(const T& v) {
        if constexpr (snapshot::Described<T>) {
            record<L>(v);
        } else if constexpr (std::is_enum_v<T>) {
            quoted_raw(bare_name(v));
        } else if constexpr (std::is_same_v<T, float>) {
            s_.f32(v);
        } else if constexpr (std::is_same_v<T, OptF32>) {
            if (v)
                s_.f32(*v);
            else
                s_.raw("null");
        } else if constexpr (std::is_same_v<T, bool>) {
            s_.raw(v ? std::string_view("true") : std::string_view("false"));
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
            s_.u32(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
            s_.text(v);
        } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
            if (v)
                s_.text(*v);
            else
                s_.raw("null");
        } else if constexpr (std::is_same_v<T, Uuid>) {
            s_.raw("\"");
            s_.id(v);
            s_.raw("\"");
        } else if constexpr (std::is_same_v<T, Timestamp>) {
            s_.raw("\"");
            s_.time(v);
            s_.raw("\"");
        } else {
            list<L>(v);
        }
    }

    void quoted_raw(std::string_view s) {
        s_.raw("\"");
        s_.raw(s);
        s_.raw("\"");
    }

    Sink& s_;
};

template <class Sink>
void emit_json(Sink& s, const Graph& graph) {
    const GraphSnapshot<RecordView<Node>, RecordView<Edge>> snap{graph.nodes(), graph.edges()};
    Emitter<Sink>(s).template record<0>(snap);
}

}  // namespace

TextPlan plan_graph_json(const Graph& graph) {
    Measure m;
    emit_json(m, graph);
    return TextPlan{m.n, m.high < 0x80};
}

std::size_t write_graph_json(const Graph& graph, char* buf, std::size_t room) {
    Write w{buf, buf + room};
    emit_json(w, graph);
    return static_cast<std::size_t>(w.p - buf);
}

Result<std::string> graph_to_json(const Graph& graph) {
    return written_text(plan_graph_json(graph).bound,
                        [&](char* buf, std::size_t room) { return write_graph_json(graph, buf, room); });
}

}  // namespace venmora
