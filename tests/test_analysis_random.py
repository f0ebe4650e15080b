"""The three analyses against plain-Python models of their rules on seeded random multigraphs."""

import math
import random

import numpy as np
import pytest

from venmora import (CriticalityScorer, Edge, EdgeType, FailureType, Graph, Node, OstrellAnalyzer,
                     Simulator)

f32 = np.float32
SEEDS = range(24)
DEPTHS = [None, 0, 1, 2, 3, 6]


class Model:
    """A random multigraph (parallel edges, self-loops, non-critical edges) and what is known of it."""

    def __init__(self, seed):
        rnd = random.Random(seed)
        self.graph = g = Graph()
        n = rnd.randint(20, 200)
        self.ids, self.props = [], {}
        for i in range(n):
            node = Node(f"n{i}")
            node.criticality = rnd.choice([rnd.random(), 0.5, 1.0, 0.0]) if rnd.random() > 0.03 else math.nan
            node.business_exposure = rnd.choice([rnd.random(), 0.5, 0.2]) if rnd.random() > 0.03 else math.nan
            node.recovery_time_minutes = rnd.choice([0, 15, 30, 60, 600, rnd.randint(0, 200)])
            nid = g.add_node(node)
            self.ids.append(nid)
            self.props[nid] = (node.name, node.criticality, node.recovery_time_minutes, node.business_exposure)
        self.out = {i: [] for i in self.ids}  # (target, critical), newest edge first
        self.indeg = dict.fromkeys(self.ids, 0)
        for _ in range(int(n * rnd.uniform(0.5, 3.0))):
            s = rnd.choice(self.ids)
            t = rnd.choice([s, rnd.choice(self.ids)] if rnd.random() < 0.05 else self.ids)
            copies = 2 if rnd.random() < 0.1 else 1
            for _ in range(copies):
                e = Edge(EdgeType.Calls, s, t)
                e.is_critical = rnd.random() > 0.3
                g.add_edge(e)
                self.out[s].insert(0, (t, e.is_critical))
                self.indeg[t] += 1
        self.starts = [rnd.choice(self.ids) for _ in range(4)]

    def levels(self, start, max_depth):
        levels, seen = [[start]], {start}
        depth = 0
        while max_depth is None or depth < max_depth:
            nxt = [t for cur in levels[depth] for t in self.graph.neighbors(cur) if not (t in seen or seen.add(t))]
            if not nxt:
                break
            levels.append(nxt)
            depth += 1
        return levels

    def cascade(self, start, max_depth):
        order, seen, depth = [start], {start}, {start: 0}
        for cur in order:
            if max_depth is not None and depth[cur] >= max_depth:
                continue
            for t, critical in self.out[cur]:
                if critical and t not in seen:
                    seen.add(t)
                    depth[t] = depth[cur] + 1
                    order.append(t)
        return order


def ostrell_score(d, i, t, c):
    s = f32(d) * f32(0.4)
    s = f32(s + f32(i) * f32(0.3))
    s = f32(s + f32(t) * f32(0.2))
    s = f32(s + f32(c) * f32(0.1))
    s = f32(s / f32(10))
    return 100.0 if math.isnan(s) else float(min(s, f32(100)))


def criticality_score(down, crit, rec, exp):
    down = min(f32(f32(down) / f32(10)), f32(1))
    rec = min(f32(f32(rec) / f32(60)), f32(1))
    a = f32(f32(down * f32(0.4)) * f32(100))
    b = f32(f32(f32(crit) * f32(0.3)) * f32(100))
    c = f32(f32(rec * f32(0.2)) * f32(100))
    d = f32(f32(f32(exp) * f32(0.1)) * f32(100))
    return float(f32(f32(f32(a + b) + c) + d))


def same(x, y):
    return x == y or (math.isnan(x) and math.isnan(y))


@pytest.fixture(params=SEEDS, scope="module")
def model(request):
    return Model(request.param)


def test_neighbour_order_model(model):
    # the models below take each node's edges newest first, as the store lists them
    for nid in model.ids:
        assert model.graph.neighbors(nid) == [t for t, _ in model.out[nid]]


@pytest.mark.parametrize("max_depth", DEPTHS)
def test_impact(model, max_depth):
    for start in model.starts:
        lv = model.levels(start, max_depth)
        direct, indirect = (lv[1] if len(lv) > 1 else []), (lv[2] if len(lv) > 2 else [])
        tertiary = [x for level in lv[3:] for x in level]
        r = OstrellAnalyzer.analyze(model.graph, start, max_depth)
        assert (r.directly_impacted, r.indirectly_impacted, r.tertiary_impacted) == (direct, indirect, tertiary)
        assert r.total_impacted == len(direct) + len(indirect) + len(tertiary)
        direct_set = set(direct)
        assert r.critical_path_count == sum(1 for t, c in model.out[start] if c and t in direct_set)
        expected = ostrell_score(len(direct), len(indirect), len(tertiary), model.props[start][1])
        assert r.ostrell_score == expected


def test_scores_and_ranking(model):
    records = []
    for nid in model.ids:  # node map order: insertion order
        name, crit, rec, exp = model.props[nid]
        down, up = len(model.out[nid]), model.indeg[nid]
        records.append((nid, name, criticality_score(down, crit, rec, exp), down, up, up == 1))
    # numbers highest first, then NaN; ties keep the node order
    ranked = sorted(records, key=lambda r: (math.isnan(r[2]), 0.0 if math.isnan(r[2]) else -r[2]))
    got = [(r.node_id, r.node_name, r.criticality_score, r.downstream_count, r.upstream_count,
            r.is_single_point_of_failure) for r in CriticalityScorer.score_all(model.graph)]
    assert len(got) == len(ranked)
    for g_rec, m_rec in zip(got, ranked):
        assert g_rec[:2] == m_rec[:2] and same(g_rec[2], m_rec[2]) and g_rec[3:] == m_rec[3:]
    for threshold in (0.0, 0.3, 0.45, 0.7):
        bound = float(f32(f32(threshold) * f32(100)))
        want = [r[0] for r in ranked if r[2] >= bound]
        assert [r.node_id for r in CriticalityScorer.get_critical_nodes(model.graph, threshold)] == want
    assert [r.node_id for r in CriticalityScorer.get_single_points_of_failure(model.graph)] == [
        r[0] for r in ranked if r[5]]


@pytest.mark.parametrize("max_depth", DEPTHS)
def test_simulation(model, max_depth):
    for start in model.starts:
        cascade = model.cascade(start, max_depth)
        r = Simulator.simulate(model.graph, start, FailureType.Outage, max_depth)
        assert r.cascade_path == cascade
        assert r.affected_services == [model.props[n][0] for n in cascade]
        assert r.estimated_impact_nodes == len(cascade)
        assert r.estimated_recovery_time_minutes == max(model.props[n][2] for n in cascade)
        total = f32(0)
        for n in cascade:
            total = f32(total + f32(model.props[n][3]))
        q = f32(total / f32(len(cascade)))
        q = f32(1) if math.isnan(q) else min(q, f32(1))
        assert r.business_impact_score == float(f32(q * f32(100)))
