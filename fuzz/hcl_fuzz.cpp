// libFuzzer harness for the HCL parser: any bytes either parse or give an error that
// renders, and every attribute value prints as text that reads back to the same tree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hcl/parser.hpp"

namespace hcl = venmora::hcl;

namespace {

void check_values(const hcl::Body& body) {
    for (const hcl::Structure& s : body.items()) {
        if (s.is_block()) {
            check_values(s.block().body);
            continue;
        }
        const hcl::Expression& value = *s.attribute().value;
        std::string text = "v = ";
        hcl::print_expression(value, text);
        text += "\n";
        auto again = hcl::parse(text);
        if (!again || !hcl::same_model(value, *again->body().items()[0].attribute().value)) {
            std::fprintf(stderr, "printed value does not read back the same:\n%s\n%s\n", text.c_str(),
                         again ? "(different tree)" : again.error().render().c_str());
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view source(reinterpret_cast<const char*>(data), size);
    auto doc = hcl::parse(source);
    if (!doc) {
        std::string rendered = doc.error().render();
        if (rendered.empty() || doc.error().line == 0 || doc.error().column == 0) std::abort();
        return 0;
    }
    if (!hcl::same_model(doc->body(), doc->body())) std::abort();
    check_values(doc->body());
    return 0;
}
