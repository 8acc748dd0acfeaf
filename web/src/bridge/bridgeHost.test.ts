import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import type { Folder } from '../folders/folders';
import type { NoteRecord } from '../notes/noteRecord';
import { BridgeHost, revOf, type BridgeAppSettings, type BridgeCallbacks, type BridgeRequest } from './bridgeHost';
import { readBridgeLog, writeBridgeSettings, type BridgeSettings } from './bridgeStore';
import { listReplacedCopies } from '../merge/replacedCopies';

const ACCOUNT = 'pubkey-of-the-signed-in-account';
const PICTURE = '0123abcd-0000-4000-8000-00000000000a';

const folder = (id: string, name: string, parentId: string | null = null): Folder => ({ id, name, parentId, order: 1 });
const FOLDERS: Folder[] = [
  folder('f-agent', 'Agent'),
  folder('f-work', 'Work'),
  folder('f-deep', 'Deep', 'f-work'),
  folder('f-private', 'Private'),
  folder('f-dup1', 'Dup'),
  folder('f-dup2', 'Dup'),
];

const SETTINGS: BridgeSettings = {
  v: 1, on: true, home: 'f-agent',
  scope: { all: false, unfiled: false, folders: ['f-work', 'f-dup1', 'f-dup2'] },
  can: { add: true, organize: true, edit: true, trash: true, pictures: true },
};

function note(id: string, fields: Partial<NoteRecord> = {}): NoteRecord {
  return {
    id, title: id, body: `Body of ${id}`, tags: [], createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-02T00:00:00.000Z',
    editedAt: '2026-01-02T00:00:00.000Z', dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, type: 'note',
    folderId: 'f-agent', ...fields,
  };
}

const NOTES: NoteRecord[] = [
  note('n-plain', { body: `# Plain\n\n![chart](zq:img/${PICTURE})` }),
  note('n-work', { folderId: 'f-deep', tags: ['Plan'], editedAt: '2026-01-03T00:00:00.000Z' }),
  note('n-task', { type: 'task' }),
  note('n-vault', { type: 'login' }),
  note('n-pin', { pinProtected: 1 }),
  note('n-private', { folderId: 'f-private' }),
  note('n-unfiled', { folderId: null }),
  note('n-locked', { locked: 1 }),
  note('n-trashed', { trashed: 1 }),
];

// A 1x1 PNG.
const PNG = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0));

type Harness = {
  host: BridgeHost;
  cb: BridgeCallbacks;
  app: BridgeAppSettings;
  open: string[];
  clock: { now: number };
  // Replies are parsed JSON, read by path in each case.
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  call: (method: string, params?: unknown) => Promise<{ ok: boolean; result?: any; error?: any }>;
};

// Reads logged by one case must not land in the next case's database when their timer fires.
const hosts: BridgeHost[] = [];
afterEach(() => {
  for (const host of hosts.splice(0)) host.takePendingReads();
});

function harness(): Harness {
  const clock = { now: Date.parse('2026-02-01T00:00:00Z') };
  const state: { app: BridgeAppSettings; open: string[] } = {
    app: { folders: FOLDERS.map((entry) => ({ ...entry })), foldersDeleted: [], protectedViews: [], itemStyles: {} },
    open: [],
  };
  const pictures = new Map<string, Uint8Array>([[PICTURE, PNG]]);
  const cb: BridgeCallbacks = {
    account: ACCOUNT,
    isReady: () => true,
    candidateNotes: () => [...NOTES, ...created],
    searchCandidates: async (query) => (await db.notes.toArray()).filter((entry) => entry.body.includes(query)).map((entry) => entry.id),
    refresh: vi.fn(),
    scheduleSync: vi.fn(),
    openNoteIds: () => state.open,
    hasBufferedTyping: () => false,
    flushEditingBody: vi.fn(),
    recordEdit: vi.fn(),
    mutateFolders: (change) => {
      state.app = change(state.app);
      return true;
    },
    onFolderDeleted: vi.fn(),
    readImage: async (uuid) => pictures.get(uuid) ?? null,
    attachImage: async (bytes, mimeType) => {
      const uuid = crypto.randomUUID();
      pictures.set(uuid, bytes);
      return { uuid, bytes: bytes.length, mimeType };
    },
    keepReplacedCopy: vi.fn(async () => {}),
    now: () => clock.now,
    readAppSettings: () => state.app,
  };
  const created: { id: string; editedAt: string }[] = [];
  const host = new BridgeHost(cb);
  hosts.push(host);
  const call = async (method: string, params: unknown = {}) => {
    const request: BridgeRequest = { id: 'r1', method, params, client: 'cli', deadlineMs: clock.now + 30_000 };
    const text = await host.handleOne(request);
    const reply = JSON.parse(text!);
    if (method === 'notes.create' && reply.ok) created.push({ id: reply.result.noteId, editedAt: new Date().toISOString() });
    return reply;
  };
  return {
    host, cb, clock, call,
    get app() {
      return state.app;
    },
    get open() {
      return state.open;
    },
    set open(ids: string[]) {
      state.open = ids;
    },
  } as Harness;
}

async function setUp(settings: BridgeSettings = SETTINGS): Promise<Harness> {
  await db.notes.bulkPut(NOTES);
  await writeBridgeSettings(ACCOUNT, settings);
  return harness();
}

const codeOf = (reply: { ok: boolean; error?: { code: string } }) => (reply.ok ? 'ok' : reply.error!.code);

describe('bridge host: rights and requests', () => {
  withSealedTestDatabase();

  const WRITES: [string, keyof BridgeSettings['can'], unknown][] = [
    ['notes.create', 'add', { markdown: 'x' }],
    ['notes.move', 'organize', { ids: ['n-plain'], to: 'Work' }],
    ['notes.tag', 'organize', { ids: ['n-plain'], add: ['x'] }],
    ['folders.create', 'organize', { name: 'New' }],
    ['notes.edit', 'edit', { id: 'n-plain', markdown: 'x', mode: 'append' }],
    ['notes.trash', 'trash', { ids: ['n-plain'] }],
    ['notes.restore', 'trash', { ids: ['n-trashed'] }],
    ['notes.readImage', 'pictures', { noteId: 'n-plain', imageId: PICTURE }],
  ];

  it('with local access off answers only status, which reports read false', async () => {
    const { call } = await setUp({ ...SETTINGS, on: false });
    const reply = await call('status');
    expect(reply.result).toMatchObject({ account: ACCOUNT.slice(0, 8), on: false, can: { read: false } });
    for (const method of ['notes.read', 'notes.list', 'folders.list', 'tags.list', 'notes.search', ...WRITES.map(([name]) => name)]) {
      expect(codeOf(await call(method, { id: 'n-plain', query: 'x' })), method).toBe('not_allowed');
    }
  });

  it.each(WRITES)('%s needs the right %s', async (method, right, params) => {
    const { call } = await setUp({ ...SETTINGS, can: { ...SETTINGS.can, [right]: false } });
    expect(codeOf(await call(method, params))).toBe('not_allowed');
    const allowed = harness();
    await writeBridgeSettings(ACCOUNT, SETTINGS);
    expect(codeOf(await allowed.call(method, params))).toBe('ok');
  });

  it.each([
    ['another account, before the method is looked up', 'no.such.method', { account: 'someone-else' }, 'wrong_account'],
    ['an account that is not text', 'status', { account: 7 }, 'bad_request'],
    ['the signed-in account', 'status', { account: ACCOUNT }, 'ok'],
    ['an unknown method', 'notes.destroy', {}, 'bad_request'],
    ['params that are an array', 'status', [1, 2], 'ok'],
  ])('a request with %s (%s %j) answers %s', async (_name, method, params, code) => {
    const { call } = await setUp();
    expect(codeOf(await call(method, params))).toBe(code);
  });

  it.each([
    ['a vault item', 'n-vault'],
    ['a PIN-protected note', 'n-pin'],
    ['a task in a protected view', 'n-task'],
    ['a note outside the shared folders', 'n-private'],
    ['an unfiled note while unfiled notes are not shared', 'n-unfiled'],
    ['a missing note', 'n-none'],
  ])('%s is not found for read, edit, move, tag and trash', async (_name, id) => {
    const h = await setUp();
    h.app.protectedViews = ['tasks'];
    const base = revOf(NOTES.find((entry) => entry.id === id)?.body ?? '');
    expect(codeOf(await h.call('notes.read', { id }))).toBe('not_found');
    expect(codeOf(await h.call('notes.edit', { id, markdown: 'x', base }))).toBe('not_found');
    expect(await h.call('notes.move', { ids: [id, 'n-plain'], to: 'Work' })).toMatchObject({ ok: false, error: { code: 'not_found', ids: [id] } });
    expect(await h.call('notes.tag', { ids: [id], add: ['a'] })).toMatchObject({ error: { code: 'not_found', ids: [id] } });
    expect(await h.call('notes.trash', { ids: [id] })).toMatchObject({ error: { code: 'not_found', ids: [id] } });
    // Nothing of the failed multi-note calls was written.
    expect((await db.notes.get('n-plain'))!.folderId).toBe('f-agent');
  });

  it('reads a visible note whole, with its pictures and folder', async () => {
    const { call } = await setUp();
    const reply = await call('notes.read', { id: ' n-work ' });
    expect(reply.result).toMatchObject({ id: 'n-work', folder: { id: 'f-deep', path: 'Work/Deep' }, tags: ['Plan'], rev: revOf('Body of n-work'), markdown: 'Body of n-work', images: [] });
    expect((await call('notes.read', { id: 'n-plain' })).result.images).toEqual([{ id: PICTURE, alt: 'chart' }]);
  });

  it.each([
    ['a folder id', 'f-deep', 'ok', 'f-deep'],
    ['a path', 'Work/Deep', 'ok', 'f-deep'],
    ['a path in another case with slashes around it', '/work/DEEP/', 'ok', 'f-deep'],
    ['a path two shared folders have', 'Dup', 'bad_request', null],
    ['a folder outside the scope by id', 'f-private', 'not_found', null],
    ['a folder outside the scope by path', 'Private', 'not_found', null],
    ['the root while unfiled notes are not shared', '/', 'not_found', null],
  ])('a folder reference by %s', async (_name, reference, code, id) => {
    const { call } = await setUp();
    const reply = await call('notes.create', { markdown: '# Hi', folder: reference });
    expect(codeOf(reply)).toBe(code);
    if (id) expect(reply.result.folder.id).toBe(id);
    if (reference === 'Dup') expect(reply.error.message).toBe('More than one folder has that path; use the folder id.');
  });

  it.each([
    ['markdown of 716,800 bytes', { markdown: 'é'.repeat(358_400) }, 'ok'],
    ['markdown of 716,801 bytes', { markdown: `${'é'.repeat(358_400)}x` }, 'too_large'],
    ['blank markdown', { markdown: '  \n' }, 'bad_request'],
    ['a title of 200 characters', { markdown: 'x', title: '😀'.repeat(200) }, 'ok'],
    ['a title of 201 characters', { markdown: 'x', title: '😀'.repeat(201) }, 'bad_request'],
    ['20 tags', { markdown: 'x', tags: Array.from({ length: 20 }, (_, i) => `t${i}`) }, 'ok'],
    ['21 tags', { markdown: 'x', tags: Array.from({ length: 21 }, (_, i) => `t${i}`) }, 'bad_request'],
    ['21 tags that clean to 20', { markdown: 'x', tags: [...Array.from({ length: 20 }, (_, i) => `t${i}`), '#T0'] }, 'ok'],
  ])('notes.create with %s', async (_name, params, code) => {
    const { call } = await setUp();
    expect(codeOf(await call('notes.create', params))).toBe(code);
  });

  it.each([
    ['no ids', [], 'bad_request'],
    ['one id', ['n-plain'], 'ok'],
    ['100 ids, duplicates included', Array.from({ length: 100 }, () => 'n-plain'), 'ok'],
    ['101 ids', Array.from({ length: 101 }, () => 'n-plain'), 'bad_request'],
    ['an id that is not text', [3], 'bad_request'],
  ])('notes.move with %s', async (_name, ids, code) => {
    const { call } = await setUp();
    expect(codeOf(await call('notes.move', { ids, to: 'f-work' }))).toBe(code);
  });

  it.each([
    [0, 'bad_request'],
    [201, 'bad_request'],
    ['5', 'bad_request'],
    [200, 'ok'],
    [1.9, 'ok'],
  ])('notes.list with limit %s', async (limit, code) => {
    const { call } = await setUp();
    expect(codeOf(await call('notes.list', { limit }))).toBe(code);
  });

  it('lists in edit order with a cursor, and refuses a cursor outside the filter', async () => {
    const { call } = await setUp();
    const first = await call('notes.list', { limit: 1 });
    expect(first.result.notes.map((entry: { id: string }) => entry.id)).toEqual(['n-work']);
    expect(first.result.notes[0]).toMatchObject({ bytes: 14, preview: 'Body of n-work' });
    const rest = await call('notes.list', { cursor: first.result.nextCursor });
    expect(rest.result.notes.map((entry: { id: string }) => entry.id)).toEqual(['n-locked', 'n-plain', 'n-task']);
    expect(rest.result.nextCursor).toBeNull();
    expect(codeOf(await call('notes.list', { cursor: 'n-private' }))).toBe('bad_request');
    expect((await call('notes.list', { trashed: true })).result.notes.map((entry: { id: string }) => entry.id)).toEqual(['n-trashed']);
    expect((await call('notes.list', { folder: 'Work', tag: 'plan' })).result.notes.map((entry: { id: string }) => entry.id)).toEqual(['n-work']);
  });
});

describe('bridge host: writes', () => {
  withSealedTestDatabase();
  let h: Harness;
  beforeEach(async () => {
    h = await setUp();
  });

  it('edits after a conflict with the current rev, keeping the old text in the history once', async () => {
    const stale = await h.call('notes.edit', { id: 'n-plain', markdown: 'new', base: '0000000000000000' });
    const current = revOf(NOTES[0]!.body);
    expect(stale).toEqual({ ok: false, error: { code: 'conflict', rev: current } });
    const body = `${NOTES[0]!.body}\n\nmore`;
    const done = await h.call('notes.edit', { id: 'n-plain', markdown: body, base: current });
    expect(done).toEqual({ ok: true, result: { id: 'n-plain', rev: revOf(body), bytes: body.length } });
    expect((await db.notes.get('n-plain'))!.body).toBe(body);
    expect(h.cb.keepReplacedCopy).toHaveBeenCalledTimes(1);
    expect(h.cb.recordEdit).toHaveBeenCalledWith('n-plain', expect.objectContaining({ body: NOTES[0]!.body }), body);
    await h.call('notes.edit', { id: 'n-plain', markdown: 'appended', mode: 'append' });
    expect(h.cb.keepReplacedCopy).toHaveBeenCalledTimes(1);
    // A revision older than 30 days is gone, so the next edit keeps the text again.
    h.clock.now += 31 * 86_400_000;
    await h.call('notes.edit', { id: 'n-plain', markdown: 'later', mode: 'append' });
    expect(h.cb.keepReplacedCopy).toHaveBeenCalledTimes(2);
    const log = await readBridgeLog(ACCOUNT);
    expect(log.map((entry) => entry.method)).toEqual(['notes.edit', 'notes.edit', 'notes.edit']);
  });

  it.each([
    ['raw HTML', (body: string) => `${body}\n\n<b>x</b>`, 'bad_markdown'],
    ['a new picture', (body: string) => `${body}\n\n![a](https://example.com/a.png)`, 'bad_markdown'],
    ['a new relative link', (body: string) => `${body}\n\n[a](../other)`, 'bad_markdown'],
    ['a dropped stored picture', () => '# Plain', 'bad_markdown'],
    ['a web link', (body: string) => `${body}\n\n[a](https://example.com)`, 'ok'],
  ])('an edit adding %s', async (_name, change, code) => {
    const old = NOTES[0]!.body;
    expect(codeOf(await h.call('notes.edit', { id: 'n-plain', markdown: change(old), base: revOf(old) }))).toBe(code);
    if (code !== 'ok') expect((await db.notes.get('n-plain'))!.body).toBe(old);
  });

  it('logs reads with the next write, newest first, or after a quiet moment', async () => {
    await h.call('notes.read', { id: 'n-plain' });
    await h.call('notes.list', {});
    expect(await readBridgeLog(ACCOUNT)).toEqual([]);
    await h.call('notes.create', { markdown: 'x' });
    expect((await readBridgeLog(ACCOUNT)).map((entry) => [entry.method, entry.count])).toEqual([['notes.create', undefined], ['notes.list', 4], ['notes.read', 1]]);
    await h.call('notes.read', { id: 'n-work' });
    await new Promise((resolve) => setTimeout(resolve, 700));
    expect((await readBridgeLog(ACCOUNT))[0]).toMatchObject({ method: 'notes.read', ids: ['n-work'] });
  });

  it('saves stored-picture references in a new note as plain text, in the Agent folder', async () => {
    const reply = await h.call('notes.create', { markdown: `# Title\n\n![x](zq:img/${PICTURE}) [f](ZQ:FILE/${PICTURE})`, tags: ['#Plan', 'plan', ''] });
    expect(reply.result).toMatchObject({ title: 'Title', tags: ['Plan'], folder: { id: 'f-agent', path: 'Agent' }, via: 'app' });
    const stored = await db.notes.get(reply.result.noteId);
    expect(stored!.body).toContain('zq\\-ref\\/');
    expect(stored!.body).not.toMatch(/zq:img/i);
    expect((await readBridgeLog(ACCOUNT))[0]).toMatchObject({ method: 'notes.create', ids: [reply.result.noteId], client: 'cli' });
    expect(h.cb.refresh).toHaveBeenCalled();
    expect(h.cb.scheduleSync).toHaveBeenCalled();
  });

  it('refuses to change the note open in the editor, or a locked one', async () => {
    h.open = ['n-plain'];
    const base = revOf(NOTES[0]!.body);
    expect(codeOf(await h.call('notes.edit', { id: 'n-plain', markdown: 'x', base }))).toBe('in_use');
    expect(await h.call('notes.trash', { ids: ['n-work', 'n-plain'] })).toMatchObject({ error: { code: 'in_use', ids: ['n-plain'] } });
    expect(codeOf(await h.call('notes.attachImage', { noteId: 'n-plain', data: btoa(String.fromCharCode(...PNG)) }))).toBe('in_use');
    expect(await h.call('notes.trash', { ids: ['n-locked'] })).toMatchObject({ error: { code: 'read_only', ids: ['n-locked'] } });
    expect((await db.notes.get('n-work'))!.trashed).toBe(0);
  });

  it('stops the 121st write in a minute, until the window moves on', async () => {
    for (let index = 0; index < 120; index += 1) expect(codeOf(await h.call('notes.create', { markdown: `n${index}` }))).toBe('ok');
    const refused = await h.call('notes.create', { markdown: 'one more' });
    expect(refused.error.code).toBe('rate_limited');
    expect(refused.error.retryAfter).toBeGreaterThanOrEqual(1);
    h.clock.now += 60_000;
    expect(codeOf(await h.call('notes.create', { markdown: 'later' }))).toBe('ok');
  });

  it('counts trashed notes: 30 then 21 within ten minutes is refused whole', async () => {
    const ids = Array.from({ length: 51 }, (_, index) => `t${index}`);
    await db.notes.bulkPut(ids.map((id) => note(id)));
    expect(codeOf(await h.call('notes.trash', { ids: ids.slice(0, 30) }))).toBe('ok');
    const refused = await h.call('notes.trash', { ids: ids.slice(30) });
    expect(refused.error).toMatchObject({ code: 'rate_limited' });
    expect((await db.notes.get('t40'))!.trashed).toBe(0);
    expect(codeOf(await h.call('notes.trash', { ids: ids.slice(30, 50) }))).toBe('ok');
    expect(codeOf(await h.call('notes.restore', { ids: ['t0'] }))).toBe('ok');
  });

  it('attaches a picture and reads it back', async () => {
    const data = btoa(String.fromCharCode(...PNG));
    const reply = await h.call('notes.attachImage', { noteId: 'n-work', data, alt: 'a [dot]\nzq:img/ here' });
    expect(reply.ok).toBe(true);
    const body = (await db.notes.get('n-work'))!.body;
    expect(body).toBe(`Body of n-work\n\n![a dot here](${reply.result.ref})`);
    const back = await h.call('notes.readImage', { noteId: 'n-work', imageId: reply.result.imageId.toUpperCase() });
    expect(back.result).toMatchObject({ mimeType: 'image/png', bytes: PNG.length, data });
    expect(codeOf(await h.call('notes.attachImage', { noteId: 'n-work', data: btoa('GIF89a') }))).toBe('bad_request');
    expect(codeOf(await h.call('notes.attachImage', { noteId: 'n-work', data: 'not base64!' }))).toBe('bad_request');
    expect(codeOf(await h.call('notes.readImage', { noteId: 'n-work', imageId: PICTURE }))).toBe('not_found');
  });

  it('creates folders in the Agent folder, and never renames or deletes a shared root', async () => {
    const made = await h.call('folders.create', { name: ' Ideas ' });
    expect(made.result).toMatchObject({ name: 'Ideas', parentId: 'f-agent', path: 'Agent/Ideas' });
    expect(codeOf(await h.call('folders.create', { name: 'ideas' }))).toBe('already_exists');
    expect((await h.call('folders.create', { name: 'a/b' })).error.message).toBe('Folder names cannot contain /.');
    expect((await h.call('folders.rename', { folder: 'Agent', name: 'X' })).error.message).toBe('The Agent folder and shared root folders cannot be renamed.');
    expect((await h.call('folders.delete', { folder: 'f-work' })).error.message).toBe('The Agent folder and shared root folders cannot be deleted.');
    expect(codeOf(await h.call('folders.delete', { folder: 'Work/Deep' }))).toBe('not_empty');
    expect((await h.call('folders.rename', { folder: made.result.id, name: 'Plans' })).result.path).toBe('Agent/Plans');
    expect((await h.call('folders.delete', { folder: 'Agent/Plans' })).result).toEqual({ id: made.result.id, path: 'Agent/Plans' });
    expect(h.app.folders.some((entry) => entry.id === made.result.id)).toBe(false);
    expect(h.app.foldersDeleted.map((entry) => entry.id)).toContain(made.result.id);
  });
});

describe('bridge host: history', () => {
  withSealedTestDatabase();

  it('keeps the text from before an agent edit as a replaced copy by the bridge', async () => {
    const h = await setUp();
    const history = { ...h.cb, keepReplacedCopy: undefined };
    const host = new BridgeHost(history);
    const old = NOTES[1]!.body;
    const reply = await host.handleOne({ id: 'r', method: 'notes.edit', params: { id: 'n-work', markdown: 'Rewritten', base: revOf(old) }, client: 'cli', deadlineMs: h.clock.now + 30_000 });
    expect(JSON.parse(reply!).ok).toBe(true);
    const copies = await listReplacedCopies('n-work', new Date(h.clock.now));
    expect(copies.map((copy) => [copy.body, copy.by])).toEqual([[old, 'bridge']]);
  });
});

describe('bridge host: batches', () => {
  withSealedTestDatabase();

  it('answers not_allowed once the Agent folder is gone and stops the bridge after that reply', async () => {
    const h = await setUp();
    h.app.folders = h.app.folders.filter((entry) => entry.id !== 'f-agent');
    const replies: string[] = [];
    const stop = vi.fn();
    const request = (id: string): BridgeRequest => ({ id, method: 'notes.list', params: {}, client: 'mcp', deadlineMs: h.clock.now + 30_000 });
    await h.host.enqueueBatch([request('a'), request('b')], (_id, json) => void replies.push(json), stop);
    expect(replies.map((json) => JSON.parse(json).error.code)).toEqual(['not_allowed']);
    expect(stop).toHaveBeenCalledTimes(1);
  });

  it('sends nothing for a closed host or a request past its deadline', async () => {
    const h = await setUp();
    const reply = vi.fn();
    await h.host.enqueueBatch([{ id: 'late', method: 'status', params: {}, client: null, deadlineMs: h.clock.now - 1 }], reply, vi.fn());
    h.host.close();
    await h.host.enqueueBatch([{ id: 'a', method: 'status', params: {}, client: null, deadlineMs: h.clock.now + 1000 }], reply, vi.fn());
    expect(reply).not.toHaveBeenCalled();
  });
});
