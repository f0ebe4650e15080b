// The module's classes, for registration and for each other's use.
#pragma once

#include "python/capi.hpp"

#include "graph/records.hpp"
#include "graph/store.hpp"
#include "python/bind.hpp"
#include "python/borrow.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/object.hpp"

namespace venmora::python {

extern ClassDef node_type_class;
extern ClassDef edge_type_class;
extern ClassDef health_status_class;
extern ClassDef failure_type_class;
extern ClassDef node_class;
extern ClassDef edge_class;
extern ClassDef graph_class;
extern ClassDef ostrell_result_class;
extern ClassDef criticality_score_class;
extern ClassDef simulation_result_class;
extern ClassDef ostrell_analyzer_class;
extern ClassDef criticality_scorer_class;
extern ClassDef simulator_class;
extern ClassDef terraform_discoverer_class;

// Enumeration members: payload is the numeric value.
template <class E> ClassDef& enum_class();
template <class E> PyObject* make_enum(E value) {
    return make_object(enum_class<E>(), static_cast<std::uint8_t>(value));
}
// An argument that must be a member of E's class.
template <class E> bool convert_enum(PyObject* o, const char* param, E& out) {
    ClassDef& cls = enum_class<E>();
    if (!is_instance(o, cls)) return argument_mismatch(param, o, cls.name);
    out = static_cast<E>(payload<std::uint8_t>(o));
    return true;
}

// Node and Edge objects hold their record through Shared: handing one out of
// a graph (or into it) shares the record, and the first write copies it.
inline PyObject* make_node(Shared<Node> n) { return make_object(node_class, std::move(n)); }
inline PyObject* make_edge(Shared<Edge> e) { return make_object(edge_class, std::move(e)); }
inline const Shared<Node>& node_record(PyObject* o) { return payload<Shared<Node>>(o); }
inline const Shared<Edge>& edge_record(PyObject* o) { return payload<Shared<Edge>>(o); }
inline PyObject* make_graph(Graph&& g) { return make_object(graph_class, std::move(g)); }

// Shared machinery of the Node and Edge classes, whose payload is a Shared<T>.
template <class T> const T& record_view(PyObject* self) { return payload<Shared<T>>(self).get(); }

// A getter body under shared use of self.
template <class T, class F> PyObject* read_record(PyObject* self, F&& f) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        SharedUse use;
        if (!use.take(self)) return nullptr;
        return f(record_view<T>(self));
    });
}

// A setter: refuse deletion, convert (bool(PyObject*, V&), error set on
// false), then take self exclusively and store into a private copy.
template <class T, class V, class Convert, class Store>
int write_record(PyObject* self, PyObject* value, Convert&& convert, Store&& store) {
    return guarded<int>(-1, [&]() -> int {
        if (!value) {
            PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
            return -1;
        }
        V converted{};
        if (!convert(value, converted)) return -1;
        ExclusiveUse use;
        if (!use.take(self)) return -1;
        store(payload<Shared<T>>(self).mut(), std::move(converted));
        return 0;
    });
}

// A constructor reachable both as tp_new and as the class's vectorcall;
// Construct gets the bound arguments.
template <const Signature& Sig, PyObject* (*Construct)(PyObject* const*)> struct Constructor {
    static_assert(Sig.count <= 8);
    static PyObject* tp_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
        return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
            PyObject* a[8];
            if (!bind_tuple(Sig, args, kwargs, a)) return nullptr;
            return Construct(a);
        });
    }
    static PyObject* vectorcall(PyObject*, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
        return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
            PyObject* a[8];
            if (!bind(Sig, args, PyVectorcall_NARGS(nargsf), kwnames, a)) return nullptr;
            return Construct(a);
        });
    }
};

}  // namespace venmora::python
