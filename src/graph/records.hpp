// The plain records of the dependency graph: nodes, edges, their properties
// and the four enumerations. Copies are deep.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/hash_table.hpp"
#include "graph/ids.hpp"

namespace venmora {

enum class NodeType : std::uint8_t {
    Service,
    Database,
    Pipeline,
    Topic,
    VectorDb,
    Dashboard,
    Agent,
    ExternalService,
    Table,
    Cache,
    Queue,
};
enum class EdgeType : std::uint8_t {
    Calls,
    Produces,
    Consumes,
    Queries,
    Feeds,
    DependsOn,
    Transforms,
    ExportsTo,
    Retrieves,
};
enum class HealthStatus : std::uint8_t { Healthy, Degraded, Unhealthy, Unknown };
enum class FailureType : std::uint8_t { Outage, Degradation, HighLatency, HighErrorRate, DataQualityIssue };

template <class E> struct EnumInfo;
template <> struct EnumInfo<NodeType> {
    static constexpr std::string_view type_name = "NodeType";
    static constexpr std::string_view names[] = {"Service",  "Database",  "Pipeline", "Topic",
                                                 "VectorDb", "Dashboard", "Agent",    "ExternalService",
                                                 "Table",    "Cache",     "Queue"};
};
template <> struct EnumInfo<EdgeType> {
    static constexpr std::string_view type_name = "EdgeType";
    static constexpr std::string_view names[] = {"Calls",     "Produces",   "Consumes",  "Queries",  "Feeds",
                                                 "DependsOn", "Transforms", "ExportsTo", "Retrieves"};
};
template <> struct EnumInfo<HealthStatus> {
    static constexpr std::string_view type_name = "HealthStatus";
    static constexpr std::string_view names[] = {"Healthy", "Degraded", "Unhealthy", "Unknown"};
};
template <> struct EnumInfo<FailureType> {
    static constexpr std::string_view type_name = "FailureType";
    static constexpr std::string_view names[] = {"Outage", "Degradation", "HighLatency", "HighErrorRate",
                                                 "DataQualityIssue"};
};

template <class E> constexpr std::size_t enum_count = std::size(EnumInfo<E>::names);

// The bare member name ("VectorDb", "ExportsTo", ...).
template <class E> constexpr std::string_view bare_name(E e) noexcept {
    return EnumInfo<E>::names[static_cast<std::size_t>(e)];
}

// A map of text to text. Iteration is in insertion order; setting an existing
// key replaces its value in place. Up to kSmall entries live packed in one
// string (length-prefixed keys and values): the common few tags cost one small
// allocation. Larger maps switch to a vector with a seeded hash index.
class TagMap {
public:
    using Item = std::pair<std::string_view, std::string_view>;

    class iterator {
    public:
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using reference = Item;
        using iterator_category = std::forward_iterator_tag;
        iterator() = default;
        Item operator*() const noexcept;
        iterator& operator++() noexcept;
        iterator operator++(int) noexcept {
            iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const iterator& a, const iterator& b) noexcept { return a.pos_ == b.pos_; }

    private:
        friend class TagMap;
        iterator(const TagMap* map, std::size_t pos) : map_(map), pos_(pos) {}
        const TagMap* map_ = nullptr;
        std::size_t pos_ = 0;  // byte offset (packed) or entry index (large)
    };

    TagMap() noexcept;
    TagMap(const TagMap& other);
    TagMap(TagMap&&) noexcept;
    TagMap& operator=(const TagMap& other);
    TagMap& operator=(TagMap&&) noexcept;
    ~TagMap();

    void set(std::string_view key, std::string_view value);
    void set(std::string&& key, std::string&& value) { set(std::string_view(key), std::string_view(value)); }
    // The value stored under key, if any.
    std::optional<std::string_view> find(std::string_view key) const noexcept;

    std::size_t size() const noexcept;
    bool empty() const noexcept { return !large_ && packed_.empty(); }
    iterator begin() const noexcept { return iterator(this, 0); }
    iterator end() const noexcept;

    friend bool operator==(const TagMap& a, const TagMap& b);

private:
    static constexpr std::size_t kSmall = 8;
    struct Large;

    std::string packed_;
    std::unique_ptr<Large> large_;
};

// A heap-held value copied deeply; empty until first written, so records
// whose rarely used fields are unset allocate nothing for them.
template <class T> class Rare {
public:
    Rare() = default;
    Rare(const Rare& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Rare(Rare&&) noexcept = default;
    Rare& operator=(const Rare& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Rare& operator=(Rare&&) noexcept = default;

    const T& get() const noexcept { return p_ ? *p_ : empty_; }
    T& mut() {
        if (!p_) p_ = std::make_unique<T>();
        return *p_;
    }
    bool has_value() const noexcept { return p_ != nullptr; }

private:
    std::unique_ptr<T> p_;
    static inline const T empty_{};
};

struct NodeRare {
    std::vector<std::string> discovered_via;
    std::optional<std::string> owner;
    std::optional<std::string> on_call;
    std::optional<std::string> pagerduty_id;
    friend bool operator==(const NodeRare&, const NodeRare&) = default;
};

// Every field that is not a plain number or flag is reached the same way:
// name() to read, name_mut() to write. The rarely set ones live in a part
// that name_mut() creates; reading an unset one allocates nothing.
struct NodeProperties {
    float criticality = 0.5f;
    HealthStatus health_status = HealthStatus::Unknown;
    std::uint32_t recovery_time_minutes = 15;
    float business_exposure = 0.5f;
    float confidence = 0.5f;

    const TagMap& tags() const noexcept { return tags_; }
    TagMap& tags_mut() noexcept { return tags_; }
    const std::vector<std::string>& discovered_via() const noexcept { return rare_.get().discovered_via; }
    std::vector<std::string>& discovered_via_mut() { return rare_.mut().discovered_via; }
    const std::optional<std::string>& owner() const noexcept { return rare_.get().owner; }
    std::optional<std::string>& owner_mut() { return rare_.mut().owner; }
    const std::optional<std::string>& on_call() const noexcept { return rare_.get().on_call; }
    std::optional<std::string>& on_call_mut() { return rare_.mut().on_call; }
    const std::optional<std::string>& pagerduty_id() const noexcept { return rare_.get().pagerduty_id; }
    std::optional<std::string>& pagerduty_id_mut() { return rare_.mut().pagerduty_id; }
    // Whether the rare part exists (some *_mut() of a rare field was called).
    bool has_rare() const noexcept { return rare_.has_value(); }

private:
    TagMap tags_;
    Rare<NodeRare> rare_;  // discovered_via, owner, on_call, pagerduty_id
};

struct Node {
    Uuid id;
    std::string name;
    NodeType node_type = NodeType::Service;
    NodeProperties properties;
    Timestamp created_at;

    // A new id, the defaults, created_at now (the id is made first).
    static Node make(std::string name, NodeType type);
};

// An optional 32-bit float in four bytes: absence is one signalling-NaN bit
// pattern that no arithmetic or conversion produces (a stored value with
// exactly those bits is kept as a quiet NaN, still NaN).
class OptF32 {
public:
    constexpr OptF32() noexcept = default;
    constexpr OptF32(std::nullopt_t) noexcept {}
    OptF32(float v) noexcept { set(v); }
    OptF32(const std::optional<float>& v) noexcept {
        if (v) set(*v);
    }
    OptF32& operator=(std::nullopt_t) noexcept {
        bits_ = kAbsent;
        return *this;
    }
    OptF32& operator=(float v) noexcept {
        set(v);
        return *this;
    }
    OptF32& operator=(const std::optional<float>& v) noexcept {
        if (v) set(*v);
        else bits_ = kAbsent;
        return *this;
    }

    bool has_value() const noexcept { return bits_ != kAbsent; }
    explicit operator bool() const noexcept { return has_value(); }
    float operator*() const noexcept { return std::bit_cast<float>(bits_); }
    float value() const noexcept { return **this; }
    void reset() noexcept { bits_ = kAbsent; }
    operator std::optional<float>() const noexcept {
        if (!has_value()) return std::nullopt;
        return **this;
    }
    friend bool operator==(const OptF32& a, const OptF32& b) noexcept {
        if (a.has_value() != b.has_value()) return false;
        return !a.has_value() || *a == *b;
    }

private:
    static constexpr std::uint32_t kAbsent = 0x7FA0A0A1u;
    static constexpr std::uint32_t kQuietNaN = 0x7FC00000u;
    void set(float v) noexcept {
        bits_ = std::bit_cast<std::uint32_t>(v);
        if (bits_ == kAbsent) bits_ = kQuietNaN;
    }
    std::uint32_t bits_ = kAbsent;
};

struct EdgeRare {
    std::vector<std::string> discovered_via;
    TagMap tags;
    friend bool operator==(const EdgeRare&, const EdgeRare&) = default;
};

// Reached like NodeProperties: name() reads, name_mut() writes.
struct EdgeProperties {
    OptF32 latency_ms;
    OptF32 error_rate;
    OptF32 throughput;
    bool is_critical = true;
    bool is_async = false;
    bool has_fallback = false;
    bool has_retry = false;
    OptF32 timeout_ms;
    float confidence = 0.5f;

    const TagMap& tags() const noexcept { return rare_.get().tags; }
    TagMap& tags_mut() { return rare_.mut().tags; }
    const std::vector<std::string>& discovered_via() const noexcept { return rare_.get().discovered_via; }
    std::vector<std::string>& discovered_via_mut() { return rare_.mut().discovered_via; }
    bool has_rare() const noexcept { return rare_.has_value(); }

private:
    Rare<EdgeRare> rare_;  // discovered_via, tags
};

// Members ordered for size (96 bytes), not in their snapshot order.
struct Edge {
    Uuid id;
    Uuid source;
    Uuid target;
    Timestamp created_at;
    EdgeType edge_type = EdgeType::Calls;
    EdgeProperties properties;

    static Edge make(EdgeType type, const Uuid& source, const Uuid& target);
};

// A record shared by the store and the Python objects that show it, copied
// only when one of them writes (copy on write).
// Rule: every copy, assignment, destruction and mut() of a Shared runs under
// the interpreter lock. The count is a plain integer, not an atomic: two
// threads touching owners of one record at once would corrupt it. Nothing in
// the core releases the lock; code that ever does must not touch a Shared (or
// a Graph, which holds them) until it takes the lock back.
template <class T> class Shared {
public:
    Shared() noexcept = default;
    explicit Shared(T&& value) : box_(new Box{1, std::move(value)}) {}
    explicit Shared(const T& value) : box_(new Box{1, value}) {}
    Shared(const Shared& o) noexcept : box_(o.box_) {
        if (box_) ++box_->refs;
    }
    Shared(Shared&& o) noexcept : box_(o.box_) { o.box_ = nullptr; }
    Shared& operator=(Shared o) noexcept {
        std::swap(box_, o.box_);
        return *this;
    }
    ~Shared() { release(); }

    const T& get() const noexcept { return box_->value; }
    const T* operator->() const noexcept { return &box_->value; }
    const T& operator*() const noexcept { return box_->value; }
    // Writable access; detaches from other owners first.
    T& mut() {
        if (box_->refs > 1) {
            Box* copy = new Box{1, box_->value};
            --box_->refs;
            box_ = copy;
        }
        return box_->value;
    }
    explicit operator bool() const noexcept { return box_ != nullptr; }

private:
    struct Box {
        std::uint32_t refs;
        T value;
    };
    void release() noexcept {
        if (box_ && --box_->refs == 0) delete box_;
        box_ = nullptr;
    }
    Box* box_ = nullptr;
};

// Clamp into [0, 1]; NaN stays NaN, -0.0 stays -0.0.
inline float clamp_unit(float v) noexcept {
    if (v < 0.0f) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}

}  // namespace venmora
