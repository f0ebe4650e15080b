"""The main job in a few lines: discover the bundled Terraform example, then ask
the three questions of the graph and write it as Graphviz DOT."""

from pathlib import Path

from venmora import CriticalityScorer, FailureType, OstrellAnalyzer, Simulator, TerraformDiscoverer

HERE = Path(__file__).resolve().parent


def main() -> None:
    graph = TerraformDiscoverer(str(HERE / "terraform")).discover()
    metrics = graph.metrics()
    print(f"Discovered {metrics['node_count']} resources and {metrics['edge_count']} dependencies")

    print("\nCriticality ranking (score 0-100):")
    ranking = CriticalityScorer.score_all(graph)
    for score in ranking[:8]:
        node = graph.get_node(score.node_id)
        assert node is not None
        print(f"  {score.criticality_score:6.2f}  {score.node_name:<16} {repr(node.node_type):<22}"
              f" depends on {score.downstream_count}, needed by {score.upstream_count}")

    spofs = CriticalityScorer.get_single_points_of_failure(graph)
    print("\nSingle points of failure (exactly one dependant):")
    print("  " + ", ".join(s.node_name for s in spofs))

    api = graph.find_node_by_name("api")
    assert api is not None
    impact = OstrellAnalyzer.analyze(graph, api.id)

    def names(ids: list[str]) -> str:
        found = (graph.get_node(i) for i in ids)
        return ", ".join(n.name for n in found if n is not None) or "-"

    print(f"\nIf '{api.name}' fails (ostrell score {impact.ostrell_score:.3f}, {impact.total_impacted} reached):")
    print(f"  directly:   {names(impact.directly_impacted)}")
    print(f"  indirectly: {names(impact.indirectly_impacted)}")
    print(f"  further:    {names(impact.tertiary_impacted)}")

    sim = Simulator.simulate(graph, api.id, FailureType.Outage)
    print(f"\nSimulated outage of '{api.name}': {sim.estimated_impact_nodes} nodes in the cascade, "
          f"recovery about {sim.estimated_recovery_time_minutes} min, business impact {sim.business_impact_score:.1f}")
    print("  cascade: " + " -> ".join(sim.affected_services))

    out = Path("venmora-example.dot")
    out.write_text(graph.to_dot())
    print(f"\nWrote {out} (render with: dot -Tsvg {out} -o graph.svg)")


if __name__ == "__main__":
    main()
