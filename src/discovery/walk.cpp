// Directory walk and the file test.
#include "discovery/walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace venmora {

namespace {

struct Entry {
    std::string name;
    bool directory;  // a real directory, not a link to one
};

// Reads a whole directory listing at once so no handle stays open while
// descending: deep trees cannot run out of descriptors.
bool list_directory(const std::string& path, std::vector<Entry>& out) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return false;
    const std::string prefix = path.ends_with('/') ? path : path + "/";
    while (dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        bool is_dir = d->d_type == DT_DIR;
        if (d->d_type == DT_UNKNOWN) {
            struct stat st;
            if (lstat((prefix + d->d_name).c_str(), &st) != 0) continue;  // metadata unreadable
            is_dir = S_ISDIR(st.st_mode);
        }
        out.push_back(Entry{d->d_name, is_dir});
    }
    closedir(dir);
    return true;
}

}  // namespace

void walk_tree(const std::string& root, const std::function<bool(const std::string&)>& visit) {
    if (root.find('\0') != std::string::npos) return;
    struct stat st;
    if (stat(root.c_str(), &st) != 0) return;  // the root itself is followed if it is a link
    if (!visit(root)) return;
    if (!S_ISDIR(st.st_mode)) return;

    struct Frame {
        std::string path;
        std::vector<Entry> entries;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{root, {}, 0});
    list_directory(root, stack.back().entries);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.entries.size()) {
            stack.pop_back();
            continue;
        }
        const Entry& e = top.entries[top.next++];
        std::string path = top.path.ends_with('/') ? top.path + e.name : top.path + "/" + e.name;
        if (!visit(path)) return;
        if (e.directory) {
            Frame child{std::move(path), {}, 0};
            list_directory(child.path, child.entries);  // unlistable: yielded, contents skipped
            stack.push_back(std::move(child));
        }
    }
}

bool has_tf_extension(std::string_view path) {
    // The last normal component: trailing slashes and "." components do not count.
    std::string_view name;
    std::size_t end = path.size();
    while (end > 0) {
        std::size_t slash = path.rfind('/', end - 1);
        std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        std::string_view part = path.substr(begin, end - begin);
        if (slash == std::string_view::npos) end = 0;
        else end = slash;
        if (part.empty() || (part == "." && end > 0)) continue;
        name = part;
        break;
    }
    if (name.empty() || name == "." || name == "..") return false;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot + 1) == "tf";
}

}  // namespace venmora
