// Argument binding: a callable's parameters, and the binding of positional
// and keyword arguments to them with the interpreter's exact TypeError texts.
#pragma once

#include "python/capi.hpp"

namespace venmora::python {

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

}  // namespace venmora::python
