"""Impact analysis: levels, ostrell score, critical-path count, argument order and OstrellResult."""

import json

import pytest

from conftest import make_graph
from venmora import Edge, EdgeType, Graph, Node, OstrellAnalyzer, OstrellResult

MISSING = "0f8c3c52-1e7a-4b8e-9a47-5d7a3f1c2b10"

CHAIN = ("abcde", [("a", "b"), ("b", "c"), ("c", "d"), ("d", "e")])
DIAMOND = ("abcd", [("a", "b"), ("a", "c"), ("b", "d"), ("c", "d")])


@pytest.mark.parametrize(
    "graph, critical, max_depth, levels, paths, score",
    [
        (("a", []), None, None, ("", "", ""), 0, 0.004999999888241291),
        (CHAIN, None, None, ("b", "c", "de"), 1, 0.11499999463558197),
        (CHAIN, None, 2, ("b", "c", ""), 1, 0.07500000298023224),
        (CHAIN, None, 0, ("", "", ""), 0, 0.004999999888241291),
        (CHAIN, None, True, ("b", "", ""), 1, None),
        (CHAIN, None, 3, ("b", "c", "d"), 1, None),
        # newest edge first: c before b; d once, found through c
        (DIAMOND, None, None, ("cb", "d", ""), 2, None),
        (("ab", [("a", "b"), ("b", "a")]), None, None, ("b", "", ""), 1, None),
        (("ab", [("a", "b"), ("a", "b")]), None, None, ("b", "", ""), 2, None),
        (("ab", [("a", "b"), ("a", "b")]), {1: False}, None, ("b", "", ""), 1, None),
        (("a", [("a", "a")]), None, None, ("", "", ""), 0, None),
        (("ab", [("a", "b"), ("a", "a")]), None, None, ("b", "", ""), 1, None),
        (("ab", [("a", "b")]), None, 0, ("", "", ""), 0, None),
        # the tertiary list is every level from 3 on, in level order
        (("abcdefg", [("a", "b"), ("b", "c"), ("c", "d"), ("d", "f"), ("d", "e"), ("e", "g")]), None, None,
         ("b", "c", "defg"), 1, None),
    ],
)
def test_levels_score_and_count(graph, critical, max_depth, levels, paths, score):
    g, ids = make_graph(*graph, critical=critical)
    r = OstrellAnalyzer.analyze(g, ids["a"], max_depth)
    got = [r.directly_impacted, r.indirectly_impacted, r.tertiary_impacted]
    assert got == [[ids[n] for n in names] for names in levels]
    assert r.source_node == ids["a"]
    assert r.critical_path_count == paths
    assert r.total_impacted == sum(map(len, got))
    if score is not None:
        assert r.ostrell_score == score


def test_keywords_and_none_limit():
    g, ids = make_graph(*CHAIN)
    r = OstrellAnalyzer.analyze(graph=g, node_id=ids["a"], max_depth=None)
    assert r.total_impacted == 4


def with_criticality(value):
    g = Graph()
    a = g.add_node(Node("a"))
    doc = json.loads(g.to_json())
    doc["nodes"][0]["properties"]["criticality"] = value
    return Graph.from_json(json.dumps(doc)), a


@pytest.mark.parametrize("value, score", [(-50, -0.5), (1e39, 100.0), (-1e39, float("-inf"))])
def test_unclamped_criticality(value, score):
    g, a = with_criticality(value)
    assert OstrellAnalyzer.analyze(g, a).ostrell_score == score


def test_nan_criticality_hits_the_cap():
    g = Graph()
    n = Node("a")
    n.criticality = float("nan")
    a = g.add_node(n)
    assert OstrellAnalyzer.analyze(g, a).ostrell_score == 100.0


def test_cap_at_2500_direct():
    g = Graph()
    hub = Node("hub")
    hub.criticality = 0.0
    h = g.add_node(hub)
    for i in range(2500):
        g.add_edge(Edge(EdgeType.Calls, h, g.add_node(Node(str(i)))))
    r = OstrellAnalyzer.analyze(g, h)
    assert (r.ostrell_score, r.total_impacted, r.critical_path_count) == (100.0, 2500, 2500)


@pytest.mark.parametrize("max_depth", [None, 0, 3])
def test_unknown_start(max_depth):
    g, _ = make_graph("a", [])
    with pytest.raises(RuntimeError) as exc:
        OstrellAnalyzer.analyze(g, MISSING, max_depth)
    assert str(exc.value) == "Graph error: Node not found"


@pytest.mark.parametrize(
    "args, error, text",
    [
        # max_depth is converted before the id is parsed
        (("not-a-uuid", -1), OverflowError, None),
        (("not-a-uuid", 2**64), OverflowError, None),
        (("not-a-uuid", "3"), TypeError, "argument 'max_depth'"),
        (("not-a-uuid", 1.0), TypeError, "argument 'max_depth'"),
        (("not-a-uuid",), ValueError, "'not-a-uuid' is not a valid node id"),
        ((5,), TypeError, "argument 'node_id'"),
        ((5, -1), TypeError, "argument 'node_id'"),
    ],
)
def test_argument_errors_in_order(args, error, text):
    g, _ = make_graph("a", [])
    with pytest.raises(error) as exc:
        OstrellAnalyzer.analyze(g, *args)
    if text:
        assert str(exc.value).startswith(text)


def test_graph_argument_checked_first():
    with pytest.raises(TypeError) as exc:
        OstrellAnalyzer.analyze("graph", 5, -1)
    assert str(exc.value).startswith("argument 'graph'")


def test_result_reads_are_fresh_and_read_only():
    g, ids = make_graph(*CHAIN)
    r = OstrellAnalyzer.analyze(g, ids["a"])
    first = r.directly_impacted
    first.append("x")
    assert r.directly_impacted == [ids["b"]]
    assert r.directly_impacted is not r.directly_impacted
    with pytest.raises(AttributeError):
        r.ostrell_score = 1.0
    with pytest.raises(AttributeError):
        del r.source_node


def test_result_outlives_graph_changes():
    g, ids = make_graph(*CHAIN)
    r = OstrellAnalyzer.analyze(g, ids["a"])
    g.add_node(Node("late"))
    del g
    assert r.tertiary_impacted == [ids["d"], ids["e"]]


@pytest.mark.parametrize(
    "graph, max_depth, text",
    [
        (("a", []), None, "score=0.00, total_impacted=0"),  # 0.00499999988... lies below the tie
        (CHAIN, None, "score=0.11, total_impacted=4"),  # 0.11499999... likewise
        (CHAIN, 2, "score=0.08, total_impacted=2"),
    ],
)
def test_representation(graph, max_depth, text):
    g, ids = make_graph(*graph)
    r = OstrellAnalyzer.analyze(g, ids["a"], max_depth)
    expected = f'OstrellResult(source_node="{ids["a"]}", {text})'
    assert repr(r) == str(r) == expected


def test_negative_and_capped_representation():
    g, a = with_criticality(-50)
    assert repr(OstrellAnalyzer.analyze(g, a)).endswith("score=-0.50, total_impacted=0)")
    g, a = with_criticality(1e39)
    assert repr(OstrellAnalyzer.analyze(g, a)).endswith("score=100.00, total_impacted=0)")


def test_identity_equality():
    g, ids = make_graph(*CHAIN)
    assert OstrellAnalyzer.analyze(g, ids["a"]) != OstrellAnalyzer.analyze(g, ids["a"])


@pytest.mark.parametrize("cls", [OstrellAnalyzer, OstrellResult])
def test_no_constructor(cls):
    with pytest.raises(TypeError) as exc:
        cls()
    assert str(exc.value) == f"No constructor defined for {cls.__name__}"


def test_method_shape():
    m = OstrellAnalyzer.analyze
    assert m.__text_signature__ == "(graph, node_id, max_depth=None)"
    assert m.__doc__ is None
    assert OstrellAnalyzer.__doc__ is None and OstrellResult.__doc__ is None
