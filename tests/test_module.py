"""Module start-up, class registration and the shape of the classes."""

import importlib
import struct
import sys

import pytest

import venmora
import venmora._core as core

CLASS_ORDER = [
    "NodeType", "EdgeType", "HealthStatus", "FailureType", "Node", "Edge", "Graph",
    "OstrellResult", "CriticalityScore", "SimulationResult",
    "OstrellAnalyzer", "CriticalityScorer", "Simulator", "TerraformDiscoverer",
]


def test_version_and_all():
    assert core.__version__ == "0.3.0"
    assert venmora.__version__ == "0.3.0"
    assert core.__all__ == ["__version__"] + CLASS_ORDER
    assert core.__doc__ == ""


def test_reimport_gives_the_same_module():
    first = sys.modules["venmora._core"]
    del sys.modules["venmora._core"]
    try:
        again = importlib.import_module("venmora._core")
        assert again is first
    finally:
        sys.modules["venmora._core"] = first


def defined_dynamic_symbols(path):
    """Names of the global, weak and unique symbols that an ELF64 little-endian file's
    dynamic symbol table defines, read without nm or readelf."""
    data = open(path, "rb").read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        pytest.skip("not a 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    SHT_DYNSYM, SHN_UNDEF = 11, 0
    exported = {1, 2, 10}  # STB_GLOBAL, STB_WEAK, STB_GNU_UNIQUE
    names = set()
    for _, sh_type, _, _, offset, size, link, _, _, entsize in sections:
        if sh_type != SHT_DYNSYM:
            continue
        strtab = sections[link][4]
        for pos in range(offset, offset + size, entsize):
            st_name, st_info, _, st_shndx = struct.unpack_from("<IBBH", data, pos)
            if st_shndx != SHN_UNDEF and st_info >> 4 in exported:
                names.add(data[strtab + st_name:data.index(b"\0", strtab + st_name)].decode())
    return names


def test_only_the_entry_point_is_exported():
    assert defined_dynamic_symbols(core.__file__) == {"PyInit__core"}


def test_second_interpreter_is_refused(tmp_path):
    testcapi = pytest.importorskip("_testcapi")
    out = tmp_path / "result.txt"
    code = (
        "try:\n"
        "    import venmora._core\n"
        f"    open({str(out)!r}, 'w').write('imported')\n"
        "except ImportError as e:\n"
        f"    open({str(out)!r}, 'w').write(str(e))\n"
    )
    testcapi.run_in_subinterp(code)
    assert out.read_text().startswith("PyO3 modules do not yet support subinterpreters, see ")


@pytest.mark.parametrize("name", CLASS_ORDER)
def test_class_names_and_flags(name):
    cls = getattr(core, name)
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == name
    assert cls.__base__ is object
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize(
    "name, signature, doc",
    [
        ("Graph", "()", ""),
        ("Node", "(name, node_type=...)", ""),
        ("Edge", "(edge_type, source, target)", ""),
        ("OstrellResult", None, None),
        ("NodeType", None, None),
        ("Simulator", None, None),
    ],
)
def test_text_signatures_and_docs(name, signature, doc):
    cls = getattr(core, name)
    assert cls.__text_signature__ == signature
    assert cls.__doc__ == doc


def test_discoverer_doc_describes_it():
    doc = core.TerraformDiscoverer.__doc__
    assert core.TerraformDiscoverer.__text_signature__ == "(path=..., backend=None)"
    assert "Terraform" in doc and "HCL" in doc


@pytest.mark.parametrize(
    "name",
    ["NodeType", "EdgeType", "HealthStatus", "FailureType", "OstrellResult", "CriticalityScore",
     "SimulationResult", "OstrellAnalyzer", "CriticalityScorer", "Simulator"],
)
def test_classes_without_constructor(name):
    cls = getattr(core, name)
    for args in [(), (0,), ("x", 1)]:
        with pytest.raises(TypeError) as exc:
            cls(*args)
        assert str(exc.value) == f"No constructor defined for {name}"


def test_hashing_and_instance_dicts():
    with pytest.raises(TypeError):
        hash(core.NodeType.Service)
    g = core.Graph()
    assert hash(g) == hash(g)
    with pytest.raises(AttributeError):
        g.anything = 1
    node = core.Node("x")
    with pytest.raises(AttributeError):
        node.colour = "red"
    assert not hasattr(node, "__dict__")
