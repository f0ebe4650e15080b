"""A first look at venmora: build a small dependency graph by hand and query it."""

from venmora import Edge, EdgeType, Graph, Node, NodeType


def main() -> None:
    graph = Graph()
    api = Node("checkout-api")
    orders = Node("orders-db", NodeType.Database)
    orders.criticality = 0.95
    queue = Node("order-events", NodeType.Queue)
    for node in (api, orders, queue):
        graph.add_node(node)
    graph.add_edge(Edge(EdgeType.Queries, api.id, orders.id))
    graph.add_edge(Edge(EdgeType.Produces, api.id, queue.id))

    print(graph)
    print("metrics:", graph.metrics())
    print("checkout-api depends on:", [graph.get_node(i).name for i in graph.neighbors(api.id)])
    print("orders-db reachable from checkout-api:", graph.has_path(api.id, orders.id))


if __name__ == "__main__":
    main()
