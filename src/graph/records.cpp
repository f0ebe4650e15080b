// Record constructors and the tag map.
#include "graph/records.hpp"

namespace venmora {

Node Node::make(std::string name, NodeType type) {
    Node n;
    n.id = Uuid::new_v4();
    n.name = std::move(name);
    n.node_type = type;
    n.created_at = Timestamp::now();
    return n;
}

Edge Edge::make(EdgeType type, const Uuid& source, const Uuid& target) {
    Edge e;
    e.id = Uuid::new_v4();
    e.edge_type = type;
    e.source = source;
    e.target = target;
    e.created_at = Timestamp::now();
    return e;
}

namespace {

void put_length(std::string& out, std::size_t n) {
    while (n >= 0x80) {
        out += static_cast<char>((n & 0x7F) | 0x80);
        n >>= 7;
    }
    out += static_cast<char>(n);
}

std::size_t get_length(const std::string& s, std::size_t& pos) noexcept {
    std::size_t n = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(s[pos++]);
        n |= static_cast<std::size_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return n;
    }
}

// One packed entry starting at pos: key and value views, pos moved past it.
TagMap::Item read_entry(const std::string& s, std::size_t& pos) noexcept {
    const std::size_t klen = get_length(s, pos);
    std::string_view key(s.data() + pos, klen);
    pos += klen;
    const std::size_t vlen = get_length(s, pos);
    std::string_view value(s.data() + pos, vlen);
    pos += vlen;
    return {key, value};
}

}  // namespace

struct TagMap::Large {
    std::vector<std::pair<std::string, std::string>> items;
    base::PositionIndex index{fresh_seed()};

    std::uint32_t find(std::string_view key) const noexcept {
        return index.find(base::hash_bytes(key, index.seed()), [&](std::uint32_t p) { return items[p].first == key; });
    }
    void append(std::string_view key, std::string_view value) {
        // The index's room first: a failed allocation must not leave an item it does not know.
        index.reserve(items.size() + 1);
        items.emplace_back(std::string(key), std::string(value));
        const auto pos = static_cast<std::uint32_t>(items.size() - 1);
        index.insert(base::hash_bytes(items[pos].first, index.seed()), pos);
    }
};

TagMap::TagMap(const TagMap& other) : packed_(other.packed_) {
    if (other.large_) {
        large_ = std::make_unique<Large>();
        large_->index.reserve(other.large_->items.size());
        for (const auto& [k, v] : other.large_->items) large_->append(k, v);
    }
}

TagMap& TagMap::operator=(const TagMap& other) {
    if (this != &other) {
        TagMap copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TagMap::TagMap() noexcept = default;
TagMap::TagMap(TagMap&&) noexcept = default;
TagMap& TagMap::operator=(TagMap&&) noexcept = default;
TagMap::~TagMap() = default;

std::size_t TagMap::size() const noexcept {
    if (large_) return large_->items.size();
    std::size_t n = 0, pos = 0;
    while (pos < packed_.size()) {
        read_entry(packed_, pos);
        ++n;
    }
    return n;
}

TagMap::iterator TagMap::end() const noexcept { return iterator(this, large_ ? large_->items.size() : packed_.size()); }

TagMap::Item TagMap::iterator::operator*() const noexcept {
    if (map_->large_) {
        const auto& item = map_->large_->items[pos_];
        return {item.first, item.second};
    }
    std::size_t p = pos_;
    return read_entry(map_->packed_, p);
}

TagMap::iterator& TagMap::iterator::operator++() noexcept {
    if (map_->large_) {
        ++pos_;
    } else {
        read_entry(map_->packed_, pos_);
    }
    return *this;
}

std::optional<std::string_view> TagMap::find(std::string_view key) const noexcept {
    if (large_) {
        const std::uint32_t p = large_->find(key);
        if (p == base::PositionIndex::npos) return std::nullopt;
        return std::string_view(large_->items[p].second);
    }
    std::size_t pos = 0;
    while (pos < packed_.size()) {
        const Item item = read_entry(packed_, pos);
        if (item.first == key) return item.second;
    }
    return std::nullopt;
}

void TagMap::set(std::string_view key, std::string_view value) {
    if (large_) {
        const std::uint32_t p = large_->find(key);
        if (p != base::PositionIndex::npos) large_->items[p].second.assign(value);
        else large_->append(key, value);
        return;
    }
    // Small: replace in place by rebuilding, append, or move to the large form.
    std::size_t pos = 0, count = 0;
    while (pos < packed_.size()) {
        const std::size_t start = pos;
        const Item item = read_entry(packed_, pos);
        ++count;
        if (item.first == key) {
            std::string rebuilt;
            rebuilt.reserve(packed_.size() + value.size());
            rebuilt.append(packed_, 0, start);
            put_length(rebuilt, key.size());
            rebuilt.append(key);
            put_length(rebuilt, value.size());
            rebuilt.append(value);
            rebuilt.append(packed_, pos, std::string::npos);
            packed_ = std::move(rebuilt);
            return;
        }
    }
    if (count < kSmall) {
        // Room for the whole entry first, so a failed allocation cannot leave
        // a key without its value.
        packed_.reserve(packed_.size() + key.size() + value.size() + 2 * sizeof(std::size_t) + 4);
        put_length(packed_, key.size());
        packed_.append(key);
        put_length(packed_, value.size());
        packed_.append(value);
        return;
    }
    auto large = std::make_unique<Large>();
    large->index.reserve(count + 1);
    for (std::size_t p = 0; p < packed_.size();) {
        const Item item = read_entry(packed_, p);
        large->append(item.first, item.second);
    }
    large->append(key, value);
    large_ = std::move(large);
    packed_.clear();
    packed_.shrink_to_fit();
}

bool operator==(const TagMap& a, const TagMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a) {
        const auto w = b.find(k);
        if (!w || *w != v) return false;
    }
    return true;
}

}  // namespace venmora
