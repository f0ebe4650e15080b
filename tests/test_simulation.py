"""Failure simulation: the cascade over critical edges, recovery, business impact, errors and SimulationResult."""

import json

import pytest

from conftest import make_graph
from venmora import Edge, EdgeType, FailureType, Graph, Node, SimulationResult, Simulator

MISSING = "0f8c3c52-1e7a-4b8e-9a47-5d7a3f1c2b10"
NAN = float("nan")
CHAIN = ("abc", [("a", "b"), ("b", "c")])


@pytest.mark.parametrize(
    "graph, critical, max_depth, cascade",
    [
        (("a", []), None, None, "a"),
        (CHAIN, None, None, "abc"),
        (CHAIN, None, 1, "ab"),
        (CHAIN, None, True, "ab"),
        (CHAIN, None, 0, "a"),
        (("ab", [("a", "b")]), {0: False}, None, "a"),
        (("ab", [("a", "b"), ("a", "b")]), {0: False}, None, "ab"),
        (("ab", [("a", "b"), ("a", "b")]), {1: False}, None, "ab"),
        # a non-critical edge does not hide a node that a critical path reaches
        (("abc", [("a", "b"), ("a", "c"), ("c", "b")]), {0: False}, None, "acb"),
        (("abc", [("a", "b"), ("a", "c"), ("c", "b")]), {0: False}, 1, "ac"),
        (("ab", [("a", "b"), ("b", "a")]), None, None, "ab"),
        (("a", [("a", "a")]), None, None, "a"),
        # breadth-first, newest edge first; depth is the shortest critical distance
        (("abcde", [("a", "b"), ("a", "c"), ("b", "d"), ("c", "e"), ("b", "e")]), None, 2, "acbed"),
        (("abcd", [("a", "b"), ("b", "c"), ("c", "d"), ("a", "c")]), None, 2, "acbd"),
    ],
)
def test_cascade(graph, critical, max_depth, cascade):
    g, ids = make_graph(*graph, critical=critical)
    r = Simulator.simulate(g, ids["a"], FailureType.Outage, max_depth)
    assert r.cascade_path == [ids[n] for n in cascade]
    assert r.affected_services == list(cascade)
    assert r.estimated_impact_nodes == len(cascade)
    assert r.source_node == ids["a"]


def test_readded_edge_walks_with_its_new_criticality():
    # The store keeps each edge's flag beside its target: re-adding the edge
    # must set it again, either way, without touching the target.
    g, ids = make_graph("ab", [])
    e = Edge(EdgeType.Calls, ids["a"], ids["b"])
    seen = []
    for critical in (True, False, True, False):
        e.is_critical = critical
        g.add_edge(e)
        seen.append(Simulator.simulate(g, ids["a"], FailureType.Outage).cascade_path)
    assert seen == [[ids["a"], ids["b"]], [ids["a"]]] * 2
    assert g.neighbors(ids["a"]) == [ids["b"]] and g.predecessors(ids["b"]) == [ids["a"]]


def chain_with(field, values, raw=False):
    """A critical chain whose nodes carry the given values; raw values go through the snapshot."""
    names = "abcdefgh"[: len(values)]
    g, ids = make_graph(names, list(zip(names, names[1:])))
    if raw:
        doc = json.loads(g.to_json())
        by_id = {n["id"]: n for n in doc["nodes"]}
        for name, v in zip(names, values):
            by_id[ids[name]]["properties"][field] = v
        return Graph.from_json(json.dumps(doc)), ids["a"]
    g2 = Graph()
    for n in g.nodes():
        setattr(n, field, values[names.index(n.name)])
        g2.add_node(n)
    for e in g.edges():
        g2.add_edge(e)
    return g2, ids["a"]


@pytest.mark.parametrize(
    "values, raw, score",
    [
        ([0.5], False, 50.0),
        ([0.2, 0.4], False, 30.000001907348633),
        ([0.9, 1.0, 1.4], True, 100.0),
        ([0.5, NAN], False, 100.0),
        ([-0.5, -0.3], True, -40.0),
    ],
)
def test_business_impact(values, raw, score):
    g, a = chain_with("business_exposure", values, raw)
    assert Simulator.simulate(g, a, FailureType.Outage).business_impact_score == score


@pytest.mark.parametrize("values, minutes", [([15], 15), ([15, 240, 30], 240), ([0, 0], 0), ([4294967295, 1], 4294967295)])
def test_recovery_is_the_maximum(values, minutes):
    g, a = chain_with("recovery_time_minutes", values)
    assert Simulator.simulate(g, a, FailureType.Outage).estimated_recovery_time_minutes == minutes


def test_failure_type_changes_only_its_name():
    g, ids = make_graph(*CHAIN)
    kinds = [FailureType.Outage, FailureType.DataQualityIssue, FailureType.HighLatency]
    results = [Simulator.simulate(g, ids["a"], ft) for ft in kinds]
    assert [r.failure_type for r in results] == ["Outage", "DataQualityIssue", "HighLatency"]
    shapes = {(tuple(r.cascade_path), tuple(r.affected_services), r.business_impact_score,
               r.estimated_recovery_time_minutes, r.estimated_impact_nodes) for r in results}
    assert len(shapes) == 1


@pytest.mark.parametrize(
    "max_depth, error, text",
    [
        (None, RuntimeError, "Graph error: Node not found"),
        (3, RuntimeError, "Graph error: Node not found"),
        (0, RuntimeError, "Not found: Source node not found"),
        (False, RuntimeError, "Not found: Source node not found"),
    ],
)
def test_unknown_source(max_depth, error, text):
    g, _ = make_graph("a", [])
    with pytest.raises(error) as exc:
        Simulator.simulate(g, MISSING, FailureType.Outage, max_depth)
    assert str(exc.value) == text


@pytest.mark.parametrize(
    "args, error, text",
    [
        (("bad", FailureType.Outage, -1), OverflowError, None),
        (("bad", FailureType.Outage, "1"), TypeError, "argument 'max_depth'"),
        (("bad", 0, -1), TypeError, "argument 'failure_type'"),
        ((1, 0, -1), TypeError, "argument 'node_id'"),
        (("bad", FailureType.Outage), ValueError, "'bad' is not a valid node id"),
    ],
)
def test_argument_errors_in_order(args, error, text):
    g, _ = make_graph("a", [])
    with pytest.raises(error) as exc:
        Simulator.simulate(g, *args)
    if text:
        assert str(exc.value).startswith(text)


def test_keywords():
    g, ids = make_graph(*CHAIN)
    r = Simulator.simulate(max_depth=1, failure_type=FailureType.Degradation, node_id=ids["a"], graph=g)
    assert (r.estimated_impact_nodes, r.failure_type) == (2, "Degradation")


@pytest.mark.parametrize(
    "exposure, text",
    [(0.0025, "0.2"), (0.0075, "0.8"), (0.0125, "1.2"), (0.0225, "2.2"), (1.0, "100.0")],  # exact ties: to even
)
def test_representation(exposure, text):
    g, a = chain_with("business_exposure", [exposure, exposure, exposure])
    r = Simulator.simulate(g, a, FailureType.HighErrorRate)
    assert repr(r) == str(r) == f'SimulationResult(source_node="{a}", impacted_nodes=3, business_impact={text})'


def test_representation_of_inexact_and_negative_scores():
    g, a = chain_with("business_exposure", [0.2, 0.4])
    assert repr(Simulator.simulate(g, a, FailureType.Outage)).endswith("impacted_nodes=2, business_impact=30.0)")
    g, a = chain_with("business_exposure", [-0.0004], raw=True)
    assert repr(Simulator.simulate(g, a, FailureType.Outage)).endswith("business_impact=-0.0)")


def test_result_reads_are_fresh_and_read_only():
    g, ids = make_graph(*CHAIN)
    r = Simulator.simulate(g, ids["a"], FailureType.Outage)
    r.cascade_path.append("x")
    r.affected_services.clear()
    assert r.cascade_path == [ids["a"], ids["b"], ids["c"]] and r.affected_services == ["a", "b", "c"]
    with pytest.raises(AttributeError):
        r.failure_type = "Outage"
    assert r != Simulator.simulate(g, ids["a"], FailureType.Outage)


@pytest.mark.parametrize("cls", [Simulator, SimulationResult])
def test_no_constructor(cls):
    with pytest.raises(TypeError) as exc:
        cls()
    assert str(exc.value) == f"No constructor defined for {cls.__name__}"


def test_method_shape():
    m = Simulator.simulate
    assert (m.__text_signature__, m.__doc__) == ("(graph, node_id, failure_type, max_depth=None)", None)
