# Types of the compiled extension; tests/test_stubs.py keeps it in step with
# the live module.
#
# No class can be subclassed at run time, hence @final throughout. A class
# that refuses construction takes one positional argument of type Never in
# __init__: mypy then rejects every call, where leaving __init__ out would
# let it accept `Cls()`, and an abstract __init__ would clash with @final.

from typing import ClassVar, Literal, Never, TypedDict, final

__all__ = [
    "__version__",
    "NodeType",
    "EdgeType",
    "HealthStatus",
    "FailureType",
    "Node",
    "Edge",
    "Graph",
    "OstrellResult",
    "CriticalityScore",
    "SimulationResult",
    "OstrellAnalyzer",
    "CriticalityScorer",
    "Simulator",
    "TerraformDiscoverer",
]

__version__: str
"""The library's version."""

# What Graph.metrics returns; a name for type checkers only.
class _GraphMetrics(TypedDict):
    node_count: int
    edge_count: int
    avg_degree: float
    density: float
    connected_components: int

# Enumeration members equal their int values, which strict equality checks
# allow only because __eq__ is declared; they are unhashable.

@final
class NodeType:
    """What kind of system a node stands for."""

    Service: ClassVar[NodeType]
    """An application service (the default)."""
    Database: ClassVar[NodeType]
    """A database."""
    Pipeline: ClassVar[NodeType]
    """A data pipeline or job."""
    Topic: ClassVar[NodeType]
    """A message topic."""
    VectorDb: ClassVar[NodeType]
    """A vector database."""
    Dashboard: ClassVar[NodeType]
    """A dashboard or report."""
    Agent: ClassVar[NodeType]
    """An agent acting on the system."""
    ExternalService: ClassVar[NodeType]
    """A service run by someone else."""
    Table: ClassVar[NodeType]
    """A table, bucket or other storage."""
    Cache: ClassVar[NodeType]
    """A cache."""
    Queue: ClassVar[NodeType]
    """A queue or stream."""
    def __init__(self, no_constructor: Never, /) -> None:
        """Not constructible: instances come from the library."""
    def __eq__(self, value: object, /) -> bool:
        """Equal to the same member or to its int value."""
    def __ne__(self, value: object, /) -> bool:
        """The negation of ==."""
    def __int__(self) -> int:
        """The member's int value."""
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class EdgeType:
    """How an edge's source depends on its target."""

    Calls: ClassVar[EdgeType]
    """The source calls the target."""
    Produces: ClassVar[EdgeType]
    """The source produces to the target."""
    Consumes: ClassVar[EdgeType]
    """The source consumes from the target."""
    Queries: ClassVar[EdgeType]
    """The source queries the target."""
    Feeds: ClassVar[EdgeType]
    """The source feeds the target."""
    DependsOn: ClassVar[EdgeType]
    """The source depends on the target (what discovery makes)."""
    Transforms: ClassVar[EdgeType]
    """The source transforms the target's data."""
    ExportsTo: ClassVar[EdgeType]
    """The source exports to the target."""
    Retrieves: ClassVar[EdgeType]
    """The source retrieves from the target."""
    def __init__(self, no_constructor: Never, /) -> None:
        """Not constructible: instances come from the library."""
    def __eq__(self, value: object, /) -> bool:
        """Equal to the same member or to its int value."""
    def __ne__(self, value: object, /) -> bool:
        """The negation of ==."""
    def __int__(self) -> int:
        """The member's int value."""
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class HealthStatus:
    """A node's last known health."""

    Healthy: ClassVar[HealthStatus]
    """Working as expected."""
    Degraded: ClassVar[HealthStatus]
    """Working, but worse than usual."""
    Unhealthy: ClassVar[HealthStatus]
    """Not working."""
    Unknown: ClassVar[HealthStatus]
    """Not known (the default)."""
    def __init__(self, no_constructor: Never, /) -> None:
        """Not constructible: instances come from the library."""
    def __eq__(self, value: object, /) -> bool:
        """Equal to the same member or to its int value."""
    def __ne__(self, value: object, /) -> bool:
        """The negation of ==."""
    def __int__(self) -> int:
        """The member's int value."""
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class FailureType:
    """The kind of failure a simulation labels its result with; it changes no number."""

    Outage: ClassVar[FailureType]
    """The node is down."""
    Degradation: ClassVar[FailureType]
    """The node works worse than usual."""
    HighLatency: ClassVar[FailureType]
    """The node answers slowly."""
    HighErrorRate: ClassVar[FailureType]
    """The node answers with errors."""
    DataQualityIssue: ClassVar[FailureType]
    """The node's data is wrong."""
    def __init__(self, no_constructor: Never, /) -> None:
        """Not constructible: instances come from the library."""
    def __eq__(self, value: object, /) -> bool:
        """Equal to the same member or to its int value."""
    def __ne__(self, value: object, /) -> bool:
        """The negation of ==."""
    def __int__(self) -> int:
        """The member's int value."""
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class Node:
    """A service, database, queue, ... of the dependency graph."""

    def __init__(self, name: str, node_type: NodeType = ...) -> None:
        """A new node with a fresh id and default properties."""
    def add_tag(self, key: str, value: str) -> None:
        """Set the tag `key` to `value` (a later value replaces an earlier one)."""
    @property
    def id(self) -> str:
        """The node's id, lower-case hyphenated UUID text."""
    @property
    def name(self) -> str:
        """The node's name (names need not be unique)."""
    @property
    def node_type(self) -> NodeType:
        """The kind of system the node stands for."""
    @property
    def criticality(self) -> float:
        """Own importance, 0..1: set values are clamped, NaN is kept."""
    @criticality.setter
    def criticality(self, value: float) -> None: ...
    @property
    def health_status(self) -> HealthStatus:
        """Last known health (default Unknown)."""
    @health_status.setter
    def health_status(self, value: HealthStatus) -> None: ...
    @property
    def recovery_time_minutes(self) -> int:
        """Minutes to recover after a failure (default 15)."""
    @recovery_time_minutes.setter
    def recovery_time_minutes(self, value: int) -> None: ...
    @property
    def business_exposure(self) -> float:
        """Share of the business that rides on the node, 0..1: set values are clamped, NaN is kept."""
    @business_exposure.setter
    def business_exposure(self, value: float) -> None: ...
    @property
    def owner(self) -> str | None:
        """The owning team or person, or None."""
    @owner.setter
    def owner(self, value: str | None) -> None: ...
    @property
    def confidence(self) -> float:
        """How sure the record is, 0..1 (default 0.5)."""
    @property
    def tags(self) -> dict[str, str]:
        """A copy of the node's tags."""

@final
class Edge:
    """A directed dependency: the source depends on the target."""

    def __init__(self, edge_type: EdgeType, source: str, target: str) -> None:
        """A new edge from `source` to what it depends on, `target` (node ids); critical by default."""
    @property
    def id(self) -> str:
        """The edge's id, lower-case hyphenated UUID text."""
    @property
    def source(self) -> str:
        """Id of the node that depends on the target."""
    @property
    def target(self) -> str:
        """Id of the node the source depends on."""
    @property
    def edge_type(self) -> EdgeType:
        """How the source depends on the target."""
    @property
    def is_critical(self) -> bool:
        """Whether a failure cascades along this edge in a simulation (default True)."""
    @is_critical.setter
    def is_critical(self, value: bool) -> None: ...
    @property
    def latency_ms(self) -> float | None:
        """Latency in milliseconds, or None; stored as given."""
    @latency_ms.setter
    def latency_ms(self, value: float | None) -> None: ...
    @property
    def error_rate(self) -> float | None:
        """Error rate, 0..1 (set values are clamped, NaN is kept), or None."""
    @error_rate.setter
    def error_rate(self, value: float | None) -> None: ...
    @property
    def confidence(self) -> float:
        """How sure the record is, 0..1 (default 0.5)."""

@final
class Graph:
    """A directed dependency graph of nodes and edges."""

    def __init__(self) -> None:
        """An empty graph."""
    def add_node(self, node: Node) -> str:
        """Store a copy of `node` (replacing one with its id) and return its id."""
    def add_edge(self, edge: Edge) -> str:
        """Store a copy of `edge` (replacing one with its id) and return its id; both ends must be in the graph."""
    def get_node(self, node_id: str) -> Node | None:
        """A copy of the node with this id, or None."""
    def find_node_by_name(self, name: str) -> Node | None:
        """A copy of a node with this name (one of them if several), or None."""
    def node_count(self) -> int:
        """The number of nodes."""
    def edge_count(self) -> int:
        """The number of edges."""
    def nodes(self) -> list[Node]:
        """Copies of every node."""
    def edges(self) -> list[Edge]:
        """Copies of every edge."""
    def neighbors(self, node_id: str) -> list[str]:
        """Ids of the targets of the node's outgoing edges (what it depends on), newest edge first."""
    def predecessors(self, node_id: str) -> list[str]:
        """Ids of the sources of the node's incoming edges (what depends on it)."""
    # The first parameter is named `from`, a keyword no call can spell, so
    # it is positional-only here.
    def has_path(self, from_: str, /, to: str) -> bool:
        """Whether `to` is reachable from the first node along the edge direction."""
    def metrics(self) -> _GraphMetrics:
        """Node and edge counts, 2E/N, E/(N(N-1)) and the number of strongly connected components."""
    def merge(self, other: Graph) -> None:
        """Copy every node and edge of `other` into this graph, ids kept; on failure nothing changes."""
    def to_json(self) -> str:
        """The graph as a JSON snapshot; NaN and infinity are written as null, so they do not round-trip."""
    @staticmethod
    def from_json(json: str) -> Graph:
        """A new graph read from a JSON snapshot."""
    def to_dot(self) -> str:
        """The graph as Graphviz DOT text."""

@final
class OstrellResult:
    """The impact analysis of one node's failure."""

    def __init__(self, no_constructor: Never, /) -> None:
        """Not constructible: instances come from the library."""
    @property
    def source_node(self) -> str:
        """Id of the analysed node."""
    @property
    def directly_impacted(self) -> list[str]:
        """Ids reached along one outgoing edge."""
    @property
    def indirectly_impacted(self) -> list[str]:
        """Ids reached along two edges."""
    @property
    def tertiary_impacted(self) -> list[str]:
        """Ids reached along three or more edges."""
    @property
    def ostrell_score(self) -> float:
        """The impact score, 0..100."""
    @property
    def critical_path_count(self) -> int:
        """Critical edges from the node to its direct neighbours."""
    @property
    def total_impacted(self) -> int:
        """The number of nodes reached."""

@final
class CriticalityScore:
    """One node's criticality score."""

    def __init__(self, no_constructor: Never, /) -> None:
        """Not constructible: instances come from the library."""
    @property
    def node_id(self) -> str:
        """Id of the scored node."""
    @property
    def node_name(self) -> str:
        """Name of the scored node."""
    @property
    def criticality_score(self) -> float:
        """The score, 0..100 for properties in their usual range."""
    @property
    def downstream_count(self) -> int:
        """The node's outgoing edges (what it depends on)."""
    @property
    def upstream_count(self) -> int:
        """The node's incoming edges (what depends on it)."""
    @property
    def is_single_point_of_failure(self) -> bool:
        """Whether exactly one edge points to the node."""

@final
class SimulationResult:
    """The simulated cascade of one node's failure."""

    def __init__(self, no_constructor: Never, /) -> None:
        """Not constructible: instances come from the library."""
    @property
    def source_node(self) -> str:
        """Id of the failed node."""
    # The member's name, not the member.
    @property
    def failure_type(
        self,
    ) -> Literal["Outage", "Degradation", "HighLatency", "HighErrorRate", "DataQualityIssue"]:
        """The name of the simulated failure type."""
    @property
    def cascade_path(self) -> list[str]:
        """Ids of the nodes in the cascade, in the order they joined."""
    @property
    def estimated_impact_nodes(self) -> int:
        """The number of nodes in the cascade."""
    @property
    def estimated_recovery_time_minutes(self) -> int:
        """The longest recovery time in the cascade."""
    @property
    def affected_services(self) -> list[str]:
        """Names of the nodes in the cascade, in the order they joined."""
    @property
    def business_impact_score(self) -> float:
        """100 times the mean business exposure of the cascade, capped at 100."""

@final
class OstrellAnalyzer:
    """Impact analysis along outgoing edges."""

    def __init__(self, no_constructor: Never, /) -> None:
        """Not constructible: instances come from the library."""
    @staticmethod
    def analyze(graph: Graph, node_id: str, max_depth: int | None = None) -> OstrellResult:
        """Impact of the node's failure along outgoing edges, up to `max_depth` edges away."""

@final
class CriticalityScorer:
    """Criticality scores, their ranking and the single points of failure."""

    def __init__(self, no_constructor: Never, /) -> None:
        """Not constructible: instances come from the library."""
    @staticmethod
    def score_all(graph: Graph) -> list[CriticalityScore]:
        """Every node's score, highest first."""
    @staticmethod
    def score_node(graph: Graph, node_id: str) -> CriticalityScore:
        """One node's score."""
    @staticmethod
    def get_critical_nodes(graph: Graph, threshold: float) -> list[CriticalityScore]:
        """The ranked scores at or above 100 times `threshold`, in 32-bit arithmetic."""
    @staticmethod
    def get_single_points_of_failure(graph: Graph) -> list[CriticalityScore]:
        """The ranked scores of the nodes that exactly one edge points to."""

@final
class Simulator:
    """Failure simulation along critical edges."""

    def __init__(self, no_constructor: Never, /) -> None:
        """Not constructible: instances come from the library."""
    @staticmethod
    def simulate(
        graph: Graph, node_id: str, failure_type: FailureType, max_depth: int | None = None
    ) -> SimulationResult:
        """The cascade of the node's failure along critical outgoing edges, up to `max_depth` edges away."""

@final
class TerraformDiscoverer:
    """Builds a graph from the resource blocks of Terraform (.tf) files."""

    # `backend` is accepted and ignored.
    def __init__(self, path: str = ..., backend: str | None = None) -> None:
        """A discoverer for the .tf files under `path` (default '.'); a missing root discovers nothing."""
    def discover(self) -> Graph:
        """A new graph: one node per resource block, one DependsOn edge per reference."""
