"""Argument binding, conversions, id parsing and use conflicts, as every callable sees them."""

import pytest

from venmora import (
    CriticalityScorer, Edge, EdgeType, FailureType, Graph, Node, NodeType, OstrellAnalyzer, Simulator,
)

ID = "0f8c3c52-1e7a-4b8e-9a47-5d7a3f1c2b10"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda g: g.has_path(ID), "Graph.has_path() missing 1 required positional argument: 'to'"),
        (lambda g: g.has_path(), "Graph.has_path() missing 2 required positional arguments: 'from' and 'to'"),
        (lambda g: Edge(), "Edge.__new__() missing 3 required positional arguments: "
                           "'edge_type', 'source', and 'target'"),
        (lambda g: Edge(EdgeType.Calls), "Edge.__new__() missing 2 required positional arguments: "
                                         "'source' and 'target'"),
        (lambda g: g.has_path(ID, ID, ID), "Graph.has_path() takes 2 positional arguments but 3 were given"),
        (lambda g: g.neighbors(ID, ID), "Graph.neighbors() takes 1 positional arguments but 2 were given"),
        (lambda g: Graph(1), "Graph.__new__() takes 0 positional arguments but 1 was given"),
        (lambda g: Node("a", NodeType.Service, 3), "Node.__new__() takes from 1 to 2 positional arguments "
                                                   "but 3 were given"),
        (lambda g: g.neighbors(nodeid=ID), "Graph.neighbors() got an unexpected keyword argument 'nodeid'"),
        (lambda g: Graph(x=1), "Graph.__new__() got an unexpected keyword argument 'x'"),
        (lambda g: Node("a", name="b"), "Node.__new__() got multiple values for argument 'name'"),
        (lambda g: g.get_node(ID, node_id=ID), "Graph.get_node() got multiple values for argument 'node_id'"),
        (lambda g: Node(node_type=NodeType.Service), "Node.__new__() missing 1 required positional argument: 'name'"),
    ],
)
def test_binding_errors(call, message):
    with pytest.raises(TypeError) as exc:
        call(Graph())
    assert str(exc.value) == message


def test_keywords_bind_like_positions():
    g = Graph()
    a = g.add_node(node=Node(name="a", node_type=NodeType.Database))
    b = g.add_node(Node("b"))
    g.add_edge(edge=Edge(source=a, target=b, edge_type=EdgeType.Feeds))
    assert g.neighbors(node_id=a) == g.neighbors(a) == [b]
    assert g.has_path(**{"from": a, "to": b})


@pytest.mark.parametrize(
    "call, param, got, expected",
    [
        (lambda g: g.neighbors(node_id=5), "node_id", "int", "PyString"),
        (lambda g: g.get_node(None), "node_id", "NoneType", "PyString"),
        (lambda g: g.add_node("x"), "node", "str", "Node"),
        (lambda g: g.add_edge(Node("x")), "edge", "Node", "Edge"),
        (lambda g: g.merge([]), "other", "list", "Graph"),
        (lambda g: Node(b"x"), "name", "bytes", "PyString"),
        (lambda g: Node("x", 0), "node_type", "int", "NodeType"),
        (lambda g: Node("x", EdgeType.Calls), "node_type", "EdgeType", "NodeType"),
        (lambda g: Edge(5, ID, ID), "edge_type", "int", "EdgeType"),
        (lambda g: g.has_path(123, "x"), "from", "int", "PyString"),
        (lambda g: g.has_path("x", 123), "to", "int", "PyString"),
        (lambda g: Graph.from_json(b"{}"), "json", "bytes", "PyString"),
    ],
)
def test_argument_type_errors_keep_their_cause(call, param, got, expected):
    with pytest.raises(TypeError) as exc:
        call(Graph())
    inner = f"'{got}' object cannot be converted to '{expected}'"
    assert str(exc.value) == f"argument '{param}': {inner}"
    assert isinstance(exc.value.__cause__, TypeError)
    assert str(exc.value.__cause__) == inner


def test_conversion_errors_come_before_id_parsing():
    # A wrong type in a later parameter wins over a bad id in an earlier one.
    with pytest.raises(TypeError, match="argument 'target'"):
        Edge(EdgeType.Calls, "not-an-id", 7)
    with pytest.raises(ValueError, match="'bad' is not a valid node id"):
        Edge(EdgeType.Calls, "bad", "worse")


def test_text_that_cannot_be_utf8_is_not_wrapped():
    with pytest.raises(UnicodeEncodeError):
        Node("\ud800")


@pytest.mark.parametrize(
    "text, reason",
    [
        ("", "invalid length: found 0"),
        ("abc", "invalid length: found 3"),
        ("nope", "invalid character: found `n` at 0"),
        ("x", "invalid character: found `x` at 0"),
        ("0" * 36, "invalid group count: expected 5, found 1"),
        ("0" * 46, "invalid length: found 46"),
        ("{}", "invalid group count: expected 5, found 1"),
        ("urn:uuid:", "invalid group count: expected 5, found 1"),
        ("0f8c3c52-1e7a-4b8e-9a47", "invalid group count: expected 5, found 4"),
        ("0f8c3c5-21e7a-4b8e-9a47-5d7a3f1c2b10", "invalid group length in group 0: expected 8, found 7"),
        ("0f8c3c52-1e7-a4b8e-9a47-5d7a3f1c2b10", "invalid group length in group 1: expected 4, found 3"),
        ("0f8c3c52-1e7a-4b8e-9a47-5d7a3f1c2b1", "invalid group length in group 4: expected 12, found 11"),
        ("{0f8c3c52-1e7a-4b8e-9a47-5d7a3f1c2b1g}", "invalid character: found `g` at 35"),
        ("0f8c3c52-1e7a-4b8e-9a47-5d7a3f1c2bé", "invalid character: found `é` at 34"),
        ("URN:UUID:0f8c3c52-1e7a-4b8e-9a47-5d7a3f1c2b10", "invalid character: found `U` at 0"),
    ],
)
def test_node_id_reasons(text, reason):
    with pytest.raises(ValueError) as exc:
        Graph().get_node(text)
    assert str(exc.value) == f"'{text}' is not a valid node id: {reason}"


# Every id parameter: the text and the reason may carry a NUL, which must not
# end the message.
ID_PARAMS = [
    ("get_node", lambda g, t: g.get_node(t)),
    ("neighbors", lambda g, t: g.neighbors(t)),
    ("predecessors", lambda g, t: g.predecessors(t)),
    ("has_path from", lambda g, t: g.has_path(t, ID)),
    ("has_path to", lambda g, t: g.has_path(ID, t)),
    ("Edge source", lambda g, t: Edge(EdgeType.Calls, t, ID)),
    ("Edge target", lambda g, t: Edge(EdgeType.Calls, ID, t)),
    ("analyze", lambda g, t: OstrellAnalyzer.analyze(g, t)),
    ("score_node", lambda g, t: CriticalityScorer.score_node(g, t)),
    ("simulate", lambda g, t: Simulator.simulate(g, t, FailureType.Outage)),
]


@pytest.mark.parametrize("call", [c for _, c in ID_PARAMS], ids=[n for n, _ in ID_PARAMS])
@pytest.mark.parametrize(
    "text, reason",
    [
        ("a\x00b", "invalid character: found `\x00` at 1"),
        ("\x00", "invalid character: found `\x00` at 0"),
        ("0f8c3c52-1e7a-4b8e-9a47-5d7a3f1c2b1\x00", "invalid character: found `\x00` at 35"),
        ("é\x00é", "invalid character: found `é` at 0"),
    ],
)
def test_nul_in_an_id_keeps_the_whole_message(call, text, reason):
    with pytest.raises(ValueError) as exc:
        call(Graph(), text)
    assert str(exc.value) == f"'{text}' is not a valid node id: {reason}"


@pytest.mark.parametrize(
    "spell",
    [str.lower, str.upper, lambda s: s.replace("-", ""), lambda s: "{" + s + "}", lambda s: "urn:uuid:" + s],
)
def test_id_spellings_find_the_same_node(spell):
    g = Graph()
    node = Node("n")
    g.add_node(node)
    assert g.get_node(spell(node.id)).id == node.id
    edge = Edge(EdgeType.Calls, spell(node.id), spell(node.id))
    assert edge.source == edge.target == node.id
    g.add_edge(edge)
    assert g.neighbors(spell(node.id)) == [node.id]


def test_merging_into_itself_is_refused_and_changes_nothing(two_nodes):
    g, a, b = two_nodes
    with pytest.raises(RuntimeError) as exc:
        g.merge(g)
    assert str(exc.value) == "Already mutably borrowed"
    assert g.node_count() == 2
    # Nothing was left in use: the graph can still be changed.
    g.add_edge(Edge(EdgeType.Calls, a.id, b.id))
    assert g.edge_count() == 1


def test_core_errors_are_runtime_errors_with_the_kind_prefix():
    with pytest.raises(RuntimeError) as exc:
        Graph().neighbors(ID)
    assert type(exc.value) is RuntimeError
    assert str(exc.value) == "Graph error: Node not found"


def test_using_an_object_again_inside_its_own_call():
    from venmora import OstrellAnalyzer

    g = Graph()
    node = Node("a")
    g.add_node(node)

    class Sneaky:
        """An index whose conversion changes the graph the call is reading."""

        def __index__(self):
            g.add_node(Node("b"))
            return 1

    with pytest.raises(RuntimeError) as exc:
        OstrellAnalyzer.analyze(g, node.id, Sneaky())
    assert str(exc.value) == "Already borrowed"
    assert g.node_count() == 1

    class Reader:
        """A float whose conversion reads the node being set: allowed, the setter converts first."""

        def __float__(self):
            return node.criticality / 2

    node.criticality = Reader()
    assert node.criticality == 0.25
