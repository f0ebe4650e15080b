// Core-level tables for the JSON snapshot: float and time texts, id reasons,
// reader details with positions, and a random round trip.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <source_location>
#include <string>
#include <vector>

#include "base/uuid_text.hpp"
#include "check.hpp"
#include "formats/dot.hpp"
#include "formats/json_sink.hpp"
#include "formats/json_text.hpp"
#include "formats/snapshot.hpp"
#include "formats/timefmt.hpp"

using namespace venmora;

namespace {

using test::check;
using test::check_eq;

float f32_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

void float_texts() {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {15.0f, "15.0"},
        {0.9f, "0.9"},
        {0.1f, "0.1"},
        {0.7f, "0.7"},
        {0.5f, "0.5"},
        {-2.75f, "-2.75"},
        {123.25f, "123.25"},
        {1.0f / 3.0f, "0.33333334"},
        {1e-6f, "0.000001"},
        {0.001234f, "0.001234"},
        {1e-7f, "1e-7"},
        {1.5e-7f, "1.5e-7"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e+13"},
        {16777216.0f, "16777216.0"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {-std::numeric_limits<float>::max(), "-3.4028235e+38"},
        {f32_bits(1), "1e-45"},
        {std::numeric_limits<float>::min(), "1.1754944e-38"},
        {-1.2345678e-6f, "-0.0000012345678"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& c : cases) check_eq(f32_text(c.value), c.text, "float text");

    // The widest forms stay inside the room the writer reserves.
    std::mt19937 rng(7);
    std::size_t widest = 0;
    for (int i = 0; i < 200000; ++i) widest = std::max(widest, f32_text(f32_bits(rng())).size());
    check(widest <= kF32TextMax, "float text width " + std::to_string(widest));
}

Timestamp civil(std::int64_t y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s, std::uint32_t ns) {
    return Timestamp{days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s, ns};
}

void time_texts() {
    struct Case {
        Timestamp t;
        const char* text;
    };
    const Case cases[] = {
        {civil(2024, 5, 1, 12, 0, 0, 0), "2024-05-01T12:00:00Z"},
        {civil(2024, 5, 1, 12, 0, 0, 250'000'000), "2024-05-01T12:00:00.250Z"},
        {civil(2024, 5, 1, 12, 0, 0, 250'000), "2024-05-01T12:00:00.000250Z"},
        {civil(2024, 5, 1, 12, 0, 0, 250), "2024-05-01T12:00:00.000000250Z"},
        {civil(2024, 5, 1, 12, 0, 0, 999'999'999), "2024-05-01T12:00:00.999999999Z"},
        {civil(1970, 1, 1, 0, 0, 0, 0), "1970-01-01T00:00:00Z"},
        {civil(1969, 12, 31, 23, 59, 59, 1'000'000), "1969-12-31T23:59:59.001Z"},
        {civil(0, 1, 1, 0, 0, 0, 0), "0000-01-01T00:00:00Z"},
        {civil(9999, 12, 31, 23, 59, 59, 0), "9999-12-31T23:59:59Z"},
        {civil(10000, 1, 1, 0, 0, 0, 0), "+10000-01-01T00:00:00Z"},
        {civil(-1, 12, 31, 23, 0, 0, 0), "-0001-12-31T23:00:00Z"},
        {civil(-12345, 2, 28, 1, 2, 3, 0), "-12345-02-28T01:02:03Z"},
        // A leap second: second 59 with one extra whole second.
        {civil(2016, 12, 31, 23, 59, 59, 1'000'000'000), "2016-12-31T23:59:60Z"},
        {civil(2016, 12, 31, 23, 59, 59, 1'500'000'000), "2016-12-31T23:59:60.500Z"},
    };
    for (const auto& c : cases) {
        check_eq(timestamp_text(c.t), c.text, "time text");
        check(timestamp_text_size(c.t) == std::strlen(c.text), std::string("time size ") + c.text);
        auto back = parse_timestamp(c.text);
        check(back && *back == c.t, std::string("time reads back ") + c.text);
    }
}

void time_reading() {
    struct Case {
        const char* text;
        const char* result;  // UTC text, or the reason
    };
    const Case cases[] = {
        {"2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00Z"},
        {"2024-05-01T12:00:00-0230", "2024-05-01T14:30:00Z"},
        {"2024-05-01T00:30:00\xE2\x88\x92"
         "01:00",
         "2024-05-01T01:30:00Z"},
        {"2024-05-01t12:00:00z", "2024-05-01T12:00:00Z"},
        {"2024-05-01 12:00:00UtC", "2024-05-01T12:00:00Z"},
        {" 2024 - 05 -01T 12 :00: 00 Z ", "2024-05-01T12:00:00Z"},
        {"2024-05-01T12:00:00.1234567891234Z", "2024-05-01T12:00:00.123456789Z"},
        {"2024-05-01T12:00:00.5+00:00", "2024-05-01T12:00:00.500Z"},
        {"0000-01-01T00:30:00+01:00", "-0001-12-31T23:30:00Z"},
        {"2016-12-31T23:59:60.25Z", "2016-12-31T23:59:60.250Z"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
        {"2024-05-01T12:00:00", "premature end of input"},
        {"2024-05-01", "premature end of input"},
        {"", "premature end of input"},
        {"2024-05-01T12:00:00.Z", "input contains invalid characters"},
        {"2024-05-01X12:00:00Z", "input contains invalid characters"},
        {"2024-5-01T12:00:00Z", "input contains invalid characters"},
        {"24-05-01T12:00:00Z", "input contains invalid characters"},
        {"2024-05-01T12:00:00+2:00", "input contains invalid characters"},
        {"2024-05-01T12:00:00ZZ", "trailing input"},
        {"2024-05-01T12:00:00Z x", "trailing input"},
        {"2024-13-01T12:00:00Z", "input is out of range"},
        {"2024-00-01T12:00:00Z", "input is out of range"},
        {"2024-05-32T12:00:00Z", "input is out of range"},
        {"2024-05-01T24:00:00Z", "input is out of range"},
        {"2024-05-01T12:60:00Z", "input is out of range"},
        {"2024-05-01T12:00:61Z", "input is out of range"},
        {"2024-05-01T12:00:00+24:00", "input is out of range"},
        {"2023-02-29T00:00:00Z", "no possible date and time matching input"},
        {"2024-04-31T00:00:00Z", "no possible date and time matching input"},
    };
    for (const auto& c : cases) {
        auto r = parse_timestamp(c.text);
        check_eq(r ? timestamp_text(*r) : std::string(r.error()), c.result, std::string("time reading ") + c.text);
    }
}

void uuid_reasons() {
    struct Case {
        const char* text;
        const char* result;  // the id's text, or the reason
    };
    const char* const id = "67e55044-10b1-426f-9247-bb680e5fe0c8";
    const Case cases[] = {
        {"67e55044-10b1-426f-9247-bb680e5fe0c8", id},
        {"67E55044-10B1-426F-9247-BB680E5FE0C8", id},
        {"67e5504410b1426f9247bb680e5fe0c8", id},
        {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", id},
        {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", id},
        {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
        {"", "invalid length: found 0"},
        {"abc", "invalid length: found 3"},
        {"67e5504410b1426f9247bb680e5fe0c8a", "invalid length: found 33"},
        {"0123456789012345678901234567890123456789012345", "invalid length: found 46"},
        {"{0123456789012345678901234567890123456789012345}", "invalid length: found 48"},
        {"{}", "invalid group count: expected 5, found 1"},
        {"urn:uuid:", "invalid group count: expected 5, found 1"},
        {"nbc", "invalid character: found `n` at 0"},
        {"67e55044-10b1-426f-9247-bb680e5fe0cg", "invalid character: found `g` at 35"},
        {"{67e55044-10b1-426f-9247-bb680e5fe0cg}", "invalid character: found `g` at 35"},
        {"{x}", "invalid character: found `x` at 1"},
        {"urn:uuid:x", "invalid character: found `x` at 9"},
        {"URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8", "invalid character: found `U` at 0"},
        {"67e55044-10b1-426f-9247-bb680e5fe0\xC3\xA9", "invalid character: found `\xC3\xA9` at 34"},
        {"\xC3\xA9", "invalid character: found `\xC3\xA9` at 0"},
        {"{67e55044-10b1-426f-9247-bb680e5fe0c8", "invalid character: found `{` at 0"},
        {"67e55044-10b1-426f-9247-bb680e5fe0c8}", "invalid character: found `}` at 36"},
        {"67e5504410b1426f9247bb680e5fe0c8abcd", "invalid group count: expected 5, found 1"},
        {"1-2", "invalid group count: expected 5, found 2"},
        {"67e55044-10b1-426f-9247-bb68-0e5fe0c8", "invalid group count: expected 5, found 6"},
        {"{67e5504410b1426f9247bb680e5fe0c8}", "invalid group count: expected 5, found 1"},
        {"1-2-3-4-5", "invalid group length in group 0: expected 8, found 1"},
        {"67e5504-410b1-426f-9247-bb680e5fe0c8", "invalid group length in group 0: expected 8, found 7"},
        {"67e55044-10b-1426f-9247-bb680e5fe0c8", "invalid group length in group 1: expected 4, found 3"},
        {"67e55044-10b1-426-f9247-bb680e5fe0c8", "invalid group length in group 2: expected 4, found 3"},
        {"67e55044-10b1-426f-92471-bb680e5fe0c", "invalid group length in group 3: expected 4, found 5"},
        {"67e55044-10b1-426f-9247-bb680e5fe0c", "invalid group length in group 4: expected 12, found 11"},
        {"67e55044-10b1-426f-9247-bb680e5fe0c8a", "invalid group length in group 4: expected 12, found 13"},
        {"{67e55044-10b1-426f-9247-bb680e5fe0c}", "invalid group length in group 4: expected 12, found 13"},
        {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c", "invalid group length in group 4: expected 12, found 20"},
    };
    for (const auto& c : cases) {
        auto r = base::parse_uuid_text(c.text);
        check_eq(r ? Uuid{*r}.to_string() : r.error(), c.result, std::string("uuid text ") + c.text);
    }
}

// One node and one edge in the writer's own layout, on one line each.
std::string node_json(const std::string& props = "", const std::string& extra = "") {
    return "{\"id\": \"67e55044-10b1-426f-9247-bb680e5fe0c8\", \"name\": \"db\", \"node_type\": \"Database\", "
           "\"properties\": {" +
           (props.empty() ? "\"criticality\": 0.9, \"health_status\": \"Healthy\", \"recovery_time_minutes\": 15, "
                            "\"business_exposure\": 0.5, \"tags\": {}, \"discovered_via\": [], \"confidence\": 0.5"
                          : props) +
           "}, \"created_at\": \"2024-05-01T12:00:00Z\"" + extra + "}";
}

std::string read_error(std::string_view text) {
    auto r = read_snapshot(text);
    if (r) return "(read)";
    return r.error().text();
}

void reader_errors() {
    struct Case {
        std::string text;
        std::string message;
    };
    auto with_node = [](const std::string& node) { return "{\"nodes\": [" + node + "], \"edges\": []}"; };
    const std::string P = "Parse error: graph snapshot parse failed: ";
    const Case cases[] = {
        {"", P + "EOF while parsing a value at line 1 column 0"},
        {"   \n ", P + "EOF while parsing a value at line 2 column 1"},
        {"{}", P + "missing field `nodes` at line 1 column 2"},
        {"null", P + "invalid type: null, expected struct GraphSnapshot at line 1 column 4"},
        {"[[]]", P + "invalid length 1, expected struct GraphSnapshot with 2 elements at line 1 column 4"},
        {"[]", P + "invalid length 0, expected struct GraphSnapshot with 2 elements at line 1 column 2"},
        {"{\"nodes\": []}", P + "missing field `edges` at line 1 column 13"},
        {"\xEF\xBB\xBF{}", P + "expected value at line 1 column 1"},
        {"[[], []] x", P + "trailing characters at line 1 column 10"},
        {"[[], []]\n[[], []]", P + "trailing characters at line 2 column 1"},
        {"[[], [], []]", P + "trailing characters at line 1 column 10"},
        {"[[], [],]", P + "trailing comma at line 1 column 9"},
        {"[[] []]", P + "expected `,` or `]` at line 1 column 5"},
        {"{\"nodes\": [], \"nodes\": []}", P + "duplicate field `nodes` at line 1 column 21"},
        {"{\"nodes\" : [], \"nodes\" : []}", P + "duplicate field `nodes` at line 1 column 23"},
        {"{\"nodes\": {}, \"edges\": []}", P + "invalid type: map, expected a sequence at line 1 column 10"},
        {"{\n  \"nodes\": [],\n  \"edges\": [1]\n}",
         P + "invalid type: integer `1`, expected struct Edge at line 3 column 13"},
        {"{\"nodes\": [], \"edges\": [], }", P + "trailing comma at line 1 column 28"},
        {"{\"nodes\": [] \"edges\": []}", P + "expected `,` or `}` at line 1 column 14"},
        {"{\"nodes\" []}", P + "expected `:` at line 1 column 10"},
        {"{nodes: []}", P + "key must be a string at line 1 column 2"},
        {"{\"nodes\": [", P + "EOF while parsing a list at line 1 column 11"},
        {"{\"nodes\": [], ", P + "EOF while parsing an object at line 1 column 14"},
        {"{\"nod", P + "EOF while parsing a string at line 1 column 5"},
        {"{\"x\": tru}", P + "expected ident at line 1 column 10"},
        {"{\"x\": nul", P + "EOF while parsing a value at line 1 column 9"},
        {"{\"x\": 01}", P + "invalid number at line 1 column 8"},
        {"{\"x\": -}", P + "invalid number at line 1 column 8"},
        {"{\"x\": 1.}", P + "invalid number at line 1 column 9"},
        {"{\"x\": 1e+}", P + "invalid number at line 1 column 10"},
        {"{\"x\": +1}", P + "expected value at line 1 column 7"},
        {"{\"x\": 'a'}", P + "expected value at line 1 column 7"},
        {"{\"x\": \"a\\qb\"}", P + "invalid escape at line 1 column 10"},
        {"{\"x\": \"\\u12G4\"}", P + "invalid escape at line 1 column 12"},
        {"{\"x\": \"a\tb\"}",
         P + "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
        {"{\"x\": \"\\uDC00\"}", P + "lone leading surrogate in hex escape at line 1 column 13"},
        {"{\"x\": \"\\uD800\\u0041\"}", P + "lone leading surrogate in hex escape at line 1 column 19"},
        {"{\"x\": \"\\uD800x\"}", P + "unexpected end of hex escape at line 1 column 14"},
        {"{\"x\": [1, 2,]}", P + "trailing comma at line 1 column 13"},
        {"{\"x\": [1 2]}", P + "expected `,` or `]` at line 1 column 10"},
        {"{\"x\": {\"a\" 1}}", P + "expected `:` at line 1 column 12"},
        {"{\"x\": {1: 1}}", P + "key must be a string at line 1 column 8"},
        {"{\"x\": [[[[{\"a\": [}]]]]}", P + "expected value at line 1 column 18"},
        {std::string(100000, '['), P + "invalid type: sequence, expected a formatted UUID string at line 1 column 3"},
        {"{\"x\": " + std::string(100000, '['), P + "EOF while parsing a list at line 1 column 100006"},
        {"{\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
         P + "missing field `nodes` at line 1 column 200007"},
        // Records.
        {with_node("[\"67e55044-10b1-426f-9247-bb680e5fe0c8\", \"db\", \"Database\", {}]"),
         P + "missing field `criticality` at line 1 column 72"},
        {with_node("[\"67e55044-10b1-426f-9247-bb680e5fe0c8\", \"db\", \"Database\"]"),
         P + "invalid length 3, expected struct Node with 5 elements at line 1 column 69"},
        {with_node("7"), P + "invalid type: integer `7`, expected struct Node at line 1 column 12"},
        {with_node("\"n\\\"\\u0001\""),
         P + "invalid type: string \"n\\\"\\u{1}\", expected struct Node at line 1 column 22"},
    };
    for (const auto& c : cases) {
        check_eq(read_error(c.text), c.message, "reader: " + c.text.substr(0, 80));
    }
}

// Cases whose position is the end of a marker in the text: the byte count
// up to and including the marker's last byte.
void reader_errors_at_markers() {
    struct Case {
        std::string from, to;  // replaced in the node's properties
        std::string marker;    // the point is the last byte of this, in the new text
        std::string detail;
    };
    const std::string base =
        "\"criticality\": 0.9, \"health_status\": \"Healthy\", \"recovery_time_minutes\": 15, "
        "\"business_exposure\": 0.5, \"tags\": {}, \"discovered_via\": [], \"confidence\": 0.5";
    const Case cases[] = {
        {"0.9", "true", "true", "invalid type: boolean `true`, expected f32"},
        {"0.9", "\"x\"", "\"x\"", "invalid type: string \"x\", expected f32"},
        {"0.9", "[1]", "\"criticality\": ", "invalid type: sequence, expected f32"},
        {"0.9", "1e400", "1e400", "number out of range"},
        {"\"Healthy\"", "\"Sick\"", "\"Sick\"",
         "unknown variant `Sick`, expected one of `Healthy`, `Degraded`, `Unhealthy`, `Unknown`"},
        {"\"Healthy\"", "\"healthy\"", "\"healthy\"",
         "unknown variant `healthy`, expected one of `Healthy`, `Degraded`, `Unhealthy`, `Unknown`"},
        {"\"Healthy\"", "1", "\"health_status\": 1", "expected value"},
        {"\"Healthy\"", "null", "\"health_status\": n", "expected value"},
        {"\"Healthy\"", "{}", "\"health_status\": {}", "expected value"},
        {"\"Healthy\"", "{\"Healthy\": 1}", "{\"Healthy\": 1", "invalid type: integer `1`, expected unit"},
        {"\"Healthy\"", "{\"Healthy\": nul}", "{\"Healthy\": nul}", "expected ident"},
        {"\"Healthy\"", "{\"Healthy\": null, \"Unknown\": null}", "{\"Healthy\": null", "expected value"},
        {"\"Healthy\"", "{\"Sick\": null}", "{\"Sick\"",
         "unknown variant `Sick`, expected one of `Healthy`, `Degraded`, `Unhealthy`, `Unknown`"},
        {"\"Healthy\"", "{1: null}", "\"health_status\": {1", "key must be a string"},
        {"15", "4294967296", "4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"15", "-1", "minutes\": -1", "invalid value: integer `-1`, expected u32"},
        {"15", "15.0", "15.0", "invalid type: floating point `15.0`, expected u32"},
        {"15", "1.5e1", "1.5e1", "invalid type: floating point `15.0`, expected u32"},
        {"15", "-0", "-0", "invalid type: floating point `-0.0`, expected u32"},
        {"15", "18446744073709551616", "18446744073709551616",
         "invalid type: floating point `18446744073709552000.0`, expected u32"},
        {"15", "null", "minutes\": null", "invalid type: null, expected u32"},
        {"\"tags\": {}, ", "", "\"confidence\": 0.5}", "missing field `tags`"},
        {"\"tags\": {}", "\"tags\": {\"a\": 1}", "\"a\": 1", "invalid type: integer `1`, expected a string"},
        {"\"tags\": {}", "\"tags\": []", "\"tags\": ", "invalid type: sequence, expected a map"},
        {"\"discovered_via\": []", "\"discovered_via\": [null]", "[null", "invalid type: null, expected a string"},
        {"\"discovered_via\": []", "\"discovered_via\": \"a\"", "\"discovered_via\": \"a\"",
         "invalid type: string \"a\", expected a sequence"},
        {"0.5", "0.5, \"owner\": null, \"owner\": null", "\"owner\": null, \"owner\"", "duplicate field `owner`"},
        {"0.5", "0.5, \"owner\": 3", "\"owner\": 3", "invalid type: integer `3`, expected a string"},
    };
    auto snapshot = [](const std::string& props) { return "{\"nodes\": [" + node_json(props) + "], \"edges\": []}"; };
    for (const auto& c : cases) {
        std::string p = base;
        p.replace(p.find(c.from), c.from.size(), c.to);
        const std::string text = snapshot(p);
        const std::size_t at = text.find(c.marker);
        if (at == std::string::npos) {
            check(false, "marker missing: " + c.marker);
            continue;
        }
        const std::string want = "Parse error: graph snapshot parse failed: " + c.detail + " at line 1 column " +
                                 std::to_string(at + c.marker.size());
        check_eq(read_error(text), want, "reader: " + c.to);
    }

    // Node-level fields.
    struct NodeCase {
        std::string from, to, marker, detail;
    };
    const NodeCase node_cases[] = {
        {"\"67e55044-10b1-426f-9247-bb680e5fe0c8\"", "\"URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8\"", "fe0c8\"",
         "UUID parsing failed: invalid character: found `U` at 0"},
        {"\"67e55044-10b1-426f-9247-bb680e5fe0c8\"", "5", "\"id\": 5",
         "invalid type: integer `5`, expected a formatted UUID string"},
        {"\"db\"", "false", "false", "invalid type: boolean `false`, expected a string"},
        {"\"Database\"", "\"DataBase\"", "\"DataBase\"",
         "unknown variant `DataBase`, expected one of `Service`, `Database`, `Pipeline`, `Topic`, `VectorDb`, "
         "`Dashboard`, `Agent`, `ExternalService`, `Table`, `Cache`, `Queue`"},
        {"\"2024-05-01T12:00:00Z\"", "\"2024-05-01T12:00:00\"", "12:00:00\"", "premature end of input"},
        {"\"2024-05-01T12:00:00Z\"", "\"2024-05-01_12:00:00Z\"", "12:00:00Z\"", "input contains invalid characters"},
        {"\"2024-05-01T12:00:00Z\"", "1.5", "1.5",
         "invalid type: floating point `1.5`, expected an RFC 3339 formatted date and time string"},
        {"\"2024-05-01T12:00:00Z\"", "\"2024-05-01T12:00:00Z\", \"id\": null", "Z\", \"id\"", "duplicate field `id`"},
        {"{\"criticality\"", "null, \"x\": {\"criticality\"", "\"properties\": null",
         "invalid type: null, expected struct NodeProperties"},
    };
    for (const auto& c : node_cases) {
        std::string text = "{\"nodes\": [" + node_json() + "], \"edges\": []}";
        text.replace(text.find(c.from), c.from.size(), c.to);
        const std::size_t at = text.find(c.marker);
        const std::string want = "Parse error: graph snapshot parse failed: " + c.detail + " at line 1 column " +
                                 std::to_string(at + c.marker.size());
        check_eq(read_error(text), want, "reader: " + c.to);
    }
}

void reader_accepts() {
    const std::string node = node_json();
    struct Case {
        std::string text;
        std::size_t nodes, edges;
    };
    const std::string edge =
        "{\"id\": \"{00000000-0000-0000-0000-000000000001}\", \"edge_type\": {\"Feeds\": null}, "
        "\"source\": \"67E5504410B1426F9247BB680E5FE0C8\", \"target\": "
        "\"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8\", "
        "\"properties\": [null, null, null, true, false, false, false, null, 0.5, [], {}], "
        "\"created_at\": \"2024-05-01T12:00:00+02:00\", \"more\": [{\"deep\": [[[]]]}]}";
    std::string nested_objects;
    for (int i = 0; i < 50000; ++i) nested_objects += "{\"a\":";
    nested_objects += "1" + std::string(50000, '}');
    const Case cases[] = {
        {"[[], []]", 0, 0},
        {"{\"nodes\": [], \"edges\": [], \"x\": [1e400, -0, 1E-999, \"\\uD83D\\uDE00\"]}", 0, 0},
        {" {\"x\": {\"nodes\": 1}, \"edges\": [], \"nodes\": []}\n", 0, 0},
        {"{\"nodes\": [" + node + ", " + node + "], \"edges\": [" + edge + ", " + edge + "]}", 1, 1},
        {"{\"edges\": [" + edge + "], \"nodes\": [" + node + "]}", 1, 1},
        {"{\"x\": " + nested_objects + ", \"nodes\": [], \"edges\": []}", 0, 0},
    };
    for (const auto& c : cases) {
        auto r = read_snapshot(c.text);
        check(r && r->node_count() == c.nodes && r->edge_count() == c.edges,
              "accepts: " + c.text.substr(0, 60) + (r ? "" : " -> " + r.error().text()));
    }

    auto g = read_snapshot("{\"edges\": [" + edge + "], \"nodes\": [" + node + "]}");
    if (g && g->edge_count() == 1) {
        const Edge& e = g->edges()[0];
        check(e.edge_type == EdgeType::Feeds, "edge type from object form");
        check(e.created_at == civil(2024, 5, 1, 10, 0, 0, 0), "offset converted to UTC");
        check(e.source == g->nodes()[0].id && e.target == e.source, "id spellings");
        check(!e.properties.has_rare(), "no rare part for empty lists");
    }

    auto missing = read_snapshot("{\"nodes\": [], \"edges\": [" + edge + "]}");
    check(!missing && missing.error().kind == ErrorKind::Graph && missing.error().message == "Source node not found",
          "edge without nodes is a Graph error");
}

Node random_node(std::mt19937_64& rng) {
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    auto text = [&] {
        static const char* pieces[] = {"a",
                                       "Z",
                                       "\"",
                                       "\\",
                                       "\n",
                                       "\t",
                                       "\x01",
                                       "\x1f",
                                       "/",
                                       "\x7f",
                                       "\xC3\xA9",
                                       "\xE2\x82\xAC",
                                       "\xF0\x9F\x98\x80",
                                       " ",
                                       "{",
                                       "]",
                                       "\0"};
        std::string s;
        for (std::size_t n = pick(8); n > 0; --n) {
            const char* p = pieces[pick(std::size(pieces))];
            s.append(p, *p ? std::strlen(p) : 1);
        }
        return s;
    };
    auto finite = [&] {
        for (;;) {
            float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
            if (std::isfinite(f)) return pick(4) == 0 ? static_cast<float>(pick(1000)) / 8.0f : f;
        }
    };
    auto time = [&] {
        const std::int64_t lo = days_from_civil(-3000, 1, 1) * 86400, hi = days_from_civil(12000, 1, 1) * 86400;
        Timestamp t{lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo)),
                    static_cast<std::uint32_t>(rng() % 1'000'000'000)};
        switch (pick(5)) {
            case 0: t.nanos = 0; break;
            case 1: t.nanos -= t.nanos % 1'000'000; break;
            case 2: t.nanos -= t.nanos % 1'000; break;
            case 3: t.seconds -= (t.seconds % 60 + 60) % 60 - 59, t.nanos += 1'000'000'000; break;
            default: break;
        }
        return t;
    };
    Node n;
    for (auto& b : n.id.bytes) b = static_cast<std::uint8_t>(rng());
    n.name = text();
    n.node_type = static_cast<NodeType>(pick(enum_count<NodeType>));
    auto& p = n.properties;
    p.criticality = finite();
    p.health_status = static_cast<HealthStatus>(pick(enum_count<HealthStatus>));
    p.recovery_time_minutes = static_cast<std::uint32_t>(rng());
    p.business_exposure = finite();
    p.confidence = finite();
    for (std::size_t k = pick(4); k > 0; --k) p.tags_mut().set(text(), text());
    if (pick(2)) {
        auto& via = p.discovered_via_mut();
        for (std::size_t k = pick(3); k > 0; --k) via.push_back(text());
        if (pick(2)) p.owner_mut() = text();
        if (pick(2)) p.on_call_mut() = text();
        if (pick(2)) p.pagerduty_id_mut() = text();
    }
    n.created_at = time();
    return n;
}

Edge random_edge(std::mt19937_64& rng, const Uuid& s, const Uuid& t, const Node& shape) {
    Edge e;
    for (auto& b : e.id.bytes) b = static_cast<std::uint8_t>(rng());
    e.edge_type = static_cast<EdgeType>(rng() % enum_count<EdgeType>);
    e.source = s;
    e.target = t;
    auto& p = e.properties;
    auto maybe = [&] { return rng() % 2 ? std::optional<float>(shape.properties.criticality * 3.0f) : std::nullopt; };
    p.latency_ms = maybe();
    p.error_rate = maybe();
    p.throughput = maybe();
    p.timeout_ms = maybe();
    p.is_critical = rng() % 2;
    p.is_async = rng() % 2;
    p.has_fallback = rng() % 2;
    p.has_retry = rng() % 2;
    p.confidence = shape.properties.business_exposure;
    if (rng() % 2) {
        p.discovered_via_mut() = shape.properties.discovered_via();
        p.tags_mut() = shape.properties.tags();
    }
    e.created_at = shape.created_at;
    return e;
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
bool same_bits(const std::optional<float>& a, const std::optional<float>& b) {
    return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}

bool same_node(const Node& a, const Node& b) {
    const auto &p = a.properties, &q = b.properties;
    return a.id == b.id && a.name == b.name && a.node_type == b.node_type && a.created_at == b.created_at &&
           same_bits(p.criticality, q.criticality) && p.health_status == q.health_status &&
           p.recovery_time_minutes == q.recovery_time_minutes && same_bits(p.business_exposure, q.business_exposure) &&
           same_bits(p.confidence, q.confidence) && p.tags() == q.tags() && p.discovered_via() == q.discovered_via() &&
           p.owner() == q.owner() && p.on_call() == q.on_call() && p.pagerduty_id() == q.pagerduty_id() &&
           q.has_rare() == (!q.discovered_via().empty() || q.owner() || q.on_call() || q.pagerduty_id());
}

bool same_edge(const Edge& a, const Edge& b) {
    const auto &p = a.properties, &q = b.properties;
    auto finite_or_absent = [](const std::optional<float>& v) { return v && std::isfinite(*v) ? v : std::nullopt; };
    return a.id == b.id && a.edge_type == b.edge_type && a.source == b.source && a.target == b.target &&
           a.created_at == b.created_at && same_bits(finite_or_absent(p.latency_ms), q.latency_ms) &&
           same_bits(finite_or_absent(p.error_rate), q.error_rate) &&
           same_bits(finite_or_absent(p.throughput), q.throughput) &&
           same_bits(finite_or_absent(p.timeout_ms), q.timeout_ms) && p.is_critical == q.is_critical &&
           p.is_async == q.is_async && p.has_fallback == q.has_fallback && p.has_retry == q.has_retry &&
           same_bits(p.confidence, q.confidence) && p.discovered_via() == q.discovered_via() && p.tags() == q.tags();
}

void round_trip() {
    std::mt19937_64 rng(2024);
    for (int round = 0; round < 20; ++round) {
        Graph g;
        std::vector<Node> nodes;
        for (int i = 0, n = static_cast<int>(rng() % 40); i < n; ++i) nodes.push_back(random_node(rng));
        for (const Node& n : nodes) g.add_node(n);
        if (!nodes.empty())
            for (int i = 0, n = static_cast<int>(rng() % 80); i < n; ++i) {
                const Node& s = nodes[rng() % nodes.size()];
                const Node& t = nodes[rng() % nodes.size()];
                (void)g.add_edge(random_edge(rng, s.id, t.id, nodes[rng() % nodes.size()]));
            }
        auto text = write_snapshot(g);
        bool ids_written = true;
        for (const Node& n : g.nodes()) ids_written = ids_written && text->find(n.id.to_string()) != std::string::npos;
        check(ids_written, "ids in their text form");
        auto back = read_snapshot(*text);
        if (!back) {
            check(false, "round trip read: " + back.error().text());
            continue;
        }
        bool same = back->node_count() == g.node_count() && back->edge_count() == g.edge_count();
        for (std::size_t i = 0; same && i < g.node_count(); ++i) same = same_node(g.nodes()[i], back->nodes()[i]);
        for (std::size_t i = 0; same && i < g.edge_count(); ++i) same = same_edge(g.edges()[i], back->edges()[i]);
        check(same, "round trip records, round " + std::to_string(round));
        check(write_snapshot(*back).value() == *text, "round trip text, round " + std::to_string(round));
    }
}

void non_finite_required_floats() {
    Graph g;
    Node n = Node::make("n", NodeType::Service);
    n.properties.criticality = std::numeric_limits<float>::quiet_NaN();
    n.properties.business_exposure = std::numeric_limits<float>::infinity();
    n.properties.confidence = -std::numeric_limits<float>::infinity();
    g.add_node(n);
    Edge e = Edge::make(EdgeType::Calls, n.id, n.id);
    e.properties.confidence = std::numeric_limits<float>::quiet_NaN();
    e.properties.latency_ms = std::numeric_limits<float>::infinity();
    (void)g.add_edge(e);
    const std::string text = write_snapshot(g).value();
    auto back = read_snapshot(text);
    check(back.has_value(), "non-finite floats read back");
    if (!back) return;
    const auto& p = back->nodes()[0].properties;
    check(std::isnan(p.criticality) && std::isnan(p.business_exposure) && std::isnan(p.confidence),
          "null required floats read as NaN");
    check(std::isnan(back->edges()[0].properties.confidence) && !back->edges()[0].properties.latency_ms,
          "edge: NaN confidence, absent latency");
    check(write_snapshot(*back).value() == text, "non-finite text stable");
}

void writer_bound_holds() {
    // A name made only of bytes that expand sixfold, and extreme values.
    Graph g;
    Node n = Node::make(std::string(300, '\x01'), NodeType::Queue);
    n.properties.criticality = -1.2345678e-6f;
    n.properties.recovery_time_minutes = UINT32_MAX;
    n.properties.tags_mut().set(std::string(10, '"'), std::string(10, '\x1f'));
    n.properties.owner_mut() = std::string(5, '\\');
    n.created_at = Timestamp{std::numeric_limits<std::int64_t>::min() / 2, 1};
    g.add_node(n);
    const std::string text = write_snapshot(g).value();
    check(text.find("\\u0001\\u0001") != std::string::npos && text.ends_with("\n}"), "escaped writer output");
    for (int i = 0; i < 50; ++i) {
        Node m = Node::make(std::string(i, '"'), static_cast<NodeType>(i % enum_count<NodeType>));
        g.add_node(m);
        Edge e = Edge::make(EdgeType::Calls, n.id, m.id);
        e.properties.is_critical = false;
        (void)g.add_edge(e);
    }
    const std::string dot = write_dot(g).value();
    // Non-critical edges and escaped labels are the longest lines: run under
    // the sanitizers, this shows the reserved size holds.
    check(dot.ends_with("}\n") && std::count(dot.begin(), dot.end(), '\n') == 4 + 51 + 1 + 50 + 1, "dot lines");
    check(dot.find("[label=\"\\\"\\\"\", style") != std::string::npos, "dot label escaped");
}

// Given less room than the text needs, a writer stops with an internal fault
// and leaves every byte past its room untouched; given the plan, it writes
// the whole text.
void writers_stay_in_their_room() {
    Graph g;
    Node n = Node::make(std::string(40, '\x01') + "\"&\0x" + std::string(3, '\0'), NodeType::Table);
    n.properties.tags_mut().set("k", std::string(20, '"'));
    n.properties.owner_mut() = "o";
    const Uuid a = g.add_node(n).id;
    Edge e = Edge::make(EdgeType::Feeds, a, a);
    e.properties.latency_ms = 1.5f;
    (void)g.add_edge(e);

    struct Writer {
        const char* name;
        TextPlan (*plan)(const Graph&);
        std::size_t (*write)(const Graph&, char*, std::size_t);
        Result<std::string> (*whole)(const Graph&);
    };
    const Writer writers[] = {{"json", plan_snapshot, write_snapshot_into, write_snapshot},
                              {"dot", plan_dot, write_dot_into, write_dot}};
    constexpr std::size_t kCanary = 64;
    for (const Writer& w : writers) {
        const std::string text = w.whole(g).value();
        const TextPlan plan = w.plan(g);
        const bool ascii =
            std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // The DOT label's NUL stand-in is beyond ASCII, the JSON escape is not.
        check(plan.bound >= text.size() && plan.ascii == ascii && ascii == (w.write == write_snapshot_into),
              std::string(w.name) + ": plan covers the text");
        for (std::size_t room : {std::size_t{0}, std::size_t{1}, text.size() / 2, text.size() - 1, plan.bound}) {
            std::vector<char> buf(room + kCanary, '#');
            bool fault = false;
            std::size_t n = 0;
            try {
                n = w.write(g, buf.data(), room);
            } catch (const InternalFault&) {
                fault = true;
            }
            const bool untouched = std::all_of(buf.begin() + room, buf.end(), [](char c) { return c == '#'; });
            const std::string what = std::string(w.name) + " room " + std::to_string(room);
            check(untouched, what + ": nothing past the room");
            if (room < text.size()) check(fault, what + ": internal fault");
            else check(!fault && std::string(buf.data(), n) == text, what + ": whole text");
        }
    }
}

void dot_labels() {
    struct Case {
        std::string name;
        std::string label;
    };
    const std::string x16k(kDotLabelPiece, 'x');
    const Case cases[] = {
        {std::string("a\0b", 3),
         "a\xE2\x90\x80"
         "b"},
        {"\xFF"
         "a\xC3",
         "\xEF\xBF\xBD"
         "a\xEF\xBF\xBD"},                                         // ill-formed UTF-8
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
        {"\"\\\n\r&", "\\\"\\\\\\n\\r&amp;"},
        {x16k, x16k},
        {x16k + "y", x16k + "\" + \"y"},
        // A character or an escape that would cross the limit starts the next piece.
        {x16k.substr(1) + "\xC3\xA9", x16k.substr(1) + "\" + \"\xC3\xA9"},
        {x16k.substr(1) + "\"", x16k.substr(1) + "\" + \"\\\""},
    };
    for (const Case& c : cases) {
        std::string out(kDotLabelGrowth * c.name.size() + 8, '\0');
        out.resize(static_cast<std::size_t>(write_dot_label(out.data(), c.name) - out.data()));
        check(out == c.label && dot_label_size(c.name) == out.size(), "dot label of " + c.name.substr(0, 20));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const test::Area areas[] = {
        {"float_texts", float_texts},
        {"time_texts", time_texts},
        {"time_reading", time_reading},
        {"uuid_reasons", uuid_reasons},
        {"reader_errors", reader_errors},
        {"reader_errors_at_markers", reader_errors_at_markers},
        {"reader_accepts", reader_accepts},
        {"round_trip", round_trip},
        {"non_finite_required_floats", non_finite_required_floats},
        {"writer_bound_holds", writer_bound_holds},
        {"writers_stay_in_their_room", writers_stay_in_their_room},
        {"dot_labels", dot_labels},
    };
    return test::run(argc, argv, areas);
}
