// One layout step of the graph window over a generated graph, beside a d3-force tick (many-body,
// link and centre forces) over the same graph from the same starting places.
import { forceCenter, forceLink, forceManyBody, forceSimulation, type SimulationLinkDatum, type SimulationNodeDatum } from 'd3-force';
import { createForceLayout, spiralSlot, type LayoutEdge, type LayoutNode, type SavedPosition } from '../../web/src/graph/forceLayout';
import { seededRandom as random } from '../../web/src/testing/seededRandom';

interface Graph {
  nodes: LayoutNode[];
  edges: LayoutEdge[];
  start: Map<string, SavedPosition>;
}

// A fixed pseudo-random sequence, so that every round and both sides see one graph.

function makeGraph(nodeCount: number, edgeCount: number): Graph {
  const next = random(7);
  const ids = Array.from({ length: nodeCount }, (_, i) => `node-${i}`);
  const pairs = new Set<string>();
  const edges: LayoutEdge[] = [];
  while (edges.length < edgeCount) {
    const a = Math.floor(next() * nodeCount);
    // Mostly near neighbours, with some long links: clusters joined across the graph.
    const b = next() < 0.8 ? (a + 1 + Math.floor(next() * 20)) % nodeCount : Math.floor(next() * nodeCount);
    const key = a < b ? `${a}|${b}` : `${b}|${a}`;
    if (a === b || pairs.has(key)) continue;
    pairs.add(key);
    edges.push({ source: ids[a]!, target: ids[b]!, kind: 'link' });
  }
  const degree = new Map<string, number>();
  for (const edge of edges) {
    degree.set(edge.source, (degree.get(edge.source) ?? 0) + 1);
    degree.set(edge.target, (degree.get(edge.target) ?? 0) + 1);
  }
  const nodes = ids.map((id, i) => ({ id, degree: degree.get(id) ?? 0, folderId: `folder-${i % 40}` }));
  const start = new Map(ids.map((id, i) => [id, { ...spiralSlot(i), pinned: false }]));
  return { nodes, edges, start };
}

const WARM_STEPS = 5;

/** Milliseconds per step of ours and per tick of d3-force, each the mean over `steps` after a few warm ones. */
function measure(nodeCount: number, edgeCount: number, steps: number, side: 'ours' | 'peer'): number {
  const graph = makeGraph(nodeCount, edgeCount);
  if (side === 'ours') {
    const layout = createForceLayout();
    // Started as a fresh layout (alpha 1) from the spiral places both sides share.
    layout.sync(graph.nodes, graph.edges);
    for (let i = 0; i < WARM_STEPS; i += 1) layout.step();
    const started = performance.now();
    for (let i = 0; i < steps; i += 1) layout.step();
    return (performance.now() - started) / steps;
  }
  type Node = SimulationNodeDatum & { id: string };
  const nodes: Node[] = graph.nodes.map((node) => ({ id: node.id, x: graph.start.get(node.id)!.x, y: graph.start.get(node.id)!.y }));
  const links: SimulationLinkDatum<Node>[] = graph.edges.map((edge) => ({ source: edge.source, target: edge.target }));
  const simulation = forceSimulation(nodes)
    .force('charge', forceManyBody())
    .force('link', forceLink<Node, SimulationLinkDatum<Node>>(links).id((node) => node.id))
    .force('center', forceCenter())
    .stop();
  for (let i = 0; i < WARM_STEPS; i += 1) simulation.tick();
  const started = performance.now();
  for (let i = 0; i < steps; i += 1) simulation.tick();
  return (performance.now() - started) / steps;
}

declare global {
  interface Window {
    graphLayoutMeasure: typeof measure;
  }
}
window.graphLayoutMeasure = measure;
