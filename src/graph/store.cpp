// Graph store operations.
#include "graph/store.hpp"

#include <algorithm>

namespace venmora {

namespace {

template <class V> void grow_for_one(V& v) {
    if (v.size() == v.capacity()) v.reserve(v.empty() ? 16 : v.size() * 2);
}

template <class V> void room_for(V& v, std::size_t more) {
    const std::size_t need = v.size() + more;
    if (need > v.capacity()) v.reserve(std::max(need, v.capacity() * 2));
}

}  // namespace

Graph::Graph() : node_index_(fresh_seed()), edge_index_(fresh_seed()) {}

NodeIndex Graph::find_node(const Uuid& id) const noexcept {
    return node_index_.find(hash(node_index_, id), [&](std::uint32_t p) { return node_ids_[p] == id; });
}

EdgeIndex Graph::find_edge(const Uuid& id) const noexcept {
    return edge_index_.find(hash(edge_index_, id), [&](std::uint32_t p) { return edges_[p]->id == id; });
}

void Graph::reserve(std::size_t nodes, std::size_t edges) {
    nodes_.reserve(nodes);
    node_links_.reserve(nodes);
    node_ids_.reserve(nodes);
    node_index_.reserve(nodes);
    edges_.reserve(edges);
    edge_links_.reserve(edges);
    edge_index_.reserve(edges);
}

void Graph::make_room(std::size_t more_nodes, std::size_t more_edges) {
    room_for(nodes_, more_nodes);
    room_for(node_links_, more_nodes);
    room_for(node_ids_, more_nodes);
    node_index_.reserve(node_index_.size() + more_nodes);
    room_for(edges_, more_edges);
    room_for(edge_links_, more_edges);
    edge_index_.reserve(edge_index_.size() + more_edges);
}

AddedNode Graph::add_node(Shared<Node> node) {
    const Uuid id = node->id;
    const std::uint64_t h = hash(node_index_, id);
    NodeIndex pos = node_index_.find(h, [&](std::uint32_t p) { return node_ids_[p] == id; });
    if (pos != kEnd) {
        nodes_[pos] = std::move(node);
        return {pos, id};
    }
    if (nodes_.size() >= kMaxNodes) throw InternalFault("graph node position limit reached");
    pos = static_cast<NodeIndex>(nodes_.size());
    // Allocate everything first so a failed allocation changes nothing.
    grow_for_one(nodes_);
    grow_for_one(node_links_);
    grow_for_one(node_ids_);
    node_index_.insert(h, pos);
    nodes_.push_back(std::move(node));
    node_links_.push_back(NodeLinks{});
    node_ids_.push_back(id);
    return {pos, id};
}

void Graph::link(EdgeIndex e, NodeIndex source, NodeIndex target, bool critical) noexcept {
    EdgeLinks& l = edge_links_[e];
    l.ends[kOut] = source;
    l.ends[kIn] = target | (critical ? EdgeLinks::kCriticalBit : 0);
    for (Dir d : {kOut, kIn}) {
        EdgeIndex& head = node_links_[l.end(d)].head[d];
        l.next[d] = head;
        head = e;
    }
}

void Graph::unlink(EdgeIndex e) noexcept {
    const EdgeLinks& l = edge_links_[e];
    for (Dir d : {kOut, kIn}) {
        for (EdgeIndex* p = &node_links_[l.end(d)].head[d]; *p != kEnd; p = &edge_links_[*p].next[d]) {
            if (*p == e) {
                *p = l.next[d];
                break;
            }
        }
    }
}

Result<Uuid> Graph::add_edge(Shared<Edge> edge) {
    // In a large graph every one of these lookups misses the cache: start
    // them all (the three index slots, then the two candidate ends) before
    // waiting on any, so the misses overlap.
    const Uuid& source = edge->source;
    const Uuid& target = edge->target;
    const std::uint64_t hs = hash(node_index_, source);
    const std::uint64_t ht = hash(node_index_, target);
    node_index_.prefetch(hs);
    node_index_.prefetch(ht);
    edge_index_.prefetch(hash(edge_index_, edge->id));
    const auto any = [](std::uint32_t) { return true; };
    for (std::uint64_t h : {hs, ht}) {
        const NodeIndex candidate = node_index_.find(h, any);
        if (candidate != kEnd) {
            __builtin_prefetch(&node_ids_[candidate]);
            __builtin_prefetch(&node_links_[candidate]);
        }
    }
    const NodeIndex s = node_index_.find(hs, [&](std::uint32_t p) { return node_ids_[p] == source; });
    if (s == kEnd) return fail(ErrorKind::Graph, "Source node not found");
    const NodeIndex t = node_index_.find(ht, [&](std::uint32_t p) { return node_ids_[p] == target; });
    if (t == kEnd) return fail(ErrorKind::Graph, "Target node not found");
    return add_edge_at(s, t, std::move(edge));
}

Uuid Graph::add_edge_at(NodeIndex s, NodeIndex t, Shared<Edge> edge) {
    const Uuid id = edge->id;
    const bool critical = edge->properties.is_critical;
    const std::uint64_t h = hash(edge_index_, id);
    EdgeIndex pos = edge_index_.find(h, [&](std::uint32_t p) { return edges_[p]->id == id; });
    if (pos != kEnd) {
        edges_[pos] = std::move(edge);
        unlink(pos);
        link(pos, s, t, critical);
        return id;
    }
    if (edges_.size() >= kEnd - 1) throw InternalFault("graph edge position limit reached");
    pos = static_cast<EdgeIndex>(edges_.size());
    grow_for_one(edges_);
    grow_for_one(edge_links_);
    edge_index_.insert(h, pos);
    edges_.push_back(std::move(edge));
    edge_links_.push_back(EdgeLinks{});
    link(pos, s, t, critical);
    return id;
}

std::size_t Graph::degree(Dir d, NodeIndex n) const noexcept {
    std::size_t k = 0;
    for_each(d, n, [&](EdgeIndex) { ++k; });
    return k;
}

Result<std::vector<Uuid>> Graph::adjacent(Dir d, const Uuid& id) const {
    const NodeIndex n = find_node(id);
    if (n == kEnd) return fail(ErrorKind::Graph, "Node not found");
    std::vector<Uuid> out;
    for_each(d, n, [&](EdgeIndex e) { out.push_back(node_ids_[edge_links_[e].far(d)]); });
    return out;
}

}  // namespace venmora
