import { describe, expect, it } from 'vitest';
import { bytesToBase64 } from '../crypto/encoding';
import { encryptJson } from '../crypto/seal';
import { burnFontFamily, clockText, openBurnText, parseBurnFragment, sanitizeBurnPayload } from './burnView';

const KEY = 'ab'.repeat(32);

describe('reading a burn link', () => {
  it.each([
    { hash: `#id=n1&k=${KEY}`, id: 'n1', key: KEY },
    { hash: `#id=n1&k=${KEY.toUpperCase()}`, id: 'n1', key: KEY.toUpperCase() },
    { hash: `#id=n1&k=${KEY.slice(1)}`, id: 'n1', key: null },
    { hash: `#id=n1&k=${KEY}0`, id: 'n1', key: null },
    { hash: `#id=n1&k=${KEY.slice(2)}zz`, id: 'n1', key: null },
    { hash: `#k=${KEY}`, id: null, key: KEY },
    { hash: '', id: null, key: null },
  ])('reads $hash', ({ hash, id, key }) => {
    expect(parseBurnFragment(hash)).toEqual({ id, key });
  });

  const sealedText = (value: unknown, key = KEY) => {
    const sealed = encryptJson(value, Uint8Array.from(key.match(/../g)!.map((pair) => Number.parseInt(pair, 16))));
    return bytesToBase64(new Uint8Array([...sealed.nonce, ...sealed.ciphertext]));
  };

  it('opens only a JSON object sealed under the link\'s key', () => {
    expect(openBurnText(sealedText({ title: 'T' }), KEY)).toEqual({ title: 'T' });
    expect(openBurnText(sealedText({ title: 'T' }), 'cd'.repeat(32))).toBeNull();
    expect(openBurnText(sealedText(['not', 'an', 'object']), KEY)).toBeNull();
    expect(openBurnText(sealedText('text'), KEY)).toBeNull();
    expect(openBurnText('not base64!', KEY)).toBeNull();
    expect(openBurnText(bytesToBase64(new Uint8Array(24)), KEY)).toBeNull();
  });

  it('takes only what it knows from a payload, and defaults the rest', () => {
    const shown = sanitizeBurnPayload({
      title: 7,
      body: ['x'],
      fields: [{ label: 'User', value: 'ana', mono: 'yes' }, { label: 'Key', value: 'k', mono: true }, { label: 1, value: 'x' }, null, 'text'],
      spacing: 'huge',
      color: 'url(x)',
      nestedNumbers: 'roman',
      checkedTaskStyle: 'blink',
      readSeconds: 45,
      font: 'comic',
      fontName: '"Evil"</style><x>\u0007 Font\\',
    });
    expect(shown).toEqual({
      title: '',
      body: '',
      fields: [{ label: 'User', value: 'ana', mono: false }, { label: 'Key', value: 'k', mono: true }],
      spacing: 'compact',
      color: null,
      font: { family: 'sans', name: 'Evil/stylex Font' },
      nestedNumbers: 'flat',
      checkedTaskStyle: 'fade-strike',
      seconds: 120,
    });
  });

  it.each([
    { payload: { readSeconds: 3600, spacing: 'normal', color: 'teal', font: 'mono' }, seconds: 3600, family: 'var(--zq-font-mono)' },
    { payload: { readSeconds: '300', font: 'serif', fontName: 'Literata' }, seconds: 120, family: '"Literata", var(--zq-font-reading)' },
    { payload: { readSeconds: 120.5 }, seconds: 120, family: null },
  ])('reads the reading time and font of $payload', ({ payload, seconds, family }) => {
    const shown = sanitizeBurnPayload(payload);
    expect(shown.seconds).toBe(seconds);
    const css = burnFontFamily(shown.font);
    if (family === null) expect(css).toBeNull();
    else expect(css).toBe(`${family}, "Apple Color Emoji", "Segoe UI Emoji", "Segoe UI Symbol", "Noto Color Emoji"`);
  });

  it.each([
    [120, '2:00'],
    [119, '1:59'],
    [61, '1:01'],
    [9, '0:09'],
    [3600, '60:00'],
    [0, '0:00'],
  ])('shows %i seconds as %s', (seconds, text) => {
    expect(clockText(seconds)).toBe(text);
  });
});
