// Text forms of the error kinds.
#include "graph/error.hpp"

namespace venmora {

std::string_view error_prefix(ErrorKind kind) noexcept {
    switch (kind) {
        case ErrorKind::Graph: return "Graph error: ";
        case ErrorKind::Discovery: return "Discovery error: ";
        case ErrorKind::Analysis: return "Analysis error: ";
        case ErrorKind::Parse: return "Parse error: ";
        case ErrorKind::Configuration: return "Configuration error: ";
        case ErrorKind::Io: return "IO error: ";
        case ErrorKind::Json: return "JSON error: ";
        case ErrorKind::Yaml: return "YAML error: ";
        case ErrorKind::NotFound: return "Not found: ";
        case ErrorKind::InvalidArgument: return "Invalid argument: ";
        case ErrorKind::Timeout: return "Timeout: ";
        case ErrorKind::Unknown: return "Unknown error: ";
    }
    return "Unknown error: ";
}

std::string CoreError::text() const {
    std::string out(error_prefix(kind));
    out += message;
    return out;
}

}  // namespace venmora
