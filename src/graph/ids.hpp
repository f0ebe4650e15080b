// Node and edge identifiers (16-byte UUIDs) and creation timestamps.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/uuid_text.hpp"

namespace venmora {

struct Uuid {
    base::UuidBytes bytes{};

    friend bool operator==(const Uuid& a, const Uuid& b) noexcept {
        return std::memcmp(a.bytes.data(), b.bytes.data(), 16) == 0;
    }

    std::uint64_t lo() const noexcept {
        std::uint64_t v;
        std::memcpy(&v, bytes.data(), 8);
        return v;
    }
    std::uint64_t hi() const noexcept {
        std::uint64_t v;
        std::memcpy(&v, bytes.data() + 8, 8);
        return v;
    }

    // A new random version-4 id. Throws InternalFault when the random source
    // fails. Under the interpreter lock only (see EntropyPool in ids.cpp).
    static Uuid new_v4();

    // The 36-character lowercase hyphenated form, written to out[0..36).
    void format(char* out) const noexcept { base::write_uuid_text(out, bytes); }
    std::string to_string() const;
};

using base::kUuidTextLength;

// Fills buf with bytes from the OS random source; throws InternalFault with the
// identifier-failure texts on failure. Requests are at most 256 bytes.
void random_bytes(void* buf, std::size_t len);

// A hash seed never handed out before in this process.
std::uint64_t fresh_seed();

// A UTC instant to the nanosecond. `nanos` is below 1e9 except for a leap
// second read from a snapshot, held as second 59 plus one extra second.
// Packed to four-byte alignment (12 bytes) so every edge record fits a
// smaller allocation.
#pragma pack(push, 4)
struct Timestamp {
    std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z
    std::uint32_t nanos = 0;

    friend bool operator==(const Timestamp&, const Timestamp&) = default;

    // The real-time clock now; throws InternalFault before the epoch.
    static Timestamp now();
};
#pragma pack(pop)
static_assert(sizeof(Timestamp) == 12);

// Proleptic Gregorian calendar conversions.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) noexcept;
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) noexcept;

}  // namespace venmora
