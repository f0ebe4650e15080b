// Tests of the HCL library: expression forms print and read back to the same tree,
// the body model, error positions and texts, limits, and the Terraform corpus.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "check.hpp"
#include "hcl/parser.hpp"

namespace hcl = venmora::hcl;

namespace {

using venmora::test::check;

// Keeps the source alive next to the Document that views it.
struct Parsed {
    std::string source;
    std::expected<hcl::Document, hcl::SyntaxError> doc;

    explicit Parsed(std::string text) : source(std::move(text)), doc(hcl::parse(source)) {}
    bool ok() const { return doc.has_value(); }
    const hcl::Body& body() const { return doc->body(); }
    std::string error() const { return doc ? std::string("(parsed)") : doc.error().message; }
};

// Parses `expr` as the value of an attribute.
struct Value : Parsed {
    explicit Value(std::string_view expr) : Parsed("v = " + std::string(expr) + "\n") {}
    const hcl::Expression& expr() const { return *body().items()[0].attribute().value; }
};

std::string print(const hcl::Expression& e) {
    std::string out;
    hcl::print_expression(e, out);
    return out;
}

// Prints, compares with `expected`, reads the print back and compares the trees.
void round_trip(std::string_view input, std::string_view expected) {
    std::string name = "round trip `" + std::string(input) + "`";
    Value v(input);
    if (!v.ok()) {
        check(false, name, "parse error: " + v.error());
        return;
    }
    std::string printed = print(v.expr());
    check(printed == expected, name, "printed `" + printed + "`, expected `" + std::string(expected) + "`");
    Value again(printed);
    check(again.ok() && hcl::same_model(v.expr(), again.expr()), name + " reparsed",
          again.ok() ? "different tree" : again.error());
}

void test_expression_forms() {
    struct Case {
        const char* input;
        const char* printed;
    };
    const Case cases[] = {
        // literals
        {"42", "42"},
        {"1.5e-3", "1.5e-3"},
        {"2E+10", "2E+10"},
        {"true", "true"},
        {"false", "false"},
        {"null", "null"},
        // references, indexes, splats
        {"aws_instance.web[0].id", "aws_instance.web[0].id"},
        {"aws_instance.web[*].id", "aws_instance.web[*].id"},
        {"a.b.*.c", "a.b.*.c"},
        {"a.*.b[0]", "a.*.b[0]"},
        {"a[*].b[0].c", "a[*].b[0].c"},
        {"var.list.0.name", "var.list.0.name"},
        {"var.m[ \"k\" ][ count.index ]", "var.m[\"k\"][count.index]"},
        {"local.x [0]", "local.x[0]"},
        {"dashed-name.attr", "dashed-name.attr"},
        {"données.été", "données.été"},
        {"[a\n.b\n[0]]", "[a.b[0]]"},
        {"x.0 .1", "x.0 .1"},
        {"1 .0", "1 .0"},
        {"\"s\"[0]", "\"s\"[0]"},
        // calls
        {"f()", "f()"},
        {"f( a ,b... )", "f(a, b...)"},
        {"f(\n  a,\n  b,\n)", "f(a, b)"},
        {"provider::aws::arn_parse(x).region", "provider::aws::arn_parse(x).region"},
        {"concat(a, [b])[0]", "concat(a, [b])[0]"},
        // operators
        {"a+b*c", "a + b * c"},
        {"(a + b) * c", "(a + b) * c"},
        {"!a && b || c", "!a && b || c"},
        {"-x - -1", "-x - -1"},
        {"--x", "--x"},
        {"a<=b==c>d", "a <= b == c > d"},
        {"a % b / c", "a % b / c"},
        {"a ? b : c ? d : e", "a ? b : c ? d : e"},
        {"(a ? b : c).d", "(a ? b : c).d"},
        {"(\n  a\n  + b\n)", "(a + b)"},
        // collections
        {"[]", "[]"},
        {"[1,2,]", "[1, 2]"},
        {"[\n  1,\n  2\n]", "[1, 2]"},
        {"{}", "{}"},
        {"{a=1,b:2}", "{ a = 1, b = 2 }"},
        {"{\n  a = 1\n  \"b\" = 2,\n  (c) = 3\n  d.e = [\n    4,\n  ]\n}", "{ a = 1, \"b\" = 2, (c) = 3, d.e = [4] }"},
        // for expressions
        {"[for v in x: v]", "[for v in x : v]"},
        {"[for k, v in x : v if c]", "[for k, v in x : v if c]"},
        {"{for k, v in x : k => v... if c}", "{for k, v in x : k => v... if c}"},
        {"{\n  for k, v in x :\n  k => v\n}", "{for k, v in x : k => v}"},
        {"[for x in a ? b : c : x]", "[for x in a ? b : c : x]"},
        // templates
        {"\"\"", "\"\""},
        {"\"a${b}c\"", "\"a${b}c\""},
        {"\"${~ b ~}\"", "\"${~b~}\""},
        {"\"${\n  b\n}\"", "\"${b}\""},
        {"\"%{if a}x%{else}y%{endif}\"", "\"%{ if a }x%{ else }y%{ endif }\""},
        {"\"%{ for k, v in y ~} ${v} %{~ endfor }\"", "\"%{ for k, v in y ~} ${v} %{~ endfor }\""},
        {"\"\\\"q\\\" \\\\ \\n\\r\\t\"", "\"\\\"q\\\" \\\\ \\n\\r\\t\""},
        {"\"\\u00e9\\U0001F600\"", "\"é😀\""},
        {"\"$${x} %%{y} $$ 100%\"", "\"$${x} %%{y} $$ 100%\""},
        {"\"\\u0024${x}\"", "\"\\u0024${x}\""},
        {"\"$$${x}\"", "\"$$${x}\""},
        {"\"arn:${a}:iam::${b}:root\"", "\"arn:${a}:iam::${b}:root\""},
        {"\"${\"inner ${x}\"}\"", "\"${\"inner ${x}\"}\""},
        // heredocs
        {"<<EOT\nhello ${x}\n  $${y}\nEOT", "<<EOT\nhello ${x}\n  $${y}\nEOT\n"},
        {"<<-EOT\n    a\n      b\n    EOT", "<<-EOT\na\n  b\nEOT\n"},
        {"<<EOT\nEOT", "<<EOT\nEOT\n"},
        {"[<<EOT\nx\nEOT\n, 1]", "[<<EOT\nx\nEOT\n, 1]"},
        {"{ a = <<EOT\nx\nEOT\n, b = 1 }", "{ a = <<EOT\nx\nEOT\n, b = 1 }"},
        {"<<-EOT\n  %{ for x in y ~}\n  ${x}\n  %{ endfor ~}\n  EOT",
         "<<-EOT\n%{ for x in y ~}\n${x}\n%{ endfor ~}\nEOT\n"},
    };
    for (const Case& c : cases) round_trip(c.input, c.printed);
}

const hcl::TemplatePart& only_part(const hcl::Expression& e) { return e.as<hcl::TemplateExpr>().parts[0]; }

void test_expression_trees() {
    {
        Value v("a + b * c");
        const auto& top = v.expr().as<hcl::BinaryExpr>();
        check(top.op == hcl::BinaryOp::Add && top.rhs->kind == hcl::ExprKind::Binary &&
                  top.rhs->as<hcl::BinaryExpr>().op == hcl::BinaryOp::Multiply,
              "`*` binds tighter than `+`");
        Value w("(a + b) * c");
        check(w.expr().as<hcl::BinaryExpr>().op == hcl::BinaryOp::Multiply &&
                  w.expr().as<hcl::BinaryExpr>().lhs->kind == hcl::ExprKind::Paren,
              "parentheses group first");
        check(!hcl::same_model(v.expr(), w.expr()), "the two groupings are different trees");
    }
    {
        // One case per precedence boundary: the operator that must end up on top.
        struct Case {
            const char* input;
            hcl::BinaryOp top;
        };
        const Case cases[] = {
            {"a - b - c", hcl::BinaryOp::Subtract},  // left-assoc: (a - b) - c
            {"a || b && c", hcl::BinaryOp::Or},     {"a && b == c", hcl::BinaryOp::And},
            {"a == b < c", hcl::BinaryOp::Equal},   {"a < b + c", hcl::BinaryOp::Less},
            {"a + b % c", hcl::BinaryOp::Add},      {"-a * b", hcl::BinaryOp::Multiply},
        };
        for (const Case& c : cases) {
            Value v(c.input);
            check(v.ok() && v.expr().kind == hcl::ExprKind::Binary && v.expr().as<hcl::BinaryExpr>().op == c.top,
                  std::string("top operator of `") + c.input + "`");
        }
        Value v("a - b - c");
        check(v.expr().as<hcl::BinaryExpr>().lhs->kind == hcl::ExprKind::Binary, "`-` associates to the left");
    }
    {
        Value v("a ? b : c ? d : e");
        const auto& c = v.expr().as<hcl::ConditionalExpr>();
        check(c.else_value->kind == hcl::ExprKind::Conditional, "conditional nests in its else branch");
    }
    {
        Value v("a.b[*].c[0]");
        const auto& t = v.expr().as<hcl::TraversalExpr>();
        bool shape = t.steps.size() == 4 && t.steps[0].kind == hcl::StepKind::Attribute &&
                     t.steps[1].kind == hcl::StepKind::FullSplat && t.steps[2].name == "c" &&
                     t.steps[3].kind == hcl::StepKind::Index;
        check(shape && t.base->as<hcl::VariableExpr>().name == "a", "traversal steps in source order");
        Value legacy("a.0"), index("a[0]");
        check(!hcl::same_model(legacy.expr(), index.expr()), "legacy index is its own step kind");
    }
    {
        Value v("{for k, v in x : k => v...}");
        const auto& f = v.expr().as<hcl::ForExpr>();
        check(f.object && f.grouping && f.key_var == "k" && f.value_var == "v" && !f.condition, "object for fields");
        Value t("[for v in x : v]");
        const auto& g = t.expr().as<hcl::ForExpr>();
        check(!g.object && g.key_var.empty() && g.value_var == "v" && !g.key, "tuple for with one name");
    }
    {
        Value v("f(a, b...)"), w("f(a, b)");
        check(v.expr().as<hcl::CallExpr>().expand_final && !hcl::same_model(v.expr(), w.expr()), "call expansion");
    }
}

void test_templates() {
    struct Case {
        const char* input;
        const char* text;  // the single literal part
    };
    const Case literals[] = {
        {"\"a\\nb\\tc\\rd\"", "a\nb\tc\rd"},
        {"\"\\\"\\\\\"", "\"\\"},
        {"\"\\u00e9\\u4e2d\\U0001F600\"", "é中😀"},
        {"\"$${a}%%{b}\"", "${a}%{b}"},
        {"\"$$ %% $x %x\"", "$$ %% $x %x"},
        {"<<EOT\n  a\n    b\nEOT", "  a\n    b\n"},
        {"<<-EOT\n    a\n      b\n    EOT", "a\n  b\n"},
        {"<<-EOT\n    a\n\n      b\n  EOT", "a\n\n  b\n"},  // blank lines do not count
        {"<<-EOT\n\ta\n\t\tb\nEOT", "a\n\tb\n"},            // a tab is one blank
        {"<<EOT\n$${x} \\n\nEOT", "${x} \\n\n"},            // no backslash escapes in heredocs
        {"<<EOT\r\nwin\r\nEOT\r\n", "win\r\n"},
    };
    for (const Case& c : literals) {
        Value v(c.input);
        bool ok = v.ok() && v.expr().kind == hcl::ExprKind::Template &&
                  v.expr().as<hcl::TemplateExpr>().parts.size() == 1 && only_part(v.expr()).text == c.text;
        check(ok, std::string("literal text of `") + c.input + "`", v.ok() ? "" : v.error());
    }
    {
        Value v("<<-EOT\n    x ${a}\n  ${b} y\n  EOT");
        const auto& parts = v.expr().as<hcl::TemplateExpr>().parts;
        // The second line has two blanks before `${b}`: the common indentation is 2.
        check(parts.size() == 5 && parts[0].text == "  x " && parts[2].text == "\n" && parts[4].text == " y\n",
              "flush counts and strips blanks before an interpolation");
    }
    {
        Value v("\"%{~ if a ~}x%{~ else ~}y%{~ endif ~}\"");
        const auto& p = only_part(v.expr());
        check(p.kind == hcl::PartKind::If && p.strip == 63 && p.directive->has_else &&
                  p.directive->body[0].text == "x" && p.directive->else_body[0].text == "y",
              "if directive with every strip marker");
        Value w("\"%{ for k, v in m }${k}=${v},%{ endfor }\"");
        const auto& f = only_part(w.expr());
        check(f.kind == hcl::PartKind::For && f.directive->key_var == "k" && f.directive->value_var == "v" &&
                  f.directive->body.size() == 4,
              "for directive");
        Value s("\"a ${~x} b\""), t("\"a ${x} b\"");
        check(!hcl::same_model(s.expr(), t.expr()), "strip markers are part of the tree");
    }
}

void test_body_model() {
    Parsed p(
        "# leading comment\n"
        "resource \"aws_instance\" \"web\" {\n"
        "  ami = \"ami-1\" // trailing\n"
        "  /* inline */ count = 2 # hash\n"
        "  lifecycle { create_before_destroy = true }\n"
        "  dynamic ebs {\n"
        "  }\n"
        "}\n"
        "\n"
        "locals {}\n"
        "bare foo \"q\\\"x\\u00e9\" {\n"
        "  inner \"a\" {\n"
        "    deep = 1\n"
        "  }\n"
        "}\n"
        "last = [1, /* c */ 2]");
    check(p.ok(), "body fixture parses", p.error());
    if (!p.ok()) return;
    auto items = p.body().items();
    check(items.size() == 4, "four top-level structures");
    const hcl::Block& r = items[0].block();
    check(items[0].is_block() && r.type == "resource" && r.labels.size() == 2 && r.labels[0] == "aws_instance" &&
              r.labels[1] == "web",
          "block type and quoted labels");
    auto ri = r.body.items();
    check(ri.size() == 4 && ri[0].attribute().key == "ami" && ri[1].attribute().key == "count" &&
              print(*ri[1].attribute().value) == "2",
          "attributes with comments dropped");
    check(ri[2].is_block() && ri[2].block().type == "lifecycle" && ri[2].block().body.items().size() == 1 &&
              ri[2].block().body.items()[0].attribute().key == "create_before_destroy",
          "one-line block");
    check(ri[3].is_block() && ri[3].block().labels.size() == 1 && ri[3].block().labels[0] == "ebs" &&
              ri[3].block().body.items().empty(),
          "bare label, empty multi-line body");
    check(items[1].is_block() && items[1].block().labels.empty() && items[1].block().body.items().empty(),
          "empty one-line block");
    const hcl::Block& b = items[2].block();
    check(b.labels.size() == 2 && b.labels[0] == "foo" && b.labels[1] == "q\"xé", "quoted label after escapes");
    check(b.body.items()[0].block().body.items()[0].attribute().key == "deep", "nested blocks");
    check(!items[3].is_block() && print(*items[3].attribute().value) == "[1, 2]", "final attribute without newline");

    Parsed same(
        "resource \"aws_instance\" \"web\" {\n ami=\"ami-1\"\n count=2\n lifecycle {\n create_before_destroy=true\n }\n"
        " dynamic \"ebs\" {}\n}\nlocals {\n}\nbare \"foo\" \"q\\\"xé\" {\n inner a {\n deep = 1\n }\n}\nlast = "
        "[1,2]\n");
    check(same.ok() && hcl::same_model(p.body(), same.body()), "layout and label quoting do not change the model");
    Parsed other("resource \"aws_instance\" \"web2\" {}\n");
    check(other.ok() && !hcl::same_model(p.body(), other.body()), "different labels differ");

    Parsed doc("a = 1\n");
    check(doc.ok() && doc.doc->source().data() == doc.source.data(), "document views the caller's source");
}

struct ErrorCase {
    const char* input;
    std::uint32_t line;
    std::uint32_t column;
    const char* message;
};

void test_errors() {
    const ErrorCase cases[] = {
        {"a = 1\na = 2\n", 2, 1, "invalid attribute; expected unique attribute key; found redefined attribute"},
        {"b {\n  x = 1\n  y = 2\n  x = 3\n}\n", 4, 3,
         "invalid attribute; expected unique attribute key; found redefined attribute"},
        {"a = \n", 1, 5, "invalid expression; expected number, string, identifier, `(`, `[` or `{`"},
        {"foo \"bar\" = 1\n", 1, 11, "invalid block definition; expected identifier, string or `{`"},
        {"foo: 1\n", 1, 4, "invalid attribute or block definition; expected `=`, identifier, string or `{`"},
        {"123 = 4\n", 1, 1, "expected attribute or block"},
        {"b {\n  }\n}\n", 3, 1, "expected attribute or block"},
        {"b {\n  1\n}\n", 2, 3, "expected attribute, block or `}`"},
        {"b {\n  x = 1\n", 1, 3, "invalid block definition; expected `}`; this block is never closed"},
        {"a = 1 2\n", 1, 7, "invalid attribute; expected newline"},
        {"a = 1 +\n  2\n", 1, 8, "invalid expression; expected number, string, identifier, `(`, `[` or `{`"},
        {"b { x = 1\n}\n", 1, 10,
         "invalid block definition; expected `}`; a single-line block must close right after its one attribute"},
        {"b { c {} }\n", 1, 5,
         "invalid block definition; expected newline, attribute or `}`; a single-line block cannot contain a block"},
        {"b {} c = 1\n", 1, 6, "invalid block definition; expected newline"},
        {"a = [1 2]\n", 1, 8, "invalid tuple; expected `,` or `]`"},
        {"a = {b = 1 c = 2}\n", 1, 12, "invalid object; expected `,`, newline or `}`"},
        {"a = {b}\n", 1, 7, "invalid object; expected `=` or `:`"},
        {"a = f(1 2)\n", 1, 9, "invalid function call; expected `,`, `...` or `)`"},
        {"a = f(x..., y)\n", 1, 11, "invalid function call; expected `)`"},
        {"a = p::f\n", 1, 9, "invalid function call; expected `(`"},
        {"a = x[1\n", 1, 8, "invalid index; expected `]`"},
        {"a = x.\"y\"\n", 1, 7, "invalid attribute access; expected identifier, number or `*`"},
        {"a = x.1.5\n", 1, 7,
         "invalid attribute access; expected identifier, number or `*`; an index after `.` must be a whole number"},
        {"a = x ? y\n", 1, 10, "invalid conditional expression; expected `:`"},
        {"a = (1\n", 1, 7, "invalid expression; expected `)`"},
        {"a = [for]\n", 1, 9, "invalid for expression; expected identifier"},
        {"a = { for = 1 }\n", 1, 11, "invalid for expression; expected identifier"},
        {"a = [for x y]\n", 1, 12, "invalid for expression; expected `,` or `in`"},
        {"a = [for x in y]\n", 1, 16, "invalid for expression; expected `:`"},
        {"a = [for x in y : x...]\n", 1, 20, "invalid for expression; expected `if` or `]`"},
        {"a = {for x in y : x}\n", 1, 20, "invalid for expression; expected `=>`"},
        {"a = {for x in y : x => x]\n", 1, 25, "invalid for expression; expected `...`, `if` or `}`"},
        {"a = \"abc\n", 1, 9, "invalid string; expected `\"`; a quoted string cannot span lines"},
        {"a = \"abc", 1, 9, "invalid string; expected `\"`"},
        {"a = \"abc\\", 1, 10, "invalid string; expected `\"`"},
        {"a = \"\\q\"\n", 1, 6, "invalid escape sequence; expected `n`, `r`, `t`, `\"`, `\\`, `u` or `U` after `\\`"},
        {"a = \"\\u12\"\n", 1, 6, "invalid escape sequence; expected hexadecimal digits"},
        {"a = \"\\uD800\"\n", 1, 6, "invalid escape sequence; expected a Unicode scalar value"},
        {"a = \"${x\"\n", 1, 9, "invalid template interpolation; expected `}`"},
        {"a = \"%{ endif }\"\n", 1, 9, "invalid template directive; expected `if` or `for`"},
        {"a = \"%{ if x }y\"\n", 1, 16, "invalid template directive; expected `%{ else }` or `%{ endif }`"},
        {"a = \"%{ for x in y }%{ endif }\"\n", 1, 24, "invalid template directive; expected `if`, `for` or `endfor`"},
        {"a = \"%{ if x }%{ else }%{ else }%{ endif }\"\n", 1, 27,
         "invalid template directive; expected `if`, `for` or `endif`"},
        {"a = <<EOT\nabc\n", 1, 5, "invalid heredoc; expected closing marker; it is never closed"},
        {"a = <<EOT x\nEOT\n", 1, 10, "invalid heredoc; expected newline"},
        {"a = << EOT\n", 1, 5, "invalid heredoc; expected identifier"},
        {"a = 1 /* open\n\n", 1, 7, "invalid comment; expected `*/`; it is never closed"},
        {"resource \"a${x}\" \"b\" {}\n", 1, 12,
         "invalid block label; unexpected token; a block label cannot hold interpolations or directives"},
        {"a = 'x'\n", 1, 5, "invalid character; unexpected token; strings use double quotes"},
        {"a = b & c\n", 1, 7, "invalid operator; expected `&&`"},
        {"a = b | c\n", 1, 7, "invalid operator; expected `||`"},
        {"a = ${x}\n", 1, 5,
         "invalid template sequence; unexpected token; `${` and `%{` belong inside strings and heredocs"},
        {"a = b ~ c\n", 1, 7, "invalid strip marker; expected `}`"},
        {"a = @\n", 1, 5, "invalid character; unexpected token"},
        {"\xEF\xBB\xBF"
         "a = 1\n",
         1, 1, "invalid character; unexpected token; a byte order mark is not allowed"},
        {"a = \xFF\n", 1, 5, "invalid character; unexpected token; invalid UTF-8"},
        {"a = \"é\" é\n", 1, 9, "invalid attribute; expected newline"},  // columns count code points
        {"\ta =\t\t]\n", 1, 7, "invalid expression; expected number, string, identifier, `(`, `[` or `{`"},  // tab = 1
        {"a = 1\r\nb = 2 3\r\n", 2, 7, "invalid attribute; expected newline"},
    };
    for (const ErrorCase& c : cases) {
        Parsed p(c.input);
        std::string name = "error for `" + std::string(c.input) + "`";
        if (p.ok()) {
            check(false, name, "parsed without error");
            continue;
        }
        const hcl::SyntaxError& e = p.doc.error();
        std::ostringstream got;
        got << e.line << ":" << e.column << " " << e.message;
        std::ostringstream want;
        want << c.line << ":" << c.column << " " << c.message;
        check(got.str() == want.str(), name, "got  " + got.str() + "\n  want " + want.str());
    }
}

void test_error_rendering() {
    struct Case {
        const char* input;
        const char* rendered;
    };
    const Case cases[] = {
        {"a = 1\nb = 2\nfoo {\n  x = 1\n  x = 2\n}\n",
         " --> HCL parse error in line 5, column 3\n"
         "  |\n"
         "5 |   x = 2\n"
         "  |   ^---\n"
         "  |\n"
         "  = invalid attribute; expected unique attribute key; found redefined attribute"},
        // three code points before the error, one of them two bytes, one a tab
        {"x = \"ü\"\t]\n",
         " --> HCL parse error in line 1, column 9\n"
         "  |\n"
         "1 | x = \"ü\"\t]\n"
         "  |         ^---\n"
         "  |\n"
         "  = invalid attribute; expected newline"},
        // at end of input the caret sits after the last line's text
        {"a = 1\nb = [\n  1,\n",
         " --> HCL parse error in line 3, column 5\n"
         "  |\n"
         "3 |   1,\n"
         "  |     ^---\n"
         "  |\n"
         "  = invalid expression; expected number, string, identifier, `(`, `[` or `{`"},
        // a CRLF file keeps the carriage return in the shown line
        {"x = [1,\r\n",
         " --> HCL parse error in line 1, column 8\n"
         "  |\n"
         "1 | x = [1,\r\n"
         "  |        ^---\n"
         "  |\n"
         "  = invalid expression; expected number, string, identifier, `(`, `[` or `{`"},
        {"a = 1\r\nb = 2 3\r\nc = 4\r\n",
         " --> HCL parse error in line 2, column 7\n"
         "  |\n"
         "2 | b = 2 3\r\n"
         "  |       ^---\n"
         "  |\n"
         "  = invalid attribute; expected newline"},
        // single-line blocks: one attribute, closed right after it, no nested block
        {"a { b = \"foo\"\n}\n",
         " --> HCL parse error in line 1, column 14\n"
         "  |\n"
         "1 | a { b = \"foo\"\n"
         "  |              ^---\n"
         "  |\n"
         "  = invalid block definition; expected `}`; a single-line block must close right after its one attribute"},
        {"a { b = 1, c = 2 }\n",
         " --> HCL parse error in line 1, column 10\n"
         "  |\n"
         "1 | a { b = 1, c = 2 }\n"
         "  |          ^---\n"
         "  |\n"
         "  = invalid block definition; expected `}`; a single-line block must close right after its one attribute"},
        {"a { d {} }\n",
         " --> HCL parse error in line 1, column 5\n"
         "  |\n"
         "1 | a { d {} }\n"
         "  |     ^---\n"
         "  |\n"
         "  = invalid block definition; expected newline, attribute or `}`; a single-line block cannot contain a "
         "block"},
        {"a { d \"x\" { e = 1 } }\n",
         " --> HCL parse error in line 1, column 5\n"
         "  |\n"
         "1 | a { d \"x\" { e = 1 } }\n"
         "  |     ^---\n"
         "  |\n"
         "  = invalid block definition; expected newline, attribute or `}`; a single-line block cannot contain a "
         "block"},
        {"a { b : 1 }\n",
         " --> HCL parse error in line 1, column 7\n"
         "  |\n"
         "1 | a { b : 1 }\n"
         "  |       ^---\n"
         "  |\n"
         "  = invalid attribute; expected `=`"},
        // an unclosed block is shown at its own `{`, the innermost one first
        {"a {",
         " --> HCL parse error in line 1, column 3\n"
         "  |\n"
         "1 | a {\n"
         "  |   ^---\n"
         "  |\n"
         "  = invalid block definition; expected `}`; this block is never closed"},
        {"\n\n\n\n\n\n\n\n\nblock \"x\" {\n  inner {\n    a = 1\n  }\n  last {\r\n",
         "  --> HCL parse error in line 14, column 8\n"
         "   |\n"
         "14 |   last {\r\n"
         "   |        ^---\n"
         "   |\n"
         "   = invalid block definition; expected `}`; this block is never closed"},
    };
    for (const Case& c : cases) {
        Parsed p(c.input);
        std::string got = p.ok() ? std::string("(parsed)") : p.doc.error().render();
        check(got == c.rendered, "rendered error for `" + std::string(c.input) + "`", "got:\n" + got);
    }
}

std::string repeat(std::string_view s, std::size_t n) {
    std::string r;
    r.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) r += s;
    return r;
}

void test_limits() {
    // The value is one level, and each non-empty tuple adds one for its element.
    {
        Parsed ok("a = " + repeat("[", hcl::max_nesting) + repeat("]", hcl::max_nesting) + "\n");
        check(ok.ok(), "nesting at the limit parses", ok.error());
        Parsed deep("a = " + repeat("[", hcl::max_nesting + 1) + repeat("]", hcl::max_nesting + 1) + "\n");
        check(!deep.ok() && deep.doc.error().message == "unexpected token; nesting too deep" &&
                  deep.doc.error().column == 4 + hcl::max_nesting + 1,
              "nesting one past the limit is an error where it is exceeded", deep.error());
        Parsed mixed(repeat("b {\n", 100) + "a = " + repeat("\"${", 100) + "1" + repeat("}\"", 100) + "\n" +
                     repeat("}\n", 100));
        check(!mixed.ok() && mixed.doc.error().message == "unexpected token; nesting too deep",
              "blocks, templates and expressions count together");
    }
    // Pathological inputs: each must come back quickly, parsed or with an error.
    struct Case {
        std::string name;
        std::string input;
        bool parses;
    };
    const std::size_t mb = 1 << 20;
    std::vector<Case> cases = {
        {"1 MB of `[`", "a = " + repeat("[", mb), false},
        {"1 MB of `{`", repeat("{", mb), false},
        {"1 MB of `(` in a value", "a = " + repeat("(", mb), false},
        {"nested interpolations", "a = " + repeat("\"${", mb / 3), false},
        {"nested blocks", repeat("b {\n", mb / 4), false},
        {"unterminated string", "a = \"" + repeat("x", mb), false},
        {"unterminated heredoc", "a = <<EOT\n" + repeat("line\n", mb / 5), false},
        {"unterminated comment", "/*" + repeat("*", mb), false},
        {"run of operators", "a = " + repeat("+", mb), false},
        {"long binary chain", "a = 1" + repeat(" + 1", mb / 4) + "\n", true},
        {"long unary run", "a = " + repeat("-!", mb / 2) + "x\n", true},
        {"long traversal", "a = x" + repeat(".y[0]", mb / 5) + "\n", true},
        {"many attributes",
         [] {
             std::string s;
             for (int i = 0; i < 100000; ++i) {
                 std::string n = std::to_string(i);
                 s.append("k").append(n).append(" = ").append(n).append("\n");
             }
             return s;
         }(),
         true},
        {"many attributes, last repeated",
         [] {
             std::string s;
             for (int i = 0; i < 100000; ++i) s.append("k").append(std::to_string(i)).append(" = 1\n");
             return s + "k5 = 2\n";
         }(),
         false},
        {"long tuple", "a = [" + repeat("1,", mb / 2) + "]\n", true},
        {"many heredocs", repeat("a = <<-E\n  x\n  E\n", 1) + repeat("b {\n c = <<-E\n    ${x}\n  E\n}\n", 20000),
         true},
        {"NUL bytes", std::string(1000, '\0'), false},
    };
    for (const Case& c : cases) {
        auto t0 = std::chrono::steady_clock::now();
        Parsed p(c.input);
        std::string printed;
        if (p.ok())
            for (const hcl::Structure& s : p.body().items())
                if (!s.is_block()) hcl::print_expression(*s.attribute().value, printed);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        check(p.ok() == c.parses && secs < 2.0, "pathological input: " + c.name,
              p.error() + " in " + std::to_string(secs) + " s");
        if (p.ok()) {
            const hcl::Expression& v = *p.body().items()[0].attribute().value;
            Value again(print(v));
            check(again.ok() && hcl::same_model(v, again.expr()), "pathological input reprints: " + c.name);
            // One node per byte or two at worst: memory stays linear in the input.
            check(p.doc->memory_used() <= 40 * c.input.size(), "arena stays linear: " + c.name,
                  std::to_string(p.doc->memory_used()) + " bytes for " + std::to_string(c.input.size()));
        }
    }
}

// Every value inside `body`, blocks included.
void for_each_value(const hcl::Body& body, const auto& visit) {
    for (const hcl::Structure& s : body.items()) {
        if (s.is_block()) for_each_value(s.block().body, visit);
        else visit(*s.attribute().value);
    }
}

void test_corpus(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    if (!fs::is_directory(root)) {
        std::printf("corpus: %s not found, skipped\n", root.string().c_str());
        return;
    }
    struct File {
        std::string repo;
        std::string path;
        std::string text;
    };
    std::vector<File> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".tf") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        fs::path rel = fs::relative(entry.path(), root);
        files.push_back({rel.begin()->string(), rel.string(), text.str()});
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });

    std::map<std::string, int> resources;
    std::size_t parsed = 0, values = 0, bytes = 0, memory = 0;
    for (const File& f : files) {
        resources[f.repo] += 0;
        auto doc = hcl::parse(f.text);
        bytes += f.text.size();
        if (!doc) {
            check(false, "corpus file parses: " + f.path, "\n" + doc.error().render());
            continue;
        }
        ++parsed;
        memory += doc->memory_used();
        for (const hcl::Structure& s : doc->body().items())
            if (s.is_block() && s.block().type == "resource" && s.block().labels.size() == 2) ++resources[f.repo];
        bool all_same = true;
        std::string first_bad;
        for_each_value(doc->body(), [&](const hcl::Expression& v) {
            ++values;
            Value again(print(v));
            if (!again.ok() || !hcl::same_model(v, again.expr())) {
                if (all_same) first_bad = print(v) + "\n  " + again.error();
                all_same = false;
            }
        });
        check(all_same, "corpus values reprint to the same tree: " + f.path, first_bad);
    }
    check(parsed == files.size() && !files.empty(), "every corpus file parses");
    check(memory <= 4 * bytes, "corpus trees take at most four times the source");
    std::printf("corpus: %zu of %zu files parsed, %zu values reprinted, arena %.2f x source\n", parsed, files.size(),
                values, bytes ? double(memory) / double(bytes) : 0.0);
    for (const auto& [repo, count] : resources)
        std::printf("corpus: %s: %d resource blocks with two labels\n", repo.c_str(), count);

    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        std::size_t ok = 0;
        for (const File& f : files) ok += hcl::parse(f.text).has_value();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        check(ok == parsed, "timed round parses the same files");
    }
    std::printf("corpus: %.1f MB parsed at %.0f MB/s (best of 5)\n", double(bytes) / 1e6, double(bytes) / 1e6 / best);
}

void corpus() {
    if (venmora::test::corpus_root().empty()) std::printf("corpus: no path given, skipped\n");
    else test_corpus(venmora::test::corpus_root() / "terraform");
}

}  // namespace

int main(int argc, char** argv) {
    const venmora::test::Area areas[] = {
        {"expression_forms", test_expression_forms},
        {"expression_trees", test_expression_trees},
        {"templates", test_templates},
        {"body_model", test_body_model},
        {"errors", test_errors},
        {"error_rendering", test_error_rendering},
        {"limits", test_limits},
        {"corpus", corpus},
    };
    return venmora::test::run(argc, argv, areas);
}
