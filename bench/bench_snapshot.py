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


def timed(fn, runs, budget=None):
    """Median seconds of up to `runs` calls (no more once `budget` seconds are spent),
    and the last result."""
    times, result = [], None
    for _ in range(runs):
        result = None
        gc.collect()
        t0 = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - t0)
        if budget is not None and sum(times) >= budget:
            break
    return statistics.median(times), result


def utf8_len(text):
    return len(text) if text.isascii() else len(text.encode())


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
    import ctypes
    ctypes.CDLL(None).malloc_trim(0)
except (OSError, AttributeError):
    pass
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


def memory_available():
    try:
        for line in open("/proc/meminfo"):
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


def affordable(nbytes, log):
    # The peers' dicts and chunk lists take several times the text: skip rather than
    # drive a shared machine out of memory.
    free = memory_available()
    if free is not None and nbytes > 0.8 * free:
        log(f"skipped: needs about {nbytes / 1e9:.1f} GB, {free / 1e9:.1f} GB available")
        return False
    return True


def measure(n, runs, slow_runs=None, budget=60, log=lambda msg: None):
    """Time the writers and readers at `n` nodes; returns rows of dicts: op, n, work,
    unit, vm (seconds), bytes (each side's text), peers, ratio (throughput, peer = 1),
    skipped (peers left out for want of memory)."""
    g = build_graph(n)
    gc.freeze()
    if slow_runs is None:
        slow_runs = 1 if n >= 1_000_000 else max(1, runs // 2)
    nan = (float("nan"), 0)

    t_ours, text = timed(g.to_json, runs, budget)
    size = utf8_len(text)
    t_from, g2 = timed(lambda: Graph.from_json(text), runs, budget)
    del g2
    t_dot, dot = timed(g.to_dot, runs, budget)
    dot_size = utf8_len(dot)
    del dot
    nodes = [(x.id, x.name, str(x.node_type).rpartition(".")[2]) for x in g.nodes()]
    edges = [(e.source, e.target, e.is_critical) for e in g.edges()]
    g = None
    gc.unfreeze()
    gc.collect()
    t, dot = timed(lambda: dot_fstring(nodes, edges), slow_runs, budget)
    dot_py = (t, utf8_len(dot))
    del dot
    nodes = edges = None
    log("to_json, from_json, to_dot, DOT writer done")

    # The peers' own dicts, loaded once: orjson.loads dominates the memory of this part.
    loads = dumps = orjson_dumps = nan
    data = None
    skipped = []
    if not affordable(5 * size, log):
        skipped += ["orjson.loads", "orjson.dumps(OPT_INDENT_2)", "json.dumps(indent=2)"]
    else:
        try:
            t, data = timed(lambda: orjson.loads(text), runs, budget)
            loads = (t, size)
        except orjson.JSONDecodeError as err:
            # orjson reserves about twelve times its input up front; on a large text the
            # reservation alone can be refused.
            if "memory" not in str(err):
                raise
            log(f"orjson.loads skipped: {err}")
            skipped.append("orjson.loads")
            gc.collect()
            # The writers still need the dicts: the standard reader is slower but frugal.
            data = json.loads(text) if affordable(3 * size, log) else None
            if data is None:
                skipped += ["orjson.dumps(OPT_INDENT_2)", "json.dumps(indent=2)"]
    text = None
    if data is not None:
        gc.freeze()
        t, out = timed(lambda: orjson.dumps(data, option=orjson.OPT_INDENT_2), runs, budget)
        orjson_dumps = (t, len(out))
        del out
        if not affordable(5 * size, log):
            skipped.append("json.dumps(indent=2)")
        else:
            t, out = timed(lambda: json.dumps(data, indent=2), slow_runs, budget)
            dumps = (t, utf8_len(out))
            del out
        gc.unfreeze()
        data = None
        gc.collect()
    log("orjson.loads, orjson.dumps, json.dumps done")

    # The least any writer pays: a str of that size, allocated and filled.
    t_floor, _ = timed(lambda: "x" * size, runs)
    t_floor_dot, _ = timed(lambda: "x" * dot_size, runs)

    def row(op, vm, vm_bytes, **peers):
        return {"op": op, "n": n, "work": n, "unit": "node", "vm": vm, "bytes": vm_bytes,
                "peers": {k: t for k, (t, b) in peers.items() if b},
                "peer_bytes": {k: b for k, (_, b) in peers.items() if b},
                "ratio": {k: mb_per_s(vm_bytes, vm) / mb_per_s(b, t) for k, (t, b) in peers.items() if b},
                "skipped": [k for k in peers if k in skipped]}

    return [
        row("to_json", t_ours, size, **{"json.dumps(indent=2)": dumps,
                                         "orjson.dumps(OPT_INDENT_2)": orjson_dumps,
                                         "(str of the same size)": (t_floor, size)}),
        row("from_json", t_from, size, **{"orjson.loads": loads}),
        row("to_dot", t_dot, dot_size, **{"f-string DOT writer": dot_py,
                                          "(str of the DOT size)": (t_floor_dot, dot_size)}),
    ]


def bench(n, runs):
    print(f"\n== {n} nodes, {3 * n} edges ==", flush=True)
    rows = {r["op"]: r for r in measure(n, runs)}
    print(f"{'operation':<28}{'MB':>10}{'seconds':>10}{'MB/s':>10}")
    for op in ("to_json", "from_json", "to_dot"):
        r = rows[op]
        lines = [(op, r["bytes"], r["vm"])] + [(k, r["peer_bytes"][k], t) for k, t in r["peers"].items()]
        for name, s, t in lines:
            print(f"{name:<28}{s / 1e6:>10.1f}{t:>10.3f}{mb_per_s(s, t):>10.1f}")
    for op, peer, label, goal in (("to_json", "json.dumps(indent=2)", "json.dumps(indent=2)", 10),
                                  ("to_json", "orjson.dumps(OPT_INDENT_2)", "orjson.dumps", 1),
                                  ("from_json", "orjson.loads", "orjson.loads", 2),
                                  ("to_dot", "f-string DOT writer", "f-string writer", 10)):
        ratio = rows[op]["ratio"].get(peer, float("nan"))
        print(f"{op + ' / ' + label + ':':<32}{ratio:6.1f}x  (goal >= {goal})")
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
