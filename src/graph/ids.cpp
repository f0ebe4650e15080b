// Identifier generation and formatting, and the clock.
#include "graph/ids.hpp"

#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "graph/error.hpp"

namespace venmora {

namespace {

// Ids are drawn from a buffer refilled 4 KiB at a time by one getrandom
// request (the kernel's cost per request is shared by 256 ids; getentropy
// would take sixteen requests). A forked child must never reuse the parent's
// unread bytes.
// Rule: the one pool of the process is read and refilled only under the
// interpreter lock: its position is a plain integer, and two threads drawing
// at once could hand out the same id.
struct EntropyPool {
    std::uint8_t buf[4096];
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

[[noreturn]] void random_failure(int err) {
    const std::string reason = err > 0 ? "OS Error: " + std::to_string(err) : "errno: did not return a positive value";
    throw InternalFault("could not retrieve random bytes for uuid: " + reason);
}

void fill(void* out, std::size_t len) {
    auto* p = static_cast<std::uint8_t*>(out);
    while (len > 0) {
        // Past 256 bytes a request may come back short or be interrupted by
        // a signal; the rest is asked for again.
        errno = 0;
        const ssize_t got = getrandom(p, len, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) random_failure(errno);
        p += got;
        len -= static_cast<std::size_t>(got);
    }
}
}  // namespace

void random_bytes(void* buf, std::size_t len) { fill(buf, len); }

namespace {

std::uint64_t splitmix(std::uint64_t x) noexcept {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

std::uint64_t process_secret() {
    static const std::uint64_t secret = [] {
        std::uint64_t s;
        random_bytes(&s, sizeof s);
        return s;
    }();
    return secret;
}

std::atomic<std::uint64_t> seed_counter{0};

}  // namespace

std::uint64_t fresh_seed() {
    // splitmix is a bijection, so distinct counters give distinct seeds.
    return splitmix(process_secret() + seed_counter.fetch_add(1, std::memory_order_relaxed) * 0x9e3779b97f4a7c15ULL);
}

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
