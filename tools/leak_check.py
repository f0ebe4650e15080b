"""Leak check of the extension: every public operation, its error paths included,
runs in each of 10^5 iterations, and then reference counts and resident memory
must not have moved. Run it against an installed venmora:

    python tools/leak_check.py [iterations]

Exits non-zero with a message naming what moved.
"""

import gc
import os
import sys
import tempfile
import time

import venmora
from venmora import (
    CriticalityScore,
    CriticalityScorer,
    Edge,
    EdgeType,
    FailureType,
    Graph,
    HealthStatus,
    Node,
    NodeType,
    OstrellAnalyzer,
    OstrellResult,
    SimulationResult,
    Simulator,
    TerraformDiscoverer,
)

ITERATIONS = 100_000
WARMUP = 10_000
# Every iteration allocates and frees a few hundred objects; a leak of the
# smallest one (a 32-byte block) would add 90000 * 32 B = 2.9 MB after the
# warm-up. Allocator noise once warm is well under 0.5 MB here.
RSS_LIMIT_MB = 2.0

MISSING = "0f8c3c52-1e7a-4b8e-9a47-5d7a3f1c2b10"

GOOD_TF = """\
resource "aws_db_instance" "db" {
  name = "orders"
}

resource "aws_ecs_service" "api" {
  env = ["${aws_db_instance.db.address}", aws_sqs_queue.q.url]
  nested {
    ref = aws_sqs_queue.q.arn
  }
}

resource "aws_sqs_queue" "q" {}
"""

BAD_TF = 'resource "aws_s3_bucket" "b" {\n  acl = \n'


def fail(message):
    print(f"leak check: FAILED: {message}", file=sys.stderr)
    sys.exit(1)


def rss_mb():
    # Binary mode: each text-mode open lowers None's reference count on CPython
    # 3.11, which the None check below would blame on the module.
    with open("/proc/self/status", "rb") as f:
        for line in f:
            if line.startswith(b"VmRSS:"):
                return int(line.split()[1]) / 1024
    fail("no VmRSS in /proc/self/status")


class Fixture:
    """The objects every iteration works on; they outlive the loop so their
    reference counts can be compared."""

    def __init__(self, tmp):
        self.good_dir = os.path.join(tmp, "good")
        self.bad_dir = os.path.join(tmp, "bad")
        self.missing_dir = os.path.join(tmp, "missing")
        os.makedirs(os.path.join(self.good_dir, "sub"))
        os.makedirs(self.bad_dir)
        with open(os.path.join(self.good_dir, "main.tf"), "w") as f:
            f.write(GOOD_TF)
        with open(os.path.join(self.good_dir, "sub", "more.tf"), "w") as f:
            f.write('resource "aws_lambda_function" "fn" { q = aws_sqs_queue.q.id }\n')
        with open(os.path.join(self.bad_dir, "broken.tf"), "w") as f:
            f.write(BAD_TF)

        self.name_a = "api"
        self.name_b = "orders-db \u00e9\U0001f600"
        self.owner = "payments-team"
        self.tag_key = "env"
        self.tag_value = "prod"
        self.criticality = 0.95
        self.exposure = 0.8
        self.latency = 12.5
        self.error_rate = 0.01
        self.threshold = 0.3
        self.depth = int("1000")  # an int object of our own, not a cached one
        self.recovery = int("45000")

        g = Graph()
        self.node_a = Node(self.name_a)
        self.node_b = Node(self.name_b, NodeType.Database)
        self.node_b.owner = self.owner
        self.node_b.add_tag(self.tag_key, self.tag_value)
        self.id_a = g.add_node(self.node_a)
        self.id_b = g.add_node(self.node_b)
        self.id_c = g.add_node(Node("cache", NodeType.Cache))
        self.edge = Edge(EdgeType.Queries, self.id_a, self.id_b)
        self.edge.latency_ms = self.latency
        g.add_edge(self.edge)
        g.add_edge(Edge(EdgeType.Calls, self.id_b, self.id_c))
        soft = Edge(EdgeType.Feeds, self.id_a, self.id_c)
        soft.is_critical = False
        g.add_edge(soft)
        self.graph = g
        self.id_upper = self.id_a.upper()
        self.id_braced = "{" + self.id_b + "}"
        self.snapshot = g.to_json()
        self.bad_snapshot = self.snapshot[: len(self.snapshot) // 2]
        self.bad_id = "not-a-uuid"
        self.surrogate = "\ud800"
        self.discoverer = TerraformDiscoverer(self.good_dir)
        self.bad_discoverer = TerraformDiscoverer(self.bad_dir)
        self.missing_discoverer = TerraformDiscoverer(path=self.missing_dir, backend="s3")
        self.has_path_kwargs = {"from": self.id_a, "to": self.id_c}
        self.wrong_kwargs = {"nodeid": self.id_a}

        fixture = self

        class Sneaky:
            """A depth whose conversion changes the graph the call is reading."""

            def __index__(self):
                fixture.graph.add_node(fixture.node_a)
                return 1

        class BadFloat:
            def __float__(self):
                raise ArithmeticError("no float")

        self.sneaky = Sneaky()
        self.bad_float = BadFloat()
        # Values the module hands out that may be shared between calls.
        self.metrics_key = next(iter(g.metrics()))
        self.failure_name = Simulator.simulate(g, self.id_a, FailureType.Outage).failure_type


def build_operations(fx):
    """Attribute names to read and (name, value) pairs to set, per class; calls
    as (callable, args, kwargs); failing calls with the exception and cause
    they must raise."""
    g = fx.graph
    scorer = CriticalityScorer
    reads = {
        Node: ["id", "name", "node_type", "criticality", "health_status", "recovery_time_minutes",
               "business_exposure", "owner", "confidence", "tags"],
        Edge: ["id", "source", "target", "edge_type", "is_critical", "latency_ms", "error_rate", "confidence"],
        OstrellResult: ["source_node", "directly_impacted", "indirectly_impacted", "tertiary_impacted",
                        "ostrell_score", "critical_path_count", "total_impacted"],
        CriticalityScore: ["node_id", "node_name", "criticality_score", "downstream_count", "upstream_count",
                           "is_single_point_of_failure"],
        SimulationResult: ["source_node", "failure_type", "cascade_path", "estimated_impact_nodes",
                           "estimated_recovery_time_minutes", "affected_services", "business_impact_score"],
    }
    writes = {
        Node: [("criticality", fx.criticality), ("criticality", 7), ("health_status", HealthStatus.Degraded),
               ("recovery_time_minutes", fx.recovery), ("business_exposure", fx.exposure),
               ("owner", fx.owner), ("owner", None)],
        Edge: [("is_critical", True), ("is_critical", False), ("latency_ms", fx.latency), ("latency_ms", None),
               ("error_rate", fx.error_rate), ("error_rate", None)],
    }
    # Called on fresh objects each iteration, or on the shared graph without
    # changing its size (re-adding replaces).
    calls = [
        (g.add_node, (fx.node_a,), None),
        (g.add_edge, (fx.edge,), None),
        (g.get_node, (fx.id_b,), None),
        (g.get_node, (fx.id_braced,), None),
        (g.get_node, (MISSING,), None),
        (g.find_node_by_name, (fx.name_b,), None),
        (g.find_node_by_name, ("nobody",), None),
        (g.node_count, (), None),
        (g.edge_count, (), None),
        (g.nodes, (), None),
        (g.edges, (), None),
        (g.neighbors, (fx.id_upper,), None),
        (g.neighbors, (), {"node_id": fx.id_a}),
        (g.predecessors, (fx.id_c,), None),
        (g.has_path, (fx.id_a, fx.id_c), None),
        (g.has_path, (fx.id_c, fx.id_a), None),
        (g.has_path, (), fx.has_path_kwargs),
        (g.metrics, (), None),
        (g.to_json, (), None),
        (Graph.from_json, (fx.snapshot,), None),
        (g.to_dot, (), None),
        (repr, (g,), None),
        (OstrellAnalyzer.analyze, (g, fx.id_a), None),
        (OstrellAnalyzer.analyze, (g, fx.id_a, fx.depth), None),
        (OstrellAnalyzer.analyze, (g, fx.id_a), {"max_depth": None}),
        (scorer.score_all, (g,), None),
        (scorer.score_node, (g, fx.id_b), None),
        (scorer.get_critical_nodes, (g, fx.threshold), None),
        (scorer.get_critical_nodes, (g,), {"threshold": 1}),
        (scorer.get_single_points_of_failure, (g,), None),
        (Simulator.simulate, (g, fx.id_a, FailureType.Outage), None),
        (Simulator.simulate, (g, fx.id_b, FailureType.DataQualityIssue, fx.depth), None),
        (fx.discoverer.discover, (), None),
        (fx.missing_discoverer.discover, (), None),
        (repr, (fx.discoverer,), None),
        (TerraformDiscoverer, (), None),
        (TerraformDiscoverer, (fx.good_dir, None), None),
    ]
    id_type = (TypeError, TypeError)  # an argument of the wrong type: a TypeError with a TypeError cause
    failures = [
        # binding
        (g.has_path, (fx.id_a,), None, TypeError, None),
        (g.has_path, (fx.id_a, fx.id_a, fx.id_a), None, TypeError, None),
        (g.neighbors, (), fx.wrong_kwargs, TypeError, None),
        (g.get_node, (fx.id_a,), {"node_id": fx.id_a}, TypeError, None),
        (Node, ("a", NodeType.Service, 3), None, TypeError, None),
        (Node, (), {"node_type": NodeType.Service}, TypeError, None),
        (Edge, (EdgeType.Calls,), None, TypeError, None),
        (Graph, (1,), None, TypeError, None),
        (TerraformDiscoverer, (), {"root": "."}, TypeError, None),
        (Simulator.simulate, (g, fx.id_a), None, TypeError, None),
        (NodeType, (), None, TypeError, None),
        (OstrellResult, (), None, TypeError, None),
        (CriticalityScorer, (), None, TypeError, None),
        # wrong types
        (g.get_node, (5,), None, *id_type),
        (g.add_node, (fx.edge,), None, *id_type),
        (g.add_edge, (fx.node_a,), None, *id_type),
        (g.merge, ([],), None, *id_type),
        (g.has_path, (fx.id_a, 123), None, *id_type),
        (Graph.from_json, (b"{}",), None, *id_type),
        (Node, (b"x",), None, *id_type),
        (Node, ("x", EdgeType.Calls), None, *id_type),
        (Edge, (5, fx.id_a, fx.id_b), None, *id_type),
        (Edge, (EdgeType.Calls, fx.bad_id, 7), None, *id_type),
        (fx.node_a.add_tag, ("k", 5), None, *id_type),
        (OstrellAnalyzer.analyze, (fx.edge, fx.id_a), None, *id_type),
        (scorer.get_critical_nodes, (g, "high"), None, *id_type),
        (scorer.get_critical_nodes, (g, fx.bad_float), None, ArithmeticError, None),
        (Simulator.simulate, (g, fx.id_a, 3), None, *id_type),
        (TerraformDiscoverer, (5,), None, *id_type),
        (TerraformDiscoverer, (".", 5), None, *id_type),
        (setattr, (fx.edge, "is_critical", 0), None, *id_type),
        (setattr, (fx.edge, "latency_ms", "fast"), None, *id_type),
        (setattr, (fx.node_a, "criticality", "high"), None, *id_type),
        (setattr, (fx.node_a, "health_status", 1), None, *id_type),
        (setattr, (fx.node_a, "owner", 5), None, *id_type),
        (setattr, (fx.node_a, "business_exposure", fx.bad_float), None, ArithmeticError, None),
        (Node, (fx.surrogate,), None, UnicodeEncodeError, None),
        # bad ids
        (g.get_node, (fx.bad_id,), None, ValueError, None),
        (g.neighbors, ("",), None, ValueError, None),
        (Edge, (EdgeType.Calls, fx.id_a, fx.bad_id), None, ValueError, None),
        (Simulator.simulate, (g, fx.bad_id, FailureType.Outage), None, ValueError, None),
        # core errors
        (g.neighbors, (MISSING,), None, RuntimeError, None),
        (g.predecessors, (MISSING,), None, RuntimeError, None),
        (g.has_path, (MISSING, fx.id_a), None, RuntimeError, None),
        (g.add_edge, (Edge(EdgeType.Calls, MISSING, fx.id_a),), None, RuntimeError, None),
        (g.add_edge, (Edge(EdgeType.Calls, fx.id_a, MISSING),), None, RuntimeError, None),
        (scorer.score_node, (g, MISSING), None, RuntimeError, None),
        (OstrellAnalyzer.analyze, (g, MISSING), None, RuntimeError, None),
        (Simulator.simulate, (g, MISSING, FailureType.Outage), None, RuntimeError, None),
        (Graph.from_json, (fx.bad_snapshot,), None, RuntimeError, None),
        (Graph.from_json, ("[1, 2",), None, RuntimeError, None),
        (fx.bad_discoverer.discover, (), None, RuntimeError, None),
        (g.merge, (g,), None, RuntimeError, None),
        (OstrellAnalyzer.analyze, (g, fx.id_a, fx.sneaky), None, RuntimeError, None),
        # ranges
        (OstrellAnalyzer.analyze, (g, fx.id_a, -1), None, OverflowError, None),
        (Simulator.simulate, (g, fx.id_a, FailureType.Outage, 1 << 70), None, OverflowError, None),
    ]
    return reads, writes, calls, failures


def check_coverage(fx, reads, writes, calls):
    """Every public name of every class is exercised, so a new one cannot slip past."""
    used = {(cls, name) for cls, names in reads.items() for name in names}
    used |= {(cls, name) for cls, pairs in writes.items() for name, _ in pairs}
    # Called in the loop body rather than through the table.
    used |= {(Node, "add_tag"), (Graph, "merge")}
    missing = []
    for name in venmora.__all__:
        cls = getattr(venmora, name)
        if not isinstance(cls, type) or cls in (NodeType, EdgeType, HealthStatus, FailureType):
            continue
        for attr in dir(cls):
            if attr.startswith("_") or (cls, attr) in used:
                continue
            member = getattr(cls, attr)
            if not any(fn is member or (isinstance(getattr(fn, "__self__", None), cls) and fn.__name__ == attr)
                       for fn, _, _ in calls):
                missing.append(f"{cls.__name__}.{attr}")
    # A settable attribute accepts its own value back.
    written = {(cls, name) for cls, pairs in writes.items() for name, _ in pairs}
    for obj in (fx.node_a, fx.edge):
        for attr in reads[type(obj)]:
            try:
                setattr(obj, attr, getattr(obj, attr))
            except AttributeError:
                continue
            if (type(obj), attr) not in written:
                missing.append(f"{type(obj).__name__}.{attr} (setter)")
    if missing:
        fail("operations not exercised: " + ", ".join(missing))


def run(fx, ops, iterations):
    reads, writes, calls, failures = ops
    g = fx.graph
    node_reads, edge_reads = reads[Node], reads[Edge]
    result_reads = [(OstrellAnalyzer.analyze, (g, fx.id_a), reads[OstrellResult]),
                    (CriticalityScorer.score_node, (g, fx.id_a), reads[CriticalityScore]),
                    (Simulator.simulate, (g, fx.id_a, FailureType.Degradation), reads[SimulationResult])]
    node_writes, edge_writes = writes[Node], writes[Edge]
    enums = [NodeType.Service, NodeType.VectorDb, EdgeType.Retrieves, HealthStatus.Unknown, FailureType.Outage]
    node_db = NodeType.Database
    name_b, tag_key, tag_value = fx.name_b, fx.tag_key, fx.tag_value
    id_a, id_b = fx.id_a, fx.id_b
    for _ in range(iterations):
        # Fresh objects: construction, every getter and setter, deletion.
        node = Node(name_b, node_db)
        node.add_tag(tag_key, tag_value)
        edge = Edge(EdgeType.DependsOn, source=id_a, target=id_b)
        for name in node_reads:
            getattr(node, name)
        for name, value in node_writes:
            setattr(node, name, value)
        for name in edge_reads:
            getattr(edge, name)
        for name, value in edge_writes:
            setattr(edge, name, value)
        for obj, name in ((node, "criticality"), (node, "owner"), (edge, "latency_ms"), (edge, "is_critical")):
            try:
                delattr(obj, name)
            except AttributeError:
                pass
            else:
                fail(f"deleting {name} did not fail")
        for obj, name in ((node, "id"), (edge, "source"), (node, "confidence")):
            try:
                setattr(obj, name, id_a)
            except AttributeError:
                pass
            else:
                fail(f"setting {name} did not fail")
        try:
            node.recovery_time_minutes = -1
        except OverflowError:
            pass
        else:
            fail("a negative recovery time was accepted")
        repr(node)
        repr(edge)
        fresh = Graph()
        fresh.add_node(node)
        fresh.merge(g)
        fresh.add_edge(edge)
        repr(fresh)

        for fn, args, kwargs in calls:
            if kwargs is None:
                fn(*args)
            else:
                fn(*args, **kwargs)
        for fn, args, names in result_reads:
            result = fn(*args)
            repr(result)
            for name in names:
                getattr(result, name)
        for score in CriticalityScorer.score_all(g):
            repr(score)
        for member in enums:
            int(member)
            repr(member)
            if not (member == member and member == int(member) and not member != member):
                fail(f"{member!r} does not equal itself")
            if member == NodeType.Database or member == "x":
                fail(f"{member!r} equals another member")
            try:
                hash(member)
            except TypeError:
                pass
            else:
                fail(f"{member!r} is hashable")
            try:
                member < member
            except TypeError:
                pass
            else:
                fail(f"{member!r} can be ordered")

        for fn, args, kwargs, exc_type, cause_type in failures:
            try:
                if kwargs is None:
                    fn(*args)
                else:
                    fn(*args, **kwargs)
            except exc_type as exc:
                if cause_type is not None and not isinstance(exc.__cause__, cause_type):
                    fail(f"{fn!r}{args}: {exc!r} has cause {exc.__cause__!r}")
                str(exc)
            else:
                fail(f"{fn!r}{args} raised no {exc_type.__name__}")


def watched(fx):
    """Objects whose reference counts must not move: those passed in, shared
    singletons, and the classes (each live instance holds one on its class)."""
    objs = {name: value for name, value in vars(fx).items() if not name.endswith("_dir")}
    for value in (None, True, False):
        objs[repr(value)] = value
    for enum in (NodeType, EdgeType, HealthStatus, FailureType):
        objs[enum.__name__] = enum
        objs[f"{enum.__name__}.member"] = next(v for k, v in vars(enum).items() if isinstance(v, enum))
    for cls in (Node, Edge, Graph, OstrellResult, CriticalityScore, SimulationResult, TerraformDiscoverer,
                OstrellAnalyzer, CriticalityScorer, Simulator):
        objs[cls.__name__] = cls
    return objs


def measure(objs):
    gc.collect()
    return {name: sys.getrefcount(obj) for name, obj in objs.items()}, rss_mb()


def main():
    iterations = int(sys.argv[1]) if len(sys.argv) > 1 else ITERATIONS
    if iterations <= WARMUP:
        fail(f"need more than {WARMUP} iterations")
    start = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="venmora-leak-") as tmp:
        fx = Fixture(tmp)
        ops = build_operations(fx)
        check_coverage(fx, *ops[:3])
        objs = watched(fx)
        # Measured between runs, where none of the loop's objects is alive; the
        # first measurement only warms the measuring itself.
        measure(objs)
        run(fx, ops, WARMUP)
        before, rss_before = measure(objs)
        run(fx, ops, iterations - WARMUP)
        after, rss_after = measure(objs)
        growth = rss_after - rss_before
        moved = [f"{name} {before[name]} -> {after[name]}" for name in objs if before[name] != after[name]]
        if fx.graph.node_count() != 3 or fx.graph.edge_count() != 3:
            fail(f"the shared graph changed size: {fx.graph!r}")
    elapsed = time.monotonic() - start
    if moved:
        fail("reference counts moved: " + "; ".join(moved))
    if growth >= RSS_LIMIT_MB:
        fail(f"resident memory grew {growth:.1f} MB over {iterations - WARMUP} iterations after the warm-up "
             f"(limit {RSS_LIMIT_MB} MB)")
    print(f"leak check: {iterations} iterations, rss {growth:+.1f} MB, refcounts stable ({elapsed:.0f} s)")


if __name__ == "__main__":
    main()
