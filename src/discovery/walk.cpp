// Directory walk and the file test.
#include "discovery/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace venmora {

namespace {

// Folder descriptors kept open at once. Deeper folders shed their oldest
// ancestors' descriptors and reopen them through ".." on the way back, so the
// walk needs a handful of descriptors however deep the tree is.
constexpr std::size_t kMaxOpenDirs = 16;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

TreeWalk::TreeWalk(std::string root) : root_(std::move(root)) {}

TreeWalk::~TreeWalk() {
    for (const Frame& f : stack_)
        if (f.fd >= 0) ::close(f.fd);
}

bool TreeWalk::shed_one() {
    if (lowest_open_ + 1 >= stack_.size()) return false;  // the top is always needed
    Frame& f = stack_[lowest_open_++];
    ::close(f.fd);
    f.fd = -1;
    --open_;
    return true;
}

template <class Open> int TreeWalk::open_shedding(Open open) {
    for (;;) {
        const int fd = open();
        if (fd >= 0 || errno != EMFILE || !shed_one()) return fd;
    }
}

void TreeWalk::enter(int fd, std::string name) {
    // A folder that is its own ancestor (through a bind mount) is not entered
    // again: with no depth limit the walk would never end.
    struct stat st;
    if (fstat(fd, &st) != 0 || on_stack_.contains(FolderId{st.st_dev, st.st_ino})) {
        ::close(fd);
        return;
    }
    // The listing is read whole and its handle closed before anything below it
    // is opened.
    const int list_fd = open_shedding([&] { return fcntl(fd, F_DUPFD_CLOEXEC, 0); });
    std::unique_ptr<DIR, int (*)(DIR*)> dir(list_fd < 0 ? nullptr : fdopendir(list_fd), closedir);
    if (!dir) {  // unlistable: yielded already, contents skipped
        if (list_fd >= 0) ::close(list_fd);
        ::close(fd);
        return;
    }
    try {
        stack_.push_back(Frame{std::move(name), {}, 0, fd, FolderId{st.st_dev, st.st_ino}});
    } catch (...) {
        ::close(fd);
        throw;
    }
    ++open_;  // from here the frame owns fd, also if an allocation below fails
    Frame& frame = stack_.back();
    on_stack_.insert(frame.id);
    while (dirent* d = readdir(dir.get())) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        bool is_dir = d->d_type == DT_DIR;
        if (d->d_type == DT_UNKNOWN) {
            struct stat entry;
            if (fstatat(fd, d->d_name, &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;  // metadata unreadable
            is_dir = S_ISDIR(entry.st_mode);
        }
        frame.entries.push_back(Entry{d->d_name, is_dir});
    }
    while (open_ > kMaxOpenDirs && shed_one()) {}
}

void TreeWalk::leave() {
    Frame& top = stack_.back();
    if (stack_.size() >= 2 && stack_[stack_.size() - 2].fd < 0) {
        Frame& parent = stack_[stack_.size() - 2];
        const int fd = openat(top.fd, "..", kDirFlags);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && FolderId{st.st_dev, st.st_ino} == parent.id) {
            parent.fd = fd;
            lowest_open_ = stack_.size() - 2;
            ++open_;
        } else {
            // The folder moved while shed: what is left of the walk cannot be
            // reached safely, and is dropped like any walk error.
            if (fd >= 0) ::close(fd);
            for (const Frame& f : stack_)
                if (f.fd >= 0) ::close(f.fd);
            stack_.clear();
            on_stack_.clear();
            open_ = lowest_open_ = 0;
            return;
        }
    }
    ::close(top.fd);
    --open_;
    on_stack_.erase(top.id);
    stack_.pop_back();
}

bool TreeWalk::next() {
    switch (state_) {
        case State::Start: {
            state_ = State::Done;
            if (root_.find('\0') != std::string::npos) return false;
            struct stat st;
            if (stat(root_.c_str(), &st) != 0) return false;  // the root itself is followed if it is a link
            root_is_dir_ = S_ISDIR(st.st_mode);
            state_ = State::Root;
            return true;
        }
        case State::Root: {
            state_ = State::Done;
            if (!root_is_dir_) return false;
            const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return false;
            enter(fd, root_);
            state_ = State::Inside;
            break;
        }
        case State::Inside:
            if (descend_) {
                descend_ = false;
                const Frame& top = stack_.back();
                const std::string& child = top.entries[top.next - 1].name;
                const int fd = open_shedding([&] { return openat(top.fd, child.c_str(), kDirFlags); });
                if (fd >= 0) enter(fd, child);  // else swapped or unopenable: contents skipped
            }
            break;
        case State::Done: return false;
    }
    while (!stack_.empty()) {
        Frame& top = stack_.back();
        if (top.next == top.entries.size()) {
            leave();
            continue;
        }
        descend_ = top.entries[top.next++].directory;
        return true;
    }
    state_ = State::Done;
    return false;
}

const std::string& TreeWalk::name() const noexcept {
    if (state_ != State::Inside) return root_;
    const Frame& top = stack_.back();
    return top.entries[top.next - 1].name;
}

int TreeWalk::open_entry(int flags) {
    if (state_ != State::Inside) return ::open(root_.c_str(), flags);
    return open_shedding([&] { return openat(stack_.back().fd, name().c_str(), flags); });
}

std::string TreeWalk::path() const {
    std::string out = root_;
    auto join = [&](const std::string& name) {
        if (!out.ends_with('/')) out += '/';
        out += name;
    };
    if (state_ != State::Inside) return out;
    for (std::size_t i = 1; i < stack_.size(); ++i) join(stack_[i].name);
    join(name());
    return out;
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
