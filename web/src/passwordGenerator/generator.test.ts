import { describe, expect, it } from 'vitest';
import { DIGITS, LOWER, SYMBOLS, generateSecret, generateUsername, passphraseEntropyBits, passwordEntropyBits, siteLabel, strengthLabel, uniformIndex } from './generator';
import { defaultPasswordOptions, type PasswordGeneratorOptions } from './options';
import { seededWords as seeded } from '../testing/seededRandom';

// mulberry32: a small seeded source so that every case is repeatable.
const options = (change: Partial<PasswordGeneratorOptions>): PasswordGeneratorOptions => ({ ...defaultPasswordOptions(), ...change });
const WORDS = ['apple', 'river', 'stone', 'cloud', 'tiger', 'maple', 'orbit', 'lemon'];

describe('the generator', () => {
  it('draws uniformly: rejected values are drawn again and a chi-square test passes', () => {
    // With n = 3 the last 2^32 mod 3 = 1 value (0xffffffff) would bias the modulo.
    const values = [0xffffffff, 7];
    expect(uniformIndex(3, () => values.shift()!)).toBe(1);
    const n = 10;
    const draws = 100_000;
    const counts = new Array<number>(n).fill(0);
    for (let index = 0; index < draws; index += 1) counts[uniformIndex(n)]! += 1;
    const expected = draws / n;
    const chiSquare = counts.reduce((sum, count) => sum + (count - expected) ** 2 / expected, 0);
    // 9 degrees of freedom: 27.88 is the 0.999 quantile.
    expect(chiSquare).toBeLessThan(27.88);
  });

  it.each([
    ['digits and symbols are never dropped', options({ length: 8, exactNumbers: 9, exactSymbols: 9 }), 18, { digits: 9, symbols: 9 }],
    ['no letter alphabet falls back to lower case', options({ length: 30, lowercase: false, uppercase: false, numbers: false, symbols: false }), 30, { digits: 0, symbols: 0 }],
    ['switched-off digits give none', options({ length: 12, numbers: false, exactNumbers: 5, exactSymbols: 2 }), 12, { digits: 0, symbols: 2 }],
  ])('password: %s', (_name, settings, length, expected) => {
    const password = generateSecret(settings, [], seeded(1));
    expect(password).toHaveLength(length);
    expect([...password].filter((char) => DIGITS.includes(char))).toHaveLength(expected.digits);
    expect([...password].filter((char) => SYMBOLS.includes(char))).toHaveLength(expected.symbols);
    if (!settings.lowercase && !settings.uppercase) expect([...password].every((char) => LOWER.includes(char))).toBe(true);
  });

  it('builds passphrases with their capitals, digits and symbols', () => {
    const phrase = generateSecret(options({ mode: 'passphrase', words: 4, separator: '.', passphraseCapitalize: 'upper', passphraseNumbers: 3, passphraseSymbols: 2 }), WORDS, seeded(2));
    const parts = phrase.split('.');
    expect(parts).toHaveLength(4);
    for (const part of parts) expect(part).toMatch(/^[A-Z]+[2-9]*[!@#$*]*$/);
    expect(phrase.replace(/[^2-9]/g, '')).toHaveLength(3);
    expect(phrase.replace(/[^!@#$*]/g, '')).toHaveLength(2);
    const one = generateSecret(options({ mode: 'passphrase', words: 5, passphraseCapitalize: 'one', passphraseNumbers: 0 }), WORDS, seeded(3));
    expect(one.split('-').filter((word) => /^[A-Z]/.test(word))).toHaveLength(1);
  });

  it('reckons entropy, with no capital bits for a list without letter case', () => {
    expect(passwordEntropyBits(options({ length: 8, lowercase: false, uppercase: false, numbers: false, symbols: false }))).toBeCloseTo(8 * Math.log2(23), 6);
    const caseless = ['一', '二', '三', '四'];
    const settings = options({ mode: 'passphrase', words: 5, passphraseCapitalize: 'random', passphraseNumbers: 0, passphraseSymbols: 0 });
    expect(passphraseEntropyBits(settings, caseless)).toBeCloseTo(10, 6);
    expect(passphraseEntropyBits(settings, WORDS)).toBeCloseTo(15 + 5 * Math.log2(3), 6);
    // One digit over five words: C(5, 1) places and 8 digits.
    expect(passphraseEntropyBits({ ...settings, passphraseCapitalize: 'none', passphraseNumbers: 1 }, WORDS)).toBeCloseTo(15 + Math.log2(5) + 3, 6);
    expect([39.9, 40, 60, 90].map(strengthLabel)).toEqual(['weak', 'fair', 'strong', 'veryStrong']);
  });

  it.each([
    ['https://www.example.com/login', 'example'],
    ['shop.bbc.co.uk', 'bbc'],
    ['accounts.example.com', 'example'],
    ['http://127.0.0.1/', ''],
    ['localhost', ''],
    ['example.com:8443', ''],
    ['my-site.org', 'mysite'],
  ])('site label of %s is %j', (address, label) => {
    expect(siteLabel(address)).toBe(label);
  });

  it('makes usernames and aliases', () => {
    const base = options({ usernameKind: 'words', usernameWords: 2, usernameSeparator: '_', usernameCapitalize: true, usernameNumber: true, usernameSymbol: true });
    expect(generateUsername(base, WORDS, '', seeded(4))).toMatch(/^[A-Z][a-z]+_[A-Z][a-z]+[1-9]\d\d[!@#$*]$/);
    const plus = options({ usernameKind: 'alias', aliasStyle: 'plus', aliasEmail: 'ada+old@mail.example' });
    expect(generateUsername(plus, WORDS, 'https://shop.bbc.co.uk', seeded(5))).toBe('ada+bbc@mail.example');
    const fromIp = generateUsername(plus, WORDS, 'http://10.0.0.1', seeded(5));
    expect(WORDS.map((word) => `ada+${word}@mail.example`)).toContain(fromIp);
    expect(generateUsername({ ...plus, aliasRandom: true }, WORDS, 'example.com', seeded(6))).toMatch(/^ada\+example\.[a-z2-9]{4}@mail\.example$/);
    const catchAll = options({ usernameKind: 'alias', aliasStyle: 'catchall', aliasDomain: 'https://Mine.Example/path' });
    expect(generateUsername(catchAll, WORDS, 'example.com', seeded(7))).toBe('example@mine.example');
    for (const aliasEmail of ['', 'no-at.example', '@x.example', 'a@nodot', 'a b@x.example', 'a@.x.example']) expect(generateUsername({ ...plus, aliasEmail }, WORDS, 'example.com'), aliasEmail).toBe('');
  });
});
