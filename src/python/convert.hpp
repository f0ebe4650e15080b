// Conversions across the boundary: one argument into a C++ value (or the
// error set), and C++ values into new Python objects.
#pragma once

#include "python/capi.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "graph/ids.hpp"
#include "python/object.hpp"

namespace venmora::python {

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

// A 36-character id str.
PyObject* id_to_str(const Uuid& id);
PyObject* str_from(std::string_view s);
inline PyObject* float_from(float f) { return PyFloat_FromDouble(static_cast<double>(f)); }

// A new list of n items made by item(i) (a new reference, or null with an
// error set, which drops the list).
template <class F> PyObject* make_list(std::size_t n, F&& item) {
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

}  // namespace venmora::python
