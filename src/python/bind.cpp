// Binding positional and keyword arguments to a Signature.
#include "python/bind.hpp"

#include <string>

namespace venmora::python {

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

}  // namespace venmora::python
