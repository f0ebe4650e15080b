// Depth-limited breadth-first walk along outgoing edges.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "graph/error.hpp"
#include "graph/store.hpp"

namespace venmora {

// One bit per node position. calloc hands large blocks out as untouched zero
// pages, so a walk pays for the pages it marks, not for the graph's size.
class NodeMarks {
public:
    explicit NodeMarks(std::size_t node_count)
        : words_(static_cast<std::uint64_t*>(std::calloc(node_count / 64 + 1, sizeof(std::uint64_t)))) {
        if (!words_) throw std::bad_alloc();
    }
    // True when n was not marked before.
    bool mark(NodeIndex n) noexcept {
        std::uint64_t& w = words_.get()[n >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (n & 63);
        const bool fresh = (w & bit) == 0;
        w |= bit;
        return fresh;
    }

private:
    struct Free {
        void operator()(std::uint64_t* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<std::uint64_t, Free> words_;
};

// levels[k] holds the nodes whose shortest distance from the start is k, in
// discovery order (neighbours newest edge first). levels[0] is the start.
// Stored flat: level k is order[offsets[k] .. offsets[k+1]).
struct TraversalResult {
    std::vector<NodeIndex> order;
    std::vector<std::size_t> offsets;  // size = level count + 1
    std::size_t level_count() const noexcept { return offsets.empty() ? 0 : offsets.size() - 1; }
};

// Fails with Graph "Node not found" when the start is not a node.
Result<TraversalResult> bfs_levels(const Graph& graph, const Uuid& start, std::optional<std::uint64_t> max_depth);

}  // namespace venmora
