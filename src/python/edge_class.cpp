// The Edge class: one edge record, three setters, representation.
#include "python/capi.hpp"

#include <initializer_list>

#include "python/bind.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/object.hpp"

namespace venmora::python {

namespace {

constexpr const char* kNewParams[] = {"edge_type", "source", "target"};
constexpr Signature kNewSig{"Edge.__new__()", kNewParams, 3, 3};

PyObject* construct(PyObject* const* a) {
    EdgeType type = EdgeType::Calls;
    std::string_view source_text, target_text;
    if (!convert_enum(a[0], "edge_type", type) || !convert_str(a[1], "source", source_text) ||
        !convert_str(a[2], "target", target_text))
        return nullptr;
    Uuid source, target;
    if (!parse_node_id(source_text, source) || !parse_node_id(target_text, target)) return nullptr;
    return make_edge(Shared<Edge>(Edge::make(type, source, target)));
}

using EdgeConstructor = Constructor<kNewSig, construct>;

template <class F> PyObject* read(PyObject* self, F&& f) { return read_record<Edge>(self, std::forward<F>(f)); }

template <class V, class Convert, class Store>
int write(PyObject* self, PyObject* value, Convert&& convert, Store&& store) {
    return write_record<Edge, V>(self, value, std::forward<Convert>(convert), std::forward<Store>(store));
}

PyObject* optional_float(const std::optional<float>& v) {
    if (!v) Py_RETURN_NONE;
    return float_from(*v);
}

// None, or a number rounded to 32 bits (then clamped when asked).
bool convert_optional_float(PyObject* v, bool clamp, std::optional<float>& out) {
    if (v == Py_None) return true;
    double d;
    if (!convert_double(v, "value", d)) return false;
    const float f = static_cast<float>(d);
    out = clamp ? clamp_unit(f) : f;
    return true;
}

// Whether the type attribute attr of v's type is a str equal to one of texts.
// A type that cannot answer is no match; its error is dropped.
bool type_attr_is(PyObject* v, const char* attr, std::initializer_list<const char*> texts) {
    PyObject* name = PyUnicode_InternFromString(attr);
    if (!name) return false;
    PyObject* got = PyObject_GetAttr(reinterpret_cast<PyObject*>(Py_TYPE(v)), name);
    Py_DECREF(name);
    if (!got) {
        PyErr_Clear();
        return false;
    }
    bool match = false;
    if (PyUnicode_Check(got))
        for (const char* t : texts) match = match || PyUnicode_CompareWithASCIIString(got, t) == 0;
    Py_DECREF(got);
    return match;
}

// Recognised by the type's module and name, so numpy need not be importable here.
bool is_numpy_bool(PyObject* v) {
    return type_attr_is(v, "__module__", {"numpy"}) && type_attr_is(v, "__name__", {"bool_", "bool"});
}

PyObject* get_id(PyObject* self, void*) {
    return read(self, [](const Edge& e) { return id_to_str(e.id); });
}
PyObject* get_source(PyObject* self, void*) {
    return read(self, [](const Edge& e) { return id_to_str(e.source); });
}
PyObject* get_target(PyObject* self, void*) {
    return read(self, [](const Edge& e) { return id_to_str(e.target); });
}
PyObject* get_edge_type(PyObject* self, void*) {
    return read(self, [](const Edge& e) { return make_enum(e.edge_type); });
}
PyObject* get_confidence(PyObject* self, void*) {
    return read(self, [](const Edge& e) { return float_from(e.properties.confidence); });
}

PyObject* get_is_critical(PyObject* self, void*) {
    return read(self, [](const Edge& e) { return PyBool_FromLong(e.properties.is_critical); });
}
int set_is_critical(PyObject* self, PyObject* value, void*) {
    return write<bool>(
        self, value,
        [](PyObject* v, bool& out) {
            if (PyBool_Check(v)) {
                out = v == Py_True;
                return true;
            }
            if (is_numpy_bool(v)) {
                PyNumberMethods* nb = Py_TYPE(v)->tp_as_number;
                if (!nb || !nb->nb_bool) {
                    PyErr_Format(PyExc_TypeError, "'%s' object has no truth value", Py_TYPE(v)->tp_name);
                    return false;
                }
                const int t = nb->nb_bool(v);
                if (t < 0) return false;
                out = t != 0;
                return true;
            }
            return argument_mismatch("value", v, "PyBool");
        },
        [](Edge& e, bool b) { e.properties.is_critical = b; });
}

PyObject* get_latency(PyObject* self, void*) {
    return read(self, [](const Edge& e) { return optional_float(e.properties.latency_ms); });
}
int set_latency(PyObject* self, PyObject* value, void*) {
    return write<std::optional<float>>(
        self, value, [](PyObject* v, std::optional<float>& out) { return convert_optional_float(v, false, out); },
        [](Edge& e, std::optional<float> f) { e.properties.latency_ms = f; });
}

PyObject* get_error_rate(PyObject* self, void*) {
    return read(self, [](const Edge& e) { return optional_float(e.properties.error_rate); });
}
int set_error_rate(PyObject* self, PyObject* value, void*) {
    return write<std::optional<float>>(
        self, value, [](PyObject* v, std::optional<float>& out) { return convert_optional_float(v, true, out); },
        [](Edge& e, std::optional<float> f) { e.properties.error_rate = f; });
}

PyObject* edge_repr(PyObject* self) {
    return read(self, [](const Edge& e) {
        char buf[] =
            "Edge(source=\""
            "000000000000000000000000000000000000"
            "\", target=\""
            "000000000000000000000000000000000000"
            "\", edge_type=";
        constexpr std::size_t source_at = 13, target_at = 13 + 36 + 11;
        e.source.format(buf + source_at);
        e.target.format(buf + target_at);
        std::string out(buf, sizeof(buf) - 1);
        out += bare_name(e.edge_type);
        out += ')';
        return str_from(out);
    });
}

PyGetSetDef edge_getset[] = {
    {"id", get_id, nullptr, nullptr, nullptr},
    {"source", get_source, nullptr, nullptr, nullptr},
    {"target", get_target, nullptr, nullptr, nullptr},
    {"edge_type", get_edge_type, nullptr, nullptr, nullptr},
    {"is_critical", get_is_critical, set_is_critical, nullptr, nullptr},
    {"latency_ms", get_latency, set_latency, nullptr, nullptr},
    {"error_rate", get_error_rate, set_error_rate, nullptr, nullptr},
    {"confidence", get_confidence, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot edge_slots[] = {
    {Py_tp_doc, const_cast<char*>("Edge(edge_type, source, target)\n--\n\n")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_object<Shared<Edge>>)},
    {Py_tp_new, reinterpret_cast<void*>(EdgeConstructor::tp_new)},
    {Py_tp_repr, reinterpret_cast<void*>(edge_repr)},
    {Py_tp_getset, edge_getset},
    {0, nullptr},
};

}  // namespace

ClassDef edge_class{
    "Edge",
    PyType_Spec{"builtins.Edge", static_cast<int>(sizeof(Object<Shared<Edge>>)), 0, Py_TPFLAGS_DEFAULT, edge_slots},
    nullptr,
    EdgeConstructor::vectorcall,
};

}  // namespace venmora::python
