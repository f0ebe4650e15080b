// Writes Graphviz DOT text: one filled box per node, one arrow per edge.
#include "formats/dot.hpp"

#include "formats/json_sink.hpp"
#include "formats/text_sink.hpp"

namespace venmora {

namespace {

constexpr std::string_view kHeader = "digraph {\n  rankdir=LR;\n  node [shape=box];\n\n";

std::string_view fill_colour(NodeType t) noexcept {
    switch (t) {
        case NodeType::Service: return "lightblue";
        case NodeType::Database: return "lightpink";
        case NodeType::Pipeline: return "lightyellow";
        case NodeType::Topic:
        case NodeType::VectorDb:
        case NodeType::Dashboard:
        case NodeType::Agent:
        case NodeType::ExternalService:
        case NodeType::Table:
        case NodeType::Cache:
        case NodeType::Queue: return "lightgray";
    }
    return "lightgray";
}

// The whole text, over either sink.
struct EmitDot {
    template <class Sink> [[gnu::always_inline]] void operator()(Sink& s, const Graph& graph) const;
};

template <class Sink> [[gnu::always_inline]] inline void EmitDot::operator()(Sink& s, const Graph& graph) const {
    s.raw(kHeader);
    for (const Node& n : graph.nodes()) {
        s.raw("  \"");
        s.id(n.id);
        s.raw("\" [label=\"");
        s.label(n.name);
        s.raw("\", style=filled, fillcolor=\"");
        s.raw(fill_colour(n.node_type));
        s.raw("\"];\n");
    }
    s.raw("\n");
    for (const Edge& e : graph.edges()) {
        s.raw("  \"");
        s.id(e.source);
        s.raw("\" -> \"");
        s.id(e.target);
        s.raw(e.properties.is_critical ? std::string_view("\" [style=\"solid\"];\n")
                                       : std::string_view("\" [style=\"dashed\"];\n"));
    }
    s.raw("}\n");
}

}  // namespace

TextPlan plan_dot(const Graph& graph) { return GraphText<EmitDot>::plan(graph); }

std::size_t write_dot_into(const Graph& graph, char* buf, std::size_t room) {
    return GraphText<EmitDot>::write(graph, buf, room);
}

Result<std::string> write_dot(const Graph& graph) { return GraphText<EmitDot>::whole(graph); }

}  // namespace venmora
