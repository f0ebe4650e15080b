// The module's classes, for registration and for each other's use.
#pragma once

#include "graph/records.hpp"
#include "graph/store.hpp"
#include "python/frame.hpp"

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
template <class E>
ClassDef& enum_class();
template <class E>
PyObject* make_enum(E value) {
    return make_object(enum_class<E>(), static_cast<std::uint8_t>(value));
}
// An argument that must be a member of E's class.
template <class E>
bool convert_enum(PyObject* o, const char* param, E& out) {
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

}  // namespace venmora::python
