// The directory walk of a discovery: the root first, then pre-order in the
// order the operating system lists entries; links below the root are not
// followed; whatever cannot be examined is skipped without a word.
#pragma once

#include <functional>
#include <string>

namespace venmora {

// Calls visit(path) for every entry, in walk order; stops early when visit
// returns false.
void walk_tree(const std::string& root, const std::function<bool(const std::string&)>& visit);

// Whether the path's last component has the extension "tf" exactly.
bool has_tf_extension(std::string_view path);

}  // namespace venmora
