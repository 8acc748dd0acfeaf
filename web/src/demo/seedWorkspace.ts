import { db } from '../db/database';
import { FIXED_FOLDER_IDS, type Folder } from '../folders/folders';
import type { NoteRecord } from '../notes/noteRecord';
import { updateSettings } from '../settings/settingsStore';
import { createSpare, type SpaceId } from '../spaces/spaces';
import { folderStyleKey, SEED_STAMP, seedIcons, setStyleFields, tagStyleKey } from '../itemStyles/itemStyles';
import { localMedia } from '../editor/mediaStore';
import { demoRichRecords, RICH_TAGS, storeDemoFiles, type RichFolders } from './demoRichItems';
import { announceNotesWritten } from '../notes/notesWritten';
import { scanAttachmentLinks } from '../syntax/media';
import { serializeLinkBody } from '../vault/bodies';
import { findNoteLinks, splitLinkTarget } from '../syntax/noteLinks';
import { reminderTokens } from '../syntax/reminders';
import { demoExampleRecords } from './demoItems';
import { fillDays, journalTime, seedDay, seedItemId, type SeedNote } from './seeds';

// Writing the seed notes: the whole set into the demo, one welcome note into a new workspace. Ids
// come from the account key and the seed's tag, so a second pass finds what the first wrote and
// leaves it alone; only a seed whose row is gone or deleted is written again.

type SeedFolder = Folder & { seed: string; icon: string; space?: SpaceId };

/** The folders the seeds file into, by the name the seed files use, with their icons and spaces. */
export const SEED_FOLDERS: readonly SeedFolder[] = [
  { seed: 'tessellarium', id: FIXED_FOLDER_IDS.tessellarium, name: 'Tessellarium', parentId: null, order: 0, icon: 'lock' },
  { seed: 'markdown', id: FIXED_FOLDER_IDS.markdown, name: 'Markdown', parentId: FIXED_FOLDER_IDS.tessellarium, order: 0, icon: 'pencil' },
  { seed: 'security', id: FIXED_FOLDER_IDS.security, name: 'Security', parentId: FIXED_FOLDER_IDS.tessellarium, order: 1, icon: 'shield' },
  { seed: 'travel', id: FIXED_FOLDER_IDS.travel, name: 'Travel', parentId: null, order: 1, icon: 'airplane' },
  { seed: 'team', id: FIXED_FOLDER_IDS.team, name: 'Team', parentId: null, order: 2, icon: 'briefcase', space: 'work' },
  { seed: 'launch', id: FIXED_FOLDER_IDS.launch, name: 'Launch', parentId: null, order: 3, icon: 'rocket-launch', space: 's1' },
];

/** Icons of the tags the seeds use. */
export const SEED_TAG_ICONS: Readonly<Record<string, string>> = {
  encryption: 'key', privacy: 'shield', recipes: 'cooking-pot', tokyo: 'compass', rating: 'star', work: 'briefcase',
};

const WELCOME_SEEDS = ['welcome', 'moving-in', 'security'] as const;

function paragraphs(body: string): string[] {
  const out: string[] = [];
  let current: string[] = [];
  let fence: string | null = null;
  const close = () => {
    if (current.length > 0) out.push(current.join('\n'));
    current = [];
  };
  for (const line of body.split('\n')) {
    const marker = /^\s*(`{3,}|~{3,})/.exec(line)?.[1];
    if (fence !== null) {
      current.push(line);
      if (marker && marker[0] === fence[0] && marker.length >= fence.length) fence = null;
      continue;
    }
    if (marker) {
      fence = marker;
      current.push(line);
      continue;
    }
    if (line.trim() === '') close();
    else current.push(line);
  }
  close();
  return out;
}

const embedsFile = (text: string): boolean => /!\[[^\]]*\]\(/.test(text) || /!\[\[/.test(text) || scanAttachmentLinks(text, { acrossLines: true, anyId: true }).length > 0;

function withoutReminders(text: string): string {
  return text
    .replace(reminderTokens(), '')
    .replace(/[ \t]+$/gm, '');
}

function pushHeadingsDown(text: string): string {
  if (/^\s*(`{3,}|~{3,})/.test(text)) return text;
  return text.replace(/^(#{1,5})(\s)/gm, '#$1$2');
}

/**
 * The one note a new account gets: the welcome seed's paragraphs (without those that embed a file or
 * link outside the three seeds, and without reminders), then each of "moving-in" and "security"
 * under its own '## title' heading with its headings one level down. Links to the merged notes
 * become links to those headings. Null when any of the three seeds is missing.
 */
export function composeAccountWelcome(seeds: readonly SeedNote[]): SeedNote | null {
  const [welcome, ...merged] = WELCOME_SEEDS.map((stem) => seeds.find((seed) => seed.stem === stem));
  if (!welcome || merged.some((seed) => seed === undefined)) return null;
  const parts = merged as SeedNote[];
  const headingOf = new Map(parts.map((seed) => [seed.title.toLowerCase(), seed.title]));
  const ownTitles = new Set([welcome.title.toLowerCase(), ...headingOf.keys()]);
  const linksOutside = (text: string) => findNoteLinks(text).some((link) => !ownTitles.has(splitLinkTarget(link.target).note.toLowerCase()));
  const relink = (text: string): string => {
    let out = '';
    let at = 0;
    for (const link of findNoteLinks(text)) {
      const heading = headingOf.get(splitLinkTarget(link.target).note.toLowerCase());
      if (heading === undefined) continue;
      out += text.slice(at, link.from) + (link.label ? `[[#${heading}|${link.label}]]` : `[[#${heading}]]`);
      at = link.to;
    }
    return out + text.slice(at);
  };
  const blocks = paragraphs(welcome.body)
    .filter((block) => !embedsFile(block) && !linksOutside(block))
    .map((block) => relink(withoutReminders(block)));
  for (const seed of parts) {
    blocks.push(`## ${seed.title}`);
    for (const block of paragraphs(seed.body)) blocks.push(relink(pushHeadingsDown(withoutReminders(block))));
  }
  return { ...welcome, body: blocks.filter((block) => block.trim() !== '').join('\n\n'), tags: [], starred: false, folder: null };
}

function trackersOf(seed: SeedNote, today: Date): Record<string, unknown> | undefined {
  const trackers: Record<string, unknown> = { ...(seed.trackers ?? {}) };
  const day = seed.journalDay ? seedDay(seed.journalDay, today) : null;
  if (day !== null) trackers.journalDate = day;
  const end = seed.journalDayEnd ? seedDay(seed.journalDayEnd, today) : null;
  if (end !== null) trackers.dateEnd = end;
  return Object.keys(trackers).length > 0 ? trackers : undefined;
}

/** A link seed's text is its address on the first line and its notes below; the item keeps them as its form. */
function linkBody(text: string): string {
  const [address = '', ...notes] = text.split('\n');
  return serializeLinkBody({ url: address.trim(), keyword: '', keywordTag: false, notes: notes.join('\n').trim() }, null);
}

/** The row a seed becomes, created `step` minutes before `now` so lists show the seeds in their order. */
export function seedRecord(seed: SeedNote, accountKey: string, now: Date, step: number): NoteRecord {
  const trackers = trackersOf(seed, now);
  const journalDay = seed.type === 'journal' && typeof trackers?.journalDate === 'string' ? trackers.journalDate : null;
  const created = (journalDay !== null ? journalTime(journalDay) : new Date(now.getTime() - step * 60_000)).toISOString();
  const folderId = SEED_FOLDERS.find((folder) => folder.seed === seed.folder)?.id ?? null;
  const body = fillDays(seed.body, now);
  const record: NoteRecord = {
    id: seedItemId(accountKey, seed.id),
    title: fillDays(seed.title, now),
    body: seed.type === 'link' ? linkBody(body) : body,
    tags: [...seed.tags],
    createdAt: created,
    updatedAt: created,
    editedAt: created,
    dirty: 1, deleted: 0, trashed: 0, locked: 0, starred: seed.starred ? 1 : 0, pinProtected: 0,
    type: seed.type,
    folderId,
  };
  if (trackers !== undefined) record.trackers = trackers;
  return record;
}

/** Writes the seeds whose rows are missing or deleted; returns how many it wrote. */
export async function writeSeeds(seeds: readonly SeedNote[], accountKey: string, now: Date = new Date()): Promise<number> {
  return writeSeedRecords(seeds.map((seed, index) => seedRecord(seed, accountKey, now, index)));
}

/** Writes the rows that are missing or deleted, leaving live ones as they are; returns how many it wrote. */
async function writeSeedRecords(records: readonly NoteRecord[]): Promise<number> {
  return db.transaction('rw', db.notes, async () => {
    const stored = await db.notes.bulkGet(records.map((record) => record.id));
    const missing = records.filter((_, index) => stored[index] === undefined || stored[index]!.deleted === 1);
    if (missing.length > 0) await db.notes.bulkPut(missing);
    return missing.length;
  });
}

/**
 * The seed folders join the settings' tree, except those already there or deleted by the user; an
 * added folder gets its icon and space, and the seed tags their icons. Icons and spaces are stamped
 * at the epoch, so any choice the visitor makes wins.
 */
export function addSeedFolders(token?: unknown): void {
  updateSettings((current) => {
    const present = new Set([...current.folders.map((folder) => folder.id), ...current.foldersDeleted.map((entry) => entry.id)]);
    const added = SEED_FOLDERS.filter((folder) => !present.has(folder.id));
    let styles = seedIcons(current.itemStyles, Object.fromEntries(Object.entries(SEED_TAG_ICONS).map(([tag, icon]) => [tagStyleKey(tag), icon])));
    styles = seedIcons(styles, Object.fromEntries(added.map((folder) => [folderStyleKey(folder.id), folder.icon])));
    for (const folder of added) if (folder.space) styles = setStyleFields(styles, folderStyleKey(folder.id), { space: folder.space }, SEED_STAMP);
    if (added.length === 0 && styles === current.itemStyles) return current;
    const folders = added.map(({ seed: _seed, icon: _icon, space: _space, ...folder }) => folder);
    return { ...current, folders: [...current.folders, ...folders], itemStyles: styles };
  }, token);
}

export const WELLNESS_DAYS = 26;
const WELLNESS_SPAN = 96;
const ACTIVITY_LEVELS = ['sedentary', 'light', 'moderate', 'active', 'intense'] as const;

/**
 * The demo's journal history for the wellness statistics: 26 entries between 1 and 96 days ago,
 * never on a day a seed's journal entry already has, with mood, sleep, activity, energy and health
 * values. The values come from a fixed sequence, so every visit shows the same history.
 */
export function wellnessSeeds(seeds: readonly SeedNote[], now: Date = new Date()): SeedNote[] {
  let state = 0x2f6b;
  const next = (): number => {
    state = (state * 1_103_515_245 + 12_345) % 2_147_483_648;
    return state / 2_147_483_648;
  };
  const taken = new Set(seeds.filter((seed) => seed.type === 'journal' && seed.journalDay).map((seed) => seedDay(seed.journalDay!, now)));
  const offsets = new Set<number>();
  while (offsets.size < WELLNESS_DAYS) {
    const offset = 1 + Math.floor(next() * WELLNESS_SPAN);
    if (!taken.has(seedDay(`day-${offset}`, now))) offsets.add(offset);
  }
  return [...offsets]
    .sort((a, b) => a - b)
    .map((offset, index) => {
      const mood = 4 + Math.round(next() * 5);
      const hours = Math.round((5.5 + next() * 3.5) * 2) / 2;
      return {
        stem: `wellness-${offset}`,
        id: `c0${index.toString(16).padStart(2, '0')}`,
        title: '',
        body: '',
        type: 'journal',
        tags: [],
        starred: false,
        folder: null,
        demoOnly: true,
        order: 200 + index,
        trackers: {
          mood,
          energy: Math.max(0, Math.min(10, mood - 2 + Math.round(next() * 3))),
          sleep: { hours, quality: hours >= 8 ? 'good' : hours >= 6.5 ? 'okay' : 'poor' },
          activity: ACTIVITY_LEVELS[Math.floor(next() * ACTIVITY_LEVELS.length)]!,
          steps: 2_000 + Math.round(next() * 12_000),
          heartRate: 56 + Math.round(next() * 14),
        },
        journalDay: `day-${offset}`,
        journalDayEnd: null,
      };
    });
}

/** The spare space s1 switched on as "Projects", unless the visitor already did anything with that slot. */
export function addSeedSpace(token?: unknown): void {
  updateSettings((current) => {
    if (Object.keys(current.spaceSlots).some((key) => key.startsWith('s1.'))) return current;
    return { ...current, spaceSlots: createSpare(current.spaceSlots, 's1', 'Projects', 'rocket-launch') };
  }, token);
}

const RICH_FOLDERS: RichFolders = { product: FIXED_FOLDER_IDS.tessellarium, team: FIXED_FOLDER_IDS.team, launch: FIXED_FOLDER_IDS.launch };

/**
 * The rich items whose rows are missing or deleted. The two files and the contact's photo are made
 * only when one of their items is to be written: the others need no bytes.
 */
export async function seedDemoRichItems(accountKey: string, now: Date, firstStep: number): Promise<number> {
  const withBytes = Object.values(RICH_TAGS).map((tag) => seedItemId(accountKey, tag));
  const stored = await db.notes.bulkGet(withBytes);
  const files = stored.some((row) => row === undefined || row.deleted === 1) ? await storeDemoFiles(localMedia) : null;
  return writeSeedRecords(demoRichRecords(accountKey, RICH_FOLDERS, files, now, firstStep));
}

/** The demo's workspace: its folders and space, then every seed, the journal history, the example and the rich items. */
export async function seedDemoWorkspace(accountKey: string, seeds: readonly SeedNote[], now: Date = new Date()): Promise<number> {
  addSeedFolders();
  addSeedSpace();
  const all = [...seeds, ...wellnessSeeds(seeds, now)];
  const examples = demoExampleRecords(accountKey, now, all.length, RICH_FOLDERS.team);
  const written = (await writeSeeds(all, accountKey, now)) + (await writeSeedRecords(examples));
  return written + (await seedDemoRichItems(accountKey, now, all.length + examples.length));
}

/**
 * A new workspace's welcome: the one composed note, and `welcomeNoteSeeded` set so no other device
 * or later pass adds it again. Returns whether a note was written.
 */
export async function seedWorkspace(accountKey: string, seeds: readonly SeedNote[], token?: unknown): Promise<boolean> {
  const welcome = composeAccountWelcome(seeds);
  const written = welcome === null ? 0 : await writeSeeds([welcome], accountKey);
  updateSettings((current) => (current.welcomeNoteSeeded ? current : { ...current, welcomeNoteSeeded: true }), token);
  // The notes screen opened with the vault and may have read its list before this write landed.
  if (written > 0) announceNotesWritten();
  return written > 0;
}
