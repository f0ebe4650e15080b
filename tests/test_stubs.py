"""The type stub of the extension module against the live module: names,
members, settability, parameters and the types of the values returned."""

import ast
import importlib.metadata
import keyword
import re
import types
from pathlib import Path

import pytest

import venmora
import venmora._core as core

# Beside the package's __init__: the installed copy, or in an editable install
# the source itself.
INSTALLED = Path(venmora.__file__).with_name("_core.pyi")
SOURCE = Path(__file__).resolve().parents[1] / "python" / "venmora" / "_core.pyi"
TREE = ast.parse(INSTALLED.read_text())
STUB_CLASSES = {n.name: n for n in TREE.body if isinstance(n, ast.ClassDef)}
# Types that exist for type checkers only (the dict metrics() returns).
TYPED_DICTS = {name: {i.target.id: i.annotation for i in n.body if isinstance(i, ast.AnnAssign)}
               for name, n in STUB_CLASSES.items() if [ast.unparse(b) for b in n.bases] == ["TypedDict"]}
CLASS_NAMES = [n for n in core.__all__ if isinstance(getattr(core, n), type)]
BASETYPE = 1 << 10  # Py_TPFLAGS_BASETYPE
# Dunders that change what a type checker accepts; the others the
# classes define (__repr__, the refused orderings) are object's anyway.
TYPING_DUNDERS = {"__eq__", "__ne__", "__int__", "__hash__"}


def decorators(fn):
    return {ast.unparse(d) for d in fn.decorator_list}


def stub_kind(cls_node, item):
    if isinstance(item, ast.AnnAssign):
        ann = ast.unparse(item.annotation)
        return "member" if ann == f"ClassVar[{cls_node.name}]" else ann
    decos = decorators(item)
    if "property" in decos:
        return "property"
    if f"{item.name}.setter" in decos:
        return "settable"
    return "static" if "staticmethod" in decos else "method"


def stub_members(cls_node):
    out = {}
    for item in cls_node.body:
        if isinstance(item, (ast.AnnAssign, ast.FunctionDef)):
            name = item.target.id if isinstance(item, ast.AnnAssign) else item.name
            # A setter follows its getter and overrides its kind.
            out[name] = stub_kind(cls_node, item)
    return out


def stub_functions(cls_name):
    """Every def in the class but the property setters (the getter stands for both)."""
    cls_node = STUB_CLASSES[cls_name]
    return {f.name: f for f in cls_node.body
            if isinstance(f, ast.FunctionDef) and stub_kind(cls_node, f) != "settable"}


def writable(obj, name):
    try:
        setattr(obj, name, getattr(obj, name))
    except AttributeError as e:
        if "not writable" not in str(e):
            raise
        return False
    return True


def live_kind(cls, name, samples):
    raw = vars(cls)[name]
    if isinstance(raw, cls):
        return "member"
    if isinstance(raw, staticmethod):
        return "static"
    if isinstance(raw, types.MethodDescriptorType):
        return "method"
    assert isinstance(raw, types.GetSetDescriptorType), (name, raw)
    return "settable" if writable(samples[cls.__name__], name) else "property"


def params(args):
    """(name, kind, default) per parameter of an ast.arguments."""
    pos = [(a, "positional") for a in args.posonlyargs] + [(a, "either") for a in args.args]
    defaults = [None] * (len(pos) - len(args.defaults)) + [ast.unparse(d) for d in args.defaults]
    out = [(a.arg, kind, d) for (a, kind), d in zip(pos, defaults)]
    out += [(a.arg, "keyword", d and ast.unparse(d)) for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    out += [("*" + a.arg, "var", None) for a in (args.vararg, args.kwarg) if a]
    return out


def live_params(text):
    """The parameters a text signature shows, less the bound one ($self)."""
    assert text is not None
    # A parameter named by a keyword (Graph.has_path's `from`) can't go
    # through ast, and no call can pass it by name: read it as `from_`, and
    # the stub is to take it positional-only under that name.
    renamed = set()

    def rename(m):
        word = m[0]
        if keyword.iskeyword(word) and word not in ("None", "True", "False"):
            renamed.add(word + "_")
            return word + "_"
        return word

    source = re.sub(r"[A-Za-z_]\w*", rename, text.replace("$", ""))
    found = params(ast.parse(f"def f{source}: ...").body[0].args)
    found = [(n, "positional" if n in renamed else k, d) for n, k, d in found]
    return found[1:] if text.startswith("($") else found


def stub_params(fn):
    found = params(fn.args)
    if "staticmethod" in decorators(fn):
        return found
    assert found[0][0] == "self", fn.name
    return found[1:]


def conforms(value, ann):
    """Whether value is of the annotated type, exactly (a bool is no int)."""
    if isinstance(ann, ast.BinOp):
        return conforms(value, ann.left) or conforms(value, ann.right)
    if isinstance(ann, ast.Constant) and ann.value is None:
        return value is None
    if isinstance(ann, ast.Subscript):
        head = ast.unparse(ann.value)
        args = ann.slice.elts if isinstance(ann.slice, ast.Tuple) else [ann.slice]
        if head == "Literal":
            return any(type(value) is type(a.value) and value == a.value for a in args)
        if head == "list":
            return type(value) is list and all(conforms(v, args[0]) for v in value)
        if head == "dict":
            return type(value) is dict and all(conforms(k, args[0]) and conforms(v, args[1])
                                               for k, v in value.items())
        raise AssertionError(f"no check for {ast.unparse(ann)}")
    name = ast.unparse(ann)
    if name in TYPED_DICTS:
        fields = TYPED_DICTS[name]
        return (type(value) is dict and list(value) == list(fields)
                and all(conforms(value[k], a) for k, a in fields.items()))
    expected = {"int": int, "float": float, "str": str, "bool": bool}.get(name) or getattr(core, name)
    return type(value) is expected


@pytest.fixture
def samples(tmp_path):
    """One instance per class, with optional fields both set and unset, and
    the graph's two node ids."""
    g = core.Graph()
    a = g.add_node(core.Node("a", core.NodeType.Database))
    b = g.add_node(core.Node("b"))
    edge = core.Edge(core.EdgeType.Calls, a, b)
    edge.latency_ms = 12.5
    g.add_edge(edge)
    node = g.get_node(a)
    node.owner = "data-team"
    node.add_tag("tier", "1")
    out = {
        "Node": node, "Edge": edge, "Graph": g, "a": a, "b": b,
        "OstrellResult": core.OstrellAnalyzer.analyze(g, a),
        "CriticalityScore": core.CriticalityScorer.score_node(g, a),
        "SimulationResult": core.Simulator.simulate(g, a, core.FailureType.Outage),
        "TerraformDiscoverer": core.TerraformDiscoverer(str(tmp_path)),
    }
    for name in ("NodeType", "EdgeType", "HealthStatus", "FailureType"):
        cls = getattr(core, name)
        out[name] = next(v for v in vars(cls).values() if isinstance(v, cls))
    return out


# Arguments for each callable, by "Class.name" or by name alone.
CALL_ARGS = {
    "__eq__": lambda s: (0,),
    "__ne__": lambda s: (0,),
    "__int__": lambda s: (),
    "Node.add_tag": lambda s: ("k", "v"),
    "Graph.add_node": lambda s: (core.Node("c"),),
    "Graph.add_edge": lambda s: (core.Edge(core.EdgeType.Feeds, s["b"], s["a"]),),
    "Graph.get_node": lambda s: (s["a"],),
    "Graph.find_node_by_name": lambda s: ("b",),
    "Graph.node_count": lambda s: (),
    "Graph.edge_count": lambda s: (),
    "Graph.nodes": lambda s: (),
    "Graph.edges": lambda s: (),
    "Graph.neighbors": lambda s: (s["a"],),
    "Graph.predecessors": lambda s: (s["b"],),
    "Graph.has_path": lambda s: (s["a"], s["b"]),
    "Graph.metrics": lambda s: (),
    "Graph.merge": lambda s: (core.Graph(),),
    "Graph.to_json": lambda s: (),
    "Graph.from_json": lambda s: (s["Graph"].to_json(),),
    "Graph.to_dot": lambda s: (),
    "OstrellAnalyzer.analyze": lambda s: (s["Graph"], s["a"]),
    "CriticalityScorer.score_all": lambda s: (s["Graph"],),
    "CriticalityScorer.score_node": lambda s: (s["Graph"], s["b"]),
    "CriticalityScorer.get_critical_nodes": lambda s: (s["Graph"], 0.0),
    "CriticalityScorer.get_single_points_of_failure": lambda s: (s["Graph"],),
    "Simulator.simulate": lambda s: (s["Graph"], s["b"], core.FailureType.HighLatency),
    "TerraformDiscoverer.discover": lambda s: (),
}
# Second calls that reach the other side of an optional result.
MISSING_ARGS = {
    "Graph.get_node": lambda s: ("00000000-0000-4000-8000-000000000000",),
    "Graph.find_node_by_name": lambda s: ("nobody",),
}

CALLABLES = [(c, f) for c in CLASS_NAMES for f, fn in stub_functions(c).items()
             if f != "__init__" and "property" not in decorators(fn)]
PROPERTIES = [(c, f) for c in CLASS_NAMES for f, fn in stub_functions(c).items()
              if "property" in decorators(fn)]


def test_stub_ships_with_the_package():
    assert INSTALLED.with_name("py.typed").is_file()
    if SOURCE.is_file():
        assert INSTALLED.read_text() == SOURCE.read_text(), "the installed stub is stale: reinstall"


def test_metadata_names_no_licence_it_does_not_ship():
    # No licence text is shipped, so the metadata must not name one either.
    try:
        dist = importlib.metadata.distribution("venmora")
    except importlib.metadata.PackageNotFoundError:
        pytest.skip("venmora is loaded from a folder, not from an installed distribution")
    assert dist.metadata["License-Expression"] is None and dist.metadata["License"] is None
    assert not dist.metadata.get_all("License-File")
    assert not [f for f in dist.files if f.name.upper().startswith(("LICENSE", "LICENCE", "COPYING"))]


def test_module_names_in_order():
    declared = [n.name if isinstance(n, ast.ClassDef) else n.target.id
                for n in TREE.body if isinstance(n, (ast.ClassDef, ast.AnnAssign))]
    declared = [n for n in declared if n not in TYPED_DICTS]
    assert all(n.startswith("_") for n in TYPED_DICTS), "a stub-only type must look private"
    stub_all = next(ast.literal_eval(n.value) for n in TREE.body
                    if isinstance(n, ast.Assign) and ast.unparse(n.targets[0]) == "__all__")
    assert stub_all == declared == core.__all__
    version = next(n for n in TREE.body if isinstance(n, ast.AnnAssign))
    assert conforms(core.__version__, version.annotation)


@pytest.mark.parametrize("name", CLASS_NAMES)
def test_public_members_and_settability(name, samples):
    cls = getattr(core, name)
    stub = {k: v for k, v in stub_members(STUB_CLASSES[name]).items() if not k.startswith("_")}
    live = {k: live_kind(cls, k, samples) for k in vars(cls) if not k.startswith("_")}
    assert stub == live


@pytest.mark.parametrize("name", CLASS_NAMES)
def test_class_shape(name):
    cls, node = getattr(core, name), STUB_CLASSES[name]
    assert ("final" in decorators(node)) == (not cls.__flags__ & BASETYPE)

    stub = stub_members(node)
    assert {k for k in stub if k in TYPING_DUNDERS} == {k for k in vars(cls) if k in TYPING_DUNDERS}
    if "__hash__" in stub:
        assert stub["__hash__"] == "ClassVar[None]" and cls.__hash__ is None

    init = stub_functions(name)["__init__"]
    if cls.__text_signature__ is None:
        # The form no call satisfies, for a class that refuses every call.
        (refusal,) = init.args.posonlyargs[1:]
        assert ast.unparse(refusal.annotation) == "Never" and len(stub_params(init)) == 1
        with pytest.raises(TypeError, match="No constructor defined"):
            cls()
    else:
        assert stub_params(init) == live_params(cls.__text_signature__)


@pytest.mark.parametrize("cls_name, attr", CALLABLES)
def test_callable_parameters_and_result(cls_name, attr, samples):
    cls, fn = getattr(core, cls_name), stub_functions(cls_name)[attr]
    raw = vars(cls)[attr]
    live = raw.__func__ if isinstance(raw, staticmethod) else raw
    assert stub_params(fn) == live_params(live.__text_signature__)

    key = f"{cls_name}.{attr}"
    target = getattr(cls if isinstance(raw, staticmethod) else samples[cls_name], attr)
    for make_args in (CALL_ARGS.get(key) or CALL_ARGS[attr], MISSING_ARGS.get(key)):
        if make_args:
            result = target(*make_args(samples))
            assert conforms(result, fn.returns), (result, ast.unparse(fn.returns))


@pytest.mark.parametrize("cls_name, attr", PROPERTIES)
def test_property_values_have_the_stub_type(cls_name, attr, samples):
    fn = stub_functions(cls_name)[attr]
    value = getattr(samples[cls_name], attr)
    assert conforms(value, fn.returns), (value, ast.unparse(fn.returns))


# A value of each type a setter may be declared to take.
EXAMPLES = {"None": None, "str": "x", "int": 7, "float": 0.25, "bool": True,
            "HealthStatus": core.HealthStatus.Degraded}
SETTERS = [(c, f.name, f.args.args[1].annotation) for c in CLASS_NAMES for f in STUB_CLASSES[c].body
           if isinstance(f, ast.FunctionDef) and f"{f.name}.setter" in decorators(f)]


def alternatives(ann):
    if isinstance(ann, ast.BinOp):
        return alternatives(ann.left) + alternatives(ann.right)
    return [ast.unparse(ann)]


@pytest.mark.parametrize("cls_name, attr, accepted", SETTERS, ids=[f"{c}.{a}" for c, a, _ in SETTERS])
def test_setters_take_each_declared_type(cls_name, attr, accepted, samples):
    obj, getter = samples[cls_name], stub_functions(cls_name)[attr]
    # What a property gives back it takes again (the live round trip is
    # checked with the members).
    assert set(alternatives(getter.returns)) <= set(alternatives(accepted))
    for alt in alternatives(accepted):
        setattr(obj, attr, EXAMPLES[alt])
        assert conforms(getattr(obj, attr), getter.returns), alt


def undocumented(body):
    """Names in a stub body without a docstring: defs (but setters, which share
    their getter's) and annotated names (which take the string after them)."""
    out = []
    for i, item in enumerate(body):
        if isinstance(item, ast.FunctionDef):
            if not any(ast.unparse(d).endswith(".setter") for d in item.decorator_list) and not ast.get_docstring(item):
                out.append(item.name)
        elif isinstance(item, ast.AnnAssign) and not item.target.id.startswith("__"):
            after = body[i + 1] if i + 1 < len(body) else None
            if not (isinstance(after, ast.Expr) and isinstance(after.value, ast.Constant)
                    and isinstance(after.value.value, str)):
                out.append(item.target.id)
    return out


@pytest.mark.parametrize("name", CLASS_NAMES)
def test_editor_help_for_every_class_member(name):
    node = STUB_CLASSES[name]
    assert ast.get_docstring(node), f"class {name}"
    assert undocumented(node.body) == []


def test_editor_help_at_module_level():
    assert undocumented(TREE.body) == []


def test_metrics_is_typed_per_key(tmp_path):
    api = pytest.importorskip("mypy.api")
    src = tmp_path / "metrics_use.py"
    src.write_text("from venmora import Graph\n"
                   "m = Graph().metrics()\n"
                   "nodes: int = m['node_count']\n"
                   "density: float = m['density']\n"
                   "wrong: int = m['avg_degree']\n")
    out, _, status = api.run(["--strict", "--no-incremental", "--cache-dir", str(tmp_path / "cache"), str(src)])
    assert status == 1 and out.count("error:") == 1 and "metrics_use.py:5:" in out, out
