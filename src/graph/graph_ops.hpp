// Whole-graph operations: merge, metrics (with the strongly connected
// components count) and reachability.
#pragma once

#include <cstdint>

#include "graph/error.hpp"
#include "graph/store.hpp"

namespace venmora {

struct GraphMetrics {
    std::uint64_t node_count = 0;
    std::uint64_t edge_count = 0;
    float avg_degree = 0.0f;
    float density = 0.0f;
    std::uint64_t connected_components = 0;
};

// O(V + E), iterative: no stack depth follows the input.
GraphMetrics compute_metrics(const Graph& graph);

// Whether `to` is reachable from `from` along edge direction; a node reaches
// itself. Graph "Source node not found", then "Target node not found".
Result<bool> has_path(const Graph& graph, const Uuid& from, const Uuid& to);

// Copies every node, then every edge, of other into graph, ids kept. All or
// nothing: a failure (std::bad_alloc) leaves graph as it was.
Result<void> merge_graph(Graph& graph, const Graph& other);

// Number of strongly connected components.
std::uint64_t count_strong_components(const Graph& graph);

}  // namespace venmora
