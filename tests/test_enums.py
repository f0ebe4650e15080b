"""The four enumeration classes: members, equality, representation, what they refuse."""

import pytest

from venmora import EdgeType, FailureType, HealthStatus, Node, NodeType

MEMBERS = {
    NodeType: ["Service", "Database", "Pipeline", "Topic", "VectorDb", "Dashboard", "Agent",
               "ExternalService", "Table", "Cache", "Queue"],
    EdgeType: ["Calls", "Produces", "Consumes", "Queries", "Feeds", "DependsOn", "Transforms",
               "ExportsTo", "Retrieves"],
    HealthStatus: ["Healthy", "Degraded", "Unhealthy", "Unknown"],
    FailureType: ["Outage", "Degradation", "HighLatency", "HighErrorRate", "DataQualityIssue"],
}


@pytest.mark.parametrize("cls", list(MEMBERS))
def test_members_repr_int_and_identity(cls):
    for value, name in enumerate(MEMBERS[cls]):
        member = getattr(cls, name)
        assert member is getattr(cls, name)
        assert repr(member) == str(member) == f"{cls.__name__}.{name}"
        assert int(member) == value
        assert member == value and value == member
        assert bool(member) is True


@pytest.mark.parametrize(
    "left, right, equal",
    [
        (NodeType.Queue, 10, True),
        (10, NodeType.Queue, True),
        (NodeType.Queue, 9, False),
        (HealthStatus.Degraded, True, True),
        (FailureType.Outage, False, True),
        (NodeType.Service, EdgeType.Calls, False),
        (NodeType.Service, 0.0, False),
        (NodeType.Service, "Service", False),
        (NodeType.Service, None, False),
        (NodeType.Service, 2**70, False),
        (NodeType.Service, -1, False),
        (NodeType.Database, NodeType.Database, True),
        (NodeType.Database, NodeType.Pipeline, False),
    ],
)
def test_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is not equal


def test_no_ordering_hash_or_index():
    with pytest.raises(TypeError):
        NodeType.Service < NodeType.Database
    with pytest.raises(TypeError):
        sorted([EdgeType.Feeds, EdgeType.Calls])
    for make in (lambda: hash(EdgeType.Calls), lambda: {NodeType.Service: 1}, lambda: {HealthStatus.Unknown}):
        with pytest.raises(TypeError):
            make()
    with pytest.raises(TypeError):
        [10, 20][NodeType.Database]
    assert [10, 20][int(NodeType.Database)] == 20


def test_getters_return_new_equal_objects():
    node = Node("x")
    first, second = node.node_type, node.node_type
    assert first == second == NodeType.Service
    assert first is not second
    assert first is not NodeType.Service
