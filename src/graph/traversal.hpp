// Depth-limited breadth-first walk along the outgoing edges that a filter
// keeps; the impact analysis follows every edge, the simulation critical ones.
// Cost: O(R + E_R), R the nodes recorded and E_R the outgoing edges of those
// expanded. Order: level by level; within a level, the nodes of the level
// before in their order, each followed by the unseen targets of its kept
// edges, newest edge first.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "graph/store.hpp"

namespace venmora {

// levels[k] holds the nodes first reached at depth k, in discovery order;
// levels[0] is the start. Stored flat: level k is order[offsets[k] .. offsets[k+1]).
struct TraversalResult {
    std::vector<NodeIndex> order;
    std::vector<std::size_t> offsets;  // size = level count + 1
    std::size_t level_count() const noexcept { return offsets.size() - 1; }
};

// follow(const EdgeLinks&) says whether the walk may cross an edge; a target
// is marked only when reached, so an edge that is not followed hides nothing.
// Nodes at depth max_depth are recorded but not expanded.
template <class Follow>
TraversalResult bfs_levels(const Graph& graph, NodeIndex start, std::optional<std::uint64_t> max_depth,
                           Follow&& follow) {
    // Built in locals and moved out at the end: the compiler keeps a local
    // vector's end in a register, the result's it stores after each append.
    std::vector<NodeIndex> order{start};
    std::vector<std::size_t> offsets{0, 1};
    WalkMarks& marks = graph.walk_marks();
    WalkMarks::Bits bits = marks.begin(graph.node_count());
    bits.mark(start, WalkMarks::kFirst);

    const Lists lists = graph.lists();
    const auto& heads = lists.heads;
    const auto& links = lists.links;
    // The order vector doubles as the queue: level k is expanded while level
    // k + 1 is appended behind it.
    for (std::uint64_t depth = 0; !max_depth || depth < *max_depth; ++depth) {
        const std::size_t begin = offsets[offsets.size() - 2];
        const std::size_t end = offsets.back();
        for (std::size_t i = begin; i < end; ++i) {
            // The queued nodes are scattered in memory: fetch their list heads,
            // then their first edges, ahead of use.
            const std::size_t queued = order.size();
            if (i + 16 < queued) __builtin_prefetch(&heads[order[i + 16]]);
            if (i + 8 < queued) {
                const EdgeIndex h = heads[order[i + 8]].head[kOut];
                if (h != kEnd) __builtin_prefetch(&links[h]);
            }
            lists.for_each(kOut, order[i], [&](EdgeIndex e) {
                const EdgeLinks& l = links[e];
                if (follow(l) && bits.mark(l.target(), WalkMarks::kFirst)) order.push_back(l.target());
            });
        }
        if (order.size() == end) break;
        offsets.push_back(order.size());
    }
    marks.end(order);
    return TraversalResult{std::move(order), std::move(offsets)};
}

}  // namespace venmora
