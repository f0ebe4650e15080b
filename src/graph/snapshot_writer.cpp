// Writes the JSON snapshot.
#include "graph/snapshot.hpp"

namespace venmora {

Result<std::string> graph_to_json(const Graph&) {
    return fail(ErrorKind::Parse, "graph snapshot serialization failed: not yet written");
}

}  // namespace venmora
