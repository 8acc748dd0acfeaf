import { splitFrontMatter } from '../markdown/noteMarkdown';
import { addDays, localDay, weekdayOf } from '../syntax/days';

// The example content: Markdown files with a short front matter, read into seed notes. English is
// built in; another language replaces title and body wherever it has its own copy of a file.

export type SeedType = 'note' | 'task' | 'journal' | 'link' | 'event';

export interface SeedNote {
  stem: string;
  /** Four lowercase hex digits: the seed's tag inside its item id. */
  id: string;
  title: string;
  body: string;
  type: SeedType;
  tags: string[];
  starred: boolean;
  folder: string | null;
  demoOnly: boolean;
  order: number;
  trackers: Record<string, unknown> | null;
  journalDay: string | null;
  journalDayEnd: string | null;
}

export type SeedFiles = Record<string, string>;

const SEED_TYPES: readonly SeedType[] = ['note', 'task', 'journal', 'link', 'event'];
const TAG = /^[0-9a-f]{4}$/;

function unquote(value: string): string {
  const trimmed = value.trim();
  const quoted = /^(["'])([\s\S]*)\1$/.exec(trimmed);
  return quoted ? quoted[2]! : trimmed;
}

function stemOf(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1);
  return name.replace(/\.md$/i, '');
}

/**
 * One seed file, or null (logged) when it cannot be a seed: no front matter, a line that is not
 * "key: value", a tag that is not four hex digits, no title, or trackers that are not a JSON object.
 */
export function parseSeedFile(path: string, text: string): SeedNote | null {
  const stem = stemOf(path);
  const skip = (why: string): null => {
    console.warn(`[seeds] skipped ${stem}: ${why}`);
    return null;
  };
  const { lines, body } = splitFrontMatter(text);
  if (lines === null) return skip('no front matter');
  const fields = new Map<string, string>();
  for (const line of lines) {
    if (line.trim() === '') continue;
    const colon = line.indexOf(':');
    if (colon <= 0) return skip('unreadable front matter');
    fields.set(line.slice(0, colon).trim(), unquote(line.slice(colon + 1)));
  }
  const id = (fields.get('id') ?? '').toLowerCase();
  if (!TAG.test(id)) return skip('no id');
  const title = fields.get('title') ?? '';
  if (title === '') return skip('no title');
  let trackers: Record<string, unknown> | null = null;
  const trackerText = fields.get('trackers');
  if (trackerText) {
    try {
      const parsed: unknown = JSON.parse(trackerText);
      if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return skip('trackers are not an object');
      trackers = parsed as Record<string, unknown>;
    } catch {
      return skip('unreadable trackers');
    }
  }
  const type = fields.get('type') ?? 'note';
  const order = Number(fields.get('order'));
  return {
    stem,
    id,
    title,
    body: body.replace(/\s+$/, ''),
    type: (SEED_TYPES as readonly string[]).includes(type) ? (type as SeedType) : 'note',
    tags: (fields.get('tags') ?? '')
      .split(',')
      .map((tag) => tag.trim().replace(/^#/, ''))
      .filter((tag) => tag !== ''),
    starred: fields.get('starred') === 'true',
    folder: fields.get('folder') || null,
    demoOnly: fields.get('demoOnly') === 'true',
    order: fields.has('order') && Number.isFinite(order) ? order : 100,
    trackers,
    journalDay: fields.get('journalDay') || null,
    journalDayEnd: fields.get('journalDayEnd') || null,
  };
}

const builtIn = import.meta.glob<string>('./seeds/*/*.md', { query: '?raw', import: 'default', eager: true });

/** The seed files by language: "en" holds every seed; other languages their own copies. */
export function seedFilesByLanguage(files: SeedFiles = builtIn): Map<string, SeedFiles> {
  const out = new Map<string, SeedFiles>();
  for (const [path, text] of Object.entries(files)) {
    const language = /\/seeds\/([^/]+)\/[^/]+$/.exec(path)?.[1];
    if (!language) continue;
    const group = out.get(language) ?? {};
    group[path] = text;
    out.set(language, group);
  }
  return out;
}

const byOrder = (a: SeedNote, b: SeedNote): number => a.order - b.order || (a.stem < b.stem ? -1 : a.stem > b.stem ? 1 : 0);

function parseAll(files: SeedFiles | undefined): SeedNote[] {
  return Object.entries(files ?? {})
    .map(([path, text]) => parseSeedFile(path, text))
    .filter((seed): seed is SeedNote => seed !== null);
}

/** The seed notes in a language: the English set, with title and body from the language's copy when there is one. */
export function resolveSeeds(language: string, files: SeedFiles = builtIn): SeedNote[] {
  const groups = seedFilesByLanguage(files);
  const english = parseAll(groups.get('en'));
  const base = language.split('-')[0]!;
  const local = parseAll(groups.get(language) ?? groups.get(base));
  const copies = new Map(local.map((seed) => [seed.stem, seed]));
  return english
    .map((seed) => {
      const copy = language === 'en' ? undefined : copies.get(seed.stem);
      return copy ? { ...seed, title: copy.title, body: copy.body } : seed;
    })
    .sort(byOrder);
}

/**
 * The item id of a seed for an account: the key's hex digits padded to 32, shaped as a version-4
 * UUID with the seed's tag in the fourth group, so every device of an account makes the same id.
 */
export function seedItemId(accountKey: string, tag: string): string {
  const hex = accountKey.toLowerCase().replace(/[^0-9a-f]/g, '').padEnd(32, '0');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-4${hex.slice(12, 15)}-${tag}-${hex.slice(15, 27)}`;
}

/** '{{day+N}}' and '{{day-N}}' become the local date N days from today. */
export function fillDays(text: string, today: Date = new Date()): string {
  const day = localDay(today);
  return text.replace(/\{\{day([+-])(\d{1,4})\}\}/g, (_, sign: string, count: string) => addDays(day, (sign === '-' ? -1 : 1) * Number(count)));
}

const WEEKDAYS = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'];
const RELATIVE: Record<string, number> = { yesterday: -1, today: 0, tomorrow: 1 };

/**
 * The local date a seed's day names: a weekday of the current week (Monday first), "yesterday",
 * "today", "tomorrow", or "day+N" / "day-N". Null for anything else.
 */
export function seedDay(name: string, today: Date = new Date()): string | null {
  const day = localDay(today);
  const text = name.trim().toLowerCase();
  const weekday = WEEKDAYS.indexOf(text);
  if (weekday >= 0) {
    const mondayFirst = (weekdayOf(day) + 6) % 7;
    return addDays(day, weekday - mondayFirst);
  }
  if (text in RELATIVE) return addDays(day, RELATIVE[text]!);
  const offset = /^day([+-])(\d{1,4})$/.exec(text);
  if (offset) return addDays(day, (offset[1] === '-' ? -1 : 1) * Number(offset[2]));
  return null;
}

/** A journal entry is dated 21:00 local time of its day. */
export function journalTime(day: string): Date {
  const [year, month, date] = day.split('-').map(Number) as [number, number, number];
  return new Date(year, month - 1, date, 21, 0, 0, 0);
}
