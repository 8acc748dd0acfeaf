import {
  entropyToMnemonic,
  generateMnemonic,
  mnemonicToEntropy,
  mnemonicToSeedSync,
  validateMnemonic,
} from '@scure/bip39';
import { wordlist as english } from '@scure/bip39/wordlists/english.js';

/** The standard BIP-39 English list: the only list recovery phrases are written in. */
export const BIP39_WORDS: readonly string[] = english;

export const BIP39_WORDLIST_LANGS = ['en', 'es', 'fr', 'it', 'pt', 'cs', 'ja', 'ko', 'zh-CN', 'zh-TW'] as const;
export type Bip39WordlistLang = (typeof BIP39_WORDLIST_LANGS)[number];

export const BIP39_WORDLIST_LABELS: Readonly<Record<Bip39WordlistLang, string>> = {
  en: 'English',
  es: 'Español',
  fr: 'Français',
  it: 'Italiano',
  pt: 'Português',
  cs: 'Čeština',
  ja: '日本語',
  ko: '한국어',
  'zh-CN': '简体中文',
  'zh-TW': '繁體中文',
};

/** Trimmed and lowercased; every operation on a phrase starts from this form. */
export function canonicalPhrase(text: string): string {
  return text.trim().toLowerCase();
}

/** For phrases typed into a form or read from a link: also collapses runs of white space. */
export function collapsePhrase(text: string): string {
  return canonicalPhrase(text).replace(/\s+/g, ' ');
}

/** 24 words give 256 bits of entropy; any other count gives the 12-word, 128-bit phrase. */
export function generatePhrase(words = 12): string {
  return generateMnemonic(english, words === 24 ? 256 : 128);
}

export function isValidPhrase(text: string): boolean {
  if (typeof text !== 'string') return false;
  try {
    return validateMnemonic(canonicalPhrase(text), english);
  } catch {
    return false;
  }
}

export function phraseToEntropy(text: string): Uint8Array {
  return mnemonicToEntropy(canonicalPhrase(text), english);
}

export function entropyToPhrase(entropy: Uint8Array): string {
  return entropyToMnemonic(entropy, english);
}

/** BIP-39 seed with the empty passphrase: 2048 rounds of PBKDF2-SHA512, so compute it once per sign-in. */
export function phraseToSeed(text: string): Uint8Array {
  return mnemonicToSeedSync(canonicalPhrase(text), '');
}

type WordlistModule = { wordlist: string[] };

// Each list is its own chunk: the password generator's passphrase mode is the only reader and
// most sessions never open it.
const wordlistLoaders: Record<Exclude<Bip39WordlistLang, 'en'>, () => Promise<WordlistModule>> = {
  es: () => import('@scure/bip39/wordlists/spanish.js'),
  fr: () => import('@scure/bip39/wordlists/french.js'),
  it: () => import('@scure/bip39/wordlists/italian.js'),
  pt: () => import('@scure/bip39/wordlists/portuguese.js'),
  cs: () => import('@scure/bip39/wordlists/czech.js'),
  ja: () => import('@scure/bip39/wordlists/japanese.js'),
  ko: () => import('@scure/bip39/wordlists/korean.js'),
  'zh-CN': () => import('@scure/bip39/wordlists/simplified-chinese.js'),
  'zh-TW': () => import('@scure/bip39/wordlists/traditional-chinese.js'),
};

const loadedWordlists = new Map<Bip39WordlistLang, readonly string[]>([['en', english]]);

function knownLang(lang: string): Bip39WordlistLang {
  return (BIP39_WORDLIST_LANGS as readonly string[]).includes(lang) ? (lang as Bip39WordlistLang) : 'en';
}

/** An unknown language gives English. */
export async function loadBip39Wordlist(lang: string): Promise<readonly string[]> {
  const code = knownLang(lang);
  const cached = loadedWordlists.get(code);
  if (cached) return cached;
  const { wordlist } = await wordlistLoaders[code as Exclude<Bip39WordlistLang, 'en'>]();
  loadedWordlists.set(code, wordlist);
  return wordlist;
}

export function cachedBip39Wordlist(lang: string): readonly string[] | null {
  return loadedWordlists.get(knownLang(lang)) ?? null;
}

export function bip39WordlistLangForLocale(locale: string): Bip39WordlistLang | null {
  const lower = locale.trim().toLowerCase();
  if (lower === 'zh-tw' || lower === 'zh-hk' || lower.startsWith('zh-hant')) return 'zh-TW';
  if (lower === 'zh-cn' || lower === 'zh' || lower.startsWith('zh-hans')) return 'zh-CN';
  const base = lower.split('-')[0] ?? '';
  return base !== 'zh' && (BIP39_WORDLIST_LANGS as readonly string[]).includes(base)
    ? (base as Bip39WordlistLang)
    : null;
}
