// The map view: which documents it shows, the layout in a worker with a
// progress line, zoom and pan, and the search narrowing what is drawn
// without a new layout.
import { neighbourhood, groupByPrefix, groupLinks, drawMap } from "./map.js";
import { panZoom } from "./pan-zoom.js";
import { docHref, mapHref } from "./router.js";
import { MAP_WHOLE_LIMIT, MAP_GROUPS } from "./limits.js";
import { $, plural, showSection, setPageTitle } from "./view.js";
import { callWorker } from "./worker-call.js";

// The heading of the map a route asks for, which names the tab too.
function headingOf(route, titleOf) {
  if (route.name) return `Neighbourhood of ${titleOf(route.name) || route.name}`;
  return route.from !== null && route.to !== null ? `Map of ${route.from} to ${route.to}` : "Map of the catalogue";
}

// What a route asks the map to show: { boxes, edges, grouped, note, focus,
// layout, orGroups }, or { missing } when it names what is not there.
// layout is "grid" (groups) or "readable": layered if that reads fitted on
// the screen, else a grid; with orGroups, too many documents to read in a
// grid are shown as groups (unreadable: true asks for them).
function choose(route, files, links, titleOf, { unreadable = false } = {}) {
  const names = files.map((file) => file.fileName);
  const docBox = (name, focus = false) => ({ title: titleOf(name) || name, note: name, href: docHref(name), file: name, focus });
  const among = (chosen) => {
    const inside = new Set(chosen);
    return links.filter(([from, to]) => inside.has(from) && inside.has(to));
  };
  const documents = (chosen, focus) => ({
    boxes: new Map(chosen.map((name) => [name, docBox(name, name === focus)])),
    edges: among(chosen),
  });
  // A run of one name is shown as its document.
  const groups = (chosen) => {
    const runs = groupByPrefix(chosen, MAP_GROUPS);
    const idOf = (i) => (runs[i].names.length === 1 ? runs[i].first : String(i));
    const boxes = new Map(runs.map((run, i) => [idOf(i), run.names.length === 1 ? docBox(run.first) : {
      title: `${run.prefix || run.first}…`,
      note: plural(run.names.length, "document"), tip: `${run.first} to ${run.last}`,
      href: mapHref({ from: run.first, to: run.last }), group: run, count: run.names.length,
    }]));
    return { boxes, edges: groupLinks(runs, links).map(([a, b, count]) => [idOf(a), idOf(b), count]) };
  };

  if (route.name) {
    if (!names.includes(route.name)) return { missing: `There is no document ${route.name} in the catalogue to draw a map around.` };
    const { names: near, cut } = neighbourhood(route.name, links, route.steps, MAP_WHOLE_LIMIT);
    return {
      ...documents(near, route.name), focus: route.name, layout: "readable", orGroups: false,
      note: `${route.name}, what it names and what names it, ${route.steps === 1 ? "one step" : "two steps"} away: ${plural(near.length, "document")}` +
        (cut ? ` (the ${MAP_WHOLE_LIMIT} nearest; more are further out).` : "."),
    };
  }
  let chosen = names;
  let where = "the catalogue";
  if (route.from !== null && route.to !== null) {
    const first = names.indexOf(route.from);
    const last = names.indexOf(route.to);
    if (first < 0 || last < first) return { missing: `The group ${route.from} to ${route.to} is no longer in the catalogue.` };
    chosen = names.slice(first, last + 1);
    where = `the documents ${route.from} to ${route.to}`;
  }
  if (chosen.length <= MAP_WHOLE_LIMIT && !unreadable) {
    return { ...documents(chosen, null), layout: "readable", orGroups: true, note: `${plural(chosen.length, "document")} of ${where}.` };
  }
  const grouped = groups(chosen);
  const why = chosen.length > MAP_WHOLE_LIMIT ? `too many to draw readably (more than ${MAP_WHOLE_LIMIT})` : "too many to draw readably on this screen";
  return {
    ...grouped, grouped: true, layout: "grid",
    note: `${plural(chosen.length, "document")} in ${where}, ${why}: ` +
      `they are shown as ${grouped.boxes.size} groups by file-name prefix, with arrows counting the references between them. ` +
      "Open a group to see its documents, or the map of an open document for its neighbourhood.",
  };
}

// store: what the views share (store.js); the map follows the index's links
// and progress.
export function mapView(store) {
  const titleOf = (name) => store.get("titles").get(name);
  let route = null;
  let drawn = null;    // { key, svg, control, boxes, bounds, choice }
  let pending = null;  // { key, choice, worker }
  let matches = null;  // the names the search finds, or null for all
  let matchesKey = null;
  const unreadableKeys = new Set(); // the maps of documents that did not read, shown as groups

  // A worker for each layout, ended when it has answered: a map is laid out
  // seldom, and the layout library would otherwise stay in memory. A worker
  // ended for a newer layout never answers.
  async function layOut(message, key, choice) {
    pending?.worker.terminate();
    const worker = new Worker("map-layout-worker.js", { type: "module" });
    const mine = { key, choice, worker };
    pending = mine;
    let layout;
    try {
      layout = await callWorker(worker, { name: "the layout worker" }).call(message);
    } catch (error) {
      if (pending === mine) {
        pending = null;
        status(`The map could not be laid out: ${error.message}.`);
      }
      return;
    } finally {
      worker.terminate();
    }
    if (pending !== mine) return;
    pending = null;
    if (layout.unreadable) {
      unreadableKeys.add(key);
      update();
    } else {
      draw(layout, key, choice);
    }
  }

  function status(text, { busy = false, value = null, max = null } = {}) {
    $("map-status").textContent = text;
    const bar = $("map-progress");
    bar.hidden = !busy;
    if (value === null) bar.removeAttribute("value");
    else {
      bar.max = max;
      bar.value = value;
    }
  }

  function controls() {
    const steps = $("map-steps");
    steps.hidden = !route?.name;
    if (route?.name) {
      for (const n of [1, 2]) {
        const link = $("map-steps-" + n);
        link.href = mapHref({ name: route.name, steps: n });
        if (route.steps === n) link.setAttribute("aria-current", "true");
        else link.removeAttribute("aria-current");
      }
      $("map-open-doc").href = docHref(route.name);
    }
    $("map-whole").hidden = !route?.name && route?.from === null;
  }

  function draw(layout, key, choice) {
    drawn?.control.stop();
    const svg = drawMap(layout, choice.boxes, (from, to) => {
      const count = choice.edges.find(([a, b]) => a === from && b === to)?.[2];
      const name = (id) => choice.boxes.get(id)?.group ? choice.boxes.get(id).title : id;
      return count ? `${plural(count, "reference")} from ${name(from)} to ${name(to)}` : `${from} refers to ${to}`;
    });
    $("map-canvas").replaceChildren(svg);
    const bounds = { x: 0, y: 0, width: layout.width, height: layout.height };
    const control = panZoom(svg, bounds);
    drawn = { key, svg, control, boxes: choice.boxes, bounds, choice };
    startView();
    narrow(matches, { fresh: true });
    const arrows = choice.grouped ? "an arrow counts the references from one group to another" : "an arrow points from a document to each one that it names";
    status(`${choice.note} ${plural(choice.edges.length, "arrow")}; ${arrows}. ` +
      "Zoom with the wheel, a pinch, the buttons or + and −; drag or use the arrow keys to move.");
    svg.dataset.ready = "true";
  }

  // Every map starts whole; the focused document is marked in it.
  function startView() {
    drawn.control.fit();
  }

  // Hides what the search does not find, and shows what is left. The same
  // finding again leaves the drawing, and the reader's zoom, alone.
  function narrow(names, { fresh = false } = {}) {
    const key = names ? [...names].sort().join("\n") : null;
    const same = key === matchesKey;
    matches = names;
    matchesKey = key;
    if (!drawn || (same && !fresh)) return;
    const visible = [];
    for (const node of drawn.svg.querySelectorAll(".map-node")) {
      const box = node.dataset.group !== undefined ? drawn.boxes.get(node.dataset.group) : drawn.boxes.get(node.dataset.file);
      let shown = true;
      if (names && box.group) {
        const hits = box.group.names.filter((name) => names.has(name)).length;
        shown = hits > 0;
        node.querySelector(".map-file").textContent = shown && hits < box.count ? `${hits} of ${box.count} documents match` : box.note;
      } else if (names) {
        shown = names.has(box.file);
      }
      node.classList.toggle("map-out", !shown);
      if (shown) visible.push(node);
    }
    const out = new Set([...drawn.svg.querySelectorAll(".map-node.map-out")].map((node) => node.dataset.file ?? node.dataset.group));
    for (const edge of drawn.svg.querySelectorAll(".map-edge")) edge.classList.toggle("map-out", out.has(edge.dataset.from) || out.has(edge.dataset.to));
    if (!names) return startView();
    if (visible.length === 0) return;
    const boxes = visible.map((node) => node.querySelector(".map-box").getBBox());
    const x = Math.min(...boxes.map((b) => b.x));
    const y = Math.min(...boxes.map((b) => b.y));
    drawn.control.show({ x: x - 20, y: y - 20, width: Math.max(...boxes.map((b) => b.x + b.width)) - x + 40, height: Math.max(...boxes.map((b) => b.y + b.height)) - y + 40 });
  }

  function showHeading() {
    const heading = headingOf(route, titleOf);
    $("map-heading").textContent = heading;
    setPageTitle(heading);
  }

  // Lays out again only when what is to be shown changed.
  function update() {
    if (!route) return;
    controls();
    showHeading();
    const indexing = store.get("indexing");
    const links = store.get("links");
    if (links === null) {
      status(indexing ? `Reading the documents for the map: ${indexing.read} of ${indexing.total}…` : "Reading the documents for the map…",
        { busy: true, value: indexing?.read ?? null, max: indexing?.total ?? null });
      return;
    }
    const chooseWith = (options) => choose(route, store.get("files"), links, titleOf, options);
    const keyOf = (choice) => JSON.stringify([[...choice.boxes].map(([id, box]) => [id, box.title, box.note]), choice.edges, choice.focus]);
    let choice = chooseWith();
    if (choice.layout === "readable" && unreadableKeys.has(keyOf(choice))) choice = chooseWith({ unreadable: true });
    if (choice.missing) {
      drawn?.control.stop();
      drawn = null;
      $("map-canvas").replaceChildren();
      status(choice.missing);
      return;
    }
    const key = keyOf(choice);
    if (drawn?.key === key || pending?.key === key) return;
    status(`Laying out ${choice.grouped ? plural(choice.boxes.size, "group") : plural(choice.boxes.size, "document")}…`, { busy: true });
    // The layout is chosen for the canvas, so that the first view, fitted, reads.
    const canvas = $("map-canvas");
    const area = { width: canvas.clientWidth || 800, height: canvas.clientHeight || 500 };
    layOut({ nodes: [...choice.boxes].map(([nodeId, box]) => ({ id: nodeId, title: box.title, note: box.note })),
      edges: choice.edges.map(([a, b]) => [a, b]), layout: choice.layout, orGroups: choice.orGroups, area }, key, choice);
  }

  function open(next) {
    showSection("map");
    const same = route && JSON.stringify(route) === JSON.stringify(next);
    route = next;
    if (!same) {
      unreadableKeys.clear();
      drawn?.control.stop();
      drawn = null;
      pending?.worker.terminate();
      pending = null;
      $("map-canvas").replaceChildren();
    }
    update();
  }

  function close() {
    route = null;
  }

  function bind() {
    $("map-zoom-in").addEventListener("click", () => drawn?.control.zoomBy(1.25));
    $("map-zoom-out").addEventListener("click", () => drawn?.control.zoomBy(0.8));
    $("map-fit").addEventListener("click", () => drawn?.control.fit());
    $("map-canvas").addEventListener("keydown", (event) => drawn?.control.onKey(event));
  }

  store.subscribe(["links", "indexing"], update);

  return { open, close, narrow, bind };
}
