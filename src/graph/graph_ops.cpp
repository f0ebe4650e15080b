// Merge, metrics and reachability over the store's topology.
#include "graph/graph_ops.hpp"

#include <algorithm>
#include <vector>

namespace venmora {

std::uint64_t count_strong_components(const Graph& g) {
    // Iterative Tarjan: one pass, explicit call stack of (node, next edge).
    const std::size_t v_count = g.node_count();
    constexpr std::uint32_t unvisited = kEnd;
    const auto links = g.node_links();
    const auto elinks = g.edge_links();
    std::vector<std::uint32_t> index(v_count, unvisited);
    std::vector<std::uint32_t> low(v_count);
    std::vector<bool> on_stack(v_count, false);
    std::vector<std::uint32_t> component_stack;
    struct Frame {
        std::uint32_t node;
        EdgeIndex next;
    };
    std::vector<Frame> calls;
    std::uint32_t counter = 0;
    std::uint64_t components = 0;

    auto enter = [&](std::uint32_t v) {
        index[v] = low[v] = counter++;
        component_stack.push_back(v);
        on_stack[v] = true;
        calls.push_back(Frame{v, links[v].out_head});
    };

    for (std::uint32_t root = 0; root < v_count; ++root) {
        if (index[root] != unvisited) continue;
        enter(root);
        while (!calls.empty()) {
            Frame& f = calls.back();
            if (f.next != kEnd) {
                const EdgeIndex e = f.next;
                f.next = elinks[e].next_out;
                const std::uint32_t w = elinks[e].target;
                if (index[w] == unvisited) {
                    enter(w);  // invalidates f
                } else if (on_stack[w]) {
                    low[f.node] = std::min(low[f.node], index[w]);
                }
                continue;
            }
            const std::uint32_t v = f.node;
            calls.pop_back();
            if (low[v] == index[v]) {
                std::uint32_t w;
                do {
                    w = component_stack.back();
                    component_stack.pop_back();
                    on_stack[w] = false;
                } while (w != v);
                ++components;
            }
            if (!calls.empty()) {
                const std::uint32_t u = calls.back().node;
                low[u] = std::min(low[u], low[v]);
            }
        }
    }
    return components;
}

GraphMetrics graph_metrics(const Graph& g) {
    GraphMetrics m;
    m.node_count = g.node_count();
    m.edge_count = g.edge_count();
    const float e = static_cast<float>(m.edge_count);
    const float n = static_cast<float>(m.node_count);
    if (m.node_count > 0) m.avg_degree = (e + e) / n;
    if (m.node_count > 1) {
        const std::uint64_t pairs = (m.node_count - 1) * m.node_count;
        m.density = e / static_cast<float>(pairs);
    }
    m.connected_components = count_strong_components(g);
    return m;
}

Result<bool> graph_has_path(const Graph& g, const Uuid& from, const Uuid& to) {
    const NodeIndex s = g.find_node(from);
    if (s == kEnd) return fail(ErrorKind::Graph, "Source node not found");
    const NodeIndex t = g.find_node(to);
    if (t == kEnd) return fail(ErrorKind::Graph, "Target node not found");
    if (s == t) return true;
    // Bidirectional search: forward along outgoing edges from s, backward
    // along incoming edges from t; they meet exactly when s reaches t.
    WalkMarks& marks = g.walk_marks();
    const std::uint32_t fwd = marks.begin_walk(g.node_count());
    const std::uint32_t bwd = fwd + 1;
    const auto links = g.node_links();
    const auto elinks = g.edge_links();
    std::vector<NodeIndex> front{s}, back{t}, next;
    marks.mark[s] = fwd;
    marks.mark[t] = bwd;
    while (!front.empty() && !back.empty()) {
        const bool forward = front.size() <= back.size();
        std::vector<NodeIndex>& level = forward ? front : back;
        const std::uint32_t mine = forward ? fwd : bwd;
        const std::uint32_t theirs = forward ? bwd : fwd;
        next.clear();
        for (NodeIndex v : level) {
            EdgeIndex e = forward ? links[v].out_head : links[v].in_head;
            while (e != kEnd) {
                const NodeIndex w = forward ? elinks[e].target : elinks[e].source;
                e = forward ? elinks[e].next_out : elinks[e].next_in;
                const std::uint32_t m = marks.mark[w];
                if (m == theirs) return true;
                if (m != mine) {
                    marks.mark[w] = mine;
                    next.push_back(w);
                }
            }
        }
        level.swap(next);
    }
    return false;
}

Result<void> graph_merge(Graph& g, const Graph& other) {
    // graph and other are distinct: the Python layer refuses g.merge(g).
    // Records are shared, not copied: either graph copies on its own write.
    const auto nodes = other.nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) g.add_node(nodes.shared(i));
    const auto edges = other.edges();
    for (std::size_t i = 0; i < edges.size(); ++i) {
        auto r = g.add_edge(edges.shared(i));
        if (!r) return std::unexpected(std::move(r.error()));
    }
    return {};
}

}  // namespace venmora
