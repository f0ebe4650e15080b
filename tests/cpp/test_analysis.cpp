// The analyses on small graphs built through the store: impact levels and
// score, criticality scores, ranking, filters and single points, the failure
// cascade along critical edges, and walks sharing the graph's marks.
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "analysis/criticality.hpp"
#include "analysis/ostrell.hpp"
#include "analysis/simulation.hpp"
#include "check.hpp"
#include "graph/graph_ops.hpp"
#include "graph/traversal.hpp"

using namespace venmora;

namespace {

using test::check;
using test::check_eq;

// Bit-exact, so NaN equals NaN and -0 differs from +0.
void check_f32(float got, float want, const std::string& what,
               std::source_location at = std::source_location::current()) {
    const bool same = std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(want) ||
                      (std::isnan(got) && std::isnan(want));
    check(same, what + ": got " + std::to_string(got) + ", want " + std::to_string(want), {}, at);
}

constexpr auto kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::optional<std::uint64_t> kNoLimit;

// One node per letter of `nodes`, named by it; edges added in the order
// given, "ab" a critical edge a -> b, "ab~" a non-critical one.
struct Fixture {
    Graph graph;

    explicit Fixture(std::string_view nodes, std::vector<std::string_view> edges = {}) { add(nodes, edges); }
    void add(std::string_view nodes, std::vector<std::string_view> edges = {}) {
        for (char c : nodes) graph.add_node(Node::make(std::string(1, c), NodeType::Service));
        for (std::string_view e : edges) {
            Edge edge = Edge::make(EdgeType::Calls, id(e[0]), id(e[1]));
            edge.properties.is_critical = e.size() < 3;
            if (!graph.add_edge(std::move(edge))) check(false, "fixture edge");
        }
    }
    Uuid id(char name) const {
        for (const Node& n : graph.nodes())
            if (n.name[0] == name) return n.id;
        return Uuid{};
    }
    // Re-adding a node replaces its record and keeps its position and edges.
    template <class F> void edit(char name, F&& change) {
        Node node = graph.nodes()[graph.find_node(id(name))];
        change(node.properties);
        graph.add_node(std::move(node));
    }
    std::string names(const std::vector<Uuid>& ids) const {
        std::string out;
        for (const Uuid& u : ids) out += graph.nodes()[graph.find_node(u)].name;
        return out;
    }
};

void impact_levels() {
    struct Case {
        const char* nodes;
        std::vector<std::string_view> edges;
        std::optional<std::uint64_t> max_depth;
        const char* direct;
        const char* indirect;
        const char* tertiary;
        std::uint64_t critical_paths;
    };
    const Case cases[] = {
        {"a", {}, kNoLimit, "", "", "", 0},
        {"abcde", {"ab", "bc", "cd", "de"}, kNoLimit, "b", "c", "de", 1},
        {"abcde", {"ab", "bc", "cd", "de"}, 2, "b", "c", "", 1},
        {"abcde", {"ab", "bc", "cd", "de"}, 0, "", "", "", 0},
        // newest edge first; d once, through c
        {"abcd", {"ab", "ac", "bd", "cd"}, kNoLimit, "cb", "d", "", 2},
        {"ab", {"ab", "ba"}, kNoLimit, "b", "", "", 1},
        {"ab", {"ab", "ab"}, kNoLimit, "b", "", "", 2},
        {"ab", {"ab", "ab~"}, kNoLimit, "b", "", "", 1},
        {"a", {"aa"}, kNoLimit, "", "", "", 0},
        {"ab", {"aa", "ab"}, kNoLimit, "b", "", "", 1},
        // the walk follows non-critical edges too
        {"abc", {"ab~", "bc~"}, kNoLimit, "b", "c", "", 0},
    };
    for (const Case& c : cases) {
        Fixture f(c.nodes, c.edges);
        const auto r = analyze_impact(f.graph, f.id('a'), c.max_depth);
        if (!r) {
            check(false, "analyze_impact failed");
            continue;
        }
        const std::string what = std::string("impact of ") + c.nodes;
        check_eq(f.names(r->directly_impacted), c.direct, what + ", direct");
        check_eq(f.names(r->indirectly_impacted), c.indirect, what + ", indirect");
        check_eq(f.names(r->tertiary_impacted), c.tertiary, what + ", tertiary");
        check(r->critical_path_count == c.critical_paths, what + ", critical paths");
        const std::uint64_t total =
            r->directly_impacted.size() + r->indirectly_impacted.size() + r->tertiary_impacted.size();
        check(r->total_impacted == total, what + ", total");
        check(r->source_node == f.id('a'), what + ", source");
    }
}

void impact_scores() {
    check_f32(compute_ostrell_score(0, 0, 0, 0.5f), 0.005f, "lone node");
    check_f32(compute_ostrell_score(1, 1, 2, 0.5f), std::bit_cast<float>(0x3deb851eu), "chain");
    check_f32(compute_ostrell_score(2500, 0, 0, 0.0f), 100.0f, "at the cap");
    check_f32(compute_ostrell_score(1u << 30, 0, 0, 0.0f), 100.0f, "above the cap");
    check_f32(compute_ostrell_score(0, 0, 0, kNaN), 100.0f, "NaN criticality");
    check_f32(compute_ostrell_score(0, 0, 0, -50.0f), -0.5f, "negative criticality");

    Fixture f("abcde", {"ab", "bc", "cd", "de"});
    const auto r = analyze_impact(f.graph, f.id('a'), kNoLimit);
    check(r && r->ostrell_score == compute_ostrell_score(1, 1, 2, 0.5f), "score from the split");

    const Uuid missing = Uuid::new_v4();
    for (const auto depth : {kNoLimit, std::optional<std::uint64_t>(0), std::optional<std::uint64_t>(3)}) {
        const auto e = analyze_impact(f.graph, missing, depth);
        check(!e && e.error().text() == "Graph error: Node not found", "impact of a missing node");
    }
}

void criticality_formula_cases() {
    struct Case {
        std::uint64_t downstream;
        float criticality;
        std::uint32_t recovery;
        float exposure;
        float score;
    };
    const Case cases[] = {
        {0, 0.5f, 15, 0.5f, 25.0f},
        {1, 0.5f, 15, 0.5f, std::bit_cast<float>(0x41e80001u)},  // 29.000001907348633
        {2, 0.5f, 15, 0.5f, 33.0f},
        {100, 0.5f, 15, 0.5f, 65.0f},
        {0, 0.5f, 600, 0.5f, 40.0f},
        {0, 2.0f, 15, 0.5f, 70.0f},
        {0, -1.0f, 15, 0.5f, std::bit_cast<float>(0xc1a00001u)},  // -20.000001907348633
        {10, 1.0f, 60, 1.0f, 100.0f},
        {5, 0.0f, 30, 0.0f, 30.0f},
        {0, kNaN, 15, 0.5f, kNaN},
    };
    for (const Case& c : cases) {
        NodeProperties p;
        p.criticality = c.criticality;
        p.recovery_time_minutes = c.recovery;
        p.business_exposure = c.exposure;
        check_f32(criticality_formula(c.downstream, p), c.score, "formula, " + std::to_string(c.downstream) + " out");
    }
}

// The names of the kept records, in ranked order, gathered the way the
// Python layer gathers them.
std::string ranked(const Fixture& f, RankFilter filter, std::vector<CriticalityRecord>* records = nullptr) {
    const Ranking r = compute_scores(f.graph, filter);
    std::vector<CriticalityRecord> out(r.kept.size());
    std::vector<bool> filled(r.kept.size(), false);
    r.for_each_record(f.graph, [&](std::size_t rank, CriticalityRecord&& rec) {
        check(!filled[rank], "one record per rank");
        filled[rank] = true;
        out[rank] = std::move(rec);
        return true;
    });
    std::string names;
    for (std::size_t k = 0; k < out.size(); ++k) {
        check(filled[k], "every rank filled");
        names += out[k].node_name;
    }
    if (records) *records = std::move(out);
    return names;
}

void ranking() {
    // a: 3 out (37), c: criticality 0.8 (34.000002), f: 2 out (33), b and d:
    // 1 out (29.000002, a tie kept in insertion order), e: NaN.
    Fixture f("abcdef", {"ab", "ac", "ad", "bc", "dc", "fa", "fb", "ec"});
    f.edit('e', [](NodeProperties& p) { p.criticality = kNaN; });
    f.edit('c', [](NodeProperties& p) { p.criticality = 0.8f; });
    check_eq(ranked(f, RankFilter::all()), "acfbde", "ranking, NaN last");

    std::vector<CriticalityRecord> recs;
    ranked(f, RankFilter::all(), &recs);
    const CriticalityRecord& a = recs[0];
    check(a.node_id == f.id('a') && a.downstream_count == 3 && a.upstream_count == 1 && a.is_single_point_of_failure,
          "record of a");
    check_f32(a.criticality_score, 37.0f, "score of a");
    const CriticalityRecord& c = recs[1];
    check(c.downstream_count == 0 && c.upstream_count == 4 && !c.is_single_point_of_failure, "record of c");

    // Filters keep subsequences of the ranking.
    check_eq(ranked(f, RankFilter::at_least(0.3)), "acf", "at least 30.000002");
    check_eq(ranked(f, RankFilter::at_least(0.29)), "acfbd", "at least 29");
    check_eq(ranked(f, RankFilter::at_least(std::nan(""))), "", "NaN bound keeps nothing");
    check_eq(ranked(f, RankFilter::single_points()), "ad", "single points");

    Fixture empty("");
    check_eq(ranked(empty, RankFilter::all()), "", "empty graph");

    // A callback that refuses stops the walk and the result says so.
    int calls = 0;
    const bool done =
        compute_scores(f.graph, RankFilter::all()).for_each_record(f.graph, [&](std::size_t, CriticalityRecord&&) {
            return ++calls < 2;
        });
    check(!done && calls == 2, "early stop");
}

void ranking_counts_parallel_edges_and_loops() {
    Fixture f("abc", {"ab", "ab", "cc"});
    std::vector<CriticalityRecord> recs;
    ranked(f, RankFilter::all(), &recs);
    for (const CriticalityRecord& r : recs) {
        const char n = r.node_name[0];
        if (n == 'a') check(r.downstream_count == 2 && r.upstream_count == 0, "a: two parallel out");
        if (n == 'b') check(r.upstream_count == 2 && !r.is_single_point_of_failure, "b: two parallel in");
        if (n == 'c')
            check(r.downstream_count == 1 && r.upstream_count == 1 && r.is_single_point_of_failure, "c: loop");
    }
    check_eq(ranked(f, RankFilter::single_points()), "c", "loop is a single point");
}

void score_single() {
    Fixture f("ab", {"ab", "ab"});
    f.edit('a', [](NodeProperties& p) { p.criticality = kNaN; });
    const auto a = score_single_node(f.graph, f.id('a'));
    check(a && a->downstream_count == 2 && a->upstream_count == 0 && std::isnan(a->criticality_score),
          "score_single_node keeps NaN");
    const auto b = score_single_node(f.graph, f.id('b'));
    check(b && b->node_name == "b" && b->upstream_count == 2, "score_single_node counts");
    check_f32(b ? b->criticality_score : 0.0f, 25.0f, "score_single_node formula");
    // The ranking and the single score agree.
    std::vector<CriticalityRecord> recs;
    ranked(f, RankFilter::all(), &recs);
    check_f32(recs[0].criticality_score, 25.0f, "ranked b");
    const auto e = score_single_node(f.graph, Uuid::new_v4());
    check(!e && e.error().text() == "Not found: Node not found", "score_single_node of a missing node");
}

void cascades() {
    struct Case {
        const char* nodes;
        std::vector<std::string_view> edges;
        std::optional<std::uint64_t> max_depth;
        const char* cascade;
    };
    const Case cases[] = {
        {"a", {}, kNoLimit, "a"},
        {"abc", {"ab", "bc"}, kNoLimit, "abc"},
        {"abc", {"ab", "bc"}, 1, "ab"},
        {"abc", {"ab", "bc"}, 0, "a"},
        {"ab", {"ab~"}, kNoLimit, "a"},
        {"ab", {"ab~", "ab"}, kNoLimit, "ab"},
        {"ab", {"ab", "ab~"}, kNoLimit, "ab"},
        // a non-critical edge does not hide a node that a critical path reaches
        {"abc", {"ab~", "ac", "cb"}, kNoLimit, "acb"},
        {"abc", {"ab~", "ac", "cb"}, 1, "ac"},
        {"ab", {"ab", "ba"}, kNoLimit, "ab"},
        {"a", {"aa"}, kNoLimit, "a"},
        {"abcde", {"ab", "ac", "bd", "ce", "be"}, 2, "acbed"},
        {"abcd", {"ab", "bc", "cd", "ac"}, 2, "acbd"},
    };
    for (const Case& c : cases) {
        Fixture f(c.nodes, c.edges);
        const auto r = simulate_failure(f.graph, f.id('a'), FailureType::HighLatency, c.max_depth);
        if (!r) {
            check(false, "simulate_failure failed");
            continue;
        }
        const std::string what = std::string("cascade of ") + c.nodes;
        check_eq(f.names(r->cascade_path), c.cascade, what);
        std::string services;
        for (const std::string& s : r->affected_services) services += s;
        check_eq(services, c.cascade, what + ", services");
        check(r->estimated_impact_nodes == r->cascade_path.size(), what + ", count");
        check(r->failure_type == FailureType::HighLatency && r->source_node == f.id('a'), what + ", source");
    }
}

void cascade_evaluation() {
    struct Case {
        std::vector<float> exposure;
        std::vector<std::uint32_t> recovery;
        float impact;
        std::uint32_t minutes;
    };
    const Case cases[] = {
        {{0.5f}, {15}, 50.0f, 15},
        {{0.2f, 0.4f}, {15, 240}, std::bit_cast<float>(0x41f00001u), 240},  // 30.000001907348633
        {{0.9f, 1.0f, 1.4f}, {15, 240, 30}, 100.0f, 240},
        {{0.5f, kNaN}, {0, 0}, 100.0f, 0},
        {{-0.5f, -0.3f}, {4294967295u, 1}, -40.0f, 4294967295u},
    };
    for (const Case& c : cases) {
        const std::string names = std::string("abc").substr(0, c.exposure.size());
        std::vector<std::string_view> edges;
        const std::string chain[] = {"ab", "bc"};
        for (std::size_t i = 1; i < names.size(); ++i) edges.push_back(chain[i - 1]);
        Fixture f(names, edges);
        for (std::size_t i = 0; i < names.size(); ++i) {
            f.edit(names[i], [&](NodeProperties& p) {
                p.business_exposure = c.exposure[i];
                p.recovery_time_minutes = c.recovery[i];
            });
        }
        const auto r = simulate_failure(f.graph, f.id('a'), FailureType::Outage, kNoLimit);
        check(r && r->cascade_path.size() == names.size(), "evaluation cascade of " + names);
        if (!r) continue;
        check_f32(r->business_impact_score, c.impact, "business impact of " + names);
        check(r->estimated_recovery_time_minutes == c.minutes, "recovery of " + names);
    }

    Fixture f("a");
    const Uuid missing = Uuid::new_v4();
    const auto deep = simulate_failure(f.graph, missing, FailureType::Outage, kNoLimit);
    check(!deep && deep.error().text() == "Graph error: Node not found", "missing source, expanded");
    const auto flat = simulate_failure(f.graph, missing, FailureType::Outage, 0);
    check(!flat && flat.error().text() == "Not found: Source node not found", "missing source, depth 0");
}

// Walks, the simulation and reachability share the graph's marks; each must
// start clean: after another walk, after one cut short, after the graph grew.
void shared_marks() {
    Fixture f("abcdef", {"ab", "bc", "cd", "de", "ef", "fa", "ac~"});
    auto all = [](const EdgeLinks&) { return true; };
    auto walks_agree = [&](const std::string& at) {
        const NodeIndex a = f.graph.find_node(f.id('a'));
        const NodeIndex d = f.graph.find_node(f.id('d'));
        const TraversalResult from_a = bfs_levels(f.graph, a, kNoLimit, all);
        check(from_a.order.size() == 6 && from_a.level_count() == 5, "walk from a" + at);
        const TraversalResult from_d = bfs_levels(f.graph, d, 2, all);
        check(from_d.order.size() == 3 && from_d.level_count() == 3, "walk from d" + at);
        const auto path = has_path(f.graph, f.id('f'), f.id('e'));
        check(path && *path, "path f to e" + at);
        const auto no_path = has_path(f.graph, f.id('a'), f.id('g'));
        check(no_path && !*no_path, "no path a to g" + at);
        const auto sim = simulate_failure(f.graph, f.id('a'), FailureType::Outage, kNoLimit);
        check(sim && f.names(sim->cascade_path) == "abcdef", "cascade from a" + at);
    };
    f.graph.add_node(Node::make("g", NodeType::Service));
    for (int round = 0; round < 3; ++round) walks_agree(", round " + std::to_string(round));

    // A walk that never ends (as when an allocation fails midway).
    WalkMarks& marks = f.graph.walk_marks();
    WalkMarks::Bits bits = marks.begin(f.graph.node_count());
    for (NodeIndex n = 0; n < f.graph.node_count(); ++n) bits.mark(n, WalkMarks::kFirst | WalkMarks::kSecond);
    walks_agree(", after an abandoned walk");

    // The sides meet while a level is half built: its nodes are marked too.
    Fixture fan("st");
    for (int k = 0; k < 600; ++k) fan.graph.add_node(Node::make("n", NodeType::Service));
    fan.add("uvwz", {"st", "su", "sv", "uw", "zu"});
    const auto st = has_path(fan.graph, fan.id('s'), fan.id('t'));
    const auto zw = has_path(fan.graph, fan.id('z'), fan.id('w'));
    check(st && *st && zw && *zw, "path after a meeting mid-level");

    // New nodes lie beyond the marks' first size.
    Fixture big("a");
    std::vector<Uuid> chain{big.id('a')};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 300; ++k) {
            chain.push_back(big.graph.add_node(Node::make("n", NodeType::Service)).id);
            if (!big.graph.add_edge(Edge::make(EdgeType::Calls, chain[chain.size() - 2], chain.back())))
                check(false, "chain edge");
        }
        for (int repeat = 0; repeat < 2; ++repeat) {
            // Short walks mark fewer nodes than a plane has words: they clear node by node.
            for (std::size_t k = 0; k + 70 < chain.size(); k += 70) {
                const auto near = analyze_impact(big.graph, chain[k], 5);
                check(near && near->total_impacted == 5, "short walk along the chain");
                const auto hop = has_path(big.graph, chain[k], chain[k + 70]);
                check(hop && *hop, "path 70 along the chain");
            }
            const auto r = analyze_impact(big.graph, chain[0], kNoLimit);
            check(r && r->total_impacted == chain.size() - 1, "chain of " + std::to_string(chain.size()));
            const auto p = has_path(big.graph, chain[0], chain.back());
            check(p && *p, "path along the chain");
            const auto back = has_path(big.graph, chain.back(), chain[0]);
            check(back && !*back, "no path back along the chain");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const test::Area areas[] = {
        {"impact_levels", impact_levels},
        {"impact_scores", impact_scores},
        {"criticality_formula_cases", criticality_formula_cases},
        {"ranking", ranking},
        {"ranking_counts_parallel_edges_and_loops", ranking_counts_parallel_edges_and_loops},
        {"score_single", score_single},
        {"cascades", cascades},
        {"cascade_evaluation", cascade_evaluation},
        {"shared_marks", shared_marks},
    };
    return test::run(argc, argv, areas);
}
