import { serializeCanvas, type CanvasDoc } from '../canvases/canvasDoc';
import { DEFAULT_STYLE, encodePoints, writeDoodle } from '../doodles/doodleDoc';
import type { SceneElement } from '../drawings/drawingScene';
import { formatFileSize, type EditorMedia, type StoredAttachment } from '../editor/mediaStore';
import type { NoteRecord } from '../notes/noteRecord';
import { attachmentLink } from '../syntax/media';
import { serializeIdentityBody, serializeLoginBody, serializeSshKeyBody, serializeWifiBody, IDENTITY_KEYS, type IdentityBody } from '../vault/bodies';
import { serializeContactBody, type Contact } from '../vault/contactBody';
import { EXPIRY_KEY } from '../vault/vaultItems';
import { seedDay, seedItemId } from './seeds';

// The demo's richer items: canvases, a drawing, a doodle, two files, more vault items, a contact
// with a photo and two templates. Every type the app opens gets one, so a visitor can try each
// editor on something made. Ids come from the account key and tags starting with "e", a range no
// seed file or other example uses, so seeding stays repeatable. The two files and the photo are
// made only when their item is missing: the PDF library is large and loads for nothing otherwise.

const EXAMPLE_NOTE = 'Example item of the demo: the values are made up.';
// Fixed so that the same bytes are made on every visit and the media store keeps one copy.
const FILE_DATE = new Date(Date.UTC(2026, 0, 1));

/** The folders the items file into, by the names `SEED_FOLDERS` gives them. */
export type RichFolders = { product: string; team: string; launch: string };

export type RichFiles = { guide: StoredAttachment; text: StoredAttachment; photo: string };

type Rich = { tag: string; type: string; title: string; body: string; folder?: keyof RichFolders; trackers?: Record<string, unknown>; tags?: string[] };

export const RICH_TAGS = { guide: 'e005', text: 'e006', contact: 'e00d' } as const;

const mindMap: CanvasDoc = {
  v: 1, kind: 'mindmap', bg: 'dots', snapGrid: true, extra: {}, collapsedIds: [],
  mindTree: {
    id: 'root', label: 'Product launch',
    children: [
      { id: 'm_1', label: 'Audience', side: 'right', accent: 'blue', children: [{ id: 'm_11', label: 'Writers', children: [] }, { id: 'm_12', label: 'Small teams', children: [] }] },
      { id: 'm_2', label: 'Channels', side: 'right', accent: 'teal', children: [{ id: 'm_21', label: 'Newsletter', children: [] }, { id: 'm_22', label: 'Launch day post', children: [] }] },
      { id: 'm_3', label: 'Risks', side: 'left', accent: 'red', children: [{ id: 'm_31', label: 'Server load', children: [] }] },
      { id: 'm_4', label: 'Next steps', side: 'left', accent: 'green', children: [{ id: 'm_41', label: 'Write the press kit', children: [] }] },
    ],
  },
};

const board: CanvasDoc = {
  v: 1, kind: 'board', bg: 'dots', snapGrid: true, extra: {},
  nodes: [
    { id: 'n_1', type: 'richNote', position: { x: 80, y: 80 }, width: 240, height: 140, data: { title: 'This week', body: 'Three things the team ships before Friday.' } },
    { id: 'n_2', type: 'checklist', position: { x: 370, y: 80 }, width: 240, height: 180, data: { title: 'Release', items: [{ id: 'c_1', text: 'Freeze the strings', done: true }, { id: 'c_2', text: 'Test the installer', done: false }, { id: 'c_3', text: 'Write the notes', done: false }] } },
    { id: 'n_3', type: 'sticky', position: { x: 80, y: 280 }, width: 190, height: 140, data: { text: 'Ask support which questions came up most.', tone: 'yellow' } },
  ],
  edges: [{ id: 'e_1', source: 'n_1', target: 'n_2', sourceHandle: 'right', targetHandle: 'left', type: 'smart', data: { curve: 'bezier', arrow: true } }],
};

/** An element with every field the drawing editor keeps, so the scene opens without repair. */
function shape(id: string, type: string, x: number, y: number, width: number, height: number, more: Record<string, unknown> = {}): SceneElement {
  return {
    id, type, x, y, width, height, angle: 0, strokeColor: '#1971c2', backgroundColor: 'transparent', fillStyle: 'solid', strokeWidth: 2,
    strokeStyle: 'solid', roughness: 1, opacity: 100, groupIds: [], frameId: null, roundness: null, seed: id.length * 7919, version: 1,
    versionNonce: 1, isDeleted: false, boundElements: null, updated: FILE_DATE.getTime(), link: null, locked: false, ...more,
  };
}

function drawingBody(): string {
  const text = (id: string, x: number, y: number, words: string) =>
    shape(id, 'text', x, y, words.length * 11, 25, { text: words, originalText: words, fontSize: 20, fontFamily: 1, textAlign: 'left', verticalAlign: 'top', containerId: null, lineHeight: 1.25, autoResize: true, strokeColor: '#1e1e1e' });
  const elements = [
    shape('room', 'rectangle', 40, 40, 360, 240, { roundness: { type: 3 } }),
    shape('desk', 'rectangle', 70, 70, 140, 60, { backgroundColor: '#ffec99', fillStyle: 'hachure' }),
    shape('plant', 'ellipse', 330, 210, 40, 40, { strokeColor: '#2f9e44', backgroundColor: '#b2f2bb' }),
    shape('door', 'line', 280, 280, 80, 0, { points: [[0, 0], [80, 0]], lastCommittedPoint: null, startBinding: null, endBinding: null, startArrowhead: null, endArrowhead: null }),
    text('desk-label', 90, 140, 'Desk by the window'),
    text('title', 40, 300, 'Home office plan'),
  ];
  return JSON.stringify({ type: 'excalidraw', version: 2, source: 'https://tessellarium.app', elements, appState: {}, files: {} });
}

function doodleBody(): string {
  // A wave and a sun, written as the pen would have drawn them.
  const wave = Array.from({ length: 40 }, (_, index) => ({ x: 60 + index * 16, y: 260 + Math.round(Math.sin(index / 3) * 30), pressure: 0.5 }));
  const sun = Array.from({ length: 37 }, (_, index) => ({ x: 620 + Math.round(Math.cos((index * Math.PI) / 18) * 50), y: 110 + Math.round(Math.sin((index * Math.PI) / 18) * 50), pressure: 0.5 }));
  return writeDoodle({
    v: 1, id: 'demo01', paper: '#ffffff', style: { ...DEFAULT_STYLE, size: 8 },
    strokes: [
      { f: '#1971c2', s: '#1971c2', p: 0, d: encodePoints(wave, false) },
      { f: '#f08c00', s: '#f08c00', p: 0, d: encodePoints(sun, false) },
    ],
  });
}

const identity = (): IdentityBody => ({
  ...(Object.fromEntries(IDENTITY_KEYS.map((key) => [key, ''])) as IdentityBody),
  firstName: 'Ada', lastName: 'Example', birthDate: '1990-04-12', email: 'ada@example.com', phone: '+1 555 0100', passportNumber: 'X0000000',
  address1: '1 Example Lane', city: 'Springfield', postalCode: '12345', country: 'Exampleland', notes: EXAMPLE_NOTE,
});

const MEETING_TEMPLATE = ['# {{ask:Topic}}', '', 'Date: {{date}}', '', '## Agenda', '', '- ', '', '## Decisions', '', '- ', '', '## Next steps', '', '- [ ] '].join('\n');
const REVIEW_TEMPLATE = ['## Week of {{date}}', '', '### What went well', '', '- ', '', '### What waits', '', '- [ ] ', '', '### Next week', '', '- '].join('\n');

function richItems(today: Date, files: RichFiles | null): Rich[] {
  const contact: Contact = {
    first: 'Grace', last: 'Example', middle: '', prefix: '', suffix: '', nickname: '', org: 'Example Studio', department: 'Launch', jobTitle: 'Project lead',
    notes: EXAMPLE_NOTE, uid: '', urls: [], profiles: [], dates: [],
    phones: [{ label: 'mobile', value: '+1 555 0142' }],
    emails: [{ label: 'work', value: 'grace@studio.example' }],
    addresses: [{ label: 'work', street: '20 Studio Road', city: 'Springfield', region: '', postal: '12346', country: 'Exampleland' }],
    related: [{ label: 'colleague', value: 'Ada Example' }],
    carried: files ? { photo: `zq:img/${files.photo}` } : {},
  } as Contact;
  const items: Rich[] = [
    { tag: 'e001', type: 'canvas', title: 'Launch ideas', body: serializeCanvas(mindMap), folder: 'launch' },
    { tag: 'e002', type: 'canvas', title: 'Team board', body: serializeCanvas(board), folder: 'team' },
    { tag: 'e003', type: 'drawing', title: 'Home office plan', body: drawingBody() },
    { tag: 'e004', type: 'doodle', title: 'Beach doodle', body: doodleBody() },
    {
      tag: 'e007', type: 'ssh-key', title: 'Example server key',
      body: serializeSshKeyBody({ label: 'Example server key', host: 'build.example.com', privateKey: '', publicKey: 'ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIExampleKeyNotRealExampleKeyNotReal00 ada@example', passphrase: '', notes: EXAMPLE_NOTE }, null),
      trackers: { [EXPIRY_KEY]: seedDay('day+45', today) },
    },
    { tag: 'e008', type: 'identity', title: 'Ada Example', body: serializeIdentityBody(identity(), null) },
    { tag: 'e009', type: 'login', title: 'Example shop', body: serializeLoginBody({ url: 'https://shop.example.com', username: 'ada.example', password: 'example-only-7730', totp: '', notes: EXAMPLE_NOTE }, null) },
    { tag: 'e00a', type: 'wifi', title: 'Home Wi-Fi', body: serializeWifiBody({ ssid: 'Example-Home', password: 'example-wifi-only', security: 'WPA2', hidden: false, notes: EXAMPLE_NOTE }, null) },
    { tag: 'e00b', type: 'template', title: 'Meeting: {{ask:Topic}}', body: MEETING_TEMPLATE, folder: 'team' },
    { tag: 'e00c', type: 'template', title: 'Weekly review {{date}}', body: REVIEW_TEMPLATE },
    { tag: RICH_TAGS.contact, type: 'contact', title: '', body: serializeContactBody(contact) },
  ];
  if (files) {
    items.push(
      { tag: RICH_TAGS.guide, type: 'file', title: files.guide.name, body: attachmentLink(files.guide.name, formatFileSize(files.guide.size), files.guide.mime, files.guide.uuid), folder: 'product' },
      { tag: RICH_TAGS.text, type: 'file', title: files.text.name, body: attachmentLink(files.text.name, formatFileSize(files.text.size), files.text.mime, files.text.uuid), folder: 'launch' },
    );
  }
  return items;
}

/** The rich items as rows, created `step` minutes apart before `now`; the files and photo only when given. */
export function demoRichRecords(accountKey: string, folders: RichFolders, files: RichFiles | null, now: Date = new Date(), firstStep = 0): NoteRecord[] {
  return richItems(now, files).map((item, index) => {
    const created = new Date(now.getTime() - (firstStep + index) * 60_000).toISOString();
    const record: NoteRecord = {
      id: seedItemId(accountKey, item.tag),
      title: item.title,
      body: item.body,
      tags: item.tags ?? [],
      createdAt: created,
      updatedAt: created,
      editedAt: created,
      dirty: 1, deleted: 0, trashed: 0, locked: 0, starred: 0, pinProtected: 0,
      type: item.type,
      folderId: item.folder ? folders[item.folder] : null,
    };
    if (item.trackers) record.trackers = item.trackers;
    return record;
  });
}

const GUIDE_PAGES: readonly (readonly string[])[] = [
  ['Tessellarium in two pages', '', 'Everything you write is sealed on your device', 'before it leaves it. Your recovery phrase makes', 'the keys; keep it somewhere safe.', '', 'Notes, tasks, journal entries and events are all', 'items: tag them, file them in folders, star them.'],
  ['Getting around', '', 'Ctrl+K opens the quick switcher.', 'Ctrl+N makes a new item in the current view.', 'Type # in a note to tag it.', '', 'Spaces keep work and home apart: switch them', 'at the top of the sidebar.'],
];

/** The two-page guide as PDF bytes, dated at a fixed day so every visit makes the same file. */
export async function demoGuidePdf(): Promise<Uint8Array> {
  const { PDFDocument, StandardFonts, rgb } = await import('pdf-lib');
  const doc = await PDFDocument.create({ updateMetadata: false });
  doc.setTitle('Tessellarium in two pages');
  doc.setCreationDate(FILE_DATE);
  doc.setModificationDate(FILE_DATE);
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const bold = await doc.embedFont(StandardFonts.HelveticaBold);
  for (const lines of GUIDE_PAGES) {
    const page = doc.addPage([595, 842]);
    lines.forEach((line, index) => {
      page.drawText(line, { x: 60, y: 760 - index * 26, size: index === 0 ? 24 : 14, font: index === 0 ? bold : font, color: rgb(0.1, 0.1, 0.15) });
    });
  }
  return doc.save({ useObjectStreams: false });
}

const DEMO_TEXT_FILE = ['Launch checklist', '', '- Press kit written', '- Screenshots in every language', '- Support answers ready', '- Launch post scheduled', ''].join('\n');

// A round face on a soft background: the contact's photo, drawn rather than taken.
const DEMO_PHOTO = '<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128"><rect width="128" height="128" fill="#d0ebff"/><circle cx="64" cy="52" r="26" fill="#f3d9c4"/><path d="M20 128c4-30 22-44 44-44s40 14 44 44z" fill="#1971c2"/></svg>';

/** Stores the two files and the photo through the media store: the same bytes give the same ids. */
export async function storeDemoFiles(media: Pick<EditorMedia, 'storeAttachment' | 'storePicture'>): Promise<RichFiles> {
  const pdf = await demoGuidePdf();
  const guide = await media.storeAttachment(new Blob([pdf as Uint8Array<ArrayBuffer>], { type: 'application/pdf' }), 'Tessellarium guide.pdf');
  const text = await media.storeAttachment(new Blob([DEMO_TEXT_FILE], { type: 'text/plain' }), 'Launch checklist.txt');
  const photo = await media.storePicture(new Blob([DEMO_PHOTO], { type: 'image/svg+xml' }));
  return { guide, text, photo };
}
