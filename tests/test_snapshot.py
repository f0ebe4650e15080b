"""Graph.to_json / Graph.from_json: the byte layout, refused texts with their
messages and positions, round trips, and JSON syntax conformance."""

import json
import math
import os
import random
import re
import struct
import uuid
from datetime import datetime, timedelta, timezone
from fractions import Fraction
from pathlib import Path

import pytest
from conftest import CORPUS_ROOT

from venmora import Edge, EdgeType, Graph, HealthStatus, Node, NodeType

NODE_TYPES = ["Service", "Database", "Pipeline", "Topic", "VectorDb", "Dashboard", "Agent", "ExternalService",
              "Table", "Cache", "Queue"]
EDGE_TYPES = ["Calls", "Produces", "Consumes", "Queries", "Feeds", "DependsOn", "Transforms", "ExportsTo", "Retrieves"]
HEALTH = ["Healthy", "Degraded", "Unhealthy", "Unknown"]
NODE_ID = "67e55044-10b1-426f-9247-bb680e5fe0c8"
PARSE = "Parse error: graph snapshot parse failed: "

# The 27-line example: one Database node "db", criticality 0.9, Healthy, one
# tag, one discovered_via entry, created 2024-05-01 12:00:00.250 UTC.
EXAMPLE = "\n".join(
    " " * spaces + text
    for spaces, text in [
        (0, "{"),
        (2, '"nodes": ['),
        (4, "{"),
        (6, f'"id": "{NODE_ID}",'),
        (6, '"name": "db",'),
        (6, '"node_type": "Database",'),
        (6, '"properties": {'),
        (8, '"criticality": 0.9,'),
        (8, '"health_status": "Healthy",'),
        (8, '"recovery_time_minutes": 15,'),
        (8, '"business_exposure": 0.5,'),
        (8, '"tags": {'),
        (10, '"env": "prod"'),
        (8, "},"),
        (8, '"discovered_via": ['),
        (10, '"terraform-database"'),
        (8, "],"),
        (8, '"confidence": 0.5,'),
        (8, '"owner": null,'),
        (8, '"on_call": null,'),
        (8, '"pagerduty_id": null'),
        (6, "},"),
        (6, '"created_at": "2024-05-01T12:00:00.250Z"'),
        (4, "}"),
        (2, "],"),
        (2, '"edges": []'),
        (0, "}"),
    ]
)


def snapshot_error(text):
    with pytest.raises(RuntimeError) as info:
        Graph.from_json(text)
    return str(info.value)


def position_after(text, marker):
    """Line and column of the last byte of `marker` (bytes, as the reader counts)."""
    data = text.encode()
    end = data.index(marker.encode()) + len(marker.encode())
    before = data[:end]
    return before.count(b"\n") + 1, end - (before.rfind(b"\n") + 1)


# ---- layout


def test_empty_graph_is_four_lines_without_final_newline():
    assert Graph().to_json() == '{\n  "nodes": [],\n  "edges": []\n}'


def test_example_layout_from_any_accepted_form():
    compact = json.dumps(
        {
            "edges": [],
            "nodes": [
                [
                    NODE_ID.upper(),
                    "db",
                    {"Database": None},
                    {
                        "confidence": 0.5,
                        "discovered_via": ["terraform-database"],
                        "tags": {"env": "prod"},
                        "business_exposure": 5e-1,
                        "recovery_time_minutes": 15,
                        "health_status": "Healthy",
                        "criticality": 0.9,
                        "unknown": {"deep": [[{}]]},
                    },
                    "2024-05-01 14:00:00.25+02:00",
                ]
            ],
        }
    )
    text = Graph.from_json(compact).to_json()
    assert text == EXAMPLE
    assert len(text.split("\n")) == 27
    assert Graph.from_json(EXAMPLE).to_json() == EXAMPLE


def test_defaults_of_new_records():
    g = Graph()
    a = g.add_node(Node("a", NodeType.Database))
    e = g.add_edge(Edge(EdgeType.Calls, a, a))
    text = re.sub(r'"created_at": "[^"]*"', '"created_at": "T"', g.to_json())
    assert text == (
        '{\n  "nodes": [\n    {\n'
        f'      "id": "{a}",\n      "name": "a",\n      "node_type": "Database",\n      "properties": {{\n'
        '        "criticality": 0.5,\n        "health_status": "Unknown",\n        "recovery_time_minutes": 15,\n'
        '        "business_exposure": 0.5,\n        "tags": {},\n        "discovered_via": [],\n'
        '        "confidence": 0.5,\n        "owner": null,\n        "on_call": null,\n        "pagerduty_id": null\n'
        '      },\n      "created_at": "T"\n    }\n  ],\n  "edges": [\n    {\n'
        f'      "id": "{e}",\n      "edge_type": "Calls",\n      "source": "{a}",\n      "target": "{a}",\n'
        '      "properties": {\n        "latency_ms": null,\n        "error_rate": null,\n        "throughput": null,\n'
        '        "is_critical": true,\n        "is_async": false,\n        "has_fallback": false,\n'
        '        "has_retry": false,\n        "timeout_ms": null,\n        "confidence": 0.5,\n'
        '        "discovered_via": [],\n        "tags": {}\n      },\n      "created_at": "T"\n    }\n  ]\n}'
    )


@pytest.mark.parametrize(
    "value, text",
    [
        (15.0, "15.0"),
        (0.1, "0.1"),
        (0.7, "0.7"),
        (1 / 3, "0.33333334"),
        (123.25, "123.25"),
        (1e-6, "0.000001"),
        (1e-7, "1e-7"),
        (1.5e-7, "1.5e-7"),
        (1e12, "1000000000000.0"),
        (1e13, "1e+13"),
        (-0.0, "-0.0"),
        (0.0, "0.0"),
        (3.4028234663852886e38, "3.4028235e+38"),
        (1e-45, "1e-45"),
        (math.nan, "null"),
        (math.inf, "null"),
    ],
)
def test_float_forms(value, text):
    g = Graph()
    a = g.add_node(Node("a"))
    e = Edge(EdgeType.Calls, a, a)
    e.latency_ms = value
    g.add_edge(e)
    assert f'        "latency_ms": {text},\n' in g.to_json()


def test_integer_member_has_no_fraction():
    g = Graph()
    n = Node("a")
    n.recovery_time_minutes = 4294967295
    g.add_node(n)
    assert '"recovery_time_minutes": 4294967295,' in g.to_json()


def test_string_escapes():
    g = Graph()
    g.add_node(Node('q"b\\n\nt\t\x01\x1b\x7f/é€😀'))
    assert '"name": "q\\"b\\\\n\\nt\\t\\u0001\\u001b\x7f/é€😀",' in g.to_json()


@pytest.mark.parametrize(
    "given, written",
    [
        ("2024-05-01T12:00:00Z", "2024-05-01T12:00:00Z"),
        ("2024-05-01T12:00:00.250Z", "2024-05-01T12:00:00.250Z"),
        ("2024-05-01T12:00:00.00025Z", "2024-05-01T12:00:00.000250Z"),
        ("2024-05-01T12:00:00.000000250Z", "2024-05-01T12:00:00.000000250Z"),
        ("2024-05-01T12:00:00.1234567899Z", "2024-05-01T12:00:00.123456789Z"),
        ("2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00Z"),
        ("2024-05-01T00:30:00\u221201:00", "2024-05-01T01:30:00Z"),
        ("2024-05-01 12:00:00 utc", "2024-05-01T12:00:00Z"),
        ("2016-12-31T23:59:60.5Z", "2016-12-31T23:59:60.500Z"),
        ("2017-01-01T00:59:60+01:00", "2016-12-31T23:59:60Z"),
        ("0000-01-01T00:00:00+00:01", "-0001-12-31T23:59:00Z"),
        ("9999-12-31T23:59:59-00:01", "+10000-01-01T00:00:59Z"),
        ("+10000-01-01T00:00:59Z", "+10000-01-01T00:00:59Z"),
    ],
)
def test_created_at_forms(given, written):
    text = EXAMPLE.replace("2024-05-01T12:00:00.250Z", given)
    out = Graph.from_json(text).to_json()
    assert f'"created_at": "{written}"' in out
    assert Graph.from_json(out).to_json() == out


# ---- refused texts


def node_text(**replace):
    """The example with some of its values replaced (keys of the example lines)."""
    text = EXAMPLE
    for old, new in replace.items():
        line = next(l for l in text.split("\n") if l.strip().startswith(f'"{old}":'))
        value = line.split(": ", 1)[1].rstrip(",")
        text = text.replace(line, line.replace(value, new, 1), 1)
    return text


SICK = "unknown variant `Sick`, expected one of `Healthy`, `Degraded`, `Unhealthy`, `Unknown`"


@pytest.mark.parametrize(
    "text, detail, line, column",
    [
        ("", "EOF while parsing a value", 1, 0),
        ("{}", "missing field `nodes`", 1, 2),
        ("null", "invalid type: null, expected struct GraphSnapshot", 1, 4),
        ("[[]]", "invalid length 1, expected struct GraphSnapshot with 2 elements", 1, 4),
        ('{"nodes": []}', "missing field `edges`", 1, 13),
        ("\ufeff{}", "expected value", 1, 1),
        ("[[], []]\n[[], []]", "trailing characters", 2, 1),
        ('{"nodes": [], "edges": [], "nodes": []}', "duplicate field `nodes`", 1, 34),
        ('{"nodes": [],\n "edges": 5}', "invalid type: integer `5`, expected a sequence", 2, 11),
        ('{"nodes": [],\n "edges": [{"a": é}]}', "expected value", 2, 18),
        ('{"é": [],\n "x": "\\x"}', "invalid escape", 2, 9),
        ('{"nodes": [], "edges": [], "x": [1,]}', "trailing comma", 1, 36),
        ('{"nodes": [], "edges": [], "x": {"a" 1}}', "expected `:`", 1, 38),
        ('{"nodes": [], "edges": [], "x": [true false]}', "expected `,` or `]`", 1, 39),
        ('{"nodes": [], "edges": [], "x": {"a": 1 "b": 2}}', "expected `,` or `}`", 1, 41),
        ('{"nodes": [], "edges": [], "x": [nul]}', "expected ident", 1, 37),
        ('{"nodes": [], "edges": [], "x": 1.5e}', "invalid number", 1, 37),
        ('{"nodes": [], "edges": [], "x": "\\uDFFF"}', "lone leading surrogate in hex escape", 1, 39),
        ('{"nodes": [], "edges": [], "x": "\\uD800"}', "unexpected end of hex escape", 1, 40),
        ('{"nodes": [], "edges": [], "x": "a\x00"}', "control character (\\u0000-\\u001F) found while parsing a string", 1, 35),
        ('{"nodes": [], "edges": [], "x": {1: 2}}', "key must be a string", 1, 34),
        ('{"nodes": [], "edges": [], "x": "abc', "EOF while parsing a string", 1, 36),
        ('{"nodes": [], "edges": [], "x": [[', "EOF while parsing a list", 1, 34),
        ('{"nodes": [], "edges": [], "x": {"a": {', "EOF while parsing an object", 1, 39),
    ],
)
def test_refused_texts(text, detail, line, column):
    assert snapshot_error(text) == f"{PARSE}{detail} at line {line} column {column}"


@pytest.mark.parametrize(
    "replace, marker, detail",
    [
        ({"health_status": '"Sick"'}, '"Sick"', SICK),
        ({"node_type": "1"}, '"node_type": 1', "expected value"),
        ({"node_type": '{"Database": null, "Table": null}'}, '{"Database": null', "expected value"),
        ({"node_type": '{"Database": 0}'}, '{"Database": 0', "invalid type: integer `0`, expected unit"),
        ({"recovery_time_minutes": "4294967296"}, "4294967296", "invalid value: integer `4294967296`, expected u32"),
        ({"recovery_time_minutes": "-1"}, '"recovery_time_minutes": -1', "invalid value: integer `-1`, expected u32"),
        ({"recovery_time_minutes": "15.0"}, "15.0", "invalid type: floating point `15.0`, expected u32"),
        ({"recovery_time_minutes": "1.5e1"}, "1.5e1", "invalid type: floating point `15.0`, expected u32"),
        ({"recovery_time_minutes": "-0"}, '"recovery_time_minutes": -0', "invalid type: floating point `-0.0`, expected u32"),
        ({"criticality": "1e400"}, "1e400", "number out of range"),
        ({"criticality": '"0.9"'}, '"0.9"', 'invalid type: string "0.9", expected f32'),
        ({"criticality": "{}"}, '"criticality": ', "invalid type: map, expected f32"),
        ({"id": '"URN:UUID:' + NODE_ID + '"'}, NODE_ID + '"', "UUID parsing failed: invalid character: found `U` at 0"),
        ({"id": '"' + NODE_ID[:-1] + '"'}, NODE_ID[:-1] + '"', "UUID parsing failed: invalid group length in group 4: expected 12, found 11"),
        ({"created_at": '"2024-05-01T12:00:00"'}, '12:00:00"', "premature end of input"),
        ({"created_at": '"2024-05-01x12:00:00Z"'}, '12:00:00Z"', "input contains invalid characters"),
        ({"created_at": '"2024-02-30T12:00:00Z"'}, '12:00:00Z"', "no possible date and time matching input"),
        ({"created_at": '"2024-05-01T12:00:00Z!"'}, '12:00:00Z!"', "trailing input"),
        ({"created_at": '"2024-05-01T25:00:00Z"'}, '25:00:00Z"', "input is out of range"),
        ({"name": "null"}, '"name": null', "invalid type: null, expected a string"),
        ({"owner": "[]"}, '"owner": ', "invalid type: sequence, expected a string"),
        ({"properties": "[0.9]"}, '"properties": [0.9]', "invalid length 1, expected struct NodeProperties with 10 elements"),
    ],
)
def test_refused_values(replace, marker, detail):
    if "properties" in replace:
        # The properties object spans lines: replace all of it.
        start = EXAMPLE.index('"properties": {') + len('"properties": ')
        end = EXAMPLE.index("},\n      \"created_at\"") + 1
        text = EXAMPLE[:start] + replace["properties"] + EXAMPLE[end:]
    else:
        text = node_text(**replace)
    line, column = position_after(text, marker)
    assert snapshot_error(text) == f"{PARSE}{detail} at line {line} column {column}"


def test_missing_and_repeated_fields():
    no_tags = EXAMPLE.replace('        "tags": {\n          "env": "prod"\n        },\n', "")
    line, column = position_after(no_tags, '"pagerduty_id": null\n      }')
    assert snapshot_error(no_tags) == f"{PARSE}missing field `tags` at line {line} column {column}"

    twice = EXAMPLE.replace('"owner": null,', '"owner": null, "owner" : null,')
    line, column = position_after(twice, '"owner": null, "owner" ')
    assert snapshot_error(twice) == f"{PARSE}duplicate field `owner` at line {line} column {column}"

    no_optionals = EXAMPLE.replace('        "owner": null,\n        "on_call": null,\n        "pagerduty_id": null\n', "")
    no_optionals = no_optionals.replace('"confidence": 0.5,', '"confidence": 0.5')
    assert Graph.from_json(no_optionals).to_json() == EXAMPLE


@pytest.mark.parametrize("count, ok", [(4, False), (5, True), (6, False)])
def test_node_array_form_length(count, ok):
    values = [json.dumps(NODE_ID), '"db"', '"Database"', json.dumps(json.loads(EXAMPLE)["nodes"][0]["properties"]),
              '"2024-05-01T12:00:00.250Z"', "null"][:count]
    text = '{"nodes": [[' + ", ".join(values) + ']], "edges": []}'
    if ok:
        assert Graph.from_json(text).to_json() == EXAMPLE
        return
    if count == 4:
        detail, (line, column) = "invalid length 4, expected struct Node with 5 elements", position_after(text, "]]")
        column -= 1
    else:
        detail, (line, column) = "trailing characters", position_after(text, "Z\", n")
    assert snapshot_error(text) == f"{PARSE}{detail} at line {line} column {column}"


def array_form(kind, tail):
    """A one-line snapshot holding the record `kind` in array form with `tail`
    after its last value; returns the text and the offset where the tail starts."""
    g = Graph.from_json(EXAMPLE)
    g.add_edge(Edge(EdgeType.Calls, NODE_ID, NODE_ID))
    data = json.loads(g.to_json())
    if kind == "snapshot":
        return "[[], []" + tail + "]", len("[[], []")
    hole = '"@"'
    node, edge = data["nodes"][0], data["edges"][0]
    record = {"node": node, "node properties": node["properties"], "edge": edge,
              "edge properties": edge["properties"]}[kind]
    array = "[" + ", ".join(json.dumps(v) for v in record.values())
    if kind.endswith("properties"):
        (node if kind.startswith("node") else edge)["properties"] = "@"
    else:
        data[kind + "s"][0] = "@"
    text = json.dumps(data)
    start = text.index(hole)
    return text[:start] + array + tail + "]" + text[start + len(hole):], start + len(array)


@pytest.mark.parametrize("kind", ["snapshot", "node", "node properties", "edge", "edge properties"])
@pytest.mark.parametrize(
    "tail, detail, at",
    [(" null", "trailing characters", "n"), ("\n\t[]", "trailing characters", "["), (", null", "trailing characters", "n"),
     (",", "trailing comma", "]"), (" , ", "trailing comma", "]"), ("", None, None)],
)
def test_value_after_last_array_position(kind, tail, detail, at):
    text, start = array_form(kind, tail)
    if detail is None:
        assert Graph.from_json(text).node_count() == (0 if kind == "snapshot" else 1)
        return
    line, column = position_after(text, text[: start + (tail + "]").index(at) + 1])
    assert snapshot_error(text) == f"{PARSE}{detail} at line {line} column {column}"


def test_edge_to_missing_node_is_a_graph_error():
    g = Graph()
    a = g.add_node(Node("a"))
    g.add_edge(Edge(EdgeType.Calls, a, a))
    data = json.loads(g.to_json())
    for key, message in [("source", "Source node not found"), ("target", "Target node not found")]:
        broken = json.loads(json.dumps(data))
        broken["edges"][0][key] = str(uuid.UUID(int=1))
        with pytest.raises(RuntimeError, match=f"^Graph error: {message}$"):
            Graph.from_json(json.dumps(broken))
    data["nodes"] = []
    with pytest.raises(RuntimeError, match="^Graph error: Source node not found$"):
        Graph.from_json(json.dumps(data))


def test_later_records_win():
    data = json.loads(EXAMPLE)
    second = json.loads(json.dumps(data["nodes"][0]))
    second["name"] = "db2"
    data["nodes"].append(second)
    g = Graph.from_json(json.dumps(data))
    assert g.node_count() == 1 and g.get_node(NODE_ID).name == "db2"

    # A repeated tag key keeps its place and takes the later value.
    text = EXAMPLE.replace('"env": "prod"', '"k": "1", "j": "2", "k": "3"')
    assert Graph.from_json(text).get_node(NODE_ID).tags == {"k": "3", "j": "2"}
    assert '"k": "3",\n          "j": "2"\n' in Graph.from_json(text).to_json()


# ---- non-finite floats


def test_non_finite_required_floats_read_back_as_nan():
    g = Graph()
    n = Node("a")
    n.criticality = math.nan
    n.business_exposure = math.nan
    a = g.add_node(n)
    e = Edge(EdgeType.Calls, a, a)
    e.latency_ms = math.inf
    g.add_edge(e)
    text = g.to_json()
    assert '"criticality": null,' in text and '"latency_ms": null,' in text
    back = Graph.from_json(text)
    node = back.get_node(a)
    assert math.isnan(node.criticality) and math.isnan(node.business_exposure)
    assert back.edges()[0].latency_ms is None
    assert back.to_json() == text


@pytest.mark.parametrize(
    "given, written",
    [("1e39", "null"), ("-1e39", "null"), ("3.4028235e38", "3.4028235e+38"), ("3.4028235677973366e38", "null"), ("1e-46", "0.0"),
     ("-1e-400", "-0.0"), ("16777217", "16777216.0"), ("18446744073709551615", "1.8446744e+19"),
     ("-9223372036854775808", "-9.223372e+18"), ("0.30000001192092896", "0.3")],
)
def test_numbers_read_into_f32(given, written):
    out = Graph.from_json(node_text(criticality=given)).to_json()
    assert f'"criticality": {written},' in out


# ---- round trips


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def random_text(rng):
    alphabet = ['a', 'Z', '"', '\\', '\n', '\t', '\x01', '\x1f', '/', '\x7f', 'é', '€', '😀', ' ', '{', ']', '\x00']
    return "".join(rng.choice(alphabet) for _ in range(rng.randrange(8)))


def test_round_trip_through_python_api():
    rng = random.Random(11)
    for _ in range(20):
        g = Graph()
        ids = []
        for _ in range(rng.randrange(30)):
            n = Node(random_text(rng), getattr(NodeType, rng.choice(NODE_TYPES)))
            n.criticality = rng.random()
            n.business_exposure = rng.random()
            n.health_status = getattr(HealthStatus, rng.choice(HEALTH))
            n.recovery_time_minutes = rng.randrange(2**32)
            if rng.random() < 0.5:
                n.owner = random_text(rng)
            for _ in range(rng.randrange(3)):
                n.add_tag(random_text(rng), random_text(rng))
            ids.append(g.add_node(n))
        for _ in range(rng.randrange(60) if ids else 0):
            e = Edge(getattr(EdgeType, rng.choice(EDGE_TYPES)), rng.choice(ids), rng.choice(ids))
            e.is_critical = rng.random() < 0.5
            if rng.random() < 0.5:
                e.latency_ms = rng.uniform(-1e30, 1e30)
            if rng.random() < 0.5:
                e.error_rate = rng.random()
            g.add_edge(e)
        text = g.to_json()
        back = Graph.from_json(text)
        assert back.to_json() == text
        for a, b in zip(g.nodes(), back.nodes()):
            assert (a.id, a.name, a.node_type, a.criticality, a.business_exposure, a.health_status,
                    a.recovery_time_minutes, a.owner, a.tags) == (
                    b.id, b.name, b.node_type, b.criticality, b.business_exposure, b.health_status,
                    b.recovery_time_minutes, b.owner, b.tags)
        for a, b in zip(g.edges(), back.edges()):
            assert (a.id, a.edge_type, a.source, a.target, a.is_critical, a.latency_ms, a.error_rate) == (
                    b.id, b.edge_type, b.source, b.target, b.is_critical, b.latency_ms, b.error_rate)


# An independent model of the writer, for snapshots generated in every form
# the reader accepts.


def nearest_f32(q):
    """The 32-bit float nearest to the rational q (ties to even), as a float."""
    if q == 0:
        return 0.0
    sign, q = (-1.0 if q < 0 else 1.0), abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    if Fraction(2) ** e > q:
        e -= 1
    e = max(e, -126)
    scale = Fraction(2) ** (23 - e)
    m = q * scale
    whole = m.numerator // m.denominator
    rest = m - whole
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2):
        whole += 1
    value = Fraction(whole) / scale
    if value >= Fraction(2) ** 128 - Fraction(2) ** 103:
        return sign * math.inf
    return sign * float(value)


def model_f32(x):
    if x is None or not math.isfinite(x):
        return "null"
    if x == 0:
        return "-0.0" if math.copysign(1, x) < 0 else "0.0"
    sign, exact = ("-" if x < 0 else ""), Fraction(abs(x))
    for n in range(1, 10):
        e = len(str(int(exact))) - 1 if exact >= 1 else -len(str(int(1 / exact)))
        while exact >= Fraction(10) ** (e + 1):
            e += 1
        while exact < Fraction(10) ** e:
            e -= 1
        unit = Fraction(10) ** (e - n + 1)
        base = round(exact / unit)
        fits = [d for d in (base - 1, base, base + 1) if d > 0 and nearest_f32(d * unit) == abs(x)]
        if fits:
            d = min(fits, key=lambda d: (abs(d * unit - exact), d % 2))  # a tie goes to the even digit
            digits, exp = str(d), e + len(str(d)) - n
            digits = digits.rstrip("0") or "0"
            break
    k = len(digits)
    if -6 <= exp <= 12:
        if exp >= k - 1:
            body = digits + "0" * (exp + 1 - k) + ".0"
        elif exp >= 0:
            body = digits[: exp + 1] + "." + digits[exp + 1 :]
        else:
            body = "0." + "0" * (-exp - 1) + digits
    else:
        body = digits[0] + ("." + digits[1:] if k > 1 else "") + "e" + ("-" if exp < 0 else "+") + str(abs(exp))
    return sign + body


def model_string(s):
    out = []
    for ch in s:
        c = ord(ch)
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch in "\b\t\n\f\r":
            out.append({"\b": "\\b", "\t": "\\t", "\n": "\\n", "\f": "\\f", "\r": "\\r"}[ch])
        elif c < 0x20:
            out.append(f"\\u{c:04x}")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def model_time(seconds, nanos):
    t = datetime(1970, 1, 1, tzinfo=timezone.utc) + timedelta(seconds=seconds)
    leap = nanos >= 10**9
    sub = nanos - 10**9 if leap else nanos
    text = f"{t.year:04d}-{t.month:02d}-{t.day:02d}T{t.hour:02d}:{t.minute:02d}:{t.second + leap:02d}"
    if sub:
        text += "." + (f"{sub // 10**6:03d}" if sub % 10**6 == 0 else f"{sub // 1000:06d}" if sub % 1000 == 0 else f"{sub:09d}")
    return text + "Z"


def model_value(v, level):
    """Lays out a model value the way the writer does."""
    pad, inner = "  " * level, "  " * (level + 1)
    if isinstance(v, dict):
        if not v:
            return "{}"
        return "{\n" + ",\n".join(f"{inner}{model_string(k)}: {model_value(x, level + 1)}" for k, x in v.items()) + f"\n{pad}}}"
    if isinstance(v, list):
        if not v:
            return "[]"
        return "[\n" + ",\n".join(inner + model_value(x, level + 1) for x in v) + f"\n{pad}]"
    if isinstance(v, Raw):
        return v.text
    if isinstance(v, str):
        return model_string(v)
    if v is None:
        return "null"
    if isinstance(v, bool):
        return "true" if v else "false"
    return str(v)


class Raw:
    def __init__(self, text):
        self.text = text


class SnapshotGenerator:
    """Random snapshots in varied accepted forms, with the writer's expected output."""

    def __init__(self, seed):
        self.rng = random.Random(seed)

    def id_spelling(self, u):
        r = self.rng.randrange(5)
        return [str(u), str(u).upper(), u.hex, "{" + str(u) + "}", "urn:uuid:" + str(u)][r]

    def float_value(self):
        """(input text, f32 value read)."""
        rng = self.rng
        r = rng.randrange(4)
        if r == 0:
            x = struct.unpack("f", struct.pack("I", rng.getrandbits(32)))[0]
            while not math.isfinite(x):
                x = struct.unpack("f", struct.pack("I", rng.getrandbits(32)))[0]
            return repr(x), x
        if r == 1:
            i = rng.randrange(-(2**63), 2**64)
            return str(i), nearest_f32(Fraction(i))
        text = f"{rng.uniform(-1, 1) * 10 ** rng.randrange(-50, 50):.{rng.randrange(1, 20)}{rng.choice('eE')}}"
        return text, nearest_f32(Fraction(float(text)))

    def time_value(self):
        rng = self.rng
        lo = int(datetime(2, 1, 1, tzinfo=timezone.utc).timestamp())
        hi = int(datetime(9998, 1, 1, tzinfo=timezone.utc).timestamp())
        seconds, nanos = rng.randrange(lo, hi), rng.choice([0, rng.randrange(1000) * 10**6, rng.randrange(10**9)])
        leap = rng.random() < 0.1
        if leap:
            seconds -= seconds % 60 - 59
        offset = rng.randrange(-(23 * 60 + 59), 23 * 60 + 60)
        local = datetime(1970, 1, 1) + timedelta(seconds=seconds + offset * 60)
        sec = local.second + leap
        frac = "" if nanos == 0 and rng.random() < 0.5 else "." + f"{nanos:09d}" + "".join(rng.choice("0123456789") for _ in range(rng.randrange(3)))
        if offset == 0 and rng.random() < 0.5:
            zone = rng.choice(["Z", "z", "UTC", "utc"])
        else:
            sign = "-" if offset < 0 else "+"
            if sign == "-" and rng.random() < 0.3:
                sign = "\u2212"
            h, m = divmod(abs(offset), 60)
            zone = f"{sign}{h:02d}{rng.choice([':', ''])}{m:02d}"
        date = f"{local.year:04d}-{local.month:02d}-{local.day:02d}"
        text = date + rng.choice("Tt ") + f"{local.hour:02d}:{local.minute:02d}:{sec:02d}" + frac + zone
        return text, model_time(seconds, nanos + (10**9 if leap else 0))

    def unknown(self, depth=0):
        rng = self.rng
        r = rng.randrange(6 if depth < 3 else 4)
        if r == 0:
            return None
        if r == 1:
            return rng.random() < 0.5
        if r == 2:
            return rng.uniform(-1e300, 1e300)
        if r == 3:
            return random_text(rng)
        if r == 4:
            return [self.unknown(depth + 1) for _ in range(rng.randrange(3))]
        return {random_text(rng): self.unknown(depth + 1) for _ in range(rng.randrange(3))}

    def record(self, fields, optional=()):
        """fields: [(key, input text or None for absent)]; object or array form."""
        rng = self.rng
        if rng.random() < 0.2:
            return "[" + ", ".join("null" if t is None else t for _, t in fields) + "]"
        members = [(k, t) for k, t in fields if t is not None or (k in optional and rng.random() < 0.5)]
        members = [(k, "null" if t is None else t) for k, t in members]
        for _ in range(rng.randrange(3)):
            members.append((random_text(rng) + "?", json.dumps(self.unknown())))
        rng.shuffle(members)
        ws = rng.choice(["", " ", "\n  ", "\t\r\n"])
        return "{" + ws + ("," + ws).join(f"{json.dumps(k, ensure_ascii=rng.random() < 0.5)}{ws}:{ws}{t}" for k, t in members) + ws + "}"

    def enum(self, name):
        return json.dumps(name) if self.rng.random() < 0.7 else json.dumps({name: None})

    def text(self, s):
        return json.dumps(s, ensure_ascii=self.rng.random() < 0.5)

    def text_list(self):
        items = [random_text(self.rng) for _ in range(self.rng.randrange(3))]
        return "[" + ", ".join(self.text(s) for s in items) + "]", items

    def tags(self):
        pairs = [(random_text(self.rng), random_text(self.rng)) for _ in range(self.rng.randrange(4))]
        if pairs and self.rng.random() < 0.3:
            pairs.append((pairs[0][0], "later"))
        model = {}
        for k, v in pairs:
            model[k] = v
        return "{" + ", ".join(f"{self.text(k)}: {self.text(v)}" for k, v in pairs) + "}", model

    def optional_text(self):
        if self.rng.random() < 0.5:
            return None, None
        s = random_text(self.rng)
        return self.text(s), s

    def node(self, u):
        rng = self.rng
        name = random_text(rng)
        crit, crit_v = self.float_value()
        expo, expo_v = self.float_value()
        conf, conf_v = self.float_value()
        tags, tags_m = self.tags()
        via, via_m = self.text_list()
        opts = [self.optional_text() for _ in range(3)]
        time_text, time_m = self.time_value()
        health = rng.choice(HEALTH)
        ntype = rng.choice(NODE_TYPES)
        minutes = rng.randrange(2**32)
        props = self.record(
            [("criticality", crit), ("health_status", self.enum(health)), ("recovery_time_minutes", str(minutes)),
             ("business_exposure", expo), ("tags", tags), ("discovered_via", via), ("confidence", conf),
             ("owner", opts[0][0]), ("on_call", opts[1][0]), ("pagerduty_id", opts[2][0])],
            optional=("owner", "on_call", "pagerduty_id"),
        )
        text = self.record([("id", json.dumps(self.id_spelling(u))), ("name", self.text(name)),
                            ("node_type", self.enum(ntype)), ("properties", props), ("created_at", json.dumps(time_text))])
        model = {"id": str(u), "name": name, "node_type": ntype, "properties": {
            "criticality": Raw(model_f32(crit_v)), "health_status": health, "recovery_time_minutes": minutes,
            "business_exposure": Raw(model_f32(expo_v)), "tags": tags_m, "discovered_via": via_m,
            "confidence": Raw(model_f32(conf_v)), "owner": opts[0][1], "on_call": opts[1][1],
            "pagerduty_id": opts[2][1]}, "created_at": time_m}
        return text, model

    def edge(self, u, source, target):
        rng = self.rng
        floats = [self.float_value() if rng.random() < 0.6 else (None, None) for _ in range(4)]
        flags = [rng.random() < 0.5 for _ in range(4)]
        conf, conf_v = self.float_value()
        via, via_m = self.text_list()
        tags, tags_m = self.tags()
        time_text, time_m = self.time_value()
        etype = rng.choice(EDGE_TYPES)
        props = self.record(
            [("latency_ms", floats[0][0]), ("error_rate", floats[1][0]), ("throughput", floats[2][0]),
             ("is_critical", json.dumps(flags[0])), ("is_async", json.dumps(flags[1])),
             ("has_fallback", json.dumps(flags[2])), ("has_retry", json.dumps(flags[3])),
             ("timeout_ms", floats[3][0]), ("confidence", conf), ("discovered_via", via), ("tags", tags)],
            optional=("latency_ms", "error_rate", "throughput", "timeout_ms"),
        )
        text = self.record([("id", json.dumps(self.id_spelling(u))), ("edge_type", self.enum(etype)),
                            ("source", json.dumps(self.id_spelling(source))),
                            ("target", json.dumps(self.id_spelling(target))), ("properties", props),
                            ("created_at", json.dumps(time_text))])
        opt = [Raw(model_f32(v)) if v is not None else None for _, v in floats]
        model = {"id": str(u), "edge_type": etype, "source": str(source), "target": str(target), "properties": {
            "latency_ms": opt[0], "error_rate": opt[1], "throughput": opt[2], "is_critical": flags[0],
            "is_async": flags[1], "has_fallback": flags[2], "has_retry": flags[3], "timeout_ms": opt[3],
            "confidence": Raw(model_f32(conf_v)), "discovered_via": via_m, "tags": tags_m}, "created_at": time_m}
        return text, model

    def snapshot(self):
        rng = self.rng
        ids = [uuid.UUID(int=rng.getrandbits(128)) for _ in range(rng.randrange(1, 12))]
        node_ids = ids + [rng.choice(ids) for _ in range(rng.randrange(3))]  # some repeated
        nodes, node_models = [], {}
        for u in node_ids:
            t, m = self.node(u)
            nodes.append(t)
            node_models[str(u)] = m
        edge_ids = [uuid.UUID(int=rng.getrandbits(128)) for _ in range(rng.randrange(15))]
        edge_ids += [rng.choice(edge_ids) for _ in range(rng.randrange(3))] if edge_ids else []
        edges, edge_models = [], {}
        for u in edge_ids:
            t, m = self.edge(u, rng.choice(ids), rng.choice(ids))
            edges.append(t)
            edge_models[str(u)] = m
        text = self.record([("nodes", "[" + ", ".join(nodes) + "]"), ("edges", "[" + ", ".join(edges) + "]")])
        expected = model_value({"nodes": list(node_models.values()), "edges": list(edge_models.values())}, 0)
        return text, expected


@pytest.mark.parametrize("seed", range(40))
def test_generated_snapshots_match_the_model(seed):
    text, expected = SnapshotGenerator(seed).snapshot()
    out = Graph.from_json(text).to_json()
    assert out == expected
    assert Graph.from_json(out).to_json() == out


def test_model_float_forms_agree_on_random_bits():
    rng = random.Random(5)
    g = Graph()
    a = g.add_node(Node("a"))
    values = []
    for _ in range(3000):
        x = struct.unpack("f", struct.pack("I", rng.getrandbits(32)))[0]
        e = Edge(EdgeType.Calls, a, a)
        e.latency_ms = x
        g.add_edge(e)
        values.append(x)
    written = [l.split(": ")[1].rstrip(",") for l in g.to_json().split("\n") if '"latency_ms"' in l]
    assert written == [model_f32(x) for x in values]


# ---- JSON syntax conformance: each case as the value of an unknown member


def corpus_cases():
    folder = CORPUS_ROOT / "json-test-suite" / "test_parsing"
    if not folder.is_dir():
        return [pytest.param(None, None, marks=pytest.mark.skip(reason=f"no corpus at {folder}"))]
    cases = []
    for path in sorted(folder.glob("[yn]_*.json")):
        try:
            content = path.read_bytes().decode("utf-8")
        except UnicodeDecodeError:
            cases.append(pytest.param(path.name, None, marks=pytest.mark.skip(reason="not UTF-8"), id=path.name))
            continue
        cases.append(pytest.param(path.name, content, id=path.name))
    return cases


@pytest.mark.parametrize("name, content", corpus_cases())
def test_json_conformance(name, content):
    text = '{"nodes":[],"edges":[],"x": ' + content + "}"
    if name.startswith("y_"):
        assert Graph.from_json(text).node_count() == 0
    else:
        with pytest.raises(RuntimeError, match="^" + PARSE.replace("(", r"\(")):
            Graph.from_json(text)
