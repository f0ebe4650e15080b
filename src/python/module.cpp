// The extension module's single entry point: created once per process,
// refused in a second interpreter, classes registered in a fixed order.
#include "python/capi.hpp"

#include <atomic>

#include "python/classes.hpp"
#include "python/errors.hpp"
#include "python/object.hpp"

namespace venmora::python {

// One initial-exec access to a thread-local of the module makes the linker
// mark the module as using static TLS. glibc then places the module's whole
// thread-local block, the linked-in C++ runtime's exception state included,
// in each thread's static area, at load for the threads that exist and at
// creation for later ones. Left to the dynamic model, that state is made with
// malloc at a thread's first throw, and glibc aborts the process if that
// fails, which is exactly when the throw is std::bad_alloc.
[[gnu::tls_model("initial-exec")]] thread_local bool static_tls_anchor = false;  // external, so the store stays

namespace {

constexpr const char* kVersion = "0.3.0";

// Registration order is part of the module's face (it is the order of __all__).
ClassDef* const kClasses[] = {
    &node_type_class,
    &edge_type_class,
    &health_status_class,
    &failure_type_class,
    &node_class,
    &edge_class,
    &graph_class,
    &ostrell_result_class,
    &criticality_score_class,
    &simulation_result_class,
    &ostrell_analyzer_class,
    &criticality_scorer_class,
    &simulator_class,
    &terraform_discoverer_class,
};

std::atomic<std::int64_t> owner_interpreter{-1};
PyObject* the_module = nullptr;

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_core",
    "",
    0,  // no per-module state; a re-import calls the entry point again
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

bool add_name(PyObject* module, const char* name, PyObject* value) {
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        all = PyList_New(0);
        if (!all || PyObject_SetAttrString(module, "__all__", all) < 0) {
            Py_XDECREF(all);
            return false;
        }
    }
    PyObject* key = PyUnicode_FromString(name);
    bool ok = key && PyList_Append(all, key) == 0 && PyObject_SetAttr(module, key, value) == 0;
    Py_XDECREF(key);
    Py_DECREF(all);
    return ok;
}

bool module_body(PyObject* module) {
    PyObject* version = PyUnicode_FromString(kVersion);
    if (!version) return false;
    bool ok = add_name(module, "__version__", version);
    Py_DECREF(version);
    if (!ok) return false;
    for (ClassDef* cls : kClasses) {
        if (!build_type_for_registration(*cls)) return false;
        if (!add_name(module, cls->name, reinterpret_cast<PyObject*>(cls->type))) return false;
    }
    return true;
}

PyObject* init_module() {
    static_tls_anchor = true;
    PyInterpreterState* interp = PyInterpreterState_Get();
    const std::int64_t id = PyInterpreterState_GetID(interp);
    if (id == -1) return ensure_error(nullptr);
    std::int64_t expected = -1;
    if (!owner_interpreter.compare_exchange_strong(expected, id) && expected != id) {
        PyErr_SetString(PyExc_ImportError,
                        "PyO3 modules do not yet support subinterpreters, see "
                        "https://docs.python.org/3/c-api/init.html#sub-interpreter-support");
        return nullptr;
    }
    if (the_module) return Py_NewRef(the_module);
    PyObject* module = PyModule_Create2(&module_def, 1013);
    if (!module) return nullptr;
    if (!module_body(module)) {
        Py_DECREF(module);
        return nullptr;
    }
    the_module = module;
    return Py_NewRef(module);
}

}  // namespace

}  // namespace venmora::python

PyMODINIT_FUNC PyInit__core() {
    return venmora::python::guarded<PyObject*>(nullptr, [] { return venmora::python::init_module(); });
}
