// The folded copy of every item's text, for queries that test terms against whole texts. At
// 50,000 items reading every text for every term takes longer than a query may, so each copy is
// also described by hashed bits: the pairs and the runs of three and of four adjacent characters
// it holds; the pairs either side of a run of spaces, hyphens and underscores (also with the next
// character on either side); and every two neighbouring words with only such a run between them,
// joined. A text holding a term plainly holds every pair and run of three and four of it; one
// holding the term's split form holds the two words the split leaves, which join to the term, and
// all of the term's pairs and runs of three but those the split parts, with the parted ones across
// such a run. Other texts are passed over unread, and the split form, which costs far more to look
// for, is looked for only where its bits allow it. The bits are stored one column per bit across
// all copies, so a query reads a few thin columns and rules out 32 copies per step. Columns come
// in blocks of 1,024 copies, so a growing list adds a block and never copies the ones it has.
// The bits take 960 bytes per copy, about as much as a note's text.
import { isSplitSeparator, isWordCodePoint, rejectEarlyOrder, splitFormTest, termSplitOffsets, type QueryTerm } from '../textMatching';

const PAIR_BITS = 1024;
const PARTED_BITS = 512;
const THREE_BITS = 2048;
const PARTED_THREE_BITS = 1024;
const FOUR_BITS = 2048;
const JOINED_BITS = 1024;
const FOUR_COLUMN = PAIR_BITS + PARTED_BITS + THREE_BITS + PARTED_THREE_BITS;
const JOINED_COLUMN = FOUR_COLUMN + FOUR_BITS;
const LIVE_COLUMN = JOINED_COLUMN + JOINED_BITS;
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

function fourBit(first: number, second: number, third: number, fourth: number): number {
  return FOUR_COLUMN + (Math.imul(((first << 16) | second) ^ Math.imul((third << 16) | fourth, 0x27d4eb2f), 0x9e3779b1) >>> 21);
}

// Words are hashed as they are read, character by character, so two neighbours join without
// building the joined text: hash(a + b) = hash(a) * WORD_BASE^length(b) + hash(b).
const WORD_BASE = 0x01000193;

// Each joined pair sets two bits, so a text of a hundred words lets a term's pair of columns
// through about a third as often as one column would, at no cost in memory.
function joinedBit(hash: number): number {
  return JOINED_COLUMN + (Math.imul(hash, 0xcc9e2d51) >>> 22);
}

function joinedSecondBit(hash: number): number {
  return JOINED_COLUMN + (Math.imul(hash ^ (hash >>> 16), 0x2c1b3c6d) >>> 22);
}

function wordHash(text: string): number {
  let hash = 0;
  for (let index = 0; index < text.length; index += 1) hash = (Math.imul(hash, WORD_BASE) + text.charCodeAt(index)) | 0;
  return hash;
}

// One text's bits before they are spread over the columns; reused, as texts are taken one at a time.
const scratch = new Uint32Array(Math.ceil(LIVE_COLUMN / 32));

function markPairs(text: string): void {
  scratch.fill(0);
  const set = (bit: number) => (scratch[bit >>> 5]! |= 1 << (bit & 31));
  let threeBack = -1;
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
    if (twoBack !== -1) {
      set(threeBit(twoBack, previous, current));
      if (threeBack !== -1) set(fourBit(threeBack, twoBack, previous, current));
    }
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
    threeBack = twoBack;
    twoBack = previous;
    previous = current;
  }
  markJoinedWords(text, set);
}

// Every two words with nothing but separators between them, joined.
function markJoinedWords(text: string, set: (bit: number) => void): void {
  let inWord = false;
  let hash = 0;
  let power = 1;
  // The word before, while only separators have followed it.
  let joinable = false;
  let before = 0;
  let index = 0;
  while (index <= text.length) {
    const code = index < text.length ? text.charCodeAt(index) : 0x20;
    // A surrogate pair is one character: both halves join the word or neither does.
    const low = code >= 0xd800 && code <= 0xdbff ? text.charCodeAt(index + 1) : 0;
    const width = low >= 0xdc00 && low <= 0xdfff ? 2 : 1;
    const word = index < text.length && isWordCodePoint(width === 2 ? (code - 0xd800) * 0x400 + (low - 0xdc00) + 0x10000 : code);
    index += width;
    if (word) {
      if (!inWord) {
        inWord = true;
        hash = 0;
        power = 1;
      }
      hash = (Math.imul(hash, WORD_BASE) + code) | 0;
      power = Math.imul(power, WORD_BASE);
      if (width === 2) {
        hash = (Math.imul(hash, WORD_BASE) + low) | 0;
        power = Math.imul(power, WORD_BASE);
      }
      continue;
    }
    if (inWord) {
      if (joinable) {
        const joined = (Math.imul(before, power) + hash) | 0;
        set(joinedBit(joined));
        set(joinedSecondBit(joined));
      }
      inWord = false;
      before = hash;
      joinable = isSplitSeparator(code);
    } else if (!isSplitSeparator(code)) joinable = false;
  }
}

/**
 * A term's columns: `pairs[index]` joins the characters either side of offset `index + 1`;
 * `parted[index]` is that pair across a run where the split form may part the term there, else -1;
 * `threes[index]` is the run of three starting at offset `index`; `partedBefore[index]` and
 * `partedAfter[index]` are the two characters before a parting there and the one after, and the
 * one before and the two after, where the term has them, else -1; `fours` are its runs of four;
 * `joined` and `joinedSecond` are the columns of the term as two neighbouring words joined, -1 if it
 * has no split form.
 */
interface TermColumns {
  pairs: number[];
  parted: number[];
  threes: number[];
  partedBefore: number[];
  partedAfter: number[];
  fours: number[];
  joined: number;
  joinedSecond: number;
}

function termColumns(term: QueryTerm): TermColumns {
  const text = term.folded;
  const split = new Set(termSplitOffsets(term));
  const pairs: number[] = [];
  const parted: number[] = [];
  const threes: number[] = [];
  const partedBefore: number[] = [];
  const partedAfter: number[] = [];
  const fours: number[] = [];
  for (let index = 1; index < text.length; index += 1) {
    const first = text.charCodeAt(index - 1);
    const second = text.charCodeAt(index);
    const parts = split.has(index);
    pairs.push(pairBit(first, second));
    parted.push(parts ? partedBit(first, second) : -1);
    partedBefore.push(parts && index >= 2 ? partedBeforeBit(text.charCodeAt(index - 2), first, second) : -1);
    partedAfter.push(parts && index + 1 < text.length ? partedAfterBit(first, second, text.charCodeAt(index + 1)) : -1);
    if (index >= 2) threes.push(threeBit(text.charCodeAt(index - 2), first, second));
    if (index >= 3) fours.push(fourBit(text.charCodeAt(index - 3), text.charCodeAt(index - 2), first, second));
  }
  const joined = split.size > 0 ? wordHash(text) : 0;
  return {
    pairs, parted, threes, partedBefore, partedAfter, fours,
    joined: split.size > 0 ? joinedBit(joined) : -1,
    joinedSecond: split.size > 0 ? joinedSecondBit(joined) : -1,
  };
}

// Keys to pass over always come as one kind of array, so the loop that reads them stays compiled
// for it rather than falling back when a second kind turns up.
const NONE = new Int32Array(0);

export class FoldedCopies {
  // By slot, in the order the copies were added; a removed copy leaves an empty slot (key -1).
  // Copies are known by the engine's document numbers, which are small and dense, so a key finds
  // its slot by index: a query passing over thousands of ranked matches looks each one up.
  private keys: number[] = [];
  private texts: (string | null)[] = [];
  private slotOf = new Int32Array(1024).fill(-1);
  private count = 0;
  private blocks: Uint32Array[] = [];

  get size(): number {
    return this.count;
  }

  has(key: number): boolean {
    return key < this.slotOf.length && this.slotOf[key]! !== -1;
  }

  add(key: number, text: string): void {
    if (this.has(key)) return;
    if (key >= this.slotOf.length) {
      const grown = new Int32Array(Math.max(key + 1, this.slotOf.length * 2)).fill(-1);
      grown.set(this.slotOf);
      this.slotOf = grown;
    }
    const slot = this.keys.length;
    if (slot === this.blocks.length * BLOCK_SLOTS) this.blocks.push(new Uint32Array(COLUMNS * BLOCK_WORDS));
    this.keys.push(key);
    this.texts.push(text);
    this.slotOf[key] = slot;
    this.count += 1;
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

  remove(key: number): void {
    if (!this.has(key)) return;
    const slot = this.slotOf[key]!;
    this.slotOf[key] = -1;
    this.count -= 1;
    this.keys[slot] = -1;
    this.texts[slot] = null;
    this.blocks[slot >>> 10]![LIVE_COLUMN * BLOCK_WORDS + ((slot >>> 5) & (BLOCK_WORDS - 1))]! &= ~(1 << (slot & 31));
    if (this.keys.length >= 1024 && this.count < this.keys.length / 2) this.compact();
  }

  /**
   * Keys of the copies that hold every term, plainly or (unquoted) in its split form, in the order
   * they were added; copies whose keys are in `passOver` are left out. Only copies whose bits allow
   * every term are read, and a term is looked for in its split form only where the bits across a
   * parting allow it, as that search costs far more than plain containment.
   */
  matching(terms: readonly QueryTerm[], passOver: Int32Array = NONE): number[] {
    const ordered = rejectEarlyOrder(terms);
    const checks = ordered.map((term) => ({ needle: term.folded, split: splitFormTest(term), columns: termColumns(term) }));
    const longest = checks.reduce((most, check) => Math.max(most, check.columns.pairs.length), 0);
    const prefix = new Int32Array(longest + 1);
    const suffix = new Int32Array(longest + 1);
    const threesPrefix = new Int32Array(longest + 1);
    const threesSuffix = new Int32Array(longest + 1);
    // Per term, for the 32 copies at hand: which may hold it plainly, and which split.
    const plainMay = new Int32Array(checks.length);
    const splitMay = new Int32Array(checks.length);
    const skipped = new Int32Array(Math.ceil(this.keys.length / 32));
    for (let index = 0; index < passOver.length; index += 1) {
      const key = passOver[index]!;
      const slot = key < this.slotOf.length ? this.slotOf[key]! : -1;
      if (slot !== -1) skipped[slot >>> 5]! |= 1 << (slot & 31);
    }
    const words = BLOCK_WORDS;
    const out: number[] = [];
    for (let first = 0; first * 32 < this.keys.length; first += 1) {
      const table = this.blocks[first >>> 5]!;
      const word = first & (BLOCK_WORDS - 1);
      let candidates = table[LIVE_COLUMN * words + word]! & ~skipped[first]!;
      for (let term = 0; term < checks.length && candidates !== 0; term += 1) {
        const { pairs, parted, threes, partedBefore, partedAfter, fours, joined, joinedSecond } = checks[term]!.columns;
        const count = pairs.length;
        if (count === 0) {
          // One character: no pair to rule a copy out by, and no split form.
          plainMay[term] = -1;
          splitMay[term] = 0;
          continue;
        }
        const threeCount = threes.length;
        prefix[0] = -1;
        for (let index = 0; index < count; index += 1) prefix[index + 1] = prefix[index]! & table[pairs[index]! * words + word]!;
        threesPrefix[0] = -1;
        for (let index = 0; index < threeCount; index += 1) threesPrefix[index + 1] = threesPrefix[index]! & table[threes[index]! * words + word]!;
        let plain = prefix[count]! & threesPrefix[threeCount]!;
        for (let index = 0; index < fours.length && plain !== 0; index += 1) plain &= table[fours[index]! * words + word]!;
        let split = 0;
        const joinedMay = joined === -1 ? 0 : table[joined * words + word]! & table[joinedSecond * words + word]! & candidates;
        if (joinedMay !== 0) {
          suffix[count] = -1;
          for (let index = count - 1; index >= 0; index -= 1) suffix[index] = suffix[index + 1]! & table[pairs[index]! * words + word]!;
          threesSuffix[threeCount] = -1;
          for (let index = threeCount - 1; index >= 0; index -= 1) threesSuffix[index] = threesSuffix[index + 1]! & table[threes[index]! * words + word]!;
          // Parted at offset `cut`: the pair across it and the runs of three over it are missing.
          for (let index = 0; index < count; index += 1) {
            const across = parted[index]!;
            if (across === -1) continue;
            const cut = index + 1;
            const before = partedBefore[index]!;
            const after = partedAfter[index]!;
            split |=
              prefix[index]! &
              suffix[index + 1]! &
              threesPrefix[Math.max(0, cut - 2)]! &
              threesSuffix[Math.min(threeCount, cut)]! &
              table[across * words + word]! &
              (before === -1 ? -1 : table[before * words + word]!) &
              (after === -1 ? -1 : table[after * words + word]!);
          }
          split &= joinedMay;
        }
        plainMay[term] = plain;
        splitMay[term] = split;
        candidates &= plain | split;
      }
      while (candidates !== 0) {
        const lowest = candidates & -candidates;
        candidates ^= lowest;
        const slot = first * 32 + 31 - Math.clz32(lowest);
        const text = this.texts[slot]!;
        let holdsAll = true;
        for (let term = 0; term < checks.length && holdsAll; term += 1) {
          const { needle, split } = checks[term]!;
          holdsAll = ((plainMay[term]! & lowest) !== 0 && text.includes(needle)) || ((splitMay[term]! & lowest) !== 0 && split!(text));
        }
        if (holdsAll) out.push(this.keys[slot]!);
      }
    }
    return out;
  }

  // Slots of removed copies are given back by laying the copies out afresh, in the same order.
  private compact(): void {
    const keys = this.keys;
    const texts = this.texts;
    this.keys = [];
    this.texts = [];
    this.slotOf.fill(-1);
    this.count = 0;
    this.blocks = [];
    keys.forEach((key, slot) => {
      if (key !== -1) this.add(key, texts[slot]!);
    });
  }
}
