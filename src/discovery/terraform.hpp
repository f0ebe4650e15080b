// Terraform discovery: every top-level `resource` block with two labels of
// every .tf file under a root becomes a node; every mention of another
// resource's address in a block's attribute values becomes a DependsOn edge.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graph/error.hpp"
#include "graph/store.hpp"
#include "hcl/ast.hpp"

namespace venmora {

struct ResourceClass {
    NodeType node_type;
    float criticality;
    std::string_view discovered_via;
};

ResourceClass classify_resource_type(std::string_view resource_type) noexcept;

// What the edge pass needs of one resource block: its address and the printed
// text of every attribute value of its body and nested blocks (value i is
// values[bounds[i] .. bounds[i+1])).
struct TerraformResource {
    std::string address;
    std::string name;
    ResourceClass kind;
    std::string values;
    std::vector<std::uint32_t> bounds;
};

void collect_resources(const hcl::Body& body, std::vector<TerraformResource>& out);

// Adds one node per record, then the reference edges. Store errors end it.
Result<void> build_resource_graph(const std::vector<TerraformResource>& records, Graph& graph);

// The whole discovery under root (a directory or a single file).
Result<Graph> discover_terraform(const std::string& root);

}  // namespace venmora
