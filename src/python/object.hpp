// Classes and their instances: the type built once per process from its
// slot table, making and releasing instances, and owned references.
#pragma once

#include "python/capi.hpp"

#include <new>
#include <type_traits>
#include <utility>

#include "python/borrow.hpp"
#include "python/errors.hpp"

namespace venmora::python {

// One Python class: its type is built once per process, on first need.
struct ClassDef {
    const char* name;  // bare class name; the type is "builtins." + name
    PyType_Spec type_spec;
    // Optional: set class attributes once the type exists. Returns false with an error set.
    bool (*init_type)(PyTypeObject*) = nullptr;
    // Optional: a vectorcall entry for calling the class, so a constructor
    // call skips building an argument tuple and dict.
    vectorcallfunc construct = nullptr;
    PyTypeObject* type = nullptr;
};

// The type object, building it if needed. During the module's registration a
// failure raises RuntimeError "An error occurred while initializing class X";
// anywhere later it prints the error and raises an internal fault.
PyTypeObject* type_of(ClassDef& cls);
bool build_type_for_registration(ClassDef& cls);

// A new instance of cls holding value (moved in). Null with an error set on failure.
template <class T> PyObject* make_object(ClassDef& cls, T&& value) {
    PyTypeObject* tp = type_of(cls);
    if (!tp) return nullptr;
    PyObject* o = tp->tp_alloc(tp, 0);
    if (!o) return ensure_error(nullptr);
    reinterpret_cast<ObjectBase*>(o)->uses = 0;
    using V = std::remove_cvref_t<T>;
    new (&payload<V>(o)) V(std::forward<T>(value));
    return o;
}

// Release slot shared by every class.
template <class T> void dealloc_object(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    payload<T>(self).~T();
    tp->tp_free(self);
    Py_DECREF(tp);
}

inline void dealloc_empty(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    tp->tp_free(self);
    Py_DECREF(tp);
}

// tp_new for classes without a constructor.
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs);

inline bool is_instance(PyObject* o, ClassDef& cls) noexcept { return cls.type != nullptr && Py_TYPE(o) == cls.type; }

// A new reference, released on scope exit unless handed on with release().
class OwnedRef {
public:
    explicit OwnedRef(PyObject* o) noexcept : o_(o) {}
    OwnedRef(const OwnedRef&) = delete;
    OwnedRef& operator=(const OwnedRef&) = delete;
    ~OwnedRef() { Py_XDECREF(o_); }
    explicit operator bool() const noexcept { return o_ != nullptr; }
    PyObject* release() noexcept { return std::exchange(o_, nullptr); }

private:
    PyObject* o_;
};

}  // namespace venmora::python
