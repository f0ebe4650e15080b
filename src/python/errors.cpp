// Raising core errors and panics, and the pending-exception helpers.
#include "python/errors.hpp"

#include <cstdio>
#include <cstdlib>

namespace venmora::python {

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
