// What a map shows and how it is drawn: the documents chosen (all of them,
// one group of file names, or the neighbourhood of one document), the
// groups by file-name prefix for a catalogue too large to draw whole, and
// the SVG of a finished layout, with classes only (the page allows no
// inline styles).
import { BOX } from "./map-geometry.js";

const SVG = "http://www.w3.org/2000/svg";

// The documents within steps references of name, either way, nearest first.
export function neighbourhood(name, links, steps, limit) {
  const next = new Map();
  const connect = (a, b) => {
    if (!next.has(a)) next.set(a, []);
    next.get(a).push(b);
  };
  for (const [from, to] of links) {
    connect(from, to);
    connect(to, from);
  }
  const found = [name];
  const seen = new Set(found);
  let cut = false;
  let ring = [name];
  for (let step = 0; step < steps; step++) {
    const outer = [];
    for (const node of ring) {
      for (const other of next.get(node) ?? []) {
        if (seen.has(other)) continue;
        if (found.length >= limit) {
          cut = true;
          continue;
        }
        seen.add(other);
        found.push(other);
        outer.push(other);
      }
    }
    ring = outer;
  }
  return { names: found, cut };
}

function sharedPrefix(a, b) {
  let i = 0;
  while (i < a.length && a[i] === b[i]) i++;
  return a.slice(0, i);
}

// Cuts sorted names into at most most runs, each of those that share one
// prefix, choosing the longest prefix that still gives no more runs. Where
// no prefix gives at least two runs, the names are cut into runs of equal
// size instead.
export function groupByPrefix(names, most) {
  let best = null;
  for (let length = 1; ; length++) {
    const runs = [];
    for (const name of names) {
      const prefix = name.slice(0, length);
      if (runs.length && runs[runs.length - 1].prefix === prefix) runs[runs.length - 1].names.push(name);
      else runs.push({ prefix, names: [name] });
    }
    if (runs.length > most) break;
    if (runs.length >= 2) best = runs;
    if (names.every((name) => name.length <= length)) break;
  }
  if (!best) {
    const size = Math.ceil(names.length / most);
    best = [];
    for (let i = 0; i < names.length; i += size) best.push({ names: names.slice(i, i + size) });
  }
  // A group is named by what all its names share, which may be longer than the cut.
  return best.map(({ names: members }) => ({
    prefix: sharedPrefix(members[0], members[members.length - 1]),
    first: members[0], last: members[members.length - 1], names: members,
  }));
}

// The references between groups: [[fromGroup, toGroup, count]].
export function groupLinks(groups, links) {
  const groupOf = new Map();
  groups.forEach((group, i) => { for (const name of group.names) groupOf.set(name, i); });
  const counts = new Map();
  for (const [from, to] of links) {
    const a = groupOf.get(from);
    const b = groupOf.get(to);
    if (a === undefined || b === undefined || a === b) continue;
    const key = a + " " + b;
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return [...counts].map(([key, count]) => [...key.split(" ").map(Number), count]);
}

function element(name, attributes = {}, text) {
  const node = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  if (text !== undefined) node.textContent = text;
  return node;
}

function pathOf(points) {
  return points.map((point, i) => `${i === 0 ? "M" : "L"}${point.x.toFixed(1)},${point.y.toFixed(1)}`).join(" ");
}

// layout: the layout worker's answer; boxes: id -> { title, note, tip, href,
// file, group, focus }; edgeTitle(from, to) names an arrow. Gives an <svg>.
export function drawMap(layout, boxes, edgeTitle) {
  const svg = element("svg", { class: "map-svg", role: "group", "aria-label": "Map of the catalogue" });
  const marker = element("marker", { id: "map-arrow", viewBox: "0 0 10 10", refX: 10, refY: 5, markerWidth: 8, markerHeight: 8, orient: "auto-start-reverse" });
  marker.append(element("path", { d: "M0,0 L10,5 L0,10 z", class: "map-arrowhead" }));
  const defs = element("defs");
  defs.append(marker);
  const view = element("g", { class: "map-view" });
  svg.append(defs, view);

  const edges = element("g", { class: "map-edges" });
  for (const { from, to, points } of layout.edges) {
    const path = element("path", { d: pathOf(points), class: "map-edge", "marker-end": "url(#map-arrow)" });
    path.dataset.from = from;
    path.dataset.to = to;
    path.append(element("title", {}, edgeTitle(from, to)));
    edges.append(path);
  }
  view.append(edges);

  for (const { id, x, y, width, height } of layout.nodes) {
    const box = boxes.get(id);
    const link = element("a", { href: box.href, class: "map-node" + (box.group ? " map-group" : "") + (box.focus ? " map-focus" : "") });
    if (box.file) link.dataset.file = box.file;
    if (box.group) link.dataset.group = id;
    const left = x - width / 2;
    const top = y - height / 2;
    link.append(
      element("rect", { x: left, y: top, width, height, rx: 6, class: "map-box" }),
      element("text", { x, y: top + BOX.padding / 2 + BOX.lineHeight - 4, "text-anchor": "middle", class: "map-title" }, box.title),
      element("text", { x, y: top + BOX.padding / 2 + 2 * BOX.lineHeight - 2, "text-anchor": "middle", class: "map-file" }, box.note));
    if (box.tip) link.append(element("title", {}, box.tip));
    view.append(link);
  }
  lightArrows(svg);
  return svg;
}

// The arrows of the box under the pointer or with the focus stand out of
// the others, which a map of groups draws many of.
function lightArrows(svg) {
  let lit = null;
  const light = (id) => {
    if (id === lit) return;
    lit = id;
    svg.classList.toggle("map-lighting", id !== null);
    for (const edge of svg.querySelectorAll(".map-edge")) {
      edge.classList.toggle("map-lit", id !== null && (edge.dataset.from === id || edge.dataset.to === id));
    }
  };
  const boxOf = (event) => {
    const node = event.target.closest?.(".map-node");
    return node ? node.dataset.group ?? node.dataset.file : null;
  };
  svg.addEventListener("pointerover", (event) => light(boxOf(event)));
  svg.addEventListener("focusin", (event) => light(boxOf(event)));
  svg.addEventListener("pointerleave", () => light(null));
  svg.addEventListener("focusout", () => light(null));
}
