// Small static models for the tests, written in the program's own "ZQEV" layout: a vocabulary text
// and a vectors file whose rows are the given signed bytes with one scale per token.

export interface ModelRow {
  token: string;
  row: readonly number[];
  scale?: number;
}

/** The vocabulary text (one token a line, with a closing line feed) and the vectors file of the rows. */
export function writeStaticModel(rows: readonly ModelRow[], dims = rows[0]?.row.length ?? 0): { vocabulary: string; vectors: Uint8Array } {
  const size = rows.length;
  const vectors = new Uint8Array(12 + 4 * size + size * dims);
  const view = new DataView(vectors.buffer);
  vectors.set([0x5a, 0x51, 0x45, 0x56]);
  view.setUint32(4, size, true);
  view.setUint32(8, dims, true);
  rows.forEach(({ row, scale = 1 }, id) => {
    view.setFloat32(12 + 4 * id, scale, true);
    row.forEach((value, d) => view.setInt8(12 + 4 * size + id * dims + d, value));
  });
  return { vocabulary: `${rows.map(({ token }) => token).join('\n')}\n`, vectors };
}

/** A row of `dims` values with the given leading ones, the rest zero. */
export const rowOf = (dims: number, ...leading: number[]): number[] => [...leading, ...new Array(Math.max(0, dims - leading.length)).fill(0)];
