// Reads the JSON snapshot.
#include "graph/snapshot.hpp"

namespace venmora {

Result<Graph> graph_from_json(std::string_view) {
    return fail(ErrorKind::Parse, "graph snapshot parse failed: not yet written");
}

}  // namespace venmora
