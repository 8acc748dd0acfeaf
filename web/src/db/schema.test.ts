import Dexie from 'dexie';
import { afterEach, describe, expect, it } from 'vitest';
import { clearLocalDataKey } from '../crypto/keyRing';
import { installFreshLocalKey } from './testKeys';
import { TessellariumDatabase, openRawDatabase } from './database';
import { setLateFieldsEnabled, setSealingEnabled } from './localSeal';
import { LATEST_VERSION, TABLE_NAMES, migrateTaskType } from './schema';

// A database as the first release wrote it: one table, no flags, types carried as tags.
const FIXTURE = [
  { id: 'plain', title: 'Plain', body: 'text', tags: ['misc'], updatedAt: '2020-01-01T00:00:00.000Z', dirty: 0, deleted: 0 },
  { id: 'flags', title: 'Flags', body: '', tags: [], updatedAt: '2020-01-01T00:00:00.000Z', dirty: 0, deleted: 0, trashed: 1, starred: 'yes' },
  { id: 'login', title: 'Bank', body: '{}', tags: ['login', 'money'], updatedAt: '2020-01-01T00:00:00.000Z', dirty: 0, deleted: 0 },
  { id: 'journal', title: 'Day', body: '- [ ] a\n- [ ] b', tags: ['journal'], updatedAt: '2020-01-01T00:00:00.000Z', dirty: 0, deleted: 0 },
  { id: 'both', title: 'Both', body: '', tags: ['login', 'journal', 'x'], updatedAt: '2020-01-01T00:00:00.000Z', dirty: 0, deleted: 0 },
  { id: 'tasks', title: 'List', body: '- [ ] one\n- [x] two\n\nnotes\n- [ ] three', tags: [], updatedAt: '2020-01-01T00:00:00.000Z', dirty: 0, deleted: 0 },
  { id: 'half', title: 'Half', body: '- [ ] one\nsome text', tags: [], updatedAt: '2020-01-01T00:00:00.000Z', dirty: 0, deleted: 0 },
  { id: 'folder', title: 'Kept', body: '', tags: [], updatedAt: '2020-01-01T00:00:00.000Z', dirty: 0, deleted: 0, folderId: 'f1' },
];

let counter = 0;
const opened: Dexie[] = [];

async function versionOneDatabase(rows: readonly Record<string, unknown>[] = FIXTURE): Promise<string> {
  counter += 1;
  const name = `upgrade-${counter}`;
  const first = new Dexie(name);
  first.version(1).stores({ notes: 'id, updatedAt, dirty, deleted' });
  await first.table('notes').bulkAdd([...rows]);
  first.close();
  return name;
}

afterEach(() => {
  for (const database of opened.splice(0)) database.close();
  setSealingEnabled(false);
  setLateFieldsEnabled(false);
});

describe('schema upgrade from the first version', () => {
  it('reaches version 21 with every table and every data migration applied', async () => {
    const name = await versionOneDatabase();
    // Sealing is on but no key is held: the upgrade must still run, leaving rows for the sweep.
    clearLocalDataKey();
    setSealingEnabled(true);
    setLateFieldsEnabled(true);
    const database = new TessellariumDatabase(name, { demo: false });
    opened.push(database);
    await database.open();
    expect(database.verno).toBe(LATEST_VERSION);
    expect(database.tables.map((table) => table.name).sort()).toEqual([...TABLE_NAMES].sort());
    expect(TABLE_NAMES).toHaveLength(15);
    const notesSchema = database.table('notes').schema;
    expect(notesSchema.indexes.map((index) => index.name).sort()).toEqual(['deleted', 'dirty', 'folderId', 'starred', 'trashed', 'updatedAt']);
    expect(database.table('versionQueue').schema.primKey.auto).toBe(true);

    const raw = openRawDatabase(name);
    opened.push(raw);
    const rows = Object.fromEntries((await raw.notes.toArray()).map((row) => [row.id, row as unknown as Record<string, unknown>]));
    expect(rows.plain).toMatchObject({ type: 'note', trashed: 0, starred: 0, folderId: null, tags: ['misc'], dirty: 0 });
    expect(rows.flags).toMatchObject({ trashed: 1, starred: 0 });
    expect(rows.login).toMatchObject({ type: 'login', tags: ['money'], dirty: 1 });
    expect(rows.journal).toMatchObject({ type: 'journal', tags: [], dirty: 1 });
    expect(rows.both).toMatchObject({ type: 'journal', tags: ['x'], dirty: 1 });
    expect(rows.tasks).toMatchObject({ type: 'task', dirty: 0 });
    expect(rows.half).toMatchObject({ type: 'note' });
    expect(rows.folder).toMatchObject({ folderId: 'f1' });
    expect(rows.plain).not.toHaveProperty('sv');
  });
});

describe('writes during an upgrade', () => {
  it('stay plain in the upgrade itself while another database writing meanwhile seals its rows', async () => {
    installFreshLocalKey();
    setSealingEnabled(true);
    setLateFieldsEnabled(true);
    const other = new TessellariumDatabase(`upgrade-other-${counter}`, { demo: false });
    opened.push(other);
    await other.open();
    const name = await versionOneDatabase(Array.from({ length: 400 }, (_, index) => ({ ...FIXTURE[0], id: `n${index}` })));
    const upgrading = new TessellariumDatabase(name, { demo: false });
    opened.push(upgrading);
    let done = false;
    const upgraded = upgrading.open().finally(() => (done = true));
    let written = 0;
    while (!done) {
      const at = new Date(0).toISOString();
      await other.notes.put({
        id: `w${written}`, title: 'Meanwhile', body: 'written beside the upgrade', tags: [], createdAt: at, updatedAt: at, editedAt: at,
        dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, type: 'note', folderId: null,
      });
      written += 1;
    }
    await upgraded;
    expect(written).toBeGreaterThan(1);
    const rawOther = openRawDatabase(other.name);
    const rawUpgraded = openRawDatabase(name);
    opened.push(rawOther, rawUpgraded);
    expect((await rawOther.notes.toArray()).filter((row) => (row as unknown as { sv?: number }).sv !== 1)).toEqual([]);
    expect((await rawUpgraded.notes.toArray()).every((row) => row.title === 'Plain')).toBe(true);
  });
});

describe('task detection', () => {
  const cases: [string, string, string][] = [
    ['more than half task lines', '- [ ] a\n- [x] b\ntext', 'task'],
    ['exactly half', '- [ ] a\ntext', 'note'],
    ['capital X does not count', '- [X] a\n- [X] b\ntext', 'note'],
    ['indented lines do not count', '  - [ ] a\n  - [ ] b\ntext', 'note'],
    ['blank lines are not counted', '- [ ] a\n\n\n', 'task'],
    ['an empty body stays a note', '   \n', 'note'],
  ];
  it.each(cases)('%s', (_, body, type) => {
    const row: Record<string, unknown> = { type: 'note', body };
    migrateTaskType(row);
    expect(row.type).toBe(type);
  });

  it('leaves other types alone', () => {
    const row: Record<string, unknown> = { type: 'journal', body: '- [ ] a' };
    migrateTaskType(row);
    expect(row.type).toBe('journal');
  });
});
