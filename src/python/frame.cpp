// Argument binding, conversions, error mapping and type building.
#include "python/frame.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace venmora::python {

// ---- Types -------------------------------------------------------------

namespace {

// The pending exception as one normalized object (3.11 has no single-object API).
PyObject* take_exception() {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb && value) PyException_SetTraceback(value, tb);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    return value;
}

void set_exception(PyObject* value) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(value)), value);
    Py_DECREF(value);
}

bool build_type(ClassDef& cls) {
    PyObject* t = PyType_FromSpec(&cls.type_spec);
    if (!t) return false;
    auto* tp = reinterpret_cast<PyTypeObject*>(t);
    if (cls.construct) tp->tp_vectorcall = cls.construct;
    if (cls.init_type && !cls.init_type(tp)) {
        Py_DECREF(t);
        return false;
    }
    cls.type = tp;  // kept for the life of the process
    return true;
}

}  // namespace

bool build_type_for_registration(ClassDef& cls) {
    if (cls.type) return true;
    if (build_type(cls)) return true;
    PyObject* cause = take_exception();
    PyErr_Format(PyExc_RuntimeError, "An error occurred while initializing class %s", cls.name);
    PyObject* err = take_exception();
    if (cause) PyException_SetCause(err, cause);
    set_exception(err);
    return false;
}

PyTypeObject* type_of(ClassDef& cls) {
    if (cls.type) return cls.type;
    if (!build_type(cls)) {
        PyErr_Print();
        throw InternalFault(std::string("failed to create type object for ") + cls.name);
    }
    return cls.type;
}

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* name = PyType_GetName(type);
    if (!name) return nullptr;
    PyErr_Format(PyExc_TypeError, "No constructor defined for %U", name);
    Py_DECREF(name);
    return nullptr;
}

// ---- Binding -----------------------------------------------------------

namespace {

int find_param(const Signature& sig, PyObject* key) {
    for (int i = 0; i < sig.count; ++i)
        if (PyUnicode_CompareWithASCIIString(key, sig.names[i]) == 0) return i;
    return -1;
}

bool too_many_positional(const Signature& sig, Py_ssize_t given) {
    const char* verb = given == 1 ? "was" : "were";
    if (sig.required == sig.count)
        PyErr_Format(PyExc_TypeError, "%s takes %d positional arguments but %zd %s given", sig.full_name, sig.count,
                     given, verb);
    else
        PyErr_Format(PyExc_TypeError, "%s takes from %d to %d positional arguments but %zd %s given", sig.full_name,
                     sig.required, sig.count, given, verb);
    return false;
}

bool put_keyword(const Signature& sig, PyObject* key, PyObject* value, PyObject** out) {
    int k = find_param(sig, key);
    if (k < 0) {
        PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", sig.full_name, key);
        return false;
    }
    if (out[k]) {
        PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%U'", sig.full_name, key);
        return false;
    }
    out[k] = value;
    return true;
}

bool check_required(const Signature& sig, PyObject** out) {
    int missing = 0;
    for (int i = 0; i < sig.required; ++i)
        if (!out[i]) ++missing;
    if (missing == 0) return true;
    std::string names;
    int seen = 0;
    for (int i = 0; i < sig.required; ++i) {
        if (out[i]) continue;
        if (seen > 0) names += (seen == missing - 1) ? (missing > 2 ? ", and " : " and ") : ", ";
        names += '\'';
        names += sig.names[i];
        names += '\'';
        ++seen;
    }
    PyErr_Format(PyExc_TypeError, "%s missing %d required positional %s: %s", sig.full_name, missing,
                 missing == 1 ? "argument" : "arguments", names.c_str());
    return false;
}

}  // namespace

bool bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
    for (int i = 0; i < sig.count; ++i) out[i] = nullptr;
    if (nargs > sig.count) return too_many_positional(sig, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
    if (kwnames) {
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t j = 0; j < nkw; ++j)
            if (!put_keyword(sig, PyTuple_GET_ITEM(kwnames, j), args[nargs + j], out)) return false;
    }
    return check_required(sig, out);
}

bool bind_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
    for (int i = 0; i < sig.count; ++i) out[i] = nullptr;
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    if (nargs > sig.count) return too_many_positional(sig, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GET_ITEM(args, i);
    if (kwargs) {
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs, &pos, &key, &value))
            if (!put_keyword(sig, key, value, out)) return false;
    }
    return check_required(sig, out);
}

// ---- Conversions -------------------------------------------------------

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

// ---- Results and errors ------------------------------------------------

bool raise_text(PyObject* type, std::string_view text) {
    PyObject* msg = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (!msg) return false;
    PyErr_SetObject(type, msg);
    Py_DECREF(msg);
    return true;
}

PyObject* raise_core_error(const CoreError& e) {
    raise_text(PyExc_RuntimeError, e.text());
    return nullptr;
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

PyObject* ensure_error(PyObject* result) {
    if (!result && !PyErr_Occurred())
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    return result;
}

void raise_panic(const std::string& message) {
    static PyObject* panic_type = nullptr;
    if (!panic_type) {
        panic_type = PyErr_NewExceptionWithDoc("pyo3_runtime.PanicException",
                                               "The exception raised when an internal fault stops a call.",
                                               PyExc_BaseException, nullptr);
        if (!panic_type) {
            std::fputs("uncaught panic at ffi boundary\n", stderr);
            std::abort();
        }
    }
    if (!raise_text(panic_type, message)) {
        std::fputs("uncaught panic at ffi boundary\n", stderr);
        std::abort();
    }
}

}  // namespace venmora::python
