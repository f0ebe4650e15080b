// The TerraformDiscoverer class: a root path, and discover() building a graph.
#include "python/capi.hpp"

#include "discovery/terraform.hpp"
#include "python/bind.hpp"
#include "python/borrow.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/object.hpp"
#include "python/quote.hpp"

namespace venmora::python {

namespace {

struct Discoverer {
    std::string root_dir;
};

constexpr const char* kNewParams[] = {"path", "backend"};
constexpr Signature kNewSig{"TerraformDiscoverer.__new__()", kNewParams, 2, 0};

PyObject* discoverer_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        PyObject* a[2];
        if (!bind_tuple(kNewSig, args, kwargs, a)) return nullptr;
        std::string_view path = ".";
        if (a[0] && !convert_str(a[0], "path", path)) return nullptr;
        // The backend is accepted for compatibility and has no effect.
        std::string_view backend;
        if (a[1] && a[1] != Py_None && !convert_str(a[1], "backend", backend)) return nullptr;
        return make_object(terraform_discoverer_class, Discoverer{std::string(path)});
    });
}

PyObject* discoverer_discover(PyObject* self, PyObject*) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        SharedUse use;
        if (!use.take(self)) return nullptr;
        auto graph = discover_terraform(payload<Discoverer>(self).root_dir);
        if (!graph) return raise_core_error(graph.error());
        return make_graph(std::move(*graph));
    });
}

PyObject* discoverer_repr(PyObject* self) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        SharedUse use;
        if (!use.take(self)) return nullptr;
        std::string out = "TerraformDiscoverer(root_dir=";
        append_quoted(out, payload<Discoverer>(self).root_dir);
        out += ')';
        return str_from(out);
    });
}

PyMethodDef discoverer_methods[] = {
    {"discover", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(discoverer_discover)), METH_NOARGS,
     "discover($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot discoverer_slots[] = {
    {Py_tp_doc,
     const_cast<char*>("TerraformDiscoverer(path=..., backend=None)\n--\n\n"
                       "Terraform (.tf) dependency discovery: parses every .tf file under a root with an HCL "
                       "parser, turns each resource block into a typed node and each reference from one "
                       "resource to another into a DependsOn edge.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_object<Discoverer>)},
    {Py_tp_new, reinterpret_cast<void*>(discoverer_new)},
    {Py_tp_repr, reinterpret_cast<void*>(discoverer_repr)},
    {Py_tp_methods, discoverer_methods},
    {0, nullptr},
};

}  // namespace

ClassDef terraform_discoverer_class{
    "TerraformDiscoverer",
    PyType_Spec{"builtins.TerraformDiscoverer", static_cast<int>(sizeof(Object<Discoverer>)), 0, Py_TPFLAGS_DEFAULT,
                discoverer_slots},
};

}  // namespace venmora::python
