// What a line typed into the quick switcher asks for: its mode from the first sign or word, the
// "text >> list" appends, the body line a result shows, web addresses, and day or span jumps.
import type { QuickAddResult } from '../quickAdd';
import { foldForSearch, parseQueryTerms } from '../textMatching';
import { addMonths } from '../syntax/days';

export const CREATE_PREFIX = '+';
export const TAG_PREFIX = '#';
export const FOLDER_PREFIX = '/';
export const HELP_PREFIX = '?';
export const COMMAND_PREFIX = '>';
export const APPEND_MARK = '>>';

export type SwitcherMode = 'jump' | 'create' | 'commands' | 'help' | 'tags' | 'folders';
export type SwitcherQuery = { mode: SwitcherMode; text: string };

export type SwitcherWords = { tagsAndFolders: boolean; createWords: readonly string[]; helpWords: readonly string[] };

/** The mode and the text it works on. */
export function readSwitcherQuery(input: string, words: SwitcherWords): SwitcherQuery {
  const trimmed = input.trimStart();
  if (trimmed.startsWith(CREATE_PREFIX)) return { mode: 'create', text: trimmed.slice(1).trim() };
  if (trimmed.startsWith(APPEND_MARK)) return { mode: 'jump', text: trimmed.trim() };
  if (trimmed.startsWith(COMMAND_PREFIX)) return { mode: 'commands', text: trimmed.slice(1).trim() };
  if (trimmed.startsWith(HELP_PREFIX)) return { mode: 'help', text: trimmed.slice(1).trim() };
  if (words.tagsAndFolders && trimmed.startsWith(TAG_PREFIX)) return { mode: 'tags', text: trimmed.slice(1).trim() };
  if (words.tagsAndFolders && trimmed.startsWith(FOLDER_PREFIX)) return { mode: 'folders', text: trimmed.slice(1).trim() };
  const first = /^(\S+)\s*(.*)$/s.exec(trimmed);
  const word = first ? foldForSearch(first[1]!) : '';
  if (first && words.createWords.map(foldForSearch).includes(word)) return { mode: 'create', text: first[2]!.trim() };
  if (first && words.helpWords.map(foldForSearch).includes(word)) return { mode: 'help', text: first[2]!.trim() };
  return { mode: 'jump', text: trimmed.trim() };
}

/** The translation key of the switcher's empty list. */
export function emptyMessage(mode: SwitcherMode, vaultLocked = false): string {
  if (mode === 'commands') return 'palette.empty';
  if (mode === 'tags') return 'quickSwitcher.emptyTags';
  if (mode === 'folders') return 'quickSwitcher.emptyFolders';
  if (mode === 'help') return 'quickSwitcher.emptyHelp';
  return vaultLocked ? 'quickSwitcher.emptyVault' : 'quickSwitcher.empty';
}

const OPENERS: Record<string, string> = { '"': '"', '“': '”', '«': '»' };

/** The stretches of `text` inside quotes ("…", “…”, «…»), as [start, end) pairs. */
function quotedStretches(text: string): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  for (let index = 0; index < text.length; index += 1) {
    const close = OPENERS[text[index]!];
    if (!close) continue;
    const end = text.indexOf(close, index + 1);
    if (end === -1) break;
    out.push([index, end + 1]);
    index = end;
  }
  return out;
}

/** The last ">>" outside quotes splits what to add from the item it goes to; null without one. */
export function splitAppend(text: string): { add: string; target: string } | null {
  const quoted = quotedStretches(text);
  for (let at = text.lastIndexOf(APPEND_MARK); at !== -1; at = at === 0 ? -1 : text.lastIndexOf(APPEND_MARK, at - 1)) {
    if (quoted.some(([start, end]) => at >= start && at < end)) continue;
    const add = text.slice(0, at).trim();
    const target = text.slice(at + APPEND_MARK.length).trim();
    return add === '' || target === '' ? null : { add, target };
  }
  return null;
}

/** The lines an append adds: split at commas outside quotes, unquoted (unless `keepQuotes`), white space folded. */
export function appendLines(text: string, keepQuotes = false): string[] {
  const quoted = quotedStretches(text);
  const parts: string[] = [];
  let start = 0;
  for (let index = 0; index <= text.length; index += 1) {
    const atEnd = index === text.length;
    if (!atEnd && (!/[,،、，]/.test(text[index]!) || quoted.some(([from, to]) => index > from && index < to))) continue;
    parts.push(text.slice(start, index));
    start = index + 1;
  }
  return parts
    .map((part) => {
      const trimmed = part.trim();
      const close = OPENERS[trimmed[0] ?? ''];
      const unquoted = !keepQuotes && close && trimmed.length > 1 && trimmed.endsWith(close) ? trimmed.slice(1, -1) : trimmed;
      return unquoted.replace(/\s+/g, ' ').trim();
    })
    .filter((part) => part !== '');
}

/** `text` with double quotes around the first whole-word occurrence of `part` (else its first occurrence). */
export function quotePart(text: string, part: string): string {
  if (part === '') return text;
  const escaped = part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const whole = new RegExp(`(?<![\\p{L}\\p{N}])${escaped}(?![\\p{L}\\p{N}])`, 'u').exec(text);
  const at = whole ? whole.index : text.indexOf(part);
  return at === -1 ? text : `${text.slice(0, at)}"${part}"${text.slice(at + part.length)}`;
}

const SNIPPET_CONTEXT = 40;

function plainLine(line: string): string {
  let out = line;
  if (/^\s*\|.*\|\s*$/.test(out)) {
    out = out
      .trim()
      .replace(/^\||\|$/g, '')
      .split('|')
      .map((cell) => cell.trim())
      .filter((cell) => cell !== '' && !/^:?-+:?$/.test(cell))
      .join(' · ');
  }
  return out
    .replace(/\|\|[^|]+\|\|/g, '•••')
    .replace(/^\s{0,3}(?:#{1,6}\s+|>\s?|[-*+]\s+(?:\[[ xX]\]\s+)?|\d+[.)]\s+)/, '')
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/[*_~`=\\]/g, '')
    .trim();
}

/**
 * The body line a result shows for a query: the first line holding a term (terms longer than one
 * character or quoted, else all), cleaned of Markdown and cut around the match; null when none holds one.
 */
export function bodySnippet(body: string, query: string): { text: string; match: { start: number; end: number } } | null {
  const terms = parseQueryTerms(query);
  const useful = terms.filter((term) => term.quoted || term.folded.length > 1);
  const searched = (useful.length > 0 ? useful : terms).map((term) => term.folded).filter((term) => term !== '');
  if (searched.length === 0) return null;
  for (const raw of body.split('\n')) {
    if (!searched.some((term) => foldForSearch(raw.replace(/[*_~`=\\]/g, '')).includes(term))) continue;
    const line = plainLine(raw);
    const folded = foldForSearch(line);
    let best: { start: number; end: number } | null = null;
    for (const term of searched) {
      const at = folded.indexOf(term);
      if (at !== -1 && (best === null || at < best.start)) best = { start: at, end: at + term.length };
    }
    best ??= { start: 0, end: 0 };
    const from = Math.max(0, best.start - SNIPPET_CONTEXT);
    const to = Math.min(line.length, best.end + SNIPPET_CONTEXT);
    const head = from > 0 ? '...' : '';
    const text = `${head}${line.slice(from, to)}${to < line.length ? '...' : ''}`;
    return { text, match: { start: best.start - from + head.length, end: best.end - from + head.length } };
  }
  return null;
}

/** An address a link can open: "http(s)://host…" unchanged, a bare domain with "https://"; else null. */
export function asWebAddress(text: string): string | null {
  const trimmed = text.trim();
  if (/\s/.test(trimmed) || trimmed === '') return null;
  try {
    if (/^https?:\/\//i.test(trimmed)) {
      const url = new URL(trimmed);
      return url.hostname !== '' ? trimmed : null;
    }
  } catch {
    return null;
  }
  return /^(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z]{2,}(?::\d{1,5})?(?:[/?#]\S*)?$/i.test(trimmed) ? `https://${trimmed}` : null;
}

const onlyKinds = (parsed: QuickAddResult, kinds: readonly string[]) => parsed.title === '' && parsed.parts.length > 0 && parsed.parts.every((part) => kinds.includes(part.kind));

/** The day a query that is only a date names; a guessed year a year back when that is closer to today. */
export function dayOfQuery(parsed: QuickAddResult, today: string): string | null {
  if (!onlyKinds(parsed, ['date']) || !parsed.day) return null;
  if (!parsed.guessedYear) return parsed.day;
  const earlier = addMonths(parsed.day, -12);
  const distance = (day: string) => Math.abs(Date.parse(day) - Date.parse(today));
  return distance(earlier) < distance(parsed.day) ? earlier : parsed.day;
}

/** The first and last day of a query that is only a span. */
export function spanOfQuery(parsed: QuickAddResult): { from: string; to: string } | null {
  return onlyKinds(parsed, ['span']) && parsed.day && parsed.end ? { from: parsed.day, to: parsed.end } : null;
}
