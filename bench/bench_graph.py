"""Graph building, listing, metrics, reachability and memory: venmora against
networkx (MultiDiGraph) on the same seeded workload, in one process.

    python bench/bench_graph.py [--sizes 100000 1000000] [--repeat 3]

Prints one row per operation and size: median seconds of each library and the
ratio (networkx time / venmora time, so larger is better for venmora).
"""

import argparse
import gc
import os
import random
import statistics
import subprocess
import sys
import time

EDGES_PER_NODE = 3
TYPES = ["Service", "Database", "Queue", "Cache"]


def workload(n, seed=7):
    rng = random.Random(seed)
    nodes = [(f"svc-{i}", TYPES[i % len(TYPES)], rng.random(), rng.randrange(5, 240)) for i in range(n)]
    edges = [(i, rng.randrange(n), rng.random() < 0.8) for i in range(n) for _ in range(EDGES_PER_NODE)]
    return nodes, edges


def build_venmora(nodes, edges):
    from venmora import Edge, EdgeType, Graph, Node, NodeType

    g = Graph()
    types = {t: getattr(NodeType, t) for t in TYPES}
    ids = []
    for name, kind, crit, rec in nodes:
        node = Node(name, types[kind])
        node.criticality = crit
        node.recovery_time_minutes = rec
        node.add_tag("env", "prod")
        node.add_tag("team", "core")
        ids.append(g.add_node(node))
    calls = EdgeType.Calls
    for s, t, critical in edges:
        e = Edge(calls, ids[s], ids[t])
        if not critical:
            e.is_critical = False
        g.add_edge(e)
    return g, ids


def build_networkx(nodes, edges):
    import networkx as nx

    g = nx.MultiDiGraph()
    for i, (name, kind, crit, rec) in enumerate(nodes):
        g.add_node(i, name=name, node_type=kind, criticality=crit, recovery_time_minutes=rec,
                   tags={"env": "prod", "team": "core"})
    for s, t, critical in edges:
        g.add_edge(s, t, edge_type="Calls", is_critical=critical)
    return g


def timed(fn, repeat):
    times = []
    result = None
    for _ in range(repeat):
        gc.collect()
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def rss_of(lib, n):
    """Resident memory growth of a finished graph, measured in a fresh process."""
    code = (
        "import sys, gc; sys.path.insert(0, %r)\n"
        "from bench_graph import workload, build_venmora, build_networkx\n"
        "def rss():\n"
        "    for line in open('/proc/self/status'):\n"
        "        if line.startswith('VmRSS'): return int(line.split()[1]) * 1024\n"
        "nodes, edges = workload(%d)\n"
        "gc.collect(); before = rss()\n"
        "g = build_%s(nodes, edges)\n"
        "if isinstance(g, tuple): g = g[0]  # keep the graph, not the id list\n"
        "gc.collect(); print(rss() - before)\n"
    ) % (os.path.dirname(os.path.abspath(__file__)), n, lib)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    return int(out.stdout.strip())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", type=int, nargs="+", default=[100_000, 1_000_000])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    import networkx as nx

    rows = []
    for n in args.sizes:
        nodes, edges = workload(n)
        t_v, (g, ids) = timed(lambda: build_venmora(nodes, edges), args.repeat)
        t_x, gx = timed(lambda: build_networkx(nodes, edges), args.repeat)
        rows.append(("build (call by call)", n, t_v, t_x))
        rows.append(("nodes()", n, *[timed(f, args.repeat)[0] for f in (g.nodes, lambda: list(gx.nodes(data=True)))]))
        rows.append(("metrics() / SCC count", n, timed(g.metrics, args.repeat)[0],
                     timed(lambda: nx.number_strongly_connected_components(gx), args.repeat)[0]))
        rng = random.Random(3)
        pairs = [(rng.randrange(n), rng.randrange(n)) for _ in range(200)]
        pairs += [(i, i + 1) for i in range(0, 200)]
        t_v = timed(lambda: [g.has_path(ids[a], ids[b]) for a, b in pairs], args.repeat)[0]
        t_x = timed(lambda: [nx.has_path(gx, a, b) for a, b in pairs], args.repeat)[0]
        rows.append(("has_path (400 pairs)", n, t_v, t_x))
        worst = 0.0
        for a, b in pairs[:50] + pairs[-50:]:
            tv = timed(lambda: g.has_path(ids[a], ids[b]), 3)[0]
            tx = timed(lambda: nx.has_path(gx, a, b), 3)[0]
            worst = max(worst, tv / tx)
        print(f"n={n}: worst has_path pair venmora/networkx = {worst:.2f}x")
        del g, gx
        gc.collect()
        mv, mx = rss_of("venmora", n), rss_of("networkx", n)
        rows.append(("resident memory (bytes/node)", n, mv / n, mx / n))

    print(f"{'operation':32} {'nodes':>9} {'venmora':>12} {'networkx':>12} {'ratio':>8}")
    for name, n, v, x in rows:
        print(f"{name:32} {n:>9} {v:>12.4f} {x:>12.4f} {x / v:>7.1f}x")
    by_size = {n: v for name, n, v, _ in rows if name.startswith("build")}
    if len(by_size) > 1:
        sizes = sorted(by_size)
        per = [by_size[s] / s for s in sizes]
        print("build time per node: " + ", ".join(f"{s}: {p * 1e9:.0f} ns" for s, p in zip(sizes, per)))


if __name__ == "__main__":
    main()
