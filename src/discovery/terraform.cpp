// Terraform discovery: classification, collection, graph building and the
// reading of files.
#include "discovery/terraform.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "base/utf8.hpp"
#include "discovery/references.hpp"
#include "discovery/walk.hpp"
#include "hcl/parser.hpp"

namespace venmora {

namespace {

struct ClassRow {
    std::initializer_list<std::string_view> needles;
    ResourceClass kind;
};

// Tried in order; within a row the substrings in order; the first hit decides.
const ClassRow kClassRows[] = {
    {{"db_instance", "rds", "dynamodb_table"}, {NodeType::Database, 0.95f, "terraform-database"}},
    {{"elasticache", "redis", "memcache"}, {NodeType::Cache, 0.8f, "terraform-cache"}},
    {{"sqs", "sns", "kinesis", "mq_broker"}, {NodeType::Queue, 0.7f, "terraform-queue"}},
    {{"s3_bucket", "_table"}, {NodeType::Table, 0.6f, "terraform-storage"}},
    {{"ecs_service", "lambda_function", "ec2_instance", "eks_", "ecs_task", "fargate", "api_gateway", "lb"},
     {NodeType::Service, 0.7f, "terraform-service"}},
};
constexpr ResourceClass kDefaultClass{NodeType::Service, 0.5f, "terraform-resource"};

void collect_values(const hcl::Body& body, std::string& values, std::vector<std::uint32_t>& bounds) {
    // Nested blocks are walked with an explicit stack; the parser bounds the
    // depth anyway, but nothing here should depend on that.
    std::vector<std::pair<const hcl::Body*, std::size_t>> frames{{&body, 0}};
    while (!frames.empty()) {
        auto& [b, i] = frames.back();
        if (i == b->items().size()) {
            frames.pop_back();
            continue;
        }
        const hcl::Structure& s = b->items()[i++];
        if (s.is_block()) {
            frames.emplace_back(&s.block().body, 0);
            continue;
        }
        bounds.push_back(static_cast<std::uint32_t>(values.size()));
        hcl::print_expression(*s.attribute().value, values);
    }
}

// The node name: the text after the address's first "." (there always is
// one) up to the next one.
std::string node_name_of(std::string_view address) {
    const std::size_t first = address.find('.');
    const std::size_t second = address.find('.', first + 1);
    return std::string(
        address.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
}

struct SeededStringHash {
    std::uint64_t seed = fresh_seed();
    std::size_t operator()(std::string_view s) const noexcept { return base::hash_bytes(s, seed); }
};

}  // namespace

ResourceClass classify_resource_type(std::string_view type) noexcept {
    for (const ClassRow& row : kClassRows)
        for (std::string_view needle : row.needles)
            if (type.find(needle) != std::string_view::npos) return row.kind;
    return kDefaultClass;
}

void collect_resources(const hcl::Body& body, std::vector<TerraformResource>& out) {
    for (const hcl::Structure& s : body.items()) {
        if (!s.is_block()) continue;
        const hcl::Block& b = s.block();
        if (b.type != "resource" || b.labels.size() != 2) continue;
        TerraformResource r;
        r.address.reserve(b.labels[0].size() + 1 + b.labels[1].size());
        r.address.append(b.labels[0]).append(".").append(b.labels[1]);
        r.name = node_name_of(r.address);
        r.kind = classify_resource_type(b.labels[0]);
        collect_values(b.body, r.values, r.bounds);
        out.push_back(std::move(r));
    }
}

Result<void> build_resource_graph(const std::vector<TerraformResource>& records, Graph& graph) {
    // Node pass: an address met again maps to the node of its last record.
    std::unordered_map<std::string_view, std::uint32_t, SeededStringHash> address_ids;
    std::vector<std::string> addresses;
    std::vector<NodeIndex> node_of;  // per address id: the position of its last node
    std::vector<std::uint32_t> record_address(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TerraformResource& r = records[i];
        Node node = Node::make(r.name, r.kind.node_type);
        node.properties.criticality = clamp_unit(r.kind.criticality);
        node.properties.discovered_via_mut().emplace_back(r.kind.discovered_via);
        const NodeIndex id = graph.add_node(std::move(node)).index;
        auto [it, inserted] = address_ids.try_emplace(r.address, static_cast<std::uint32_t>(addresses.size()));
        if (inserted) {
            addresses.push_back(r.address);
            node_of.push_back(id);
        } else {
            node_of[it->second] = id;
        }
        record_address[i] = it->second;
    }

    // Edge pass: per record, its references in address byte order.
    AddressMatcher matcher(addresses);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TerraformResource& r = records[i];
        const std::uint32_t own = record_address[i];
        for (std::uint32_t target : matcher.find(r.values, r.bounds)) {
            if (target == own) continue;
            const NodeIndex s = node_of[own], t = node_of[target];
            const auto nodes = graph.nodes();
            Edge edge = Edge::make(EdgeType::DependsOn, nodes[s].id, nodes[t].id);
            edge.properties.is_critical = true;
            edge.properties.discovered_via_mut().emplace_back("terraform-hcl-reference");
            graph.add_edge_at(s, t, Shared<Edge>(std::move(edge)));
        }
    }
    return {};
}

namespace {

// Files larger than this cannot be parsed (offsets are 32-bit) and are
// refused as too large; it also bounds reading a device that never ends.
constexpr std::size_t kMaxFileBytes = 0xFFFFFFF0u;

std::string os_error_text(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// The whole entry, or the read failure's text.
std::expected<std::string, std::string> read_entry(TreeWalk& walk) {
    // Opened non-blocking so a FIFO without a writer cannot hang the call, then
    // read blocking: with no writer that is an immediate end of file, with one
    // everything it writes until it closes.
    const int fd = walk.open_entry(O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    auto fail = [fd](int err) {
        ::close(fd);
        return std::unexpected(os_error_text(err));
    };
    std::string data;
    struct stat st;
    if (fstat(fd, &st) != 0) return fail(errno);
    if (S_ISREG(st.st_mode)) {
        if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) return fail(EFBIG);
        data.reserve(static_cast<std::size_t>(st.st_size));
    } else {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (data.size() + static_cast<std::size_t>(n) > kMaxFileBytes) return fail(EFBIG);
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

}  // namespace

Result<Graph> discover_terraform(const std::string& root) {
    std::vector<TerraformResource> records;
    TreeWalk walk(root);
    auto failure = [&](std::string_view what, std::string_view detail) {
        std::string message(what);
        message.append(base::lossy_utf8(walk.path())).append(": ").append(detail);
        return std::unexpected(CoreError{ErrorKind::Parse, std::move(message)});
    };
    while (walk.next()) {
        if (!has_tf_extension(walk.name())) continue;
        auto text = read_entry(walk);
        if (!text) return failure("Failed to read ", text.error());
        if (!base::valid_utf8(*text)) return failure("Failed to read ", "stream did not contain valid UTF-8");
        auto doc = hcl::parse(*text);
        if (!doc) return failure("Failed to parse HCL in ", doc.error().render());
        collect_resources(doc->body(), records);
    }
    Graph graph;
    auto built = build_resource_graph(records, graph);
    if (!built) return std::unexpected(std::move(built.error()));
    return graph;
}

}  // namespace venmora
