import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { clearLocalDataKey, currentKeyEpoch } from '../crypto/keyRing';
import { runAtRestSweep, setPinCheck } from './atRestSweep';
import { TessellariumDatabase, openRawDatabase } from './database';
import { readEventLog } from './eventLog';
import {
  LocalSealKeyMissing, LocalSealReadError, clearPlaintextCache, plaintextCacheSize, localSealAad, openRow, readSideField, setLateFieldsEnabled, setSealedReadPartRows,
  setSealingEnabled,
} from './localSeal';
import { installFreshLocalKey, rotateLocalKey } from './testKeys';
import { createOpenPool, inThreadHelper, setSharedOpenPool, type OpenHelper } from './openPool';
import type { NoteRecord } from '../notes/noteRecord';
import { bytesToBase64 } from '../crypto/encoding';
import { encryptJsonAad } from '../crypto/seal';

let counter = 0;
let database: TessellariumDatabase;
let raw: TessellariumDatabase;

function note(id: string, fields: Partial<NoteRecord> = {}): NoteRecord {
  const at = '2026-01-02T03:04:05.000Z';
  return {
    id, title: `Title ${id}`, body: `Body of ${id}`, tags: ['alpha'], createdAt: at, updatedAt: at, editedAt: at,
    dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, type: 'note', folderId: null, ...fields,
  };
}

/** Flips one character of a stored seal, as a damaged disk or a meddling program would. */
async function tamper(id: string) {
  const row = (await raw.notes.get(id)) as unknown as { sealed: { ct: string } };
  const ct = row.sealed.ct;
  row.sealed.ct = (ct[0] === 'A' ? 'B' : 'A') + ct.slice(1);
  await raw.notes.put(row as never);
}

beforeEach(async () => {
  counter += 1;
  installFreshLocalKey();
  setSealingEnabled(true);
  setLateFieldsEnabled(true);
  database = new TessellariumDatabase(`seal-test-${counter}`, { demo: false });
  await database.open();
  raw = openRawDatabase(database.name);
});

afterEach(async () => {
  database.close();
  raw.close();
  clearLocalDataKey();
  clearPlaintextCache();
  setSealingEnabled(false);
  setLateFieldsEnabled(false);
});

describe('sealed rows', () => {
  it('stores a note with nothing readable but its metadata, and dirty 1 as 2', async () => {
    await database.notes.put(note('n1', { dirty: 1, trackers: { mood: 7 } }));
    const stored = (await raw.notes.get('n1')) as unknown as Record<string, unknown>;
    for (const field of ['title', 'body', 'tags', 'trackers', 'type']) expect(stored).not.toHaveProperty(field);
    expect(stored).toMatchObject({ id: 'n1', sv: 1, dirty: 2, updatedAt: '2026-01-02T03:04:05.000Z' });
    expect(JSON.stringify(stored)).not.toMatch(/Title n1|Body of|alpha/);
    expect(stored.sealed).not.toHaveProperty('e');
    const opened = await database.notes.get('n1');
    expect(opened).toMatchObject({ title: 'Title n1', body: 'Body of n1', tags: ['alpha'], trackers: { mood: 7 }, type: 'note', dirty: 2 });
    expect(opened).not.toHaveProperty('sealed');
  });

  it('keeps the merge base sealed on its own, and drops it when written as undefined', async () => {
    await database.notes.put({ ...note('n1'), syncBase: { title: 'base' } });
    const stored = (await raw.notes.get('n1')) as unknown as Record<string, unknown>;
    expect(stored).not.toHaveProperty('syncBase');
    expect(stored).toHaveProperty('syncBaseSealed');
    expect(readSideField('notes', stored)).toEqual({ title: 'base' });
    await database.notes.put({ ...(await database.notes.get('n1'))!, syncBase: undefined });
    expect(await raw.notes.get('n1')).not.toHaveProperty('syncBaseSealed');
  });

  it('re-seals the whole payload on a flag update, but a raw write of a plain field keeps the seal', async () => {
    await database.notes.put(note('n1'));
    const before = ((await raw.notes.get('n1')) as unknown as { sealed: { n: string } }).sealed;
    await database.notes.update('n1', { starred: 1 });
    const after = (await raw.notes.get('n1')) as unknown as { sealed: { n: string }; starred: number };
    expect(after.starred).toBe(1);
    expect(after.sealed.n).not.toBe(before.n);
    expect(await database.notes.get('n1')).toMatchObject({ title: 'Title n1', starred: 1 });

    await raw.notes.put({ ...(after as object), locked: 1 } as never);
    expect(((await raw.notes.get('n1')) as unknown as { sealed: unknown }).sealed).toEqual(after.sealed);
    expect(await database.notes.get('n1')).toMatchObject({ title: 'Title n1', locked: 1 });
  });

  it('opens rows read through a cursor', async () => {
    await database.notes.bulkPut([note('a'), note('b', { starred: 1 })]);
    const titles: string[] = [];
    await database.notes.each((row) => titles.push(row.title));
    expect(titles).toEqual(['Title a', 'Title b']);
    expect((await database.notes.filter((row) => row.body === 'Body of b').toArray()).map((row) => row.id)).toEqual(['b']);
    expect(await database.notes.where('starred').equals(1).primaryKeys()).toEqual(['b']);
  });

  it('refuses to read or write without the key', async () => {
    await database.notes.put(note('n1'));
    clearLocalDataKey();
    await expect(database.notes.get('n1')).rejects.toBeInstanceOf(LocalSealKeyMissing);
    await expect(database.notes.toArray()).rejects.toThrow('sealed row read with no local data key registered');
    await expect(database.notes.put(note('n2'))).rejects.toBeInstanceOf(LocalSealKeyMissing);
    expect(await raw.notes.get('n2')).toBeUndefined();
  });

  it('fails a payload that holds a key its table does not seal', async () => {
    const sealed = encryptJsonAad({ title: 't', extra: 1 }, new Uint8Array(32), localSealAad('notes', 'x'));
    expect(sealed.ciphertext.length).toBeGreaterThan(0);
    const key = installFreshLocalKey();
    const envelope = encryptJsonAad({ title: 't', extra: 1 }, key, localSealAad('notes', 'bad'));
    await raw.notes.put({ ...note('bad'), sv: 1, sealed: { n: bytesToBase64(envelope.nonce), ct: bytesToBase64(envelope.ciphertext) } } as never);
    const error = await database.notes.get('bad').catch((failure: unknown) => failure);
    expect(error).toBeInstanceOf(LocalSealReadError);
    expect((error as Error).message).toBe('sealed row failed to open: notes/bad');
    expect(((error as Error).cause as Error).message).toBe('payload shape does not match table');
  });

  it('a seal moved to another row does not open there', async () => {
    await database.notes.bulkPut([note('a'), note('b')]);
    const a = (await raw.notes.get('a')) as unknown as { sealed: unknown };
    const b = (await raw.notes.get('b')) as unknown as Record<string, unknown>;
    await raw.notes.put({ ...b, sealed: a.sealed } as never);
    await expect(database.notes.get('b')).rejects.toBeInstanceOf(LocalSealReadError);
  });
});

/** Helpers opening in this thread, counting the rows they were sent. */
function countingHelpers() {
  const sent = { rows: 0 };
  const spawn = (): OpenHelper => {
    const helper = inThreadHelper();
    return { ...helper, post: (request) => ((sent.rows += request.aads.length), helper.post(request)) };
  };
  return { sent, pool: createOpenPool(spawn, 3) };
}

// Long reads arrive in parts; the rule holds over the whole read, however it is cut, and whether
// the parts are opened in helper threads or here.
describe.each([{ partRows: 400, helpers: false }, { partRows: 7, helpers: false }, { partRows: 7, helpers: true }])('the bulk-read rule, read in parts of $partRows, helpers $helpers', ({ partRows, helpers }) => {
  let previousPartRows = 0;
  let sent = { rows: 0 };
  beforeEach(() => {
    previousPartRows = setSealedReadPartRows(partRows);
    if (helpers) {
      const counting = countingHelpers();
      sent = counting.sent;
      setSharedOpenPool(counting.pool);
    }
  });
  afterEach(() => {
    setSealedReadPartRows(previousPartRows);
    setSharedOpenPool(null);
    // The helpers took the rows they could; without them none were sent.
    if (helpers) expect(sent.rows).toBeGreaterThan(0);
  });

  const cases = [
    { rows: 60, broken: 5, fails: false },
    { rows: 60, broken: 6, fails: true },
    { rows: 40, broken: 4, fails: false },
    { rows: 40, broken: 5, fails: true },
  ];
  it.each(cases)('$broken unreadable clean rows of $rows: fails $fails', async ({ rows, broken, fails }) => {
    await database.notes.bulkPut(Array.from({ length: rows }, (_, index) => note(`r${String(index).padStart(3, '0')}`)));
    // Spread over the read, so that no single part holds enough failures to trip the rule alone.
    for (let index = 0; index < broken; index += 1) await tamper(`r${String(index * 8).padStart(3, '0')}`);
    const read = database.notes.toArray();
    if (fails) {
      await expect(read).rejects.toThrow(`sealed row failed to open: notes/${broken} of ${rows} rows`);
    } else {
      expect(await read).toHaveLength(rows - broken);
      expect(readEventLog(200).filter((entry) => entry.event === 'seal:row-open-failed').length).toBeGreaterThanOrEqual(broken);
      // A keyed read leaves a hole where each unreadable row stood.
      const many = await database.notes.bulkGet(Array.from({ length: rows }, (_, index) => `r${String(index).padStart(3, '0')}`));
      expect(many.map((row, index) => row === undefined && index % 8 === 0 && index < broken * 8)).toEqual(many.map((row) => row === undefined));
      expect(many.filter((row) => row === undefined)).toHaveLength(broken);
    }
  });

  it('one unreadable changed row fails the read at once', async () => {
    await database.notes.bulkPut([...Array.from({ length: 20 }, (_, index) => note(`c${String(index).padStart(2, '0')}`)), note('c15', { dirty: 1 })]);
    await tamper('c15');
    await expect(database.notes.toArray()).rejects.toThrow('sealed row failed to open: notes/c15');
    await expect(database.notes.where('deleted').equals(0).toArray()).rejects.toThrow('sealed row failed to open: notes/c15');
  });

  it('answers every read with the rows and the order of a single request', async () => {
    // Deleted rows sit between live ones, so a part's key range also holds rows the read must skip.
    const ids = Array.from({ length: 45 }, (_, index) => `k${String((index * 37) % 45).padStart(2, '0')}`);
    await database.notes.bulkPut(ids.map((id, index) => note(id, { deleted: index % 3 === 0 ? 1 : 0, starred: index % 4 === 0 ? 1 : 0 })));
    clearPlaintextCache();
    const reads = {
      live: () => database.notes.where('deleted').equals(0).toArray(),
      starred: () => database.notes.where('starred').equals(1).toArray(),
      all: () => database.notes.toArray(),
      between: () => database.notes.where(':id').between('k10', 'k30', true, false).toArray(),
      newest: () => database.notes.orderBy('updatedAt').reverse().toArray(),
    };
    const rawReads = {
      live: () => raw.notes.where('deleted').equals(0).toArray(),
      starred: () => raw.notes.where('starred').equals(1).toArray(),
      all: () => raw.notes.toArray(),
      between: () => raw.notes.where(':id').between('k10', 'k30', true, false).toArray(),
      newest: () => raw.notes.orderBy('updatedAt').reverse().toArray(),
    };
    for (const name of Object.keys(reads) as (keyof typeof reads)[]) {
      const opened = await reads[name]();
      const stored = await rawReads[name]();
      expect(opened.map((row) => row.id), name).toEqual(stored.map((row) => row.id));
      expect(opened.every((row) => row.title === `Title ${row.id}` && row.body === `Body of ${row.id}`), name).toBe(true);
    }
    expect((await reads.live()).length).toBe(30);
  });
});

describe('long reads opened in helper threads', () => {
  let previousPartRows = 0;
  beforeEach(() => {
    previousPartRows = setSealedReadPartRows(10);
  });
  afterEach(() => {
    setSealedReadPartRows(previousPartRows);
    setSharedOpenPool(null);
  });

  const ids = (count: number, prefix: string) => Array.from({ length: count }, (_, index) => `${prefix}${String(index).padStart(2, '0')}`);

  it('opens rows of an older key, cached rows and new rows alike, leaving the older ones to this thread', async () => {
    const first = installFreshLocalKey();
    await database.notes.bulkPut(ids(30, 'a').map((id) => note(id)));
    rotateLocalKey(new Map([[1, first]]), 2);
    await database.notes.bulkPut(ids(30, 'b').map((id) => note(id)));
    clearPlaintextCache();
    await database.notes.get('b05');
    const { sent, pool } = countingHelpers();
    setSharedOpenPool(pool);
    const rows = await database.notes.toArray();
    expect(rows.map((row) => row.id)).toEqual([...ids(30, 'a'), ...ids(30, 'b')]);
    expect(rows.every((row) => row.title === `Title ${row.id}` && row.body === `Body of ${row.id}` && !('sealed' in row))).toBe(true);
    // The new key's rows but the one already cached; the older key's rows stay here.
    expect(sent.rows).toBe(29);
  });

  it('hands out nothing when the key goes away while the helpers work', async () => {
    await database.notes.bulkPut(ids(30, 'c').map((id) => note(id)));
    clearPlaintextCache();
    // The key goes with the last part's batch, after that part took its copy.
    let posts = 0;
    const clearing = (): OpenHelper => {
      const helper = inThreadHelper();
      return { ...helper, post: (request) => ((posts += 1) === 3 && clearLocalDataKey(), helper.post(request)) };
    };
    setSharedOpenPool(createOpenPool(clearing, 1));
    await expect(database.notes.toArray()).rejects.toBeInstanceOf(LocalSealKeyMissing);
  });

  it('opens the rows here until a helper has started', async () => {
    await database.notes.bulkPut(ids(30, 'e').map((id) => note(id)));
    clearPlaintextCache();
    let start = () => {};
    let posted = 0;
    const slow = (): OpenHelper => {
      const helper = inThreadHelper();
      return { ...helper, post: (request) => ((posted += 1), helper.post(request)), onReady: (ready) => (start = ready) };
    };
    setSharedOpenPool(createOpenPool(slow, 1));
    expect((await database.notes.toArray()).map((row) => row.id)).toEqual(ids(30, 'e'));
    expect(posted).toBe(0);
    start();
    clearPlaintextCache();
    expect((await database.notes.toArray()).map((row) => row.id)).toEqual(ids(30, 'e'));
    expect(posted).toBeGreaterThan(0);
  });

  it('opens every row here when a helper fails', async () => {
    await database.notes.bulkPut(ids(30, 'd').map((id) => note(id)));
    clearPlaintextCache();
    const failing = (): OpenHelper => {
      let fail = () => {};
      return { post: () => queueMicrotask(fail), onReply: () => {}, onFailure: (listener) => (fail = listener), onReady: (ready) => ready(), close: () => {} };
    };
    setSharedOpenPool(createOpenPool(failing, 2));
    expect((await database.notes.toArray()).map((row) => row.title)).toEqual(ids(30, 'd').map((id) => `Title ${id}`));
  });
});

describe('other sealed tables', () => {
  it('stores picture bytes sealed as bytes and file details as base64 text', async () => {
    await database.imageCache.put({ id: 'img', data: new Uint8Array([1, 2, 3]), cachedAt: 'now' });
    await database.attachmentCache.put({ id: 'att', data: new Uint8Array([4, 5]), meta: { name: 'a.pdf' }, cachedAt: 'now' });
    const image = (await raw.imageCache.get('img')) as unknown as Record<string, { n: unknown; ct: unknown }>;
    expect(image).not.toHaveProperty('data');
    expect(image.sealed!.n).toBeInstanceOf(Uint8Array);
    expect(image.sealed!.ct).toBeInstanceOf(Uint8Array);
    const attachment = (await raw.attachmentCache.get('att')) as unknown as Record<string, { n: unknown }>;
    expect(attachment).not.toHaveProperty('meta');
    expect(typeof attachment.metaSealed!.n).toBe('string');
    expect(Array.from((await database.imageCache.get('img'))!.data)).toEqual([1, 2, 3]);
    expect(await database.attachmentCache.get('att')).toMatchObject({ meta: { name: 'a.pdf' } });
    expect(await database.attachmentCache.get('att')).not.toHaveProperty('sv');
  });
});

describe('the at-rest sweep', () => {
  it('seals plain rows left by older versions and drops plain editor documents', async () => {
    await raw.notes.put(note('old', { dirty: 1 }));
    await raw.dayLedger.put({ date: '2026-01-01', words: 3, edits: 1, creates: 1, hours: new Array(24).fill(0) });
    await raw.editorDocCache.put({ noteId: 'old', body: 'x', json: {}, parser: 3, cachedAt: 1 });
    const report = await runAtRestSweep({ name: database.name });
    expect(report?.sealed.notes).toBe(1);
    expect(report?.deleted).toBe(1);
    const stored = (await raw.notes.get('old')) as unknown as Record<string, unknown>;
    expect(stored).not.toHaveProperty('body');
    expect(stored.dirty).toBe(2);
    expect(await raw.dayLedger.get('2026-01-01')).not.toHaveProperty('words');
    expect(await database.notes.get('old')).toMatchObject({ body: 'Body of old' });
    expect(await database.dayLedger.get('2026-01-01')).toMatchObject({ words: 3 });
    expect(await raw.editorDocCache.count()).toBe(0);
    expect(await raw.kv.get('atRestSweepCleanAt')).toBeDefined();
  });

  it('protects losing copies of PIN-protected items and, with a PIN set, of vanished ones', async () => {
    await database.notes.put(note('pinned', { pinProtected: 1 }));
    await raw.replacedCopies.bulkPut([
      { id: 'c1', noteId: 'pinned', at: 'x', title: 'copy', body: 'secret', pinProtected: false },
      { id: 'c2', noteId: 'gone', at: 'x', title: 'copy', body: 'orphan', pinProtected: false },
    ]);
    await raw.imageCache.put({ id: 'img', data: new Uint8Array([9]), cachedAt: 'x' });
    setPinCheck(() => true);
    try {
      const report = await runAtRestSweep({ name: database.name });
      expect(report?.sealed).toMatchObject({ replacedCopies: 2, imageCache: 1 });
    } finally {
      setPinCheck(() => false);
    }
    for (const id of ['c1', 'c2']) {
      const stored = (await raw.replacedCopies.get(id)) as unknown as Record<string, unknown>;
      expect(stored).toMatchObject({ pinProtected: true, sv: 1 });
      expect(stored).not.toHaveProperty('body');
    }
    expect(await database.replacedCopies.get('c1')).toMatchObject({ body: 'secret', pinProtected: true });
    expect(await raw.imageCache.get('img')).not.toHaveProperty('data');
  });

  it('after a key rotation opens old rows with the older key and re-seals them under the new epoch', async () => {
    const first = installFreshLocalKey();
    await database.notes.bulkPut([{ ...note('e1'), syncBase: { body: 'base' } }, note('e2', { dirty: 1 })]);
    const plainBefore = await database.notes.toArray();
    rotateLocalKey(new Map([[1, first]]), 2);
    expect(currentKeyEpoch()).toBe(2);
    clearPlaintextCache();
    expect(await database.notes.toArray()).toEqual(plainBefore);
    const report = await runAtRestSweep({ force: true, name: database.name });
    expect(report?.resealed.notes).toBe(2);
    for (const id of ['e1', 'e2']) {
      const stored = (await raw.notes.get(id)) as unknown as { sealed: { e?: number }; syncBaseSealed?: { e?: number } };
      expect(stored.sealed.e).toBe(2);
    }
    expect(((await raw.notes.get('e1')) as unknown as { syncBaseSealed: { e?: number } }).syncBaseSealed.e).toBe(2);
    clearPlaintextCache();
    // The merge base is sealed anew too, so only its opened value can be compared.
    const withoutBase = (rows: NoteRecord[]) => rows.map((row) => ({ ...row, syncBaseSealed: undefined }));
    expect(withoutBase(await database.notes.toArray())).toEqual(withoutBase(plainBefore));
    expect(readSideField('notes', (await raw.notes.get('e1')) as never)).toEqual({ body: 'base' });
  });

  it('a row of an epoch this device never held reads as an unknown epoch', async () => {
    await database.notes.put(note('n1'));
    const stored = (await raw.notes.get('n1')) as unknown as { sealed: { e?: number } };
    installFreshLocalKey();
    stored.sealed.e = 7;
    await raw.notes.put(stored as never);
    clearPlaintextCache();
    await expect(database.notes.get('n1')).rejects.toThrow('sealed row of an unknown key epoch: notes/n1');
  });
});

describe('demo databases', () => {
  it('are never sealed, and still validate journal trackers on read', async () => {
    const demo = new TessellariumDatabase(`seal-demo-${counter}`, { demo: true });
    await demo.notes.put(note('d', { type: 'journal', trackers: { mood: 'x', energy: 2 } }));
    const rawDemo = openRawDatabase(demo.name);
    expect(await rawDemo.notes.get('d')).toMatchObject({ title: 'Title d', dirty: 0 });
    expect((await demo.notes.get('d'))!.trackers).toEqual({ energy: 2 });
    rawDemo.close();
    demo.close();
  });
});

describe('the plaintext cache', () => {
  it('hands out fresh records, follows the stored seal, and empties when the key goes', async () => {
    await database.notes.put(note('n1'));
    const first = (await database.notes.get('n1'))!;
    first.tags.push('changed by a caller');
    expect((await database.notes.get('n1'))!.tags).toEqual(['alpha']);
    expect(plaintextCacheSize().entries).toBeGreaterThan(0);
    // A different seal in storage is opened afresh, never answered from the cache.
    await tamper('n1');
    await expect(database.notes.get('n1')).rejects.toBeInstanceOf(LocalSealReadError);
    clearLocalDataKey();
    expect(plaintextCacheSize()).toEqual({ entries: 0, characters: 0 });
  });

  it('forgets the rows a range delete or a clear removes, and only those', async () => {
    await database.notes.bulkPut(['a1', 'a2', 'b1'].map((id) => note(id)));
    await database.notes.bulkGet(['a1', 'a2', 'b1']);
    const whole = plaintextCacheSize();
    expect(whole.entries).toBe(3);
    await database.notes.where(':id').between('a1', 'a2', true, true).delete();
    const left = plaintextCacheSize();
    expect(left.entries).toBe(1);
    expect(left.characters).toBeGreaterThan(0);
    expect(left.characters * 3).toBe(whole.characters);
    expect((await database.notes.get('b1'))?.title).toBe('Title b1');
    await database.notes.clear();
    expect(plaintextCacheSize()).toEqual({ entries: 0, characters: 0 });
  });
});

describe('openRow', () => {
  it('returns rows of tables that are not sealed, and unsealed rows, unchanged', () => {
    const row = { key: 'k', value: 'v' };
    expect(openRow('kv', row)).toBe(row);
    const plain = note('p');
    expect(openRow('notes', plain)).toBe(plain);
  });
});
