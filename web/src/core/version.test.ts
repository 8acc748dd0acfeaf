import { describe, expect, it } from 'vitest';
import { compareVersions } from './version';

describe('compareVersions', () => {
  it.each([
    ['1.2.3', '1.2.3', 0],
    ['1.2', '1.2.0', 0],
    ['1.10.0', '1.9.9', 1],
    ['0.811.1', '0.974.1', -1],
    ['1.x.5', '1.0.5', 0],
    ['', '0', 0],
    ['2', '10', -1],
  ] as const)('%s vs %s gives %i', (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });
});

describe('served version file', () => {
  it('matches the version the front end reports', async () => {
    const { readFileSync } = await import('node:fs');
    const { resolve } = await import('node:path');
    const { appVersion } = await import('./version');
    const served = JSON.parse(readFileSync(resolve(process.cwd(), 'public/version.json'), 'utf8')) as { version: string };
    expect(served).toEqual({ version: appVersion });
  });
});
