// Parsing of identifier texts, shared by the snapshot reader and the Python
// layer so both give the same reasons for a text that is not an id.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "graph/ids.hpp"

namespace venmora {

// 32 hex digits, the hyphenated 36-character form, that form in braces, or
// "urn:uuid:" and that form. On failure the reason text alone.
std::expected<Uuid, std::string> parse_uuid_text(std::string_view text);

}  // namespace venmora
