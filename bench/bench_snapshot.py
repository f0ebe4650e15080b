"""Throughput of Graph.to_json / from_json / to_dot against what a user would
otherwise write: json.dumps(indent=2), orjson, and a plain f-string DOT writer.

    python bench/bench_snapshot.py [--sizes 100000 1000000] [--runs 5]

Graphs have 3 edges per node. Prints MB/s (of each side's own text), the
ratios, and the peak memory that to_json adds, measured in a subprocess.
"""

import argparse
import gc
import json
import random
import statistics
import subprocess
import sys
import time

import orjson

from venmora import Edge, EdgeType, Graph, HealthStatus, Node, NodeType

NODE_TYPES = [NodeType.Service, NodeType.Database, NodeType.Pipeline, NodeType.Topic, NodeType.Queue]
EDGE_TYPES = [EdgeType.Calls, EdgeType.Feeds, EdgeType.Queries, EdgeType.DependsOn]
HEALTH = [HealthStatus.Healthy, HealthStatus.Degraded, HealthStatus.Unknown]


def build_graph(n, seed=1):
    rng = random.Random(seed)
    g = Graph()
    ids = []
    for i in range(n):
        node = Node(f"service-{i}", rng.choice(NODE_TYPES))
        node.criticality = rng.random()
        node.health_status = rng.choice(HEALTH)
        node.recovery_time_minutes = rng.randrange(1, 240)
        if i % 4 == 0:
            node.owner = f"team-{i % 97}"
            node.add_tag("env", rng.choice(["prod", "staging"]))
        ids.append(g.add_node(node))
    for i in range(3 * n):
        e = Edge(rng.choice(EDGE_TYPES), ids[i // 3], ids[rng.randrange(n)])
        e.is_critical = rng.random() < 0.7
        if i % 2 == 0:
            e.latency_ms = rng.uniform(0.5, 500.0)
        g.add_edge(e)
    return g


def timed(fn, runs):
    """Median seconds of `runs` calls, and the last result."""
    times, result = [], None
    for _ in range(runs):
        result = None
        gc.collect()
        t0 = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times), result


def dot_fstring(nodes, edges):
    colours = {"Service": "lightblue", "Database": "lightpink", "Pipeline": "lightyellow"}
    parts = ["digraph {\n  rankdir=LR;\n  node [shape=box];\n\n"]
    parts += [f'  "{i}" [label="{name}", style=filled, fillcolor="{colours.get(t, "lightgray")}"];\n'
              for i, name, t in nodes]
    parts.append("\n")
    parts += [f'  "{s}" -> "{t}" [style="{"solid" if c else "dashed"}"];\n' for s, t, c in edges]
    parts.append("}\n")
    return "".join(parts)


def peak_memory(n):
    """Extra peak RSS during to_json, over the output size, in a fresh process."""
    code = f"""
import sys
sys.path[:0] = {sys.path!r}
from bench_snapshot import build_graph
def status(key):
    for line in open('/proc/self/status'):
        if line.startswith(key):
            return int(line.split()[1]) * 1024
g = build_graph({n})
import gc; gc.collect()
try:
    open('/proc/self/clear_refs', 'w').write('5')
except OSError:
    pass
before_rss, before_hwm = status('VmRSS'), status('VmHWM')
text = g.to_json()
peak = status('VmHWM')
print(peak - max(before_rss, before_hwm if before_hwm > before_rss * 1.01 else before_rss), len(text.encode()))
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout.split()
    return int(out[0]), int(out[1])


def mb_per_s(size, seconds):
    return size / seconds / 1e6


def bench(n, runs):
    print(f"\n== {n} nodes, {3 * n} edges ==", flush=True)
    g = build_graph(n)
    slow_runs = 1 if n >= 1_000_000 else max(1, runs // 2)

    t_ours, text = timed(g.to_json, runs)
    size = len(text.encode())
    t_load_orjson, data = timed(lambda: orjson.loads(text), runs)
    t_from, g2 = timed(lambda: Graph.from_json(text), runs)
    del g2
    t_orjson, out = timed(lambda: orjson.dumps(data, option=orjson.OPT_INDENT_2), runs)
    orjson_size = len(out)
    del out
    t_json, out = timed(lambda: json.dumps(data, indent=2), slow_runs)
    json_size = len(out.encode())
    del out

    nodes = [(d["id"], d["name"], d["node_type"]) for d in data["nodes"]]
    edges = [(d["source"], d["target"], d["properties"]["is_critical"]) for d in data["edges"]]
    del data, text
    t_dot, dot = timed(g.to_dot, runs)
    dot_size = len(dot.encode())
    del dot
    t_dot_py, dot = timed(lambda: dot_fstring(nodes, edges), slow_runs)
    dot_py_size = len(dot.encode())
    del dot, nodes, edges, g
    gc.collect()

    # The least any writer pays: a str of that size, allocated and filled.
    t_floor, _ = timed(lambda: "x" * size, runs)
    t_floor_dot, _ = timed(lambda: "x" * dot_size, runs)

    rows = [
        ("(str of the same size)", size, t_floor),
        ("to_json", size, t_ours),
        ("json.dumps(indent=2)", json_size, t_json),
        ("orjson.dumps(OPT_INDENT_2)", orjson_size, t_orjson),
        ("from_json", size, t_from),
        ("orjson.loads", size, t_load_orjson),
        ("to_dot", dot_size, t_dot),
        ("f-string DOT writer", dot_py_size, t_dot_py),
        ("(str of the DOT size)", dot_size, t_floor_dot),
    ]
    print(f"{'operation':<28}{'MB':>10}{'seconds':>10}{'MB/s':>10}")
    for name, s, t in rows:
        print(f"{name:<28}{s / 1e6:>10.1f}{t:>10.3f}{mb_per_s(s, t):>10.1f}")
    ours = mb_per_s(size, t_ours)
    print(f"to_json / json.dumps(indent=2): {ours / mb_per_s(json_size, t_json):6.1f}x  (goal >= 10)")
    print(f"to_json / orjson.dumps:         {ours / mb_per_s(orjson_size, t_orjson):6.1f}x  (goal >= 1)")
    print(f"from_json / orjson.loads:       {t_load_orjson / t_from:6.1f}x  (goal >= 2)")
    print(f"to_dot / f-string writer:       {mb_per_s(dot_size, t_dot) / mb_per_s(dot_py_size, t_dot_py):6.1f}x  (goal >= 10)")
    extra, out_size = peak_memory(n)
    print(f"to_json peak extra RSS: {extra / 1e6:.1f} MB = {extra / out_size:.2f}x the output")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[100_000, 1_000_000])
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    for n in args.sizes:
        bench(n, args.runs)


if __name__ == "__main__":
    main()
