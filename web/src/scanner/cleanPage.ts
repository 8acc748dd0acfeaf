// "Clean up" for a straightened page: the paper's own brightness is measured tile by tile and divided
// out, so shadows and uneven light become white, then a black point and a slight curve keep ink dark.

import type { PixelImage } from './scanGeometry';

/** Per channel, the highest level that at least 10% of the sampled pixels of each tile reach. */
function tileLevels(page: PixelImage, tile: number, columns: number, rows: number): Float32Array[] {
  const levels = [0, 1, 2].map(() => new Float32Array(columns * rows));
  const hist = [new Uint32Array(256), new Uint32Array(256), new Uint32Array(256)];
  for (let ty = 0; ty < rows; ty++) {
    for (let tx = 0; tx < columns; tx++) {
      for (const h of hist) h.fill(0);
      let counted = 0;
      const yEnd = Math.min(page.height, (ty + 1) * tile);
      const xEnd = Math.min(page.width, (tx + 1) * tile);
      for (let y = ty * tile; y < yEnd; y += 2) {
        for (let x = tx * tile; x < xEnd; x += 2) {
          const i = (y * page.width + x) * 4;
          hist[0]![page.data[i]!]! += 1;
          hist[1]![page.data[i + 1]!]! += 1;
          hist[2]![page.data[i + 2]!]! += 1;
          counted += 1;
        }
      }
      for (let ch = 0; ch < 3; ch++) {
        let above = 0;
        let level = 0;
        for (let v = 255; v >= 0; v--) {
          above += hist[ch]![v]!;
          if (above >= 0.1 * counted && counted > 0) {
            level = v;
            break;
          }
        }
        levels[ch]![ty * columns + tx] = level;
      }
    }
  }
  return levels;
}

/** A 3 × 3 filter over the tile grid with clamped edges: the median or the mean of the neighbourhood. */
function filterGrid(grid: Float32Array, columns: number, rows: number, pick: (values: number[]) => number): Float32Array {
  const out = new Float32Array(grid.length);
  const values: number[] = [];
  for (let y = 0; y < rows; y++) {
    for (let x = 0; x < columns; x++) {
      values.length = 0;
      for (let dy = -1; dy <= 1; dy++)
        for (let dx = -1; dx <= 1; dx++) {
          const yy = Math.min(rows - 1, Math.max(0, y + dy));
          const xx = Math.min(columns - 1, Math.max(0, x + dx));
          values.push(grid[yy * columns + xx]!);
        }
      out[y * columns + x] = pick(values);
    }
  }
  return out;
}

const median = (values: number[]) => values.sort((a, b) => a - b)[4]!;
const mean = (values: number[]) => values.reduce((sum, v) => sum + v, 0) / values.length;

/** A cleaned copy of the page; the input is left as it is. */
export function cleanPage(page: PixelImage): PixelImage {
  const { width, height } = page;
  const tile = Math.max(8, Math.ceil(Math.max(width, height) / 32));
  const columns = Math.ceil(width / tile);
  const rows = Math.ceil(height / tile);
  const paper = tileLevels(page, tile, columns, rows).map((grid) => {
    const sorted = Array.from(grid).sort((a, b) => a - b);
    // Tiles covered by ink or a photo do not show the paper; they borrow a level near the typical one.
    const floor = Math.max(0.72 * sorted[Math.floor(0.75 * sorted.length)]!, 102);
    for (let i = 0; i < grid.length; i++) grid[i] = Math.max(grid[i]!, floor);
    return filterGrid(filterGrid(grid, columns, rows, median), columns, rows, mean);
  });

  const out = new Uint8ClampedArray(page.data.length);
  const lumaHist = new Uint32Array(256);
  for (let y = 0; y < height; y++) {
    // Bilinear between tile centres, clamped at the outer half tiles.
    const gy = Math.min(rows - 1, Math.max(0, (y + 0.5) / tile - 0.5));
    const y0 = Math.min(rows - 1, Math.floor(gy));
    const y1 = Math.min(rows - 1, y0 + 1);
    const fy = gy - y0;
    for (let x = 0; x < width; x++) {
      const gx = Math.min(columns - 1, Math.max(0, (x + 0.5) / tile - 0.5));
      const x0 = Math.min(columns - 1, Math.floor(gx));
      const x1 = Math.min(columns - 1, x0 + 1);
      const fx = gx - x0;
      const i = (y * width + x) * 4;
      for (let ch = 0; ch < 3; ch++) {
        const grid = paper[ch]!;
        const top = grid[y0 * columns + x0]! + (grid[y0 * columns + x1]! - grid[y0 * columns + x0]!) * fx;
        const bottom = grid[y1 * columns + x0]! + (grid[y1 * columns + x1]! - grid[y1 * columns + x0]!) * fx;
        const level = top + (bottom - top) * fy;
        out[i + ch] = Math.min(255, (page.data[i + ch]! / level) * 255);
      }
      out[i + 3] = 255;
      lumaHist[Math.round(0.299 * out[i]! + 0.587 * out[i + 1]! + 0.114 * out[i + 2]!)]! += 1;
    }
  }

  let black = 90;
  let seen = 0;
  for (let v = 0; v < 128; v++) {
    seen += lumaHist[v]!;
    if (seen >= 0.01 * width * height) {
      black = Math.min(90, v);
      break;
    }
  }
  const curve = new Uint8ClampedArray(256);
  for (let v = 0; v < 256; v++) curve[v] = v < black ? 0 : Math.max(0, ((v - black) / (255 - black)) ** 1.15 * 255);
  for (let i = 0; i < out.length; i += 4) {
    out[i] = curve[out[i]!]!;
    out[i + 1] = curve[out[i + 1]!]!;
    out[i + 2] = curve[out[i + 2]!]!;
  }
  return { data: out, width, height };
}
