// The Graph class: one graph store; values cross the boundary as copies.
#include "python/capi.hpp"

#include "formats/dot.hpp"
#include "formats/json_sink.hpp"
#include "formats/snapshot.hpp"
#include "graph/graph_ops.hpp"
#include "python/bind.hpp"
#include "python/borrow.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/object.hpp"

namespace venmora::python {

namespace {

Graph& store(PyObject* self) { return payload<Graph>(self); }

constexpr Signature kNewSig{"Graph.__new__()", nullptr, 0, 0};

PyObject* graph_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        if (!bind_tuple(kNewSig, args, kwargs, nullptr)) return nullptr;
        return make_graph(Graph{});
    });
}

// A method body under shared (or exclusive) use of self.
template <class Use, class F> PyObject* with_self(PyObject* self, F&& f) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        Use use;
        if (!use.take(self)) return nullptr;
        return f(store(self));
    });
}

template <class F>
PyObject* with_id_arg(PyObject* self, const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                      F&& f) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        PyObject* a[1];
        if (!bind(sig, args, nargs, kwnames, a)) return nullptr;
        SharedUse use;
        if (!use.take(self)) return nullptr;
        std::string_view text;
        if (!convert_str(a[0], sig.names[0], text)) return nullptr;
        Uuid id;
        if (!parse_node_id(text, id)) return nullptr;
        return f(store(self), id);
    });
}

PyObject* id_list(const std::vector<Uuid>& ids) {
    return make_list(ids.size(), [&](std::size_t i) { return id_to_str(ids[i]); });
}

// The id's str is made before add runs: once the store has committed, nothing
// may fail, or a MemoryError would report a change that was kept. add either
// returns nothing or a Result whose error is raised (and then nothing changed).
template <class Add> PyObject* add_and_return_id(const Uuid& id, Add&& add) {
    OwnedRef text(id_to_str(id));
    if (!text) return nullptr;
    if constexpr (std::is_void_v<decltype(add())>) {
        add();
    } else if (auto r = add(); !r) {
        return raise_core_error(r.error());
    }
    return text.release();
}

constexpr const char* kNodeParam[] = {"node"};
constexpr Signature kAddNodeSig{"Graph.add_node()", kNodeParam, 1, 1};

PyObject* graph_add_node(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        PyObject* a[1];
        if (!bind(kAddNodeSig, args, nargs, kwnames, a)) return nullptr;
        ExclusiveUse use;
        if (!use.take(self)) return nullptr;
        if (!convert_class(a[0], "node", node_class)) return nullptr;
        SharedUse arg;
        if (!arg.take(a[0])) return nullptr;
        return add_and_return_id(node_record(a[0])->id, [&] { store(self).add_node(node_record(a[0])); });
    });
}

constexpr const char* kEdgeParam[] = {"edge"};
constexpr Signature kAddEdgeSig{"Graph.add_edge()", kEdgeParam, 1, 1};

PyObject* graph_add_edge(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        PyObject* a[1];
        if (!bind(kAddEdgeSig, args, nargs, kwnames, a)) return nullptr;
        ExclusiveUse use;
        if (!use.take(self)) return nullptr;
        if (!convert_class(a[0], "edge", edge_class)) return nullptr;
        SharedUse arg;
        if (!arg.take(a[0])) return nullptr;
        return add_and_return_id(edge_record(a[0])->id, [&] { return store(self).add_edge(edge_record(a[0])); });
    });
}

constexpr const char* kNodeIdParam[] = {"node_id"};
constexpr Signature kGetNodeSig{"Graph.get_node()", kNodeIdParam, 1, 1};
constexpr Signature kNeighborsSig{"Graph.neighbors()", kNodeIdParam, 1, 1};
constexpr Signature kPredecessorsSig{"Graph.predecessors()", kNodeIdParam, 1, 1};

PyObject* graph_get_node(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return with_id_arg(self, kGetNodeSig, args, nargs, kwnames, [](Graph& g, const Uuid& id) -> PyObject* {
        const NodeIndex i = g.find_node(id);
        if (i == kEnd) Py_RETURN_NONE;
        return make_node(g.nodes().shared(i));
    });
}

PyObject* graph_neighbors(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return with_id_arg(self, kNeighborsSig, args, nargs, kwnames, [](Graph& g, const Uuid& id) -> PyObject* {
        auto r = g.neighbors(id);
        if (!r) return raise_core_error(r.error());
        return id_list(*r);
    });
}

PyObject* graph_predecessors(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return with_id_arg(self, kPredecessorsSig, args, nargs, kwnames, [](Graph& g, const Uuid& id) -> PyObject* {
        auto r = g.predecessors(id);
        if (!r) return raise_core_error(r.error());
        return id_list(*r);
    });
}

constexpr const char* kNameParam[] = {"name"};
constexpr Signature kFindByNameSig{"Graph.find_node_by_name()", kNameParam, 1, 1};

PyObject* graph_find_node_by_name(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        PyObject* a[1];
        if (!bind(kFindByNameSig, args, nargs, kwnames, a)) return nullptr;
        SharedUse use;
        if (!use.take(self)) return nullptr;
        std::string_view name;
        if (!convert_str(a[0], "name", name)) return nullptr;
        const auto nodes = store(self).nodes();
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].name == name) return make_node(nodes.shared(i));
        Py_RETURN_NONE;
    });
}

PyObject* graph_node_count(PyObject* self, PyObject*) {
    return with_self<SharedUse>(self, [](Graph& g) { return PyLong_FromSize_t(g.node_count()); });
}

PyObject* graph_edge_count(PyObject* self, PyObject*) {
    return with_self<SharedUse>(self, [](Graph& g) { return PyLong_FromSize_t(g.edge_count()); });
}

template <class Record, class Make> PyObject* record_list(RecordView<Record> records, Make&& make) {
    return make_list(records.size(), [&](std::size_t i) {
        // Each object bumps its record's count: fetch records ahead, they are scattered.
        if (i + 8 < records.size()) __builtin_prefetch(&records[i + 8], 1);
        return make(records.shared(i));
    });
}

PyObject* graph_nodes(PyObject* self, PyObject*) {
    return with_self<SharedUse>(self, [](Graph& g) { return record_list(g.nodes(), make_node); });
}

PyObject* graph_edges(PyObject* self, PyObject*) {
    return with_self<SharedUse>(self, [](Graph& g) { return record_list(g.edges(), make_edge); });
}

constexpr const char* kHasPathParams[] = {"from", "to"};
constexpr Signature kHasPathSig{"Graph.has_path()", kHasPathParams, 2, 2};

PyObject* graph_has_path(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        PyObject* a[2];
        if (!bind(kHasPathSig, args, nargs, kwnames, a)) return nullptr;
        SharedUse use;
        if (!use.take(self)) return nullptr;
        std::string_view from_text, to_text;
        if (!convert_str(a[0], "from", from_text) || !convert_str(a[1], "to", to_text)) return nullptr;
        Uuid from, to;
        if (!parse_node_id(from_text, from) || !parse_node_id(to_text, to)) return nullptr;
        auto r = has_path(store(self), from, to);
        if (!r) return raise_core_error(r.error());
        return PyBool_FromLong(*r);
    });
}

PyObject* graph_metrics(PyObject* self, PyObject*) {
    return with_self<SharedUse>(self, [](Graph& g) -> PyObject* {
        const GraphMetrics m = compute_metrics(g);
        PyObject* d = PyDict_New();
        if (!d) return nullptr;
        const std::pair<const char*, PyObject*> items[] = {
            {"node_count", PyLong_FromUnsignedLongLong(m.node_count)},
            {"edge_count", PyLong_FromUnsignedLongLong(m.edge_count)},
            {"avg_degree", float_from(m.avg_degree)},
            {"density", float_from(m.density)},
            {"connected_components", PyLong_FromUnsignedLongLong(m.connected_components)},
        };
        bool ok = true;
        for (const auto& [key, value] : items) {
            ok = ok && value && PyDict_SetItemString(d, key, value) == 0;
            Py_XDECREF(value);
        }
        if (!ok) {
            Py_DECREF(d);
            return nullptr;
        }
        return d;
    });
}

constexpr const char* kOtherParam[] = {"other"};
constexpr Signature kMergeSig{"Graph.merge()", kOtherParam, 1, 1};

PyObject* graph_merge(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        PyObject* a[1];
        if (!bind(kMergeSig, args, nargs, kwnames, a)) return nullptr;
        ExclusiveUse use;
        if (!use.take(self)) return nullptr;
        if (!convert_class(a[0], "other", graph_class)) return nullptr;
        SharedUse other;
        if (!other.take(a[0])) return nullptr;
        auto r = merge_graph(store(self), store(a[0]));
        if (!r) return raise_core_error(r.error());
        Py_RETURN_NONE;
    });
}

PyObject* text_result(Result<std::string>&& r) {
    if (!r) return raise_core_error(r.error());
    return ensure_error(PyUnicode_FromStringAndSize(r->data(), static_cast<Py_ssize_t>(r->size())));
}

// ASCII text is written straight into the str's own buffer: one pass, and no
// second copy of a large text. Other text goes through a UTF-8 buffer.
template <class Plan, class Write, class Whole>
PyObject* text_of(const Graph& g, Plan&& plan, Write&& write, Whole&& whole) {
    const TextPlan p = plan(g);
    if (!p.ascii) return text_result(whole(g));
    PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(p.bound), 127);
    if (!s) return nullptr;
    std::size_t n;
    try {
        n = write(g, static_cast<char*>(PyUnicode_DATA(s)), p.bound);
    } catch (...) {
        Py_DECREF(s);
        throw;
    }
    if (PyUnicode_Resize(&s, static_cast<Py_ssize_t>(n)) < 0) return nullptr;
    return s;
}

PyObject* graph_to_json(PyObject* self, PyObject*) {
    return with_self<SharedUse>(
        self, [](Graph& g) { return text_of(g, plan_snapshot, write_snapshot_into, write_snapshot); });
}

PyObject* graph_to_dot(PyObject* self, PyObject*) {
    return with_self<SharedUse>(self, [](Graph& g) { return text_of(g, plan_dot, write_dot_into, write_dot); });
}

constexpr const char* kJsonParam[] = {"json"};
constexpr Signature kFromJsonSig{"Graph.from_json()", kJsonParam, 1, 1};

PyObject* graph_from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        PyObject* a[1];
        if (!bind(kFromJsonSig, args, nargs, kwnames, a)) return nullptr;
        std::string_view text;
        if (!convert_str(a[0], "json", text)) return nullptr;
        auto r = read_snapshot(text);
        if (!r) return raise_core_error(r.error());
        return make_graph(std::move(*r));
    });
}

PyObject* graph_repr(PyObject* self) {
    return with_self<SharedUse>(self, [](Graph& g) {
        return PyUnicode_FromFormat("Graph(nodes=%zu, edges=%zu)", g.node_count(), g.edge_count());
    });
}

template <class F> constexpr PyCFunction fn(F* f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

constexpr int kFast = METH_FASTCALL | METH_KEYWORDS;

PyMethodDef graph_methods[] = {
    {"add_node", fn(graph_add_node), kFast,
     "add_node($self, node)\n--\n\nAdd a node to the graph, returning its generated id (a UUID string)."},
    {"add_edge", fn(graph_add_edge), kFast,
     "add_edge($self, edge)\n--\n\nAdd an edge to the graph, returning its generated id (a UUID string).\n"
     "The edge's `source`/`target` must already exist as node ids in this graph."},
    {"get_node", fn(graph_get_node), kFast, "get_node($self, node_id)\n--\n\n"},
    {"find_node_by_name", fn(graph_find_node_by_name), kFast,
     "find_node_by_name($self, name)\n--\n\n"
     "Return the first node whose name equals `name` exactly, or None. A convenience the graph core lacks, "
     "since the core keys nodes by id only: it scans the nodes in order, for callers who refer to services "
     "by name rather than by UUID."},
    {"node_count", fn(graph_node_count), METH_NOARGS, "node_count($self)\n--\n\n"},
    {"edge_count", fn(graph_edge_count), METH_NOARGS, "edge_count($self)\n--\n\n"},
    {"nodes", fn(graph_nodes), METH_NOARGS, "nodes($self)\n--\n\n"},
    {"edges", fn(graph_edges), METH_NOARGS, "edges($self)\n--\n\n"},
    {"neighbors", fn(graph_neighbors), kFast, "neighbors($self, node_id)\n--\n\n"},
    {"predecessors", fn(graph_predecessors), kFast, "predecessors($self, node_id)\n--\n\n"},
    {"has_path", fn(graph_has_path), kFast, "has_path($self, from, to)\n--\n\n"},
    {"metrics", fn(graph_metrics), METH_NOARGS, "metrics($self)\n--\n\n"},
    {"merge", fn(graph_merge), kFast,
     "merge($self, other)\n--\n\n"
     "Merge another graph's nodes and edges into this one, preserving their ids; no entity resolution "
     "across graphs is performed, as in the core merge it delegates to."},
    {"to_json", fn(graph_to_json), METH_NOARGS,
     "to_json($self)\n--\n\nSerialize the graph losslessly to JSON (round-trips via `from_json`)."},
    {"from_json", fn(graph_from_json), kFast | METH_STATIC, "from_json(json)\n--\n\n"},
    {"to_dot", fn(graph_to_dot), METH_NOARGS, "to_dot($self)\n--\n\nExport to Graphviz DOT format for visualization."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot graph_slots[] = {
    {Py_tp_doc, const_cast<char*>("Graph()\n--\n\n")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_object<Graph>)},
    {Py_tp_new, reinterpret_cast<void*>(graph_new)},
    {Py_tp_repr, reinterpret_cast<void*>(graph_repr)},
    {Py_tp_methods, graph_methods},
    {0, nullptr},
};

}  // namespace

ClassDef graph_class{
    "Graph",
    PyType_Spec{"builtins.Graph", static_cast<int>(sizeof(Object<Graph>)), 0, Py_TPFLAGS_DEFAULT, graph_slots},
};

}  // namespace venmora::python
