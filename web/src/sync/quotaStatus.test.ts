import { describe, expect, it } from 'vitest';
import { QUOTA_READ_EVERY_MS, quotaFactsOf, quotaRefreshSource, type QuotaRefreshFacts } from './quotaStatus';

const NOW = 10_000_000;
const quiet: QuotaRefreshFacts = { hasTick: true, pushed: 0, pulled: 0, quotaRefused: false, shown: false, now: NOW, lastServiceRead: NOW - 1_000 };

describe('the source of the quota view after a pass', () => {
  it.each<[string, Partial<QuotaRefreshFacts>, string]>([
    ['a tick and nothing sent', {}, 'tick'],
    ['a tick and notes sent', { pushed: 1 }, 'service'],
    ['a tick and a refusal', { quotaRefused: true }, 'service'],
    ['no tick, nothing moved, read recently', { hasTick: false, pulled: 0 }, 'none'],
    ['no tick, notes pulled', { hasTick: false, pulled: 4 }, 'service'],
    ['no tick, a quota state on screen', { hasTick: false, shown: true }, 'service'],
    ['no tick, the last read ten minutes old', { hasTick: false, lastServiceRead: NOW - QUOTA_READ_EVERY_MS - 1 }, 'service'],
  ])('%s: %s', (_name, change, source) => {
    expect(quotaRefreshSource({ ...quiet, ...change })).toBe(source);
  });

  it.each([
    [{ quota_exceeded_since: null, max_notes: 100 }, { exceededSince: null, maxNotes: 100 }],
    [[{ quota_exceeded_since: '2026-01-01T00:00:00Z', max_notes: 5 }], { exceededSince: '2026-01-01T00:00:00Z', maxNotes: 5 }],
    [{ quota_exceeded_since: 3, max_notes: 100 }, null],
    [{ quota_exceeded_since: null, max_notes: '100' }, null],
    [null, null],
  ])('reads %j as %j', (value, facts) => {
    expect(quotaFactsOf(value)).toEqual(facts);
  });
});
