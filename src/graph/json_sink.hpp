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

// write_* need room for plan.bound bytes and return the text's length; the
// graph must not change in between.
TextPlan plan_graph_json(const Graph& graph);
std::size_t write_graph_json(const Graph& graph, char* out);
TextPlan plan_graph_dot(const Graph& graph);
std::size_t write_graph_dot(const Graph& graph, char* out);

}  // namespace venmora
