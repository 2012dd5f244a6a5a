import { describe, expect, it } from "vitest";
import { gridGeometry, rowsToRender, scrollToRevealRow } from "./gridLayout";

describe("grid geometry", () => {
  it.each([
    // width, size, photos -> columns, tile width, tile height, rows
    [860, 168, 10, 4, 168, 168, 3],
    [100, 168, 3, 1, 92, 111, 3], // narrower than one tile: one column of the usable width
    [0, 168, 5, 1, 168, 168, 5], // not measured yet
    [5, 168, 1, 1, 168, 168, 1], // usable width clamps at 0
    [1324, 320, 0, 4, 320, 282, 0],
    [1323, 320, 9, 3, 320, 282, 3],
  ])("width %i, size %i, %i photos", (w, size, n, columns, tileWidth, tileHeight, rows) => {
    const g = gridGeometry(w, size, n);
    expect(g).toEqual({ columns, tileWidth, tileHeight, rowHeight: tileHeight + 12, rowCount: rows });
  });
});

describe("grid windowing", () => {
  it("renders the rows in view and four beyond each edge, clamped", () => {
    expect(rowsToRender(10, 13, 100)).toEqual([6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17]);
    expect(rowsToRender(0, 2, 5)).toEqual([0, 1, 2, 3, 4]);
    expect(rowsToRender(0, -1, 0)).toEqual([]);
  });

  it("scrolls only when the row is not fully shown", () => {
    expect(scrollToRevealRow(2, 180, 300, 600)).toBeNull(); // 360..540 inside 300..900
    expect(scrollToRevealRow(1, 180, 300, 600)).toBe(180); // above: align its top
    expect(scrollToRevealRow(5, 180, 300, 600)).toBe(480); // below: align its bottom
  });
});
