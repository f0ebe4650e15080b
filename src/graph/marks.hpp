// Visited marks for walks, indexed by node position.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace venmora {

// Two mark bits per node position in one byte, so that a search from both
// ends reads both sides of a node with one load (bytes, not packed bits:
// packing slowed the two-sided search by a quarter). The high six bits of a
// byte name the walk that set its marks: a new walk takes the next name, and
// every older byte reads as unmarked, so no walk clears what it marked (and a
// walk cut short by an exception leaves nothing behind). Only when the 63
// names run out are all bytes cleared at once.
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
        if (marks_.size() < node_count) marks_.resize(node_count, 0);
        walk_ = static_cast<std::uint8_t>(walk_ + kStep);
        if (walk_ == 0) {  // 0 is never a walk's name, so fresh bytes read as unmarked
            std::fill(marks_.begin(), marks_.end(), 0);
            walk_ = kStep;
        }
    }
    // The node's marks: kFirst, kSecond, both or neither.
    std::uint32_t get(std::uint32_t n) const noexcept {
        const std::uint8_t v = marks_[n];
        return (v & kWalkBits) == walk_ ? v & kMarkBits : 0;
    }
    // True when n did not hold `mark` before.
    bool mark(std::uint32_t n, std::uint32_t mark) noexcept {
        std::uint8_t& v = marks_[n];
        if ((v & kWalkBits) != walk_) v = walk_;
        const bool fresh = (v & mark) == 0;
        v = static_cast<std::uint8_t>(v | mark);
        return fresh;
    }

private:
    static constexpr std::uint8_t kMarkBits = 3;
    static constexpr std::uint8_t kWalkBits = 0xFC;
    static constexpr std::uint8_t kStep = 4;

    std::vector<std::uint8_t> marks_;  // by node position
    std::uint8_t walk_ = 0;            // the current walk's name, in the high bits
};

}  // namespace venmora
