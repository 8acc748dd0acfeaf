import { describe, expect, it } from 'vitest';
import { normalizePasswordOptions } from './options';

describe('password generator options', () => {
  it('clamps numbers into their bounds and refuses unknown choices', () => {
    const options = normalizePasswordOptions({ length: 4, words: 99.6, exactSymbols: -1, mode: 'pin', separator: '/', uppercase: 'yes', aliasEmail: 'me@example.com' });
    expect(options).toMatchObject({ length: 8, words: 20, exactSymbols: 0, mode: 'password', separator: '-', uppercase: true, aliasEmail: 'me@example.com' });
    expect(normalizePasswordOptions(null).length).toBe(20);
  });
});
