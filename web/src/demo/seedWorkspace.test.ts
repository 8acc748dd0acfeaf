import { beforeEach, describe, expect, test } from 'vitest';
import { db } from '../db/database';
import { FIXED_FOLDER_IDS } from '../folders/folders';
import { isSpaceOn, setSpaceName } from '../spaces/spaces';
import { loadLocalSettings, updateSettings } from '../settings/settingsStore';
import { resolveSeeds, seedFilesByLanguage, seedItemId, type SeedNote } from './seeds';
import { composeAccountWelcome, seedDemoWorkspace, seedRecord, seedWorkspace, SEED_FOLDERS, WELLNESS_DAYS, wellnessSeeds, writeSeeds } from './seedWorkspace';
import { demoExampleRecords } from './demoItems';
import { parseCardBody, parseLinkBody, parseLoginBody, readBody, readExtras } from '../vault/bodies';
import type { NoteRecord } from '../notes/noteRecord';
import { parseContactBody } from '../vault/contactBody';
import { itemExpiryDay } from '../vault/vaultItems';
import { occurrencesBetween, readSchedule } from '../calendar/schedule';
import { seedDemoTrackers } from './demoTrackers';
import enTrackers from '../i18n/bundles/en/trackers.json';
import { expectedDoses, remainingSupply, type Medication } from '../trackers/medicationSchedule';
import { localDay } from '../syntax/days';
import { onNotesWritten } from '../notes/notesWritten';
import { PDFDocument } from 'pdf-lib';
import { folderSpaces } from '../spaces/spaces';
import { folderStyleKey, readStyle, setStyleFields, tagStyleKey } from '../itemStyles/itemStyles';
import { readLocation } from '../places/noteLocation';
import { readCanvasDoc } from '../canvases/canvasDoc';
import { readDoodle } from '../doodles/doodleDoc';
import { parseScene } from '../drawings/drawingScene';
import { localMedia } from '../editor/mediaStore';
import { scanAttachmentLinks } from '../syntax/media';
import { extractTemplatePrompts } from '../templates/templateEngine';
import { RICH_TAGS } from './demoRichItems';
import { PHRASE_IMPORT_KEY } from '../account/authStorage';
import { welcomeAfterFirstPass } from './welcomeSeeding';

const KEY = '3a0dfc5fa0870799ca1e2d4d045a46b91f98656cfdb76ef127e9c88466defdc3';

const seed = (stem: string, id: string, title: string, body: string): SeedNote => ({
  stem, id, title, body, type: 'note', tags: ['start'], starred: true, folder: 'tessellarium', demoOnly: false, order: 1,
  trackers: null, journalDay: null, journalDayEnd: null,
});

beforeEach(async () => {
  await db.notes.clear();
  localStorage.clear();
  sessionStorage.clear();
});

describe('the welcome note of a new account', () => {
  const welcome = seed(
    'welcome',
    'a001',
    'Welcome',
    [
      'Kept paragraph.',
      'A picture: ![logo](logo.png)',
      'Read [[Moving in|how to move in]] and [[Security]] and [[Security#Keys]].',
      'See the [[Markdown guide]] too.',
      '- [ ] Try it :remind[2026-12-31 09:00]',
      '```\ncode\n\n# not a heading\n```',
    ].join('\n\n'),
  );
  const movingIn = seed('moving-in', 'a002', 'Moving in', '# Import\n\nText.\n\n##### Five\n\n###### Six');
  const security = seed('security', 'a004', 'Security', 'Keys are yours.\n\n```md\n# fenced\n```');

  test('joins the three seeds: paragraphs dropped, links to headings, headings pushed down, reminders removed', () => {
    const composed = composeAccountWelcome([security, seed('recipe', 'a005', 'Pasta', 'x'), movingIn, welcome]);
    expect(composed?.body).toBe(
      [
        'Kept paragraph.',
        'Read [[#Moving in|how to move in]] and [[#Security]] and [[#Security]].',
        '- [ ] Try it',
        '```\ncode\n\n# not a heading\n```',
        '## Moving in',
        '## Import',
        'Text.',
        '###### Five',
        '###### Six',
        '## Security',
        'Keys are yours.',
        '```md\n# fenced\n```',
      ].join('\n\n'),
    );
    expect(composed).toMatchObject({ id: 'a001', title: 'Welcome', tags: [], starred: false, folder: null });
  });

  test.each([['welcome'], ['moving-in'], ['security']])('without the "%s" seed nothing is composed', (missing) => {
    expect(composeAccountWelcome([welcome, movingIn, security].filter((entry) => entry.stem !== missing))).toBeNull();
  });

  test.each([
    ['en', ['## Moving in', '## Security']],
    ['de', ['## Einzug', '## Sicherheit']],
  ])('the built-in welcome in %s links nothing outside itself and keeps no reminder', (language, headings) => {
    const body = composeAccountWelcome(resolveSeeds(language))!.body;
    expect(body).not.toMatch(/:remind\[|!\[|\[\[(?!#)/);
    for (const heading of headings) expect(body).toContain(heading);
    expect(body).toContain(`[[#${headings[0]!.slice(3)}|`);
  });

  test('a new workspace gets exactly one note and the flag, once, and the list hears of the write', async () => {
    // The notes screen may have read its list before the seed landed: it reads again on this event.
    let heard = 0;
    const stop = onNotesWritten(() => (heard += 1));
    expect(await seedWorkspace(KEY, resolveSeeds('en'))).toBe(true);
    expect(heard).toBe(1);
    expect(await seedWorkspace(KEY, resolveSeeds('en'))).toBe(false);
    expect(heard).toBe(1);
    stop();
    const rows = await db.notes.toArray();
    expect(rows.map((row) => [row.id, row.folderId, row.starred, row.dirty])).toEqual([[seedItemId(KEY, 'a001'), null, 0, 1]]);
    expect(loadLocalSettings().welcomeNoteSeeded).toBe(true);
  });
});

describe('the welcome note in every language', () => {
  const languages = [...seedFilesByLanguage().keys()];

  // A copy's links must name its own titles of the merged seeds, or the reading paragraph is lost.
  test.each(languages)('%s: the composed note links to its own headings and keeps the reading paragraph', (language) => {
    const seeds = resolveSeeds(language);
    const [movingIn, security] = ['moving-in', 'security'].map((stem) => seeds.find((seed) => seed.stem === stem)!.title);
    const body = composeAccountWelcome(seeds)!.body;
    expect(body).toContain(`\n## ${movingIn}\n`);
    expect(body).toContain(`\n## ${security}\n`);
    expect(body).toContain(`[[#${movingIn}|`);
    expect(body).toContain(`[[#${security}|`);
    expect(body).not.toMatch(/\[\[(?!#)|:remind\[/);
  });

  test('every language has its own copy of the three welcome seeds', () => {
    expect(languages.sort()).toEqual(Object.keys(import.meta.glob('../i18n/bundles/*/common.json')).map((path) => path.split('/')[3]).sort());
    for (const [language, files] of seedFilesByLanguage()) {
      const stems = Object.keys(files).map((path) => path.replace(/^.*\//, ''));
      expect(stems, language).toEqual(expect.arrayContaining(['welcome.md', 'moving-in.md', 'security.md']));
    }
  });
});

describe('the welcome after the first pass of an account', () => {
  test.each([
    ['a new account', { live: false, syncedBefore: false, imported: false, method: 'phrase' }, 'seeded'],
    ['a phrase made here and signed in by passkey', { live: false, syncedBefore: false, imported: true, method: 'passkey' }, 'seeded'],
    ['an account with items', { live: true, syncedBefore: false, imported: false, method: 'phrase' }, 'flag'],
    ['a device that synced before', { live: false, syncedBefore: true, imported: false, method: 'phrase' }, 'flag'],
    ['a phrase typed in', { live: false, syncedBefore: false, imported: true, method: 'phrase' }, 'flag'],
  ])('%s', async (_, facts, expected) => {
    if (facts.live) await db.notes.put({ ...seedRecord(resolveSeeds('en')[4]!, 'ff', new Date(), 0), id: 'mine' });
    if (facts.imported) sessionStorage.setItem(PHRASE_IMPORT_KEY, '1');
    const before = await db.notes.count();
    expect(await welcomeAfterFirstPass({ accountKey: KEY, method: facts.method, syncedBefore: facts.syncedBefore })).toBe(expected);
    expect(await db.notes.count()).toBe(before + (expected === 'seeded' ? 1 : 0));
    expect(loadLocalSettings().welcomeNoteSeeded).toBe(true);
    expect(sessionStorage.getItem(PHRASE_IMPORT_KEY)).toBeNull();
    expect(await welcomeAfterFirstPass({ accountKey: KEY, method: facts.method, syncedBefore: false })).toBe('none');
  });
});

describe('seeding is repeatable', () => {
  test('a second pass writes nothing; a deleted or missing seed comes back, an edited one is left', async () => {
    const seeds = resolveSeeds('en');
    const now = new Date(2026, 11, 30, 12, 0);
    expect(await writeSeeds(seeds, KEY, now)).toBe(seeds.length);
    expect(await writeSeeds(seeds, KEY, now)).toBe(0);
    const [first, second, third] = seeds.map((entry) => seedItemId(KEY, entry.id));
    await db.notes.update(first!, { title: 'Mine now' });
    await db.notes.update(second!, { deleted: 1 });
    await db.notes.delete(third!);
    expect(await writeSeeds(seeds, KEY, now)).toBe(2);
    expect((await db.notes.get(first!))?.title).toBe('Mine now');
    expect((await db.notes.get(second!))?.deleted).toBe(0);
    expect(await db.notes.count()).toBe(seeds.length);
  });

  test('rows are dated from today: journal entries at 21:00 of their day, the others stepping back in seed order', async () => {
    const now = new Date(2026, 11, 30, 12, 0);
    await writeSeeds(resolveSeeds('en'), KEY, now);
    const rows = await db.notes.toArray();
    const journals = rows.filter((row) => row.type === 'journal').sort((a, b) => a.createdAt.localeCompare(b.createdAt));
    expect(journals.map((row) => row.trackers?.journalDate)).toEqual(['2027-01-01', '2027-01-02', '2027-01-03']);
    expect(journals.map((row) => new Date(row.createdAt).getHours())).toEqual([21, 21, 21]);
    const event = rows.find((row) => row.type === 'event')!;
    expect([event.trackers?.journalDate, event.trackers?.dateEnd]).toEqual(['2027-01-01', '2027-01-03']);
    expect(rows.some((row) => row.body.includes('{{day'))).toBe(false);
    const others = rows.filter((row) => row.type !== 'journal');
    const byCreation = [...others].sort((a, b) => b.createdAt.localeCompare(a.createdAt)).map((row) => row.id);
    expect(byCreation[0]).toBe(seedItemId(KEY, 'a001'));
    expect(new Set(others.map((row) => row.createdAt)).size).toBe(others.length);
  });

  test('link seeds become link items of their address and notes, rated, in the product folder', async () => {
    await writeSeeds(resolveSeeds('en'), KEY);
    const links = (await db.notes.toArray()).filter((row) => row.type === 'link');
    expect(links).toHaveLength(5);
    for (const link of links) {
      const fields = parseLinkBody(link.body);
      expect(fields.url).toMatch(/^https:\/\/[^\s]+$/);
      expect(fields.notes).not.toBe('');
      expect([link.tags, link.folderId]).toEqual([['rating'], FIXED_FOLDER_IDS.tessellarium]);
    }
  });

  test('the journal history: 26 days between 1 and 96 days back, none on a seed entry\'s day, the same on every visit', async () => {
    const now = new Date(2026, 11, 30, 12, 0);
    const seeds = resolveSeeds('en');
    // The rich items: two canvases, a drawing, a doodle, two files, four vault items, a contact and two templates.
    expect(await seedDemoWorkspace(KEY, seeds, now)).toBe(seeds.length + WELLNESS_DAYS + demoExampleRecords(KEY, now).length + 13);
    expect(await seedDemoWorkspace(KEY, seeds, now)).toBe(0);
    const history = wellnessSeeds(seeds, now);
    expect(history).toEqual(wellnessSeeds(seeds, now));
    const days = (await db.notes.toArray()).filter((row) => row.type === 'journal').map((row) => String(row.trackers?.journalDate));
    expect(new Set(days).size).toBe(days.length);
    const back = history.map((entry) => Number(entry.journalDay!.slice(4)));
    expect(Math.min(...back)).toBeGreaterThanOrEqual(1);
    expect(Math.max(...back)).toBeLessThanOrEqual(96);
    for (const entry of history) {
      const values = entry.trackers as { mood: number; energy: number; sleep: { hours: number } };
      expect(values.mood).toBeGreaterThanOrEqual(1);
      expect(values.mood).toBeLessThanOrEqual(10);
      expect(values.energy).toBeLessThanOrEqual(10);
      expect(values.sleep.hours).toBeGreaterThan(0);
    }
  });

  test.each([
    ['an untouched slot becomes "Projects"', null, true, 'Projects'],
    ['a slot the visitor named stays as it is', 'Garden', false, 'Garden'],
  ])('the spare space: %s', async (_, named, on, name) => {
    if (named !== null) updateSettings((current) => ({ ...current, spaceSlots: setSpaceName(current.spaceSlots, 's1', named) }));
    await seedDemoWorkspace(KEY, resolveSeeds('en'));
    const slots = loadLocalSettings().spaceSlots;
    expect([isSpaceOn(slots, 's1'), slots['s1.name']?.v]).toEqual([on, name]);
  });

  test('the demo folders join the tree except those present or deleted by the user', async () => {
    updateSettings((current) => ({
      ...current,
      folders: [{ id: FIXED_FOLDER_IDS.tessellarium, name: 'Renamed', parentId: null, order: 3 }],
      foldersDeleted: [{ id: FIXED_FOLDER_IDS.travel, deletedAt: new Date().toISOString() }],
    }));
    await seedDemoWorkspace(KEY, resolveSeeds('en'));
    await seedDemoWorkspace(KEY, resolveSeeds('en'));
    const folders = loadLocalSettings().folders;
    expect(folders.map((folder) => [folder.id, folder.name])).toEqual([
      [FIXED_FOLDER_IDS.tessellarium, 'Renamed'],
      [FIXED_FOLDER_IDS.markdown, 'Markdown'],
      [FIXED_FOLDER_IDS.security, 'Security'],
      [FIXED_FOLDER_IDS.team, 'Team'],
      [FIXED_FOLDER_IDS.launch, 'Launch'],
    ]);
    const travelRows = (await db.notes.toArray()).filter((row) => row.folderId === SEED_FOLDERS[3]!.id);
    expect(travelRows.length).toBeGreaterThan(0);
  });
});

describe('the demo\'s example items', () => {
  // A Wednesday: the coming Monday, Thursday and Friday are all ahead of it.
  const now = new Date(2026, 11, 16, 12, 0);
  const records = demoExampleRecords(KEY, now);
  const titled = (title: string) => records.find((record) => record.title === title)!;

  test('the vault examples: two logins (extras; a one-time code with an expiry 14 days ahead) and a card, all marked as examples', () => {
    const logins = records.filter((record) => record.type === 'login');
    expect(logins).toHaveLength(2);
    const [mail, bank] = logins as [NoteRecord, NoteRecord];
    const extras = readExtras('login', readBody(mail.body));
    expect([extras.fields.length, extras.extraUrls.length]).toEqual([2, 1]);
    expect(parseLoginBody(bank.body).totp).not.toBe('');
    expect(itemExpiryDay(bank)).toBe('2026-12-30');
    const cards = records.filter((record) => record.type === 'card');
    expect(cards).toHaveLength(1);
    expect(itemExpiryDay(cards[0]!)).toBe('2029-12-31');
    expect(parseCardBody(cards[0]!.body).notes).toMatch(/example/i);
    for (const login of logins) expect(parseLoginBody(login.body).notes).toMatch(/example/i);
  });

  test('the contact has phones, e-mails, addresses and related people', () => {
    const contacts = records.filter((record) => record.type === 'contact');
    expect(contacts).toHaveLength(1);
    const contact = parseContactBody(contacts[0]!.body);
    expect([contact.phones.length, contact.emails.length, contact.addresses.length, contact.related.length]).toEqual([2, 2, 2, 2]);
  });

  // Each schedule as the calendar reads it back, and the days it falls on in the next 70 days.
  test.each([
    ['Weekly review', { day: '2026-12-18', time: '16:00', timeEnd: '17:00' }, 10],
    ['Dentist', { day: '2026-12-22', alerts: [{ before: 60 }] }, 1],
    ['Flight to Lisbon', { day: '2027-01-13', alerts: [{ before: 120 }] }, 1],
    ['Conference', { day: '2027-01-20', end: '2027-01-22' }, 1],
    ['Yoga', { day: '2026-12-21', time: '07:00' }, 20],
    ['Sprint planning', { day: '2026-12-21' }, 5],
    ['Book club', { day: '2027-01-14', repeat: { every: 'month', monthly: 'weekday', nth: 2 } }, 2],
    ['Rent', { day: '2027-01-01', alerts: [{ days: 1, at: '09:00' }] }, 2],
  ])('%s', (title, expected, count) => {
    const schedule = readSchedule(titled(title).trackers, titled(title).type)!;
    expect(schedule).toMatchObject(expected);
    expect(occurrencesBetween(schedule.day, schedule.repeat, '2026-12-16', '2027-02-24')).toHaveLength(count);
  });

  test('the calendar: the weekly review, eleven more events and one task', () => {
    const dated = records.filter((record) => readSchedule(record.trackers, record.type) !== null);
    expect(dated.map((record) => record.type).sort()).toEqual([...Array(12).fill('event'), 'task']);
  });

  test('no seed note of any language shares an id with an example', () => {
    const examples = new Set(records.map((record) => record.id));
    for (const language of ['en', 'de']) for (const seed of resolveSeeds(language)) expect(examples.has(seedItemId(KEY, seed.id))).toBe(false);
    expect(examples.size).toBe(records.length);
  });

  test('seeding twice writes them once; a deleted one comes back, an edited one stays', async () => {
    const seeds = resolveSeeds('en');
    await seedDemoWorkspace(KEY, seeds, now);
    const card = seedItemId(KEY, 'd003');
    const dentist = titled('Dentist').id;
    await db.notes.update(card, { deleted: 1 });
    await db.notes.update(dentist, { title: 'Dentist, moved' });
    expect(await seedDemoWorkspace(KEY, seeds, now)).toBe(1);
    expect([(await db.notes.get(card))?.deleted, (await db.notes.get(dentist))?.title]).toEqual([0, 'Dentist, moved']);
  });
});

describe('the demo\'s trackers', () => {
  const now = new Date(2026, 11, 30, 12, 0);
  const english = (key: string): string => String(key.split(':')[1]!.split('.').reduce<unknown>((at, part) => (at as Record<string, unknown>)[part], enTrackers));

  test('medications, starter factors and the water counter read back as the screens use them; a second run writes nothing', () => {
    expect(seedDemoTrackers(english, now)).toBe(3);
    const settings = loadLocalSettings();
    const medications = settings.medications as Medication[];
    const today = localDay(now);
    expect(medications.map((medication) => [medication.name, medication.dosage, medication.startedAt, expectedDoses(medication, today).map((dose) => dose.time)])).toEqual([
      ['Vitamin D', '1 tablet', '2026-11-15', ['08:00']],
      ['Magnesium', '400 mg', today, ['20:00']],
    ]);
    expect(medications[0]!.refills).toEqual([{ id: expect.any(String), at: new Date(2026, 11, 29, 8, 0).toISOString(), count: 5 }]);
    expect(remainingSupply(medications[0]!, [])).toBe(5);
    expect(medications[1]!.refills).toBeUndefined();
    expect(settings.factors.map((factor) => factor.name)).toEqual(['Work', 'Family', 'Travel', 'Holiday', 'Deadline', 'Sick', 'Period', 'Bad weather']);
    expect(settings.trackerSettings.customTrackers).toEqual([expect.objectContaining({ name: 'Water', type: 'counter', limit: 8, color: '#1971c2', icon: 'drop' })]);

    expect(seedDemoTrackers(english, now)).toBe(0);
    expect(loadLocalSettings()).toEqual(settings);
  });

  test.each([
    ['a factor of its own, even deleted, keeps the starters out', { factors: [{ id: 'f1', name: 'Coffee', createdAt: '2026-01-01', deletedAt: '2026-02-01' }] }, 2, ['Vitamin D', 'Magnesium'], ['Coffee'], 1],
    ['a medication of the same name is not added twice', { medications: [{ id: 'm1', name: 'vitamin d', startedAt: '2026-01-01' }] }, 3, ['vitamin d', 'Magnesium'], 8, 1],
    ['a deleted water counter stays deleted', { trackerSettings: { customTrackers: [{ id: 't1', name: 'Water', type: 'counter', color: '#2f9e44', createdAt: '2026-01-01', deletedAt: '2026-02-01' }] } }, 2, ['Vitamin D', 'Magnesium'], 8, 1],
  ])('what the visitor has is kept: %s', (_, own, changed, medicationNames, factors, counters) => {
    updateSettings((current) => ({ ...current, ...own, trackerSettings: { ...current.trackerSettings, ...(own as { trackerSettings?: object }).trackerSettings } }));
    expect(seedDemoTrackers(english, now)).toBe(changed);
    const settings = loadLocalSettings();
    expect((settings.medications as Medication[]).map((medication) => medication.name)).toEqual(medicationNames);
    expect(typeof factors === 'number' ? settings.factors.length : settings.factors.map((factor) => factor.name)).toEqual(factors);
    expect(settings.trackerSettings.customTrackers).toHaveLength(counters);
  });

});

describe('the demo\'s folders, spaces and rich items', () => {
  const now = new Date(2026, 11, 16, 12, 0);
  const rows = async () => (await db.notes.toArray()).filter((row) => row.deleted !== 1);

  test('Team and Launch are in their spaces; every seed folder and seed tag has its icon, and a choice of the visitor stays', async () => {
    updateSettings((current) => ({ ...current, itemStyles: setStyleFields(current.itemStyles, tagStyleKey('tokyo'), { icon: 'torii-gate' }) }));
    await seedDemoWorkspace(KEY, resolveSeeds('en'), now);
    const { folders, itemStyles } = loadLocalSettings();
    const spaces = folderSpaces(folders, itemStyles);
    expect([spaces.get(FIXED_FOLDER_IDS.team), spaces.get(FIXED_FOLDER_IDS.launch), spaces.get(FIXED_FOLDER_IDS.security)]).toEqual(['work', 's1', 'personal']);
    expect(SEED_FOLDERS.map((folder) => readStyle(itemStyles, folderStyleKey(folder.id)).icon)).toEqual(['lock', 'pencil', 'shield', 'airplane', 'briefcase', 'rocket-launch']);
    expect(['encryption', 'privacy', 'recipes', 'tokyo', 'rating', 'work'].map((tag) => readStyle(itemStyles, tagStyleKey(tag)).icon)).toEqual(['key', 'shield', 'cooking-pot', 'torii-gate', 'star', 'briefcase']);
    const team = (await rows()).filter((row) => row.folderId === FIXED_FOLDER_IDS.team).map((row) => row.title).sort();
    expect(team).toEqual(['Meeting: {{ask:Topic}}', 'Sprint planning', 'Team board', 'Weekly review']);
  });

  test('each rich item reads back as its editor reads it', async () => {
    await seedDemoWorkspace(KEY, resolveSeeds('en'), now);
    const all = await rows();
    const ofType = (type: string) => all.filter((row) => row.type === type && row.id.split('-')[3]!.startsWith('e'));
    expect(ofType('canvas').map((row) => readCanvasDoc(row.body)?.kind).sort()).toEqual(['board', 'mindmap']);
    expect(ofType('drawing').map((row) => { const scene = parseScene(row.body, ''); return scene === 'unreadable' ? 0 : scene.elements.length; })[0]).toBeGreaterThan(0);
    expect(readDoodle(ofType('doodle')[0]!.body)?.strokes).toHaveLength(2);
    expect(itemExpiryDay(ofType('ssh-key')[0]!)).toBe('2027-01-30');
    expect(['identity', 'login', 'wifi', 'contact'].map((type) => ofType(type).length)).toEqual([1, 1, 1, 1]);
    const templates = ofType('template');
    expect(templates).toHaveLength(2);
    // The meeting note asks for its topic when it is used.
    expect(templates.map((row) => extractTemplatePrompts(row.title, row.body, now).map((prompt) => prompt.label)).sort()).toEqual([[], ['Topic']]);
    // The contact's photo is a picture this device holds.
    const photo = /^zq:img\/(.+)$/.exec(String(parseContactBody(ofType('contact')[0]!.body).carried.photo))?.[1];
    expect((await localMedia.loadPicture(photo!))?.type).toBe('image/svg+xml');
  });

  test('the files: a two-page PDF guide and a text file, held on this device', async () => {
    await seedDemoWorkspace(KEY, resolveSeeds('en'), now);
    const files = (await rows()).filter((row) => row.type === 'file');
    expect(files.map((row) => row.title).sort()).toEqual(['Launch checklist.txt', 'Tessellarium guide.pdf']);
    const loaded = await Promise.all(files.map(async (row) => {
      const [link] = scanAttachmentLinks(row.body);
      const found = await localMedia.loadAttachment(link!.uuid);
      return found && 'blob' in found ? found.blob : null;
    }));
    const pdf = loaded.find((blob) => blob?.type === 'application/pdf')!;
    expect((await PDFDocument.load(new Uint8Array(await pdf.arrayBuffer()))).getPageCount()).toBe(2);
    expect(await loaded.find((blob) => blob?.type === 'text/plain')!.text()).toMatch(/^Launch checklist/);
  });

  test('seeding again makes no new files; a deleted file item comes back with the same bytes', async () => {
    await seedDemoWorkspace(KEY, resolveSeeds('en'), now);
    const held = await db.attachmentCache.count();
    expect(await seedDemoWorkspace(KEY, resolveSeeds('en'), now)).toBe(0);
    await db.notes.update(seedItemId(KEY, RICH_TAGS.guide), { deleted: 1 });
    expect(await seedDemoWorkspace(KEY, resolveSeeds('en'), now)).toBe(1);
    expect(await db.attachmentCache.count()).toBe(held);
  });

  test('five notes and tasks have places: two in the travel folder, three elsewhere', async () => {
    await seedDemoWorkspace(KEY, resolveSeeds('en'), now);
    const placed = (await rows()).filter((row) => readLocation(row) !== null);
    expect(placed.map((row) => row.type).sort()).toEqual(['note', 'note', 'note', 'note', 'task']);
    expect(placed.filter((row) => row.folderId === FIXED_FOLDER_IDS.travel)).toHaveLength(2);
  });

  test('the starred weekly checklist is a task with reminders on coming days', async () => {
    await seedDemoWorkspace(KEY, resolveSeeds('en'), now);
    const checklist = (await rows()).find((row) => row.title === 'Weekly checklist')!;
    expect([checklist.type, checklist.starred]).toEqual(['task', 1]);
    expect(checklist.body).toContain(':remind[2026-12-17 09:00]');
  });
});
