// Writes Graphviz DOT text: one filled box per node, one arrow per edge.
#include "graph/dot.hpp"

#include <cstring>

#include "graph/json_sink.hpp"
#include "graph/json_text.hpp"

namespace venmora {

namespace {

constexpr std::string_view kHeader = "digraph {\n  rankdir=LR;\n  node [shape=box];\n\n";
constexpr std::string_view kLabel = "\" [label=\"";
constexpr std::string_view kFill = "\", style=filled, fillcolor=\"";
constexpr std::string_view kLineEnd = "\"];\n";
constexpr std::string_view kArrow = "\" -> \"";
constexpr std::string_view kStyle = "\" [style=\"";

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

// The label is a quoted DOT string: these four would end or break it.
bool needs_escape(char c) noexcept { return c == '"' || c == '\\' || c == '\n' || c == '\r'; }

std::size_t label_size(std::string_view s) noexcept {
    std::size_t n = s.size();
    for (char c : s) n += needs_escape(c);
    return n;
}

struct Out {
    char* p;
    void put(std::string_view s) noexcept {
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    }
    void id(const Uuid& u) noexcept { p = base::write_uuid_text(p, u.bytes); }
    void label(std::string_view s) noexcept {
        const char* q = s.data();
        const char* end = q + s.size();
        for (;;) {
            const char* run = q;
            while (q < end && !needs_escape(*q)) ++q;
            std::memcpy(p, run, static_cast<std::size_t>(q - run));
            p += q - run;
            if (q == end) return;
            const char c = *q++;
            *p++ = '\\';
            *p++ = c == '\n' ? 'n' : c == '\r' ? 'r' : c;
        }
    }
};

}  // namespace

TextPlan plan_graph_dot(const Graph& graph) {
    constexpr std::size_t kNodeFixed = 3 + kUuidTextLength + kLabel.size() + kFill.size() + 11 + kLineEnd.size();
    constexpr std::size_t kEdgeFixed = 3 + 2 * kUuidTextLength + kArrow.size() + kStyle.size() + 6 + kLineEnd.size();
    std::size_t bound = kHeader.size() + 3 + graph.edges().size() * kEdgeFixed;
    unsigned char high = 0;
    for (const Node& n : graph.nodes()) {
        bound += kNodeFixed + label_size(n.name);
        for (unsigned char c : n.name) high |= c;
    }
    return TextPlan{bound, high < 0x80};
}

std::size_t write_graph_dot(const Graph& graph, char* buf) {
    Out out{buf};
    out.put(kHeader);
    for (const Node& n : graph.nodes()) {
        out.put("  \"");
        out.id(n.id);
        out.put(kLabel);
        out.label(n.name);
        out.put(kFill);
        out.put(fill_colour(n.node_type));
        out.put(kLineEnd);
    }
    out.put("\n");
    for (const Edge& e : graph.edges()) {
        out.put("  \"");
        out.id(e.source);
        out.put(kArrow);
        out.id(e.target);
        out.put(kStyle);
        out.put(e.properties.is_critical ? std::string_view("solid") : std::string_view("dashed"));
        out.put(kLineEnd);
    }
    out.put("}\n");
    return static_cast<std::size_t>(out.p - buf);
}

Result<std::string> graph_to_dot(const Graph& graph) {
    const TextPlan plan = plan_graph_dot(graph);
    std::string text;
    text.resize_and_overwrite(plan.bound, [&](char* buf, std::size_t) { return write_graph_dot(graph, buf); });
    return text;
}

}  // namespace venmora
