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

// Every node scored, and the kept positions in ranked order.
struct Ranking {
    std::vector<std::uint32_t> downstream;  // by node position
    std::vector<std::uint32_t> upstream;
    std::vector<float> score;
    std::vector<NodeIndex> kept;  // highest score first

    CriticalityRecord record(const Graph& graph, NodeIndex n) const;

    // Calls f(rank, record) for every kept node, rank being its place in
    // `kept`. Visits the nodes in storage order (sequential reads of the
    // records), not in ranked order; stops early when f returns false and
    // then returns false.
    template <class F> bool for_each_record(const Graph& graph, F&& f) const {
        std::vector<std::uint32_t> rank(graph.node_count(), kEnd);
        for (std::size_t k = 0; k < kept.size(); ++k) rank[kept[k]] = static_cast<std::uint32_t>(k);
        for (NodeIndex n = 0; n < rank.size(); ++n) {
            if (rank[n] != kEnd && !f(std::size_t{rank[n]}, record(graph, n))) return false;
        }
        return true;
    }
};

// Scores every node; ranked highest score first, stable: equal scores keep
// node insertion order, NaN scores come after every number.
Ranking compute_scores(const Graph& graph, RankFilter filter);
// NotFound "Node not found" for an id without a node.
Result<CriticalityRecord> score_single_node(const Graph& graph, const Uuid& id);

}  // namespace venmora
