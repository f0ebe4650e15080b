// The JSON snapshot of a whole graph: writing (byte for byte) and reading.
#pragma once

#include <string>
#include <string_view>

#include "graph/error.hpp"
#include "graph/store.hpp"

namespace venmora {

// The snapshot text. Errors are Parse "graph snapshot serialization failed: ...".
Result<std::string> write_snapshot(const Graph& graph);

// A new graph from snapshot text: Parse "graph snapshot parse failed: <detail>
// at line L column C", or the store's Graph error while building.
Result<Graph> read_snapshot(std::string_view text);

}  // namespace venmora
