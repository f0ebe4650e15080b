// Chunk management of the bump allocator that holds syntax trees.
#include <algorithm>

#include "hcl/ast.hpp"

namespace venmora::hcl {

Arena::Arena(Arena&& other) noexcept
    : chunks_(std::move(other.chunks_)),
      cur_(other.cur_),
      end_(other.end_),
      next_chunk_(other.next_chunk_),
      reserved_(other.reserved_) {
    other.cur_ = other.end_ = nullptr;
    other.reserved_ = 0;
}

Arena& Arena::operator=(Arena&& other) noexcept {
    if (this != &other) {
        chunks_ = std::move(other.chunks_);
        cur_ = other.cur_;
        end_ = other.end_;
        next_chunk_ = other.next_chunk_;
        reserved_ = other.reserved_;
        other.cur_ = other.end_ = nullptr;
        other.reserved_ = 0;
    }
    return *this;
}

void* Arena::allocate_slow(std::size_t size, std::size_t align) {
    std::size_t want = std::max(next_chunk_, size + align);
    chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(want));
    reserved_ += want;
    cur_ = chunks_.back().get();
    end_ = cur_ + want;
    // The first chunk is sized from the source; overflow chunks start at a third of
    // it and double, so a tree slightly larger than expected wastes little.
    next_chunk_ = chunks_.size() == 1 ? std::max<std::size_t>(want / 3, 4096)
                                      : std::min<std::size_t>(next_chunk_ * 2, std::size_t{1} << 22);
    return allocate(size, align);
}

}  // namespace venmora::hcl
