import { describe, expect, it } from 'vitest';
import { keepCurrentKind, orphanedReferences, planTrash, rowClick } from './listSelection';
import { item } from './testItems';

const displayed = ['a', 'b', 'c', 'd', 'e'];
const set = (...ids: string[]) => new Set(ids);

describe('row clicks', () => {
  it.each([
    ['a plain click opens', { id: 'c', shift: false, toggleKey: false }, set(), null, { kind: 'open', id: 'c' }],
    ['Ctrl toggles into selection', { id: 'c', shift: false, toggleKey: true }, set(), null, { kind: 'select', selected: set('c'), anchor: 'c' }],
    ['any click while selecting toggles', { id: 'a', shift: false, toggleKey: false }, set('a', 'c'), 'c', { kind: 'select', selected: set('c'), anchor: 'a' }],
    ['Shift selects the range in display order', { id: 'e', shift: true, toggleKey: false }, set('b'), 'b', { kind: 'select', selected: set('b', 'c', 'd', 'e'), anchor: 'e' }],
    ['Shift upwards includes both ends', { id: 'a', shift: true, toggleKey: false }, set('c'), 'c', { kind: 'select', selected: set('a', 'b', 'c'), anchor: 'a' }],
    ['Shift outside selecting opens the row', { id: 'd', shift: true, toggleKey: false }, set(), null, { kind: 'open', id: 'd' }],
    ['Shift with nothing clicked before toggles just that row', { id: 'd', shift: true, toggleKey: false }, set('a'), null, { kind: 'select', selected: set('a', 'd'), anchor: 'd' }],
    ['Shift from a row no longer shown toggles', { id: 'd', shift: true, toggleKey: false }, set('gone'), 'gone', { kind: 'select', selected: set('gone', 'd'), anchor: 'd' }],
  ] as const)('%s', (_name, facts, selected, anchor, expected) => {
    expect(rowClick(facts, selected, anchor, displayed)).toEqual(expected);
  });
});

describe('selection upkeep and plans', () => {
  it('keeps only items of the current kind when the items change', () => {
    const items = [item({ id: 'live' }), item({ id: 'binned', trashed: 1 }), item({ id: 'gone', deleted: 1 })];
    expect(keepCurrentKind(set('live', 'binned', 'gone', 'missing'), items, false)).toEqual(set('live'));
    expect(keepCurrentKind(set('live', 'binned', 'gone'), items, true)).toEqual(set('binned'));
  });

  it('skips and counts locked items when trashing', () => {
    const items = [item({ id: 'one' }), item({ id: 'locked', locked: 1 }), item({ id: 'two' })];
    expect(planTrash(items)).toEqual({ ids: ['one', 'two'], skipped: 1 });
  });

  it('finds pictures and attachments that only deleted items referenced', () => {
    const shared = '11111111-1111-4111-8111-111111111111';
    const own = '22222222-2222-4222-8222-222222222222';
    const deleted = [`![p](zq:img/${shared}) [f|1|text/plain](zq:file/${own.toUpperCase()})`];
    const remaining = [item({ body: `again zq:img/${shared}` }), item({ body: `zq:file/${own}`, deleted: 1 })];
    expect(orphanedReferences(deleted, remaining)).toEqual([own]);
  });
});
