// The support report as text, against a golden copy; the breadcrumbs carry the values it must not
// pass on whole (an address, a token-like hex run, a long text).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { breadcrumbValue, supportReport } from './supportReport';

const AT = Date.UTC(2026, 11, 15, 20, 30, 5);

describe('supportReport', () => {
  it('writes the golden report', () => {
    const text = supportReport({
      account: '3c4f9a' + '0'.repeat(54) + 'be77',
      device: 'Linux desktop',
      version: '1.4.2',
      filesInOwnStorage: true,
      mode: 'own storage (notes)',
      storage: { notesBytes: 120_000, filesBytes: 3_500_000, localBytes: 4_000_000, pendingGc: 2 },
      unsyncedNotes: 1,
      pendingUploads: 3,
      refusedUploads: 1,
      lastSync: AT,
      notBackedUp: [{ id: '7e57ab1e-0000-4000-8000-000000000001', reason: 'too-large', chars: 1_200_000 }],
      passes: [
        { at: AT, ms: 840, ok: true, up: 2, down: 5, failed: 0 },
        { at: AT - 60_000, ms: 1210, ok: false, up: 0, down: 0, failed: 1, halted: { reason: 'refused', unreached: 4 }, n: 3 },
      ],
      faults: [{ at: AT - 1500, step: 'file-up', status: 507, code: 'quota', ref: 'ab12cd34', n: 2 }],
      breadcrumbs: [
        { t: '2026-12-15T20:29:00.000Z', online: true, event: 'signin.ok', method: 'passkey', key: 'deadbeef0123456789abcdef' },
        { t: '2026-12-15T20:28:00.000Z', online: false, event: 'token.refresh', email: 'someone@example.net', note: 'x'.repeat(41), tries: 2 },
      ],
    });
    expect(text).toBe(readFileSync(join(__dirname, 'testdata/support-report.txt'), 'utf8'));
  });

  it.each([
    ['passkey', 'passkey'],
    ['someone@example.net', 'other'],
    ['', 'other'],
    ['a b', 'other'],
    ['deadbeef0123456789', 'deadbeef'],
    ['abcdefabcdef', 'abcdefabcdef'],
    ['id:0123456789abc', 'id:01234567'],
    [{ nested: true }, 'other'],
    [42, '42'],
  ])('a breadcrumb value %j reads %j', (value, shown) => {
    expect(breadcrumbValue(value)).toBe(shown);
  });
});
