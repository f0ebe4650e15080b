"""Graph.to_dot: the fixed text, colours, line styles and label escaping."""

import random

import pytest

from venmora import Edge, EdgeType, Graph, Node, NodeType

HEADER = "digraph {\n  rankdir=LR;\n  node [shape=box];\n\n"
COLOURS = {"Service": "lightblue", "Database": "lightpink", "Pipeline": "lightyellow"}
NODE_TYPES = ["Service", "Database", "Pipeline", "Topic", "VectorDb", "Dashboard", "Agent", "ExternalService",
              "Table", "Cache", "Queue"]


def model_dot(nodes, edges):
    """The DOT rule in plain Python over (id, name, type name) and (source, target, critical)."""
    def label(name):
        return name.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r")

    text = HEADER
    for node_id, name, type_name in nodes:
        colour = COLOURS.get(type_name, "lightgray")
        text += f'  "{node_id}" [label="{label(name)}", style=filled, fillcolor="{colour}"];\n'
    text += "\n"
    for source, target, critical in edges:
        text += f'  "{source}" -> "{target}" [style="{"solid" if critical else "dashed"}"];\n'
    return text + "}\n"


def test_empty_graph():
    assert Graph().to_dot() == "digraph {\n  rankdir=LR;\n  node [shape=box];\n\n\n}\n"


def test_two_nodes_one_edge():
    g = Graph()
    a = g.add_node(Node("A"))
    b = g.add_node(Node("B", NodeType.Database))
    g.add_edge(Edge(EdgeType.Calls, a, b))
    assert g.to_dot().split("\n") == [
        "digraph {",
        "  rankdir=LR;",
        "  node [shape=box];",
        "",
        f'  "{a}" [label="A", style=filled, fillcolor="lightblue"];',
        f'  "{b}" [label="B", style=filled, fillcolor="lightpink"];',
        "",
        f'  "{a}" -> "{b}" [style="solid"];',
        "}",
        "",
    ]


@pytest.mark.parametrize("type_name", NODE_TYPES)
def test_fill_colour(type_name):
    g = Graph()
    g.add_node(Node("n", getattr(NodeType, type_name)))
    assert f'fillcolor="{COLOURS.get(type_name, "lightgray")}"];\n' in g.to_dot()


def test_edge_styles_and_parallel_edges():
    g = Graph()
    a = g.add_node(Node("a"))
    b = g.add_node(Node("b"))
    for critical in (True, True, False):
        e = Edge(EdgeType.Feeds, a, b)
        e.is_critical = critical
        g.add_edge(e)
    lines = g.to_dot().split("\n")
    solid = f'  "{a}" -> "{b}" [style="solid"];'
    assert lines[-5:] == [solid, solid, f'  "{a}" -> "{b}" [style="dashed"];', "}", ""]


@pytest.mark.parametrize(
    "name, label",
    [
        ('say "hi"', 'say \\"hi\\"'),
        ("a\\b", "a\\\\b"),
        ("two\nlines\r\n", "two\\nlines\\r\\n"),
        ('\\"', '\\\\\\"'),
        ("tab\t/é😀", "tab\t/é😀"),
        ("", ""),
    ],
)
def test_label_escaping(name, label):
    g = Graph()
    g.add_node(Node(name))
    assert f'[label="{label}", style=filled' in g.to_dot()


def test_random_graph_matches_model():
    rng = random.Random(3)
    g = Graph()
    nodes, edges = [], []
    for _ in range(200):
        name = "".join(rng.choice('ab"\\\n\r é{}[];') for _ in range(rng.randrange(6)))
        type_name = rng.choice(NODE_TYPES)
        nodes.append((g.add_node(Node(name, getattr(NodeType, type_name))), name, type_name))
    for _ in range(500):
        s, t = rng.choice(nodes)[0], rng.choice(nodes)[0]
        e = Edge(EdgeType.Calls, s, t)
        e.is_critical = rng.random() < 0.5
        g.add_edge(e)
        edges.append((s, t, e.is_critical))
    assert g.to_dot() == model_dot(nodes, edges)
