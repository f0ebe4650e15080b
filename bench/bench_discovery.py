"""Terraform discovery: venmora against python-hcl2 parsing the same files plus a
straightforward Python reference search, on the real corpus and on generated
trees; and discovery's cost per resource as the tree grows.

    pip install -r bench/requirements.txt
    python bench/bench_discovery.py [--sizes 10000 100000]
"""

import argparse
import os
import random
import re
import shutil
import statistics
import tempfile
import time
from pathlib import Path

from venmora import TerraformDiscoverer

CORPUS = Path(os.environ.get("VENMORA_CORPUS", Path(__file__).resolve().parents[2] / "shared" / "corpus")) / "terraform"
WORD_RUN = re.compile(r"[A-Za-z0-9_]+\.[A-Za-z0-9_]+")
TYPES = ["aws_instance", "aws_subnet", "aws_db_instance", "aws_sqs_queue", "aws_s3_bucket", "aws_lambda_function",
         "aws_security_group", "aws_iam_role", "aws_elasticache_cluster", "aws_lb"]


def median_time(fn, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def generate_tree(root, n, seed=11, per_file=200):
    rng = random.Random(seed)
    addresses = [f"{TYPES[i % len(TYPES)]}.r{i}" for i in range(n)]
    for f in range(0, n, per_file):
        lines = []
        for i in range(f, min(n, f + per_file)):
            rtype, name = addresses[i].split(".")
            refs = [addresses[rng.randrange(n)] for _ in range(3)]
            lines.append(f'resource "{rtype}" "{name}" {{\n'
                         f'  name      = "svc-{i}"\n'
                         f"  subnet_id = {refs[0]}.id\n"
                         f'  policy    = "arn:${{{refs[1]}.arn}}/*"\n'
                         f"  tags = {{\n    Team = \"core\"\n    Tier = var.tier\n  }}\n"
                         f"  lifecycle {{\n    replace_triggered_by = [{refs[2]}.id]\n  }}\n"
                         f"}}\n")
        sub = Path(root) / f"mod{f // (per_file * 20)}"
        sub.mkdir(parents=True, exist_ok=True)
        (sub / f"f{f}.tf").write_text("".join(lines))


def tf_files(root):
    return sorted(p for p in Path(root).rglob("*.tf") if p.is_file())


def python_hcl2_discovery(root):
    """What a Python user would write: parse every file with python-hcl2, then look
    for known addresses in each resource's values."""
    import hcl2

    resources = []
    for path in tf_files(root):
        with open(path) as fh:
            doc = hcl2.load(fh)
        for block in doc.get("resource", []):
            for rtype, named in block.items():
                for name, body in named.items():
                    resources.append((f"{rtype}.{name}", repr(body)))
    known = {address for address, _ in resources}
    edges = 0
    for address, text in resources:
        found = {m for m in WORD_RUN.findall(text) if m in known and m != address}
        edges += len(found)
    return len(resources), edges


def have_hcl2():
    try:
        import hcl2  # noqa: F401
    except ImportError:
        return False
    return True


def measure(sizes, repeat, hcl2_limit=10_000, hcl2_corpus=True, log=lambda msg: None):
    """Discovery on the corpus (n = "corpus") and on generated trees of `sizes` resources;
    python-hcl2 only on the corpus and trees up to `hcl2_limit`. Returns rows of dicts:
    op, n, work (resources), unit, vm (seconds), bytes, peers, ratio."""
    use_hcl2 = have_hcl2()
    peer = "python-hcl2 + search"

    def row(n, work, size, t_v, t_p):
        peers = {peer: t_p} if t_p is not None else {}
        return {"op": "discovery", "n": n, "work": work, "unit": "resource", "vm": t_v, "bytes": size,
                "peers": peers, "ratio": {k: t / t_v for k, t in peers.items()}}

    rows = []
    if CORPUS.is_dir():
        size = sum(p.stat().st_size for p in tf_files(CORPUS))
        resources = TerraformDiscoverer(str(CORPUS)).discover().node_count()
        t_v = median_time(lambda: TerraformDiscoverer(str(CORPUS)).discover(), repeat)
        t_p = median_time(lambda: python_hcl2_discovery(CORPUS), 1) if use_hcl2 and hcl2_corpus else None
        rows.append(row("corpus", resources, size, t_v, t_p))
        log("corpus done")

    for n in sizes:
        root = tempfile.mkdtemp(prefix="venmora-bench-")
        try:
            generate_tree(root, n)
            size = sum(p.stat().st_size for p in tf_files(root))
            g = TerraformDiscoverer(root).discover()
            assert g.node_count() == n
            del g
            t_v = median_time(lambda: TerraformDiscoverer(root).discover(), repeat)
            t_p = median_time(lambda: python_hcl2_discovery(root), 1) if use_hcl2 and n <= hcl2_limit else None
            rows.append(row(n, n, size, t_v, t_p))
            log(f"tree of {n} done")
        finally:
            shutil.rmtree(root)
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", type=int, nargs="+", default=[10_000, 100_000])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--hcl2-limit", type=int, default=10_000,
                        help="largest generated tree also run through python-hcl2 (it is slow)")
    args = parser.parse_args()
    if not have_hcl2():
        print("python-hcl2 not installed: pip install -r bench/requirements.txt")

    rows = measure(args.sizes, args.repeat, args.hcl2_limit)
    print(f"{'input':28} {'MB':>7} {'venmora s':>10} {'MB/s':>8} {'hcl2+search s':>14} {'ratio':>8}")
    for r in rows:
        name = "corpus" if r["n"] == "corpus" else f"generated {r['n']} resources"
        mb, t_v = r["bytes"] / 1e6, r["vm"]
        t_p = next(iter(r["peers"].values()), float("nan"))
        print(f"{name:28} {mb:7.2f} {t_v:10.4f} {mb / t_v:8.1f} {t_p:14.3f} {t_p / t_v:7.0f}x")
    per_resource = {r["n"]: r["vm"] / r["n"] for r in rows if r["n"] != "corpus"}
    if len(per_resource) > 1:
        print("discovery time per resource: " + ", ".join(f"{n}: {t * 1e6:.2f} us" for n, t in sorted(per_resource.items())))


if __name__ == "__main__":
    main()
