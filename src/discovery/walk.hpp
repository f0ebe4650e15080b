// The directory walk of a discovery: the root first, then pre-order in the
// order the operating system lists entries; links below the root are not
// followed; whatever cannot be examined is skipped without a word.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace venmora {

// Folders are opened relative to their parent's descriptor, never by a full
// path: a folder swapped for a link is not entered, and no path length limit
// applies. The text of a path is built only when asked for.
class TreeWalk {
public:
    explicit TreeWalk(std::string root);
    ~TreeWalk();
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;

    // Moves to the next entry; false when the walk is over.
    bool next();

    // The current entry's name: the root text for the root, else its name in
    // its folder. Valid until next().
    const std::string& name() const noexcept;

    // Opens the current entry (relative to its folder; a link is followed).
    // Returns the descriptor or -1 with errno set.
    int open_entry(int flags);

    // The entry's path for messages: the root joined with the names below it.
    std::string path() const;

private:
    struct FolderId {
        unsigned long long dev = 0, ino = 0;
        bool operator==(const FolderId&) const = default;
    };
    struct Entry {
        std::string name;
        bool directory;  // a real directory, not a link to one
    };
    struct Frame {
        std::string name;  // the root text for the bottom frame
        std::vector<Entry> entries;
        std::size_t next = 0;
        int fd = -1;  // -1 while shed
        FolderId id;  // checked when a shed descriptor is reopened
    };
    struct FolderIdHash {
        std::size_t operator()(const FolderId& f) const noexcept {
            return std::hash<unsigned long long>{}(f.ino * 0x9e3779b97f4a7c15ULL ^ f.dev);
        }
    };

    void enter(int fd, std::string name);
    void leave();
    bool shed_one();
    template <class Open> int open_shedding(Open open);

    std::string root_;
    std::vector<Frame> stack_;
    std::unordered_set<FolderId, FolderIdHash> on_stack_;  // a bind mount can make a cycle
    std::size_t open_ = 0;                                 // frames holding a descriptor
    std::size_t lowest_open_ = 0;                          // frames below this one are shed
    enum class State { Start, Root, Inside, Done } state_ = State::Start;
    bool root_is_dir_ = false;
    bool descend_ = false;  // the current entry is a directory to enter on next()
};

// Whether the path's last component has the extension "tf" exactly.
bool has_tf_extension(std::string_view path);

}  // namespace venmora
