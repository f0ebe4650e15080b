// Criticality scoring of every node, ranking and single points of failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graph/error.hpp"
#include "graph/store.hpp"

namespace venmora {

struct CriticalityRecord {
    Uuid node_id;
    std::string node_name;
    std::uint64_t downstream_count = 0;
    std::uint64_t upstream_count = 0;
    float criticality_score = 0.0f;
    bool is_single_point_of_failure = false;
};

float criticality_formula(std::uint64_t downstream, const NodeProperties& props) noexcept;

// Which ranked records a listing keeps.
struct RankFilter {
    enum class Keep : std::uint8_t { All, AtLeast, SinglePoints };
    Keep keep = Keep::All;
    float bound = 0.0f;

    static RankFilter all() noexcept { return {}; }
    // Scores >= float(threshold) * 100 in 32-bit arithmetic; NaN on either side keeps nothing.
    static RankFilter at_least(double threshold) noexcept;
    static RankFilter single_points() noexcept { return {Keep::SinglePoints, 0.0f}; }
};

// Every node scored, and the kept positions in ranked order; lets a caller
// build its own objects without an intermediate list of records.
struct Ranking {
    std::vector<std::uint32_t> downstream;  // by node position
    std::vector<std::uint32_t> upstream;
    std::vector<float> score;
    std::vector<NodeIndex> kept;  // highest score first

    CriticalityRecord record(const Graph& graph, NodeIndex n) const;
};

Ranking rank_nodes(const Graph& graph, RankFilter filter);

// One record per node, ranked highest score first (stable).
Result<std::vector<CriticalityRecord>> compute_scores(const Graph& graph);
// NotFound "Node not found" for an id without a node.
Result<CriticalityRecord> score_single_node(const Graph& graph, const Uuid& id);
// Ranked records whose score >= float(threshold) * 100 in 32-bit arithmetic.
Result<std::vector<CriticalityRecord>> critical_nodes(const Graph& graph, double threshold);
Result<std::vector<CriticalityRecord>> single_points_of_failure(const Graph& graph);

}  // namespace venmora
