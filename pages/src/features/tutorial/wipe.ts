// The glitch wipe over the last screen: a band of glyph cells sweeping down while the screen is cut
// away from the top along a jagged edge.
export const WIPE_MS = 1500;
export const CELL_PX = 22;
export const WIPE_ROWS = 5;
export const EDGE_SPREAD = 0.12;
export const VISIBLE_SHARE = 0.7;
export const REGLYPH_SHARE = 0.25;

// Even a window narrower than one cell gets a column.
export const wipeColumns = (width: number): number => Math.max(1, Math.round(width / CELL_PX));

export const easeInOut = (p: number): number => {
  const x = Math.min(1, Math.max(0, p));
  return x < 0.5 ? 2 * x * x : 1 - Math.pow(-2 * x + 2, 2) / 2;
};

// Each column's own offset of the edge, as a share of the height, within ±12 %.
export function columnOffsets(columns: number, random: () => number = Math.random): number[] {
  return Array.from({ length: columns }, () => (random() * 2 - 1) * EDGE_SPREAD);
}

// The clip edge of each column in px from the top at an eased progress: 12 % of the height above the
// screen at 0, 12 % below its bottom at 1, each column moved by its offset.
export function clipEdges(progress: number, height: number, offsets: readonly number[]): number[] {
  return offsets.map((o) => (-EDGE_SPREAD + progress * (1 + 2 * EDGE_SPREAD) + o) * height);
}

// The part of the screen still shown: everything below the edge, as a clip-path polygon.
export function clipPolygon(edges: readonly number[], width: number, height: number): string {
  const w = width / edges.length;
  const y = (e: number) => Math.min(height, Math.max(0, e));
  const points: string[] = [];
  edges.forEach((e, i) => points.push(`${i * w}px ${y(e)}px`, `${(i + 1) * w}px ${y(e)}px`));
  points.push(`${width}px ${height}px`, `0px ${height}px`);
  return `polygon(${points.join(", ")})`;
}

// Top of the band of cells: just above the screen at 0, just below it at 1.
export const overlayTop = (progress: number, height: number): number => -WIPE_ROWS * CELL_PX + progress * (height + WIPE_ROWS * CELL_PX);
