import { describe, expect, it } from 'vitest';
import i18n from '../i18n';
import { activityRows } from './activityRows';
import type { BridgeLogEntry } from './bridgeStore';

const folders = [
  { id: 'f-agent', name: 'Agent', parentId: null, order: 1 },
  { id: 'f-sub', name: 'Sub', parentId: 'f-agent', order: 1 },
];
const titles: Record<string, string> = { n1: 'Plan', n2: '  ' };
const english = i18n.getFixedT('en');
const entry = (method: string, ids: string[], count?: number): BridgeLogEntry => ({ at: '2026-02-01T10:00:00.000Z', method, ids, outcome: 'ok', client: 'cli', ...(count === undefined ? {} : { count }) });

describe('activityRows', () => {
  it.each([
    ['a created note by its title', entry('notes.create', ['n1']), 'save', 'Plan'],
    ['an untitled note', entry('notes.edit', ['n2']), 'edit', 'Untitled'],
    ['a folder by its path', entry('folders.create', ['f-sub']), 'folders create', 'Agent/Sub'],
    ['an unknown id by its start', entry('notes.trash', ['0123456789abcdef']), 'rm', '01234567'],
    ['several ids as a count', entry('notes.move', ['n1', 'n2', 'x']), 'mv', '3 notes'],
    ['a read by its count', entry('notes.list', [], 12), 'ls', '12 notes'],
    ['a picture read', entry('notes.readImage', ['n1']), 'image', 'Plan'],
  ])('shows %s', (_name, logged, verb, subject) => {
    expect(activityRows([logged], folders, (id) => titles[id], english)).toEqual([expect.objectContaining({ verb, subject, client: 'cli' })]);
  });

  it('shows at most 50 entries, 25 of them writes', () => {
    const log = [...Array.from({ length: 40 }, () => entry('notes.create', ['n1'])), ...Array.from({ length: 40 }, () => entry('notes.read', ['n1']))];
    const rows = activityRows(log, folders, (id) => titles[id], english);
    expect(rows).toHaveLength(50);
    expect(rows.filter((row) => row.verb === 'save')).toHaveLength(25);
  });
});
