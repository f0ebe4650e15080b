// Building each class's type once, and the constructor refusal.
#include "python/object.hpp"

#include <string>

namespace venmora::python {

namespace {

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

}  // namespace venmora::python
