// Passwords, passphrases, usernames and e-mail aliases from the secure random source, with the
// entropy each setting gives. Every choice is uniform: random values that would bias the modulo
// are drawn again.
import { fillRandom } from '../crypto/random';
import type { PasswordGeneratorOptions } from './options';

export const LOWER = 'abcdefghjkmnpqrstuvwxyz';
export const UPPER = 'ABCDEFGHJKLMNPQRSTUVWXYZ';
export const DIGITS = '23456789';
export const SYMBOLS = '!@#$*';
const TAG_CHARS = 'abcdefghjkmnpqrstuvwxyz23456789';
const MAX_ADDRESS = 254;

/** Random 32-bit values; tests hand in a seeded source. */
export type RandomSource = () => number;

export const secureRandom: RandomSource = () => {
  const bytes = fillRandom(new Uint8Array(4));
  return ((bytes[0]! << 24) | (bytes[1]! << 16) | (bytes[2]! << 8) | bytes[3]!) >>> 0;
};

/** A uniform whole number below n, by rejection of the values above the last multiple of n. */
export function uniformIndex(n: number, random: RandomSource = secureRandom): number {
  if (!Number.isInteger(n) || n < 1 || n > 2 ** 32) throw new RangeError('bad-range');
  const limit = 2 ** 32 - (2 ** 32 % n);
  for (;;) {
    const value = random() >>> 0;
    if (value < limit) return value % n;
  }
}

export const pick = <T>(list: ArrayLike<T>, random: RandomSource): T => list[uniformIndex(list.length, random)]!;

export function shuffle<T>(items: T[], random: RandomSource = secureRandom): T[] {
  for (let index = items.length - 1; index > 0; index -= 1) {
    const other = uniformIndex(index + 1, random);
    [items[index], items[other]] = [items[other]!, items[index]!];
  }
  return items;
}

function letterAlphabet(options: Pick<PasswordGeneratorOptions, 'lowercase' | 'uppercase'>): string {
  const letters = (options.lowercase ? LOWER : '') + (options.uppercase ? UPPER : '');
  return letters === '' ? LOWER : letters;
}

const digitCount = (options: PasswordGeneratorOptions): number => (options.numbers ? options.exactNumbers : 0);
const symbolCount = (options: PasswordGeneratorOptions): number => (options.symbols ? options.exactSymbols : 0);

function generatePassword(options: PasswordGeneratorOptions, random: RandomSource): string {
  const digits = digitCount(options);
  const symbols = symbolCount(options);
  const letters = letterAlphabet(options);
  const chars = [
    ...Array.from({ length: digits }, () => pick(DIGITS, random)),
    ...Array.from({ length: symbols }, () => pick(SYMBOLS, random)),
    ...Array.from({ length: Math.max(0, options.length - digits - symbols) }, () => pick(letters, random)),
  ];
  return shuffle(chars, random).join('');
}

/** Counts of `total` items spread over `slots` by a uniformly random composition (stars and bars). */
function composition(total: number, slots: number, random: RandomSource): number[] {
  const counts = new Array<number>(slots).fill(0);
  if (total === 0) return counts;
  // Choose slots − 1 bar places among total + slots − 1 by a partial shuffle.
  const places = Array.from({ length: total + slots - 1 }, (_, index) => index);
  for (let index = 0; index < slots - 1; index += 1) {
    const other = index + uniformIndex(places.length - index, random);
    [places[index], places[other]] = [places[other]!, places[index]!];
  }
  const bars = new Set(places.slice(0, slots - 1));
  let slot = 0;
  for (let place = 0; place < total + slots - 1; place += 1) {
    if (bars.has(place)) slot += 1;
    else counts[slot]! += 1;
  }
  return counts;
}

const capitalFirst = (word: string): string => word.charAt(0).toLocaleUpperCase() + word.slice(1);

function generatePassphrase(options: PasswordGeneratorOptions, words: readonly string[], random: RandomSource): string {
  if (words.length === 0) throw new Error('no-words');
  const chosen = Array.from({ length: options.words }, () => pick(words, random));
  switch (options.passphraseCapitalize) {
    case 'one': {
      const at = uniformIndex(chosen.length, random);
      chosen[at] = capitalFirst(chosen[at]!);
      break;
    }
    case 'all':
      chosen.forEach((word, index) => (chosen[index] = capitalFirst(word)));
      break;
    case 'upper':
      chosen.forEach((word, index) => (chosen[index] = word.toLocaleUpperCase()));
      break;
    case 'random':
      chosen.forEach((word, index) => (chosen[index] = [word, capitalFirst(word), word.toLocaleUpperCase()][uniformIndex(3, random)]!));
      break;
    case 'none':
      break;
  }
  const digits = composition(options.passphraseNumbers, chosen.length, random);
  const symbols = composition(options.passphraseSymbols, chosen.length, random);
  return chosen
    .map((word, index) => word + Array.from({ length: digits[index]! }, () => pick(DIGITS, random)).join('') + Array.from({ length: symbols[index]! }, () => pick(SYMBOLS, random)).join(''))
    .join(options.separator);
}

/** A password or a passphrase, as the mode says; `words` is the passphrase's list. */
export function generateSecret(options: PasswordGeneratorOptions, words: readonly string[], random: RandomSource = secureRandom): string {
  return options.mode === 'passphrase' ? generatePassphrase(options, words, random) : generatePassword(options, random);
}

// Entropy.

const log2Factorial = (n: number): number => {
  let sum = 0;
  for (let k = 2; k <= n; k += 1) sum += Math.log2(k);
  return sum;
};
const log2Choose = (n: number, k: number): number => log2Factorial(n) - log2Factorial(k) - log2Factorial(n - k);

export function passwordEntropyBits(options: PasswordGeneratorOptions): number {
  const digits = digitCount(options);
  const symbols = symbolCount(options);
  const n = Math.max(options.length, digits + symbols);
  const k = n - digits - symbols;
  return log2Factorial(n) - log2Factorial(digits) - log2Factorial(symbols) - log2Factorial(k) + k * Math.log2(letterAlphabet(options).length) + digits * Math.log2(8) + symbols * Math.log2(5);
}

const hasCase = (word: string): boolean => {
  const first = word.charAt(0);
  return first.toLocaleLowerCase() !== first.toLocaleUpperCase();
};

export function passphraseEntropyBits(options: PasswordGeneratorOptions, words: readonly string[]): number {
  if (words.length === 0) return 0;
  const count = options.words;
  let bits = count * Math.log2(words.length);
  if (words.every(hasCase)) {
    if (options.passphraseCapitalize === 'one') bits += Math.log2(count);
    if (options.passphraseCapitalize === 'random') bits += count * Math.log2(3);
  }
  const d = options.passphraseNumbers;
  const s = options.passphraseSymbols;
  if (d > 0) bits += log2Choose(d + count - 1, d) + d * Math.log2(8);
  if (s > 0) bits += log2Choose(s + count - 1, s) + s * Math.log2(5);
  return bits;
}

export type Strength = 'weak' | 'fair' | 'strong' | 'veryStrong';
export const strengthLabel = (bits: number): Strength => (bits < 40 ? 'weak' : bits < 60 ? 'fair' : bits < 90 ? 'strong' : 'veryStrong');

// Usernames and aliases.

const SECOND_LEVELS = new Set(['co', 'com', 'org', 'net', 'gov', 'edu', 'ac', 'ne', 'or']);

/** The name label of a site's address, for aliases; empty for local hosts, IP addresses and ports. */
export function siteLabel(address: string): string {
  const trimmed = address.trim();
  if (trimmed === '') return '';
  let url: URL;
  try {
    url = new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`);
  } catch {
    return '';
  }
  const host = url.hostname.toLowerCase();
  if (url.port !== '' || host === 'localhost' || host.startsWith('[') || /^\d+(?:\.\d+){3}$/.test(host)) return '';
  const labels = host.replace(/^www\./, '').split('.').filter((label) => label !== '');
  let label: string;
  if (labels.length >= 3 && /^[a-z]{2}$/.test(labels[labels.length - 1]!) && SECOND_LEVELS.has(labels[labels.length - 2]!)) label = labels[labels.length - 3]!;
  else label = labels.length >= 2 ? labels[labels.length - 2]! : (labels[0] ?? '');
  return label.replace(/[^a-z0-9]/g, '').slice(0, 20);
}

export type UsernameOptions = Pick<
  PasswordGeneratorOptions,
  'usernameKind' | 'usernameWords' | 'usernameSeparator' | 'usernameCapitalize' | 'usernameNumber' | 'usernameSymbol' | 'aliasStyle' | 'aliasEmail' | 'aliasDomain' | 'aliasUseSite' | 'aliasRandom'
>;

function plusAddress(email: string): { local: string; domain: string } | null {
  const text = email.trim();
  if (text.length > MAX_ADDRESS || /\s/.test(text)) return null;
  const parts = text.split('@');
  if (parts.length !== 2 || parts[0] === '' || parts[1] === '') return null;
  const local = parts[0]!.replace(/\+.*$/, '');
  const domain = parts[1]!;
  if (local === '' || !domain.includes('.') || domain.startsWith('.') || domain.endsWith('.')) return null;
  return { local, domain };
}

function catchAllDomain(text: string): string | null {
  const domain = text.trim().replace(/^https?:\/\//i, '').replace(/^@/, '').replace(/[/?#].*$/, '').toLowerCase();
  if (domain === '' || domain.length > MAX_ADDRESS || /\s|@/.test(domain) || !domain.includes('.') || domain.startsWith('.') || domain.endsWith('.')) return null;
  return domain;
}

/** An e-mail alias for a site, or empty when the user's address or domain is missing or not valid. */
export function generateAlias(options: UsernameOptions, words: readonly string[], siteHint: string, random: RandomSource = secureRandom): string {
  let base = options.aliasUseSite ? siteLabel(siteHint) : '';
  if (base === '') base = words.length > 0 ? pick(words, random).toLowerCase() : '';
  if (base === '') return '';
  if (options.aliasRandom) base += `.${Array.from({ length: 4 }, () => pick(TAG_CHARS, random)).join('')}`;
  return aliasAddress(options, base);
}

/** `local` turned into an address of the user's plus-address or catch-all domain; empty when neither is valid. */
export function aliasAddress(options: Pick<UsernameOptions, 'aliasStyle' | 'aliasEmail' | 'aliasDomain'>, local: string): string {
  if (options.aliasStyle === 'plus') {
    const address = plusAddress(options.aliasEmail);
    return address ? `${address.local}+${local}@${address.domain}` : '';
  }
  const domain = catchAllDomain(options.aliasDomain);
  return domain ? `${local}@${domain}` : '';
}

export function generateUsername(options: UsernameOptions, words: readonly string[], siteHint: string, random: RandomSource = secureRandom): string {
  if (options.usernameKind === 'alias') return generateAlias(options, words, siteHint, random);
  if (words.length === 0) return '';
  const count = Math.min(4, Math.max(1, Math.round(options.usernameWords)));
  const chosen = Array.from({ length: count }, () => {
    const word = pick(words, random);
    return options.usernameCapitalize ? capitalFirst(word) : word;
  });
  let name = chosen.join(options.usernameSeparator);
  if (options.usernameNumber) name += String(100 + uniformIndex(900, random));
  if (options.usernameSymbol) name += pick(SYMBOLS, random);
  return name;
}
