// The argument converters and the values made for Python.
#include "python/convert.hpp"

#include <string>

#include "base/uuid_text.hpp"
#include "python/errors.hpp"

namespace venmora::python {

namespace {

void raise_wrapped(const char* param, PyObject* inner) {
    PyObject* msg = PyObject_Str(inner);
    if (!msg) {
        Py_DECREF(inner);
        return;
    }
    PyObject* outer_msg = PyUnicode_FromFormat("argument '%s': %U", param, msg);
    Py_DECREF(msg);
    if (!outer_msg) {
        Py_DECREF(inner);
        return;
    }
    PyObject* outer = PyObject_CallOneArg(PyExc_TypeError, outer_msg);
    Py_DECREF(outer_msg);
    if (!outer) {
        Py_DECREF(inner);
        return;
    }
    PyException_SetCause(outer, inner);  // steals inner
    set_exception(outer);
}

}  // namespace

bool argument_mismatch(const char* param, PyObject* given, const char* expected) {
    PyObject* name = PyType_GetName(Py_TYPE(given));
    if (!name) return false;
    PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", name, expected);
    Py_DECREF(name);
    raise_wrapped(param, take_exception());
    return false;
}

void wrap_type_error(const char* param) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
    raise_wrapped(param, take_exception());
}

bool convert_str(PyObject* o, const char* param, std::string_view& out) {
    if (!PyUnicode_Check(o)) return argument_mismatch(param, o, "PyString");
    // ASCII text is its own UTF-8 (ids and most names): read it in place,
    // without the call.
    if (PyUnicode_IS_COMPACT_ASCII(o)) {
        out = std::string_view(static_cast<const char*>(PyUnicode_DATA(o)),
                               static_cast<std::size_t>(PyUnicode_GET_LENGTH(o)));
        return true;
    }
    Py_ssize_t n;
    const char* s = PyUnicode_AsUTF8AndSize(o, &n);
    if (!s) return false;  // a lone surrogate: the interpreter's UnicodeEncodeError, unwrapped
    out = std::string_view(s, static_cast<std::size_t>(n));
    return true;
}

bool convert_max_depth(PyObject* o, const char* param, std::optional<std::uint64_t>& out) {
    if (!o || o == Py_None) {
        out.reset();
        return true;
    }
    PyObject* index = PyNumber_Index(o);
    if (!index) {
        wrap_type_error(param);
        return false;
    }
    unsigned long long v = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        wrap_type_error(param);
        return false;
    }
    out = static_cast<std::uint64_t>(v);
    return true;
}

bool convert_double(PyObject* o, const char* param, double& out) {
    if (PyFloat_CheckExact(o)) {
        out = PyFloat_AS_DOUBLE(o);
        return true;
    }
    double v = PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) {
        wrap_type_error(param);
        return false;
    }
    out = v;
    return true;
}

bool parse_node_id(std::string_view text, Uuid& out) {
    auto r = base::parse_uuid_text(text);
    if (r) {
        out.bytes = *r;
        return true;
    }
    // Both the text and the reason (which quotes a character of it) may hold
    // a NUL, so the message is built with lengths, never as a C string.
    std::string msg;
    msg.reserve(text.size() + r.error().size() + 32);
    msg += '\'';
    msg += text;
    msg += "' is not a valid node id: ";
    msg += r.error();
    raise_text(PyExc_ValueError, msg);
    return false;
}

PyObject* id_to_str(const Uuid& id) {
    PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(kUuidTextLength), 127);
    if (!s) return nullptr;
    id.format(reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(s)));
    return s;
}

PyObject* str_from(std::string_view s) {
    return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogatepass");
}

}  // namespace venmora::python
