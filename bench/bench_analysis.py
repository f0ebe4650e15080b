"""Times the three analyses against networkx (and rustworkx, if installed) on random graphs.

Run: python bench/bench_analysis.py [sizes...]   (default 100000 1000000)
Every timing includes reading the result lists into Python objects.
"""

import gc
import random
import statistics
import sys
import time

import networkx as nx

from venmora import CriticalityScorer, Edge, EdgeType, FailureType, Graph, Node, OstrellAnalyzer, Simulator

try:
    import rustworkx as rx
except ImportError:
    rx = None

EDGES_PER_NODE = 3
NON_CRITICAL = 0.1
THRESHOLD = 0.7


def build(n, seed=7):
    rnd = random.Random(seed)
    g = Graph()
    ids = [g.add_node(Node(f"svc-{i}")) for i in range(n)]
    calls = EdgeType.Calls
    edges = []
    for i in range(n):
        for _ in range(EDGES_PER_NODE):
            t = rnd.randrange(n)
            critical = rnd.random() >= NON_CRITICAL
            e = Edge(calls, ids[i], ids[t])
            e.is_critical = critical
            g.add_edge(e)
            edges.append((i, t, critical))
    # Set-up, not measured: the peers get their bulk loaders.
    G = nx.DiGraph()
    G.add_nodes_from((nid, {"name": f"svc-{i}", "criticality": 0.5, "recovery": 15, "exposure": 0.5})
                     for i, nid in enumerate(ids))
    G.add_edges_from((ids[s], ids[t], {"critical": c}) for s, t, c in edges)
    R = None
    if rx is not None:
        R = rx.PyDiGraph()
        R.add_nodes_from(ids)
        R.extend_from_edge_list([(s, t) for s, t, _ in edges])
    return g, G, R, ids


def median_time(fn, runs):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


# ---- venmora --------------------------------------------------------------

def vm_analyze(g, src):
    r = OstrellAnalyzer.analyze(g, src)
    return len(r.directly_impacted) + len(r.indirectly_impacted) + len(r.tertiary_impacted)


def vm_simulate(g, src):
    r = Simulator.simulate(g, src, FailureType.Outage)
    return len(r.cascade_path) + len(r.affected_services)


# ---- networkx: the same rules written the way a user would ---------------

def score(out_deg, c, rec, exp):
    return min(out_deg / 10, 1) * 40 + c * 30 + min(rec / 60, 1) * 20 + exp * 10


def nx_analyze(G, src):
    layers = list(nx.bfs_layers(G, [src]))
    direct = layers[1] if len(layers) > 1 else []
    indirect = layers[2] if len(layers) > 2 else []
    tertiary = [x for layer in layers[3:] for x in layer]
    direct_set = set(direct)
    paths = sum(1 for t, d in G.succ[src].items() if d["critical"] and t in direct_set)
    return direct, indirect, tertiary, paths


def rx_analyze(R, ids, index):
    layers = [[ids[i] for i in layer] for layer in rx.bfs_layers(R, [index])]
    direct = layers[1] if len(layers) > 1 else []
    indirect = layers[2] if len(layers) > 2 else []
    tertiary = [x for layer in layers[3:] for x in layer]
    return direct, indirect, tertiary


def nx_simulate(G, src):
    order, seen = [src], {src}
    for cur in order:
        for t, d in G.succ[cur].items():
            if d["critical"] and t not in seen:
                seen.add(t)
                order.append(t)
    nodes = G.nodes
    names = [nodes[n]["name"] for n in order]
    recovery = max(nodes[n]["recovery"] for n in order)
    impact = min(sum(nodes[n]["exposure"] for n in order) / len(order), 1.0) * 100
    return order, names, recovery, impact


def nx_scores(G):
    nodes = G.nodes
    out_deg, in_deg = G.out_degree, G.in_degree
    rows = [(n, score(out_deg[n], d["criticality"], d["recovery"], d["exposure"]), out_deg[n], in_deg[n])
            for n, d in nodes.items()]
    rows.sort(key=lambda r: -r[1])
    return rows


def nx_critical(G):
    return [r for r in nx_scores(G) if r[1] >= THRESHOLD * 100]


def nx_score_node(G, n):
    d = G.nodes[n]
    return score(G.out_degree(n), d["criticality"], d["recovery"], d["exposure"]), G.in_degree(n)


def measure(n, runs=None, nx_runs=3, log=lambda msg: None):
    """Time the analyses at `n` nodes; returns rows of dicts: op, n, work (items the
    result holds), unit, vm (seconds), peers and ratio (peer time / venmora time)."""
    t0 = time.perf_counter()
    g, G, R, ids = build(n)
    log(f"built in {time.perf_counter() - t0:.1f} s")
    # Everything built stays until the end; freezing it spares each collection a rescan.
    gc.freeze()
    src = ids[0]
    reached = vm_analyze(g, src) + 1
    cascade = vm_simulate(g, src) // 2
    if runs is None:
        runs = 7 if n <= 200_000 else 5
    probe = [ids[i] for i in random.Random(1).sample(range(n), min(n, 1000))]
    vm_node = median_time(lambda: [CriticalityScorer.score_node(g, p) for p in probe], runs) / len(probe)
    nx_node = median_time(lambda: [nx_score_node(G, p) for p in probe], runs) / len(probe)
    cases = [
        ("analyze", reached, lambda: vm_analyze(g, src), lambda: nx_analyze(G, src),
         (lambda: rx_analyze(R, ids, 0)) if R is not None else None),
        ("simulate", cascade, lambda: vm_simulate(g, src), lambda: nx_simulate(G, src), None),
        ("score_all", n, lambda: CriticalityScorer.score_all(g), lambda: nx_scores(G), None),
        ("get_critical_nodes", n, lambda: CriticalityScorer.get_critical_nodes(g, THRESHOLD), lambda: nx_critical(G), None),
    ]
    rows = []
    for name, work, vm, nxf, rxf in cases:
        tv = median_time(vm, runs)
        peers = {"networkx": median_time(nxf, nx_runs)}
        if rxf:
            peers["rustworkx"] = median_time(rxf, runs)
        rows.append({"op": name, "n": n, "work": work, "unit": "item", "vm": tv, "peers": peers,
                     "ratio": {k: t / tv for k, t in peers.items()}})
        log(f"{name} done")
    rows.append({"op": "score_node", "n": n, "work": 1, "unit": "call", "vm": vm_node,
                 "peers": {"networkx": nx_node}, "ratio": {"networkx": nx_node / vm_node}})
    g = G = R = ids = probe = cases = None
    gc.unfreeze()
    gc.collect()
    return rows


def main(sizes):
    rows = []
    for n in sizes:
        rows += measure(n, log=lambda msg: print(f"# n={n}: {msg}", file=sys.stderr))

    print(f"{'n':>8} {'operation':<19} {'work':>8} {'venmora':>10} {'ns/item':>8} {'networkx':>10} "
          f"{'x nx':>7} {'rustworkx':>10} {'rx/vm':>6}")
    for r in rows:
        n, name, work, tv = r["n"], r["op"], r["work"], r["vm"]
        tn, tr = r["peers"]["networkx"], r["peers"].get("rustworkx")
        rx_cols = f"{tr * 1e3:9.2f}ms {tr / tv:6.2f}" if tr else f"{'-':>10} {'-':>6}"
        unit = tv * 1e9 / work
        print(f"{n:>8} {name:<19} {work:>8} {tv * 1e3:8.2f}ms {unit:8.1f} {tn * 1e3:8.1f}ms "
              f"{tn / tv:7.1f} {rx_cols}")
    if len(sizes) >= 2:
        small, large = sizes[0], sizes[-1]
        per = {(r["n"], r["op"]): r["vm"] / r["work"] for r in rows}
        print(f"\nper-item cost, n={large} over n={small}:")
        for name in ("analyze", "simulate", "score_all", "get_critical_nodes", "score_node"):
            print(f"  {name:<19} {per[(large, name)] / per[(small, name)]:.2f}")


if __name__ == "__main__":
    main([int(a) for a in sys.argv[1:]] or [100_000, 1_000_000])
