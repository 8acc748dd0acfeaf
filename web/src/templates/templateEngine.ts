// Filling a template: the "{{…}}" tokens of a template item's title and body become dates, context,
// prompt answers and the cursor; code and literal tokens stay as written, and inserted text is made
// safe for the line it lands on (a heading, a task line, a table row).
import { addDays, addMonths, localDay, localTime } from '../syntax/days';
import { formatTemplateDate } from './templateDates';

export { formatTemplateDate } from './templateDates';

export const MAX_TEMPLATE_PROMPTS = 20;
export const TEMPLATE_CURSOR_SENTINEL = 'ZQ_CURSOR';
const MAX_INNER = 200;
const MAX_USER_TEXT = 2_000;
const MAX_CLIPBOARD = 50_000;

export type PromptKind = 'text' | 'pick' | 'date' | 'time' | 'number';
export type TemplatePrompt = { key: string; kind: PromptKind; label: string; defaultAnswer: string; options?: string[]; format?: string };

export type TemplateContext = {
  referenceDate?: Date;
  locale?: string;
  weekStart?: 'auto' | number;
  title?: string;
  folder?: string;
  tags?: readonly string[];
  noteId?: string;
  clipboard?: string;
  createdAt?: Date;
  answers?: Readonly<Record<string, string>>;
  makeUuid?: () => string;
};

export type ResolveOptions = { emitCursorSentinel?: boolean; allowedPromptKeys?: ReadonlySet<string> };
export type Resolved = { text: string; cursorOffset: number | null };

/** The question key of a prompt label: trimmed, white space folded, lower case. */
const promptKey = (label: string) => label.trim().replace(/\s+/g, ' ').toLowerCase();

function decodeInner(inner: string): string {
  return inner
    .replace(/&amp;/g, '&')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/\\([\\[\]|_*~$`<>])/g, '$1')
    .trim();
}

/** Reads a prompt token's inner text, or null when it is no prompt. */
export function readPrompt(inner: string, now: Date): TemplatePrompt | null {
  const match = /^(ask|pick|ask-date|ask-time|ask-num):(.*)$/s.exec(inner);
  if (!match) return null;
  const rest = match[2]!;
  const withDefault = (text: string) => {
    const at = text.indexOf('=');
    return at === -1 ? { label: text.trim(), answer: undefined } : { label: text.slice(0, at).trim(), answer: text.slice(at + 1).trim() };
  };
  switch (match[1]) {
    case 'ask': {
      const { label, answer } = withDefault(rest);
      return label ? { key: promptKey(label), kind: 'text', label, defaultAnswer: answer ?? '' } : null;
    }
    case 'pick': {
      const bar = rest.indexOf('|');
      const label = bar === -1 ? '' : rest.slice(0, bar).trim();
      const options = bar === -1 ? [] : rest.slice(bar + 1).split(',').map((option) => option.trim()).filter((option) => option !== '');
      return label && options.length > 0 ? { key: promptKey(label), kind: 'pick', label, defaultAnswer: options[0]!, options } : null;
    }
    case 'ask-date': {
      const colon = rest.indexOf(':');
      const label = (colon === -1 ? rest : rest.slice(0, colon)).trim();
      const format = colon === -1 ? undefined : rest.slice(colon + 1).trim() || undefined;
      return label ? { key: promptKey(label), kind: 'date', label, defaultAnswer: localDay(now), ...(format ? { format } : {}) } : null;
    }
    case 'ask-time': {
      const { label, answer } = withDefault(rest);
      return label ? { key: promptKey(label), kind: 'time', label, defaultAnswer: answer || localTime(now) } : null;
    }
    default: {
      const { label, answer } = withDefault(rest);
      return label ? { key: promptKey(label), kind: 'number', label, defaultAnswer: answer ?? '' } : null;
    }
  }
}

type Piece = { kind: 'text'; text: string } | { kind: 'token'; inner: string; raw: string } | { kind: 'literal'; text: string };

const FENCE = /^((?: {0,3}>\s?)*) {0,3}(`{3,}|~{3,})(.*)$/;

/** Splits text into plain text, literal tokens and tokens to resolve; code is plain text. */
function pieces(text: string): Piece[] {
  const out: Piece[] = [];
  let fence: { mark: string; size: number } | null = null;
  const lines = text.split('\n');
  lines.forEach((line, lineIndex) => {
    const ending = lineIndex < lines.length - 1 ? '\n' : '';
    const fenceMatch = FENCE.exec(line);
    if (fence) {
      if (fenceMatch && fenceMatch[2]![0] === fence.mark && fenceMatch[2]!.length >= fence.size && fenceMatch[3]!.trim() === '') fence = null;
      out.push({ kind: 'text', text: line + ending });
      return;
    }
    if (fenceMatch && !(fenceMatch[2]![0] === '`' && fenceMatch[3]!.includes('`'))) {
      fence = { mark: fenceMatch[2]![0]!, size: fenceMatch[2]!.length };
      out.push({ kind: 'text', text: line + ending });
      return;
    }
    lineTokens(line, out);
    if (ending) out.push({ kind: 'text', text: ending });
  });
  return out;
}

function lineTokens(line: string, out: Piece[]) {
  let index = 0;
  let plain = '';
  const flush = () => {
    if (plain) out.push({ kind: 'text', text: plain });
    plain = '';
  };
  while (index < line.length) {
    // A code span: a run of backticks up to the same run.
    const ticks = /^`+/.exec(line.slice(index));
    if (ticks) {
      const close = line.indexOf(ticks[0], index + ticks[0].length);
      const end = close === -1 ? index + ticks[0].length : close + ticks[0].length;
      plain += line.slice(index, end);
      index = end;
      continue;
    }
    if (line.startsWith('{{{', index)) {
      plain += '{';
      index += 1;
      continue;
    }
    if (line.startsWith('{{', index)) {
      const close = line.indexOf('}}', index + 2);
      const inner = close === -1 ? '' : line.slice(index + 2, close);
      if (close !== -1 && inner.length <= MAX_INNER && !inner.includes('{{')) {
        const slashes = /(\\{1,2})$/.exec(plain)?.[1]?.length ?? 0;
        const raw = line.slice(index, close + 2);
        if (slashes > 0 || inner.trimStart().startsWith('!')) {
          plain = plain.slice(0, plain.length - slashes);
          flush();
          out.push({ kind: 'literal', text: `{{${slashes > 0 ? inner : inner.replace(/^(\s*)!/, '$1')}}}` });
        } else {
          flush();
          out.push({ kind: 'token', inner: decodeInner(inner), raw });
        }
        index = close + 2;
        continue;
      }
    }
    plain += line[index];
    index += 1;
  }
  flush();
}

/** The prompts of the title then the body, the first token of each key, at most 20. */
export function extractTemplatePrompts(title: string, body: string, now: Date = new Date()): TemplatePrompt[] {
  const prompts: TemplatePrompt[] = [];
  for (const piece of [...pieces(title), ...pieces(body)]) {
    if (piece.kind !== 'token') continue;
    const prompt = readPrompt(piece.inner, now);
    if (prompt && !prompts.some((known) => known.key === prompt.key)) prompts.push(prompt);
    if (prompts.length === MAX_TEMPLATE_PROMPTS) break;
  }
  return prompts;
}

export function hasClipboardToken(title: string, body: string): boolean {
  return [...pieces(title), ...pieces(body)].some((piece) => piece.kind === 'token' && piece.inner === 'clipboard');
}

/** The first `count` distinct tokens, as written, for a template's summary. */
export function listTemplateTokenLabels(title: string, body: string, count = 3): string[] {
  const seen: string[] = [];
  for (const piece of [...pieces(title), ...pieces(body)]) {
    if (piece.kind === 'token' && !seen.includes(piece.raw)) seen.push(piece.raw);
    if (seen.length === count) break;
  }
  return seen;
}

/** The first day of the week: the locale's when the platform knows it, else Sunday for en-US and Monday otherwise. */
export function weekStartOf(locale: string | undefined, setting: 'auto' | number = 'auto'): number {
  if (typeof setting === 'number') return ((setting % 7) + 7) % 7;
  try {
    const info = new Intl.Locale(locale ?? 'en-US') as Intl.Locale & { weekInfo?: { firstDay: number }; getWeekInfo?: () => { firstDay: number } };
    const first = info.getWeekInfo?.().firstDay ?? info.weekInfo?.firstDay;
    if (typeof first === 'number') return first % 7;
  } catch {
    // An unknown locale falls back below.
  }
  return locale === 'en-US' ? 0 : 1;
}

const atNoon = (day: string) => new Date(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10)), 12);
const moveDays = (date: Date, days: number) => {
  const moved = atNoon(addDays(localDay(date), days));
  moved.setHours(date.getHours(), date.getMinutes(), date.getSeconds());
  return moved;
};
const clamp = (value: number, limit: number) => Math.max(-limit, Math.min(limit, value));

function dateText(date: Date, format: string | undefined, locale: string | undefined, style: 'date' | 'time' | 'datetime' = 'date'): string {
  if (format) return formatTemplateDate(date, format, locale);
  const options: Intl.DateTimeFormatOptions = style === 'date' ? { dateStyle: 'medium' } : style === 'time' ? { timeStyle: 'short' } : { dateStyle: 'medium', timeStyle: 'short' };
  try {
    return new Intl.DateTimeFormat(locale, options).format(date);
  } catch {
    return new Intl.DateTimeFormat('en', options).format(date);
  }
}

/** The value of a date or context token, or null when the token means nothing. */
function dateToken(inner: string, context: TemplateContext, now: Date): string | null {
  const { locale } = context;
  const colon = inner.indexOf(':');
  const head = (colon === -1 ? inner : inner.slice(0, colon)).trim();
  const format = colon === -1 ? undefined : inner.slice(colon + 1) || undefined;
  const offset = /^date([+-])(\d+)([dwmyDWMY])$/.exec(head);
  if (offset) {
    const sign = offset[1] === '-' ? -1 : 1;
    const count = Number(offset[2]);
    const unit = offset[3]!.toLowerCase();
    const day = localDay(now);
    const moved =
      unit === 'd' ? addDays(day, sign * clamp(count, 36_500))
      : unit === 'w' ? addDays(day, sign * clamp(count, 5_200) * 7)
      : unit === 'm' ? addMonths(day, sign * clamp(count, 1_200))
      : addMonths(day, sign * clamp(count, 100) * 12);
    return dateText(atNoon(moved), format, locale);
  }
  const weekStart = weekStartOf(locale, context.weekStart);
  const back = (start: number) => moveDays(now, -((now.getDay() - start + 7) % 7));
  switch (head) {
    case 'date':
    case 'today':
      return dateText(now, format, locale);
    case 'time':
      return dateText(now, format, locale, 'time');
    case 'datetime':
      return dateText(now, format, locale, 'datetime');
    case 'tomorrow':
      return dateText(moveDays(now, 1), format, locale);
    case 'yesterday':
      return dateText(moveDays(now, -1), format, locale);
    case 'bow':
      return dateText(back(weekStart), format, locale);
    case 'eow':
      return dateText(moveDays(back(weekStart), 6), format, locale);
    case 'bowm':
      return dateText(back(1), format, locale);
    case 'bows':
      return dateText(back(0), format, locale);
    case 'created':
      return dateText(context.createdAt ?? now, format, locale);
    default:
      return null;
  }
}

/** Text inserted by a token, made to fit the line it lands on. */
function insertable(text: string, limit: number, lineSoFar: string, field: 'title' | 'body'): string {
  const cut = text.slice(0, limit);
  if (field === 'title') return cut.replace(/\r?\n/g, ' ');
  if (/^\s*\|/.test(lineSoFar) && lineSoFar.indexOf('|', lineSoFar.indexOf('|') + 1) !== -1) return cut.replace(/\r?\n/g, ' ').replace(/([\\|])/g, '\\$1');
  if (/^\s{0,3}#{1,6}\s/.test(lineSoFar) || /^\s*(?:[-*+]|\d+[.)])\s+\[[ xX]\]\s/.test(lineSoFar)) return cut.replace(/\r?\n/g, ' ');
  return cut;
}

function newUuid(): string {
  return globalThis.crypto.randomUUID();
}

/** Fills the tokens of one field. A token that means nothing stays as written. */
export function resolveTemplateString(text: string, context: TemplateContext, field: 'title' | 'body', options: ResolveOptions = {}): Resolved {
  const now = context.referenceDate ?? new Date();
  let out = '';
  let cursorOffset: number | null = null;
  const all = pieces(text);
  // A table row is known from its whole line, so the rest of the line counts too.
  const lineOf = (index: number) => {
    const before = out.slice(out.lastIndexOf('\n') + 1);
    let after = '';
    for (let next = index + 1; next < all.length; next += 1) {
      const piece = all[next]!;
      const part = piece.kind === 'token' ? piece.raw : piece.text;
      const newline = part.indexOf('\n');
      after += newline === -1 ? part : part.slice(0, newline);
      if (newline !== -1) break;
    }
    return `${before}x${after}`;
  };
  all.forEach((piece, index) => {
    if (piece.kind !== 'token') {
      out += piece.text;
      return;
    }
    const user = (value: string, limit = MAX_USER_TEXT) => (out += insertable(value, limit, lineOf(index), field));
    const { inner } = piece;
    const prompt = readPrompt(inner, now);
    if (prompt) {
      if (options.allowedPromptKeys && !options.allowedPromptKeys.has(prompt.key)) {
        out += piece.raw;
        return;
      }
      const answer = context.answers?.[prompt.key] ?? prompt.defaultAnswer;
      if (prompt.kind === 'date' && /^\d{4}-\d{2}-\d{2}$/.test(answer)) user(dateText(atNoon(answer), prompt.format, context.locale));
      else user(answer);
      return;
    }
    if (/^cursor(?::\d+)?$/.test(inner)) {
      if (cursorOffset === null) {
        cursorOffset = out.length;
        if (options.emitCursorSentinel) out += TEMPLATE_CURSOR_SENTINEL;
      }
      return;
    }
    switch (inner) {
      case 'title':
        user(field === 'title' ? '' : (context.title ?? ''));
        return;
      case 'folder':
        user(context.folder ?? '');
        return;
      case 'tags':
        user((context.tags ?? []).map((tag) => tag.trim()).filter((tag) => tag !== '').map((tag) => (tag.startsWith('#') ? tag : `#${tag}`)).join(', '));
        return;
      case 'clipboard':
        user(context.clipboard ?? '', MAX_CLIPBOARD);
        return;
      case 'note_id':
        out += context.noteId ?? '';
        return;
      case 'uuid':
        out += (context.makeUuid ?? newUuid)();
        return;
      case 'weekday':
      case 'day':
        out += formatTemplateDate(now, 'dddd', context.locale);
        return;
      case 'week':
        out += formatTemplateDate(now, 'GGGG-[W]WW', context.locale);
        return;
      case 'month':
        out += formatTemplateDate(now, 'MMMM', context.locale);
        return;
      case 'year':
        out += formatTemplateDate(now, 'YYYY', context.locale);
        return;
      case 'quarter':
        out += `Q${formatTemplateDate(now, 'Q', context.locale)}`;
        return;
    }
    const date = dateToken(inner, context, now);
    out += date ?? piece.raw;
  });
  return { text: out, cursorOffset };
}

/**
 * Fills a template's title and body: prompts of both are collected once (at most 20; others stay as
 * written), the title is resolved first and the body sees the resolved title.
 */
export function resolveTemplate(titleTemplate: string | null | undefined, bodyTemplate: string, context: TemplateContext, options: ResolveOptions = {}): { title: string; body: string; cursorOffset: number | null } {
  const now = context.referenceDate ?? new Date();
  const allowed = new Set(extractTemplatePrompts(titleTemplate ?? '', bodyTemplate, now).map((prompt) => prompt.key));
  const settings = { ...options, allowedPromptKeys: options.allowedPromptKeys ?? allowed };
  const title = titleTemplate ? resolveTemplateString(titleTemplate, { ...context, referenceDate: now }, 'title', { allowedPromptKeys: settings.allowedPromptKeys }).text : (context.title ?? '');
  const body = resolveTemplateString(bodyTemplate, { ...context, referenceDate: now, title }, 'body', settings);
  return { title, body: body.text, cursorOffset: body.cursorOffset };
}
