// @vitest-environment node
import { mnemonicToSeedSync } from '@scure/bip39';
import { describe, expect, it } from 'vitest';
import { bytesToHex, hexToBytes } from './encoding';
import {
  BIP39_WORDS,
  bip39WordlistLangForLocale,
  cachedBip39Wordlist,
  entropyToPhrase,
  generatePhrase,
  isValidPhrase,
  loadBip39Wordlist,
  phraseToEntropy,
  phraseToSeed,
} from './phrase';

const ABOUT = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';

// The published BIP-39 English vectors (passphrase "TREZOR").
const VECTORS: [string, string, string][] = [
  [
    '00000000000000000000000000000000',
    ABOUT,
    'c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2cf141630c7a3c4ab7c81b2f001698e7463b04',
  ],
  [
    '7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f',
    'legal winner thank year wave sausage worth useful legal winner thank yellow',
    '2e8905819b8723fe2c1d161860e5ee1830318dbf49a83bd451cfb8440c28bd6fa457fe1296106559a3c80937a1c1069be3a3a5bd381ee6260e8d9739fce1f607',
  ],
  [
    'ffffffffffffffffffffffffffffffff',
    'zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong',
    'ac27495480225222079d7be181583751e86f571027b0497b5b5d11218e0a8a13332572917f0f8e5a589620c6f15b11c61dee327651a14c34e18231052e48c069',
  ],
  [
    '9e885d952ad362caeb4efe34a8e91bd2',
    'ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic',
    '274ddc525802f7c828d8ef7ddbcdc5304e87ac3535913611fbbfa986d0c9e5476c91689f9c8a54fd55bd38606aa6a8595ad213d4c9c9f9aca3fb217069a41028',
  ],
  [
    '0000000000000000000000000000000000000000000000000000000000000000',
    'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art',
    'bda85446c68413707090a52022edd26a1c9462295029f2e60cd7c4f2bbd3097170af7a4d73245cafa9c3cca8d561a7c3de6f5d4a10be8ed2a5e608d68f92fcc8',
  ],
  [
    'f585c11aec520db57dd353c69554b21a89b20fb0650966fa0a9d6f74fd989d8f',
    'void come effort suffer camp survey warrior heavy shoot primary clutch crush open amazing screen patrol group space point ten exist slush involve unfold',
    '01f5bced59dec48e362f2c45b5de68b9fd6c92c6634f44d6d40aab69056506f0e35524a518034ddc1192e1dacd32c1ed3eaa3c3b131c88ed8e7e54c49a5d0998',
  ],
];

describe('recovery phrases', () => {
  it.each(VECTORS)('entropy %s is the phrase of the published vector, both ways', (entropy, phrase, seed) => {
    expect(entropyToPhrase(hexToBytes(entropy))).toBe(phrase);
    expect(bytesToHex(phraseToEntropy(phrase))).toBe(entropy);
    expect(isValidPhrase(phrase)).toBe(true);
    expect(bytesToHex(mnemonicToSeedSync(phrase, 'TREZOR'))).toBe(seed);
  });

  it('derives the seed with the empty passphrase, from the canonical form', () => {
    const seed = '5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc19a5ac40b389cd370d086206dec8aa6c43daea6690f20ad3d8d48b2d2ce9e38e4';
    expect(bytesToHex(phraseToSeed(ABOUT))).toBe(seed);
    const messy = `  ${ABOUT.toUpperCase().replace('ABOUT', 'About')}\n`;
    expect(isValidPhrase(messy)).toBe(true);
    expect(bytesToHex(phraseToSeed(messy))).toBe(seed);
  });

  it.each([
    ['a broken checksum', ABOUT.replace(/about$/, 'abandon')],
    ['a word outside the list', ABOUT.replace(/about$/, 'aboutt')],
    ['eleven words', ABOUT.split(' ').slice(1).join(' ')],
    ['a doubled blank', ABOUT.replace(' ', '  ')],
    ['a Spanish phrase', 'ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco ábaco abierto'],
    ['empty text', ''],
  ])('refuses %s', (_, phrase) => {
    expect(isValidPhrase(phrase)).toBe(false);
    expect(() => phraseToEntropy(phrase)).toThrow();
  });

  it.each([
    [undefined, 12, 16],
    [12, 12, 16],
    [24, 24, 32],
    [18, 12, 16],
  ])('generatePhrase(%s) gives %i words carrying %i bytes', (words, count, bytes) => {
    const phrase = generatePhrase(words);
    expect(phrase.split(' ')).toHaveLength(count);
    expect(isValidPhrase(phrase)).toBe(true);
    expect(phraseToEntropy(phrase)).toHaveLength(bytes);
    expect(generatePhrase(words)).not.toBe(phrase);
  });
});

describe('word lists', () => {
  it('publishes the English list and loads the others on demand, once', async () => {
    expect(BIP39_WORDS).toHaveLength(2048);
    expect(BIP39_WORDS[0]).toBe('abandon');
    expect(BIP39_WORDS[2047]).toBe('zoo');
    expect(cachedBip39Wordlist('fr')).toBeNull();
    const french = await loadBip39Wordlist('fr');
    expect(french).toHaveLength(2048);
    expect(french[0]).toBe('abaisser');
    expect(cachedBip39Wordlist('fr')).toBe(french);
    expect(await loadBip39Wordlist('fr')).toBe(french);
    expect(await loadBip39Wordlist('tlh')).toBe(BIP39_WORDS);
  });

  it.each([
    ['zh-TW', 'zh-TW'],
    ['zh-hk', 'zh-TW'],
    ['zh-Hant-MO', 'zh-TW'],
    ['zh', 'zh-CN'],
    ['zh-CN', 'zh-CN'],
    ['zh-Hans-SG', 'zh-CN'],
    ['zh-SG', null],
    ['pt-BR', 'pt'],
    ['cs', 'cs'],
    ['ja-JP', 'ja'],
    ['de-DE', null],
    ['', null],
  ])('locale %j uses the %j list', (locale, lang) => {
    expect(bip39WordlistLangForLocale(locale)).toBe(lang);
  });
});
