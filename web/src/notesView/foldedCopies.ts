// The folded copy of every item's text, for queries that test terms against whole texts. At
// 50,000 items reading every text for every term takes longer than a query may, so each copy is
// also described by hashed bits: the pairs and the runs of three adjacent characters it holds, and
// the pairs either side of a run of spaces, hyphens and underscores (also with the next character
// on either side). A text holding a term holds every pair and run of three of it, or all but those
// its split form parts, with the parted ones across such a run; other texts are passed over
// unread. The bits are stored one column per bit across all copies, so a query reads a few thin
// columns and rules out 32 copies per step. Columns come in blocks of 1,024 copies, so a growing
// list adds a block and never copies the ones it has.
import { termSplitOffsets, type QueryTerm } from '../textMatching';

const PAIR_BITS = 1024;
const PARTED_BITS = 512;
const THREE_BITS = 2048;
const PARTED_THREE_BITS = 1024;
const LIVE_COLUMN = PAIR_BITS + PARTED_BITS + THREE_BITS + PARTED_THREE_BITS;
const COLUMNS = LIVE_COLUMN + 1;
const BLOCK_WORDS = 32;
const BLOCK_SLOTS = BLOCK_WORDS * 32;

function pairBit(first: number, second: number): number {
  return Math.imul((first << 16) | second, 0x9e3779b1) >>> 22;
}

function partedBit(first: number, second: number): number {
  return PAIR_BITS + (Math.imul((first << 16) | second, 0x85ebca6b) >>> 23);
}

function threeBit(first: number, second: number, third: number): number {
  return PAIR_BITS + PARTED_BITS + (Math.imul(((first << 16) | second) ^ Math.imul(third, 0x85ebca6b), 0xc2b2ae35) >>> 21);
}

// Two characters before a run of separators and one after, or one before and two after.
function partedBeforeBit(first: number, second: number, third: number): number {
  return PAIR_BITS + PARTED_BITS + THREE_BITS + (Math.imul(((first << 16) | second) ^ Math.imul(third, 0x27d4eb2f), 0x165667b1) >>> 23);
}

function partedAfterBit(first: number, second: number, third: number): number {
  return PAIR_BITS + PARTED_BITS + THREE_BITS + 512 + (Math.imul(((first << 16) | second) ^ Math.imul(third, 0x27d4eb2f), 0x165667b1) >>> 23);
}

function isSplitSeparator(code: number): boolean {
  return code === 0x20 || code === 0x5f || code === 0x2d;
}

// One text's bits before they are spread over the columns; reused, as texts are taken one at a time.
const scratch = new Uint32Array(Math.ceil(LIVE_COLUMN / 32));

function markPairs(text: string): void {
  scratch.fill(0);
  const set = (bit: number) => (scratch[bit >>> 5]! |= 1 << (bit & 31));
  let twoBack = -1;
  let previous = text.charCodeAt(0);
  // The two characters before the latest run of separators, and the first after it while the
  // second after it is awaited.
  let beforeRun = -1;
  let twoBeforeRun = -1;
  let afterRun = -1;
  for (let index = 1; index < text.length; index += 1) {
    const current = text.charCodeAt(index);
    set(pairBit(previous, current));
    if (twoBack !== -1) set(threeBit(twoBack, previous, current));
    if (afterRun !== -1) {
      set(partedAfterBit(beforeRun, afterRun, current));
      afterRun = -1;
    }
    if (isSplitSeparator(current)) {
      if (!isSplitSeparator(previous)) {
        beforeRun = previous;
        twoBeforeRun = twoBack;
      }
    } else if (isSplitSeparator(previous) && beforeRun !== -1) {
      set(partedBit(beforeRun, current));
      if (twoBeforeRun !== -1) set(partedBeforeBit(twoBeforeRun, beforeRun, current));
      afterRun = current;
    }
    twoBack = previous;
    previous = current;
  }
}

/**
 * A term's columns: `pairs[index]` joins the characters either side of offset `index + 1`;
 * `parted[index]` is that pair across a run where the split form may part the term there, else -1;
 * `threes[index]` is the run of three starting at offset `index`; `partedBefore[index]` and
 * `partedAfter[index]` are the two characters before a parting there and the one after, and the
 * one before and the two after, where the term has them, else -1.
 */
interface TermColumns {
  pairs: number[];
  parted: number[];
  threes: number[];
  partedBefore: number[];
  partedAfter: number[];
}

function termColumns(term: QueryTerm): TermColumns {
  const text = term.folded;
  const split = new Set(termSplitOffsets(term));
  const pairs: number[] = [];
  const parted: number[] = [];
  const threes: number[] = [];
  const partedBefore: number[] = [];
  const partedAfter: number[] = [];
  for (let index = 1; index < text.length; index += 1) {
    const first = text.charCodeAt(index - 1);
    const second = text.charCodeAt(index);
    const parts = split.has(index);
    pairs.push(pairBit(first, second));
    parted.push(parts ? partedBit(first, second) : -1);
    partedBefore.push(parts && index >= 2 ? partedBeforeBit(text.charCodeAt(index - 2), first, second) : -1);
    partedAfter.push(parts && index + 1 < text.length ? partedAfterBit(first, second, text.charCodeAt(index + 1)) : -1);
    if (index >= 2) threes.push(threeBit(text.charCodeAt(index - 2), first, second));
  }
  return { pairs, parted, threes, partedBefore, partedAfter };
}

export class FoldedCopies {
  // By slot, in the order the copies were added; a removed copy leaves an empty slot.
  private ids: (string | null)[] = [];
  private texts: (string | null)[] = [];
  private readonly slots = new Map<string, number>();
  private blocks: Uint32Array[] = [];

  get size(): number {
    return this.slots.size;
  }

  has(id: string): boolean {
    return this.slots.has(id);
  }

  add(id: string, text: string): void {
    if (this.slots.has(id)) return;
    const slot = this.ids.length;
    if (slot === this.blocks.length * BLOCK_SLOTS) this.blocks.push(new Uint32Array(COLUMNS * BLOCK_WORDS));
    this.ids.push(id);
    this.texts.push(text);
    this.slots.set(id, slot);
    markPairs(text);
    const block = this.blocks[slot >>> 10]!;
    const word = (slot >>> 5) & (BLOCK_WORDS - 1);
    const mask = 1 << (slot & 31);
    for (let index = 0; index < scratch.length; index += 1) {
      let bits = scratch[index]!;
      while (bits !== 0) {
        const lowest = bits & -bits;
        bits ^= lowest;
        block[(index * 32 + 31 - Math.clz32(lowest)) * BLOCK_WORDS + word]! |= mask;
      }
    }
    block[LIVE_COLUMN * BLOCK_WORDS + word]! |= mask;
  }

  remove(id: string): void {
    const slot = this.slots.get(id);
    if (slot === undefined) return;
    this.slots.delete(id);
    this.ids[slot] = null;
    this.texts[slot] = null;
    this.blocks[slot >>> 10]![LIVE_COLUMN * BLOCK_WORDS + ((slot >>> 5) & (BLOCK_WORDS - 1))]! &= ~(1 << (slot & 31));
    if (this.ids.length >= 1024 && this.slots.size < this.ids.length / 2) this.compact();
  }

  /** Ids of the copies that pass `test`, in the order they were added; only copies that may hold every term are tested. */
  matching(terms: readonly QueryTerm[], test: (text: string) => boolean): string[] {
    const columns = terms.map(termColumns).filter((term) => term.pairs.length > 0);
    const longest = columns.reduce((most, term) => Math.max(most, term.pairs.length), 0);
    const prefix = new Int32Array(longest + 1);
    const suffix = new Int32Array(longest + 1);
    const threesPrefix = new Int32Array(longest + 1);
    const threesSuffix = new Int32Array(longest + 1);
    const words = BLOCK_WORDS;
    const out: string[] = [];
    for (let first = 0; first * 32 < this.ids.length; first += 1) {
      const table = this.blocks[first >>> 5]!;
      const word = first & (BLOCK_WORDS - 1);
      let candidates = table[LIVE_COLUMN * words + word]!;
      for (let term = 0; term < columns.length && candidates !== 0; term += 1) {
        const { pairs, parted, threes, partedBefore, partedAfter } = columns[term]!;
        const count = pairs.length;
        const threeCount = threes.length;
        prefix[0] = -1;
        for (let index = 0; index < count; index += 1) prefix[index + 1] = prefix[index]! & table[pairs[index]! * words + word]!;
        suffix[count] = -1;
        for (let index = count - 1; index >= 0; index -= 1) suffix[index] = suffix[index + 1]! & table[pairs[index]! * words + word]!;
        threesPrefix[0] = -1;
        for (let index = 0; index < threeCount; index += 1) threesPrefix[index + 1] = threesPrefix[index]! & table[threes[index]! * words + word]!;
        threesSuffix[threeCount] = -1;
        for (let index = threeCount - 1; index >= 0; index -= 1) threesSuffix[index] = threesSuffix[index + 1]! & table[threes[index]! * words + word]!;
        let may = prefix[count]! & threesPrefix[threeCount]!;
        // Parted at offset `cut`: the pair across it and the runs of three over it are missing.
        for (let index = 0; index < count; index += 1) {
          const across = parted[index]!;
          if (across === -1) continue;
          const cut = index + 1;
          const before = partedBefore[index]!;
          const after = partedAfter[index]!;
          may |=
            prefix[index]! &
            suffix[index + 1]! &
            threesPrefix[Math.max(0, cut - 2)]! &
            threesSuffix[Math.min(threeCount, cut)]! &
            table[across * words + word]! &
            (before === -1 ? -1 : table[before * words + word]!) &
            (after === -1 ? -1 : table[after * words + word]!);
        }
        candidates &= may;
      }
      while (candidates !== 0) {
        const lowest = candidates & -candidates;
        candidates ^= lowest;
        const slot = first * 32 + 31 - Math.clz32(lowest);
        if (test(this.texts[slot]!)) out.push(this.ids[slot]!);
      }
    }
    return out;
  }

  // Slots of removed copies are given back by laying the copies out afresh, in the same order.
  private compact(): void {
    const ids = this.ids;
    const texts = this.texts;
    this.ids = [];
    this.texts = [];
    this.slots.clear();
    this.blocks = [];
    ids.forEach((id, slot) => {
      if (id !== null) this.add(id, texts[slot]!);
    });
  }
}
