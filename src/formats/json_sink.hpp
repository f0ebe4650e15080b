// Writing the snapshot and DOT texts into a buffer that the caller owns (the
// Python layer's str), so a large text is built once and never copied.
#pragma once

#include <cstddef>

#include "graph/store.hpp"

namespace venmora {

struct TextPlan {
    std::size_t bound;  // the text is never longer
    bool ascii;         // every byte below 0x80
};

// write_*_into write at most `room` bytes (plan.bound is enough while the graph
// does not change) and return the text's length; a text that would not fit
// throws InternalFault before anything is written past out + room.
TextPlan plan_snapshot(const Graph& graph);
std::size_t write_snapshot_into(const Graph& graph, char* out, std::size_t room);
TextPlan plan_dot(const Graph& graph);
std::size_t write_dot_into(const Graph& graph, char* out, std::size_t room);

}  // namespace venmora
