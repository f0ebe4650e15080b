// Graphviz DOT text of a graph, for drawing only.
#pragma once

#include <string>

#include "graph/error.hpp"
#include "graph/store.hpp"

namespace venmora {

Result<std::string> write_dot(const Graph& graph);

}  // namespace venmora
