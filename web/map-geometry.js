// The size of a box of the map, shared by the layout and the drawing.
export const BOX = {
  padding: 14,
  lineHeight: 18,
  titleFont: "600 14px system-ui, sans-serif",
  noteFont: "12px monospace",
};
