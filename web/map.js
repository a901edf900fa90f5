// The map of the catalogue: one box per document, an arrow from a document
// to every other catalogued document that one of its text values names.
// Laid out by dagre and drawn as SVG with classes only (the page allows no
// inline styles).
import dagre from "./vendor/dagre.esm.js";

const SVG = "http://www.w3.org/2000/svg";
const BOX_PADDING = 14;
const LINE_HEIGHT = 18;
const TITLE_FONT = "600 14px system-ui, sans-serif";
const FILE_FONT = "12px monospace";

// documents: [{ file, value }]; gives [[from, to]] by file name, each once.
export function findLinks(documents) {
  const names = new Set(documents.map(({ file }) => file.fileName));
  const links = [];
  for (const { file, value } of documents) {
    const targets = new Set();
    const walk = (node) => {
      if (typeof node === "string") {
        if (names.has(node) && node !== file.fileName) targets.add(node);
      } else if (node !== null && typeof node === "object") {
        for (const child of Object.values(node)) walk(child);
      }
    };
    walk(value);
    for (const target of [...targets].sort()) links.push([file.fileName, target]);
  }
  return links;
}

function element(name, attributes = {}, text) {
  const node = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  if (text !== undefined) node.textContent = text;
  return node;
}

let measureContext = null;
function textWidth(text, font) {
  measureContext ??= document.createElement("canvas").getContext("2d");
  if (!measureContext) return text.length * 8;
  measureContext.font = font;
  return measureContext.measureText(text).width;
}

function pathOf(points) {
  return points.map((point, i) => `${i === 0 ? "M" : "L"}${point.x.toFixed(1)},${point.y.toFixed(1)}`).join(" ");
}

// files: the catalogue entries to draw; links from findLinks. Gives an <svg>.
export function renderMap(files, links, hrefFor) {
  const graph = new dagre.graphlib.Graph();
  graph.setGraph({ rankdir: "LR", nodesep: 24, ranksep: 70, marginx: 12, marginy: 12 });
  graph.setDefaultEdgeLabel(() => ({}));
  const shown = new Set(files.map((file) => file.fileName));
  for (const file of files) {
    const title = file.describe || file.fileName;
    const width = Math.max(textWidth(title, TITLE_FONT), textWidth(file.fileName, FILE_FONT)) + 2 * BOX_PADDING;
    graph.setNode(file.fileName, { file, title, width: Math.ceil(width), height: 2 * LINE_HEIGHT + BOX_PADDING });
  }
  const drawn = links.filter(([from, to]) => shown.has(from) && shown.has(to));
  for (const [from, to] of drawn) graph.setEdge(from, to);
  dagre.layout(graph);

  const { width, height } = graph.graph();
  const svg = element("svg", {
    class: "map-svg", viewBox: `0 0 ${Math.ceil(width)} ${Math.ceil(height)}`,
    width: Math.ceil(width), height: Math.ceil(height), role: "group", "aria-label": "Map of the catalogue",
  });
  const marker = element("marker", { id: "map-arrow", viewBox: "0 0 10 10", refX: 10, refY: 5, markerWidth: 8, markerHeight: 8, orient: "auto-start-reverse" });
  marker.append(element("path", { d: "M0,0 L10,5 L0,10 z", class: "map-arrowhead" }));
  const defs = element("defs");
  defs.append(marker);
  svg.append(defs);

  const edges = element("g", { class: "map-edges" });
  for (const [from, to] of drawn) {
    const path = element("path", { d: pathOf(graph.edge(from, to).points), class: "map-edge", "marker-end": "url(#map-arrow)" });
    path.dataset.from = from;
    path.dataset.to = to;
    path.append(element("title", {}, `${from} refers to ${to}`));
    edges.append(path);
  }
  svg.append(edges);

  for (const name of graph.nodes()) {
    const box = graph.node(name);
    const link = element("a", { href: hrefFor(name), class: "map-node" });
    link.dataset.file = name;
    const left = box.x - box.width / 2;
    const top = box.y - box.height / 2;
    link.append(
      element("rect", { x: left, y: top, width: box.width, height: box.height, rx: 6, class: "map-box" }),
      element("text", { x: box.x, y: top + BOX_PADDING / 2 + LINE_HEIGHT - 4, "text-anchor": "middle", class: "map-title" }, box.title),
      element("text", { x: box.x, y: top + BOX_PADDING / 2 + 2 * LINE_HEIGHT - 2, "text-anchor": "middle", class: "map-file" }, name));
    svg.append(link);
  }
  return svg;
}
