"""Terraform discovery: classification, references, the walk, and the errors a
caller sees, plus the real corpus."""

import os
import re
import struct
import subprocess
import sys
from pathlib import Path

import pytest
from conftest import CORPUS_ROOT

from venmora import EdgeType, NodeType, TerraformDiscoverer

CORPUS = CORPUS_ROOT


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def discover(root):
    return TerraformDiscoverer(str(root)).discover()


def write(root, rel, text, mode="w"):
    path = Path(root) / rel
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(text, bytes):
        path.write_bytes(text)
    else:
        path.write_text(text)
    return path


def by_name(graph):
    return {n.name: n for n in graph.nodes()}


def targets(graph, name):
    node = by_name(graph)[name]
    return sorted(graph.get_node(t).name for t in graph.neighbors(node.id))


@pytest.mark.parametrize(
    "rtype, node_type, criticality, label",
    [
        ("aws_db_instance", NodeType.Database, 0.95, "terraform-database"),
        ("aws_dynamodb_table", NodeType.Database, 0.95, "terraform-database"),
        ("aws_rds_cluster", NodeType.Database, 0.95, "terraform-database"),
        ("aws_elasticache_cluster", NodeType.Cache, 0.8, "terraform-cache"),
        ("google_redis_instance", NodeType.Cache, 0.8, "terraform-cache"),
        ("aws_sqs_queue", NodeType.Queue, 0.7, "terraform-queue"),
        ("aws_sns_topic", NodeType.Queue, 0.7, "terraform-queue"),
        ("aws_mq_broker", NodeType.Queue, 0.7, "terraform-queue"),
        ("aws_s3_bucket", NodeType.Table, 0.6, "terraform-storage"),
        ("aws_route_table", NodeType.Table, 0.6, "terraform-storage"),
        ("aws_lambda_function", NodeType.Service, 0.7, "terraform-service"),
        ("aws_alb", NodeType.Service, 0.7, "terraform-service"),
        ("aws_eks_cluster", NodeType.Service, 0.7, "terraform-service"),
        ("aws_iam_role", NodeType.Service, 0.5, "terraform-resource"),
        ("AWS_DB_INSTANCE", NodeType.Service, 0.5, "terraform-resource"),
    ],
)
def test_classification(tmp_path, rtype, node_type, criticality, label):
    write(tmp_path, "main.tf", f'resource "{rtype}" "main" {{}}\n')
    g = discover(tmp_path)
    (node,) = g.nodes()
    assert node.name == "main"
    assert node.node_type == node_type
    assert node.criticality == f32(criticality)
    snapshot = g.to_json()
    assert f'"discovered_via": [\n          "{label}"\n        ]' in snapshot


@pytest.mark.parametrize(
    "value, expected",
    [
        ("aws_subnet.main.id", ["main"]),
        ('"${aws_subnet.main.id}"', ["main"]),
        ('"plain aws_subnet.main text"', ["main"]),
        ("aws_instance.web_2.id", ["web_2"]),
        ("aws_instance.web-2", ["web"]),
        ("data.aws_subnet.main.id", ["main"]),
        ("my_aws_subnet.main", []),
        ('"xaws_subnet.main aws_subnet.main"', ["main"]),
        ("[aws_instance.web.id, aws_subnet.main.id, aws_instance.web.arn]", ["main", "web"]),
        ('{ a = aws_instance.web[0].id, b = aws_instance.web_2[*].id }', ["web", "web_2"]),
        ("var.enabled ? aws_subnet.main.id : null", ["main"]),
        ("[for s in aws_subnet.main : s.id]", ["main"]),
        ('<<EOT\nuses aws_instance.web\nEOT\n', ["web"]),
        ("lookup(var.m, \"aws_subnet.main\", 1)", ["main"]),
        ("aws_subnet.mainly", []),
        ('"é aws_subnet.main"', ["main"]),
    ],
)
def test_references_are_whole_words(tmp_path, value, expected):
    write(
        tmp_path,
        "main.tf",
        'resource "aws_instance" "web" {}\n'
        'resource "aws_instance" "web_2" {}\n'
        'resource "aws_subnet" "main" {}\n'
        f'resource "aws_security_group" "probe" {{\n  v = {value}\n}}\n',
    )
    g = discover(tmp_path)
    assert targets(g, "probe") == expected
    for edge in g.edges():
        assert edge.edge_type == EdgeType.DependsOn and edge.is_critical


def test_what_is_not_a_value_never_counts(tmp_path):
    write(
        tmp_path,
        "main.tf",
        'resource "aws_subnet" "main" {}\n'
        'resource "aws_instance" "probe" {\n'
        "  # aws_subnet.main in a comment\n"
        "  /* aws_subnet.main */\n"
        '  dynamic "aws_subnet.main" {\n'
        "    content {}\n"
        "  }\n"
        "}\n"
        'resource "aws_instance" "nested" {\n'
        "  lifecycle {\n"
        "    provisioner {\n"
        "      depends = [aws_subnet.main]\n"
        "    }\n"
        "  }\n"
        "}\n",
    )
    g = discover(tmp_path)
    assert targets(g, "probe") == []
    assert targets(g, "nested") == ["main"]


def test_edges_follow_record_and_address_order(tmp_path):
    write(
        tmp_path,
        "main.tf",
        'resource "aws_instance" "web" {\n'
        "  a = aws_subnet.main.id\n"
        "  b = aws_subnet.main.arn\n"
        "  c = aws_vpc.core.id\n"
        "  d = aws_instance.web.id\n"
        "  e = aws_security_group.sg.id\n"
        "}\n"
        'resource "aws_subnet" "main" { vpc = aws_vpc.core.id }\n'
        'resource "aws_vpc" "core" {}\n'
        'resource "aws_security_group" "sg" {}\n',
    )
    g = discover(tmp_path)
    web = by_name(g)["web"]
    # Added in ascending address order, so the newest (last address) comes first.
    assert [g.get_node(t).name for t in g.neighbors(web.id)] == ["core", "main", "sg"]
    assert g.edge_count() == 4


def test_repeated_address_attaches_to_the_last_block(tmp_path):
    write(tmp_path, "a/one.tf", 'resource "aws_s3_bucket" "logs" { x = aws_kms_key.k.arn }\n')
    write(tmp_path, "a/two.tf", 'resource "aws_s3_bucket" "logs" { y = aws_kms_key.k.id }\n')
    write(tmp_path, "b.tf", 'resource "aws_kms_key" "k" {}\nresource "aws_instance" "i" { b = aws_s3_bucket.logs.id }\n')
    g = discover(tmp_path)
    logs = [n for n in g.nodes() if n.name == "logs"]
    assert len(logs) == 2
    degrees = sorted(len(g.neighbors(n.id)) + len(g.predecessors(n.id)) for n in logs)
    assert degrees == [0, 3]  # two parallel edges to k, one from i


def test_blocks_that_make_no_node(tmp_path):
    write(
        tmp_path,
        "main.tf",
        'resource "aws_instance" {}\n'
        'resource "aws_instance" "a" "b" {}\n'
        'data "aws_ami" "ubuntu" {}\n'
        'module "vpc" { source = "./vpc" }\n'
        'variable "x" {}\n'
        "locals { y = 1 }\n"
        'outer "x" {\n  resource "aws_instance" "nested" {}\n}\n',
    )
    assert discover(tmp_path).node_count() == 0


def test_node_names_from_dotted_labels(tmp_path):
    write(tmp_path, "main.tf", 'resource "x.y" "z" {}\nresource "t" "a.b" {}\nresource "" "" {}\n')
    assert sorted(n.name for n in discover(tmp_path).nodes()) == ["", "a", "y"]


def test_walk_selects_tf_files_everywhere(tmp_path):
    write(tmp_path, "main.TF", 'resource "a" "upper" {}\n')
    write(tmp_path, "vars.tf.json", "{}")
    write(tmp_path, "x.tfvars", 'resource "a" "tfvars" {}\n')
    write(tmp_path, ".tf", 'resource "a" "dotfile" {}\n')
    write(tmp_path, "..tf", 'resource "a" "dotdot" {}\n')
    write(tmp_path, "a.b.tf", 'resource "a" "ab" {}\n')
    write(tmp_path, ".terraform/modules/m/main.tf", 'resource "a" "hidden" {}\n')
    write(tmp_path, "deep/er/still/main.tf", 'resource "a" "deep" {}\n')
    assert sorted(n.name for n in discover(tmp_path).nodes()) == ["ab", "deep", "dotdot", "hidden"]


def test_roots_that_are_not_directories(tmp_path):
    assert discover(tmp_path / "missing").node_count() == 0
    assert TerraformDiscoverer("a\0b").discover().node_count() == 0
    f = write(tmp_path, "only.tf", 'resource "a" "single" {}\n')
    write(tmp_path, "other.tf", 'resource "a" "other" {}\n')
    assert [n.name for n in discover(f).nodes()] == ["single"]
    (tmp_path / "empty").mkdir()
    assert discover(tmp_path / "empty").node_count() == 0


def test_symbolic_links(tmp_path):
    real = tmp_path / "real"
    write(real, "inside.tf", 'resource "a" "inside" {}\n')
    root = tmp_path / "root"
    root.mkdir()
    (root / "linked_dir").symlink_to(real, target_is_directory=True)
    (root / "linked.tf").symlink_to(real / "inside.tf")
    assert [n.name for n in discover(root).nodes()] == ["inside"]  # through the file link only
    link_root = tmp_path / "link_root"
    link_root.symlink_to(real, target_is_directory=True)
    assert [n.name for n in discover(link_root).nodes()] == ["inside"]


def build_chain(root, names, files):
    """Nested folders root/names[0]/names[1]/...; files(level) gives the (name, text)
    pairs to write at each level (0 = root). Built through folder descriptors, since
    the deepest paths pass the system's path limit. Existing folders are reused."""
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for level in range(len(names) + 1):
            for name, text in files(level):
                f = os.open(name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
                os.write(f, text.encode())
                os.close(f)
            if level < len(names):
                try:
                    os.mkdir(names[level], dir_fd=fd)
                except FileExistsError:
                    pass
                child = os.open(names[level], os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = child
    finally:
        os.close(fd)


def test_paths_past_the_system_limit(tmp_path):
    names = [f"{level:02d}" + "d" * 198 for level in range(24)]
    build_chain(tmp_path, names, lambda level: [(f"l{level}.tf", f'resource "a" "n{level}" {{}}\n')])
    assert sorted(n.name for n in discover(tmp_path).nodes()) == sorted(f"n{level}" for level in range(25))

    # Messages show the whole path, however long.
    build_chain(tmp_path / names[0], names[1:], lambda level: [("zz.tf", "x = = 1\n")] if level == 23 else [])
    with pytest.raises(RuntimeError) as exc:
        discover(tmp_path)
    expected = str(tmp_path) + "".join("/" + n for n in names) + "/zz.tf"
    assert len(expected) > 4096
    assert str(exc.value).startswith(f"Parse error: Failed to parse HCL in {expected}: ")


def test_deep_tree_under_a_low_descriptor_limit(tmp_path):
    # 2,000 levels, files at every hundredth: far more folders than descriptors,
    # and every folder must be reached again on the way back up.
    depth = 2000
    script = (
        "import resource, sys\n"
        "from venmora import TerraformDiscoverer\n"
        "resource.setrlimit(resource.RLIMIT_NOFILE, (12, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))\n"
        "print(sorted(n.name for n in TerraformDiscoverer(sys.argv[1]).discover().nodes()))\n"
    )
    try:
        build_chain(
            tmp_path,
            ["dd"] * depth,
            lambda level: [(f"a{level}.tf", f'resource "a" "a{level}" {{}}\n'),
                           (f"z{level}.tf", f'resource "a" "z{level}" {{}}\n')] if level % 100 == 0 else [],
        )
        out = subprocess.run([sys.executable, "-c", script, str(tmp_path)], capture_output=True, text=True, timeout=60)
    finally:
        # Too deep for the recursive removal of temporary folders: lift each
        # level up to the top first.
        level = tmp_path / "dd"
        for k in range(depth):
            if not (level / "dd").is_dir():
                break
            os.rename(level / "dd", tmp_path / f"lifted{k}")
            level = tmp_path / f"lifted{k}"
    assert out.returncode == 0, out.stderr
    expected = sorted(f"{p}{level}" for level in range(0, depth + 1, 100) for p in "az")
    assert out.stdout.strip() == repr(expected)


def test_folder_swapped_for_a_link_is_not_entered(tmp_path):
    # While the walk waits on a FIFO, a writer process swaps every folder listed
    # after it for a link to a folder outside the root.
    outside = tmp_path / "outside"
    write(outside, "secret.tf", 'resource "a" "secret" {}\n')
    root = tmp_path / "root"
    root.mkdir()
    os.mkfifo(root / "pipe.tf")
    later = []
    for i in range(64):
        (root / f"d{i}").mkdir()
        write(root / f"d{i}", "inside.tf", f'resource "a" "inside{i}" {{}}\n')
        listing = os.listdir(root)
        later = [n for n in listing[listing.index("pipe.tf") + 1:] if n.startswith("d")]
        if later:
            break
    if not later:
        pytest.skip("no folder is listed after the FIFO")
    fd = os.open(root / "pipe.tf", os.O_RDWR)
    script = (
        "import os, sys, time\n"
        "fd, root, outside, *names = sys.argv[1:]\n"
        "time.sleep(0.3)\n"
        "for n in names:\n"
        "    os.rename(os.path.join(root, n), os.path.join(root, n + '.moved'))\n"
        "    os.symlink(outside, os.path.join(root, n))\n"
    )
    writer = subprocess.Popen([sys.executable, "-c", script, str(fd), str(root), str(outside), *later], pass_fds=(fd,))
    os.close(fd)
    try:
        names = [n.name for n in discover(root).nodes()]
    finally:
        writer.wait(timeout=10)
    assert all(os.path.islink(root / n) for n in later)
    assert "secret" not in names
    assert not {f"inside{n[1:]}" for n in later} & set(names)


def test_fifo_named_tf_does_not_hang(tmp_path):
    os.mkfifo(tmp_path / "pipe.tf")
    write(tmp_path, "main.tf", 'resource "a" "b" {}\n')
    assert discover(tmp_path).node_count() == 1


def test_fifo_named_tf_is_read_until_its_writer_closes(tmp_path):
    # The writer holds the FIFO open before the discovery starts and writes only
    # later, in two pieces; a process, since discover() holds the interpreter lock.
    fifo = tmp_path / "pipe.tf"
    os.mkfifo(fifo)
    write(tmp_path, "main.tf", 'resource "a" "b" {}\n')
    fd = os.open(fifo, os.O_RDWR)
    script = (
        "import os, sys, time\n"
        "fd = int(sys.argv[1])\n"
        "time.sleep(0.3)\n"
        "os.write(fd, b'resource \"a\" \"late\" {}\\n')\n"
        "time.sleep(0.1)\n"
        "os.write(fd, b'resource \"a\" \"later\" {}\\n')\n"
    )
    writer = subprocess.Popen([sys.executable, "-c", script, str(fd)], pass_fds=(fd,))
    os.close(fd)
    try:
        names = sorted(n.name for n in discover(tmp_path).nodes())
    finally:
        writer.wait(timeout=10)
    assert names == ["b", "late", "later"]


@pytest.mark.parametrize(
    "setup, message",
    [
        (lambda d: (d / "x.tf").mkdir(), "Parse error: Failed to read ./x.tf: Is a directory (os error 21)"),
        (lambda d: write(d, "bad.tf", b'resource "a" "\xff" {}\n'),
         "Parse error: Failed to read ./bad.tf: stream did not contain valid UTF-8"),
        (lambda d: write(d, "broken.tf", 'resource "a" "b" {\n  x = 1\n  y = = 2\n}\n'),
         "Parse error: Failed to parse HCL in ./broken.tf: \n --> HCL parse error in line 3, column "),
        (lambda d: write(d, "dup.tf", 'resource "a" "b" {\n  x = 1\n  x = 2\n}\n'),
         "Parse error: Failed to parse HCL in ./dup.tf: "),
    ],
)
def test_file_errors(tmp_path, monkeypatch, setup, message):
    write(tmp_path, "good.tf", 'resource "a" "fine" {}\n')
    setup(tmp_path)
    monkeypatch.chdir(tmp_path)
    with pytest.raises(RuntimeError) as exc:
        TerraformDiscoverer().discover()
    text = str(exc.value)
    assert text.replace(": \n", ": ").startswith(message.replace(": \n", ": "))


@pytest.mark.parametrize(
    "folder, name",
    [
        (b"", b"x\xf0\x9f\x98.tf"),  # a truncated four-byte sequence is one subpart
        (b"", b"\xe2\x82\xff.tf"),
        (b"", b"\xed\xa0\x80.tf"),  # a surrogate: every byte on its own
        (b"", b"\xc0\xaf\xf5.tf"),
        (b"\xf4\x90\x80\x80", b"main.tf"),  # beyond U+10FFFF, in a folder's name
        (b"ok\xe6\x97\xa5", b"\xe6\x97.tf"),
    ],
)
def test_ill_formed_utf8_in_paths(tmp_path, monkeypatch, folder, name):
    root = bytes(tmp_path)
    target = os.path.join(root, folder, name) if folder else os.path.join(root, name)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(b'resource "a" "\xff" {}\n')
    monkeypatch.chdir(tmp_path)
    with pytest.raises(RuntimeError) as exc:
        TerraformDiscoverer().discover()
    shown = os.path.join(b".", folder, name) if folder else os.path.join(b".", name)
    expected = shown.decode("utf-8", "replace")
    assert str(exc.value) == f"Parse error: Failed to read {expected}: stream did not contain valid UTF-8"


def test_syntax_error_layout(tmp_path, monkeypatch):
    write(tmp_path, "broken.tf", 'resource "a" "b" {\n  x = 1\n  y = = 2\n}\n')
    monkeypatch.chdir(tmp_path)
    with pytest.raises(RuntimeError) as exc:
        TerraformDiscoverer(".").discover()
    head, detail = str(exc.value).split(": ", 1)[0], str(exc.value).split("./broken.tf: ", 1)[1]
    assert head == "Parse error"
    lines = detail.split("\n")
    assert len(lines) == 6
    column = int(re.match(r"^ --> HCL parse error in line 3, column (\d+)$", lines[0]).group(1))
    assert lines[1] == "  |"
    assert lines[2] == "3 |   y = = 2"
    assert lines[3] == "  | " + " " * (column - 1) + "^---"
    assert lines[4] == "  |"
    assert lines[5].startswith("  = ")


def test_repeated_attribute_message(tmp_path):
    write(tmp_path, "dup.tf", 'resource "a" "b" {\n  x = 1\n  x = 2\n}\n')
    with pytest.raises(RuntimeError) as exc:
        discover(tmp_path)
    assert str(exc.value).endswith("= invalid attribute; expected unique attribute key; found redefined attribute")


def test_constructor_and_representation():
    assert repr(TerraformDiscoverer()) == 'TerraformDiscoverer(root_dir=".")'
    assert repr(TerraformDiscoverer(path='in"fra')) == r'TerraformDiscoverer(root_dir="in\"fra")'
    TerraformDiscoverer(".", "anything")
    TerraformDiscoverer(".", backend=None)
    for args, kwargs, param in [((None,), {}, "path"), ((Path("."),), {}, "path"), ((".",), {"backend": 5}, "backend")]:
        with pytest.raises(TypeError, match=f"^argument '{param}'"):
            TerraformDiscoverer(*args, **kwargs)


def test_each_call_builds_a_new_graph(tmp_path):
    write(tmp_path, "main.tf", 'resource "a" "b" {}\n')
    d = TerraformDiscoverer(str(tmp_path))
    assert d.discover().nodes()[0].id != d.discover().nodes()[0].id


TOP_LEVEL_RESOURCE = re.compile(r'^resource\s+"[^"\n]*"\s+"[^"\n]*"\s*\{', re.MULTILINE)


@pytest.mark.skipif(not (CORPUS / "terraform").is_dir(), reason=f"no corpus at {CORPUS / 'terraform'}")
@pytest.mark.parametrize(
    "repo", sorted(p.name for p in (CORPUS / "terraform").iterdir() if p.is_dir()) if (CORPUS / "terraform").is_dir() else []
)
def test_corpus_repositories(repo):
    root = CORPUS / "terraform" / repo
    expected = sum(len(TOP_LEVEL_RESOURCE.findall(p.read_text())) for p in root.rglob("*.tf"))
    g = discover(root)
    assert g.node_count() == expected > 0
    ids = {n.id for n in g.nodes()}
    assert all(e.source in ids and e.target in ids and e.source != e.target for e in g.edges())


def test_addresses_that_are_not_plain_words(tmp_path):
    # Labels may hold any text; such addresses are still matched as whole words.
    write(
        tmp_path,
        "main.tf",
        'resource "my-type" "n" {}\n'
        'resource "ünï" "c" {}\n'
        'resource "a" "b.c" {}\n'
        'resource "aws_x" "probe" {\n'
        '  v = ["my-type.n", "xünï.c", "ünï.cd", "ünï.c!", "a.b.c.d"]\n'
        "}\n"
        'resource "aws_x" "miss" {\n'
        '  v = ["my-type.nn", "amy-type.n", "ünï.c_"]\n'
        "}\n",
    )
    g = discover(tmp_path)
    assert targets(g, "probe") == ["b", "c", "n"]
    assert targets(g, "miss") == []
