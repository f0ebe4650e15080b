"""Every peer comparison in one run: graph building and queries, the analyses,
snapshots and DOT, and Terraform discovery, against networkx, rustworkx, orjson,
the json module and python-hcl2.

    pip install -r bench/requirements.txt
    python bench/run_all.py [--sizes 10000 100000 1000000] [--trees 10000 100000]
                            [--repeat N] [--quick] [--out bench/RESULTS.md | --no-write] [--build-only]

Prints (0) the build, call by call: each of the four calls beside the same loop
around a no-op, and whole builds against networkx and rustworkx (--build-only
prints just this); (1) ratios (peer time / venmora time, larger is better for
venmora) per operation and size, next to the goals; (2) venmora's cost per node at each size;
(3) peak memory; (4) the median seconds behind the ratios. A full run also writes
the same tables as Markdown to bench/RESULTS.md.
"""

import argparse
import datetime
import gc
import importlib.metadata
import os
import platform
import shlex
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import bench_analysis  # noqa: E402
import bench_discovery  # noqa: E402
import bench_graph  # noqa: E402
import bench_snapshot  # noqa: E402

HCL2 = "python-hcl2 + search"

# (operation, peer key in the rows, how the peer is shown, least ratio wanted, goal text)
RATIOS = [
    ("build (call by call)", "networkx", "networkx MultiDiGraph, call by call", 8, ">= 8x"),
    ("nodes()", "networkx", "networkx nodes(data=True)", 5, ">= 5x"),
    ("metrics() vs SCC count", "networkx", "networkx SCC count", 20, ">= 20x"),
    (f"has_path ({bench_graph.PAIRS} pairs)", "networkx", "networkx has_path", None, "-"),
    ("has_path, worst pair", "networkx", "networkx has_path, worst pair", 0.5, ">= 0.5x (never 2x slower)"),
    ("analyze", "networkx", "networkx bfs_layers + split", 10, ">= 10x"),
    ("analyze", "rustworkx", "rustworkx bfs_layers + id mapping", 0.8, ">= 0.8x (within 1.25x)"),
    ("simulate", "networkx", "networkx BFS over critical edges", 30, ">= 30x"),
    ("score_all", "networkx", "networkx scores, sorted", 20, ">= 20x"),
    ("get_critical_nodes", "networkx", "networkx scores, filtered", None, "-"),
    ("score_node", "networkx", "networkx one score", None, "-"),
    ("to_json", "json.dumps(indent=2)", "json.dumps(indent=2), MB/s", 10, ">= 10x"),
    ("to_json", "orjson.dumps(OPT_INDENT_2)", "orjson.dumps(OPT_INDENT_2), MB/s", 1, ">= 1x"),
    ("from_json", "orjson.loads", "orjson.loads, MB/s", 2, ">= 2x"),
    ("to_dot", "f-string DOT writer", "f-string DOT writer, MB/s", 10, ">= 10x"),
    ("discovery", HCL2, "python-hcl2 + reference search", 50, ">= 50x"),
]

# (operation, what one unit of work is, whether its cost per unit should stay flat)
SCALING = [
    ("build (call by call)", "node", True),
    ("nodes()", "node", True),
    ("metrics() vs SCC count", "node", True),
    (f"has_path ({bench_graph.PAIRS} pairs)", "call", False),
    ("analyze", "node reached", True),
    ("simulate", "node in cascade", True),
    ("score_all", "node", True),
    ("get_critical_nodes", "node", True),
    ("score_node", "call", True),
    ("to_json", "node", True),
    ("from_json", "node", True),
    ("to_dot", "node", True),
    ("discovery", "resource", True),
]
SCALING_LIMIT = 1.5
# Build, call by call: ns per call at 10^4 (loop and list append included), and the
# whole build against its peers, (least ratio, at which size).
CALL_GOALS = {"Node()": 200, "add_node": 150, "Edge()": 250, "add_edge": 250}
BUILD_GOALS = {"networkx": [(6.5, 100_000), (7, 1_000_000)], "rustworkx": [(0.9, 10_000), (1.5, 100_000)]}
RSS_GOAL = 3.0
PEAK_GOAL = 2.0


def size_label(n):
    if n == "corpus":
        return "corpus"
    exp = len(str(n)) - 1
    return f"10^{exp}" if n == 10 ** exp else str(n)


def ratio_text(r):
    if r >= 100:
        return f"{r:.0f}x"
    if r >= 10:
        return f"{r:.1f}x"
    return f"{r:.2f}x"


def per_unit_text(seconds):
    ns = seconds * 1e9
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e4:
        return f"{ns / 1e3:.1f} us"
    return f"{ns:.1f} ns"


def seconds_text(t):
    if t < 1e-3:
        return f"{t * 1e6:.2f} us"
    if t < 1:
        return f"{t * 1e3:.2f} ms"
    return f"{t:.2f} s"


def render(headers, rows, markdown, right_from=1):
    """Aligned text, or a Markdown table; columns from `right_from` on are right-aligned."""
    if markdown:
        marks = ["---" if i < right_from else "---:" for i in range(len(headers))]
        lines = ["| " + " | ".join(headers) + " |", "|" + "|".join(marks) + "|"]
        lines += ["| " + " | ".join(row) + " |" for row in rows]
        return "\n".join(lines)
    widths = [max(len(str(c)) for c in col) for col in zip(headers, *rows)]

    def line(cells):
        return "  ".join(c.ljust(w) if i < right_from else c.rjust(w)
                         for i, (c, w) in enumerate(zip(cells, widths))).rstrip()
    return "\n".join([line(headers), "  ".join("-" * w for w in widths)] + [line(r) for r in rows])


def status(ok):
    return "met" if ok else "MISSED"


def ratio_table(results, columns, goal_n, hcl2_limit, markdown):
    headers = ["operation", "peer"] + [size_label(c) for c in columns] + [f"goal at {size_label(goal_n)}", "status"]
    rows = []
    for op, key, shown, least, goal in RATIOS:
        cells, measured = [], {}
        for c in columns:
            r = results.get((op, c))
            if r is None:
                cells.append("")
            elif key in r["ratio"]:
                cells.append(ratio_text(r["ratio"][key]))
                measured[c] = r["ratio"][key]
            elif key in r.get("skipped", ()):
                cells.append("no memory")
            else:
                cells.append("not run")
        if op == "discovery":
            checked, where = list(measured.values()), ""
            goal += " (every input run)"
        elif goal_n in measured:
            checked, where = [measured[goal_n]], ""
        else:
            # Not measurable at the goal's size here: judge the largest size that was.
            sized = [c for c in measured if c != "corpus"]
            checked = [measured[max(sized)]] if sized else []
            where = f" at {size_label(max(sized))}" if sized else ""
        if least is None:
            verdict = "-"
        elif not checked:
            verdict = "not measured"
        else:
            verdict = status(min(checked) >= least) + where
        rows.append([op, shown] + cells + [goal, verdict])
    text = render(headers, rows, markdown, right_from=2)
    notes = [
        "Ratios are peer time / venmora time (for the MB/s rows, venmora MB/s / peer MB/s, each on its own text);",
        "above 1 venmora is faster. The worst has_path pair is the one of the "
        f"{bench_graph.PAIRS} where venmora fares worst (best of 5 rounds each).",
        f"Discovery columns are the real Terraform corpus and generated trees of 10^k resources; python-hcl2 is slow and"
        f" runs only on the corpus and trees up to {hcl2_limit} resources ('not run' elsewhere).",
        "'no memory': the peer could not get the memory it asks for on this machine (orjson.loads reserves about 12x its"
        " input; json.dumps(indent=2) holds every piece of its output in a list), so it was skipped there and its goal"
        " is judged at the largest size it ran.",
    ]
    return text, notes


def build_table(builds, markdown):
    sizes = sorted(builds)
    headers = ["call", *[size_label(n) for n in sizes], "goal", "status"]
    rows = []
    for call in bench_graph.BUILD_CALLS:
        cells = []
        for n in sizes:
            ns, noop = builds[n]["calls"][call]
            cells.append(f"{ns:.0f} ({noop:.0f}; {ns - noop:.0f})")
        goal, checks = f"<= {CALL_GOALS[call]} at 10^4", []
        if 10_000 in builds:
            checks.append(builds[10_000]["calls"][call][0] <= CALL_GOALS[call])
        if len(sizes) >= 2 and 10_000 in builds:
            first, last = builds[10_000]["calls"][call], builds[sizes[-1]]["calls"][call]
            growth = (last[0] - last[1]) / (first[0] - first[1])
            goal += f"; own part at {size_label(sizes[-1])} <= {SCALING_LIMIT}x (now {growth:.2f}x)"
            checks.append(growth <= SCALING_LIMIT)
        rows.append([call, *cells, goal, status(all(checks)) if checks else "-"])
    for peer, goals in BUILD_GOALS.items():
        cells = []
        for n in sizes:
            t = builds[n]["builds"].get(peer)
            cells.append(ratio_text(t / builds[n]["builds"]["venmora"]) if t else "not installed")
        checks = [builds[n]["builds"][peer] / builds[n]["builds"]["venmora"] >= least
                  for least, n in goals if n in builds and peer in builds[n]["builds"]]
        goal = ", ".join(f">= {least}x at {size_label(n)}" for least, n in goals)
        rows.append([f"build vs {peer}", *cells, goal, status(all(checks)) if checks else "not measured"])
    text = render(headers, rows, markdown, right_from=1)
    notes = ["Calls: ns per call over the whole workload, list append included; in brackets the same loop around a C"
             " builtin that takes the same objects and makes none (operator.is_, callable) and the difference,"
             " the library's own part: at 10^6 the loop's own objects no longer fit the caches and the bare loop"
             " grows several-fold, in any library. Builds: peer time / venmora time for the whole build (networkx call"
             " by call; rustworkx from whole lists of dicts holding the same data). Best of 5 interleaved rounds in"
             " one process (3 at 10^6)."]
    return text, notes


def scaling_table(results, sizes, trees, markdown):
    columns = sorted(set(sizes) | set(trees))
    headers = ["operation", "per"] + [size_label(c) for c in columns] + ["last / previous size", "goal", "status"]
    rows = []
    for op, unit, flat in SCALING:
        measured = trees if op == "discovery" else sizes
        per = {c: results[(op, c)]["vm"] / results[(op, c)]["work"] for c in measured if (op, c) in results}
        cells = [per_unit_text(per[c]) if c in per else "" for c in columns]
        done = sorted(per)
        if len(done) >= 2:
            last, prev = done[-1], done[-2]
            growth = per[last] / per[prev]
            change = f"{growth:.2f} ({size_label(last)} / {size_label(prev)})"
            verdict = status(growth <= SCALING_LIMIT) if flat else "-"
        else:
            change, verdict = "", "-"
        rows.append([op, unit] + cells + [change, f"<= {SCALING_LIMIT}" if flat else "-", verdict])
    text = render(headers, rows, markdown, right_from=2)
    notes = ["Venmora's median time divided by the work done; has_path is per call (a search touches"
             " as much of the graph as it needs, so no flatness is expected)."]
    return text, notes


def memory_table(rss, peaks, goal_n, markdown):
    headers = ["n", "venmora B/node", "networkx B/node", "networkx / venmora", "goal", "status"]
    rows = []
    for n in sorted(rss):
        mv, mx = rss[n]
        ratio = mx / mv
        check = status(ratio >= RSS_GOAL) if n == goal_n else "-"
        rows.append([size_label(n), f"{mv / n:.0f}", f"{mx / n:.0f}", ratio_text(ratio),
                     f">= {RSS_GOAL:.0f}x at {size_label(goal_n)}", check])
    first = render(headers, rows, markdown, right_from=1)
    headers = ["n", "to_json output MB", "peak extra MB", "extra / output", "goal", "status"]
    rows = []
    for n in sorted(peaks):
        extra, out = peaks[n]
        rows.append([size_label(n), f"{out / 1e6:.1f}", f"{extra / 1e6:.1f}", f"{extra / out:.2f}",
                     f"<= ~{PEAK_GOAL:.0f}", status(extra / out <= PEAK_GOAL)])
    second = render(headers, rows, markdown, right_from=1)
    note = ("Resident memory growth of a finished graph (the call-by-call build timed in table 1), each library in a"
            " fresh process; to_json's peak resident memory above what the process held before, in a fresh process.")
    return first, second, note


def seconds_table(results, markdown):
    headers = ["operation", "n", "venmora", "peer", "peer time"]
    rows = []
    for (op, n), r in results.items():
        first = True
        for peer, t in r["peers"].items():
            rows.append([op if first else "", size_label(n) if first else "",
                         seconds_text(r["vm"]) if first else "", peer, seconds_text(t)])
            first = False
        if first:
            rows.append([op, size_label(n), seconds_text(r["vm"]), "-", "-"])
    return render(headers, rows, markdown, right_from=2)


def machine():
    model = platform.processor() or platform.machine()
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    mem = None
    try:
        for line in open("/proc/meminfo"):
            if line.startswith("MemTotal:"):
                mem = int(line.split()[1]) * 1024
    except OSError:
        pass
    cpus = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    memory = f", {mem / 2 ** 30:.0f} GiB" if mem else ""
    return f"nproc {cpus}, {model}{memory}, {platform.system()} {platform.machine()}, Python {platform.python_version()}"


def versions():
    out = []
    for dist in ("venmora", "networkx", "rustworkx", "orjson", "python-hcl2"):
        try:
            out.append(f"{dist} {importlib.metadata.version(dist)}")
        except importlib.metadata.PackageNotFoundError:
            out.append(f"{dist} (not installed)")
    return ", ".join(out)


def load():
    try:
        return " ".join(open("/proc/loadavg").read().split()[:3])
    except OSError:
        return "?"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sizes", type=int, nargs="+", help="graph sizes in nodes (default 10^4 10^5 10^6)")
    parser.add_argument("--trees", type=int, nargs="+", help="generated Terraform trees in resources (default 10^4 10^5)")
    parser.add_argument("--repeat", type=int, help="runs per timing, median kept (default 5; about half at 10^6)")
    parser.add_argument("--hcl2-limit", type=int, default=10_000, help="largest tree also given to python-hcl2")
    parser.add_argument("--quick", action="store_true",
                        help="small sizes, one run each, python-hcl2 on the smallest tree only; writes no file")
    parser.add_argument("--out", type=Path, help="where the Markdown goes (default bench/RESULTS.md)")
    parser.add_argument("--no-write", action="store_true")
    parser.add_argument("--build-only", action="store_true", help="only the build table; writes no file")
    args = parser.parse_args()
    sizes = args.sizes or ([10_000, 100_000] if args.quick else [10_000, 100_000, 1_000_000])
    trees = args.trees or ([1_000, 10_000] if args.quick else [10_000, 100_000])
    repeat = args.repeat or (1 if args.quick else 5)
    hcl2_limit = min(trees) if args.quick else args.hcl2_limit
    out = None if args.no_write or args.build_only else (args.out or (None if args.quick else HERE / "RESULTS.md"))

    started = time.perf_counter()
    load_before = load()

    def log(msg):
        print(f"[{time.perf_counter() - started:7.1f} s] {msg}", file=sys.stderr, flush=True)

    results, rss, peaks, builds = {}, {}, {}, {}

    def keep(rows):
        for r in rows:
            results[(r["op"], r["n"])] = r

    for n in sizes:
        runs = repeat if n < 1_000_000 else max(1, (repeat + 1) // 2)
        budget = 90

        def part(name, n=n):
            return lambda msg: log(f"n={size_label(n)} {name}: {msg}")
        builds[n] = bench_graph.build_costs(n, 5 if n < 1_000_000 else 3, log=part("build"))
        if args.build_only:
            continue
        keep(bench_graph.measure(n, runs, budget, log=part("graph")))
        rss[n] = bench_graph.memory(n)
        part("graph")("resident memory done")
        keep(bench_analysis.measure(n, runs=runs, nx_runs=runs, log=part("analysis")))
        keep(bench_snapshot.measure(n, runs, slow_runs=1 if n >= 1_000_000 else None, budget=budget,
                                    log=part("snapshot")))
        peaks[n] = bench_snapshot.peak_memory(n)
        part("snapshot")("peak memory done")
        gc.collect()
    if args.build_only:
        text, notes = build_table(builds, False)
        print(f"\n{text}\n  " + "\n  ".join(notes))
        return
    keep(bench_discovery.measure(trees, repeat, hcl2_limit=hcl2_limit, hcl2_corpus=not args.quick,
                                 log=lambda msg: log(f"discovery: {msg}")))
    total = time.perf_counter() - started

    goal_n = max(sizes)
    columns = (["corpus"] if any(n == "corpus" for _, n in results) else []) + sorted(set(sizes) | set(trees))
    command = "python bench/run_all.py" + "".join(" " + shlex.quote(a) for a in sys.argv[1:])
    when = datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z")
    header = [
        f"Date: {when}",
        f"Machine: {machine()}; load average {load_before} at the start, {load()} at the end",
        f"Versions: {versions()}",
        f"Command: {command}",
        f"Runs per timing: median of {repeat} (of {max(1, (repeat + 1) // 2)} at 10^6 and above, fewer for the slowest"
        f" peers); graphs have 3 edges per node; total run time {total / 60:.1f} min",
    ]

    def tables(markdown):
        ratios, ratio_notes = ratio_table(results, columns, goal_n, hcl2_limit, markdown)
        scaling, scaling_notes = scaling_table(results, sizes, trees, markdown)
        rss_text, peak_text, memory_note = memory_table(rss, peaks, goal_n, markdown)
        build, build_notes = build_table(builds, markdown)
        return [
            ("(0) Build, call by call: ns per call (same loop around a no-op; the library's part)", build,
             build_notes),
            ("(1) Ratios, peer time / venmora time", ratios, ratio_notes),
            ("(2) Scaling: venmora time per unit of work", scaling, scaling_notes),
            ("(3a) Resident memory of a finished graph", rss_text, [memory_note]),
            ("(3b) to_json peak extra memory", peak_text, []),
            ("(4) Median seconds", seconds_table(results, markdown), []),
        ]

    print()
    print("\n".join(header))
    for title, text, notes in tables(False):
        print(f"\n{title}\n\n{text}")
        for note in notes:
            print(f"  {note}")

    if out is not None:
        parts = ["# Benchmark results", "", *[f"- {line}" for line in header]]
        for title, text, notes in tables(True):
            parts += ["", f"## {title}", "", text]
            if notes:
                parts += [""] + [" ".join(notes)]
        out.write_text("\n".join(parts) + "\n")
        print(f"\nwrote {out}")


if __name__ == "__main__":
    main()
