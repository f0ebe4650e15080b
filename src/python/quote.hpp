// Quoted text as every representation shows it: double quotes, backslash
// escapes, and \u{...} for characters that are not printable.
#pragma once

#include <string>
#include <string_view>

namespace venmora::python {

void append_quoted(std::string& out, std::string_view utf8);

}  // namespace venmora::python
