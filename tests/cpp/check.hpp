// Checks and the area runner shared by the C++ test programs. A program ends with
//   const test::Area areas[] = {{"name", function}, ...};  return test::run(argc, argv, areas);
// with no `;` inside the table: CMake reads the names from it to register `file.name` cases.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace venmora::test {

struct Area {
    const char* name;
    void (*run)();
};

struct Tally {
    int passed = 0;
    int failed = 0;
    const char* area = "";
    std::filesystem::path corpus_root;
};

inline Tally tally;

inline void check(bool ok, std::string_view what, std::string_view detail = {},
                  std::source_location at = std::source_location::current()) {
    if (ok) {
        ++tally.passed;
        return;
    }
    ++tally.failed;
    std::printf("FAIL %s line %u: %.*s\n", tally.area, static_cast<unsigned>(at.line()), int(what.size()), what.data());
    if (!detail.empty()) std::printf("  %.*s\n", int(detail.size()), detail.data());
}

inline void check_eq(const std::string& got, const std::string& want, const std::string& what,
                     std::source_location at = std::source_location::current()) {
    check(got == want, what, "  got:  " + got + "\n    want: " + want, at);
}

// The folder holding terraform/ and json-test-suite/: $VENMORA_CORPUS, else
// ../shared/corpus beside the source directory; empty when neither is known.
inline const std::filesystem::path& corpus_root() { return tally.corpus_root; }

// Usage: PROGRAM [SOURCE_DIR [AREA]] runs one area or all of them;
// PROGRAM --list [AREA...] prints the areas and fails unless the given names are exactly them.
inline int run(int argc, char** argv, std::span<const Area> areas) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--list") {
        std::vector<std::string_view> table;
        for (const Area& a : areas) {
            std::printf("%s\n", a.name);
            table.emplace_back(a.name);
        }
        args.erase(args.begin());
        if (args.empty() || args == table) return 0;
        std::printf(
            "FAIL the registered areas differ from the program's table: reconfigure, and keep "
            "each entry as `{\"name\", function}`\n");
        return 1;
    }
    if (args.size() > 2) {
        std::printf("usage: %s [SOURCE_DIR [AREA]] | --list [AREA...]\n", argv[0]);
        return 2;
    }
    if (const char* env = std::getenv("VENMORA_CORPUS"); env && *env) tally.corpus_root = env;
    else if (!args.empty()) tally.corpus_root = std::filesystem::path(args[0]) / ".." / "shared" / "corpus";

    bool found = false;
    for (const Area& a : areas) {
        if (args.size() == 2 && args[1] != a.name) continue;
        found = true;
        tally.area = a.name;
        a.run();
    }
    if (!found && args.size() == 2) {
        std::printf("FAIL unknown area `%s`; areas:", std::string(args[1]).c_str());
        for (const Area& a : areas) std::printf(" %s", a.name);
        std::printf("\n");
        return 2;
    }
    std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
    return tally.failed == 0 ? 0 : 1;
}

}  // namespace venmora::test
