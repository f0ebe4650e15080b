// Failure simulation: the cascade from a failed node along critical edges,
// with the longest recovery time and the average business exposure.
// Cost: O(C + E_C), C the cascade nodes and E_C the outgoing edges of those
// expanded. Order: breadth-first; each expanded node adds its unseen targets
// over critical edges, newest edge first; the source comes first.
#include "analysis/simulation.hpp"

#include <algorithm>
#include <cmath>

#include "graph/traversal.hpp"

namespace venmora {

Result<SimulationRecord> simulate_failure(const Graph& graph, const Uuid& source, FailureType failure_type,
                                          std::optional<std::uint64_t> max_depth) {
    const NodeIndex s = graph.find_node(source);
    if (s == kEnd) {
        // Without expansion the store is never asked for the neighbours, so
        // the missing source surfaces only in the evaluation, as NotFound.
        if (max_depth && *max_depth == 0) return fail(ErrorKind::NotFound, "Source node not found");
        return fail(ErrorKind::Graph, "Node not found");
    }

    const auto heads = graph.node_links();
    const auto links = graph.edge_links();
    std::vector<NodeIndex> cascade{s};
    NodeMarks seen(graph.node_count());
    seen.mark(s);
    // Only a critical edge marks its target seen: a non-critical edge must
    // not keep a node out of the cascade when a critical path reaches it.
    std::size_t level_begin = 0;
    for (std::uint64_t depth = 0; !max_depth || depth < *max_depth; ++depth) {
        const std::size_t level_end = cascade.size();
        for (std::size_t i = level_begin; i < level_end; ++i) {
            // Cascade nodes are scattered in memory: fetch their list heads,
            // then their first edges, ahead of use.
            if (i + 16 < cascade.size()) __builtin_prefetch(&heads[cascade[i + 16]]);
            if (i + 8 < cascade.size()) {
                const EdgeIndex h = heads[cascade[i + 8]].head[kOut];
                if (h != kEnd) __builtin_prefetch(&links[h]);
            }
            graph.for_each(kOut, cascade[i], [&](EdgeIndex e) {
                if (!links[e].critical) return;
                const NodeIndex t = links[e].target();
                if (seen.mark(t)) cascade.push_back(t);
            });
        }
        if (cascade.size() == level_end) break;
        level_begin = level_end;
    }

    const auto nodes = graph.nodes();
    SimulationRecord r;
    r.source_node = source;
    r.failure_type = failure_type;
    r.cascade_path.reserve(cascade.size());
    r.affected_services.reserve(cascade.size());
    float exposure = 0.0f;
    for (std::size_t k = 0; k < cascade.size(); ++k) {
        if (k + 16 < cascade.size()) {
            __builtin_prefetch(&nodes[cascade[k + 16]].id);
            __builtin_prefetch(&nodes[cascade[k + 16]].properties);
        }
        const Node& node = nodes[cascade[k]];
        r.cascade_path.push_back(node.id);
        r.affected_services.push_back(node.name);
        r.estimated_recovery_time_minutes =
            std::max(r.estimated_recovery_time_minutes, node.properties.recovery_time_minutes);
        exposure = exposure + node.properties.business_exposure;
    }
    r.estimated_impact_nodes = cascade.size();
    float q = exposure / static_cast<float>(cascade.size());
    // fmin yields the bound for a NaN quotient.
    q = std::fmin(q, 1.0f);
    r.business_impact_score = q * 100.0f;
    return r;
}

}  // namespace venmora
