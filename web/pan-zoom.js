// Zoom and pan of an SVG drawing through its viewBox: the wheel, a pinch
// and the buttons zoom, a drag and the arrow keys pan, "fit" shows it all.
// Printed, the drawing is shown whole, whatever the view on screen.
import { fitScale } from "./map-geometry.js";

const MAX_SCALE = 4;
const MIN_OF_FIT = 0.5;      // zoomed out at most to half the scale that shows the drawing whole
const DRAG_PX = 4;           // a pointer that moved less than this clicked
const KEY_STEP_PX = 60;
const ZOOM_STEP = 1.25;

// bounds: { x, y, width, height } of the drawing. Gives the controls.
export function panZoom(svg, bounds) {
  let view = { x: 0, y: 0, scale: 1 }; // the drawing's point at the top left, and screen px per unit
  const size = () => ({ width: svg.clientWidth || 800, height: svg.clientHeight || 500 });
  const printing = matchMedia("print");
  let printed = false; // between beforeprint and afterprint, which a print dialog fires

  const apply = () => {
    if (printing.matches || printed) {
      svg.setAttribute("viewBox", `${bounds.x} ${bounds.y} ${bounds.width} ${bounds.height}`);
      return;
    }
    const { width, height } = size();
    svg.setAttribute("viewBox", `${view.x} ${view.y} ${width / view.scale} ${height / view.scale}`);
    svg.dataset.scale = view.scale.toFixed(3);
  };
  // No lower bound that would keep a part of the drawing out of sight.
  const clamp = (scale) => Math.min(MAX_SCALE, Math.max(fitScale(bounds, size()) * MIN_OF_FIT, scale));

  // Keeps the drawing's point under (px, py) of the screen where it is.
  const zoomAt = (factor, px, py) => {
    const scale = clamp(view.scale * factor);
    view = { x: view.x + px / view.scale - px / scale, y: view.y + py / view.scale - py / scale, scale };
    apply();
  };
  const zoomBy = (factor) => {
    const { width, height } = size();
    zoomAt(factor, width / 2, height / 2);
  };
  const panBy = (dx, dy) => {
    view = { ...view, x: view.x - dx / view.scale, y: view.y - dy / view.scale };
    apply();
  };
  // Shows the area whole and centred, at no more than its natural size.
  const show = (area) => {
    const { width, height } = size();
    const scale = fitScale(area, { width, height });
    view = { scale, x: area.x + area.width / 2 - width / 2 / scale, y: area.y + area.height / 2 - height / 2 / scale };
    apply();
  };

  const pointers = new Map();
  let dragged = false;
  let pinch = null;
  svg.addEventListener("pointerdown", (event) => {
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY, startX: event.clientX, startY: event.clientY });
    dragged = false;
    if (pointers.size === 2) {
      const [a, b] = [...pointers.values()];
      pinch = { distance: Math.hypot(a.x - b.x, a.y - b.y) };
    }
  });
  svg.addEventListener("pointermove", (event) => {
    const pointer = pointers.get(event.pointerId);
    if (!pointer) return;
    const dx = event.clientX - pointer.x;
    const dy = event.clientY - pointer.y;
    pointer.x = event.clientX;
    pointer.y = event.clientY;
    if (!dragged && Math.hypot(event.clientX - pointer.startX, event.clientY - pointer.startY) < DRAG_PX) return;
    if (!dragged) {
      dragged = true;
      // Captured only once it is a drag, so that a click still reaches its link.
      svg.setPointerCapture(event.pointerId);
    }
    if (pinch && pointers.size === 2) {
      const [a, b] = [...pointers.values()];
      const distance = Math.hypot(a.x - b.x, a.y - b.y);
      const box = svg.getBoundingClientRect();
      zoomAt(distance / pinch.distance, (a.x + b.x) / 2 - box.left, (a.y + b.y) / 2 - box.top);
      pinch.distance = distance;
    } else {
      panBy(dx, dy);
    }
  });
  const release = (event) => {
    pointers.delete(event.pointerId);
    if (pointers.size < 2) pinch = null;
  };
  svg.addEventListener("pointerup", release);
  svg.addEventListener("pointercancel", release);
  // A drag that ends over a box does not open it.
  svg.addEventListener("click", (event) => {
    if (dragged) {
      event.preventDefault();
      dragged = false;
    }
  }, true);
  svg.addEventListener("wheel", (event) => {
    event.preventDefault();
    const box = svg.getBoundingClientRect();
    zoomAt(Math.exp(-event.deltaY * 0.002), event.clientX - box.left, event.clientY - box.top);
  }, { passive: false });

  const keys = {
    "+": () => zoomBy(ZOOM_STEP), "=": () => zoomBy(ZOOM_STEP), "-": () => zoomBy(1 / ZOOM_STEP),
    "0": () => show(bounds),
    ArrowLeft: () => panBy(KEY_STEP_PX, 0), ArrowRight: () => panBy(-KEY_STEP_PX, 0),
    ArrowUp: () => panBy(0, KEY_STEP_PX), ArrowDown: () => panBy(0, -KEY_STEP_PX),
  };
  const onKey = (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const action = keys[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  };

  const resize = new ResizeObserver(() => apply());
  resize.observe(svg);
  const beforePrint = () => { printed = true; apply(); };
  const afterPrint = () => { printed = false; apply(); };
  printing.addEventListener("change", apply);
  window.addEventListener("beforeprint", beforePrint);
  window.addEventListener("afterprint", afterPrint);
  const stop = () => {
    resize.disconnect();
    printing.removeEventListener("change", apply);
    window.removeEventListener("beforeprint", beforePrint);
    window.removeEventListener("afterprint", afterPrint);
  };
  return { zoomBy, panBy, show, fit: () => show(bounds), onKey, stop };
}
