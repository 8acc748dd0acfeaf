// The password generator's stored options, read back within their bounds so that a value written by
// another version can never make the generator produce something weaker or fail.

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
  passphraseLanguage: string;
  usernameKind: string;
  usernameWords: number;
  usernameSeparator: string;
  usernameCapitalize: boolean;
  usernameNumber: boolean;
  usernameSymbol: boolean;
  aliasStyle: string;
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

const BOUNDS: Partial<Record<keyof PasswordGeneratorOptions, readonly [number, number]>> = {
  length: [8, 128],
  exactNumbers: [0, 9],
  exactSymbols: [0, 9],
  words: [3, 20],
  passphraseNumbers: [0, 9],
  passphraseSymbols: [0, 9],
  usernameWords: [1, 9],
};
const CHOICES: Partial<Record<keyof PasswordGeneratorOptions, readonly string[]>> = {
  mode: ['password', 'passphrase'],
  separator: ['-', '.', '_', ' '],
  passphraseCapitalize: ['none', 'random', 'one', 'all', 'upper'],
};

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
      const bounds = BOUNDS[key];
      if (typeof given === 'number' && Number.isFinite(given) && bounds) {
        target[key] = Math.min(bounds[1], Math.max(bounds[0], Math.round(given)));
      }
    } else if (typeof given === 'string') {
      const choices = CHOICES[key];
      if (!choices || choices.includes(given)) target[key] = given;
    }
  }
  return out;
}
