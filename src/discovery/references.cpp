// The multi-address matcher.
#include "discovery/references.hpp"

#include <algorithm>
#include <numeric>

#include "base/hash_table.hpp"
#include "graph/ids.hpp"

namespace venmora {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

}  // namespace

std::uint32_t AddressMatcher::lookup(std::uint32_t state, unsigned char byte) const {
    const std::uint64_t key = ((static_cast<std::uint64_t>(state) << 8) | byte) + 1;
    const Transition* t = edges_.find(edges_.home().of(key), [&](const Transition& t) { return t.key == key; });
    return t ? t->next : kNone;
}

void AddressMatcher::insert_edge(std::uint32_t state, unsigned char byte, std::uint32_t next) {
    const std::uint64_t key = ((static_cast<std::uint64_t>(state) << 8) | byte) + 1;
    edges_.insert(Transition{key, next});
}

std::uint32_t AddressMatcher::step(std::uint32_t state, unsigned char byte) const {
    for (;;) {
        if (state == 0) return root_next_[byte];
        const std::uint32_t next = lookup(state, byte);
        if (next != kNone) return next;
        state = fail_[state];
    }
}

namespace {

// Word runs joined by single dots, at most max_dots of them; the dot count.
bool simple_address(std::string_view a, unsigned max_dots, unsigned& dots) {
    dots = 0;
    bool in_run = false;
    for (unsigned char c : a) {
        if (is_word_byte(c)) {
            in_run = true;
        } else if (c == '.' && in_run) {
            in_run = false;
            if (++dots > max_dots) return false;
        } else {
            return false;
        }
    }
    return in_run;
}

}  // namespace

AddressMatcher::AddressMatcher(const std::vector<std::string>& addresses)
    : simple_(fresh_seed()), addresses_(addresses), edges_(TransitionHome{fresh_seed()}) {
    std::vector<std::uint32_t> complex;
    std::size_t simple_count = 0;
    std::vector<bool> is_simple(addresses.size());
    for (std::uint32_t id = 0; id < addresses.size(); ++id) {
        unsigned dots;
        is_simple[id] = simple_address(addresses[id], kMaxDots, dots);
        if (is_simple[id]) {
            ++simple_count;
            dot_mask_ |= 1u << dots;
            max_dots_ = std::max(max_dots_, dots);
        } else if (!addresses[id].empty()) {
            complex.push_back(id);
        }
    }
    // Reserved up front, so of repeated addresses the first stays found, and
    // at most half full: most lookups miss, and a miss walks a whole run.
    simple_.reserve(simple_count + simple_count / 2);
    for (std::uint32_t id = 0; id < addresses.size(); ++id)
        if (is_simple[id]) simple_.insert(base::hash_bytes(addresses[id], simple_.seed()), id);

    have_complex_ = !complex.empty();
    std::size_t total = 1;
    for (std::uint32_t id : complex) total += addresses[id].size();
    edges_.reserve(total + total / 2);  // at most half full, as above

    // The trie.
    fail_.push_back(0);
    terminal_.push_back(kNone);
    for (std::uint32_t id : complex) {
        std::uint32_t state = 0;
        for (unsigned char c : addresses[id]) {
            std::uint32_t next = lookup(state, c);
            if (next == kNone) {
                next = static_cast<std::uint32_t>(fail_.size());
                fail_.push_back(0);
                terminal_.push_back(kNone);
                insert_edge(state, c, next);
            }
            state = next;
        }
        terminal_[state] = id;
    }
    for (unsigned c = 0; c < 256; ++c) {
        const std::uint32_t next = lookup(0, static_cast<unsigned char>(c));
        root_next_[c] = next == kNone ? 0 : next;
    }

    // Failure and dictionary links, breadth first over the trie. Children are
    // found by scanning the edge table once and bucketing by parent.
    const std::size_t n = fail_.size();
    std::vector<std::uint32_t> child_start(n + 1, 0);
    edges_.for_each([&](const Transition& s) { ++child_start[((s.key - 1) >> 8) + 1]; });
    std::partial_sum(child_start.begin(), child_start.end(), child_start.begin());
    std::vector<std::pair<unsigned char, std::uint32_t>> children(child_start[n]);
    std::vector<std::uint32_t> fill(child_start.begin(), child_start.end() - 1);
    edges_.for_each([&](const Transition& s) {
        const std::uint64_t k = s.key - 1;
        children[fill[k >> 8]++] = {static_cast<unsigned char>(k & 0xFF), s.next};
    });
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
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return addresses[a] < addresses[b]; });
    rank_.assign(addresses.size(), 0);
    for (std::uint32_t r = 0; r < order.size(); ++r) rank_[order[r]] = r;
    length_.reserve(addresses.size());
    for (const auto& a : addresses) length_.push_back(static_cast<std::uint32_t>(a.size()));
    seen_.assign(addresses.size(), 0);
}

void AddressMatcher::take(std::uint32_t id, std::vector<std::uint32_t>& found) {
    if (seen_[id] == stamp_) return;
    seen_[id] = stamp_;
    found.push_back(id);
}

void AddressMatcher::find_simple(std::string_view seg, std::vector<std::uint32_t>& found) {
    // Every occurrence that counts starts at a run of word bytes and ends where
    // one ends, so only run starts and run ends need looking at.
    const std::size_t n = seg.size();
    const auto* p = reinterpret_cast<const unsigned char*>(seg.data());
    std::size_t i = 0;
    while (i < n) {
        if (!is_word_byte(p[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        std::size_t end = i;
        while (end < n && is_word_byte(p[end])) ++end;
        const std::size_t first_run_end = end;
        for (unsigned dots = 0;; ++dots) {
            if (dot_mask_ & (1u << dots)) {
                const std::string_view candidate(seg.data() + start, end - start);
                const std::uint32_t id = simple_.find(base::hash_bytes(candidate, simple_.seed()),
                                                      [&](std::uint32_t a) { return addresses_[a] == candidate; });
                if (id != kNone) take(id, found);
            }
            if (dots == max_dots_ || end + 1 >= n || p[end] != '.' || !is_word_byte(p[end + 1])) break;
            end += 1;
            while (end < n && is_word_byte(p[end])) ++end;
        }
        i = first_run_end;
    }
}

void AddressMatcher::find_complex(std::string_view text, std::span<const std::uint32_t> bounds,
                                  std::vector<std::uint32_t>& found) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t segment = 0;  // segment holding the current position
    std::uint32_t state = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        while (segment + 1 < bounds.size() && i >= bounds[segment + 1]) ++segment;
        state = step(state, bytes[i]);
        if (state == 0) continue;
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
            take(id, found);
        }
    }
}

std::vector<std::uint32_t> AddressMatcher::find(std::string_view text, std::span<const std::uint32_t> bounds) {
    std::vector<std::uint32_t> found;
    if (++stamp_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0);
        stamp_ = 1;
    }
    if (dot_mask_ != 0) {
        for (std::size_t k = 0; k < bounds.size(); ++k) {
            const std::size_t b = bounds[k];
            const std::size_t e = k + 1 < bounds.size() ? bounds[k + 1] : text.size();
            find_simple(text.substr(b, e - b), found);
        }
    }
    if (have_complex_) find_complex(text, bounds, found);
    std::sort(found.begin(), found.end(), [&](std::uint32_t a, std::uint32_t b) { return rank_[a] < rank_[b]; });
    return found;
}

}  // namespace venmora
