// The static word-embedding model of smart connections: its "ZQEV" vectors file read beside its
// vocabulary, the WordPiece tokenizer over that vocabulary, and a text's unit-length meaning vector.

export interface StaticModel {
  vocab: ReadonlyMap<string, number>;
  size: number;
  dims: number;
  /** One scale per token, multiplying the token's signed 8-bit row. */
  scales: Float32Array;
  rows: Int8Array;
  /** The longest token in code points, so the greedy match never tries longer pieces. */
  longestToken: number;
}

export const MAX_WORD_CODE_POINTS = 100;
export const MAX_TOKENS = 512;
const HEADER_BYTES = 12;

/** The vocabulary's tokens, line i being token i; one final empty line (a closing line feed) is not a token. */
export function vocabularyLines(text: string): string[] {
  const lines = text.split('\n');
  if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

/**
 * The model of a vocabulary text and a vectors file. Throws "static model: bad magic", "static model:
 * bad size" (the length is not exactly 12 + 4V + V × D) or "static model: vocab and table differ".
 */
export function readStaticModel(vocabulary: string, vectors: Uint8Array): StaticModel {
  const view = new DataView(vectors.buffer, vectors.byteOffset, vectors.byteLength);
  const magic = vectors.byteLength >= 4 ? String.fromCharCode(vectors[0]!, vectors[1]!, vectors[2]!, vectors[3]!) : '';
  if (magic !== 'ZQEV') throw new Error('static model: bad magic');
  if (vectors.byteLength < HEADER_BYTES) throw new Error('static model: bad size');
  const size = view.getUint32(4, true);
  const dims = view.getUint32(8, true);
  // Lengths past 2^53 lose precision here, but no file can be that long, so they never match.
  if (HEADER_BYTES + 4 * size + size * dims !== vectors.byteLength) throw new Error('static model: bad size');
  const tokens = vocabularyLines(vocabulary);
  if (tokens.length !== size) throw new Error('static model: vocab and table differ');
  const scales = new Float32Array(size);
  for (let index = 0; index < size; index += 1) scales[index] = view.getFloat32(HEADER_BYTES + 4 * index, true);
  const rows = new Int8Array(vectors.buffer, vectors.byteOffset + HEADER_BYTES + 4 * size, size * dims);
  const vocab = new Map<string, number>();
  let longestToken = 0;
  tokens.forEach((token, id) => {
    // A repeated line keeps its first id, as a lookup table built line by line would.
    if (!vocab.has(token)) vocab.set(token, id);
    let length = 0;
    for (const _ of token.startsWith('##') ? token.slice(2) : token) length += 1;
    longestToken = Math.max(longestToken, length);
  });
  return { vocab, size, dims, scales, rows, longestToken };
}

// Marks, format characters, NUL, U+FFFD and controls other than tab, line feed and carriage return
// are dropped before the text is split.
const DROPPED = /[\p{Mn}\p{Cf}\ufffd]|(?![\t\n\r])\p{Cc}/gu;
const IDEOGRAPH = '\\u3400-\\u4DBF\\u4E00-\\u9FFF\\uF900-\\uFAFF\\u{20000}-\\u{2A6DF}\\u{2A700}-\\u{2EBEF}\\u{2F800}-\\u{2FA1F}';
const PUNCT = '\\p{P}!-\\/:-@\\[-`{-~';
const SPACE = ' \\t\\n\\r\\p{Zs}';
// An ideograph or a punctuation character is a word by itself; anything else up to a space, an
// ideograph or a punctuation character extends the word.
const WORD = new RegExp(`[${IDEOGRAPH}]|[${PUNCT}]|[^${SPACE}${PUNCT}${IDEOGRAPH}]+`, 'gu');
// A text of tabs to U+007F has nothing for NFD to decompose (the rarer controls below tab just take
// the longer way).
const BEYOND_ASCII = /[^\t-\u007f]/;
// In plain ASCII only the controls other than tab, line feed and carriage return are dropped.
const ASCII_DROPPED = /[^\t\n\r -~]/g;

/** The words of a text: lower-cased, accents removed, split at spaces, punctuation and ideographs. */
function words(text: string): string[] {
  const lower = text.toLowerCase();
  const cleaned = BEYOND_ASCII.test(lower) ? lower.normalize('NFD').replace(DROPPED, '') : lower.replace(ASCII_DROPPED, '');
  return cleaned.match(WORD) ?? [];
}

const codePoints = (word: string): number => {
  let count = 0;
  for (let index = 0; index < word.length; index += 1) {
    const unit = word.charCodeAt(index);
    if (unit < 0xdc00 || unit > 0xdfff) count += 1;
  }
  return count;
};

/** A word cut greedily into vocabulary pieces, longest first; null when some position has no piece. */
function pieces(model: StaticModel, word: string, length: number): number[] | null {
  // Offsets are in code points; a word without astral characters is cut by its string offsets.
  const units = length === word.length ? null : Array.from(word);
  const piece = (from: number, to: number) => (units ? units.slice(from, to).join('') : word.slice(from, to));
  const ids: number[] = [];
  for (let start = 0; start < length; ) {
    let found = -1;
    let stop = Math.min(length, start + model.longestToken);
    for (; stop > start; stop -= 1) {
      const id = model.vocab.get(start === 0 ? piece(start, stop) : `##${piece(start, stop)}`);
      if (id !== undefined) {
        found = id;
        break;
      }
    }
    if (found === -1) return null;
    ids.push(found);
    start = stop;
  }
  return ids;
}

/** The text's token ids, at most 512; a word longer than 100 code points or with an unknown piece gives none. */
export function tokenize(model: StaticModel, text: string): number[] {
  const ids: number[] = [];
  for (const word of words(text)) {
    const length = codePoints(word);
    if (length > MAX_WORD_CODE_POINTS) continue;
    // Most words are tokens of their own: one lookup, no cutting.
    const whole = length <= model.longestToken ? model.vocab.get(word) : undefined;
    const found = whole !== undefined ? [whole] : pieces(model, word, length);
    if (!found) continue;
    for (const id of found) {
      ids.push(id);
      if (ids.length === MAX_TOKENS) return ids;
    }
  }
  return ids;
}

/** The unit-length sum of the text's token rows, each times its scale; null with no tokens or a zero sum. */
export function embed(model: StaticModel, text: string): Float32Array | null {
  const ids = tokenize(model, text);
  if (ids.length === 0) return null;
  const { dims, rows, scales } = model;
  // Single precision is what the vectors are kept in; the sums of at most 512 rows lose nothing
  // that a cosine of two notes would show.
  const sum = new Float32Array(dims);
  for (const id of ids) {
    const scale = scales[id]!;
    const offset = id * dims;
    for (let d = 0; d < dims; d += 1) sum[d]! += rows[offset + d]! * scale;
  }
  let squares = 0;
  for (let d = 0; d < dims; d += 1) squares += sum[d]! * sum[d]!;
  if (!(squares > 0) || !Number.isFinite(squares)) return null;
  const length = Math.sqrt(squares);
  const out = new Float32Array(dims);
  for (let d = 0; d < dims; d += 1) out[d] = sum[d]! / length;
  return out;
}
