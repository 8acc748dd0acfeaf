import { beforeEach, describe, expect, it } from 'vitest';
import { readChoice, readClampedNumber, readFlag, readJson, readText, writeText } from './storage';

describe('stored values', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['12', 12],
    ['-5', 0],
    ['500', 100],
    ['2.5', 2.5],
    ['abc', null],
    ['', null],
    ['Infinity', null],
  ])('clamps the stored number %j into 0..100 as %j', (stored, expected) => {
    localStorage.setItem('k', stored);
    expect(readClampedNumber('k', 0, 100)).toBe(expected);
  });

  it('reads a missing number as absent', () => {
    expect(readClampedNumber('missing', 0, 10)).toBeNull();
  });

  it.each([
    ['10', 10],
    ['45', 60],
    ['x', 60],
    ['0', 0],
  ])('accepts only listed choices: %j reads as %j', (stored, expected) => {
    localStorage.setItem('c', stored);
    expect(readChoice('c', [0, 10, 20, 30, 60, 120, 300] as const, 60)).toBe(expected);
  });

  it('reads flags only from "1" and "0"', () => {
    localStorage.setItem('f', '1');
    expect(readFlag('f')).toBe(true);
    localStorage.setItem('f', '0');
    expect(readFlag('f')).toBe(false);
    localStorage.setItem('f', 'true');
    expect(readFlag('f')).toBeNull();
  });

  it('treats broken JSON and a throwing storage as absent', () => {
    localStorage.setItem('j', '{broken');
    expect(readJson('j')).toBeNull();
    const throwing = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
    } as unknown as Storage;
    expect(readText('j', throwing)).toBeNull();
    expect(writeText('j', 'v', throwing)).toBe(false);
  });
});
