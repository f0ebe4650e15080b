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

TagMap& TagMap::operator=(const TagMap& other) {
    if (this != &other) {
        items_ = other.items_;
        rebuild_index();
    }
    return *this;
}

void TagMap::rebuild_index() {
    index_.reset();
    if (items_.size() <= kIndexAbove) return;
    index_ = std::make_unique<PositionIndex>();
    index_->reserve(items_.size());
    for (std::uint32_t i = 0; i < items_.size(); ++i)
        index_->insert(hash_bytes(items_[i].first, index_->seed()), i);
}

std::uint32_t TagMap::find_pos(std::string_view key) const noexcept {
    if (index_) {
        return index_->find(hash_bytes(key, index_->seed()),
                            [&](std::uint32_t p) { return items_[p].first == key; });
    }
    for (std::uint32_t i = 0; i < items_.size(); ++i)
        if (items_[i].first == key) return i;
    return PositionIndex::npos;
}

const std::string* TagMap::find(std::string_view key) const noexcept {
    std::uint32_t p = find_pos(key);
    return p == PositionIndex::npos ? nullptr : &items_[p].second;
}

void TagMap::set(std::string_view key, std::string_view value) {
    std::uint32_t p = find_pos(key);
    if (p != PositionIndex::npos) {
        items_[p].second.assign(value);
        return;
    }
    append(std::string(key), std::string(value));
}

void TagMap::set(std::string&& key, std::string&& value) {
    std::uint32_t p = find_pos(key);
    if (p != PositionIndex::npos) {
        items_[p].second = std::move(value);
        return;
    }
    append(std::move(key), std::move(value));
}

void TagMap::append(std::string&& key, std::string&& value) {
    items_.emplace_back(std::move(key), std::move(value));
    const std::uint32_t pos = static_cast<std::uint32_t>(items_.size() - 1);
    if (index_)
        index_->insert(hash_bytes(items_[pos].first, index_->seed()), pos);
    else if (items_.size() > kIndexAbove)
        rebuild_index();
}

bool operator==(const TagMap& a, const TagMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a) {
        const std::string* w = b.find(k);
        if (!w || *w != v) return false;
    }
    return true;
}

}  // namespace venmora
