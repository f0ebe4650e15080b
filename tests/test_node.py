"""The Node class: constructor, defaults, clamping setters, tags and representation."""

import math
import os
import re

import pytest

from venmora import HealthStatus, Node, NodeType

UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


def test_defaults():
    n = Node("db", NodeType.Database)
    assert n.name == "db"
    assert n.node_type == NodeType.Database
    assert (n.criticality, n.business_exposure, n.confidence) == (0.5, 0.5, 0.5)
    assert n.recovery_time_minutes == 15
    assert n.health_status == HealthStatus.Unknown
    assert n.owner is None
    assert n.tags == {}
    assert Node("api").node_type == NodeType.Service
    assert Node(name="db", node_type=NodeType.Database).node_type == NodeType.Database


def test_ids_are_random_version_4():
    ids = {Node("same").id for _ in range(2000)}
    assert len(ids) == 2000
    assert all(UUID4.match(i) for i in ids)


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_forked_child_does_not_repeat_parent_ids():
    Node("warm up the id buffer")
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.write(write_end, " ".join(Node("c").id for _ in range(8)).encode())
        os._exit(0)
    os.close(write_end)
    parent = {Node("p").id for _ in range(8)}
    child = set(os.read(read_end, 4096).decode().split())
    os.waitpid(pid, 0)
    assert len(child) == 8
    assert not parent & child


@pytest.mark.parametrize(
    "name",
    ["", "\0", "a\0b", "x" * 100_000, "日本語", "emoji 🚀", "tab\tnew\nline", "é\u0301"],
)
def test_names_read_back_unchanged(name):
    assert Node(name).name == name


@pytest.mark.parametrize("attr", ["criticality", "business_exposure"])
@pytest.mark.parametrize(
    "value, expected",
    [
        (1.5, 1.0),
        (-2, 0.0),
        (0.1, 0.10000000149011612),
        (1e300, 1.0),
        (-1e300, 0.0),
        (True, 1.0),
        (0.75, 0.75),
    ],
)
def test_unit_setters_round_and_clamp(attr, value, expected):
    n = Node("x")
    setattr(n, attr, value)
    assert getattr(n, attr) == expected


@pytest.mark.parametrize("attr", ["criticality", "business_exposure"])
def test_unit_setters_keep_nan_and_refuse_text(attr):
    n = Node("x")
    setattr(n, attr, float("nan"))
    assert math.isnan(getattr(n, attr))
    setattr(n, attr, -0.0)
    assert math.copysign(1.0, getattr(n, attr)) == -1.0
    setattr(n, attr, 0.5)
    for bad in ("0.3", None):
        with pytest.raises(TypeError, match="^argument 'value': "):
            setattr(n, attr, bad)
    assert getattr(n, attr) == 0.5
    with pytest.raises(OverflowError):
        setattr(n, attr, 10**400)


@pytest.mark.parametrize(
    "value, outcome",
    [
        (0, 0),
        (4294967295, 4294967295),
        (True, 1),
        (4294967296, OverflowError("out of range integral type conversion attempted")),
        (-1, OverflowError("out of range integral type conversion attempted")),
        (2**64, OverflowError),
        (30.0, TypeError),
        ("30", TypeError),
    ],
)
def test_recovery_time(value, outcome):
    n = Node("x")
    if isinstance(outcome, int):
        n.recovery_time_minutes = value
        assert n.recovery_time_minutes == outcome
        return
    expected_type = outcome if isinstance(outcome, type) else type(outcome)
    with pytest.raises(expected_type) as exc:
        n.recovery_time_minutes = value
    if not isinstance(outcome, type):
        assert str(exc.value) == str(outcome)
    assert n.recovery_time_minutes == 15


def test_owner_and_health_status():
    n = Node("x")
    n.owner = "team-a"
    assert n.owner == "team-a"
    n.owner = ""
    assert n.owner == ""
    n.owner = None
    assert n.owner is None
    with pytest.raises(TypeError, match="argument 'value': 'int' object cannot be converted to 'PyString'"):
        n.owner = 3
    n.health_status = HealthStatus.Degraded
    assert n.health_status == HealthStatus.Degraded
    with pytest.raises(TypeError, match="argument 'value': 'int' object cannot be converted to 'HealthStatus'"):
        n.health_status = 1


def test_deleting_and_read_only_attributes():
    n = Node("x")
    for attr in ("criticality", "owner", "health_status", "recovery_time_minutes", "business_exposure"):
        with pytest.raises(AttributeError) as exc:
            delattr(n, attr)
        assert str(exc.value) == "can't delete attribute"
    for attr in ("id", "name", "confidence", "node_type", "tags", "not_an_attribute"):
        with pytest.raises(AttributeError):
            setattr(n, attr, "v")
    with pytest.raises(AttributeError):
        del n.id


def test_tags():
    n = Node("x")
    n.add_tag("env", "prod")
    n.add_tag(key="env", value="dev")
    n.add_tag("team", "core")
    assert n.tags == {"env": "dev", "team": "core"}
    copy = n.tags
    copy["env"] = "changed"
    assert n.tags["env"] == "dev"
    assert n.tags is not n.tags
    with pytest.raises(TypeError, match="^argument 'value': "):
        n.add_tag("k", 1)
    with pytest.raises(TypeError, match="^argument 'key': "):
        n.add_tag(1, "v")
    assert len(n.tags) == 2


def test_many_tags_with_repeated_keys():
    n = Node("x")
    for i in range(5000):
        n.add_tag(f"k{i % 100}", str(i))
    tags = n.tags
    assert len(tags) == 100
    assert tags["k7"] == "4907"


@pytest.mark.parametrize(
    "name, shown",
    [
        ("orders", '"orders"'),
        ('say "hi"', r'"say \"hi\""'),
        ("back\\slash", r'"back\\slash"'),
        ("a\tb\rc\nd\0e", r'"a\tb\rc\nd\0e"'),
        ("bell\x07", r'"bell\u{7}"'),
        ("nbsp\u00a0x", r'"nbsp\u{a0}x"'),
        ("e\u0301", r'"e\u{301}"'),
        ("zero\u200bwidth", r'"zero\u{200b}width"'),
        ("line\u2028sep", r'"line\u{2028}sep"'),
        ("private\ue000", r'"private\u{e000}"'),
        ("unassigned\U000e0080", r'"unassigned\u{e0080}"'),
        ("it's café 日本 🚀", "\"it's café 日本 🚀\""),
        ("del\x7f", r'"del\u{7f}"'),
    ],
)
def test_representation_quotes_the_name(name, shown):
    n = Node(name, NodeType.Database)
    assert repr(n) == f'Node(id="{n.id}", name={shown}, node_type=Database)'
    assert str(n) == repr(n)
