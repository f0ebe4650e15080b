// The date-time text of `created_at` in the snapshot: writing it, and reading
// it leniently with offsets converted to UTC.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "graph/ids.hpp"

namespace venmora {

// Enough room for any Timestamp's text.
constexpr std::size_t kTimestampTextMax = 48;

std::size_t timestamp_text_size(const Timestamp& t) noexcept;
char* write_timestamp(char* out, const Timestamp& t) noexcept;
std::string timestamp_text(const Timestamp& t);

// Writes many timestamps, reusing the text up to the seconds while the
// whole second repeats, as it does for records made in one burst.
class TimestampWriter {
public:
    char* write(char* out, const Timestamp& t) noexcept;

private:
    std::int64_t seconds_ = 0;
    bool leap_ = false;
    bool valid_ = false;
    std::size_t length_ = 0;
    char prefix_[kTimestampTextMax];
};

// On failure one of the fixed date-time reason texts.
std::expected<Timestamp, std::string_view> parse_timestamp(std::string_view text) noexcept;

}  // namespace venmora
