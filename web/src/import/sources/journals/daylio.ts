// Daylio: the .daylio backup (a zip of base64 JSON and its assets) or the CSV of "Export Entries".
// The backup keeps mood groups, activity groups, scales and media; the CSV keeps only names.
import { readCsv } from '../csv';
import { ImportBudget, skippedMediaWarning } from '../../importBudget';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { richHtmlToMarkdown } from '../../richHtml';
import { openZip, type ZipArchive, type ZipEntry } from '../../zipReader';
import {
  Counts, FactorCollector, IMPORTED_ENTRIES, MediaKeys, collapse, joinBlocks, journalEntry, safeMediaName, validDay, validDayText,
  type JournalContext,
} from './journalCommon';

export const DAYLIO_NOT_BACKUP =
  'This is not a Daylio backup. In Daylio choose More > Backup & Restore > Advanced Options > Export, and pick the .daylio file it makes.';
export const DAYLIO_TOO_LARGE = 'This Daylio backup is too large to read.';
export const DAYLIO_NOT_CSV = 'This CSV is not a Daylio export. Use the .daylio backup, or the CSV from More > Export Entries.';
export const DAYLIO_EMPTY = 'This Daylio file holds no entries.';
const CSV_NOTE =
  'The CSV has no photos, no voice memos and no mood groups, so a mood you named or renamed is written into the entry instead of the mood tracker. The .daylio backup keeps all of it.';

const BASE64_MAX = 268_435_456;
const DATETIME_LIMIT = 8.64e15;
const VOICE_MEMO = 2;

/** Mood group 1 (best) to 5 (worst) on the tracker's 1 to 10 scale. */
export const DAYLIO_GROUP_MOOD: Readonly<Record<number, number>> = { 1: 10, 2: 7, 3: 5, 4: 3, 5: 1 };
export const DAYLIO_CSV_MOOD: Readonly<Record<string, number>> = { rad: 10, good: 7, meh: 5, bad: 3, awful: 1 };

type Key =
  | 'entries' | 'mood' | 'moodNames' | 'factorEntries' | 'newFactors' | 'newCsvFactors' | 'scales' | 'photos' | 'voice' | 'untitled'
  | 'missing' | 'overCap' | 'undated' | 'goals' | 'milestones';

const TRANSFORMS: readonly (readonly [Key, string, string])[] = [
  ['entries', ...IMPORTED_ENTRIES],
  ['mood', 'Filled in the mood tracker on {{count}} entry.', 'Filled in the mood tracker on {{count}} entries.'],
  ['moodNames', 'Wrote the names of your own moods at the top of {{count}} entry.', 'Wrote the names of your own moods at the top of {{count}} entries.'],
  ['factorEntries', 'Added your activities as factors to {{count}} entry.', 'Added your activities as factors to {{count}} entries.'],
  ['newFactors', 'Added {{count}} new factor to your list, with its Daylio group.', 'Added {{count}} new factors to your list, with their Daylio groups.'],
  ['newCsvFactors', 'Added {{count}} new factor to your list.', 'Added {{count}} new factors to your list.'],
  ['scales', 'Kept the scales of {{count}} entry as a list in the entry.', 'Kept the scales of {{count}} entries as a list in each entry.'],
  ['photos', 'Found {{count}} photo to import.', 'Found {{count}} photos to import.'],
  ['voice', 'Found {{count}} voice memo to import.', 'Found {{count}} voice memos to import.'],
  ['untitled', '{{count}} entry had no title and got the title a new entry of that day gets.', '{{count}} entries had no title and got the title a new entry of that day gets.'],
];
const WARNINGS: readonly (readonly [Key, string, string])[] = [
  ['missing', '{{count}} photo or voice memo named by entries was not in the backup and was skipped.', '{{count}} photos or voice memos named by entries were not in the backup and were skipped.'],
  ['undated', '{{count}} entry had no readable date and was skipped.', '{{count}} entries had no readable date and were skipped.'],
  ['goals', '{{count}} goal stayed behind: Tessellarium has no goals yet.', '{{count}} goals stayed behind: Tessellarium has no goals yet.'],
  ['milestones', '{{count}} important day stayed behind: add it to your calendar if you want it here.', '{{count}} important days stayed behind: add them to your calendar if you want them here.'],
];

type Row = Record<string, unknown>;
const isRow = (value: unknown): value is Row => typeof value === 'object' && value !== null && !Array.isArray(value);
const rows = (value: unknown): Row[] => (Array.isArray(value) ? value.filter(isRow) : []);
const num = (value: unknown): number | null => {
  const parsed = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof parsed === 'number' && Number.isFinite(parsed) ? parsed : null;
};
const text = (value: unknown): string => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');
const ids = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

function decodeBackup(raw: string): Row {
  const compact = raw.replace(/\s+/g, '');
  if (compact.length > BASE64_MAX) throw new Error(DAYLIO_TOO_LARGE);
  let json: string;
  try {
    const binary = atob(compact);
    json = new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from(binary, (char) => char.charCodeAt(0)));
  } catch {
    throw new Error(DAYLIO_NOT_BACKUP);
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(json);
  } catch {
    throw new Error(DAYLIO_NOT_BACKUP);
  }
  if (!isRow(parsed) || !Array.isArray(parsed.dayEntries)) throw new Error(DAYLIO_NOT_BACKUP);
  return parsed;
}

/** One scale value as a list line: a text scale's choice with its place, a number against its maximum, a time as H:MM. */
function scaleLine(scale: Row, value: unknown): string | null {
  const name = collapse(scale.name);
  if (name === '') return null;
  const textScale = scale.text_scale;
  if (textScale !== undefined) {
    const values = ids(isRow(textScale) ? textScale.values : textScale).map((choice) => collapse(isRow(choice) ? choice.name : choice));
    const index = num(value);
    if (index === null || !Number.isInteger(index) || index < 0 || index >= values.length) return null;
    return `- ${name}: ${values[index]} (${index + 1}/${values.length})`;
  }
  const amount = num(value);
  if (amount === null) return null;
  if (scale.time_scale !== undefined) {
    const minutes = Math.max(0, Math.round(amount));
    return `- ${name}: ${Math.floor(minutes / 60)}:${String(minutes % 60).padStart(2, '0')}`;
  }
  const max = isRow(scale.number_scale) ? num(scale.number_scale.max) : null;
  return `- ${name}: ${amount}${max !== null ? `/${max}` : ''}`;
}

function assetName(asset: Row, fallback: string): string {
  let name: unknown;
  try {
    const meta: unknown = typeof asset.android_metadata === 'string' ? JSON.parse(asset.android_metadata) : asset.android_metadata;
    name = isRow(meta) ? meta.Name : undefined;
  } catch {
    name = undefined;
  }
  return safeMediaName(typeof name === 'string' ? name : undefined, fallback);
}

const MARKS = 'b, strong, i, em, u, s, strike, del';
const BLOCK = /^(?:p|div|h[1-6]|li|ul|ol|blockquote|pre|table|section|article)$/;

/**
 * Daylio's editor wraps whole paragraphs in one bold or italic span; Markdown marks cannot cross a
 * paragraph, so each mark is pushed down into every block it spans.
 */
export function noteHtmlToMarkdown(html: string): string {
  const page = new DOMParser().parseFromString(html, 'text/html');
  const spanning = () => [...page.body.querySelectorAll(MARKS)].find((mark) => [...mark.children].some((child) => BLOCK.test(child.localName)));
  for (let mark = spanning(); mark; mark = spanning()) {
    const parent = mark.parentNode!;
    for (const child of [...mark.childNodes]) {
      if (child instanceof page.defaultView!.Element && BLOCK.test(child.localName)) {
        const inner = mark.cloneNode(false);
        while (child.firstChild) inner.appendChild(child.firstChild);
        child.appendChild(inner);
        parent.insertBefore(child, mark);
      } else if ((child.textContent ?? '').trim() !== '') {
        const inner = mark.cloneNode(false);
        inner.appendChild(child);
        parent.insertBefore(inner, mark);
      } else parent.insertBefore(child, mark);
    }
    mark.remove();
  }
  return richHtmlToMarkdown(page.body).markdown;
}

async function readBackup(archive: ZipArchive, data: Row, context: JournalContext, progress: ImportProgress): Promise<ParsedImport> {
  const counts = new Counts<Key>();
  const factors = new FactorCollector(context.factors);
  const media = new MediaKeys('dlblob');
  const moods = new Map(rows(data.customMoods).map((mood) => [text(mood.id), mood]));
  const groups = new Map(rows(data.tag_groups).map((group) => [text(group.id), collapse(group.name)]));
  const tags = new Map(rows(data.tags).map((tag) => [text(tag.id), tag]));
  const scales = new Map(rows(data.scales).map((scale) => [text(scale.id), scale]));
  const assets = new Map(rows(data.assets).map((asset) => [text(asset.id), asset]));
  const byChecksum = new Map<string, ZipEntry>();
  for (const entry of archive.entries) if (entry.path.startsWith('assets/')) byChecksum.set(entry.name, entry);
  counts.add('goals', rows(data.goals).length);
  counts.add('milestones', rows(data.milestones).length);

  const entries = rows(data.dayEntries);
  const notes: ImportItem[] = [];
  for (const [index, entry] of entries.entries()) {
    if (index % 25 === 0) progress(`Reading entry ${index + 1} of ${entries.length}...`);
    const day = validDay(num(entry.year) ?? NaN, (num(entry.month) ?? NaN) + 1, num(entry.day) ?? NaN);
    if (day === null) {
      counts.add('undated');
      continue;
    }
    const datetime = num(entry.datetime);
    let created: Date;
    if (datetime !== null && Math.abs(datetime) < DATETIME_LIMIT) created = new Date(datetime);
    else {
      const [year, month, date] = day.split('-').map(Number) as [number, number, number];
      created = new Date(year, month - 1, date, num(entry.hour) ?? 12, num(entry.minute) ?? 0);
    }
    const trackers: Record<string, unknown> = {};
    const mood = moods.get(text(entry.mood));
    const group = num(mood?.mood_group_id) ?? num(entry.mood);
    const moodValue = group !== null ? DAYLIO_GROUP_MOOD[group] : undefined;
    if (moodValue !== undefined) {
      trackers.mood = moodValue;
      counts.add('mood');
    }
    const customName = collapse(mood?.custom_name);
    if (customName !== '') counts.add('moodNames');
    const factorIds: string[] = [];
    for (const tagId of ids(entry.tags)) {
      const tag = tags.get(text(tagId));
      if (!tag) continue;
      const id = factors.id(text(tag.name), groups.get(text(tag.group ?? tag.id_tag_group)));
      if (id !== null && !factorIds.includes(id)) factorIds.push(id);
    }
    if (factorIds.length > 0) {
      trackers.factors = factorIds;
      counts.add('factorEntries');
    }
    const scaleLines = rows(entry.scaleValues)
      .map((value) => {
        const scale = scales.get(text(value.scale_id ?? value.scaleId ?? value.id));
        return scale ? scaleLine(scale, value.value) : null;
      })
      .filter((line): line is string => line !== null);
    if (scaleLines.length > 0) counts.add('scales');
    const mediaLines: string[] = [];
    for (const assetId of ids(entry.assets)) {
      const asset = assets.get(text(assetId));
      const file = asset ? byChecksum.get(text(asset.checksum)) : undefined;
      if (!asset || !file) {
        counts.add('missing');
        continue;
      }
      const bytes = await archive.media(file);
      if (bytes === null) {
        counts.add('overCap');
        continue;
      }
      const voice = num(asset.type) === VOICE_MEMO;
      const name = assetName(asset, voice ? 'voice-memo.mp4' : 'photo.jpg');
      counts.add(voice ? 'voice' : 'photos');
      mediaLines.push(media.markdown(voice ? { name, mime: 'audio/mp4', data: bytes } : { name, data: bytes }, !voice));
    }
    const note = text(entry.note);
    const noteMarkdown = note.trim() === '' ? '' : noteHtmlToMarkdown(note);
    let title = collapse(entry.note_title);
    if (title === '') {
      title = context.title(day);
      counts.add('untitled');
    }
    notes.push(journalEntry({
      title,
      body: joinBlocks([customName, noteMarkdown, scaleLines.join('\n'), mediaLines.join('\n\n')]),
      day,
      created,
      trackers,
      starred: entry.isFavorite === true || entry.isFavorite === 1,
    }));
  }
  if (notes.length === 0 && counts.get('undated') === 0) throw new Error(DAYLIO_EMPTY);
  counts.add('entries', notes.length);
  counts.add('newFactors', factors.added.length);
  const transforms = counts.texts(TRANSFORMS);
  const warnings = counts.texts(WARNINGS);
  if (counts.get('overCap') > 0) warnings.splice(1, 0, skippedMediaWarning(counts.get('overCap')));
  return { notes, warnings, transforms, source: 'daylio', blobs: media.blobs, settings: factors.settings() };
}

/** A CSV time: "21:05", "9:05 pm" or "12:00 AM"; noon when missing or unreadable. */
function csvTime(value: string): [number, number] {
  const match = /^\s*(\d{1,2}):(\d{2})(?::\d{2})?\s*([ap]\.?m\.?)?\s*$/i.exec(value.replace(/\u00a0/g, ' '));
  if (!match) return [12, 0];
  let hour = Number(match[1]);
  const minute = Number(match[2]);
  const half = match[3]?.toLowerCase().replace(/\./g, '');
  if (half) hour = (hour % 12) + (half === 'pm' ? 12 : 0);
  return hour < 24 && minute < 60 ? [hour, minute] : [12, 0];
}

const splitList = (value: string): string[] =>
  value.replace(/\u00a0/g, ' ').split(' | ').map((piece) => piece.trim()).filter((piece) => piece !== '');

export function readDaylioCsv(source: string, context: JournalContext): ParsedImport {
  const { header, rows } = readCsv(source);
  const column = (name: string) => header.indexOf(name);
  if (column('full_date') < 0 || column('mood') < 0) throw new Error(DAYLIO_NOT_CSV);
  const counts = new Counts<Key>();
  const factors = new FactorCollector(context.factors);
  const cell = (row: string[], name: string) => (column(name) < 0 ? '' : (row[column(name)] ?? ''));
  const notes: ImportItem[] = [];
  for (const row of rows) {
    const day = validDayText(cell(row, 'full_date'));
    if (day === null || !/^\s*\d{4}-\d{2}-\d{2}\s*$/.test(cell(row, 'full_date'))) {
      counts.add('undated');
      continue;
    }
    const [year, month, date] = day.split('-').map(Number) as [number, number, number];
    const [hour, minute] = csvTime(cell(row, 'time'));
    const created = new Date(year, month - 1, date, hour, minute);
    const trackers: Record<string, unknown> = {};
    const moodName = collapse(cell(row, 'mood'));
    const moodValue = DAYLIO_CSV_MOOD[moodName.toLowerCase()];
    if (moodValue !== undefined) {
      trackers.mood = moodValue;
      counts.add('mood');
    } else if (moodName !== '') counts.add('moodNames');
    const factorIds: string[] = [];
    for (const name of splitList(cell(row, 'activities'))) {
      const id = factors.id(name);
      if (id !== null && !factorIds.includes(id)) factorIds.push(id);
    }
    if (factorIds.length > 0) {
      trackers.factors = factorIds;
      counts.add('factorEntries');
    }
    const scaleLines = splitList(cell(row, 'scales')).map((piece) => `- ${piece}`);
    if (scaleLines.length > 0) counts.add('scales');
    let title = collapse(cell(row, 'note_title'));
    if (title === '') {
      title = context.title(day);
      counts.add('untitled');
    }
    const note = cell(row, 'note');
    notes.push(journalEntry({
      title,
      body: joinBlocks([moodValue === undefined ? moodName : '', note.trim() === '' ? '' : noteHtmlToMarkdown(note), scaleLines.join('\n')]),
      day,
      created,
      trackers,
    }));
  }
  if (notes.length === 0 && counts.get('undated') === 0) throw new Error(DAYLIO_EMPTY);
  counts.add('entries', notes.length);
  counts.add('newCsvFactors', factors.added.length);
  const transforms = counts.texts(TRANSFORMS);
  return { notes, warnings: [CSV_NOTE, ...counts.texts(WARNINGS)], transforms, source: 'daylio', settings: factors.settings() };
}

async function looksLikeZip(file: Blob): Promise<boolean> {
  const head = new Uint8Array(await file.slice(0, 4).arrayBuffer());
  return head[0] === 0x50 && head[1] === 0x4b;
}

export async function readDaylio(file: File, progress: ImportProgress, context: JournalContext): Promise<ParsedImport> {
  if (!(await looksLikeZip(file))) {
    if (/\.csv$/i.test(file.name)) return readDaylioCsv(await file.text(), context);
    throw new Error(DAYLIO_NOT_BACKUP);
  }
  progress('Reading the Daylio backup...');
  let archive = await openZip(file, new ImportBudget());
  // A .daylio file sent on as a .zip holds the backup one level down.
  const inner = archive.entries.some((entry) => entry.name === 'backup.daylio') ? undefined : archive.entries.find((entry) => /\.daylio$/i.test(entry.name));
  if (inner) archive = await archive.open(inner);
  const backup = archive.entries.find((entry) => entry.name === 'backup.daylio');
  if (!backup) throw new Error(DAYLIO_NOT_BACKUP);
  if (backup.size > BASE64_MAX * 2) throw new Error(DAYLIO_TOO_LARGE);
  return readBackup(archive, decodeBackup(await archive.text(backup)), context, progress);
}
