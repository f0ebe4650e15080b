// Identifier generation and formatting, and the clock.
#include "graph/ids.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "graph/error.hpp"

namespace venmora {

namespace {

// Ids are drawn from a buffer refilled 256 bytes at a time (one getentropy
// request). A forked child must never reuse the parent's unread bytes.
struct EntropyPool {
    std::uint8_t buf[256];
    std::size_t pos = sizeof(buf);
};

EntropyPool pool;

void clear_pool_in_child() {
    std::memset(pool.buf, 0, sizeof(pool.buf));
    pool.pos = sizeof(pool.buf);
}

struct ForkGuard {
    ForkGuard() { pthread_atfork(nullptr, nullptr, clear_pool_in_child); }
};
ForkGuard fork_guard;

[[noreturn]] void random_failure(int rc, int err) {
    std::string reason;
    if (rc == -1) {
        if (err > 0)
            reason = "OS Error: " + std::to_string(err);
        else
            reason = "errno: did not return a positive value";
    } else {
        reason = "unexpected situation";
    }
    throw InternalFault("could not retrieve random bytes for uuid: " + reason);
}

void fill(void* out, std::size_t len) {
    auto* p = static_cast<std::uint8_t*>(out);
    while (len > 0) {
        std::size_t n = len < 256 ? len : 256;
        errno = 0;
        int rc = getentropy(p, n);
        if (rc != 0) random_failure(rc, errno);
        p += n;
        len -= n;
    }
}

}  // namespace

void random_bytes(void* buf, std::size_t len) { fill(buf, len); }

Uuid Uuid::new_v4() {
    Uuid id;
    if (pool.pos + 16 > sizeof(pool.buf)) {
        fill(pool.buf, sizeof(pool.buf));
        pool.pos = 0;
    }
    std::memcpy(id.bytes.data(), pool.buf + pool.pos, 16);
    // Spent bytes are wiped so they never show up twice.
    std::memset(pool.buf + pool.pos, 0, 16);
    pool.pos += 16;
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

void Uuid::format(char* out) const noexcept {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t o = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out[o++] = '-';
        out[o++] = hex[bytes[i] >> 4];
        out[o++] = hex[bytes[i] & 0x0F];
    }
}

std::string Uuid::to_string() const {
    std::string s(kUuidTextLength, '\0');
    format(s.data());
    return s;
}

Timestamp Timestamp::now() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec < 0) throw InternalFault("system time before Unix epoch");
    return Timestamp{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

// Proleptic Gregorian calendar, 400-year eras so negative years work too.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) noexcept {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& year, unsigned& month, unsigned& day) noexcept {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    year = y + (month <= 2);
}

}  // namespace venmora
