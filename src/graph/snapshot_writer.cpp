// Writes the JSON snapshot: one pass to bound the size, one pass writing
// straight into a buffer of that size.
#include <charconv>
#include <cstring>

#include "graph/json_sink.hpp"
#include "graph/json_text.hpp"
#include "graph/snapshot.hpp"
#include "graph/timefmt.hpp"

namespace venmora {

namespace {

// The fixed text between values. Indents: records 4, their members 6,
// properties 8, tags and discovered_via entries 10.
constexpr std::string_view kDocOpen = "{\n  \"nodes\": [";
constexpr std::string_view kEdgesOpen = ",\n  \"edges\": [";
constexpr std::string_view kListClose = "\n  ]";
constexpr std::string_view kDocClose = "\n}";
constexpr std::string_view kRecordOpen = "    {\n      \"id\": \"";
constexpr std::string_view kRecordClose = "\"\n    }";
constexpr std::string_view kCreatedAt = "\n      },\n      \"created_at\": \"";
constexpr std::string_view kEntryIndent = "          ";
constexpr std::string_view kInnerClose = "\n        ";

constexpr std::string_view kNodeName = "\",\n      \"name\": ";
constexpr std::string_view kNodeType = ",\n      \"node_type\": \"";
constexpr std::string_view kNodeCriticality = "\",\n      \"properties\": {\n        \"criticality\": ";
constexpr std::string_view kNodeHealth = ",\n        \"health_status\": \"";
constexpr std::string_view kNodeRecovery = "\",\n        \"recovery_time_minutes\": ";
constexpr std::string_view kNodeExposure = ",\n        \"business_exposure\": ";
constexpr std::string_view kNodeTags = ",\n        \"tags\": ";
constexpr std::string_view kNodeDiscovered = ",\n        \"discovered_via\": ";
constexpr std::string_view kNodeConfidence = ",\n        \"confidence\": ";
constexpr std::string_view kNodeOwner = ",\n        \"owner\": ";
constexpr std::string_view kNodeOnCall = ",\n        \"on_call\": ";
constexpr std::string_view kNodePagerduty = ",\n        \"pagerduty_id\": ";

constexpr std::string_view kEdgeType = "\",\n      \"edge_type\": \"";
constexpr std::string_view kEdgeSource = "\",\n      \"source\": \"";
constexpr std::string_view kEdgeTarget = "\",\n      \"target\": \"";
constexpr std::string_view kEdgeLatency = "\",\n      \"properties\": {\n        \"latency_ms\": ";
constexpr std::string_view kEdgeErrorRate = ",\n        \"error_rate\": ";
constexpr std::string_view kEdgeThroughput = ",\n        \"throughput\": ";
constexpr std::string_view kEdgeCritical = ",\n        \"is_critical\": ";
constexpr std::string_view kEdgeAsync = ",\n        \"is_async\": ";
constexpr std::string_view kEdgeFallback = ",\n        \"has_fallback\": ";
constexpr std::string_view kEdgeRetry = ",\n        \"has_retry\": ";
constexpr std::string_view kEdgeTimeout = ",\n        \"timeout_ms\": ";
constexpr std::string_view kEdgeConfidence = ",\n        \"confidence\": ";
constexpr std::string_view kEdgeDiscovered = ",\n        \"discovered_via\": ";
constexpr std::string_view kEdgeTags = ",\n        \"tags\": ";

constexpr std::size_t sum(std::initializer_list<std::string_view> parts) {
    std::size_t n = 0;
    for (auto p : parts) n += p.size();
    return n;
}

// Separators: "\n" before a first element, ",\n" before the others.
constexpr std::size_t kNodeFixed =
    sum({kRecordOpen, kNodeName, kNodeType, kNodeCriticality, kNodeHealth, kNodeRecovery, kNodeExposure, kNodeTags,
         kNodeDiscovered, kNodeConfidence, kNodeOwner, kNodeOnCall, kNodePagerduty, kCreatedAt, kRecordClose}) +
    2 + kUuidTextLength + 3 * kF32TextMax;
constexpr std::size_t kEdgeFixed =
    sum({kRecordOpen, kEdgeType, kEdgeSource, kEdgeTarget, kEdgeLatency, kEdgeErrorRate, kEdgeThroughput,
         kEdgeCritical, kEdgeAsync, kEdgeFallback, kEdgeRetry, kEdgeTimeout, kEdgeConfidence, kEdgeDiscovered,
         kEdgeTags, kCreatedAt, kRecordClose}) +
    2 + 3 * kUuidTextLength + kF32TextMax;

// An upper bound of the text, and whether any text byte is beyond ASCII.
struct Bound {
    std::size_t n = 0;
    unsigned char high = 0;

    void text(std::string_view s) noexcept {
        n += json_string_size(s);
        for (unsigned char c : s) high |= c;
    }
    void optional_f32(const std::optional<float>& v) noexcept { n += v ? kF32TextMax : 4; }
    void optional_text(const std::optional<std::string>& v) noexcept {
        if (v)
            text(*v);
        else
            n += 4;
    }
    void list(const std::vector<std::string>& items) noexcept {
        n += 2 + (items.empty() ? 0 : kInnerClose.size());
        for (const auto& s : items) {
            n += 2 + kEntryIndent.size();
            text(s);
        }
    }
    void map(const TagMap& tags) noexcept {
        n += 2 + (tags.empty() ? 0 : kInnerClose.size());
        for (const auto& [k, v] : tags) {
            n += 2 + kEntryIndent.size() + 2;
            text(k);
            text(v);
        }
    }
    void u32(std::uint32_t v) noexcept {
        n += 1;
        while (v >= 10) v /= 10, ++n;
    }
    void boolean(bool v) noexcept { n += v ? 4 : 5; }

    void node(const Node& nd) noexcept {
        const auto& p = nd.properties;
        n += kNodeFixed + bare_name(nd.node_type).size() + bare_name(p.health_status).size() +
             timestamp_text_size(nd.created_at);
        text(nd.name);
        u32(p.recovery_time_minutes);
        map(p.tags);
        list(p.discovered_via());
        optional_text(p.owner());
        optional_text(p.on_call());
        optional_text(p.pagerduty_id());
    }
    void edge(const Edge& e) noexcept {
        const auto& p = e.properties;
        n += kEdgeFixed + bare_name(e.edge_type).size() + timestamp_text_size(e.created_at);
        optional_f32(p.latency_ms);
        optional_f32(p.error_rate);
        optional_f32(p.throughput);
        optional_f32(p.timeout_ms);
        boolean(p.is_critical);
        boolean(p.is_async);
        boolean(p.has_fallback);
        boolean(p.has_retry);
        list(p.discovered_via());
        map(p.tags());
    }
};

struct Out {
    char* p;
    TimestampWriter times;

    void put(std::string_view s) noexcept {
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    }
    void separator(bool first) noexcept { put(first ? std::string_view("\n") : std::string_view(",\n")); }
    void string(std::string_view s) noexcept { p = write_json_string(p, s); }
    void f32(float v) noexcept { p = write_f32(p, v); }
    void optional_f32(const std::optional<float>& v) noexcept {
        if (v)
            f32(*v);
        else
            put("null");
    }
    void optional_text(const std::optional<std::string>& v) noexcept {
        if (v)
            string(*v);
        else
            put("null");
    }
    void boolean(bool v) noexcept { put(v ? std::string_view("true") : std::string_view("false")); }
    void id(const Uuid& u) noexcept { p = base::write_uuid_text(p, u.bytes); }
    void time(const Timestamp& t) noexcept { p = times.write(p, t); }
    void u32(std::uint32_t v) noexcept { p = std::to_chars(p, p + 10, v).ptr; }

    void list(const std::vector<std::string>& items) noexcept {
        *p++ = '[';
        bool first = true;
        for (const auto& s : items) {
            separator(first);
            first = false;
            put(kEntryIndent);
            string(s);
        }
        if (!first) put(kInnerClose);
        *p++ = ']';
    }
    void map(const TagMap& tags) noexcept {
        *p++ = '{';
        bool first = true;
        for (const auto& [k, v] : tags) {
            separator(first);
            first = false;
            put(kEntryIndent);
            string(k);
            put(": ");
            string(v);
        }
        if (!first) put(kInnerClose);
        *p++ = '}';
    }

    void node(const Node& n) noexcept {
        const auto& pr = n.properties;
        put(kRecordOpen);
        id(n.id);
        put(kNodeName);
        string(n.name);
        put(kNodeType);
        put(bare_name(n.node_type));
        put(kNodeCriticality);
        f32(pr.criticality);
        put(kNodeHealth);
        put(bare_name(pr.health_status));
        put(kNodeRecovery);
        u32(pr.recovery_time_minutes);
        put(kNodeExposure);
        f32(pr.business_exposure);
        put(kNodeTags);
        map(pr.tags);
        put(kNodeDiscovered);
        list(pr.discovered_via());
        put(kNodeConfidence);
        f32(pr.confidence);
        put(kNodeOwner);
        optional_text(pr.owner());
        put(kNodeOnCall);
        optional_text(pr.on_call());
        put(kNodePagerduty);
        optional_text(pr.pagerduty_id());
        put(kCreatedAt);
        time(n.created_at);
        put(kRecordClose);
    }

    void edge(const Edge& e) noexcept {
        const auto& pr = e.properties;
        put(kRecordOpen);
        id(e.id);
        put(kEdgeType);
        put(bare_name(e.edge_type));
        put(kEdgeSource);
        id(e.source);
        put(kEdgeTarget);
        id(e.target);
        put(kEdgeLatency);
        optional_f32(pr.latency_ms);
        put(kEdgeErrorRate);
        optional_f32(pr.error_rate);
        put(kEdgeThroughput);
        optional_f32(pr.throughput);
        put(kEdgeCritical);
        boolean(pr.is_critical);
        put(kEdgeAsync);
        boolean(pr.is_async);
        put(kEdgeFallback);
        boolean(pr.has_fallback);
        put(kEdgeRetry);
        boolean(pr.has_retry);
        put(kEdgeTimeout);
        optional_f32(pr.timeout_ms);
        put(kEdgeConfidence);
        f32(pr.confidence);
        put(kEdgeDiscovered);
        list(pr.discovered_via());
        put(kEdgeTags);
        map(pr.tags());
        put(kCreatedAt);
        time(e.created_at);
        put(kRecordClose);
    }
};

}  // namespace

TextPlan plan_graph_json(const Graph& graph) {
    Bound b;
    b.n = kDocOpen.size() + kEdgesOpen.size() + 2 * kListClose.size() + kDocClose.size();
    for (const Node& n : graph.nodes()) b.node(n);
    for (const Edge& e : graph.edges()) b.edge(e);
    return TextPlan{b.n, b.high < 0x80};
}

std::size_t write_graph_json(const Graph& graph, char* buf) {
    Out out{buf, {}};
    out.put(kDocOpen);
    bool first = true;
    for (const Node& n : graph.nodes()) {
        out.separator(first);
        first = false;
        out.node(n);
    }
    out.put(first ? std::string_view("]") : kListClose);
    out.put(kEdgesOpen);
    first = true;
    for (const Edge& e : graph.edges()) {
        out.separator(first);
        first = false;
        out.edge(e);
    }
    out.put(first ? std::string_view("]") : kListClose);
    out.put(kDocClose);
    return static_cast<std::size_t>(out.p - buf);
}

Result<std::string> graph_to_json(const Graph& graph) {
    const TextPlan plan = plan_graph_json(graph);
    std::string text;
    text.resize_and_overwrite(plan.bound, [&](char* buf, std::size_t) { return write_graph_json(graph, buf); });
    return text;
}

}  // namespace venmora
