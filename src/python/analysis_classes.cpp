// The three analyzer classes (static methods only) and their read-only
// result classes. Results hold ids as Uuids and render them on each read.
#include "python/capi.hpp"

#include <charconv>
#include <cmath>
#include <type_traits>

#include "analysis/criticality.hpp"
#include "analysis/ostrell.hpp"
#include "analysis/simulation.hpp"
#include "python/bind.hpp"
#include "python/borrow.hpp"
#include "python/classes.hpp"
#include "python/convert.hpp"
#include "python/errors.hpp"
#include "python/object.hpp"
#include "python/quote.hpp"

namespace venmora::python {

namespace {

// ---- Reads -------------------------------------------------------------

PyObject* to_py(const Uuid& v) { return id_to_str(v); }
PyObject* to_py(const std::string& v) { return str_from(v); }
PyObject* to_py(float v) { return float_from(v); }
PyObject* to_py(std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
PyObject* to_py(std::uint32_t v) { return PyLong_FromUnsignedLong(v); }
PyObject* to_py(bool v) { return PyBool_FromLong(v); }
PyObject* to_py(FailureType v) { return str_from(bare_name(v)); }

template <class T> PyObject* to_py(const std::vector<T>& items) {
    return make_list(items.size(), [&](std::size_t i) { return to_py(items[i]); });
}

template <class Record, class F> PyObject* read(PyObject* self, F&& f) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        SharedUse use;
        if (!use.take(self)) return nullptr;
        return f(payload<Record>(self));
    });
}

template <class Record, auto Member> PyObject* get(PyObject* self, void*) {
    return read<Record>(self, [](const Record& r) { return to_py(r.*Member); });
}

// ---- Representations ---------------------------------------------------

// Fixed notation rounded from the exact value (the widened double equals the
// float), ties to even.
void append_fixed(std::string& out, float v, int decimals) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, decimals);
    out.append(buf, r.ptr);
}

void append_uint(std::string& out, std::uint64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_quoted_id(std::string& out, const Uuid& id) {
    char text[kUuidTextLength];
    id.format(text);
    out += '"';
    out.append(text, kUuidTextLength);
    out += '"';
}

PyObject* ostrell_repr(PyObject* self) {
    return read<OstrellRecord>(self, [](const OstrellRecord& r) {
        std::string out = "OstrellResult(source_node=";
        append_quoted_id(out, r.source_node);
        out += ", score=";
        append_fixed(out, r.ostrell_score, 2);
        out += ", total_impacted=";
        append_uint(out, r.total_impacted);
        out += ')';
        return str_from(out);
    });
}

PyObject* criticality_repr(PyObject* self) {
    return read<CriticalityRecord>(self, [](const CriticalityRecord& r) {
        std::string out = "CriticalityScore(node_name=";
        append_quoted(out, r.node_name);
        out += ", score=";
        append_fixed(out, r.criticality_score, 2);
        out += ", spof=";
        out += r.is_single_point_of_failure ? "true" : "false";
        out += ')';
        return str_from(out);
    });
}

PyObject* simulation_repr(PyObject* self) {
    return read<SimulationRecord>(self, [](const SimulationRecord& r) {
        std::string out = "SimulationResult(source_node=";
        append_quoted_id(out, r.source_node);
        out += ", impacted_nodes=";
        append_uint(out, r.estimated_impact_nodes);
        out += ", business_impact=";
        append_fixed(out, r.business_impact_score, 1);
        out += ')';
        return str_from(out);
    });
}

// ---- Static methods ----------------------------------------------------

template <class F> constexpr PyCFunction fn(F* f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

constexpr int kStatic = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

// Binds the arguments, checks `graph` and takes it for shared use, then runs
// body(graph, args); the graph stays held until body returns.
template <std::size_t N, class F>
PyObject* with_graph(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, F&& body) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        PyObject* a[N];
        if (!bind(sig, args, nargs, kwnames, a)) return nullptr;
        if (!convert_class(a[0], "graph", graph_class)) return nullptr;
        SharedUse use;
        if (!use.take(a[0])) return nullptr;
        return body(payload<Graph>(a[0]), a);
    });
}

template <class Record> PyObject* result_or_error(ClassDef& cls, Result<Record>&& r) {
    if (!r) return raise_core_error(r.error());
    return make_object(cls, std::move(*r));
}

// Objects are made straight from the ranking, with no list of records between.
PyObject* score_list(const Graph& g, RankFilter filter) {
    const Ranking ranking = compute_scores(g, filter);
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(ranking.kept.size()));
    if (!list) return nullptr;
    bool filled = false;
    try {
        filled = ranking.for_each_record(g, [&](std::size_t rank, CriticalityRecord&& record) {
            PyObject* o = make_object(criticality_score_class, std::move(record));
            if (!o) return false;
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(rank), o);
            return true;
        });
    } catch (...) {
        Py_DECREF(list);  // bad_alloc from a name copy; the entry wrapper reports it
        throw;
    }
    if (!filled) {
        Py_DECREF(list);  // unfilled slots are null, which the list's release skips
        return nullptr;
    }
    return list;
}

constexpr const char* kAnalyzeParams[] = {"graph", "node_id", "max_depth"};
constexpr Signature kAnalyzeSig{"OstrellAnalyzer.analyze()", kAnalyzeParams, 3, 2};

PyObject* ostrell_analyze(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return with_graph<3>(kAnalyzeSig, args, nargs, kwnames, [](const Graph& g, PyObject** a) -> PyObject* {
        std::string_view text;
        if (!convert_str(a[1], "node_id", text)) return nullptr;
        std::optional<std::uint64_t> max_depth;
        if (!convert_max_depth(a[2], "max_depth", max_depth)) return nullptr;
        Uuid id;
        if (!parse_node_id(text, id)) return nullptr;
        return result_or_error(ostrell_result_class, analyze_impact(g, id, max_depth));
    });
}

constexpr const char* kGraphParam[] = {"graph"};
constexpr const char* kScoreNodeParams[] = {"graph", "node_id"};
constexpr const char* kThresholdParams[] = {"graph", "threshold"};
constexpr Signature kScoreAllSig{"CriticalityScorer.score_all()", kGraphParam, 1, 1};
constexpr Signature kScoreNodeSig{"CriticalityScorer.score_node()", kScoreNodeParams, 2, 2};
constexpr Signature kCriticalSig{"CriticalityScorer.get_critical_nodes()", kThresholdParams, 2, 2};
constexpr Signature kSpofSig{"CriticalityScorer.get_single_points_of_failure()", kGraphParam, 1, 1};

PyObject* scorer_score_all(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return with_graph<1>(kScoreAllSig, args, nargs, kwnames,
                         [](const Graph& g, PyObject**) { return score_list(g, RankFilter::all()); });
}

PyObject* scorer_score_node(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return with_graph<2>(kScoreNodeSig, args, nargs, kwnames, [](const Graph& g, PyObject** a) -> PyObject* {
        std::string_view text;
        if (!convert_str(a[1], "node_id", text)) return nullptr;
        Uuid id;
        if (!parse_node_id(text, id)) return nullptr;
        return result_or_error(criticality_score_class, score_single_node(g, id));
    });
}

PyObject* scorer_get_critical_nodes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return with_graph<2>(kCriticalSig, args, nargs, kwnames, [](const Graph& g, PyObject** a) -> PyObject* {
        double threshold;
        if (!convert_double(a[1], "threshold", threshold)) return nullptr;
        return score_list(g, RankFilter::at_least(threshold));
    });
}

PyObject* scorer_get_spof(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return with_graph<1>(kSpofSig, args, nargs, kwnames,
                         [](const Graph& g, PyObject**) { return score_list(g, RankFilter::single_points()); });
}

constexpr const char* kSimulateParams[] = {"graph", "node_id", "failure_type", "max_depth"};
constexpr Signature kSimulateSig{"Simulator.simulate()", kSimulateParams, 4, 3};

PyObject* simulator_simulate(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return with_graph<4>(kSimulateSig, args, nargs, kwnames, [](const Graph& g, PyObject** a) -> PyObject* {
        std::string_view text;
        if (!convert_str(a[1], "node_id", text)) return nullptr;
        FailureType failure_type = FailureType::Outage;
        if (!convert_enum(a[2], "failure_type", failure_type)) return nullptr;
        std::optional<std::uint64_t> max_depth;
        if (!convert_max_depth(a[3], "max_depth", max_depth)) return nullptr;
        Uuid id;
        if (!parse_node_id(text, id)) return nullptr;
        return result_or_error(simulation_result_class, simulate_failure(g, id, failure_type, max_depth));
    });
}

// ---- Tables ------------------------------------------------------------

using O = OstrellRecord;
using C = CriticalityRecord;
using S = SimulationRecord;

PyGetSetDef ostrell_getset[] = {
    {"source_node", get<O, &O::source_node>, nullptr, nullptr, nullptr},
    {"directly_impacted", get<O, &O::directly_impacted>, nullptr, nullptr, nullptr},
    {"indirectly_impacted", get<O, &O::indirectly_impacted>, nullptr, nullptr, nullptr},
    {"tertiary_impacted", get<O, &O::tertiary_impacted>, nullptr, nullptr, nullptr},
    {"ostrell_score", get<O, &O::ostrell_score>, nullptr, nullptr, nullptr},
    {"critical_path_count", get<O, &O::critical_path_count>, nullptr, nullptr, nullptr},
    {"total_impacted", get<O, &O::total_impacted>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef criticality_getset[] = {
    {"node_id", get<C, &C::node_id>, nullptr, nullptr, nullptr},
    {"node_name", get<C, &C::node_name>, nullptr, nullptr, nullptr},
    {"criticality_score", get<C, &C::criticality_score>, nullptr, nullptr, nullptr},
    {"downstream_count", get<C, &C::downstream_count>, nullptr, nullptr, nullptr},
    {"upstream_count", get<C, &C::upstream_count>, nullptr, nullptr, nullptr},
    {"is_single_point_of_failure", get<C, &C::is_single_point_of_failure>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef simulation_getset[] = {
    {"source_node", get<S, &S::source_node>, nullptr, nullptr, nullptr},
    {"failure_type", get<S, &S::failure_type>, nullptr, nullptr, nullptr},
    {"cascade_path", get<S, &S::cascade_path>, nullptr, nullptr, nullptr},
    {"estimated_impact_nodes", get<S, &S::estimated_impact_nodes>, nullptr, nullptr, nullptr},
    {"estimated_recovery_time_minutes", get<S, &S::estimated_recovery_time_minutes>, nullptr, nullptr, nullptr},
    {"affected_services", get<S, &S::affected_services>, nullptr, nullptr, nullptr},
    {"business_impact_score", get<S, &S::business_impact_score>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef ostrell_analyzer_methods[] = {
    {"analyze", fn(ostrell_analyze), kStatic, "analyze(graph, node_id, max_depth=None)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef criticality_scorer_methods[] = {
    {"score_all", fn(scorer_score_all), kStatic, "score_all(graph)\n--\n\n"},
    {"score_node", fn(scorer_score_node), kStatic, "score_node(graph, node_id)\n--\n\n"},
    {"get_critical_nodes", fn(scorer_get_critical_nodes), kStatic, "get_critical_nodes(graph, threshold)\n--\n\n"},
    {"get_single_points_of_failure", fn(scorer_get_spof), kStatic, "get_single_points_of_failure(graph)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef simulator_methods[] = {
    {"simulate", fn(simulator_simulate), kStatic, "simulate(graph, node_id, failure_type, max_depth=None)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot ostrell_result_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_object<OstrellRecord>)},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_repr, reinterpret_cast<void*>(ostrell_repr)},
    {Py_tp_getset, ostrell_getset},
    {0, nullptr},
};

PyType_Slot criticality_score_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_object<CriticalityRecord>)},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_repr, reinterpret_cast<void*>(criticality_repr)},
    {Py_tp_getset, criticality_getset},
    {0, nullptr},
};

PyType_Slot simulation_result_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_object<SimulationRecord>)},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_repr, reinterpret_cast<void*>(simulation_repr)},
    {Py_tp_getset, simulation_getset},
    {0, nullptr},
};

PyType_Slot ostrell_analyzer_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_empty)},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_methods, ostrell_analyzer_methods},
    {0, nullptr},
};

PyType_Slot criticality_scorer_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_empty)},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_methods, criticality_scorer_methods},
    {0, nullptr},
};

PyType_Slot simulator_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc_empty)},
    {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
    {Py_tp_methods, simulator_methods},
    {0, nullptr},
};

constexpr int kEmptySize = static_cast<int>(sizeof(ObjectBase));

}  // namespace

ClassDef ostrell_result_class{
    "OstrellResult",
    PyType_Spec{"builtins.OstrellResult", static_cast<int>(sizeof(Object<OstrellRecord>)), 0, Py_TPFLAGS_DEFAULT,
                ostrell_result_slots},
};

ClassDef criticality_score_class{
    "CriticalityScore",
    PyType_Spec{"builtins.CriticalityScore", static_cast<int>(sizeof(Object<CriticalityRecord>)), 0, Py_TPFLAGS_DEFAULT,
                criticality_score_slots},
};

ClassDef simulation_result_class{
    "SimulationResult",
    PyType_Spec{"builtins.SimulationResult", static_cast<int>(sizeof(Object<SimulationRecord>)), 0, Py_TPFLAGS_DEFAULT,
                simulation_result_slots},
};

ClassDef ostrell_analyzer_class{
    "OstrellAnalyzer",
    PyType_Spec{"builtins.OstrellAnalyzer", kEmptySize, 0, Py_TPFLAGS_DEFAULT, ostrell_analyzer_slots},
};

ClassDef criticality_scorer_class{
    "CriticalityScorer",
    PyType_Spec{"builtins.CriticalityScorer", kEmptySize, 0, Py_TPFLAGS_DEFAULT, criticality_scorer_slots},
};

ClassDef simulator_class{
    "Simulator",
    PyType_Spec{"builtins.Simulator", kEmptySize, 0, Py_TPFLAGS_DEFAULT, simulator_slots},
};

}  // namespace venmora::python
