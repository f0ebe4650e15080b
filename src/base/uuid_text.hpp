// Hexadecimal digits and the text forms of a 16-byte identifier, shared by
// the snapshot reader and writer, the DOT writer and the Python layer, so all
// of them write the same form and give the same reasons for a text that is
// not an id.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace venmora::base {

using UuidBytes = std::array<std::uint8_t, 16>;

constexpr std::size_t kUuidTextLength = 36;

inline constexpr char kHexDigits[] = "0123456789abcdef";

// The value of a hexadecimal digit (either case), or -1.
inline constexpr auto kHexValue = [] {
    std::array<signed char, 256> t{};
    t.fill(-1);
    for (int c = 0; c < 10; ++c) t['0' + c] = static_cast<signed char>(c);
    for (int c = 0; c < 6; ++c) {
        t['a' + c] = static_cast<signed char>(10 + c);
        t['A' + c] = static_cast<signed char>(10 + c);
    }
    return t;
}();
constexpr int hex_value(char c) noexcept { return kHexValue[static_cast<unsigned char>(c)]; }

// The 36-character lowercase hyphenated form written to out; returns the end.
char* write_uuid_text(char* out, const UuidBytes& id) noexcept;

// 32 hex digits, the hyphenated 36-character form, that form in braces, or
// "urn:uuid:" and that form. On failure the reason text alone.
std::expected<UuidBytes, std::string> parse_uuid_text(std::string_view text);

}  // namespace venmora::base
