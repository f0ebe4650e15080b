"""Running out of memory: every failing call raises MemoryError, changes nothing,
and leaves the process able to go on (no abort in the C++ runtime)."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

pytestmark = [
    pytest.mark.skipif(not sys.platform.startswith("linux"), reason="needs RLIMIT_AS and glibc malloc"),
    pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                       reason="AddressSanitizer cannot run under an address-space limit"),
]

# Each child sets a soft address-space limit (given in MB) before it imports
# the module, and can raise it back once its calls under the limit are done.
PRELUDE = textwrap.dedent(r'''
    import ctypes, json, resource, sys, threading

    limit = int(sys.argv[1]) << 20
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (limit, hard))

    from venmora import CriticalityScorer, Edge, EdgeType, Graph, Node, OstrellAnalyzer

    libc = ctypes.CDLL(None)
    libc.malloc.restype = ctypes.c_void_p
    libc.malloc.argtypes = [ctypes.c_size_t]
    libc.free.argtypes = [ctypes.c_void_p]

    def exhaust_malloc():
        # Every block malloc can still hand out, down to one byte, so that the
        # next allocation anywhere fails, small ones included.
        held = (ctypes.c_void_p * 4096)()
        n, size = 0, 1 << 30
        while size and n < len(held):
            p = libc.malloc(size)
            if p:
                held[n] = p
                n += 1
            else:
                size //= 2
        return held, n

    def release(held, n):
        for i in range(n):
            libc.free(held[i])

''')

# The scenario runs on the main thread or on a second thread whose first call
# into the module happens under the limit. Python itself allocates between any
# two statements, so nothing is counted while memory is short: each failure
# only records which call failed and on what, and the checks run once memory
# is back.
BUILD = PRELUDE + textwrap.dedent(r'''
    on_thread = sys.argv[2] == "thread"
    NONE, NODE, OWNER, TAG, ADD_NODE, ADD_EDGE, MERGE, FROM_JSON = range(8)
    KINDS = ["none", "node", "owner", "tag", "add_node", "add_edge", "merge", "from_json"]
    MAX_FAILURES = 200

    def scenario(out):
        name = "node-" + "n" * 48
        owner = "team-" + "o" * 48
        value = "v" * 40
        keys = ["key-%d" % t for t in range(12)]
        seed = Graph()
        last = None
        for j in range(50):
            nid = seed.add_node(Node(name))
            if last:
                seed.add_edge(Edge(EdgeType.Calls, last, nid))
            last = nid
        snapshot = seed.to_json()

        # The first call of this thread fails with nothing left to allocate:
        # its first C++ exception must still become a MemoryError.
        held, n = exhaust_malloc()
        try:
            Node(name)
            out["first_call"] = "made"
        except MemoryError:
            out["first_call"] = "MemoryError"
        release(held, n)

        # Once memory has run out, each failure hands one of these back, so
        # that the next calls get a little further and fail somewhere else.
        sizes = [64, 700, 9000, 200_000, 1_200_000]
        stash = [libc.malloc(sizes[k % len(sizes)]) for k in range(MAX_FAILURES)]
        failed_kind = [None] * MAX_FAILURES
        failed_on = [None] * MAX_FAILURES
        failed_tags = [None] * MAX_FAILURES
        # Ballast leaves the graph a few tens of megabytes to grow into.
        with open("/proc/self/statm") as statm:
            mapped = int(statm.read().split()[0]) * resource.getpagesize()
        ballast = libc.malloc(max(limit - mapped - (40 << 20), 1))
        f = 0
        g = Graph()
        first = g.add_node(Node(name))
        prev = first
        i = 0
        while f < MAX_FAILURES and i < 5_000_000:
            stage, subject, ntags = NONE, None, 0
            try:
                i += 1
                stage = NODE
                node = Node(name)
                stage = NONE
                subject = node
                if i % 3 == 0:
                    stage = OWNER
                    node.owner = owner
                    stage = NONE
                for key in keys[: i % 12]:  # past eight tags the map changes form
                    stage = TAG
                    node.add_tag(key, value)
                    stage = NONE
                    ntags += 1
                stage = ADD_NODE
                nid = g.add_node(node)
                stage = NONE
                edge = Edge(EdgeType.Calls, prev, nid)
                subject = edge
                stage = ADD_EDGE
                g.add_edge(edge)
                stage = NONE
                prev = nid
                if i % 64 == 0:
                    batch = Graph()
                    bprev = batch.add_node(Node(name))
                    for j in range(6):
                        bnid = batch.add_node(Node(name))
                        batch.add_edge(Edge(EdgeType.Feeds, bprev, bnid))
                        bprev = bnid
                    subject = batch
                    stage = MERGE
                    g.merge(batch)
                    stage = NONE
                if i % 512 == 0:
                    subject = None
                    stage = FROM_JSON
                    Graph.from_json(snapshot)
                    stage = NONE
            except MemoryError:
                if stage != NONE:  # else Python's own glue failed: nothing to check
                    failed_kind[f] = stage
                    failed_on[f] = subject
                    failed_tags[f] = ntags
                libc.free(stash[f])
                f += 1
        libc.free(ballast)
        for p in stash[f:]:
            libc.free(p)
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))

        problems = []
        edge_ids = {e.id for e in g.edges()}
        for kind, subject, ntags in zip(failed_kind[:f], failed_on[:f], failed_tags[:f]):
            if kind == OWNER and subject.owner is not None:
                problems.append("owner kept")
            if kind == TAG and subject.tags != {k: value for k in keys[:ntags]}:
                problems.append("tags %r after %d tags" % (subject.tags, ntags))
            if kind == ADD_NODE and g.get_node(subject.id) is not None:
                problems.append("node kept")
            if kind == ADD_EDGE and subject.id in edge_ids:
                problems.append("edge kept")
            if kind == MERGE and any(g.get_node(n.id) is not None for n in subject.nodes()):
                problems.append("merge kept nodes")
        back = Graph.from_json(g.to_json())
        if (back.node_count(), back.edge_count()) != (g.node_count(), g.edge_count()):
            problems.append("round trip changed the counts")
        if len(g.nodes()) != g.node_count() or len(edge_ids) != g.edge_count():
            problems.append("counts disagree with the records")
        result = OstrellAnalyzer.analyze(g, first, max_depth=3)
        if result.source_node != first or result.total_impacted != 3:
            problems.append("analysis: %r" % result)
        CriticalityScorer.score_node(back, first)
        out["problems"] = problems
        out["failures"] = sorted({KINDS[k] for k in failed_kind[:f] if k is not None})
        out["nodes"] = g.node_count()

    out = {}
    if on_thread:
        t = threading.Thread(target=scenario, args=(out,))
        t.start()
        t.join()
    else:
        scenario(out)
    print(json.dumps(out))
''')


@pytest.mark.parametrize("thread", ["main", "thread"])
@pytest.mark.parametrize("limit_mb", [400, 600, 900])
def test_running_out_of_memory_changes_nothing_and_does_not_abort(limit_mb, thread):
    proc = subprocess.run(
        [sys.executable, "-c", BUILD, str(limit_mb), thread],
        capture_output=True, text=True, timeout=120,
    )
    assert proc.returncode == 0, proc.stderr[-2000:]
    out = json.loads(proc.stdout)
    assert "problems" in out, proc.stderr[-2000:]
    assert out["first_call"] == "MemoryError"
    assert out["problems"] == []
    assert out["failures"], "memory never ran out"


# Re-adding an id allocates nothing in the store, so with every heap exhausted
# the only allocation left is the returned id's str: it must fail before the
# store commits, or the MemoryError would report a change that was kept.
READD = PRELUDE + textwrap.dedent(r'''
    g = Graph()
    a, b = Node("a"), Node("b")
    g.add_node(a)
    g.add_node(b)
    g.add_edge(Edge(EdgeType.Calls, a.id, b.id))
    node = g.get_node(a.id)
    node.criticality = 0.25
    edge = g.edges()[0]
    edge.is_critical = False
    strs = [None] * 1_000_000
    raised = [None, None]  # nothing may be allocated between the two calls
    held, n = exhaust_malloc()
    k = 0
    try:
        while k < len(strs):  # fill Python's small-object pools too
            strs[k] = "%036d" % k
            k += 1
    except MemoryError:
        pass
    try:
        g.add_node(node)
        raised[0] = False
    except MemoryError:
        raised[0] = True
    try:
        g.add_edge(edge)
        raised[1] = False
    except MemoryError:
        raised[1] = True
    strs = None
    release(held, n)
    resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    print(json.dumps({"raised": raised, "criticality": g.get_node(a.id).criticality,
                      "is_critical": g.edges()[0].is_critical}))
''')


def test_a_failed_re_add_keeps_the_stored_record():
    proc = subprocess.run([sys.executable, "-c", READD, "400"], capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert json.loads(proc.stdout) == {"raised": [True, True], "criticality": 0.5, "is_critical": True}
