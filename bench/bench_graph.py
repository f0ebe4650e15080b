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
PAIRS = 400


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


def build_rustworkx(nodes, edges):
    """rustworkx from whole lists, each node and edge holding what venmora's build
    stores (rustworkx numbers its nodes itself, so no ids are made)."""
    import rustworkx as rx

    g = rx.PyDiGraph()
    g.add_nodes_from([{"name": name, "node_type": kind, "criticality": crit, "recovery_time_minutes": rec,
                       "tags": {"env": "prod", "team": "core"}} for name, kind, crit, rec in nodes])
    g.add_edges_from([(s, t, {"edge_type": "Calls", "is_critical": critical}) for s, t, critical in edges])
    return g


# The four calls a graph is built from, each timed over the whole workload, and beside
# it the same loop around a C builtin that takes the same objects and makes none
# (operator.is_, callable): the interpreter's own part, which grows with n once the
# loop's objects no longer fit the caches.
BUILD_CALLS = ["Node()", "add_node", "Edge()", "add_edge"]


def build_costs(n, rounds, log=lambda msg: None):
    """Best of `rounds` interleaved rounds in one process: {"calls": {call: (ns per call,
    ns per same-shaped no-op)}, "builds": {library: seconds}} (rustworkx only if installed)."""
    from operator import is_

    from venmora import Edge, EdgeType, Graph, Node, NodeType

    nodes, edges = workload(n)
    try:
        import rustworkx  # noqa: F401
        peers = {"networkx": build_networkx, "rustworkx": build_rustworkx}
    except ImportError:
        peers = {"networkx": build_networkx}
    gc.freeze()
    calls = {c: [float("inf"), float("inf")] for c in BUILD_CALLS}
    builds = {lib: float("inf") for lib in ["venmora", *peers]}

    def clock(call, which, fn, count):
        gc.collect()
        start = time.perf_counter()
        out = fn()
        ns = (time.perf_counter() - start) / count * 1e9
        calls[call][which] = min(calls[call][which], ns)
        return out

    for r in range(rounds):
        g, calls_type, service = Graph(), EdgeType.Calls, NodeType.Service
        made = clock("Node()", 0, lambda: [Node(name, service) for name, _, _, _ in nodes], n)
        clock("Node()", 1, lambda: [is_(name, service) for name, _, _, _ in nodes], n)
        ids = clock("add_node", 0, lambda: [g.add_node(x) for x in made], n)
        clock("add_node", 1, lambda: [callable(x) for x in made], n)
        es = clock("Edge()", 0, lambda: [Edge(calls_type, ids[s], ids[t]) for s, t, _ in edges], len(edges))
        clock("Edge()", 1, lambda: [is_(ids[s], ids[t]) for s, t, _ in edges], len(edges))
        clock("add_edge", 0, lambda: [g.add_edge(e) for e in es], len(edges))
        clock("add_edge", 1, lambda: [callable(e) for e in es], len(edges))
        g = made = ids = es = None
        for lib, build in [("venmora", build_venmora), *peers.items()]:
            gc.collect()
            start = time.perf_counter()
            built = build(nodes, edges)
            builds[lib] = min(builds[lib], time.perf_counter() - start)
            built = None
        log(f"build round {r + 1} of {rounds}")
    gc.unfreeze()
    return {"calls": {c: tuple(v) for c, v in calls.items()}, "builds": builds}


def timed(fn, repeat, budget=None):
    """Median seconds of up to `repeat` calls (no more once `budget` seconds are spent),
    and the last result."""
    times = []
    result = None
    for _ in range(repeat):
        result = None  # let the previous result go before the next run
        gc.collect()
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
        if budget is not None and sum(times) >= budget:
            break
    return statistics.median(times), result


def per_call(fn, rounds=5, floor=2e-4):
    """Seconds of one call: the best of `rounds` rounds, each long enough for the clock."""
    calls = 1
    while True:
        start = time.perf_counter()
        for _ in range(calls):
            fn()
        spent = time.perf_counter() - start
        if spent >= floor or calls >= 1 << 14:
            break
        calls *= 4
    best = spent
    for _ in range(rounds - 1):
        start = time.perf_counter()
        for _ in range(calls):
            fn()
        best = min(best, time.perf_counter() - start)
    return best / calls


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


def row(op, n, work, unit, vm, peer, peer_name="networkx"):
    return {"op": op, "n": n, "work": work, "unit": unit, "vm": vm,
            "peers": {peer_name: peer}, "ratio": {peer_name: peer / vm}}


def measure(n, repeat, budget=None, log=lambda msg: None):
    """Time every operation at `n` nodes; returns rows (see `row`)."""
    import networkx as nx

    nodes, edges = workload(n)
    # The workload and, below, both graphs stay alive for the whole run: freezing them
    # keeps every collection from rescanning millions of objects (peers gain most).
    gc.freeze()
    t_v, (g, ids) = timed(lambda: build_venmora(nodes, edges), repeat, budget)
    log(f"venmora build {t_v:.2f} s")
    t_x, gx = timed(lambda: build_networkx(nodes, edges), repeat, budget)
    log(f"networkx build {t_x:.2f} s")
    nodes = edges = None
    gc.freeze()
    rows = [row("build (call by call)", n, n, "node", t_v, t_x)]
    rows.append(row("nodes()", n, n, "node", timed(g.nodes, repeat)[0],
                    timed(lambda: list(gx.nodes(data=True)), repeat)[0]))
    rows.append(row("metrics() vs SCC count", n, n, "node", timed(g.metrics, repeat)[0],
                    timed(lambda: nx.number_strongly_connected_components(gx), repeat, budget)[0]))
    log("nodes, metrics done")

    rng = random.Random(3)
    pairs = [(rng.randrange(n), rng.randrange(n)) for _ in range(PAIRS // 2)]
    pairs += [(i, i + 1) for i in range(PAIRS - len(pairs))]
    assert [g.has_path(ids[a], ids[b]) for a, b in pairs] == [nx.has_path(gx, a, b) for a, b in pairs]
    t_v = timed(lambda: [g.has_path(ids[a], ids[b]) for a, b in pairs], repeat)[0]
    t_x = timed(lambda: [nx.has_path(gx, a, b) for a, b in pairs], repeat)[0]
    rows.append(row(f"has_path ({PAIRS} pairs)", n, PAIRS, "call", t_v, t_x))
    worst = None
    for a, b in pairs:
        sa, sb = ids[a], ids[b]
        tv = per_call(lambda: g.has_path(sa, sb))
        tx = per_call(lambda: nx.has_path(gx, a, b))
        if worst is None or tx / tv < worst[1] / worst[0]:
            worst = (tv, tx)
    rows.append(row("has_path, worst pair", n, 1, "call", *worst))
    log(f"has_path done (worst pair venmora/networkx {worst[0] / worst[1]:.2f})")
    g = gx = ids = None
    gc.unfreeze()
    gc.collect()
    return rows


def memory(n):
    """Resident bytes of a finished graph: (venmora, networkx), each in a fresh process."""
    return rss_of("venmora", n), rss_of("networkx", n)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", type=int, nargs="+", default=[100_000, 1_000_000])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    rows = []
    for n in args.sizes:
        got = measure(n, args.repeat)
        rows += got
        worst = got[-1]
        print(f"n={n}: worst has_path pair venmora/networkx = {worst['vm'] / worst['peers']['networkx']:.2f}x")
        mv, mx = memory(n)
        rows.append(row("resident memory (bytes/node)", n, n, "node", mv / n, mx / n))

    print(f"{'operation':32} {'nodes':>9} {'venmora':>12} {'networkx':>12} {'ratio':>8}")
    for r in rows:
        v, x = r["vm"], r["peers"]["networkx"]
        print(f"{r['op']:32} {r['n']:>9} {v:>12.4f} {x:>12.4f} {x / v:>7.1f}x")
    by_size = {r["n"]: r["vm"] for r in rows if r["op"].startswith("build")}
    if len(by_size) > 1:
        sizes = sorted(by_size)
        per = [by_size[s] / s for s in sizes]
        print("build time per node: " + ", ".join(f"{s}: {p * 1e9:.0f} ns" for s, p in zip(sizes, per)))


if __name__ == "__main__":
    main()
