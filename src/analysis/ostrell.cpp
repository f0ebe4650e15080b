// Impact analysis: the levels of a breadth-first walk split into direct,
// indirect and tertiary impact, the ostrell score and the critical-path count.
// Cost: the walk's (O(R + E_R)) plus one pass over the start's outgoing edges.
// Order: each list in walk order (level by level, newest edge first); the
// tertiary list is levels 3, 4, ... concatenated.
#include "analysis/ostrell.hpp"

#include <algorithm>
#include <cmath>

#include "graph/traversal.hpp"

namespace venmora {

float compute_ostrell_score(std::uint64_t direct, std::uint64_t indirect, std::uint64_t tertiary,
                            float criticality) noexcept {
    const float d = static_cast<float>(direct);
    const float i = static_cast<float>(indirect);
    const float t = static_cast<float>(tertiary);
    float s = d * 0.4f;
    const float ip = i * 0.3f;
    s = s + ip;
    const float tp = t * 0.2f;
    s = s + tp;
    const float cp = criticality * 0.1f;
    s = s + cp;
    s = s / 10.0f;
    // fmin yields the bound for a NaN s.
    return std::fmin(s, 100.0f);
}

Result<OstrellRecord> analyze_impact(const Graph& graph, const Uuid& start, std::optional<std::uint64_t> max_depth) {
    const NodeIndex s = graph.find_node(start);
    if (s == kEnd) return fail(ErrorKind::Graph, "Node not found");
    const TraversalResult lv = bfs_levels(graph, s, max_depth, [](const EdgeLinks&) { return true; });
    const auto nodes = graph.nodes();

    auto ids_of = [&](std::size_t first_level, std::size_t last_level) {
        std::vector<Uuid> out;
        if (first_level >= lv.level_count()) return out;
        last_level = std::min(last_level, lv.level_count());
        const std::size_t b = lv.offsets[first_level];
        const std::size_t e = lv.offsets[last_level];
        out.reserve(e - b);
        for (std::size_t k = b; k < e; ++k) {
            if (k + 16 < e) __builtin_prefetch(&nodes[lv.order[k + 16]].id);
            out.push_back(nodes[lv.order[k]].id);
        }
        return out;
    };

    OstrellRecord r;
    r.source_node = start;
    r.directly_impacted = ids_of(1, 2);
    r.indirectly_impacted = ids_of(2, 3);
    r.tertiary_impacted = ids_of(3, lv.level_count());
    const std::uint64_t d = r.directly_impacted.size();
    const std::uint64_t i = r.indirectly_impacted.size();
    const std::uint64_t t = r.tertiary_impacted.size();
    r.ostrell_score = compute_ostrell_score(d, i, t, nodes[s].properties.criticality);

    // Once the start is expanded, every target of its edges other than itself
    // is direct, so the count needs no lookup in the direct list.
    if (d != 0) {
        const auto links = graph.edge_links();
        graph.for_each(kOut, s, [&](EdgeIndex e) {
            if (links[e].target() != s && links[e].critical()) ++r.critical_path_count;
        });
    }
    r.total_impacted = d + i + t;
    return r;
}

}  // namespace venmora
