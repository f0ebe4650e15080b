// The call frame every Python-visible callable goes through: instance layout
// with its use counter, argument binding with the exact TypeError texts,
// argument converters, error mapping and the entry guard. Class files use it
// as a table; they never deal with the calling convention themselves.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "graph/error.hpp"
#include "graph/ids.hpp"

namespace venmora::python {

// ---- Instances ---------------------------------------------------------

constexpr std::size_t kExclusive = ~std::size_t{0};

// Every instance: the object header, the use counter, then the payload.
// Rule: uses is read and written only under the interpreter lock (a plain
// counter, no atomics), and no call releases the lock while it holds a use.
struct ObjectBase {
    PyObject_HEAD
    std::size_t uses;
};

template <class T>
struct Object : ObjectBase {
    T value;
};

template <class T>
inline T& payload(PyObject* o) noexcept {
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

// ---- Classes -----------------------------------------------------------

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
template <class T>
PyObject* make_object(ClassDef& cls, T&& value);

// Release slot shared by every class.
template <class T>
void dealloc_object(PyObject* self) {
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

inline bool is_instance(PyObject* o, ClassDef& cls) noexcept {
    return cls.type != nullptr && Py_TYPE(o) == cls.type;
}

// ---- Argument binding --------------------------------------------------

// A callable's parameters. full_name is "Class.method()" for messages.
struct Signature {
    const char* full_name;
    const char* const* names;
    int count;
    int required;
};

// Fills out[0..count) with borrowed references (null when not given).
// False with the binding TypeError set.
bool bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out);
bool bind_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

// ---- Conversions -------------------------------------------------------

// Raises TypeError "argument '<param>': '<type>' object cannot be converted to '<expected>'"
// with the plain mismatch TypeError as its cause. Always returns false.
bool argument_mismatch(const char* param, PyObject* given, const char* expected);
// If the pending error is a TypeError, re-raise it as "argument '<param>': <message>" caused by it.
void wrap_type_error(const char* param);

// A str argument as UTF-8 (a view valid while the object lives).
bool convert_str(PyObject* o, const char* param, std::string_view& out);
// An instance of cls.
inline bool convert_class(PyObject* o, const char* param, ClassDef& cls) {
    if (is_instance(o, cls)) return true;
    return argument_mismatch(param, o, cls.name);
}
// None (absent) or an unsigned 64-bit integer through the index protocol.
bool convert_max_depth(PyObject* o, const char* param, std::optional<std::uint64_t>& out);
// A float through PyFloat_AsDouble.
bool convert_double(PyObject* o, const char* param, double& out);

// Node-id parsing: ValueError "'<text>' is not a valid node id: <reason>".
bool parse_node_id(std::string_view text, Uuid& out);

// ---- Results and errors ------------------------------------------------

// Sets an exception of type whose message is the UTF-8 text, NULs and all.
// False (with the decoding error set) when the message cannot be made.
bool raise_text(PyObject* type, std::string_view text);
PyObject* raise_core_error(const CoreError& e);
// A 36-character id str.
PyObject* id_to_str(const Uuid& id);
PyObject* str_from(std::string_view s);
inline PyObject* float_from(float f) { return PyFloat_FromDouble(static_cast<double>(f)); }
// Null result without a pending error: SystemError as the interpreter would lack one.
PyObject* ensure_error(PyObject* result);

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

// A new list of n items made by item(i) (a new reference, or null with an
// error set, which drops the list).
template <class F>
PyObject* make_list(std::size_t n, F&& item) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* o = item(i);
        if (!o) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), o);
    }
    return list;
}

// Raise pyo3_runtime.PanicException(message).
void raise_panic(const std::string& message);

// Runs body; internal faults become PanicException, bad_alloc MemoryError.
template <class R, class F>
R guarded(R on_error, F&& body) noexcept {
    try {
        return body();
    } catch (const InternalFault& f) {
        raise_panic(f.message());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_panic(e.what());
    } catch (...) {
        raise_panic("unknown internal fault");
    }
    return on_error;
}

template <class T>
PyObject* make_object(ClassDef& cls, T&& value) {
    PyTypeObject* tp = type_of(cls);
    if (!tp) return nullptr;
    PyObject* o = tp->tp_alloc(tp, 0);
    if (!o) return ensure_error(nullptr);
    reinterpret_cast<ObjectBase*>(o)->uses = 0;
    using V = std::remove_cvref_t<T>;
    new (&payload<V>(o)) V(std::forward<T>(value));
    return o;
}

}  // namespace venmora::python
