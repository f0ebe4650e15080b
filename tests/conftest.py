"""Shared fixtures: small graphs built through the public API, and the corpus root."""

import os
from pathlib import Path

import pytest

from venmora import Edge, EdgeType, Graph, Node, NodeType

# The folder holding terraform/ and json-test-suite/, as for the C++ tests: $VENMORA_CORPUS,
# else shared/corpus beside the repository. Tests that read it skip when it is absent.
CORPUS_ROOT = Path(os.environ.get("VENMORA_CORPUS") or Path(__file__).resolve().parents[2] / "shared" / "corpus")


def make_graph(names, edges, critical=None):
    """A graph with one node per name and edges given as (source, target) name pairs,
    added in order. Returns (graph, {name: id}). `critical` maps an edge index to its flag."""
    g = Graph()
    ids = {}
    for name in names:
        ids[name] = g.add_node(Node(name))
    for i, (s, t) in enumerate(edges):
        e = Edge(EdgeType.Calls, ids[s], ids[t])
        if critical and i in critical:
            e.is_critical = critical[i]
        g.add_edge(e)
    return g, ids


@pytest.fixture
def chain():
    return make_graph("abcde", [("a", "b"), ("b", "c"), ("c", "d"), ("d", "e")])


@pytest.fixture
def two_nodes():
    g = Graph()
    a, b = Node("a"), Node("b", NodeType.Database)
    g.add_node(a)
    g.add_node(b)
    return g, a, b
