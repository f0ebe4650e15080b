// Visited marks for walks, indexed by node position.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace venmora {

// Two mark bits per node position: a search from both ends reads both sides
// of a node with one load (two separate bit planes slowed the two-sided
// search by a quarter), and the marks of a 10^5-node graph stay in the first
// cache levels (a byte a node made the walks of the analyses a third slower).
// The words stay allocated between walks and a walk clears what it marked, so
// it costs the nodes it reaches, not the graph's size; a walk cut short by an
// exception leaves its marks, and the next begin() clears them all instead.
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

    // The marks of one walk, held by the walk itself: a pointer in a local
    // stays in a register across the walk's own stores, where a member of
    // the graph would be reloaded after each.
    class Bits {
    public:
        explicit Bits(std::uint64_t* words) noexcept : words_(words) {}
        // The node's marks: kFirst, kSecond, both or neither.
        std::uint32_t get(std::uint32_t n) const noexcept {
            return static_cast<std::uint32_t>(words_[n >> 5] >> shift(n)) & 3u;
        }
        // True when n did not hold `mark` before.
        bool mark(std::uint32_t n, std::uint32_t mark) noexcept {
            std::uint64_t& w = words_[n >> 5];
            const std::uint64_t bits = std::uint64_t{mark} << shift(n);
            const bool fresh = (w & bits) == 0;
            w |= bits;
            return fresh;
        }

    private:
        std::uint64_t* words_;
    };

    // Starts a walk over node_count positions, every mark clear.
    Bits begin(std::size_t node_count) {
        if (open_) std::fill(words_.begin(), words_.end(), 0);
        open_ = false;
        const std::size_t words = (node_count + 31) / 32;
        if (words_.size() < words) words_.resize(words, 0);
        open_ = true;
        return Bits(words_.data());
    }
    // Ends the walk; `marked` holds every node marked since begin() (repeats
    // allowed).
    void end(std::span<const std::uint32_t> marked) noexcept {
        // One sequential fill beats many scattered stores well before every node is listed.
        if (marked.size() > words_.size()) std::fill(words_.begin(), words_.end(), 0);
        else
            for (std::uint32_t n : marked) words_[n >> 5] = 0;
        open_ = false;
    }

private:
    static constexpr std::uint32_t shift(std::uint32_t n) noexcept { return (n & 31u) * 2; }

    // 32 nodes a word, by node position. Not bytes: a byte store may alias
    // anything, so the walks would reload their queue's pointers after each
    // mark.
    std::vector<std::uint64_t> words_;
    bool open_ = false;  // a walk began and has not ended
};

}  // namespace venmora
