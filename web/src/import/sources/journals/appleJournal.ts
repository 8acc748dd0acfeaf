// Apple Journal: the compressed AppleJournalEntries folder. Each entry is an HTML page under
// "Entries/" whose file name starts with its date; photos, videos, recordings and side files are under
// "Resources/". A page has a header (the date as Journal shows it), an optional ".title", the text, and
// an ".assetGrid" of ".gridItem" cards whose "assetType_<kind>" class says what each card holds.
import { ImportBudget, skippedMediaWarning } from '../../importBudget';
import { mapFenceBody } from '../../../places/noteLocation';
import { EMOTIONS } from '../../../trackers/wellnessRange';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { richHtmlToMarkdown } from '../../richHtml';
import { openZip, type ZipArchive, type ZipEntry } from '../../zipReader';
import { Counts, MediaKeys, collapse, joinBlocks, journalEntry, localDayOf, place, safeMediaName, validDayText, type JournalContext } from './journalCommon';

const HINT = 'In Journal on your Mac choose File > Export, right-click the AppleJournal folder it writes and choose Compress, then pick that .zip here.';
export const APPLE_NOT_ZIP = `Could not read that file as a zip. ${HINT}`;
export const APPLE_NO_ENTRIES_FOLDER = `That zip has no Entries folder, so it is not an Apple Journal export. ${HINT}`;
const APPLE_EMPTY = `That export has no entries in it. ${HINT}`;

const TWO_DAYS_MS = 172_800_000;
const PLEASANTNESS: Readonly<Record<string, number>> = {
  'very unpleasant': 1, unpleasant: 3, 'slightly unpleasant': 4, neutral: 5, 'slightly pleasant': 6, pleasant: 8, 'very pleasant': 10,
};
const SYNONYMS: Readonly<Record<string, string>> = {
  amused: 'happy', annoyed: 'irritable', ashamed: 'guilty', brave: 'confident', content: 'relaxed', disappointed: 'sad', discouraged: 'sad',
  drained: 'tired', excited: 'energetic', indifferent: 'numb', irritated: 'irritable', joyful: 'happy', passionate: 'motivated', peaceful: 'calm',
  proud: 'confident', relieved: 'relaxed', satisfied: 'happy', scared: 'anxious', worried: 'anxious',
};
const EXPORT_ICONS = new Set(['audioplaybutton', 'audiowave', 'photos_icon', 'quotebubble']);
const HEIC = /\.hei[cf]$/i;

type Key =
  | 'entries' | 'heic' | 'videos' | 'recordings' | 'places' | 'maps' | 'mapLinks' | 'mood' | 'styles' | 'colors' | 'lists' | 'quotes'
  | 'heicFailed' | 'overCap' | 'missing' | 'untitled' | 'undated';

const TRANSFORMS: readonly (readonly [Key, string, string])[] = [
  ['entries', 'Imported {{count}} entry as a journal entry, dated the day it was written.', 'Imported {{count}} entries as journal entries, dated the day each was written.'],
  ['heic', 'Converted {{count}} photo from HEIC so it displays everywhere.', 'Converted {{count}} photos from HEIC so they display everywhere.'],
  ['videos', 'Found {{count}} video to import.', 'Found {{count}} videos to import.'],
  ['recordings', 'Found {{count}} voice recording to import.', 'Found {{count}} voice recordings to import.'],
  ['places', 'Added {{count}} place to its entry.', 'Added {{count}} places to their entries.'],
  ['maps', 'Put {{count}} location on a map in its entry.', 'Put {{count}} locations on maps in their entries.'],
  ['mapLinks', 'Turned {{count}} location into a map link.', 'Turned {{count}} locations into map links.'],
  ['mood', 'Filled in the mood tracker on {{count}} entry from your State of Mind.', 'Filled in the mood tracker on {{count}} entries from your State of Mind.'],
  ['colors', 'Preserved text color on {{count}} run of text.', 'Preserved text color on {{count}} runs of text.'],
  ['lists', 'Preserved {{count}} list.', 'Preserved {{count}} lists.'],
  ['quotes', 'Preserved {{count}} block quote.', 'Preserved {{count}} block quotes.'],
];
const WARNINGS: readonly (readonly [Key, string, string])[] = [
  ['heicFailed', "{{count}} photo could not be converted out of Apple's HEIC format and was kept as-is, so it may not display.", "{{count}} photos could not be converted out of Apple's HEIC format and were kept as-is, so they may not display."],
  ['missing', '{{count}} photo or video referenced by entries was not in the export and had to be skipped.', '{{count}} photos or videos referenced by entries were not in the export and had to be skipped.'],
  ['untitled', '{{count}} entry had no title in Journal and was titled with its date.', '{{count}} entries had no title in Journal and were titled with their date.'],
  ['undated', '{{count}} entry had no readable date and was skipped.', '{{count}} entries had no readable date and were skipped.'],
];

/** Turns HEIC bytes into a picture every view shows, or null when it cannot. */
export type HeicConverter = (data: Uint8Array) => Promise<Uint8Array | null>;

export const heicToJpeg: HeicConverter = async (data) => {
  try {
    const { heicTo } = await import('heic-to/csp');
    const jpeg = await heicTo({ blob: new Blob([new Uint8Array(data)], { type: 'image/heic' }), type: 'image/jpeg', quality: 0.9 });
    return new Uint8Array(await jpeg.arrayBuffer());
  } catch {
    return null;
  }
};

const noonOf = (day: string): Date => {
  const [year, month, date] = day.split('-').map(Number) as [number, number, number];
  return new Date(year, month - 1, date, 12);
};

/**
 * The day and moment of an entry: the header's date at noon when it is within two days of the date
 * in the file name, else the file name's date. Null when neither is readable.
 */
export function appleEntryDate(header: string, fileName: string): { day: string; created: Date } | null {
  const fromName = validDayText(/(\d{4}-\d{2}-\d{2})/.exec(fileName)?.[1] ?? '');
  const cleaned = header.replace(/^\s*[^\d,]+,\s*/, '').trim();
  const parsed = cleaned === '' ? NaN : Date.parse(cleaned);
  const headerDay = Number.isNaN(parsed) ? null : localDayOf(new Date(parsed));
  if (headerDay !== null) {
    const created = noonOf(headerDay);
    if (fromName === null || Math.abs(created.getTime() - noonOf(fromName).getTime()) <= TWO_DAYS_MS) return { day: headerDay, created };
  }
  return fromName === null ? null : { day: fromName, created: noonOf(fromName) };
}

/** The mood, emotions and remaining card lines of a State of Mind card's labels and associations. */
export function stateOfMind(labels: readonly string[], associations: readonly string[]): { mood: number | null; emotions: string[]; lines: string[] } {
  let mood: number | null = null;
  const emotions: string[] = [];
  const rest: string[] = [];
  const known = new Set<string>(EMOTIONS);
  for (const label of labels) {
    const key = label.trim().toLowerCase();
    if (key === '') continue;
    if (PLEASANTNESS[key] !== undefined) mood = PLEASANTNESS[key];
    else if (known.has(key) || SYNONYMS[key]) {
      const emotion = known.has(key) ? key : SYNONYMS[key]!;
      if (!emotions.includes(emotion)) emotions.push(emotion);
    } else rest.push(label.trim());
  }
  const lines: string[] = [];
  if (rest.length > 0) lines.push(`State of mind: ${rest.join(', ')}`);
  const kept = associations.map((entry) => entry.trim()).filter((entry) => entry !== '');
  if (kept.length > 0) lines.push(`Biggest impact: ${kept.join(', ')}`);
  return { mood, emotions, lines };
}

const splitLabels = (text: string | null | undefined): string[] => (text ?? '').split(',').map((part) => part.trim()).filter((part) => part !== '');

type ClassRule = { tags: string[]; color: string | null };

/**
 * Journal styles text through class rules in the page's style sheet; the converter reads only tags
 * and inline colours, so bold, italic, underline and strike-through become tags and a colour an
 * inline style. Answers whether any of the four marks was met.
 */
function applyClassStyles(page: Document): boolean {
  const rules = new Map<string, ClassRule>();
  for (const style of [...page.querySelectorAll('style')]) {
    for (const match of (style.textContent ?? '').matchAll(/\.([\w-]+)\s*\{([^}]*)\}/g)) {
      const body = match[2]!.toLowerCase();
      const tags: string[] = [];
      if (/font-weight\s*:\s*(?:bold|[6-9]00)/.test(body)) tags.push('strong');
      if (/font-style\s*:\s*italic/.test(body)) tags.push('em');
      if (/text-decoration(?:-line)?\s*:[^;]*underline/.test(body)) tags.push('u');
      if (/text-decoration(?:-line)?\s*:[^;]*line-through/.test(body)) tags.push('s');
      const color = /(?:^|[;\s])color\s*:\s*([^;]+)/.exec(match[2]!)?.[1]?.trim() ?? null;
      if (tags.length > 0 || color) rules.set(match[1]!, { tags, color });
    }
  }
  let marked = page.body.querySelector('b, strong, i, em, u, s, del, strike') !== null;
  for (const element of [...page.body.querySelectorAll('[class]')]) {
    for (const name of [...element.classList]) {
      const rule = rules.get(name);
      if (!rule) continue;
      if (rule.color) element.setAttribute('style', `${element.getAttribute('style') ?? ''};color: ${rule.color}`.replace(/^;/, ''));
      for (const tag of rule.tags) {
        const wrapper = page.createElement(tag);
        while (element.firstChild) wrapper.appendChild(element.firstChild);
        element.appendChild(wrapper);
        marked = true;
      }
    }
  }
  return marked;
}

export async function readAppleJournal(file: File, progress: ImportProgress, context: JournalContext, convertHeic: HeicConverter = heicToJpeg): Promise<ParsedImport> {
  let archive: ZipArchive;
  try {
    archive = await openZip(file, new ImportBudget());
  } catch {
    throw new Error(APPLE_NOT_ZIP);
  }
  const pages = archive.entries
    .filter((entry) => /(?:^|\/)Entries\/[^/]+\.html?$/i.test(entry.path))
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  if (pages.length === 0) throw new Error(APPLE_NO_ENTRIES_FOLDER);
  const resources = new Map<string, ZipEntry>();
  for (const entry of archive.entries) if (/(?:^|\/)Resources\//.test(entry.path)) resources.set(entry.name, entry);
  const counts = new Counts<Key>();
  const media = new MediaKeys('ajblob');
  let styled = false;
  const notes: ImportItem[] = [];
  const heicQueue: { key: string; name: string }[] = [];

  const mediaMarkdown = async (src: string | null, kind: 'photo' | 'video' | 'audio'): Promise<string | null> => {
    const name = decodeURIComponent((src ?? '').split('/').pop() ?? '');
    const entry = name === '' ? undefined : resources.get(name);
    if (!entry) {
      if (kind !== 'audio') counts.add('missing');
      return null;
    }
    const bytes = await archive.media(entry);
    if (bytes === null) {
      counts.add('overCap');
      return null;
    }
    if (kind === 'video') counts.add('videos');
    if (kind === 'audio') counts.add('recordings');
    const markdown = media.markdown({ name: safeMediaName(entry.name, kind), data: bytes }, kind === 'photo');
    if (kind === 'photo' && HEIC.test(entry.name)) heicQueue.push({ key: [...media.blobs.keys()].pop()!, name: entry.name });
    return markdown;
  };

  for (const [index, pageEntry] of pages.entries()) {
    progress(`Reading entry ${index + 1} of ${pages.length}...`);
    const page = new DOMParser().parseFromString(await archive.text(pageEntry), 'text/html');
    const headerText = collapse(page.querySelector('.pageHeader')?.textContent);
    const when = appleEntryDate(headerText, pageEntry.name);
    if (when === null) {
      counts.add('undated');
      continue;
    }
    const trackers: Record<string, unknown> = {};
    const cards: string[] = [];
    const mediaLines: string[] = [];
    let placed = false;
    for (const card of [...page.querySelectorAll('.assetGrid .gridItem')]) {
      const kind = /assetType_(\w+)/.exec(card.className)?.[1] ?? '';
      if (kind === 'stateOfMind') {
        const mind = stateOfMind(splitLabels(card.querySelector('.stateOfMindLabels, .title')?.textContent), splitLabels(card.querySelector('.stateOfMindAssociations, .category')?.textContent));
        if (mind.mood !== null) {
          trackers.mood = mind.mood;
          counts.add('mood');
        }
        if (mind.emotions.length > 0) trackers.emotions = mind.emotions;
        cards.push(...mind.lines);
      } else if (kind === 'photo' || kind === 'livePhoto') {
        for (const image of [...card.querySelectorAll('img[src]')]) {
          if (EXPORT_ICONS.has((image.getAttribute('src') ?? '').split('/').pop()!.replace(/\.\w+$/, '').toLowerCase())) continue;
          const line = await mediaMarkdown(image.getAttribute('src'), 'photo');
          if (line) mediaLines.push(line);
        }
      } else if (kind === 'video' || kind === 'audio') {
        const source = card.querySelector('video[src], audio[src], source[src]');
        const line = await mediaMarkdown(source?.getAttribute('src') ?? null, kind);
        if (line) mediaLines.push(line);
      } else if (kind === 'location' || kind === 'place') {
        const name = collapse(card.querySelector('.title, .gridItemTitle')?.textContent);
        const spot = place(card.getAttribute('data-latitude'), card.getAttribute('data-longitude'), name);
        if (spot && !placed) {
          trackers.location = spot;
          placed = true;
          counts.add('places');
        } else if (spot) {
          cards.push(`\`\`\`map\n${mapFenceBody(spot)}\n\`\`\``);
          counts.add('maps');
        } else if (name !== '') {
          cards.push(`[${name.replace(/[[\]]/g, '')}](https://www.openstreetmap.org/search?query=${encodeURIComponent(name)})`);
          counts.add('mapLinks');
        }
      } else if (kind !== '') {
        const parts = ['.header', '.title', '.category', '.metrics', '.footer'].map((selector) => collapse(card.querySelector(selector)?.textContent)).filter((part) => part !== '');
        if (parts.length > 0) cards.push([kind, ...parts].join(' - '));
      }
    }
    let title = collapse(page.querySelector('.title:not(.gridItem .title)')?.textContent);
    if (title === '') title = headerText;
    if (title === '') {
      title = when.day;
      counts.add('untitled');
    }
    if (applyClassStyles(page)) styled = true;
    for (const selector of ['.pageHeader', '.assetGrid', 'body > .title', 'style']) page.querySelectorAll(selector).forEach((element) => element.remove());
    page.querySelectorAll('.title').forEach((element) => {
      if (!element.closest('.gridItem')) element.remove();
    });
    const html = page.body.innerHTML;
    counts.add('lists', page.querySelectorAll('ul, ol').length);
    counts.add('quotes', page.querySelectorAll('blockquote').length);
    const converted = richHtmlToMarkdown(html);
    counts.add('colors', converted.counts.colorsKept);
    notes.push(journalEntry({ title, body: joinBlocks([converted.markdown, cards.join('\n'), mediaLines.join('\n\n')]), day: when.day, created: when.created, trackers }));
  }
  if (notes.length === 0 && counts.get('undated') === 0) throw new Error(APPLE_EMPTY);
  for (const [done, { key, name }] of heicQueue.entries()) {
    progress(`Converting photo ${done + 1} of ${heicQueue.length}...`);
    const blob = media.blobs.get(key)!;
    const jpeg = await convertHeic(blob.data);
    if (jpeg === null) {
      counts.add('heicFailed');
      continue;
    }
    media.blobs.set(key, { ...blob, name: name.replace(HEIC, '.jpg'), mime: 'image/jpeg', data: jpeg });
    counts.add('heic');
  }
  counts.add('entries', notes.length);
  const transforms = counts.texts(TRANSFORMS);
  if (styled) transforms.splice(transforms.length - counts.texts(TRANSFORMS.slice(-3)).length, 0, 'Preserved bold, italic, underline, and strikethrough.');
  const warnings = counts.texts(WARNINGS);
  if (counts.get('overCap') > 0) warnings.splice(1, 0, skippedMediaWarning(counts.get('overCap')));
  return { notes, warnings, transforms, source: 'apple-journal', blobs: media.blobs };
}
