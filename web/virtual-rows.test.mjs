import { test } from "node:test";
import assert from "node:assert/strict";
import { rowsInWindow, sumHeights } from "./virtual-rows.js";

const even = () => 10;
const uneven = (i) => [10, 30, 5, 5, 50][i];

test("the rows that reach into a window", () => {
  const cases = [
    // heights, count, top, bottom, start, end
    [even, 100, 0, 35, 0, 3],
    [even, 100, 10, 20, 1, 1],      // a row that ends where the window starts is out
    [even, 100, 15, 16, 1, 1],
    [even, 100, -500, 5, 0, 0],     // the window above the list reaches its first row
    [even, 100, -500, -1, 0, -1],   // and above it entirely, none
    [even, 100, 995, 2000, 99, 99],
    [even, 100, 1000, 2000, 100, 99], // below the list: none
    [even, 0, 0, 100, 0, -1],
    [uneven, 5, 12, 46, 1, 3],
    [uneven, 5, 45, 46, 3, 3],
    [uneven, 5, 50, 51, 4, 4],
  ];
  for (const [heightOf, count, top, bottom, start, end] of cases) {
    assert.deepEqual(rowsInWindow(heightOf, count, top, bottom), { start, end }, `${count} rows, window ${top} to ${bottom}`);
  }
});

test("the height of a run of rows", () => {
  assert.equal(sumHeights(uneven, 0, 5), 100);
  assert.equal(sumHeights(uneven, 1, 3), 35);
  assert.equal(sumHeights(uneven, 3, 3), 0);
  assert.equal(sumHeights(even, 0, 10_000), 100_000);
});
