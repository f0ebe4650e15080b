"""Graph.to_dot: the fixed text, colours, line styles and label escaping.
Where Graphviz is installed, every text these tests make is also rendered by
`dot`, which must accept it silently and draw each node's name."""

import json
import random
import re
import shutil
import subprocess

import pytest

from venmora import Edge, EdgeType, Graph, Node, NodeType

DOT = shutil.which("dot")
needs_dot = pytest.mark.skipif(DOT is None, reason="Graphviz `dot` is not installed")
NUL_STAND_IN = "\u2400"

HEADER = "digraph {\n  rankdir=LR;\n  node [shape=box];\n\n"
COLOURS = {"Service": "lightblue", "Database": "lightpink", "Pipeline": "lightyellow"}
NODE_TYPES = ["Service", "Database", "Pipeline", "Topic", "VectorDb", "Dashboard", "Agent", "ExternalService",
              "Table", "Cache", "Queue"]


def model_dot(nodes, edges):
    """The DOT rule in plain Python over (id, name, type name) and (source, target, critical)."""
    def label(name):
        return (name.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r")
                .replace("&", "&amp;").replace("\x00", NUL_STAND_IN))

    text = HEADER
    for node_id, name, type_name in nodes:
        colour = COLOURS.get(type_name, "lightgray")
        text += f'  "{node_id}" [label="{label(name)}", style=filled, fillcolor="{colour}"];\n'
    text += "\n"
    for source, target, critical in edges:
        text += f'  "{source}" -> "{target}" [style="{"solid" if critical else "dashed"}"];\n'
    return text + "}\n"


def drawn_lines(name):
    """The text lines Graphviz draws for a name: LF and CR break lines, empty lines are not drawn."""
    return [line for line in re.split("[\r\n]", name.replace("\x00", NUL_STAND_IN)) if line]


def to_dot(g):
    """g.to_dot(), rendered by Graphviz where it is installed: it must exit 0 with
    nothing on stderr and draw every node's name as its label."""
    text = g.to_dot()
    if DOT is None:
        return text
    # The limits keep the layout of the larger test graphs quick; parsing is unchanged.
    run = subprocess.run([DOT, "-Tjson", "-Gnslimit=1", "-Gmclimit=0.1", "-Gsplines=line"], input=text.encode(),
                         capture_output=True, timeout=120)
    assert run.returncode == 0 and run.stderr == b"", run.stderr.decode(errors="replace")[:500]
    names = {n.id: n.name for n in g.nodes()}
    drawn = {o["name"]: [d["text"] for d in o.get("_ldraw_", []) if d["op"] == "T"]
             for o in json.loads(run.stdout, strict=False).get("objects", [])}
    assert drawn.keys() == names.keys()
    for node_id, name in names.items():
        assert drawn[node_id] == drawn_lines(name), f"{name[:80]!r} drawn as {''.join(drawn[node_id])[:80]!r}"
    return text


def test_empty_graph():
    assert to_dot(Graph()) == "digraph {\n  rankdir=LR;\n  node [shape=box];\n\n\n}\n"


def test_two_nodes_one_edge():
    g = Graph()
    a = g.add_node(Node("A"))
    b = g.add_node(Node("B", NodeType.Database))
    g.add_edge(Edge(EdgeType.Calls, a, b))
    assert to_dot(g).split("\n") == [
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
    assert f'fillcolor="{COLOURS.get(type_name, "lightgray")}"];\n' in to_dot(g)


def test_edge_styles_and_parallel_edges():
    g = Graph()
    a = g.add_node(Node("a"))
    b = g.add_node(Node("b"))
    for critical in (True, True, False):
        e = Edge(EdgeType.Feeds, a, b)
        e.is_critical = critical
        g.add_edge(e)
    lines = to_dot(g).split("\n")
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
        ("nul\x00in\x00\x00", "nul\u2400in\u2400\u2400"),
        ("{braces} [x]; a -> b", "{braces} [x]; a -> b"),
        ("<b>x</b> &amp; &", "<b>x</b> &amp;amp; &amp;"),
        ("trailing\\", "trailing\\\\"),
        ("\\N \\G \\l", "\\\\N \\\\G \\\\l"),
        ("\x01\x1f\x7f\u2028", "\x01\x1f\x7f\u2028"),
    ],
)
def test_label_escaping(name, label):
    g = Graph()
    g.add_node(Node(name))
    assert f'[label="{label}", style=filled' in to_dot(g)


def test_random_graph_matches_model():
    rng = random.Random(3)
    g = Graph()
    nodes, edges = [], []
    for _ in range(200):
        name = "".join(rng.choice('ab"\\\n\r é{}[];<>&\x00') for _ in range(rng.randrange(6)))
        type_name = rng.choice(NODE_TYPES)
        nodes.append((g.add_node(Node(name, getattr(NodeType, type_name))), name, type_name))
    for _ in range(500):
        s, t = rng.choice(nodes)[0], rng.choice(nodes)[0]
        e = Edge(EdgeType.Calls, s, t)
        e.is_critical = rng.random() < 0.5
        g.add_edge(e)
        edges.append((s, t, e.is_critical))
    assert to_dot(g) == model_dot(nodes, edges)


# Graphviz refuses a quoted string of more than about 16 kB: long labels come
# in pieces joined by " + ", never split inside a character or an escape.
@pytest.mark.parametrize(
    "name",
    ["x" * 40_000, "é" * 20_000, "😀" * 9_000, '"' * 9_000, "\x00" * 7_000, "\\" * 16_001, ("ab\n" + "€" * 5) * 3_000],
    ids=["ascii", "two-byte", "four-byte", "quotes", "nul", "backslashes", "mixed"],
)
def test_long_labels_come_in_pieces(name):
    g = Graph()
    g.add_node(Node(name))
    text = g.to_dot()
    label = text.split("[label=", 1)[1].split(", style=filled", 1)[0]
    pieces = label.split('" + "')
    assert len(pieces) > 1 and max(len(p.encode()) for p in pieces) <= 16_001
    whole = model_dot([("", name, "Service")], []).split("[label=", 1)[1].split(", style=filled", 1)[0]
    assert "".join(pieces) == whole, "the pieces are not the label cut apart"


@needs_dot
def test_graphviz_draws_hostile_names():
    names = ['say "hi"', "a\\b", "two\nlines\r\nthree\r", "nul\x00", "{}", "<b>x</b>", "end\\", "é€😀", "x" * 20_000,
             "\\" * 10_000, "", " ", "\x00" * 6_000, "-> [label=x]; }"]
    g = Graph()
    ids = [g.add_node(Node(name, NodeType.Queue)) for name in names]
    for a, b in zip(ids, ids[1:]):
        g.add_edge(Edge(EdgeType.Calls, a, b))
    to_dot(g)
