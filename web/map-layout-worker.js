// Lays out a map off the page's thread, so that a large graph never holds
// the page still: as a layered graph, or as a grid shaped like the canvas
// (groups, whose references run every way, and documents whose layers
// would be too long to read fitted).
//
// In:  { id, nodes: [{ id, title, note }], edges: [[from, to]], area: { width, height },
//        layout: "grid" | "readable" (layered if it reads fitted to the area, else a grid
//        of at most MAP_GROUPS boxes, else layered all the same or, with orGroups,
//        { id, unreadable: true }), orGroups }
// Out: { id, width, height, nodes: [{ id, x, y, width, height }], edges: [{ from, to, points }] }
import dagre from "./vendor/dagre.esm.js";
import { BOX, fitScale, gridLayout, straightArrow } from "./map-geometry.js";
import { MAP_GROUPS, MAP_READABLE_SCALE } from "./limits.js";

const measure = typeof OffscreenCanvas === "function" ? new OffscreenCanvas(1, 1).getContext("2d") : null;

function textWidth(text, font) {
  if (!measure) return text.length * 8;
  measure.font = font;
  return measure.measureText(text).width;
}

function boxSize(node) {
  const width = Math.max(textWidth(node.title, BOX.titleFont), textWidth(node.note, BOX.noteFont)) + 2 * BOX.padding;
  return { width: Math.ceil(width), height: 2 * BOX.lineHeight + BOX.padding };
}

function layered(nodes, edges) {
  const graph = new dagre.graphlib.Graph();
  graph.setGraph({ rankdir: "LR", nodesep: 24, ranksep: 70, marginx: 12, marginy: 12 });
  graph.setDefaultEdgeLabel(() => ({}));
  for (const node of nodes) graph.setNode(node.id, boxSize(node));
  for (const [from, to] of edges) graph.setEdge(from, to);
  dagre.layout(graph);
  const { width, height } = graph.graph();
  return {
    width, height,
    nodes: graph.nodes().map((name) => {
      const { x, y, width: w, height: h } = graph.node(name);
      return { id: name, x, y, width: w, height: h };
    }),
    edges: edges.map(([from, to]) => ({ from, to, points: graph.edge(from, to).points })),
  };
}

function grid(nodes, edges, area) {
  const { width, height, cell, centres } = gridLayout(nodes.map(boxSize), area);
  const placed = nodes.map((node, i) => ({ id: node.id, ...centres[i], width: cell.width, height: cell.height }));
  const byId = new Map(placed.map((node) => [node.id, node]));
  return {
    width, height, nodes: placed,
    edges: edges.map(([from, to]) => ({ from, to, points: straightArrow(byId.get(from), byId.get(to)) })),
  };
}

function layOut(nodes, edges, layout, area, orGroups) {
  if (layout === "grid") return grid(nodes, edges, area);
  const drawing = layered(nodes, edges);
  if (fitScale(drawing, area) >= MAP_READABLE_SCALE) return drawing;
  if (nodes.length <= MAP_GROUPS) return grid(nodes, edges, area);
  return orGroups ? { unreadable: true } : drawing;
}

onmessage = ({ data: { id, nodes, edges, layout, area, orGroups } }) => {
  postMessage({ id, ...layOut(nodes, edges, layout, area, orGroups) });
};
