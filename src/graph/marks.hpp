// Visited marks for walks, indexed by node position.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace venmora {

// Two mark bits per node position, four nodes to a byte: a search from both
// ends reads both sides of a node with one load (two separate bit planes
// slowed the two-sided search by a quarter), and the marks of a 10^5-node
// graph stay in the first cache levels (a byte a node made the walks of the
// analyses a third slower). The bytes stay allocated between walks and a walk
// clears what it marked, so it costs the nodes it reaches, not the graph's
// size; a walk cut short by an exception leaves its marks, and the next
// begin() clears them all instead.
// Rule: one walk at a time per graph. The graph hands these out mutable
// through a const reference, which is safe only because every reader runs
// under the interpreter lock and a walk runs no Python code before it ends.
// Not copied with the graph.
class WalkMarks {
public:
    static constexpr std::uint32_t kFirst = 1;
    static constexpr std::uint32_t kSecond = 2;

    WalkMarks() = default;
    WalkMarks(const WalkMarks&) noexcept {}
    WalkMarks(WalkMarks&&) noexcept = default;
    WalkMarks& operator=(const WalkMarks&) noexcept { return *this; }
    WalkMarks& operator=(WalkMarks&&) noexcept = default;

    // Starts a walk over node_count positions, every mark clear.
    void begin(std::size_t node_count) {
        if (open_) std::fill(marks_.begin(), marks_.end(), 0);
        open_ = false;
        const std::size_t bytes = (node_count + 3) / 4;
        if (marks_.size() < bytes) marks_.resize(bytes, 0);
        open_ = true;
    }
    // The node's marks: kFirst, kSecond, both or neither.
    std::uint32_t get(std::uint32_t n) const noexcept { return marks_[n >> 2] >> shift(n) & 3u; }
    // True when n did not hold `mark` before.
    bool mark(std::uint32_t n, std::uint32_t mark) noexcept {
        std::uint8_t& b = marks_[n >> 2];
        const auto bits = static_cast<std::uint8_t>(mark << shift(n));
        const bool fresh = (b & bits) == 0;
        b = static_cast<std::uint8_t>(b | bits);
        return fresh;
    }
    // Ends the walk; `marked` holds every node marked since begin() (repeats
    // allowed).
    void end(std::span<const std::uint32_t> marked) noexcept {
        // One sequential fill beats many scattered stores well before every node is listed.
        if (marked.size() * 8 > marks_.size()) std::fill(marks_.begin(), marks_.end(), 0);
        else
            for (std::uint32_t n : marked) marks_[n >> 2] = 0;
        open_ = false;
    }

private:
    static constexpr std::uint32_t shift(std::uint32_t n) noexcept { return (n & 3u) * 2; }

    std::vector<std::uint8_t> marks_;  // four nodes a byte, by node position
    bool open_ = false;                // a walk began and has not ended
};

}  // namespace venmora
