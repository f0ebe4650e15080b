// Low-level pieces of the snapshot text shared by the writer, the reader and
// the tests: escaped strings and the 32-bit float form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "graph/ids.hpp"

namespace venmora {

// Room that write_f32 may need.
constexpr std::size_t kF32TextMax = 17;

// The float form of the snapshot: shortest round-trip digits, plain for
// decimal exponents -6..12, exponent form otherwise, "null" for NaN and
// infinities. Writes at most kF32TextMax bytes and returns the end.
char* write_f32(char* out, float v) noexcept;
std::string f32_text(float v);

// A double quote, the text with the snapshot's escapes, a double quote.
std::size_t json_string_size(std::string_view s) noexcept;
char* write_json_string(char* out, std::string_view s) noexcept;

// Shortest round-trip digits of a double laid out without exponent, with
// ".0" when whole: how the reader describes a number it refuses.
std::string f64_plain_text(double v);

}  // namespace venmora
