// The four enumeration classes: members as class attributes, equality with
// members of the same class and with integers, no hash, no ordering.
#include "python/capi.hpp"

#include <array>
#include <string>
#include <type_traits>

#include "python/borrow.hpp"
#include "python/classes.hpp"
#include "python/errors.hpp"
#include "python/object.hpp"

namespace venmora::python {

namespace {

template <class E> constexpr const char* spec_name() {
    if constexpr (std::is_same_v<E, NodeType>) return "builtins.NodeType";
    else if constexpr (std::is_same_v<E, EdgeType>) return "builtins.EdgeType";
    else if constexpr (std::is_same_v<E, HealthStatus>) return "builtins.HealthStatus";
    else return "builtins.FailureType";
}

template <class E> struct EnumClass {
    static constexpr std::size_t count = enum_count<E>;
    // The finished representation texts, one per member.
    static inline std::array<PyObject*, count> reprs{};

    static std::uint8_t value_of(PyObject* o) { return payload<std::uint8_t>(o); }

    static PyObject* repr(PyObject* self) {
        return guarded<PyObject*>(nullptr, [&] { return Py_NewRef(reprs[value_of(self)]); });
    }

    static PyObject* to_int(PyObject* self) { return PyLong_FromLong(value_of(self)); }

    static PyObject* richcompare(PyObject* self, PyObject* other, int op) {
        return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
            if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
            const long m = value_of(self);
            long v;
            if (Py_TYPE(other) == Py_TYPE(self)) {
                v = value_of(other);
            } else {
                v = PyLong_AsLong(other);
                if (v == -1 && PyErr_Occurred()) {
                    PyErr_Clear();
                    Py_RETURN_NOTIMPLEMENTED;
                }
            }
            return PyBool_FromLong((v == m) == (op == Py_EQ));
        });
    }

    static inline PyType_Slot slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_empty)},
        {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
        {Py_tp_repr, reinterpret_cast<void*>(repr)},
        {Py_tp_richcompare, reinterpret_cast<void*>(richcompare)},
        {Py_nb_int, reinterpret_cast<void*>(to_int)},
        {0, nullptr},
    };

    static bool init_type(PyTypeObject* tp) {
        for (std::size_t i = 0; i < count; ++i) {
            std::string text = std::string(EnumInfo<E>::type_name) + "." + std::string(EnumInfo<E>::names[i]);
            if (!reprs[i]) {
                reprs[i] = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
                if (!reprs[i]) return false;
            }
            PyObject* member = tp->tp_alloc(tp, 0);
            if (!member) return false;
            reinterpret_cast<ObjectBase*>(member)->uses = 0;
            payload<std::uint8_t>(member) = static_cast<std::uint8_t>(i);
            std::string name(EnumInfo<E>::names[i]);
            int rc = PyObject_SetAttrString(reinterpret_cast<PyObject*>(tp), name.c_str(), member);
            Py_DECREF(member);
            if (rc < 0) return false;
        }
        return true;
    }

    static ClassDef make_def() {
        return ClassDef{
            EnumInfo<E>::type_name.data(),
            PyType_Spec{spec_name<E>(), static_cast<int>(sizeof(Object<std::uint8_t>)), 0, Py_TPFLAGS_DEFAULT, slots},
            init_type,
        };
    }
};

}  // namespace

ClassDef node_type_class = EnumClass<NodeType>::make_def();
ClassDef edge_type_class = EnumClass<EdgeType>::make_def();
ClassDef health_status_class = EnumClass<HealthStatus>::make_def();
ClassDef failure_type_class = EnumClass<FailureType>::make_def();

template <> ClassDef& enum_class<NodeType>() { return node_type_class; }
template <> ClassDef& enum_class<EdgeType>() { return edge_type_class; }
template <> ClassDef& enum_class<HealthStatus>() { return health_status_class; }
template <> ClassDef& enum_class<FailureType>() { return failure_type_class; }

}  // namespace venmora::python
