// Cutting a quick-add line into tokens: words at white space, quoted stretches kept whole and never
// read, tags split from trailing punctuation, Chinese, Japanese, Korean and Thai runs cut into known
// words, and multi-word vocabulary phrases joined into one token.
import { foldWord } from './quickAddWords';

export type Token = {
  /** The token as typed (a quoted token without its quotes). */
  text: string;
  folded: string;
  start: number;
  end: number;
  quoted: boolean;
};

const QUOTES: Record<string, string> = { '"': '"', '“': '”', '«': '»' };
const SCRIPT_RUN = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}\p{Script=Thai}]/u;

function push(tokens: Token[], text: string, start: number, quoted = false) {
  if (text === '') return;
  tokens.push({ text, folded: quoted ? '' : foldWord(text), start, end: start + text.length, quoted });
}

function splitWords(line: string): Token[] {
  const tokens: Token[] = [];
  let index = 0;
  while (index < line.length) {
    const character = line[index]!;
    if (/\s/.test(character)) {
      index += 1;
      continue;
    }
    const close = QUOTES[character];
    if (close) {
      const end = line.indexOf(close, index + 1);
      if (end > index) {
        tokens.push({ text: line.slice(index + 1, end), folded: '', start: index, end: end + 1, quoted: true });
        index = end + 1;
        continue;
      }
    }
    let end = index;
    while (end < line.length && !/\s/.test(line[end]!)) end += 1;
    const word = line.slice(index, end);
    // "#tag," is the tag and its comma.
    const tag = /^(#[^\s.,;:!?)]+)([.,;:!?)]+)$/u.exec(word);
    if (tag) {
      push(tokens, tag[1]!, index);
      push(tokens, tag[2]!, index + tag[1]!.length);
    } else {
      push(tokens, word, index);
    }
    index = end;
  }
  return tokens;
}

/**
 * The cut of `word` into the fewest known pieces (unknown characters are pieces of one), ties to the
 * earlier cut; a number followed by a glue word (a unit) is one piece.
 */
export function cutScript(word: string, known: ReadonlySet<string>, glue: ReadonlySet<string>): string[] {
  const characters = [...word];
  const count = characters.length;
  const best: Array<{ pieces: number; from: number } | null> = Array.from({ length: count + 1 }, () => null);
  best[0] = { pieces: 0, from: 0 };
  for (let end = 1; end <= count; end += 1) {
    for (let start = 0; start < end; start += 1) {
      const previous = best[start];
      if (!previous) continue;
      const piece = characters.slice(start, end).join('');
      const fits = end - start === 1 || known.has(piece) || /^\d[\d:.]*$/.test(piece);
      if (!fits) continue;
      const pieces = previous.pieces + 1;
      if (!best[end] || pieces < best[end]!.pieces) best[end] = { pieces, from: start };
    }
  }
  const pieces: string[] = [];
  for (let end = count; end > 0; end = best[end]!.from) pieces.unshift(characters.slice(best[end]!.from, end).join(''));
  const joined: string[] = [];
  for (const piece of pieces) {
    const last = joined[joined.length - 1];
    if (last !== undefined && /^\d+$/.test(last) && glue.has(piece)) joined[joined.length - 1] = last + piece;
    else joined.push(piece);
  }
  return joined;
}

function cutScripts(tokens: Token[], known: ReadonlySet<string>, glue: ReadonlySet<string>): Token[] {
  const out: Token[] = [];
  for (const token of tokens) {
    if (token.quoted || !SCRIPT_RUN.test(token.text)) {
      out.push(token);
      continue;
    }
    const pieces = cutScript(token.text, known, glue);
    if (pieces.length < 2) {
      out.push(token);
      continue;
    }
    let start = token.start;
    for (const piece of pieces) {
      push(out, piece, start);
      start += piece.length;
    }
  }
  return out;
}

/** Joins runs of tokens that spell a known phrase, longest first. */
function joinPhrases(tokens: Token[], phrases: ReadonlySet<string>, longest: number): Token[] {
  const out: Token[] = [];
  for (let index = 0; index < tokens.length; ) {
    let joined = 1;
    for (let size = Math.min(longest, tokens.length - index); size > 1; size -= 1) {
      const run = tokens.slice(index, index + size);
      if (run.some((token) => token.quoted)) continue;
      if (phrases.has(run.map((token) => token.folded).join(' '))) {
        joined = size;
        break;
      }
    }
    const first = tokens[index]!;
    if (joined === 1) out.push(first);
    else {
      const last = tokens[index + joined - 1]!;
      out.push({ text: tokens.slice(index, index + joined).map((token) => token.text).join(' '), folded: tokens.slice(index, index + joined).map((token) => token.folded).join(' '), start: first.start, end: last.end, quoted: false });
    }
    index += joined;
  }
  return out;
}

export type Vocabulary = { known: ReadonlySet<string>; glue: ReadonlySet<string>; phrases: ReadonlySet<string>; longest: number };

/** Builds the lookup sets the tokenizer needs from every word and phrase of the vocabulary. */
export function vocabulary(words: Iterable<string>, glueWords: Iterable<string>): Vocabulary {
  const known = new Set<string>();
  const phrases = new Set<string>();
  let longest = 1;
  for (const word of words) {
    if (SCRIPT_RUN.test(word)) for (const part of word.split(' ')) known.add(part);
    if (word.includes(' ')) {
      phrases.add(word);
      longest = Math.max(longest, word.split(' ').length);
    }
  }
  return { known, glue: new Set(glueWords), phrases, longest };
}

/** The tokens of a line. */
export function tokenize(line: string, words: Vocabulary): Token[] {
  return joinPhrases(cutScripts(splitWords(line), words.known, words.glue), words.phrases, words.longest);
}
