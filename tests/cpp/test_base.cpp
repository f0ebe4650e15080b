// The base layer and the store built on it: id texts at every digit
// position, the position table's probing and growth, and a graph large
// enough that its arrays come from mapped blocks.
#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/hash_table.hpp"
#include "base/uuid_text.hpp"
#include "check.hpp"
#include "graph/store.hpp"

using namespace venmora;

namespace {

using test::check;
using test::check_eq;

std::string reference_text(const base::UuidBytes& b) {
    std::string s;
    char two[3];
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        std::snprintf(two, sizeof two, "%02x", b[i]);
        s += two;
    }
    return s;
}

std::string written(const base::UuidBytes& b) {
    std::string s(base::kUuidTextLength, '?');
    check(base::write_uuid_text(s.data(), b) == s.data() + s.size(), "writer returns the end");
    return s;
}

bool parses_to(const std::string& text, const base::UuidBytes& b) {
    auto r = base::parse_uuid_text(text);
    return r && *r == b;
}

// Every value at every byte: each digit comes from and goes to its own offset.
void uuid_texts_every_digit() {
    for (std::size_t at = 0; at < 16; ++at) {
        for (unsigned v = 0; v < 256; ++v) {
            base::UuidBytes b;
            for (std::size_t i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(0x11 * (i + 1));
            b[at] = static_cast<std::uint8_t>(v);
            const std::string text = written(b);
            const std::string label = "byte " + std::to_string(at) + " = " + std::to_string(v) + ": " + text;
            check(text == reference_text(b), label);
            std::string upper = text, plain;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (char c : text)
                if (c != '-') plain += c;
            check(parses_to(text, b) && parses_to(upper, b) && parses_to(plain, b) && parses_to("{" + text + "}", b) &&
                      parses_to("urn:uuid:" + text, b),
                  "forms of " + label);
        }
    }
}

// A bad character anywhere in an otherwise valid text is refused, with the
// reason naming its offset.
void uuid_texts_every_position_checked() {
    const std::string good = "67e55044-10b1-426f-9247-bb680e5fe0c8";
    for (std::size_t k = 0; k < good.size(); ++k) {
        for (char bad : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\x10', '\x19', '\xB0', '\xE6'}) {
            std::string text = good;
            if (text[k] == '-' && (bad == 'g' || bad == 'G')) continue;
            text[k] = bad;
            auto r = base::parse_uuid_text(text);
            const std::string where = "at " + std::to_string(k);
            check(!r && r.error() == std::string("invalid character: found `") + bad + "` " + where,
                  "bad char " + where + ": " + (r ? std::string("accepted") : r.error()));
        }
        if (good[k] != '-') {
            std::string text = good;
            text[k] = '-';
            check(!base::parse_uuid_text(text), "extra hyphen at " + std::to_string(k));
        }
    }
}

void position_table() {
    // Keys whose hashes share the low bits probe the same run; found by key.
    base::PositionIndex index(12345);
    std::vector<std::uint64_t> keys;
    for (std::uint64_t k = 0; k < 5000; ++k) keys.push_back(k % 3 == 0 ? (k << 32) : k * 0x9e3779b97f4a7c15ULL);
    for (std::uint32_t p = 0; p < keys.size(); ++p) index.insert(keys[p], p);
    check(index.size() == keys.size(), "size counts insertions");
    bool all = true;
    for (std::uint32_t p = 0; p < keys.size(); ++p) {
        index.prefetch(keys[p]);
        all &= index.find(keys[p], [&](std::uint32_t q) { return keys[q] == keys[p]; }) == p;
    }
    check(all, "every key found at its position after growth");
    check(index.find(7777, [&](std::uint32_t q) { return keys[q] == 7777; }) == base::PositionIndex::npos,
          "a missing key gives npos");

    base::PositionIndex empty(1);
    empty.prefetch(42);
    check(empty.find(42, [](std::uint32_t) { return true; }) == base::PositionIndex::npos,
          "an empty table finds nothing");

    // Reserved: of equal keys the first inserted is found.
    base::PositionIndex dup(99);
    dup.reserve(100);
    for (std::uint32_t p = 0; p < 100; ++p) dup.insert(p / 2, p);
    bool first = true;
    for (std::uint32_t p = 0; p < 100; p += 2)
        first &= dup.find(p / 2, [&](std::uint32_t q) { return q / 2 == p / 2; }) == p;
    check(first, "the earlier of equal keys is found");
}

// Large enough that the index and topology arrays pass the mapped-block size
// while growing, and are copied once mapped.
void large_graph() {
    constexpr std::size_t n = 200000;
    Graph g;
    std::vector<Uuid> ids;
    for (std::size_t i = 0; i < n; ++i) ids.push_back(g.add_node(Node::make("n", NodeType::Service)).id);
    std::mt19937 rng(5);
    std::vector<std::size_t> target(n);
    bool added = true;
    for (std::size_t i = 0; i < n; ++i) {
        target[i] = rng() % n;
        added &= g.add_edge(Edge::make(EdgeType::Calls, ids[i], ids[target[i]])).has_value();
    }
    check(added, "every edge added");
    Graph copy = g;
    g.add_node(Node::make("late", NodeType::Service));
    bool ok = copy.node_count() == n && copy.edge_count() == n && g.node_count() == n + 1;
    for (std::size_t i = 0; i < n && ok; i += 997) {
        auto out = copy.neighbors(ids[i]);
        ok = copy.find_node(ids[i]) == i && out && !out->empty() && out->back() == ids[target[i]];
    }
    check(ok, "a copied large graph finds every sampled node and its first edge");
    auto missing = g.add_edge(Edge::make(EdgeType::Calls, Uuid{}, ids[0]));
    check(!missing && missing.error().message == "Source node not found", "unknown source refused");
    missing = g.add_edge(Edge::make(EdgeType::Calls, ids[0], Uuid{}));
    check(!missing && missing.error().message == "Target node not found", "unknown target refused");
    check(g.edge_count() == n, "a refused edge changes nothing");
}

}  // namespace

int main(int argc, char** argv) {
    const test::Area areas[] = {
        {"uuid_texts_every_digit", uuid_texts_every_digit},
        {"uuid_texts_every_position_checked", uuid_texts_every_position_checked},
        {"position_table", position_table},
        {"large_graph", large_graph},
    };
    return test::run(argc, argv, areas);
}
