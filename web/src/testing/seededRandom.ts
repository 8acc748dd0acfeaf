// One small seeded generator (mulberry32) for the tests and benches that draw "random" cases: the
// same seed gives the same cases on every run and in every engine.

/** Unsigned 32-bit words. */
export function seededWords(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let mixed = Math.imul(state ^ (state >>> 15), state | 1);
    mixed ^= mixed + Math.imul(mixed ^ (mixed >>> 7), mixed | 61);
    return (mixed ^ (mixed >>> 14)) >>> 0;
  };
}

/** Numbers in [0, 1). */
export function seededRandom(seed: number): () => number {
  const words = seededWords(seed);
  return () => words() / 4_294_967_296;
}
