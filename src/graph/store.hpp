// The graph store: records in dense vectors in insertion order, seeded id
// indexes, and a linked-list topology (per node its id and the heads of its
// outgoing and incoming lists, newest edge first; per edge its ends and the
// next edge in each list), indexed by direction. Re-adding an id replaces the
// record in place: a node keeps its position and edges; an edge moves to the
// front of its ends' lists.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "graph/error.hpp"
#include "graph/marks.hpp"
#include "graph/records.hpp"

namespace venmora {

using NodeIndex = std::uint32_t;
using EdgeIndex = std::uint32_t;
constexpr std::uint32_t kEnd = 0xFFFFFFFFu;

// The two lists every node heads and every edge belongs to.
enum Dir : std::uint8_t { kOut = 0, kIn = 1 };

struct NodeLinks {
    EdgeIndex head[2] = {kEnd, kEnd};  // newest edge of the outgoing, incoming list
};

struct EdgeLinks {
    // A flag bit on the target's position: 16 bytes an edge instead of 20,
    // and a walk along critical edges reads one word for both.
    static constexpr NodeIndex kCriticalBit = 0x80000000u;

    NodeIndex ends[2];  // source, target | kCriticalBit when critical
    EdgeIndex next[2];  // next edge in the source's outgoing, the target's incoming list

    // The node at end d: the source for kOut, the target for kIn.
    NodeIndex end(Dir d) const noexcept { return ends[d] & ~kCriticalBit; }
    NodeIndex source() const noexcept { return ends[kOut]; }
    NodeIndex target() const noexcept { return end(kIn); }
    // The end a walk along list d reaches.
    NodeIndex far(Dir d) const noexcept { return end(static_cast<Dir>(d ^ 1)); }
    // A copy of the record's is_critical, so walks along critical edges stay
    // in this array; records in the store never change, only get replaced.
    bool critical() const noexcept { return (ends[kIn] & kCriticalBit) != 0; }
};

// Node positions stay below the flag bit.
constexpr std::size_t kMaxNodes = EdgeLinks::kCriticalBit - 1;

// The topology as two spans. A walk that writes memory (its queue, its
// marks) takes a copy into a local: GCC gives every pointer type one alias
// set, so after storing its queue's end pointer it would reload the graph's
// own vector pointers.
struct Lists {
    std::span<const NodeLinks> heads;
    std::span<const EdgeLinks> links;

    // Walk a node's list d newest edge first; f(EdgeIndex).
    template <class F> void for_each(Dir d, NodeIndex n, F&& f) const {
        for (EdgeIndex e = heads[n].head[d]; e != kEnd; e = links[e].next[d]) f(e);
    }
};

// Where add_node put a node, and its id.
struct AddedNode {
    NodeIndex index;
    Uuid id;
};

// Read-only view of records held through Shared pointers; indexable by position.
template <class T> class RecordView {
public:
    class iterator {
    public:
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = const T&;
        using iterator_category = std::random_access_iterator_tag;
        iterator() = default;
        explicit iterator(const Shared<T>* p) : p_(p) {}
        const T& operator*() const noexcept { return p_->get(); }
        const T* operator->() const noexcept { return &p_->get(); }
        iterator& operator++() noexcept {
            ++p_;
            return *this;
        }
        iterator operator++(int) noexcept { return iterator(p_++); }
        friend bool operator==(iterator a, iterator b) noexcept { return a.p_ == b.p_; }
        friend difference_type operator-(iterator a, iterator b) noexcept { return a.p_ - b.p_; }

    private:
        const Shared<T>* p_ = nullptr;
    };

    explicit RecordView(const std::vector<Shared<T>>& v) : v_(&v) {}
    std::size_t size() const noexcept { return v_->size(); }
    bool empty() const noexcept { return v_->empty(); }
    const T& operator[](std::size_t i) const noexcept { return (*v_)[i].get(); }
    const Shared<T>& shared(std::size_t i) const noexcept { return (*v_)[i]; }
    iterator begin() const noexcept { return iterator(v_->data()); }
    iterator end() const noexcept { return iterator(v_->data() + v_->size()); }

private:
    const std::vector<Shared<T>>* v_;
};

class Graph {
public:
    Graph();
    Graph(const Graph&) = default;
    Graph(Graph&&) noexcept = default;
    Graph& operator=(const Graph&) = default;
    Graph& operator=(Graph&&) noexcept = default;

    // A repeated id replaces the record and keeps its position.
    AddedNode add_node(Node node) { return add_node(Shared<Node>(std::move(node))); }
    AddedNode add_node(Shared<Node> node);
    // Fails with Graph "Source node not found" / "Target node not found" and
    // changes nothing. A repeated id replaces the record and relinks it.
    Result<Uuid> add_edge(Edge edge) { return add_edge(Shared<Edge>(std::move(edge))); }
    Result<Uuid> add_edge(Shared<Edge> edge);
    // The same for a caller that already knows the endpoints' positions
    // (they must be the positions of edge.source and edge.target).
    Uuid add_edge_at(NodeIndex source, NodeIndex target, Shared<Edge> edge);

    std::size_t node_count() const noexcept { return nodes_.size(); }
    std::size_t edge_count() const noexcept { return edges_.size(); }

    // Dense storage: position i of nodes() is NodeIndex i, likewise edges.
    RecordView<Node> nodes() const noexcept { return RecordView<Node>(nodes_); }
    RecordView<Edge> edges() const noexcept { return RecordView<Edge>(edges_); }
    std::span<const EdgeLinks> edge_links() const noexcept { return edge_links_; }

    NodeIndex find_node(const Uuid& id) const noexcept;
    EdgeIndex find_edge(const Uuid& id) const noexcept;

    // The far ends of the node's list d, one per edge, newest first: the
    // targets of outgoing edges, the sources of incoming ones.
    Result<std::vector<Uuid>> adjacent(Dir d, const Uuid& id) const;
    Result<std::vector<Uuid>> neighbors(const Uuid& id) const { return adjacent(kOut, id); }
    Result<std::vector<Uuid>> predecessors(const Uuid& id) const { return adjacent(kIn, id); }

    std::size_t degree(Dir d, NodeIndex n) const noexcept;

    // Walk a node's list d newest edge first; f(EdgeIndex).
    template <class F> void for_each(Dir d, NodeIndex n, F&& f) const { lists().for_each(d, n, f); }
    Lists lists() const noexcept { return Lists{node_links_, edge_links_}; }

    void reserve(std::size_t nodes, std::size_t edges);
    // Room for this many more nodes and edges, growing geometrically: after
    // it, adding up to that many new ids allocates nothing, so cannot fail.
    void make_room(std::size_t more_nodes, std::size_t more_edges);

    // Scratch space for read-only walks (see WalkMarks for the rule).
    WalkMarks& walk_marks() const noexcept { return marks_; }

private:
    void link(EdgeIndex e, NodeIndex source, NodeIndex target, bool critical) noexcept;
    void unlink(EdgeIndex e) noexcept;
    static std::uint64_t hash(const base::PositionIndex& index, const Uuid& id) noexcept {
        return base::hash_pair(id.lo(), id.hi(), index.seed());
    }

    std::vector<Shared<Node>> nodes_;
    // Heads apart from ids: walks read only heads, and at 8 bytes a node a
    // 10^5-node graph's heads stay in a core's second cache level.
    std::vector<NodeLinks, base::BigArrayAllocator<NodeLinks>> node_links_;
    // The id index compares against these copies, not the records.
    std::vector<Uuid, base::BigArrayAllocator<Uuid>> node_ids_;
    std::vector<Shared<Edge>> edges_;
    std::vector<EdgeLinks, base::BigArrayAllocator<EdgeLinks>> edge_links_;
    base::PositionIndex node_index_;
    base::PositionIndex edge_index_;
    mutable WalkMarks marks_;
};

}  // namespace venmora
