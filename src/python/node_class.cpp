// The Node class: one node record, clamping setters, tags, representation.
#include "python/capi.hpp"

#include "python/bind.hpp"
#include "python/borrow.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/object.hpp"
#include "python/quote.hpp"

namespace venmora::python {

namespace {

constexpr const char* kNewParams[] = {"name", "node_type"};
constexpr Signature kNewSig{"Node.__new__()", kNewParams, 2, 1};

PyObject* construct(PyObject* const* a) {
    std::string_view name;
    if (!convert_str(a[0], "name", name)) return nullptr;
    NodeType type = NodeType::Service;
    if (a[1] && !convert_enum(a[1], "node_type", type)) return nullptr;
    return make_node(Shared<Node>(Node::make(std::string(name), type)));
}

using NodeConstructor = Constructor<kNewSig, construct>;

// Getters take the node for shared use while they read.
template <class F> PyObject* read(PyObject* self, F&& f) { return read_record<Node>(self, std::forward<F>(f)); }

template <class V, class Convert, class Store>
int write(PyObject* self, PyObject* value, Convert&& convert, Store&& store) {
    return write_record<Node, V>(self, value, std::forward<Convert>(convert), std::forward<Store>(store));
}

bool unit_float(PyObject* value, float& out) {
    double d;
    if (!convert_double(value, "value", d)) return false;
    out = clamp_unit(static_cast<float>(d));
    return true;
}

PyObject* get_id(PyObject* self, void*) {
    return read(self, [](const Node& n) { return id_to_str(n.id); });
}
PyObject* get_name(PyObject* self, void*) {
    return read(self, [](const Node& n) { return str_from(n.name); });
}
PyObject* get_node_type(PyObject* self, void*) {
    return read(self, [](const Node& n) { return make_enum(n.node_type); });
}
PyObject* get_confidence(PyObject* self, void*) {
    return read(self, [](const Node& n) { return float_from(n.properties.confidence); });
}
PyObject* get_tags(PyObject* self, void*) {
    return read(self, [](const Node& n) -> PyObject* {
        PyObject* d = PyDict_New();
        if (!d) return nullptr;
        for (const auto& [k, v] : n.properties.tags()) {
            PyObject* key = str_from(k);
            PyObject* val = key ? str_from(v) : nullptr;
            const bool ok = val && PyDict_SetItem(d, key, val) == 0;
            Py_XDECREF(key);
            Py_XDECREF(val);
            if (!ok) {
                Py_DECREF(d);
                return nullptr;
            }
        }
        return d;
    });
}

PyObject* get_criticality(PyObject* self, void*) {
    return read(self, [](const Node& n) { return float_from(n.properties.criticality); });
}
int set_criticality(PyObject* self, PyObject* value, void*) {
    return write<float>(self, value, unit_float, [](Node& n, float v) { n.properties.criticality = v; });
}

PyObject* get_business_exposure(PyObject* self, void*) {
    return read(self, [](const Node& n) { return float_from(n.properties.business_exposure); });
}
int set_business_exposure(PyObject* self, PyObject* value, void*) {
    return write<float>(self, value, unit_float, [](Node& n, float v) { n.properties.business_exposure = v; });
}

PyObject* get_health_status(PyObject* self, void*) {
    return read(self, [](const Node& n) { return make_enum(n.properties.health_status); });
}
int set_health_status(PyObject* self, PyObject* value, void*) {
    return write<HealthStatus>(
        self, value, [](PyObject* v, HealthStatus& h) { return convert_enum(v, "value", h); },
        [](Node& n, HealthStatus h) { n.properties.health_status = h; });
}

PyObject* get_recovery(PyObject* self, void*) {
    return read(self, [](const Node& n) { return PyLong_FromUnsignedLong(n.properties.recovery_time_minutes); });
}
int set_recovery(PyObject* self, PyObject* value, void*) {
    return write<std::uint32_t>(
        self, value,
        [](PyObject* v, std::uint32_t& out) {
            long x = PyLong_AsLong(v);
            if (x == -1 && PyErr_Occurred()) {
                wrap_type_error("value");
                return false;
            }
            if (x < 0 || x > 4294967295L) {
                PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
                return false;
            }
            out = static_cast<std::uint32_t>(x);
            return true;
        },
        [](Node& n, std::uint32_t m) { n.properties.recovery_time_minutes = m; });
}

PyObject* get_owner(PyObject* self, void*) {
    return read(self, [](const Node& n) -> PyObject* {
        const auto& owner = n.properties.owner();
        if (!owner) Py_RETURN_NONE;
        return str_from(*owner);
    });
}
int set_owner(PyObject* self, PyObject* value, void*) {
    return write<std::optional<std::string>>(
        self, value,
        [](PyObject* v, std::optional<std::string>& out) {
            if (v == Py_None) return true;
            std::string_view s;
            if (!convert_str(v, "value", s)) return false;
            out.emplace(s);
            return true;
        },
        [](Node& n, std::optional<std::string> owner) {
            if (owner || n.properties.has_rare()) n.properties.owner_mut() = std::move(owner);
        });
}

constexpr const char* kAddTagParams[] = {"key", "value"};
constexpr Signature kAddTagSig{"Node.add_tag()", kAddTagParams, 2, 2};

PyObject* node_add_tag(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        PyObject* a[2];
        if (!bind(kAddTagSig, args, nargs, kwnames, a)) return nullptr;
        ExclusiveUse use;
        if (!use.take(self)) return nullptr;
        std::string_view key, value;
        if (!convert_str(a[0], "key", key) || !convert_str(a[1], "value", value)) return nullptr;
        payload<Shared<Node>>(self).mut().properties.tags_mut().set(key, value);
        Py_RETURN_NONE;
    });
}

PyObject* node_repr(PyObject* self) {
    return read(self, [](const Node& n) {
        std::string out = "Node(id=\"";
        char id[kUuidTextLength];
        n.id.format(id);
        out.append(id, kUuidTextLength);
        out += "\", name=";
        append_quoted(out, n.name);
        out += ", node_type=";
        out += bare_name(n.node_type);
        out += ')';
        return str_from(out);
    });
}

PyGetSetDef node_getset[] = {
    {"id", get_id, nullptr, nullptr, nullptr},
    {"name", get_name, nullptr, nullptr, nullptr},
    {"node_type", get_node_type, nullptr, nullptr, nullptr},
    {"criticality", get_criticality, set_criticality, nullptr, nullptr},
    {"health_status", get_health_status, set_health_status, nullptr, nullptr},
    {"recovery_time_minutes", get_recovery, set_recovery, nullptr, nullptr},
    {"business_exposure", get_business_exposure, set_business_exposure, nullptr, nullptr},
    {"owner", get_owner, set_owner, nullptr, nullptr},
    {"confidence", get_confidence, nullptr, nullptr, nullptr},
    {"tags", get_tags, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef node_methods[] = {
    {"add_tag", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(node_add_tag)),
     METH_FASTCALL | METH_KEYWORDS, "add_tag($self, key, value)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot node_slots[] = {
    {Py_tp_doc, const_cast<char*>("Node(name, node_type=...)\n--\n\n")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_object<Shared<Node>>)},
    {Py_tp_new, reinterpret_cast<void*>(NodeConstructor::tp_new)},
    {Py_tp_repr, reinterpret_cast<void*>(node_repr)},
    {Py_tp_getset, node_getset},
    {Py_tp_methods, node_methods},
    {0, nullptr},
};

}  // namespace

ClassDef node_class{
    "Node",
    PyType_Spec{"builtins.Node", static_cast<int>(sizeof(Object<Shared<Node>>)), 0, Py_TPFLAGS_DEFAULT, node_slots},
    nullptr,
    NodeConstructor::vectorcall,
};

}  // namespace venmora::python
