// Low-level pieces of the snapshot and DOT texts shared by the writers, the
// reader and the tests: escaped strings and the 32-bit float form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
// The bytes that the escape of each byte adds: 0, 1 (\n, \" ...) or 5 (\u00XX).
inline constexpr auto kJsonEscapeExtra = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = 5;
    for (unsigned char c : {'"', '\\', '\b', '\t', '\n', '\f', '\r'}) t[c] = 1;
    return t;
}();
char* write_json_string(char* out, std::string_view s) noexcept;

// A node name inside a quoted DOT string, such that Graphviz accepts the file
// and draws the name: `"` and `\` get a backslash, LF and CR become the
// escapes \n and \r (line breaks in the drawing), `&` becomes `&amp;` (Graphviz
// reads entities in labels), a NUL, which DOT cannot carry, becomes the
// visible stand-in U+2400 "␀", and each ill-formed UTF-8 sequence U+FFFD. Graphviz refuses a quoted string longer than about 16 kB,
// so a longer label is written as pieces joined by `" + "` (DOT's string
// concatenation), never split inside a character or an escape.
constexpr std::size_t kDotLabelPiece = 16000;
// No label is longer than this many times its name's length.
constexpr std::size_t kDotLabelGrowth = 6;
std::size_t dot_label_size(std::string_view s) noexcept;
char* write_dot_label(char* out, std::string_view s) noexcept;

// Shortest round-trip digits of a double laid out without exponent, with
// ".0" when whole: how the reader describes a number it refuses.
std::string f64_plain_text(double v);

}  // namespace venmora
