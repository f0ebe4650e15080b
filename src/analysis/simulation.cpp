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

    const std::vector<NodeIndex> cascade =
        bfs_levels(graph, s, max_depth, [](const EdgeLinks& l) { return l.critical(); }).order;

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
