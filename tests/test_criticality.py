"""Criticality scoring: the 32-bit formula, counts, ranking, filters, score_node and CriticalityScore."""

import json
import math

import pytest

from conftest import make_graph
from venmora import CriticalityScore, CriticalityScorer, Edge, EdgeType, Graph, Node

MISSING = "0f8c3c52-1e7a-4b8e-9a47-5d7a3f1c2b10"
NAN = float("nan")


def star(out_edges, **props):
    """A hub with `out_edges` edges to leaves, its properties set through the setters."""
    g = Graph()
    hub = Node("hub")
    for k, v in props.items():
        setattr(hub, k, v)
    h = g.add_node(hub)
    for i in range(out_edges):
        g.add_edge(Edge(EdgeType.Calls, h, g.add_node(Node(f"leaf{i}"))))
    return g, h


def raw(g, **props):
    """The graph with the first node's properties set in its snapshot, past the setters' clamp."""
    doc = json.loads(g.to_json())
    doc["nodes"][0]["properties"].update(props)
    return Graph.from_json(json.dumps(doc))


@pytest.mark.parametrize(
    "out_edges, props, score",
    [
        (0, {}, 25.0),
        (1, {}, 29.000001907348633),
        (2, {}, 33.0),
        (100, {}, 65.0),
        (0, {"recovery_time_minutes": 600}, 40.0),
        (10, {"criticality": 1.0, "business_exposure": 1.0, "recovery_time_minutes": 60}, 100.0),
        (12, {"criticality": 1.0, "business_exposure": 1.0, "recovery_time_minutes": 600}, 100.0),
        (5, {"criticality": 0.0, "business_exposure": 0.0, "recovery_time_minutes": 30}, 30.0),
        (0, {"criticality": 0.01, "business_exposure": 0.0, "recovery_time_minutes": 0}, 0.30000001192092896),
    ],
)
def test_formula(out_edges, props, score):
    g, h = star(out_edges, **props)
    r = CriticalityScorer.score_node(g, h)
    assert r.criticality_score == score
    assert (r.downstream_count, r.upstream_count, r.is_single_point_of_failure) == (out_edges, 0, False)


@pytest.mark.parametrize("criticality, score", [(2.0, 70.0), (-1.0, -20.000001907348633), (1e39, math.inf)])
def test_unclamped_criticality(criticality, score):
    g, h = star(0)
    assert CriticalityScorer.score_node(raw(g, criticality=criticality), h).criticality_score == score


@pytest.mark.parametrize("prop", ["criticality", "business_exposure"])
def test_nan_property_gives_nan_score(prop):
    g, h = star(0, **{prop: NAN})
    assert math.isnan(CriticalityScorer.score_node(g, h).criticality_score)


def test_counts_and_single_points_of_failure():
    g, ids = make_graph("abcd", [("a", "b"), ("a", "b"), ("c", "c"), ("c", "d")])
    by_name = {r.node_name: r for r in CriticalityScorer.score_all(g)}
    got = {n: (r.downstream_count, r.upstream_count, r.is_single_point_of_failure) for n, r in by_name.items()}
    assert got == {"a": (2, 0, False), "b": (0, 2, False), "c": (2, 1, True), "d": (0, 1, True)}
    assert {r.node_id for r in by_name.values()} == set(ids.values())
    assert [r.node_name for r in CriticalityScorer.get_single_points_of_failure(g)] == ["c", "d"]


def test_score_node_agrees_with_score_all():
    g, ids = make_graph("abc", [("a", "b"), ("a", "b"), ("b", "c")])
    for r in CriticalityScorer.score_all(g):
        one = CriticalityScorer.score_node(g, r.node_id)
        assert (one.node_id, one.node_name, one.criticality_score, one.downstream_count, one.upstream_count,
                one.is_single_point_of_failure) == (r.node_id, r.node_name, r.criticality_score,
                                                    r.downstream_count, r.upstream_count,
                                                    r.is_single_point_of_failure)


@pytest.mark.parametrize(
    "threshold, kept",
    [(0.3, False), (0.29, True), (0.0, True), (NAN, False), (0, True), (1, False)],
)
def test_threshold_bound(threshold, kept):
    g, h = star(5, criticality=0.0, business_exposure=0.0, recovery_time_minutes=30)
    ids = [r.node_id for r in CriticalityScorer.get_critical_nodes(g, threshold)]
    assert (h in ids) is kept


def test_threshold_conversion_errors():
    g, _ = star(0)
    with pytest.raises(TypeError) as exc:
        CriticalityScorer.get_critical_nodes(g, "0.5")
    assert str(exc.value).startswith("argument 'threshold'")
    with pytest.raises(OverflowError):
        CriticalityScorer.get_critical_nodes(g, 10**400)


def varied_graph():
    """Scores with ties, a NaN and infinities, in an order that a sort would change."""
    g = Graph()
    values = [0.5, NAN, 0.9, 0.5, NAN, 0.1, 0.9, 0.5, 0.0]
    for i, c in enumerate(values):
        n = Node(f"n{i}")
        n.criticality = c
        g.add_node(n)
    names = [n.name for n in g.nodes()]
    return g, names


def test_ranking_is_stable_and_puts_nan_last():
    g, names = varied_graph()
    ranked = CriticalityScorer.score_all(g)
    scores = [r.criticality_score for r in ranked]
    numeric = [s for s in scores if not math.isnan(s)]
    assert scores[: len(numeric)] == sorted(numeric, reverse=True)
    assert all(math.isnan(s) for s in scores[len(numeric):]) and len(scores) - len(numeric) == 2
    position = {n: i for i, n in enumerate(names)}
    for x, y in zip(ranked, ranked[1:]):
        if x.criticality_score == y.criticality_score or math.isnan(x.criticality_score) and math.isnan(
                y.criticality_score):
            assert position[x.node_name] < position[y.node_name]


def test_filters_are_subsequences_of_the_ranking():
    g, _ = varied_graph()
    extra = g.add_node(Node("extra"))
    first = g.nodes()[0].id
    g.add_edge(Edge(EdgeType.Calls, first, extra))
    ranking = [r.node_id for r in CriticalityScorer.score_all(g)]
    for subset in (CriticalityScorer.get_critical_nodes(g, 0.3), CriticalityScorer.get_single_points_of_failure(g)):
        ids = [r.node_id for r in subset]
        it = iter(ranking)
        assert ids and all(i in it for i in ids)
    assert all(not math.isnan(r.criticality_score) for r in CriticalityScorer.get_critical_nodes(g, 0.0))


def test_empty_graph():
    g = Graph()
    assert CriticalityScorer.score_all(g) == []
    assert CriticalityScorer.get_critical_nodes(g, 0.0) == []
    assert CriticalityScorer.get_single_points_of_failure(g) == []


@pytest.mark.parametrize(
    "node_id, error, text",
    [
        (MISSING, RuntimeError, "Not found: Node not found"),
        ("nope", ValueError, None),
        (7, TypeError, None),
    ],
)
def test_score_node_errors(node_id, error, text):
    g, _ = star(0)
    with pytest.raises(error) as exc:
        CriticalityScorer.score_node(g, node_id)
    if text:
        assert str(exc.value) == text


@pytest.mark.parametrize(
    "props, text",
    [
        ({"criticality": 0.00416666641831398}, "0.12"),  # exactly 0.125: tie to even
        ({"criticality": 0.01249999925494194}, "0.38"),  # exactly 0.375
        ({"criticality": 0.4115000069141388}, "12.35"),  # 12.345000267...
        ({"criticality": 0.08916666358709335}, "2.67"),  # 2.674999952...
        ({"criticality": 0.01}, "0.30"),
        ({"criticality": NAN}, "NaN"),
    ],
)
def test_score_rendering(props, text):
    g, h = star(0, business_exposure=0.0, recovery_time_minutes=0, **props)
    assert repr(CriticalityScorer.score_node(g, h)) == f'CriticalityScore(node_name="hub", score={text}, spof=false)'


@pytest.mark.parametrize(
    "criticality, text",
    [(-0.00416666641831398, "-0.12"), (-0.00013333333481568843, "-0.00"), (1e39, "inf"), (-1e39, "-inf"),
     (3.3333334922790527, "100.00")],
)
def test_unclamped_rendering(criticality, text):
    g, h = star(0, business_exposure=0.0, recovery_time_minutes=0)
    r = CriticalityScorer.score_node(raw(g, criticality=criticality), h)
    assert repr(r) == f'CriticalityScore(node_name="hub", score={text}, spof=false)'


def test_quoted_name_and_flag():
    g = Graph()
    a = g.add_node(Node('say "hi"'))
    g.add_edge(Edge(EdgeType.Calls, a, a))
    r = CriticalityScorer.score_node(g, a)
    assert repr(r) == str(r) == 'CriticalityScore(node_name="say \\"hi\\"", score=29.00, spof=true)'


def test_result_objects():
    g, h = star(1)
    r = CriticalityScorer.score_node(g, h)
    with pytest.raises(AttributeError):
        r.criticality_score = 0.0
    assert r != CriticalityScorer.score_node(g, h)
    assert isinstance(r, CriticalityScore) and r.node_name == "hub" and r.node_id == h


@pytest.mark.parametrize("cls", [CriticalityScorer, CriticalityScore])
def test_no_constructor(cls):
    with pytest.raises(TypeError) as exc:
        cls()
    assert str(exc.value) == f"No constructor defined for {cls.__name__}"


@pytest.mark.parametrize(
    "name, signature",
    [
        ("score_all", "(graph)"),
        ("score_node", "(graph, node_id)"),
        ("get_critical_nodes", "(graph, threshold)"),
        ("get_single_points_of_failure", "(graph)"),
    ],
)
def test_method_shape(name, signature):
    m = getattr(CriticalityScorer, name)
    assert (m.__text_signature__, m.__doc__) == (signature, None)
