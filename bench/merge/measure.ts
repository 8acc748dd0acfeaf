// The timed work of the merge bench, built once and run both in Node and in Chromium: the line
// merge on a large body with scattered edits and on inputs at the edit cap, beside the two bare
// line diffs it is built on, and beside node-diff3 merging the same inputs.
import { diffArrays } from 'diff';
import { diff3Merge } from 'node-diff3';
import { DIFF_OPTIONS, mergeBodyThreeWay, splitLines } from '../../web/src/merge/bodyMerge';

export type Inputs = { name: string; base: string; local: string; server: string; expect?: string };

function lines(count: number, seed: number): string[] {
  let state = seed;
  const word = () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 8).toString(36);
  };
  return Array.from({ length: count }, (_, index) => `${index} ${word()} ${word()} ${word()}\n`);
}

const join = (list: string[]) => list.join('');

/** 10,000 lines near 256,000 characters, 50 edits a side, spread so that no two meet. */
export function scattered(): Inputs {
  // 6,000 lines of 26 characters and 4,000 of 25: exactly 256,000.
  const base = lines(10_000, 7).map((line, index) => `${line.slice(0, -1).slice(0, 24).padEnd(index < 6_000 ? 25 : 24, '.')}\n`);
  if (join(base).length !== 256_000) throw new Error(`the body is ${join(base).length} characters`);
  const local = [...base];
  const server = [...base];
  for (let edit = 0; edit < 50; edit += 1) {
    local[edit * 200 + 10] = `local edit ${edit}\n`;
    server[edit * 200 + 110] = `server edit ${edit}\n`;
  }
  return { name: 'scattered', base: join(base), local: join(local), server: join(server) };
}

/**
 * A side rewritten whole: its diff needs more than 4,000 edits, so the merge gives up at a cap
 * (on a shared machine the 150 ms one comes first). Shows that a merge beyond the caps stays bounded.
 */
export function atEditCap(): Inputs {
  const base = lines(2_100, 11);
  const local = base.map((_, index) => `local ${index}\n`);
  const server = [...base.slice(0, -1), 'server end\n'];
  return { name: 'edit cap', base: join(base), local: join(local), server: join(server), expect: 'edit-cap' };
}

export function check(inputs: Inputs): void {
  const result = mergeBodyThreeWay(inputs.base, inputs.local, inputs.server);
  const got = result.ok ? 'ok' : result.reason;
  if (got !== (inputs.expect ?? 'ok')) throw new Error(`${inputs.name}: the merge answered ${got}`);
}

function timed(runs: number, work: () => void): number {
  const start = performance.now();
  for (let run = 0; run < runs; run += 1) work();
  return (performance.now() - start) / runs;
}

/** Milliseconds per merge, as the mean over `runs` merges. */
export function oursMs(inputs: Inputs, runs: number): number {
  return timed(runs, () => mergeBodyThreeWay(inputs.base, inputs.local, inputs.server));
}

/** Milliseconds for the two bare diffs over lines already split, with the merge's options. */
export function bareDiffsMs(inputs: Inputs, runs: number): number {
  const base = splitLines(inputs.base);
  const local = splitLines(inputs.local);
  const server = splitLines(inputs.server);
  return timed(runs, () => {
    diffArrays(base, local, DIFF_OPTIONS);
    diffArrays(base, server, DIFF_OPTIONS);
  });
}

/** Milliseconds for node-diff3 merging the same lines. */
export function diff3Ms(inputs: Inputs, runs: number): number {
  const base = splitLines(inputs.base);
  const local = splitLines(inputs.local);
  const server = splitLines(inputs.server);
  return timed(runs, () => diff3Merge(local, base, server));
}

export const measures = { scattered, atEditCap, check, oursMs, bareDiffsMs, diff3Ms };
