// Depth-limited breadth-first walk along outgoing edges.
// Cost: O(R + E_R), R the nodes recorded and E_R the outgoing edges of those
// expanded. Order: level by level; within a level, the nodes of the level
// before in their order, each followed by its unseen targets newest edge first.
#include "graph/traversal.hpp"

namespace venmora {

Result<TraversalResult> bfs_levels(const Graph& graph, const Uuid& start, std::optional<std::uint64_t> max_depth) {
    const NodeIndex s = graph.find_node(start);
    if (s == kEnd) return fail(ErrorKind::Graph, "Node not found");

    TraversalResult r;
    r.order.push_back(s);
    r.offsets = {0, 1};
    NodeMarks seen(graph.node_count());
    seen.mark(s);

    const auto heads = graph.node_links();
    const auto links = graph.edge_links();
    // The order vector doubles as the queue: level k is expanded while level
    // k + 1 is appended behind it.
    for (std::uint64_t depth = 0; !max_depth || depth < *max_depth; ++depth) {
        const std::size_t begin = r.offsets[r.offsets.size() - 2];
        const std::size_t end = r.offsets.back();
        for (std::size_t i = begin; i < end; ++i) {
            // The queued nodes are scattered in memory: fetch their list heads,
            // then their first edges, ahead of use.
            if (i + 16 < r.order.size()) __builtin_prefetch(&heads[r.order[i + 16]]);
            if (i + 8 < r.order.size()) {
                const EdgeIndex h = heads[r.order[i + 8]].head[kOut];
                if (h != kEnd) __builtin_prefetch(&links[h]);
            }
            graph.for_each(kOut, r.order[i], [&](EdgeIndex e) {
                const NodeIndex t = links[e].target();
                if (seen.mark(t)) r.order.push_back(t);
            });
        }
        if (r.order.size() == end) break;
        r.offsets.push_back(r.order.size());
    }
    return r;
}

}  // namespace venmora
