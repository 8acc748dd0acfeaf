// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { bytesToHex } from './encoding';
import { generatePhrase, phraseToEntropy } from './phrase';
import { parseSignInCode, phraseSignInCode } from './transferCode';

const ABOUT = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const ZOO24 = `${'zoo '.repeat(23)}vote`;

describe('phrase transfer code', () => {
  it.each([
    [ABOUT, `ZQQR1-${'0'.repeat(32)}`],
    ['legal winner thank year wave sausage worth useful legal winner thank yellow', `ZQQR1-${'7F'.repeat(16)}`],
    [ZOO24, `ZQQR1-${'F'.repeat(64)}`],
  ])('writes %j as %j and reads it back', (phrase, code) => {
    expect(phraseSignInCode(phrase)).toBe(code);
    expect(parseSignInCode(code)).toBe(phrase);
  });

  it('carries a new 24-word phrase in 64 hex digits', () => {
    const phrase = generatePhrase(24);
    const code = phraseSignInCode(phrase);
    expect(code).toBe(`ZQQR1-${bytesToHex(phraseToEntropy(phrase)).toUpperCase()}`);
    expect(code).toHaveLength(6 + 64);
    expect(parseSignInCode(code)).toBe(phrase);
  });

  it.each([
    ['lowercase hex', `ZQQR1-${'7f'.repeat(16)}`],
    ['a lowercase prefix', `zqqr1-${'0'.repeat(32)}`],
    ['three groups', `ZQQR1-${'0'.repeat(24)}`],
    ['nine groups', `ZQQR1-${'0'.repeat(72)}`],
    ['a broken group', `ZQQR1-${'0'.repeat(30)}`],
    ['surrounding blanks', ` ZQQR1-${'0'.repeat(32)}`],
    ['another version', `ZQQR2-${'0'.repeat(32)}`],
    ['a bare phrase', ABOUT],
    ['empty text', ''],
  ])('refuses %s', (_, text) => {
    expect(parseSignInCode(text)).toBeNull();
  });
});

describe('phrase links', () => {
  const fragment = encodeURIComponent(`  ${ABOUT.toUpperCase().replace(/ /g, '   ')} `);

  it.each([
    [`https://app.example/#phrase=${fragment}`, ABOUT],
    [`http://localhost:5173/setup#phrase=${encodeURIComponent(ABOUT)}&x=1`, ABOUT],
    [`https://app.example/#phrase=${encodeURIComponent(ABOUT.replace(/about$/, 'abandon'))}`, null],
    [`https://app.example/?phrase=${encodeURIComponent(ABOUT)}`, null],
    [`ftp://app.example/#phrase=${encodeURIComponent(ABOUT)}`, null],
    [`javascript:alert(1)//#phrase=${encodeURIComponent(ABOUT)}`, null],
    ['not a link', null],
  ])('reads %s as %j', (link, phrase) => {
    expect(parseSignInCode(link)).toBe(phrase);
  });
});
