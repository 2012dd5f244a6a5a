// The fixed geometry of the photo grid. Rows have one fixed height, so the virtualiser never
// measures a row.

export const GRID_GAP = 12;
export const ROW_INSET = 4;
export const TILE_HEADER = 22;
export const TILE_FOOTER = 20;
export const OVERSCAN_ROWS = 4;

export interface GridGeometry {
  columns: number;
  tileWidth: number;
  tileHeight: number;
  rowHeight: number;
  rowCount: number;
}

export function gridGeometry(scrollWidth: number, thumbnailSize: number, photoCount: number): GridGeometry {
  const usable = Math.max(0, scrollWidth - 2 * ROW_INSET);
  const columns = Math.max(1, Math.floor((usable + GRID_GAP) / (thumbnailSize + GRID_GAP)));
  const tileWidth = usable === 0 ? thumbnailSize : Math.min(thumbnailSize, usable);
  const tileHeight = (tileWidth * 3) / 4 + TILE_HEADER + TILE_FOOTER;
  return {
    columns,
    tileWidth,
    tileHeight,
    rowHeight: tileHeight + GRID_GAP,
    rowCount: Math.ceil(photoCount / columns),
  };
}

// The rows to render: the rows touching the viewport (first..last, inclusive) and `overscan`
// more beyond each edge, clamped to the rows that exist.
export function rowsToRender(first: number, last: number, rowCount: number, overscan = OVERSCAN_ROWS): number[] {
  if (rowCount <= 0 || last < first) return [];
  const start = Math.max(0, first - overscan);
  const end = Math.min(rowCount - 1, last + overscan);
  const rows: number[] = [];
  for (let i = start; i <= end; i++) rows.push(i);
  return rows;
}

// The scroll position that brings `row` fully into view, or null when it already is.
export function scrollToRevealRow(row: number, rowHeight: number, scrollTop: number, height: number): number | null {
  const top = row * rowHeight;
  const bottom = top + rowHeight;
  if (top >= scrollTop && bottom <= scrollTop + height) return null;
  if (top < scrollTop) return top;
  return Math.max(0, bottom - height);
}
