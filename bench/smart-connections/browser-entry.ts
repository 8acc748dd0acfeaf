// The meaning index over 10,000 notes with a random model of the published size (200,000 tokens of
// 256 dimensions): the sliced index build (tokenizing, embedding) and the duplicate scan, each beside
// a plain Float32Array loop over the same vectors (the embedding sums of the same token ids; the
// dot products of every pair).
import { createMeaningIndex } from '../../web/src/smartConnections/meaningIndex';
import { readStaticModel, type StaticModel } from '../../web/src/smartConnections/staticModel';
import type { NoteRecord } from '../../web/src/notes/noteRecord';
import { seededRandom as random } from '../../web/src/testing/seededRandom';

const TOKENS = 200_000;
const DIMS = 256;
const NOTES = 10_000;
const WORDS_PER_NOTE = 60;

type Fixture = { model: StaticModel; notes: NoteRecord[]; ids: number[][]; vectors: Float32Array };
let fixture: Fixture | null = null;

const wordOf = (n: number) => {
  let word = '';
  for (let rest = n + 1; rest > 0; rest = Math.floor((rest - 1) / 26)) word = String.fromCharCode(97 + ((rest - 1) % 26)) + word;
  return word;
};

function makeFixture(): Fixture {
  if (fixture) return fixture;
  const next = random(59);
  const words = Array.from({ length: TOKENS }, (_, n) => wordOf(n));
  const bytes = new Uint8Array(12 + 4 * TOKENS + TOKENS * DIMS);
  const view = new DataView(bytes.buffer);
  bytes.set([0x5a, 0x51, 0x45, 0x56]);
  view.setUint32(4, TOKENS, true);
  view.setUint32(8, DIMS, true);
  for (let id = 0; id < TOKENS; id += 1) view.setFloat32(12 + 4 * id, 0.001 + next() * 0.01, true);
  for (let offset = 12 + 4 * TOKENS; offset < bytes.length; offset += 1) bytes[offset] = Math.floor(next() * 256);
  const model = readStaticModel(`${words.join('\n')}\n`, bytes);
  const ids: number[][] = [];
  const notes: NoteRecord[] = [];
  for (let n = 0; n < NOTES; n += 1) {
    const chosen = Array.from({ length: WORDS_PER_NOTE }, () => Math.floor(next() * TOKENS));
    ids.push(chosen);
    const text = chosen.map((id) => words[id]).join(' ');
    notes.push({ id: `note-${n}`, title: '', body: text, tags: [], createdAt: '', updatedAt: '', dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, folderId: null });
  }
  fixture = { model, notes, ids, vectors: new Float32Array(NOTES * DIMS) };
  return fixture;
}

let sink = 0;
let index: ReturnType<typeof createMeaningIndex> | null = null;

/** The peer of the build: the same token rows summed, scaled and normalised in a plain loop. */
function embedPlain({ model, ids, vectors }: Fixture): void {
  const sum = new Float32Array(DIMS);
  for (let n = 0; n < ids.length; n += 1) {
    sum.fill(0);
    for (const id of ids[n]!) {
      const scale = model.scales[id]!;
      const offset = id * DIMS;
      for (let d = 0; d < DIMS; d += 1) sum[d]! += model.rows[offset + d]! * scale;
    }
    let squares = 0;
    for (let d = 0; d < DIMS; d += 1) squares += sum[d]! * sum[d]!;
    const length = Math.sqrt(squares);
    for (let d = 0; d < DIMS; d += 1) vectors[n * DIMS + d] = sum[d]! / length;
  }
}

/** The peer of the scan: every pair's dot product in a plain loop, counting those of at least 0.85. */
function scanPlain({ vectors }: Fixture): number {
  let found = 0;
  for (let i = 0; i < NOTES; i += 1) {
    for (let j = i + 1; j < NOTES; j += 1) {
      let score = 0;
      for (let d = 0; d < DIMS; d += 1) score += vectors[i * DIMS + d]! * vectors[j * DIMS + d]!;
      if (score >= 0.85) found += 1;
    }
  }
  return found;
}

/** Milliseconds for one pass of one side of one figure. */
async function measure(figure: 'build' | 'scan', side: 'ours' | 'peer'): Promise<number> {
  const data = makeFixture();
  index ??= createMeaningIndex({ model: () => data.model });
  if (figure === 'scan' && !index.ready()) {
    await index.buildSliced(data.notes);
    embedPlain(data);
  }
  const started = performance.now();
  if (figure === 'build' && side === 'ours') {
    await index.buildSliced(data.notes);
    sink += index.size();
  } else if (figure === 'build') {
    embedPlain(data);
    sink += data.vectors[0]!;
  } else if (side === 'ours') {
    sink += (await index.findDuplicates({ filter: () => true, dismissed: () => false })).length;
  } else {
    sink += scanPlain(data);
  }
  return performance.now() - started;
}

/** The largest difference between the index's vectors and the plain loop's: both sides compute the same. */
function agreement(): number {
  const data = makeFixture();
  let worst = 0;
  data.notes.forEach((note, n) => {
    const vector = index!.vector(note.id)!;
    for (let d = 0; d < DIMS; d += 1) worst = Math.max(worst, Math.abs(vector[d]! - data.vectors[n * DIMS + d]!));
  });
  return worst;
}

declare global {
  interface Window {
    meaningMeasure: typeof measure;
    meaningAgreement: typeof agreement;
    meaningSink: () => number;
  }
}
window.meaningMeasure = measure;
window.meaningAgreement = agreement;
window.meaningSink = () => sink;
