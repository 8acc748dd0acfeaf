import { describe, expect, it } from 'vitest';
import { item } from '../notesView/testItems';
import { buildLinkIndex, incomingOf, outgoingOf } from './linkIndex';

describe('buildLinkIndex', () => {
  it('follows bodies as they change, whether the record is replaced or edited in place', () => {
    const plan = item({ id: 'plan', title: 'Plan', body: '' });
    const diary = item({ id: 'diary', title: 'Diary', body: 'see [[Plan]] and [[Someday]]' });
    const first = buildLinkIndex([plan, diary]);
    expect([...outgoingOf(first, 'diary')]).toEqual(['plan']);
    expect([...(first.unresolved.get('diary')?.values() ?? [])]).toEqual(['Someday']);

    // A saved note arrives as a new record.
    const saved = { ...diary, body: 'only [[Diary]] itself and [[Someday]]' };
    const second = buildLinkIndex([plan, saved]);
    expect(incomingOf(second, 'plan').size).toBe(0);

    // A record whose body was changed in place is read again, not answered from before.
    diary.body = 'back to [[Plan]]';
    const third = buildLinkIndex([plan, diary]);
    expect([...incomingOf(third, 'plan')]).toEqual(['diary']);
    expect(third.unresolved.has('diary')).toBe(false);
  });

  it('reads a canvas through its cards, not as Markdown', () => {
    const plan = item({ id: 'plan', title: 'Plan', body: '' });
    const board = item({
      id: 'board', type: 'canvas', title: 'Board',
      body: JSON.stringify({ v: 1, kind: 'board', nodes: [{ id: 'e', type: 'embed', position: { x: 0, y: 0 }, data: { noteTitle: 'Plan' } }], edges: [] }),
    });
    expect([...incomingOf(buildLinkIndex([plan, board]), 'plan')]).toEqual(['board']);
  });
});
