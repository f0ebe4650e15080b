// The checks the core's test programs share: count, and print each failure
// with its line.
#pragma once

#include <cstdio>
#include <source_location>
#include <string>

namespace {

int passed = 0;
int failed = 0;

void check(bool ok, const std::string& what, std::source_location at = std::source_location::current()) {
    if (ok) {
        ++passed;
        return;
    }
    ++failed;
    std::printf("FAIL line %u: %s\n", static_cast<unsigned>(at.line()), what.c_str());
}

void check_eq(const std::string& got, const std::string& want, const std::string& what,
              std::source_location at = std::source_location::current()) {
    check(got == want, what + "\n    got:  " + got + "\n    want: " + want, at);
}

// The summary line and the exit status.
int report() {
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

}  // namespace
