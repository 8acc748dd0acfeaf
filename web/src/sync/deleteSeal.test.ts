import { describe, expect, test } from 'vitest';
import { deleteSealVerdict, makeDeleteSeal } from './deleteSeal';

const key = new Uint8Array(32).fill(7);
const otherKey = new Uint8Array(32).fill(8);
const account = 'a'.repeat(64);
const id = '0f5a1c7e-2b3d-4e5f-8a9b-0c1d2e3f4a5b';

describe('deletion seals', () => {
  const seal = makeDeleteSeal(key, account, id);
  test.each([
    ['a seal made for this row', seal, key, id, 'valid'],
    ['the same seal for an upper-case spelling of the id', seal, key, id.toUpperCase(), 'valid'],
    ['no seal', null, key, id, 'none'],
    ['an empty seal', '', key, id, 'none'],
    ['a seal moved to another row', seal, key, '11111111-2222-4333-8444-555555555555', 'bad'],
    ['a seal under another key', seal, otherKey, id, 'bad'],
    ['a seal of the wrong shape', seal.replace('==', 'AA'), key, id, 'bad'],
    ['a seal of the right shape that is not one', `${'A'.repeat(32)}.${'A'.repeat(22)}==`, key, id, 'bad'],
  ] as const)('%s', (_name, text, sealKey, rowId, verdict) => {
    expect(deleteSealVerdict(text, account, rowId, sealKey)).toBe(verdict);
  });

  test('the text has a 32-character nonce part and a 24-character tag part', () => {
    const [nonce, tag] = seal.split('.');
    expect([nonce!.length, tag!.length, tag!.endsWith('==')]).toEqual([32, 24, true]);
  });
});
