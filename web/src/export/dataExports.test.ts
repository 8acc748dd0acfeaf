import { describe, expect, it } from 'vitest';
import type { SaveResult } from '../backup/saveFile';
import { ImportBudget, openZip } from '../import/zipReader';
import type { NoteRecord } from '../notes/noteRecord';
import { bitwardenFido2Credentials, buildBitwardenJson } from './bitwarden';
import { buildBookmarksHtml } from './bookmarksNetscape';
import { exportCalendarIcs, exportDrawingsZip, exportTrackGpxFile, placeableItems, type DataExportEnv } from './dataExports';
import { cardItems, shownCards } from './exportCards';

const record = (over: Partial<NoteRecord>): NoteRecord => ({
  id: 'i1', title: 'Item', body: '{}', tags: [], createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-02T00:00:00.000Z',
  dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, folderId: null, ...over,
});

const folders = [
  { id: 'fa', name: 'A', parentId: null, order: 1 },
  { id: 'fb', name: 'B', parentId: 'fa', order: 0 },
  { id: 'bm', name: 'Bookmarks', parentId: null, order: 0 },
  { id: 'bs', name: 'Shopping', parentId: 'bm', order: 0 },
  { id: 'empty', name: 'Empty', parentId: null, order: 2 },
];

type Exported = { folders: { id: string; name: string }[]; items: Record<string, unknown>[] };
const vault = (items: NoteRecord[]): Exported => JSON.parse(buildBitwardenJson(items, folders)) as Exported;

describe('Bitwarden file', () => {
  it('writes a Wi-Fi network as a secure note of named fields, then its custom fields and tags', () => {
    const wifi = record({
      type: 'wifi', tags: ['home', 'guest'],
      body: JSON.stringify({ ssid: 'Attic', password: 'pw', security: 'WPA3', hidden: true, wifi: { fields: [{ id: 'c', label: 'Router', value: 'Fritz', type: 'text' }] } }),
    });
    const [item] = vault([wifi]).items;
    expect(item!.type).toBe(2);
    expect((item!.fields as { name: string; value: string; type: number }[]).map(({ name, value, type }) => [name, value, type])).toEqual([
      ['Tessellarium Wi-Fi', '1', 0], ['SSID', 'Attic', 0], ['Wi-Fi password', 'pw', 1], ['Security', 'WPA3', 0], ['Hidden network', 'Yes', 0],
      ['Tessellarium tags', 'home, guest', 0], ['Router', 'Fritz', 0],
    ]);
    const visible = vault([record({ type: 'wifi', body: JSON.stringify({ ssid: 'Open', hidden: false }) })]).items[0]!;
    expect((visible.fields as { name: string }[]).map((field) => field.name)).not.toContain('Hidden network');
  });

  it('marks the date fields among a login\'s custom fields by position, and types hidden ones', () => {
    const login = record({
      type: 'login', pinProtected: 1,
      body: JSON.stringify({
        url: 'https://bank.example', username: 'me', password: 'pw', login: {
          extraUrls: ['https://m.bank.example'],
          fields: [{ id: '1', label: 'PIN', value: '1234', type: 'hidden' }, { id: '2', label: 'Since', value: '2020-01-01', type: 'date' }, { id: '3', label: 'Note', value: 'x', type: 'text' }],
        },
      }),
    });
    const item = vault([login]).items[0]!;
    expect(item.reprompt).toBe(1);
    expect(item.login).toEqual({ uris: [{ match: null, uri: 'https://bank.example' }, { match: null, uri: 'https://m.bank.example' }], username: 'me', password: 'pw', totp: null });
    expect(item.fields).toEqual([
      { name: 'Tessellarium date fields', value: '[1]', type: 0, linkedId: null },
      { name: 'PIN', value: '1234', type: 1, linkedId: null },
      { name: 'Since', value: '2020-01-01', type: 0, linkedId: null },
      { name: 'Note', value: 'x', type: 0, linkedId: null },
    ]);
  });

  it.each([
    ['16 bytes', btoa(String.fromCharCode(...Array.from({ length: 16 }, (_v, i) => i * 17))), '00112233-4455-6677-8899-aabbccddeeff'],
    ['32 bytes', btoa(String.fromCharCode(...new Array(32).fill(1))).replace(/=+$/, ''), `b64.${btoa(String.fromCharCode(...new Array(32).fill(1))).replace(/=+$/, '')}`],
  ])('writes a passkey id of %s as %s', (_name, stored, written) => {
    const key = { v: 1 as const, credentialId: stored, rpId: 'site.example', userHandle: 'h', userName: 'u', displayName: 'U', key: 'k', prfSecret: '', created: '2026-01-01' };
    expect(bitwardenFido2Credentials([key])[0]).toMatchObject({ credentialId: written, keyType: 'public-key', keyCurve: 'P-256', counter: '0', discoverable: 'true' });
  });

  it('lists a nested folder with its parent by path, and leaves out trashed items and other kinds', () => {
    const out = vault([
      record({ id: 'c', type: 'card', folderId: 'fb', body: JSON.stringify({ cardNumber: '4111111111111111', billingZip: '12345' }) }),
      record({ id: 't', type: 'login', trashed: 1, folderId: 'empty' }),
      record({ id: 'n', type: 'note', folderId: 'empty' }),
    ]);
    expect(out.folders).toEqual([{ id: 'fa', name: 'A' }, { id: 'fb', name: 'A/B' }]);
    expect(out.items.map((item) => [item.id, item.folderId])).toEqual([['c', 'fb']]);
    expect(out.items[0]!.card).toMatchObject({ brand: 'Visa', number: '4111111111111111' });
  });
});

describe('bookmark file', () => {
  const link = (over: Partial<NoteRecord>, body: Record<string, unknown>) => record({ type: 'link', body: JSON.stringify(body), ...over });

  it('keeps web addresses only, counting the other schemes, and puts the "Bookmarks" folder at the root', () => {
    const counter = { skipped: 0 };
    const html = buildBookmarksHtml([
      link({ title: 'Files', folderId: 'fa' }, { url: 'ftp://files.example' }),
      link({ title: 'Empty' }, { url: '' }),
      link({ title: '', createdAt: '2026-01-01T00:00:10.000Z', folderId: 'bm', tags: ['go', 'news'] }, { url: 'https://www.news.example/a', keyword: 'go' }),
      link({ title: 'Shoes & "socks"', folderId: 'bs' }, { url: 'https://shop.example', notes: 'sizes <42>' }),
      link({ title: 'Deep', folderId: 'fb' }, { url: 'http://deep.example' }),
    ], folders, counter);
    expect(counter.skipped).toBe(1);
    expect(html.split('\n')).toEqual([
      '<!DOCTYPE NETSCAPE-Bookmark-file-1>',
      '<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">',
      '<TITLE>Bookmarks</TITLE>',
      '<H1>Bookmarks</H1>',
      '',
      '<DL><p>',
      '    <DT><A HREF="https://www.news.example/a" ADD_DATE="1767225610" SHORTCUTURL="go" TAGS="news">news.example</A>',
      '    <DT><H3>Shopping</H3>',
      '    <DL><p>',
      '        <DT><A HREF="https://shop.example" ADD_DATE="1767225600">Shoes &amp; &quot;socks&quot;</A>',
      '        <DD>sizes &lt;42&gt;',
      '    </DL><p>',
      '    <DT><H3>A</H3>',
      '    <DL><p>',
      '        <DT><H3>B</H3>',
      '        <DL><p>',
      '            <DT><A HREF="http://deep.example" ADD_DATE="1767225600">Deep</A>',
      '        </DL><p>',
      '    </DL><p>',
      '</DL><p>',
      '',
    ]);
  });
});

describe('calendar file', () => {
  const saves: string[] = [];
  const env: DataExportEnv = {
    saveBlob: async (_blob, name): Promise<SaveResult> => {
      saves.push(name);
      return { ok: true };
    },
    now: () => new Date(2026, 2, 4, 12),
  };

  it('saves nothing when nothing is scheduled', async () => {
    saves.length = 0;
    expect(await exportCalendarIcs([record({ type: 'note' }), record({ id: 'e', type: 'event', trashed: 1, trackers: { journalDate: '2026-03-05' } })], env)).toBeNull();
    expect(saves).toEqual([]);
  });

  it('saves one dated event as one calendar file', async () => {
    saves.length = 0;
    await exportCalendarIcs([record({ type: 'event', title: 'Dentist', trackers: { journalDate: '2026-03-05', time: '09:00' } })], env);
    expect(saves).toEqual(['tessellarium-calendar-2026-03-04.ics']);
  });
});

describe('places and cards', () => {
  const map = '```map\n52.52, 13.405\n```';
  it('exports placed items that are live, open and neither templates nor vault items', () => {
    const items = [
      record({ id: 'own', title: 'Own place', trackers: { location: { lat: 48.1, lng: 11.5, label: 'Munich' } } }),
      record({ id: 'block', title: '', body: `Walk\n${map}` }),
      record({ id: 'pin', body: map, pinProtected: 1 }),
      record({ id: 'trash', body: map, trashed: 1 }),
      record({ id: 'tpl', body: map, type: 'template' }),
      record({ id: 'none', body: 'no place' }),
    ];
    expect(placeableItems(items, (item) => item.title || 'Untitled').map((place) => [place.title, place.location.lat, place.location.lng])).toEqual([
      ['Own place', 48.1, 11.5],
      ['Untitled', 52.52, 13.405],
    ]);
  });

  it('shows a card only when the library has something for it', () => {
    expect(shownCards([], () => false)).toEqual(['htmlArchive', 'docxArchive', 'textBackup']);
    const library = [
      record({ type: 'link', body: '{"url":"https://a.example"}' }),
      record({ type: 'contact' }),
      record({ type: 'event', trackers: { journalDate: '2026-03-05' } }),
      record({ type: 'wifi' }),
      record({ type: 'note', trashed: 1 }),
    ];
    expect(shownCards(library, () => true)).toEqual(['htmlArchive', 'docxArchive', 'textBackup', 'bookmarks', 'contacts', 'calendar', 'places', 'vault']);
  });

  it('asks the PIN only for the items a card exports', () => {
    const library = [record({ id: 'note', pinProtected: 1 }), record({ id: 'login', type: 'login' }), record({ id: 'old', type: 'login', trashed: 1, pinProtected: 1 })];
    expect(cardItems('vault', library).map((item) => item.id)).toEqual(['login']);
    expect(cardItems('notesMarkdown', library).map((item) => item.id)).toEqual(['note']);
    expect(cardItems('htmlArchive', library)).toHaveLength(3);
    expect(cardItems('places', library)).toEqual([]);
  });
});

it('reads back a calendar split into several files as a zip', async () => {
  let zip: Uint8Array | null = null;
  let name = '';
  const env: DataExportEnv = {
    saveBlob: async (blob, saved) => {
      zip = new Uint8Array(await blob.arrayBuffer());
      name = saved;
      return { ok: true };
    },
    now: () => new Date(2026, 2, 4, 12),
  };
  // About 6 MB of events: more than one file of at most 1,000,000 bytes.
  const events = Array.from({ length: 3000 }, (_v, index) =>
    record({ id: `e${index}`, type: 'event', title: `Event ${index}`, body: 'x'.repeat(2000), trackers: { journalDate: '2026-03-05', time: '09:00' } }),
  );
  await exportCalendarIcs(events, env);
  expect(name).toBe('tessellarium-calendar-2026-03-04.zip');
  const archive = await openZip(zip!, new ImportBudget());
  expect(archive.entries.map((entry) => entry.path).slice(0, 2)).toEqual(['calendar-1.ics', 'calendar-2.ics']);
});

describe('route file', () => {
  it.each([
    ['Morning Run: Lake', 'morning-run-lake.gpx'],
    ['Утренняя пробежка', 'untitled.gpx'],
    [undefined, 'track.gpx'],
  ])('names the route %j as %s and writes it as GPX', async (name, file) => {
    let saved: { name: string; text: string; type: string } | null = null;
    const track = { points: [[52.5, 13.4], [52.6, 13.5]] as [number, number][], waypoints: [] };
    const outcome = await exportTrackGpxFile(track, name, {
      saveBlob: async (blob, savedName) => {
        saved = { name: savedName, text: await blob.text(), type: blob.type };
        return { ok: false, reason: 'failed', error: 'disk full' };
      },
    });
    expect(saved!.name).toBe(file);
    expect(saved!.type).toBe('application/gpx+xml;charset=utf-8');
    expect(saved!.text).toContain('<trkpt lat="52.5" lon="13.4"');
    expect(outcome.failed).toEqual({ ok: false, reason: 'failed', error: 'disk full' });
  });
});

describe('drawings zip', () => {
  const scene = (files: Record<string, string>) =>
    JSON.stringify({
      type: 'excalidraw', version: 2, source: 'https://tessellarium.app',
      elements: Object.keys(files).map((fileId, index) => ({ id: `e${index}`, type: 'image', fileId })),
      appState: {},
      files: Object.fromEntries(Object.entries(files).map(([fileId, src]) => [fileId, { id: fileId, mimeType: 'image/png', created: 1, src }])),
    });

  it('writes each readable live drawing once, reads each picture once and lists the unreadable ones', async () => {
    const items = [
      record({ id: 'd1', type: 'drawing', title: 'Plan', body: scene({ f1: 'zq:img/shared', f2: 'zq:img/gone' }) }),
      record({ id: 'd2', type: 'drawing', title: 'Plan', body: scene({ f3: 'zq:img/shared', f4: 'zq:img/broken' }) }),
      record({ id: 'blank', type: 'drawing', title: '', body: '' }),
      record({ id: 'bad', type: 'drawing', title: 'Bad', body: '{not json' }),
      record({ id: 'old', type: 'drawing', title: 'Old', body: '', trashed: 1 }),
      record({ id: 'note', type: 'note', title: 'Note', body: 'text' }),
    ];
    const asked: string[] = [];
    const pictures = async (reference: string) => {
      asked.push(reference);
      if (reference === 'zq:img/broken') throw new Error('sealed with another key');
      return reference === 'zq:img/shared' ? 'data:image/png;base64,AAAA' : null;
    };
    const steps: string[] = [];
    let zip: Uint8Array | null = null;
    let name = '';
    const outcome = await exportDrawingsZip(items, pictures, ({ step }) => steps.push(step), undefined, {
      source: 'https://tessellarium.app',
      now: () => new Date(2026, 2, 4, 12),
      saveBlob: async (blob, saved) => {
        zip = new Uint8Array(await blob.arrayBuffer());
        name = saved;
        return { ok: true };
      },
    });
    expect(asked).toEqual(['zq:img/shared', 'zq:img/gone', 'zq:img/broken']);
    expect([...new Set(steps)]).toEqual(['pictures', 'zip']);
    expect(name).toBe('tessellarium-drawings-2026-03-04.zip');
    expect(outcome.missing).toEqual([
      { id: 'gone', kind: 'image', reason: 'notFound' },
      { id: 'broken', kind: 'image', reason: 'failed' },
    ]);
    const archive = await openZip(zip!, new ImportBudget());
    expect(archive.entries.map((entry) => entry.path)).toEqual(['plan.excalidraw', 'plan-2.excalidraw', 'untitled.excalidraw']);
    const second = JSON.parse(await archive.text(archive.find('plan-2.excalidraw')!)) as { files: Record<string, Record<string, unknown>> };
    expect(second.files).toEqual({ f3: { id: 'f3', mimeType: 'image/png', created: 1, dataURL: 'data:image/png;base64,AAAA' } });
  });

  it('shows its card and asks the PIN for live drawings only', () => {
    const library = [record({ id: 'd', type: 'drawing' }), record({ id: 't', type: 'drawing', trashed: 1 })];
    expect(shownCards(library, () => false)).toContain('drawings');
    expect(shownCards([library[1]!], () => false)).not.toContain('drawings');
    expect(cardItems('drawings', library).map((item) => item.id)).toEqual(['d']);
  });

  it('stops at an abort before saving anything', async () => {
    const controller = new AbortController();
    controller.abort();
    let saved = false;
    const run = exportDrawingsZip([record({ type: 'drawing', body: scene({ f: 'zq:img/a' }) })], async () => null, () => undefined, controller.signal, {
      source: 'https://tessellarium.app', now: () => new Date(), saveBlob: async () => { saved = true; return { ok: true }; },
    });
    await expect(run).rejects.toThrow();
    expect(saved).toBe(false);
  });
});
