// Impact analysis of one node's failure: direct, indirect and tertiary
// impact, the ostrell score and the critical-path count.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "graph/error.hpp"
#include "graph/store.hpp"

namespace venmora {

struct OstrellRecord {
    Uuid source_node;
    std::vector<Uuid> directly_impacted;
    std::vector<Uuid> indirectly_impacted;
    std::vector<Uuid> tertiary_impacted;
    float ostrell_score = 0.0f;
    std::uint64_t critical_path_count = 0;
    std::uint64_t total_impacted = 0;
};

float compute_ostrell_score(std::uint64_t direct, std::uint64_t indirect, std::uint64_t tertiary,
                            float criticality) noexcept;

Result<OstrellRecord> analyze_impact(const Graph& graph, const Uuid& start, std::optional<std::uint64_t> max_depth);

}  // namespace venmora
