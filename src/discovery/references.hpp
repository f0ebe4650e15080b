// Finds which known resource addresses a text mentions as whole words (word
// bytes: ASCII letters, digits and "_"). Addresses made of word runs joined by
// single dots (all real ones) are looked up in a hash table at every run start
// of the text; any other address goes through an Aho-Corasick automaton. Both
// cost time linear in the text plus the matches, whatever the number of
// addresses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/hash_table.hpp"

namespace venmora {

class AddressMatcher {
public:
    // Addresses must be distinct. Their index in this list is their id.
    explicit AddressMatcher(const std::vector<std::string>& addresses);

    // Ids of the addresses that occur as whole words inside one of the
    // segments of text (segment i is text[bounds[i] .. bounds[i+1])), each
    // once, ordered by the addresses' byte order.
    std::vector<std::uint32_t> find(std::string_view text, std::span<const std::uint32_t> bounds);

private:
    static constexpr unsigned kMaxDots = 8;

    void find_simple(std::string_view segment, std::vector<std::uint32_t>& found);
    void find_complex(std::string_view text, std::span<const std::uint32_t> bounds, std::vector<std::uint32_t>& found);
    void take(std::uint32_t id, std::vector<std::uint32_t>& found);

    // Simple addresses by text.
    base::PositionIndex simple_;
    unsigned dot_mask_ = 0;  // bit d set when some simple address has d dots
    unsigned max_dots_ = 0;
    std::vector<std::string> addresses_;

    // Complex addresses: the automaton.
    bool have_complex_ = false;
    std::uint32_t root_next_[256];
    std::uint32_t step(std::uint32_t state, unsigned char byte) const;
    std::uint32_t lookup(std::uint32_t state, unsigned char byte) const;
    void insert_edge(std::uint32_t state, unsigned char byte, std::uint32_t next);

    struct Transition {
        std::uint64_t key;  // state << 8 | byte, plus one; 0 marks a vacant slot
        std::uint32_t next;
        bool vacant() const noexcept { return key == 0; }
        static constexpr Transition vacant_slot() noexcept { return {0, 0}; }
    };
    struct TransitionHome {
        std::uint64_t seed;
        std::uint64_t operator()(const Transition& t) const noexcept { return of(t.key); }
        std::uint64_t of(std::uint64_t key) const noexcept { return base::mix_mul(key ^ seed, 0x9e3779b97f4a7c15ULL); }
    };
    base::ProbeTable<Transition, TransitionHome> edges_;  // the trie's edges by (state, byte)
    std::vector<std::uint32_t> fail_;
    std::vector<std::uint32_t> terminal_;   // address id ending here, or none
    std::vector<std::uint32_t> dict_link_;  // nearest terminal state along the fail chain
    std::vector<std::uint32_t> rank_;       // byte-order rank of each address
    std::vector<std::uint32_t> length_;     // byte length of each address
    std::vector<std::uint32_t> seen_;       // per-address stamp for de-duplication
    std::uint32_t stamp_ = 0;
};

namespace detail {
struct WordBytes {
    bool table[256] = {};
    constexpr WordBytes() {
        for (int c = 0; c < 256; ++c)
            table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
};
inline constexpr WordBytes kWordBytes{};
}  // namespace detail

inline bool is_word_byte(unsigned char c) noexcept { return detail::kWordBytes.table[c]; }

}  // namespace venmora
