// Word checks for the recovery-phrase field: every word must be in the English BIP-39 list.
// This is an entry check only (12 or 24 list words); it does not verify the checksum, which is
// the key module's own validation of a phrase.
import { wordlist } from '@scure/bip39/wordlists/english.js';

const words = new Set(wordlist);

export interface WordState {
  word: string;
  valid: boolean;
}

export function phraseWords(text: string): string[] {
  const trimmed = text.trim();
  return trimmed === '' ? [] : trimmed.split(/\s+/);
}

function isListPrefix(prefix: string): boolean {
  // The list is sorted, so the first word not below the prefix is the only candidate.
  let low = 0;
  let high = wordlist.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if ((wordlist[middle] ?? '') < prefix) low = middle + 1;
    else high = middle;
  }
  return (wordlist[low] ?? '').startsWith(prefix);
}

/** The last word still being typed counts as valid while some list word begins with it. */
export function wordStates(text: string): WordState[] {
  const list = phraseWords(text);
  const typing = text !== '' && !/\s$/.test(text);
  return list.map((word, index) => {
    const lower = word.toLowerCase();
    const valid = words.has(lower) || (typing && index === list.length - 1 && isListPrefix(lower));
    return { word, valid };
  });
}

/** Complete entry: 12 or 24 words, all in the list. */
export function isValidPhrase(text: string): boolean {
  const list = phraseWords(text);
  return (list.length === 12 || list.length === 24) && list.every((word) => words.has(word.toLowerCase()));
}
