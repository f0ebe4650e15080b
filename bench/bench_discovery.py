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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", type=int, nargs="+", default=[10_000, 100_000])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--hcl2-limit", type=int, default=10_000,
                        help="largest generated tree also run through python-hcl2 (it is slow)")
    args = parser.parse_args()
    try:
        import hcl2  # noqa: F401
        have_hcl2 = True
    except ImportError:
        have_hcl2 = False
        print("python-hcl2 not installed: pip install -r bench/requirements.txt")

    rows = []
    if CORPUS.is_dir():
        size = sum(p.stat().st_size for p in tf_files(CORPUS))
        t_v = median_time(lambda: TerraformDiscoverer(str(CORPUS)).discover(), args.repeat)
        t_p = median_time(lambda: python_hcl2_discovery(CORPUS), 1) if have_hcl2 else float("nan")
        rows.append(("corpus", len(tf_files(CORPUS)), size, t_v, t_p))

    per_resource = {}
    for n in args.sizes:
        root = tempfile.mkdtemp(prefix="venmora-bench-")
        try:
            generate_tree(root, n)
            size = sum(p.stat().st_size for p in tf_files(root))
            g = TerraformDiscoverer(root).discover()
            assert g.node_count() == n
            t_v = median_time(lambda: TerraformDiscoverer(root).discover(), args.repeat)
            per_resource[n] = t_v / n
            t_p = median_time(lambda: python_hcl2_discovery(root), 1) if have_hcl2 and n <= args.hcl2_limit else float("nan")
            rows.append((f"generated {n} resources", n, size, t_v, t_p))
        finally:
            shutil.rmtree(root)

    print(f"{'input':28} {'MB':>7} {'venmora s':>10} {'MB/s':>8} {'hcl2+search s':>14} {'ratio':>8}")
    for name, _, size, t_v, t_p in rows:
        mb = size / 1e6
        print(f"{name:28} {mb:7.2f} {t_v:10.4f} {mb / t_v:8.1f} {t_p:14.3f} {t_p / t_v:7.0f}x")
    if len(per_resource) > 1:
        print("discovery time per resource: " + ", ".join(f"{n}: {t * 1e6:.2f} us" for n, t in sorted(per_resource.items())))


if __name__ == "__main__":
    main()
