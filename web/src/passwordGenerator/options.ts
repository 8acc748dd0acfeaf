// The password generator's stored options, read back within their bounds so that a value written by
// another version can never make the generator produce something weaker or fail.
import { BIP39_WORDLIST_LANGS, type Bip39WordlistLang } from '../crypto/phrase';

export type PasswordMode = 'password' | 'passphrase';
export type PassphraseCapitalize = 'none' | 'random' | 'one' | 'all' | 'upper';

export interface PasswordGeneratorOptions {
  length: number;
  lowercase: boolean;
  uppercase: boolean;
  numbers: boolean;
  symbols: boolean;
  exactNumbers: number;
  exactSymbols: number;
  mode: PasswordMode;
  words: number;
  separator: string;
  capitalize: boolean;
  addNumber: boolean;
  addSymbol: boolean;
  passphraseCapitalize: PassphraseCapitalize;
  passphraseNumbers: number;
  passphraseSymbols: number;
  passphraseLanguage: 'auto' | Bip39WordlistLang;
  usernameKind: 'words' | 'alias';
  usernameWords: number;
  usernameSeparator: string;
  usernameCapitalize: boolean;
  usernameNumber: boolean;
  usernameSymbol: boolean;
  aliasStyle: 'plus' | 'catchall';
  aliasEmail: string;
  aliasDomain: string;
  aliasUseSite: boolean;
  aliasRandom: boolean;
}

export function defaultPasswordOptions(): PasswordGeneratorOptions {
  return {
    length: 20,
    lowercase: true,
    uppercase: true,
    numbers: true,
    symbols: true,
    exactNumbers: 1,
    exactSymbols: 1,
    mode: 'password',
    words: 5,
    separator: '-',
    capitalize: true,
    addNumber: true,
    addSymbol: false,
    passphraseCapitalize: 'one',
    passphraseNumbers: 1,
    passphraseSymbols: 0,
    passphraseLanguage: 'en',
    usernameKind: 'words',
    usernameWords: 2,
    usernameSeparator: '',
    usernameCapitalize: true,
    usernameNumber: true,
    usernameSymbol: false,
    aliasStyle: 'plus',
    aliasEmail: '',
    aliasDomain: '',
    aliasUseSite: true,
    aliasRandom: false,
  };
}

// Whole numbers outside their range, and texts outside their choices, keep the default: a stored
// length of 7 reads 20, not 8.
const RANGES: Partial<Record<keyof PasswordGeneratorOptions, readonly [number, number]>> = {
  length: [8, 128],
  exactNumbers: [0, 9],
  exactSymbols: [0, 9],
  words: [3, 20],
  passphraseNumbers: [0, 9],
  passphraseSymbols: [0, 9],
  usernameWords: [1, 4],
};
const CHOICES: Partial<Record<keyof PasswordGeneratorOptions, readonly string[]>> = {
  mode: ['password', 'passphrase'],
  separator: ['-', '.', '_', ' '],
  passphraseCapitalize: ['none', 'random', 'one', 'all', 'upper'],
  passphraseLanguage: ['auto', ...BIP39_WORDLIST_LANGS],
  usernameKind: ['words', 'alias'],
  usernameSeparator: ['-', '_', '.', ' ', ''],
  aliasStyle: ['plus', 'catchall'],
};
const FREE_TEXT_MAX = 254;

/** Stored generator settings read back with defaults; never fails. */
export function normalizePasswordOptions(value: unknown): PasswordGeneratorOptions {
  const out = defaultPasswordOptions();
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return out;
  const input = value as Record<string, unknown>;
  const target = out as unknown as Record<string, unknown>;
  for (const key of Object.keys(out) as (keyof PasswordGeneratorOptions)[]) {
    const given = input[key];
    const fallback = target[key];
    if (typeof fallback === 'boolean') {
      if (typeof given === 'boolean') target[key] = given;
    } else if (typeof fallback === 'number') {
      const range = RANGES[key];
      if (range && typeof given === 'number' && Number.isInteger(given) && given >= range[0] && given <= range[1]) target[key] = given;
    } else if (typeof given === 'string') {
      const choices = CHOICES[key];
      if (!choices) target[key] = given.trim().slice(0, FREE_TEXT_MAX);
      else if (choices.includes(given)) target[key] = given;
    }
  }
  // The passphrase's three detailed settings and the older switches follow each other: a detailed
  // setting that is stored sets its switch, a missing one is derived from the switch.
  if (typeof input.passphraseCapitalize === 'string' && out.passphraseCapitalize === input.passphraseCapitalize) out.capitalize = out.passphraseCapitalize !== 'none';
  else out.passphraseCapitalize = out.capitalize ? 'one' : 'none';
  if (out.passphraseNumbers === input.passphraseNumbers) out.addNumber = out.passphraseNumbers > 0;
  else out.passphraseNumbers = out.addNumber ? 1 : 0;
  if (out.passphraseSymbols === input.passphraseSymbols) out.addSymbol = out.passphraseSymbols > 0;
  else out.passphraseSymbols = out.addSymbol ? 1 : 0;
  return out;
}
