// Graph store operations.
#include "graph/store.hpp"

#include <algorithm>

namespace venmora {

namespace {

template <class V>
void grow_for_one(V& v) {
    if (v.size() == v.capacity()) v.reserve(v.empty() ? 16 : v.size() * 2);
}

template <class V>
void room_for(V& v, std::size_t more) {
    const std::size_t need = v.size() + more;
    if (need > v.capacity()) v.reserve(std::max(need, v.capacity() * 2));
}

}  // namespace

NodeIndex Graph::find_node(const Uuid& id) const noexcept { return node_index_.find(id); }

EdgeIndex Graph::find_edge(const Uuid& id) const noexcept {
    return edge_index_.find(hash_pair(id.lo(), id.hi(), edge_index_.seed()),
                            [&](std::uint32_t p) { return edges_[p]->id == id; });
}

void Graph::reserve(std::size_t nodes, std::size_t edges) {
    nodes_.reserve(nodes);
    node_links_.reserve(nodes);
    node_index_.reserve(nodes);
    edges_.reserve(edges);
    edge_links_.reserve(edges);
    edge_index_.reserve(edges);
}

void Graph::make_room(std::size_t more_nodes, std::size_t more_edges) {
    room_for(nodes_, more_nodes);
    room_for(node_links_, more_nodes);
    node_index_.reserve(node_index_.size() + more_nodes);
    room_for(edges_, more_edges);
    room_for(edge_links_, more_edges);
    edge_index_.reserve(edge_index_.size() + more_edges);
}

Uuid Graph::add_node(Shared<Node> node) {
    const Uuid id = node->id;
    NodeIndex pos = find_node(id);
    if (pos != kEnd) {
        nodes_[pos] = std::move(node);
        return id;
    }
    if (nodes_.size() >= kEnd - 1) throw InternalFault("graph node position limit reached");
    pos = static_cast<NodeIndex>(nodes_.size());
    // Allocate everything first so a failed allocation changes nothing.
    grow_for_one(nodes_);
    grow_for_one(node_links_);
    node_index_.insert(id, pos);
    nodes_.push_back(std::move(node));
    node_links_.push_back(NodeLinks{});
    return id;
}

void Graph::link(EdgeIndex e, NodeIndex source, NodeIndex target) noexcept {
    EdgeLinks& l = edge_links_[e];
    l.source = source;
    l.target = target;
    l.critical = edges_[e]->properties.is_critical;
    l.next_out = node_links_[source].out_head;
    node_links_[source].out_head = e;
    l.next_in = node_links_[target].in_head;
    node_links_[target].in_head = e;
}

void Graph::unlink(EdgeIndex e) noexcept {
    const EdgeLinks& l = edge_links_[e];
    for (EdgeIndex* p = &node_links_[l.source].out_head; *p != kEnd; p = &edge_links_[*p].next_out) {
        if (*p == e) {
            *p = l.next_out;
            break;
        }
    }
    for (EdgeIndex* p = &node_links_[l.target].in_head; *p != kEnd; p = &edge_links_[*p].next_in) {
        if (*p == e) {
            *p = l.next_in;
            break;
        }
    }
}

Result<Uuid> Graph::add_edge(Shared<Edge> edge) {
    const NodeIndex s = find_node(edge->source);
    if (s == kEnd) return fail(ErrorKind::Graph, "Source node not found");
    const NodeIndex t = find_node(edge->target);
    if (t == kEnd) return fail(ErrorKind::Graph, "Target node not found");
    return add_edge_at(s, t, std::move(edge));
}

Uuid Graph::add_edge_at(NodeIndex s, NodeIndex t, Shared<Edge> edge) {
    const Uuid id = edge->id;
    EdgeIndex pos = find_edge(id);
    if (pos != kEnd) {
        edges_[pos] = std::move(edge);
        unlink(pos);
        link(pos, s, t);
        return id;
    }
    if (edges_.size() >= kEnd - 1) throw InternalFault("graph edge position limit reached");
    pos = static_cast<EdgeIndex>(edges_.size());
    grow_for_one(edges_);
    grow_for_one(edge_links_);
    edge_index_.insert(hash_pair(id.lo(), id.hi(), edge_index_.seed()), pos);
    edges_.push_back(std::move(edge));
    edge_links_.push_back(EdgeLinks{});
    link(pos, s, t);
    return id;
}

std::size_t Graph::out_degree(NodeIndex n) const noexcept {
    std::size_t k = 0;
    for_each_out(n, [&](EdgeIndex) { ++k; });
    return k;
}

std::size_t Graph::in_degree(NodeIndex n) const noexcept {
    std::size_t k = 0;
    for_each_in(n, [&](EdgeIndex) { ++k; });
    return k;
}

Result<std::vector<Uuid>> Graph::neighbors(const Uuid& id) const {
    const NodeIndex n = find_node(id);
    if (n == kEnd) return fail(ErrorKind::Graph, "Node not found");
    std::vector<Uuid> out;
    for_each_out(n, [&](EdgeIndex e) { out.push_back(nodes_[edge_links_[e].target]->id); });
    return out;
}

Result<std::vector<Uuid>> Graph::predecessors(const Uuid& id) const {
    const NodeIndex n = find_node(id);
    if (n == kEnd) return fail(ErrorKind::Graph, "Node not found");
    std::vector<Uuid> out;
    for_each_in(n, [&](EdgeIndex e) { out.push_back(nodes_[edge_links_[e].source]->id); });
    return out;
}

}  // namespace venmora
