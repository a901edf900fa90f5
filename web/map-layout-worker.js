// Lays out a map off the page's thread, so that a large graph never holds
// the page still.
//
// In:  { id, nodes: [{ id, title, note }], edges: [[from, to]] }
// Out: { id, width, height, nodes: [{ id, x, y, width, height }], edges: [{ from, to, points }] }
import dagre from "./vendor/dagre.esm.js";
import { BOX } from "./map-geometry.js";

const measure = typeof OffscreenCanvas === "function" ? new OffscreenCanvas(1, 1).getContext("2d") : null;

function textWidth(text, font) {
  if (!measure) return text.length * 8;
  measure.font = font;
  return measure.measureText(text).width;
}

onmessage = ({ data: { id, nodes, edges } }) => {
  const graph = new dagre.graphlib.Graph();
  graph.setGraph({ rankdir: "LR", nodesep: 24, ranksep: 70, marginx: 12, marginy: 12 });
  graph.setDefaultEdgeLabel(() => ({}));
  for (const node of nodes) {
    const width = Math.max(textWidth(node.title, BOX.titleFont), textWidth(node.note, BOX.noteFont)) + 2 * BOX.padding;
    graph.setNode(node.id, { width: Math.ceil(width), height: 2 * BOX.lineHeight + BOX.padding });
  }
  for (const [from, to] of edges) graph.setEdge(from, to);
  dagre.layout(graph);
  const { width, height } = graph.graph();
  postMessage({
    id, width, height,
    nodes: graph.nodes().map((name) => {
      const { x, y, width: w, height: h } = graph.node(name);
      return { id: name, x, y, width: w, height: h };
    }),
    edges: edges.map(([from, to]) => ({ from, to, points: graph.edge(from, to).points })),
  });
};
