// The meaning index of smart connections: a unit vector per note, built in 12 ms slices and kept
// current change by change, the notes nearest a note in meaning, and the scan for duplicate notes.
import type { NoteRecord } from '../notes/noteRecord';
import { plainNoteText, type IndexChange } from '../graph/relatedNotes';
import { embed, type StaticModel } from './staticModel';

export const MEANING = Object.freeze({ minScore: 0.42, duplicateScore: 0.85, sliceMs: 12 });

// Vectors are kept in single precision, so a score is compared at that precision: a note exactly at
// the threshold must not fall below it by the rounding of its own components.
const atLeast = (score: number, threshold: number) => Math.fround(score) >= Math.fround(threshold);

export interface ScoredNote {
  id: string;
  score: number;
}

export interface DuplicatePair {
  a: string;
  b: string;
  score: number;
}

export interface MeaningIndexDeps {
  /** The loaded model, or null once it is forgotten. */
  model: () => StaticModel | null;
  now?: () => number;
  yieldToPage?: () => Promise<void>;
}

// A message round trip gives the page its turn without the 4 ms clamp nested timers get, which
// would add a third to every 12 ms slice.
const pageYield = (): Promise<void> =>
  new Promise((resolve) => {
    if (typeof MessageChannel !== 'function') {
      setTimeout(resolve, 0);
      return;
    }
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });

export function dot(a: Float32Array, b: Float32Array): number {
  let sum = 0;
  for (let d = 0; d < a.length; d += 1) sum += a[d]! * b[d]!;
  return sum;
}

export function createMeaningIndex(deps: MeaningIndexDeps) {
  const now = deps.now ?? (() => performance.now());
  const yieldToPage = deps.yieldToPage ?? pageYield;
  let vectors = new Map<string, Float32Array>();
  let ready = false;
  let generation = 0;
  const listeners = new Set<() => void>();
  let version = 0;
  const publish = () => {
    version += 1;
    for (const listener of [...listeners]) listener();
  };

  const vectorOf = (model: StaticModel, note: Pick<NoteRecord, 'title' | 'body'>) => embed(model, plainNoteText(note));

  /** Answers a function that pauses once 12 ms have passed since the last pause; false when the work should stop. */
  const slicer = (keepGoing: () => boolean) => {
    let sliceStart = now();
    return async (): Promise<boolean> => {
      if (now() - sliceStart >= MEANING.sliceMs) {
        await yieldToPage();
        sliceStart = now();
      }
      return keepGoing();
    };
  };

  return {
    ready: () => ready,
    size: () => vectors.size,
    version: () => version,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    vector: (id: string) => vectors.get(id),

    /** True when the index is not ready or the added and updated notes are more than half of it. */
    wantsFullBuild(change: IndexChange): boolean {
      if (!ready) return true;
      return (change.added?.length ?? 0) + (change.updated?.length ?? 0) > vectors.size / 2;
    },

    /** Removes the removed notes and embeds the added and updated ones; nothing without a model. */
    update(notes: readonly NoteRecord[] | ReadonlyMap<string, NoteRecord>, change: IndexChange): void {
      const model = deps.model();
      if (!model) return;
      const byId = notes instanceof Map ? notes : new Map((notes as readonly NoteRecord[]).map((note) => [note.id, note]));
      for (const id of change.removed ?? []) vectors.delete(id);
      for (const id of [...(change.updated ?? []), ...(change.added ?? [])]) {
        const note = byId.get(id);
        const vector = note ? vectorOf(model, note) : null;
        if (vector) vectors.set(id, vector);
        else vectors.delete(id);
      }
      publish();
    },

    /** Embeds every note into a new index, yielding every 12 ms; stops when the model goes or a newer build starts. */
    async buildSliced(notes: readonly NoteRecord[]): Promise<void> {
      const model = deps.model();
      if (!model) return;
      const mine = ++generation;
      const next = new Map<string, Float32Array>();
      const pause = slicer(() => mine === generation && deps.model() === model);
      for (const note of notes) {
        const vector = vectorOf(model, note);
        if (vector) next.set(note.id, vector);
        if (!(await pause())) return;
      }
      vectors = next;
      ready = notes.length > 0;
      publish();
    },

    reset(): void {
      generation += 1;
      vectors = new Map();
      ready = false;
      publish();
    },

    /** Indexed notes not excluded scoring at least 0.42 against the note, best first, at most `count`. */
    nearestScored(note: NoteRecord, excluded: (id: string) => boolean, count: number): ScoredNote[] {
      const model = deps.model();
      if (!model || !ready) return [];
      const own = vectors.get(note.id) ?? vectorOf(model, note);
      if (!own) return [];
      const found: ScoredNote[] = [];
      for (const [id, vector] of vectors) {
        if (id === note.id || excluded(id)) continue;
        const score = dot(own, vector);
        if (atLeast(score, MEANING.minScore)) found.push({ id, score });
      }
      return found.sort((a, b) => b.score - a.score).slice(0, count);
    },

    /**
     * Pairs of indexed notes passing the filter that score at least 0.85 and are not dismissed, best
     * first, cut to `limit`. Yields every 12 ms; an empty list once aborted or the model is gone.
     */
    async findDuplicates(options: { filter: (id: string) => boolean; dismissed: (a: string, b: string) => boolean; signal?: AbortSignal; limit?: number }): Promise<DuplicatePair[]> {
      const model = deps.model();
      if (!model) return [];
      const ids: string[] = [];
      for (const id of vectors.keys()) if (options.filter(id)) ids.push(id);
      const dims = model.dims;
      const packed = new Float32Array(ids.length * dims);
      ids.forEach((id, row) => packed.set(vectors.get(id)!, row * dims));
      const gone = () => options.signal?.aborted === true || deps.model() !== model;
      const pause = slicer(() => !gone());
      const threshold = Math.fround(MEANING.duplicateScore);
      const pairs: DuplicatePair[] = [];
      const tail = dims - (dims % 4);
      for (let i = 0; i < ids.length; i += 1) {
        const a = i * dims;
        for (let j = i + 1; j < ids.length; j += 1) {
          const b = j * dims;
          // Four running sums let the engine keep the products in flight together.
          let s0 = 0;
          let s1 = 0;
          let s2 = 0;
          let s3 = 0;
          let d = 0;
          for (; d < tail; d += 4) {
            s0 += packed[a + d]! * packed[b + d]!;
            s1 += packed[a + d + 1]! * packed[b + d + 1]!;
            s2 += packed[a + d + 2]! * packed[b + d + 2]!;
            s3 += packed[a + d + 3]! * packed[b + d + 3]!;
          }
          for (; d < dims; d += 1) s0 += packed[a + d]! * packed[b + d]!;
          const score = s0 + s1 + s2 + s3;
          if (Math.fround(score) >= threshold && !options.dismissed(ids[i]!, ids[j]!)) pairs.push({ a: ids[i]!, b: ids[j]!, score });
        }
        if (!(await pause())) return [];
      }
      if (gone()) return [];
      pairs.sort((x, y) => y.score - x.score);
      return options.limit === undefined ? pairs : pairs.slice(0, options.limit);
    },
  };
}

export type MeaningIndex = ReturnType<typeof createMeaningIndex>;
