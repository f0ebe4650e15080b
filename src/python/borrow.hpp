// The instance layout every class shares, and the guards that take an
// instance for shared or exclusive use for the length of one call.
#pragma once

#include "python/capi.hpp"

#include <cstddef>

namespace venmora::python {

constexpr std::size_t kExclusive = ~std::size_t{0};

// Every instance: the object header, the use counter, then the payload.
// Rule: uses is read and written only under the interpreter lock (a plain
// counter, no atomics), and no call releases the lock while it holds a use.
struct ObjectBase {
    PyObject_HEAD std::size_t uses;
};

template <class T> struct Object : ObjectBase {
    T value;
};

template <class T> inline T& payload(PyObject* o) noexcept {
    return static_cast<Object<T>*>(reinterpret_cast<ObjectBase*>(o))->value;
}

// Shared or exclusive use of an object for one call; released on scope exit.
class SharedUse {
public:
    SharedUse() = default;
    SharedUse(const SharedUse&) = delete;
    SharedUse& operator=(const SharedUse&) = delete;
    ~SharedUse() {
        if (obj_) --obj_->uses;
    }
    // False with RuntimeError "Already mutably borrowed" set.
    bool take(PyObject* o) noexcept {
        auto* b = reinterpret_cast<ObjectBase*>(o);
        if (b->uses == kExclusive) {
            PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
            return false;
        }
        ++b->uses;
        obj_ = b;
        return true;
    }

private:
    ObjectBase* obj_ = nullptr;
};

class ExclusiveUse {
public:
    ExclusiveUse() = default;
    ExclusiveUse(const ExclusiveUse&) = delete;
    ExclusiveUse& operator=(const ExclusiveUse&) = delete;
    ~ExclusiveUse() {
        if (obj_) obj_->uses = 0;
    }
    // False with RuntimeError "Already borrowed" set.
    bool take(PyObject* o) noexcept {
        auto* b = reinterpret_cast<ObjectBase*>(o);
        if (b->uses != 0) {
            PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
            return false;
        }
        b->uses = kExclusive;
        obj_ = b;
        return true;
    }

private:
    ObjectBase* obj_ = nullptr;
};

}  // namespace venmora::python
