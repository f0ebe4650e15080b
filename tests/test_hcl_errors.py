"""HCL syntax errors as discover() reports them: the whole six-line text."""

import pytest

from venmora import TerraformDiscoverer


def excerpt(line, column, text, message):
    n = str(line)
    pad = " " * len(n)
    return "\n".join([
        f"{pad}--> HCL parse error in line {n}, column {column}",
        f"{pad} |",
        f"{n} | {text}",
        f"{pad} | {' ' * (column - 1)}^---",
        f"{pad} |",
        f"{pad} = {message}",
    ])


@pytest.mark.parametrize(
    "source, line, column, text, message",
    [
        # a CRLF file: the shown line keeps its carriage return
        (b'resource "a" "b" {\r\n  x = 1 2\r\n}\r\n', 2, 9, "  x = 1 2\r",
         "invalid attribute; expected newline"),
        (b"locals {\r\n  a = [\r\n", 2, 8, "  a = [\r",
         "invalid expression; expected number, string, identifier, `(`, `[` or `{`"),
        (b'a { b = "foo"\n}\n', 1, 14, 'a { b = "foo"',
         "invalid block definition; expected `}`; "
         "a single-line block must close right after its one attribute"),
        (b"a { d {} }\n", 1, 5, "a { d {} }",
         "invalid block definition; expected newline, attribute or `}`; "
         "a single-line block cannot contain a block"),
        (b"a {", 1, 3, "a {",
         "invalid block definition; expected `}`; this block is never closed"),
        (b'resource "a" "b" {\r\n  tags = {\r\n    x = 1\r\n  }\r\n', 1, 18, 'resource "a" "b" {\r',
         "invalid block definition; expected `}`; this block is never closed"),
    ],
)
def test_syntax_error_text(tmp_path, source, line, column, text, message):
    path = tmp_path / "main.tf"
    path.write_bytes(source)
    with pytest.raises(RuntimeError) as exc:
        TerraformDiscoverer(str(path)).discover()
    assert str(exc.value) == (
        f"Parse error: Failed to parse HCL in {path}: " + excerpt(line, column, text, message))
