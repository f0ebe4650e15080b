"""The Graph class and its store: copies in and out, neighbour orders, re-adds,
merge, metrics and reachability."""

import pytest

from conftest import make_graph
from venmora import Edge, EdgeType, Graph, Node, NodeType

MISSING = "0f8c3c52-1e7a-4b8e-9a47-5d7a3f1c2b10"


def test_empty_graph():
    g = Graph()
    assert repr(g) == "Graph(nodes=0, edges=0)"
    assert (g.node_count(), g.edge_count(), g.nodes(), g.edges()) == (0, 0, [], [])
    assert g.get_node(MISSING) is None
    assert g.find_node_by_name("x") is None
    for query in (g.neighbors, g.predecessors):
        with pytest.raises(RuntimeError) as exc:
            query(MISSING)
        assert str(exc.value) == "Graph error: Node not found"
    with pytest.raises(TypeError):
        g.node_count(1)


def test_neighbour_orders_newest_edge_first():
    g, ids = make_graph("abc", [("a", "b"), ("a", "c")])
    assert g.neighbors(ids["a"]) == [ids["c"], ids["b"]]
    assert g.predecessors(ids["b"]) == [ids["a"]]
    assert g.neighbors(ids["b"]) == []


def test_parallel_edges_and_loops():
    g, ids = make_graph("ab", [("a", "b"), ("a", "b"), ("a", "a")])
    a, b = ids["a"], ids["b"]
    assert g.neighbors(a) == [a, b, b]
    assert g.predecessors(a) == [a]
    assert g.predecessors(b) == [a, a]
    assert g.edge_count() == 3


def test_add_edge_errors_change_nothing(two_nodes):
    g, a, b = two_nodes
    cases = [
        (Edge(EdgeType.Calls, MISSING, MISSING), "Graph error: Source node not found"),
        (Edge(EdgeType.Calls, MISSING, b.id), "Graph error: Source node not found"),
        (Edge(EdgeType.Calls, a.id, MISSING), "Graph error: Target node not found"),
    ]
    for edge, message in cases:
        with pytest.raises(RuntimeError) as exc:
            g.add_edge(edge)
        assert str(exc.value) == message
    assert g.edge_count() == 0
    assert g.neighbors(a.id) == [] and g.predecessors(b.id) == []
    with pytest.raises(RuntimeError, match="^Graph error: Source node not found$"):
        Graph().add_edge(Edge(EdgeType.Calls, a.id, b.id))


def test_values_cross_as_copies(two_nodes):
    g, a, b = two_nodes
    assert g.add_node(a) == a.id
    a.criticality = 0.9
    stored = g.get_node(a.id)
    assert stored.criticality == 0.5
    stored.criticality = 0.1
    assert g.get_node(a.id).criticality == 0.5
    assert g.get_node(a.id) is not g.get_node(a.id)
    e = Edge(EdgeType.Calls, a.id, b.id)
    assert g.add_edge(e) == e.id
    e.is_critical = False
    assert g.edges()[0].is_critical is True
    assert g.nodes()[0] is not g.nodes()[0]


def test_find_node_by_name_is_exact_and_follows_nodes_order():
    g = Graph()
    first, second = Node("api"), Node("api")
    g.add_node(first)
    g.add_node(second)
    g.add_node(Node("API "))
    assert g.find_node_by_name("API") is None
    found = g.find_node_by_name("api")
    assert found.id == [n.id for n in g.nodes() if n.name == "api"][0]


def test_readding_a_node_updates_it_and_keeps_its_edges():
    g, ids = make_graph("ab", [("a", "b")])
    a = g.get_node(ids["a"])
    a.criticality = 0.9
    assert g.add_node(a) == ids["a"]
    assert g.node_count() == 1 + 1
    assert g.get_node(ids["a"]).criticality == pytest.approx(0.9)
    assert g.neighbors(ids["a"]) == [ids["b"]]
    assert g.predecessors(ids["b"]) == [ids["a"]]
    assert g.has_path(ids["a"], ids["b"])
    b = g.get_node(ids["b"])
    g.add_node(b)
    assert g.has_path(ids["a"], ids["b"])
    assert g.metrics()["connected_components"] == 2


def test_same_node_twice_is_one_node_one_component():
    g = Graph()
    n = Node("x")
    assert g.add_node(n) == g.add_node(n) == n.id
    assert g.node_count() == 1
    assert g.metrics()["connected_components"] == 1


def test_readding_an_edge_replaces_it_once():
    g, ids = make_graph("abc", [])
    a, b, c = ids["a"], ids["b"], ids["c"]
    e = Edge(EdgeType.Calls, a, b)
    other = Edge(EdgeType.Calls, a, c)
    g.add_edge(e)
    g.add_edge(other)
    assert g.neighbors(a) == [c, b]
    g.add_edge(e)
    assert g.edge_count() == 2
    assert g.neighbors(a) == [b, c]  # the re-added edge is the newest
    assert g.predecessors(b) == [a]


METRICS_TABLE = [
    ("empty", "", [], (0, 0, 0.0, 0.0, 0)),
    ("one node", "a", [], (1, 0, 0.0, 0.0, 1)),
    ("three loops", "a", [("a", "a")] * 3, (1, 3, 6.0, 0.0, 1)),
    ("a to b", "ab", [("a", "b")], (2, 1, 1.0, 0.5, 2)),
    ("a to b to a", "ab", [("a", "b"), ("b", "a")], (2, 2, 2.0, 1.0, 1)),
    ("path of three", "abc", [("a", "b"), ("b", "c")], (3, 2, 1.3333333730697632, 0.3333333432674408, 3)),
    ("cycle of three", "abc", [("a", "b"), ("b", "c"), ("c", "a")], (3, 3, 2.0, 0.5, 1)),
    ("two cycles and a bridge", "abcde", [("a", "b"), ("b", "a"), ("b", "c"), ("c", "d"), ("d", "c"), ("e", "e")],
     (5, 6, 2.4000000953674316, 0.30000001192092896, 3)),
]


@pytest.mark.parametrize("label, names, edges, expected", METRICS_TABLE, ids=[r[0] for r in METRICS_TABLE])
def test_metrics(label, names, edges, expected):
    g, _ = make_graph(names, edges)
    m = g.metrics()
    assert list(m) == ["node_count", "edge_count", "avg_degree", "density", "connected_components"]
    assert tuple(m.values()) == expected
    assert [type(v) for v in m.values()] == [int, int, float, float, int]


def test_components_of_a_long_path_need_no_deep_stack():
    n = 200_000
    g = Graph()
    ids = [g.add_node(Node(str(i))) for i in range(n)]
    for s, t in zip(ids, ids[1:]):
        g.add_edge(Edge(EdgeType.Calls, s, t))
    g.add_edge(Edge(EdgeType.Calls, ids[-1], ids[0]))
    assert g.metrics()["connected_components"] == 1
    assert g.has_path(ids[0], ids[-1]) and g.has_path(ids[-1], ids[1])


def test_has_path():
    g, ids = make_graph("abcd", [("a", "b"), ("b", "c")])
    a, b, c, d = (ids[k] for k in "abcd")
    assert g.has_path(a, a) and g.has_path(d, d)
    assert g.has_path(a, b) and g.has_path(a, c)
    assert not g.has_path(b, a) and not g.has_path(c, a) and not g.has_path(a, d)
    with pytest.raises(RuntimeError, match="^Graph error: Source node not found$"):
        g.has_path(MISSING, MISSING)
    with pytest.raises(RuntimeError, match="^Graph error: Target node not found$"):
        g.has_path(a, MISSING)
    with pytest.raises(TypeError, match="argument 'from'"):
        g.has_path(123, "x")
    with pytest.raises(TypeError, match="argument 'to'"):
        g.has_path("x", 123)


def test_merge_disjoint_graphs_adds_up():
    g1, _ = make_graph("abc", [("a", "b"), ("b", "c"), ("c", "a")])
    g2, ids2 = make_graph("xy", [("x", "y")])
    before = g2.metrics()
    g1.merge(g2)
    m = g1.metrics()
    assert (m["node_count"], m["edge_count"], m["connected_components"]) == (5, 4, 3)
    assert g1.neighbors(ids2["x"]) == [ids2["y"]]
    assert g2.metrics() == before


def test_merge_with_copies_of_the_same_records_changes_nothing():
    g, ids = make_graph("abcd", [("a", "b"), ("b", "c"), ("c", "a"), ("c", "d")])
    copy = Graph()
    for node in g.nodes():
        copy.add_node(node)
    for edge in g.edges():
        copy.add_edge(edge)
    before = (g.metrics(), {k: g.neighbors(v) for k, v in ids.items()})
    g.merge(copy)
    after = (g.metrics(), {k: g.neighbors(v) for k, v in ids.items()})
    assert after == before
    assert g.has_path(ids["a"], ids["d"]) and not g.has_path(ids["d"], ids["a"])


def test_merge_copies_every_field():
    src = Graph()
    n = Node("svc", NodeType.Cache)
    n.criticality = 0.25
    n.owner = "team"
    n.add_tag("env", "prod")
    src.add_node(n)
    g = Graph()
    g.merge(other=src)
    got = g.get_node(n.id)
    assert (got.name, got.node_type, got.criticality, got.owner, got.tags) == (
        "svc", NodeType.Cache, 0.25, "team", {"env": "prod"})
