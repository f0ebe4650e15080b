// Merge, metrics and reachability over the store's topology.
#include "graph/graph_ops.hpp"

#include <algorithm>
#include <vector>

namespace venmora {

std::uint64_t count_strong_components(const Graph& g) {
    const std::size_t v_count = g.node_count();
    const auto elinks = g.edge_links();

    // A compact adjacency array built by one sequential pass over the edges:
    // each node's targets lie together, so the walk below reads memory in
    // runs instead of chasing one list link per edge. The count does not
    // depend on the order of a node's targets.
    std::vector<std::uint32_t> first(v_count + 1, 0);
    for (const EdgeLinks& l : elinks) ++first[l.source() + 1];
    for (std::size_t v = 0; v < v_count; ++v) first[v + 1] += first[v];
    std::vector<std::uint32_t> targets(elinks.size());
    {
        std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
        for (const EdgeLinks& l : elinks) targets[fill[l.source()]++] = l.target();
    }

    // Iterative Tarjan: one pass, explicit call stack of (node, next target).
    // A node's walk state sits in one record so a visit costs one cache line.
    constexpr std::uint32_t unvisited = kEnd;
    struct State {
        std::uint32_t index = unvisited;
        std::uint32_t low = 0;
        std::uint32_t begin;  // its targets: targets[begin .. end)
        std::uint32_t end;
    };
    std::vector<State> state(v_count);
    for (std::size_t v = 0; v < v_count; ++v) {
        state[v].begin = first[v];
        state[v].end = first[v + 1];
    }
    first = {};
    std::vector<bool> on_stack(v_count, false);
    std::vector<std::uint32_t> component_stack;
    struct Frame {
        std::uint32_t node;
        std::uint32_t next;  // position in targets
    };
    std::vector<Frame> calls;
    std::uint32_t counter = 0;
    std::uint64_t components = 0;

    auto enter = [&](std::uint32_t v) {
        state[v].index = state[v].low = counter++;
        component_stack.push_back(v);
        on_stack[v] = true;
        calls.push_back(Frame{v, state[v].begin});
    };

    for (std::uint32_t root = 0; root < v_count; ++root) {
        if (state[root].index != unvisited) continue;
        enter(root);
        while (!calls.empty()) {
            Frame& f = calls.back();
            State& fs = state[f.node];
            if (f.next != fs.end) {
                const std::uint32_t w = targets[f.next++];
                if (f.next != fs.end) __builtin_prefetch(&state[targets[f.next]]);
                if (state[w].index == unvisited) {
                    enter(w);  // invalidates f
                } else if (on_stack[w]) {
                    fs.low = std::min(fs.low, state[w].index);
                }
                continue;
            }
            const std::uint32_t v = f.node;
            calls.pop_back();
            if (state[v].low == state[v].index) {
                std::uint32_t w;
                do {
                    w = component_stack.back();
                    component_stack.pop_back();
                    on_stack[w] = false;
                } while (w != v);
                ++components;
            }
            if (!calls.empty()) {
                State& us = state[calls.back().node];
                us.low = std::min(us.low, state[v].low);
            }
        }
    }
    return components;
}

GraphMetrics compute_metrics(const Graph& g) {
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

Result<bool> has_path(const Graph& g, const Uuid& from, const Uuid& to) {
    const NodeIndex s = g.find_node(from);
    if (s == kEnd) return fail(ErrorKind::Graph, "Source node not found");
    const NodeIndex t = g.find_node(to);
    if (t == kEnd) return fail(ErrorKind::Graph, "Target node not found");
    if (s == t) return true;
    // Bidirectional search: forward along outgoing edges from s, backward
    // along incoming edges from t; they meet exactly when s reaches t.
    WalkMarks& marks = g.walk_marks();
    WalkMarks::Bits bits = marks.begin(g.node_count());
    constexpr std::uint32_t fwd = WalkMarks::kFirst;
    constexpr std::uint32_t bwd = WalkMarks::kSecond;
    const Lists lists = g.lists();
    const auto& links = lists.heads;
    const auto& elinks = lists.links;
    std::vector<NodeIndex> front{s}, back{t}, next;
    std::vector<NodeIndex> reached{s, t};  // every node marked, for marks.end
    bits.mark(s, fwd);
    bits.mark(t, bwd);
    while (!front.empty() && !back.empty()) {
        const Dir d = front.size() <= back.size() ? kOut : kIn;
        std::vector<NodeIndex>& level = d == kOut ? front : back;
        // The forward walk marks with fwd, the backward one with bwd = fwd + 1.
        const std::uint32_t mine = fwd + d;
        const std::uint32_t theirs = bwd - d;
        next.clear();
        for (NodeIndex v : level) {
            EdgeIndex e = links[v].head[d];
            while (e != kEnd) {
                const NodeIndex w = elinks[e].far(d);
                e = elinks[e].next[d];
                const std::uint32_t m = bits.get(w);
                if (m & theirs) {
                    reached.insert(reached.end(), next.begin(), next.end());
                    marks.end(reached);
                    return true;
                }
                if (!(m & mine)) {
                    bits.mark(w, mine);
                    next.push_back(w);
                }
            }
        }
        reached.insert(reached.end(), next.begin(), next.end());
        level.swap(next);
    }
    marks.end(reached);
    return false;
}

Result<void> merge_graph(Graph& g, const Graph& other) {
    // graph and other are distinct: the Python layer refuses g.merge(g).
    // Records are shared, not copied: either graph copies on its own write.
    // All or nothing: every allocation happens here, before the first add,
    // and no add below can fail, since every edge of other has both ends
    // among other's nodes, which are all added first.
    g.make_room(other.node_count(), other.edge_count());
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
