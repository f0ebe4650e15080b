// The multi-address matcher.
#include "discovery/references.hpp"

#include <algorithm>
#include <numeric>

#include "graph/hashing.hpp"

namespace venmora {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

std::uint64_t slot_hash(std::uint64_t key, std::uint64_t seed) noexcept { return mix_mul(key ^ seed, 0x9e3779b97f4a7c15ULL); }

}  // namespace

bool is_word_byte(unsigned char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::uint32_t AddressMatcher::lookup(std::uint32_t state, unsigned char byte) const {
    const std::uint64_t key = ((static_cast<std::uint64_t>(state) << 8) | byte) + 1;
    std::uint64_t i = slot_hash(key, seed_) & mask_;
    while (edges_[i].key != 0) {
        if (edges_[i].key == key) return edges_[i].next;
        i = (i + 1) & mask_;
    }
    return kNone;
}

void AddressMatcher::insert_edge(std::uint32_t state, unsigned char byte, std::uint32_t next) {
    const std::uint64_t key = ((static_cast<std::uint64_t>(state) << 8) | byte) + 1;
    std::uint64_t i = slot_hash(key, seed_) & mask_;
    while (edges_[i].key != 0) i = (i + 1) & mask_;
    edges_[i] = Slot{key, next};
}

std::uint32_t AddressMatcher::step(std::uint32_t state, unsigned char byte) const {
    for (;;) {
        const std::uint32_t next = lookup(state, byte);
        if (next != kNone) return next;
        if (state == 0) return 0;
        state = fail_[state];
    }
}

AddressMatcher::AddressMatcher(const std::vector<std::string>& addresses) : seed_(fresh_seed()) {
    std::size_t total = 1;
    for (const auto& a : addresses) total += a.size();
    std::size_t slots = 16;
    while (slots < total * 2) slots <<= 1;
    edges_.assign(slots, Slot{0, 0});
    mask_ = slots - 1;

    // The trie.
    fail_.push_back(0);
    depth_.push_back(0);
    terminal_.push_back(kNone);
    for (std::uint32_t id = 0; id < addresses.size(); ++id) {
        std::uint32_t state = 0;
        for (unsigned char c : addresses[id]) {
            std::uint32_t next = lookup(state, c);
            if (next == kNone) {
                next = static_cast<std::uint32_t>(fail_.size());
                fail_.push_back(0);
                depth_.push_back(depth_[state] + 1);
                terminal_.push_back(kNone);
                insert_edge(state, c, next);
            }
            state = next;
        }
        terminal_[state] = id;  // an empty address never matches (the root is not searched)
        if (state == 0) terminal_[0] = kNone;
    }

    // Failure and dictionary links, breadth first over the trie. Children are
    // found by scanning the edge table once and bucketing by parent.
    const std::size_t n = fail_.size();
    std::vector<std::uint32_t> child_start(n + 1, 0);
    for (const Slot& s : edges_)
        if (s.key) ++child_start[((s.key - 1) >> 8) + 1];
    std::partial_sum(child_start.begin(), child_start.end(), child_start.begin());
    std::vector<std::pair<unsigned char, std::uint32_t>> children(child_start[n]);
    std::vector<std::uint32_t> fill(child_start.begin(), child_start.end() - 1);
    for (const Slot& s : edges_)
        if (s.key) {
            const std::uint64_t k = s.key - 1;
            children[fill[k >> 8]++] = {static_cast<unsigned char>(k & 0xFF), s.next};
        }
    dict_link_.assign(n, kNone);
    std::vector<std::uint32_t> queue;
    queue.reserve(n);
    queue.push_back(0);
    for (std::size_t qi = 0; qi < queue.size(); ++qi) {
        const std::uint32_t state = queue[qi];
        for (std::uint32_t k = child_start[state]; k < child_start[state + 1]; ++k) {
            const auto [c, child] = children[k];
            fail_[child] = state == 0 ? 0 : step(fail_[state], c);
            const std::uint32_t f = fail_[child];
            dict_link_[child] = terminal_[f] != kNone ? f : dict_link_[f];
            queue.push_back(child);
        }
    }

    std::vector<std::uint32_t> order(addresses.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return addresses[a] < addresses[b]; });
    rank_.assign(addresses.size(), 0);
    for (std::uint32_t r = 0; r < order.size(); ++r) rank_[order[r]] = r;
    length_.reserve(addresses.size());
    for (const auto& a : addresses) length_.push_back(static_cast<std::uint32_t>(a.size()));
    seen_.assign(addresses.size(), 0);
}

std::vector<std::uint32_t> AddressMatcher::find(std::string_view text, std::span<const std::uint32_t> bounds) {
    std::vector<std::uint32_t> found;
    if (++stamp_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        stamp_ = 1;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t segment = 0;  // segment holding the current position
    std::uint32_t state = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        while (segment + 1 < bounds.size() && i >= bounds[segment + 1]) ++segment;
        state = step(state, bytes[i]);
        const std::size_t end = i + 1;
        const std::size_t seg_begin = bounds.empty() ? 0 : bounds[segment];
        const std::size_t seg_end = segment + 1 < bounds.size() ? bounds[segment + 1] : text.size();
        for (std::uint32_t s = terminal_[state] != kNone ? state : dict_link_[state]; s != kNone; s = dict_link_[s]) {
            const std::uint32_t id = terminal_[s];
            if (seen_[id] == stamp_) continue;
            const std::size_t begin = end - length_[id];
            if (begin < seg_begin) continue;  // would span two values
            if (begin > seg_begin && is_word_byte(bytes[begin - 1])) continue;
            if (end < seg_end && is_word_byte(bytes[end])) continue;
            seen_[id] = stamp_;
            found.push_back(id);
        }
    }
    std::sort(found.begin(), found.end(), [&](std::uint32_t a, std::uint32_t b) { return rank_[a] < rank_[b]; });
    return found;
}

}  // namespace venmora
