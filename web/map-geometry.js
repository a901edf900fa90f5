// The size of a box of the map, shared by the layout and the drawing, and
// the grid that groups are laid out in.
export const BOX = {
  padding: 14,
  lineHeight: 18,
  titleFont: "600 14px system-ui, sans-serif",
  noteFont: "12px monospace",
};

// The scale that shows an area whole in a screen box, at no more than its natural size.
export function fitScale(area, screen) {
  return Math.min(screen.width / Math.max(area.width, 1), screen.height / Math.max(area.height, 1), 1);
}

const GRID_GAP = 28;     // between the boxes of a grid, room for the arrows
const GRID_MARGIN = 12;
const ARROW_OFFSET = 3;  // the arrows of a pair of boxes, one each way, side by side

// Boxes of equal size in rows, with as many columns as let the grid be
// shown largest in an area of the screen ({ width, height }), so that the
// first view, fitted, reads. sizes: [{ width, height }]. Gives
// { width, height, cell: { width, height }, centres: [{ x, y }] }.
export function gridLayout(sizes, area) {
  const cell = {
    width: Math.max(1, ...sizes.map((size) => size.width)),
    height: Math.max(1, ...sizes.map((size) => size.height)),
  };
  const extent = (columns) => {
    const rows = Math.ceil(sizes.length / columns);
    return {
      width: columns * cell.width + (columns - 1) * GRID_GAP + 2 * GRID_MARGIN,
      height: rows * cell.height + (rows - 1) * GRID_GAP + 2 * GRID_MARGIN,
    };
  };
  let best = null;
  for (let columns = 1; columns <= Math.max(1, sizes.length); columns++) {
    const { width, height } = extent(columns);
    const scale = Math.min(area.width / width, area.height / height);
    if (!best || scale > best.scale) best = { columns, scale };
  }
  const { width, height } = extent(best.columns);
  const centres = sizes.map((_, i) => ({
    x: GRID_MARGIN + (i % best.columns) * (cell.width + GRID_GAP) + cell.width / 2,
    y: GRID_MARGIN + Math.floor(i / best.columns) * (cell.height + GRID_GAP) + cell.height / 2,
  }));
  return { width, height, cell, centres };
}

// Where the line from the centre of a box ({ x, y, width, height }, x and
// y its centre) toward a point leaves the box.
export function borderPoint(box, toward) {
  const dx = toward.x - box.x;
  const dy = toward.y - box.y;
  const t = Math.min(dx ? box.width / 2 / Math.abs(dx) : Infinity, dy ? box.height / 2 / Math.abs(dy) : Infinity);
  return Number.isFinite(t) ? { x: box.x + dx * t, y: box.y + dy * t } : { x: box.x, y: box.y };
}

// A straight arrow from one box's border to the other's, moved a little to
// its right so that the arrow back runs beside it.
export function straightArrow(from, to) {
  const start = borderPoint(from, to);
  const end = borderPoint(to, from);
  const length = Math.hypot(end.x - start.x, end.y - start.y) || 1;
  const shift = { x: -(end.y - start.y) / length * ARROW_OFFSET, y: (end.x - start.x) / length * ARROW_OFFSET };
  return [{ x: start.x + shift.x, y: start.y + shift.y }, { x: end.x + shift.x, y: end.y + shift.y }];
}
