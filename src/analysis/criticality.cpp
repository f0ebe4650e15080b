// Criticality scoring: one score per node, ranked highest first.
// Cost: O(V + E) for the whole graph (one pass over the nodes, one over the
// edge ends, a three-pass radix sort of the kept records); a single node
// costs its degree.
// Order: by score, highest first; equal scores in node insertion order; NaN
// scores after every number, among themselves in insertion order.
#include "analysis/criticality.hpp"

#include <bit>
#include <cmath>

namespace venmora {

float criticality_formula(std::uint64_t downstream, const NodeProperties& props) noexcept {
    float down = static_cast<float>(downstream);
    down = down / 10.0f;
    down = std::fmin(down, 1.0f);
    float rec = static_cast<float>(props.recovery_time_minutes);
    rec = rec / 60.0f;
    rec = std::fmin(rec, 1.0f);
    float a = down * 0.4f;
    a = a * 100.0f;
    float b = props.criticality * 0.3f;
    b = b * 100.0f;
    float c = rec * 0.2f;
    c = c * 100.0f;
    float d = props.business_exposure * 0.1f;
    d = d * 100.0f;
    float score = a + b;
    score = score + c;
    score = score + d;
    return score;
}

RankFilter RankFilter::at_least(double threshold) noexcept {
    float bound = static_cast<float>(threshold);
    bound = bound * 100.0f;
    return {Keep::AtLeast, bound};
}

namespace {

// Ascending keys give the ranking: higher scores first, -0 equal to +0, and
// every NaN above every number so NaN records come last. The choice for NaN
// is ours to make; it keeps the sort a strict order and the numbers in place.
std::uint32_t rank_key(float f) noexcept {
    if (std::isnan(f)) return 0xFFFFFFFFu;
    if (f == 0.0f) f = 0.0f;
    const std::uint32_t u = std::bit_cast<std::uint32_t>(f);
    const std::uint32_t ascending = (u & 0x80000000u) ? ~u : (u | 0x80000000u);
    return ~ascending;
}

// Least-significant-digit radix sort on the key in the high half: stable, so
// equal keys keep the position order held in the low half.
void radix_sort(std::vector<std::uint64_t>& a) {
    const std::size_t n = a.size();
    std::vector<std::uint64_t> b(n);
    constexpr int kShifts[] = {32, 43, 54};
    for (int shift : kShifts) {
        std::size_t count[2048] = {};
        for (std::uint64_t v : a) ++count[(v >> shift) & 2047];
        if (count[(a[0] >> shift) & 2047] == n) continue;
        std::size_t sum = 0;
        for (std::size_t& c : count) {
            const std::size_t k = c;
            c = sum;
            sum += k;
        }
        for (std::uint64_t v : a) b[count[(v >> shift) & 2047]++] = v;
        a.swap(b);
    }
}

bool kept(const RankFilter& f, float score, std::uint32_t up) noexcept {
    switch (f.keep) {
        case RankFilter::Keep::All: return true;
        case RankFilter::Keep::AtLeast: return score >= f.bound;
        case RankFilter::Keep::SinglePoints: return up == 1;
    }
    return false;
}

}  // namespace

Ranking compute_scores(const Graph& graph, RankFilter filter) {
    const std::size_t n = graph.node_count();
    Ranking r;
    r.downstream.assign(n, 0);
    r.upstream.assign(n, 0);
    // Every edge sits in exactly one outgoing and one incoming list, so one
    // pass over the edge ends gives each node's list lengths.
    for (const EdgeLinks& l : graph.edge_links()) {
        ++r.downstream[l.source()];
        ++r.upstream[l.target()];
    }
    const auto nodes = graph.nodes();
    r.score.resize(n);
    // Only kept records are sorted: the filters keep the ranking's order, so
    // sorting after filtering gives the same list.
    std::vector<std::uint64_t> keys;
    keys.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Records sit behind their own allocations; fetch them ahead.
        if (i + 8 < n) __builtin_prefetch(&nodes[i + 8].properties);
        const float s = criticality_formula(r.downstream[i], nodes[i].properties);
        r.score[i] = s;
        if (kept(filter, s, r.upstream[i])) keys.push_back((std::uint64_t{rank_key(s)} << 32) | i);
    }
    if (!keys.empty()) radix_sort(keys);
    r.kept.resize(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) r.kept[k] = static_cast<NodeIndex>(keys[k]);
    return r;
}

CriticalityRecord Ranking::record(const Graph& graph, NodeIndex n) const {
    const Node& node = graph.nodes()[n];
    return CriticalityRecord{node.id, node.name, downstream[n], upstream[n], score[n], upstream[n] == 1};
}

Result<CriticalityRecord> score_single_node(const Graph& graph, const Uuid& id) {
    const NodeIndex n = graph.find_node(id);
    if (n == kEnd) return fail(ErrorKind::NotFound, "Node not found");
    const Node& node = graph.nodes()[n];
    const std::uint64_t down = graph.degree(kOut, n);
    const std::uint64_t up = graph.degree(kIn, n);
    return CriticalityRecord{id, node.name, down, up, criticality_formula(down, node.properties), up == 1};
}

}  // namespace venmora
