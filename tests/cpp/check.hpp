// The counting checks the core test programs share.
#pragma once

#include <cstdio>
#include <source_location>
#include <string>

namespace check_counts {
inline int passed = 0;
inline int failed = 0;
}  // namespace check_counts

inline void check(bool ok, const std::string& what, std::source_location at = std::source_location::current()) {
    if (ok) {
        ++check_counts::passed;
        return;
    }
    ++check_counts::failed;
    std::printf("FAIL line %u: %s\n", static_cast<unsigned>(at.line()), what.c_str());
}

inline void check_eq(const std::string& got, const std::string& want, const std::string& what,
                     std::source_location at = std::source_location::current()) {
    check(got == want, what + "\n    got:  " + got + "\n    want: " + want, at);
}

// The summary line and the exit status of a test program.
inline int check_report() {
    std::printf("%d passed, %d failed\n", check_counts::passed, check_counts::failed);
    return check_counts::failed == 0 ? 0 : 1;
}
