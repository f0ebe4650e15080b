"""The Edge class: constructor checks, normalised ids, setters and representation."""

import math

import pytest

from venmora import Edge, EdgeType

A = "0f8c3c52-1e7a-4b8e-9a47-5d7a3f1c2b10"
B = "6b2f9d0e-3c41-4f5a-8e7d-2a1b0c9d8e7f"


def test_defaults_and_loops():
    e = Edge(EdgeType.DependsOn, A, A)
    assert e.source == e.target == A
    assert e.edge_type == EdgeType.DependsOn
    assert e.edge_type is not e.edge_type
    assert e.is_critical is True
    assert e.latency_ms is None and e.error_rate is None
    assert e.confidence == 0.5
    assert e.id != Edge(EdgeType.DependsOn, A, A).id


def test_ids_are_normalised():
    e = Edge(EdgeType.Calls, A.upper(), "{" + B + "}")
    assert (e.source, e.target) == (A, B)
    assert repr(e) == f'Edge(source="{A}", target="{B}", edge_type=Calls)'
    assert str(e) == repr(e)


def test_check_order():
    with pytest.raises(TypeError, match="argument 'edge_type'"):
        Edge(5, A, B)
    with pytest.raises(TypeError, match="argument 'target'"):
        Edge(EdgeType.Calls, "bad", 1)
    with pytest.raises(ValueError, match="^'bad' is not a valid node id"):
        Edge(EdgeType.Calls, "bad", "also bad")
    with pytest.raises(ValueError, match="^'also bad' is not a valid node id"):
        Edge(EdgeType.Calls, A, "also bad")


@pytest.mark.parametrize(
    "attr, value, expected",
    [
        ("error_rate", 1.5, 1.0),
        ("error_rate", -0.2, 0.0),
        ("error_rate", 0.05, 0.05000000074505806),
        ("error_rate", None, None),
        ("latency_ms", -5, -5.0),
        ("latency_ms", 1e300, math.inf),
        ("latency_ms", 12.5, 12.5),
        ("latency_ms", None, None),
    ],
)
def test_float_setters(attr, value, expected):
    e = Edge(EdgeType.Calls, A, B)
    setattr(e, attr, value)
    assert getattr(e, attr) == expected


def test_float_setters_keep_nan():
    e = Edge(EdgeType.Calls, A, B)
    e.error_rate = float("nan")
    e.latency_ms = float("nan")
    assert math.isnan(e.error_rate) and math.isnan(e.latency_ms)
    with pytest.raises(TypeError, match="^argument 'value': "):
        e.latency_ms = "fast"


def test_is_critical_accepts_only_bools():
    e = Edge(EdgeType.Calls, A, B)
    e.is_critical = False
    assert e.is_critical is False
    for bad in (0, 1, "yes", None):
        with pytest.raises(TypeError) as exc:
            e.is_critical = bad
        assert str(exc.value) == f"argument 'value': '{type(bad).__name__}' object cannot be converted to 'PyBool'"
    assert e.is_critical is False


def test_is_critical_accepts_numpy_bools():
    np = pytest.importorskip("numpy")
    e = Edge(EdgeType.Calls, A, B)
    e.is_critical = np.bool_(False)
    assert e.is_critical is False
    e.is_critical = np.bool_(True)
    assert e.is_critical is True
    with pytest.raises(TypeError):
        e.is_critical = np.int64(1)


def fake_type(name, module):
    """A class with a truth value whose __name__ and __module__ are given."""
    return type(name, (), {"__module__": module, "__bool__": lambda self: True})


@pytest.mark.parametrize(
    "cls, accepted",
    [
        (fake_type("bool_", "numpy"), True),
        (fake_type("bool", "numpy"), True),
        # A C-level name that reads like numpy's is not enough.
        (fake_type("numpy.bool_", "fake"), False),
        (fake_type("numpy.bool", "builtins"), False),
        (fake_type("bool_", "numpy.core"), False),
        (fake_type("int64", "numpy"), False),
    ],
    ids=["bool_", "bool", "tp_name-bool_", "tp_name-bool", "submodule", "other-name"],
)
def test_numpy_booleans_are_recognised_by_module_and_name(cls, accepted):
    e = Edge(EdgeType.Calls, A, B)
    e.is_critical = False
    if accepted:
        e.is_critical = cls()
        assert e.is_critical is True
    else:
        with pytest.raises(TypeError) as exc:
            e.is_critical = cls()
        assert str(exc.value).startswith("argument 'value': '")
        assert str(exc.value).endswith("' object cannot be converted to 'PyBool'")
        assert e.is_critical is False


def test_delete_and_read_only():
    e = Edge(EdgeType.Calls, A, B)
    for attr in ("is_critical", "latency_ms", "error_rate"):
        with pytest.raises(AttributeError) as exc:
            delattr(e, attr)
        assert str(exc.value) == "can't delete attribute"
    for attr in ("source", "target", "edge_type", "confidence", "id"):
        with pytest.raises(AttributeError):
            setattr(e, attr, A)
