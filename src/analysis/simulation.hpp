// Failure simulation: the cascade along critical edges, recovery time,
// business impact and the affected nodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "graph/error.hpp"
#include "graph/store.hpp"

namespace venmora {

struct SimulationRecord {
    Uuid source_node;
    FailureType failure_type = FailureType::Outage;
    std::vector<Uuid> cascade_path;
    std::uint64_t estimated_impact_nodes = 0;
    std::uint32_t estimated_recovery_time_minutes = 0;
    std::vector<std::string> affected_services;
    float business_impact_score = 0.0f;
};

Result<SimulationRecord> simulate_failure(const Graph& graph, const Uuid& source, FailureType failure_type,
                                          std::optional<std::uint64_t> max_depth);

}  // namespace venmora
