// The arithmetic of a list that shows only some of its rows: which rows lie
// in a window and how tall a run of rows is, from each row's height. No DOM
// here. A linear walk: ten thousand rows take a few microseconds.

// The sum of heightOf(i) for i from `from` up to but not including `to`.
export function sumHeights(heightOf, from, to) {
  let sum = 0;
  for (let i = from; i < to; i++) sum += heightOf(i);
  return sum;
}

// The rows of a list of count rows, stacked from y = 0, that reach into the
// window from top to bottom: { start, end }, both included; start > end when
// none does.
export function rowsInWindow(heightOf, count, top, bottom) {
  let y = 0;
  let i = 0;
  while (i < count && y + heightOf(i) <= top) y += heightOf(i++);
  const start = i;
  while (i < count && y < bottom) y += heightOf(i++);
  return { start, end: i - 1 };
}
