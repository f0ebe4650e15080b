// libFuzzer harness for the snapshot reader and both writers: any bytes either
// fail cleanly or give a graph whose snapshot reads back and writes the same
// text again, and whose DOT text carries no NUL and only well-formed UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "formats/dot.hpp"
#include "formats/snapshot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto graph = venmora::read_snapshot(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!graph) return 0;
    auto text = venmora::write_snapshot(*graph);
    if (!text) std::abort();
    auto again = venmora::read_snapshot(*text);
    if (!again) std::abort();
    auto text_again = venmora::write_snapshot(*again);
    if (!text_again || *text_again != *text) std::abort();
    auto dot = venmora::write_dot(*graph);
    if (!dot || dot->find('\0') != std::string::npos || !venmora::base::valid_utf8(*dot)) std::abort();
    return 0;
}
