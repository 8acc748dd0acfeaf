// Quick add: one typed line ("Dentist fri 3pm 1h before #health") read into the title and schedule of
// a new item. Each recognised stretch is kept as a part so the interface can underline it and offer its
// plain wording; every word no part used stays in the title.
import { MAX_ALERT_BEFORE, MAX_ALERTS, MAX_SPAN_DAYS } from '../calendar/schedule';
import { addDays, daysBetween } from '../syntax/days';
import {
  addMinutes,
  clock,
  compactMinutes,
  firstOccurrence,
  gluedAmount,
  is,
  numberOf,
  periodOf,
  readDate,
  readMonthlyRule,
  readRepeat,
  readTime,
  unitOf,
  type DayPart,
  type QuickRepeat,
  type Readers,
} from './quickAddReaders';
import { tokenize, vocabulary, type Token, type Vocabulary } from './quickAddTokens';
import { foldWord, type EngineWords, type QuickAddWords } from './quickAddWords';

export type ItemKind = 'event' | 'task' | 'journal' | 'note';
export type PartKind = 'type' | 'tag' | 'folder' | 'space' | 'priority' | 'date' | 'span' | 'time' | 'repeat' | 'alert' | 'duration';

export type QuickAddContext = {
  words: QuickAddWords;
  engine: EngineWords;
  /** "YYYY-MM-DD". */
  today: string;
  /** "HH:MM". */
  now?: string;
  folders?: ReadonlyArray<{ id: string; name: string }>;
  defaultDay?: string;
  as?: ItemKind;
  only?: readonly PartKind[];
};

export type QuickAddRepeat = {
  every: 'day' | 'week' | 'month' | 'year';
  interval: number;
  weekdays?: number[];
  monthly?: 'day' | 'weekday';
  nth?: 1 | 2 | 3 | 4 | -1;
  count?: number;
  until?: string;
};

export type QuickAddPart = { kind: PartKind; text: string; shorthand?: boolean; plain?: string };

export type QuickAddResult = {
  title: string;
  type?: ItemKind;
  tags: string[];
  folderId?: string;
  space?: 'work' | 'personal';
  priority?: 1 | 2 | 3;
  repeat?: QuickAddRepeat;
  day?: string;
  end?: string;
  time?: string;
  timeEnd?: string;
  alerts: Array<{ before: number }>;
  guessedYear?: boolean;
  parts: QuickAddPart[];
  /** Stretches read as parts but refused (kept in the title), so the interface can say why. */
  refused?: QuickAddPart[];
};

/** What a part stands for beyond its kind, so a refusal drops exactly that part. */
type Role = 'type' | 'tag' | 'folder' | 'space' | 'priority' | 'date' | 'span' | 'time' | 'repeat' | 'until' | 'count' | 'alert' | 'minutes' | 'days' | 'tonight' | 'period';
type Found = QuickAddPart & { role: Role; from: number; to: number };

type State = {
  type?: ItemKind;
  tags: string[];
  folderId?: string;
  space?: 'work' | 'personal';
  priority?: 1 | 2 | 3;
  repeat?: QuickRepeat;
  until?: string;
  count?: number;
  day?: string;
  end?: string;
  guessedYear?: boolean;
  weekdayNamed?: boolean;
  time?: string;
  timeEnd?: string;
  withA?: boolean;
  midnightWords?: boolean;
  tonight?: boolean;
  period?: DayPart;
  alerts: number[];
  minutes?: number;
  days?: number;
  found: Found[];
};

type Reading = { n: number; apply: (state: State) => void; role: Role; kind: PartKind; shorthand?: boolean; plain?: string };

const PRIORITY_SIGNS: Record<string, 1 | 2 | 3> = {
  p1: 1, p2: 2, p3: 3, '!1': 1, '!2': 2, '!3': 3, '!high': 1, '!med': 2, '!medium': 2, '!low': 3,
  '🔺': 1, '⏫': 1, '🔼': 2, '🔽': 3, '⏬': 3,
};
const LETTER_PRIORITY: Record<string, 1 | 2 | 3> = { '(a)': 1, '(b)': 2, '(c)': 3 };
const SHORTHAND_SIGNS = ['due:', 't:', '!', '^', '<', '@'];
const PERIOD_TIMES: Record<DayPart, string> = { morning: '09:00', afternoon: '15:00', evening: '19:00' };
const MAX_PASSES = 4;

const vocabularies = new WeakMap<QuickAddWords, WeakMap<EngineWords, Vocabulary>>();

function vocabularyOf(words: QuickAddWords, engine: EngineWords): Vocabulary {
  let byEngine = vocabularies.get(words);
  if (!byEngine) vocabularies.set(words, (byEngine = new WeakMap()));
  let found = byEngine.get(engine);
  if (!found) {
    const all = [...Object.values(words).flat(), ...engine.weekdays.flat(), ...engine.months.flat(), ...[...engine.near.values()].flat(), ...engine.nextWeek, ...engine.am, ...engine.pm];
    const glue = [...words.minute, ...words.hour, ...words.day, ...words.week, ...words.month, ...words.year, ...[...engine.inDays, ...engine.inWeeks].map((pattern) => pattern.replace(/^.*#/, '').trim())];
    found = vocabulary([...all, ...glue], glue);
    byEngine.set(engine, found);
  }
  return found;
}

function priorityPlain(words: QuickAddWords, level: 1 | 2 | 3): string {
  const word = level === 1 ? words.high[0] : level === 2 ? words.medium[0] : words.low[0];
  return `${word} ${words.priority[0]}`;
}

/** A reading with a shorthand sign stripped from its first token, its plain form the words without it. */
function stripped(tokens: readonly Token[], i: number, sign: string): Token[] {
  const first = tokens[i]!;
  const rest = first.text.slice(sign.length);
  return [...tokens.slice(0, i), { ...first, text: rest, folded: foldWord(rest) }, ...tokens.slice(i + 1)];
}

function dateReading(r: Readers, tokens: readonly Token[], i: number, shorthand = false): Reading | null {
  const date = readDate(r, tokens, i);
  if (!date) return null;
  return {
    n: date.n,
    role: 'date',
    kind: 'date',
    shorthand: shorthand || date.plain !== undefined,
    plain: date.plain,
    apply: (state) => {
      state.day = date.day;
      state.guessedYear = date.guessedYear;
      state.weekdayNamed = date.weekday;
    },
  };
}

function timeReading(r: Readers, tokens: readonly Token[], i: number, shorthand = false, at = false): Reading | null {
  const time = readTime(r, tokens, i, at);
  if (!time) return null;
  return {
    n: time.n,
    role: 'time',
    kind: 'time',
    shorthand,
    apply: (state) => {
      state.time = time.time;
      if (time.timeEnd) state.timeEnd = time.timeEnd;
      state.withA = time.withA;
      state.midnightWords = time.midnight && time.noDigits;
      if (time.period) state.period = time.period;
    },
  };
}

function repeatReading(r: Readers, tokens: readonly Token[], i: number, shorthand = false): Reading | null {
  const repeat = readRepeat(r, tokens, i);
  if (!repeat) return null;
  return { n: repeat.n, role: 'repeat', kind: 'repeat', shorthand, apply: (state) => void (state.repeat = repeat.repeat) };
}

/** A shorthand date, time or repeat after a sign ("!fri", "@13:00", "due:2026-12-12", "@every fri"). */
function shorthandReading(r: Readers, tokens: readonly Token[], i: number): Reading | null {
  const token = tokens[i]!;
  const lower = token.text.toLowerCase();
  const sign = SHORTHAND_SIGNS.find((candidate) => lower.startsWith(candidate) && lower.length > candidate.length);
  if (!sign) return null;
  const inner = stripped(tokens, i, sign);
  const rest = inner[i]!.folded;
  const hourOnly = (sign === '@' || sign === '!') && /^\d{1,2}h(\d{2})?$/.test(rest);
  const reading = hourOnly
    ? timeReading(r, [{ ...inner[i]!, folded: rest.endsWith('h') ? `${rest.slice(0, -1)}:00` : rest }], 0, true)
    : (dateReading(r, inner, i, true) ?? timeReading(r, inner, i, true, true) ?? repeatReading(r, inner, i, true));
  if (!reading) return null;
  const words = tokens.slice(i, i + reading.n).map((part, index) => (index === 0 ? inner[i]!.text : part.text));
  const plain = reading.role === 'time' ? `${r.words.at[0]} ${words.join(' ')}` : (reading.plain ?? words.join(' '));
  return { ...reading, shorthand: true, plain };
}

function alertReading(r: Readers, tokens: readonly Token[], i: number): Reading | null {
  let at = i;
  const word = is(r, 'alert', tokens[at]);
  if (word) at += 1;
  if (word && is(r, 'before', tokens[at])) at += 1;
  const offsets: number[] = [];
  while (offsets.length < MAX_ALERTS) {
    const glued = gluedAmount(r, tokens[at]);
    const count = glued ? glued.count : numberOf(r, tokens[at]);
    const unit = glued ? glued.unit : unitOf(r, tokens[at + 1]);
    const factor = unit === 'minute' ? 1 : unit === 'hour' ? 60 : unit === 'day' ? 1440 : unit === 'week' ? 10080 : 0;
    if (count === null || factor === 0 || count * factor > MAX_ALERT_BEFORE) break;
    offsets.push(count * factor);
    at += glued ? 1 : 2;
    if ((is(r, 'and', tokens[at]) || tokens[at]?.folded === ',') && (gluedAmount(r, tokens[at + 1]) || numberOf(r, tokens[at + 1]) !== null)) at += 1;
    else if (!tokens[at - 1]!.text.endsWith(',')) break;
  }
  if (offsets.length === 0) return null;
  if (!word) {
    if (!is(r, 'before', tokens[at])) return null;
    at += 1;
  }
  return { n: at - i, role: 'alert', kind: 'alert', apply: (state) => void (state.alerts = [...state.alerts, ...offsets].slice(0, MAX_ALERTS)) };
}

function durationReading(r: Readers, tokens: readonly Token[], i: number): Reading | null {
  const token = tokens[i]!;
  const minutes = (value: number, n: number, shorthand = false, plain?: string): Reading => ({ n, role: 'minutes', kind: 'duration', shorthand, plain, apply: (state) => void (state.minutes = value) });
  if (is(r, 'for', token)) {
    const first = compactMinutes(tokens[i + 1]?.folded ?? '');
    if (first) {
      const second = compactMinutes(tokens[i + 2]?.folded ?? '');
      return second && /h/.test(tokens[i + 1]!.folded) && !/h/.test(tokens[i + 2]!.folded) ? minutes(first.minutes + second.minutes, 3) : minutes(first.minutes, 2);
    }
    const count = numberOf(r, tokens[i + 1]);
    const unit = unitOf(r, tokens[i + 2]);
    if (count !== null && count > 0 && (unit === 'minute' || unit === 'hour')) {
      const total = count * (unit === 'hour' ? 60 : 1);
      return total <= 1440 ? minutes(total, 3) : null;
    }
    if (count !== null && count > 0 && (unit === 'day' || unit === 'week')) {
      const days = count * (unit === 'week' ? 7 : 1);
      return days <= MAX_SPAN_DAYS ? { n: 3, role: 'days', kind: 'duration', apply: (state) => void (state.days = days) } : null;
    }
    return null;
  }
  const sign = /^(t|=|~)(.+)$/.exec(token.folded);
  if (sign) {
    const amount = compactMinutes(sign[2]!);
    if (amount) return minutes(amount.minutes, 1, true, `${r.words.for[0]} ${sign[2]}`);
  }
  const pair = /^([^/]+)\/([^/]+)$/.exec(token.folded);
  if (pair && compactMinutes(pair[1]!) && compactMinutes(pair[2]!)) return minutes(compactMinutes(pair[2]!)!.minutes, 1, true, `${r.words.for[0]} ${pair[2]}`);
  const bare = compactMinutes(token.folded);
  if (bare?.composite) return minutes(bare.minutes, 1);
  return null;
}

function folderNamed(context: QuickAddContext, name: string): string | null {
  const folded = foldWord(name);
  if (folded === '') return null;
  const folders = context.folders ?? [];
  const exact = folders.find((folder) => foldWord(folder.name) === folded);
  const spaced = exact ?? folders.find((folder) => foldWord(folder.name).replace(/\s+/g, '') === folded.replace(/\s+/g, ''));
  return spaced?.id ?? null;
}

/** The rules tried at one token, in their order; the first that reads something wins. */
function readAt(r: Readers, context: QuickAddContext, tokens: readonly Token[], i: number, count: number, state: State): Reading | null {
  const token = tokens[i]!;
  const word = token.folded;
  // 1. The item type, as the first or the last word.
  if (count >= 2 && (i === 0 || i === tokens.length - 1)) {
    const type = (['task', 'journal', 'note', 'event'] as const).find((key) => is(r, key, token));
    if (type) return { n: 1, role: 'type', kind: 'type', apply: (s) => void (s.type = type) };
  }
  // 2. Tags, folders, spaces.
  if (/^#[^#\s]/.test(token.text)) {
    const tag = token.text.slice(1);
    return { n: 1, role: 'tag', kind: 'tag', apply: (s) => void (s.tags.includes(tag) || s.tags.push(tag)) };
  }
  if (token.text.startsWith('/') && token.text.length > 1) {
    const id = folderNamed(context, token.text.slice(1));
    if (id) return { n: 1, role: 'folder', kind: 'folder', apply: (s) => void (s.folderId = id) };
  }
  if (token.text.startsWith('@')) {
    const rest = foldWord(token.text.slice(1));
    if (r.words.work.includes(rest)) return { n: 1, role: 'space', kind: 'space', apply: (s) => void (s.space = 'work') };
    if (r.words.personal.includes(rest)) return { n: 1, role: 'space', kind: 'space', apply: (s) => void (s.space = 'personal') };
  }
  // 3. Priority.
  const sign = PRIORITY_SIGNS[word] ?? (i === 0 ? LETTER_PRIORITY[word] : undefined);
  if (sign) return { n: 1, role: 'priority', kind: 'priority', shorthand: true, plain: priorityPlain(r.words, sign), apply: (s) => void (s.priority = sign) };
  const level = is(r, 'high', token) ? 1 : is(r, 'medium', token) ? 2 : is(r, 'low', token) ? 3 : null;
  if (level && is(r, 'priority', tokens[i + 1])) return { n: 2, role: 'priority', kind: 'priority', apply: (s) => void (s.priority = level) };
  // 4. Shorthand after a sign.
  const shorthand = shorthandReading(r, tokens, i);
  if (shorthand) return shorthand;
  // 5. A date in braces, up to four words.
  if (token.text.startsWith('{')) {
    for (let size = 1; size <= 4 && i + size <= tokens.length; size += 1) {
      const last = tokens[i + size - 1]!;
      if (!last.text.endsWith('}')) continue;
      const inside = tokens.slice(i, i + size).map((part) => part.text).join(' ').slice(1, -1).trim();
      const inner = tokenize(inside, vocabularyOf(r.words, r.engine));
      const date = readDate(r, inner, 0);
      if (date && date.n === inner.length) return { ...dateReading(r, inner, 0, true)!, n: size, plain: inside };
      break;
    }
  }
  // 6. Task-app signs for dates and repeats.
  const emoji = /^(📅|🛫|⏳|🔁)(.*)$/u.exec(token.text);
  if (emoji) {
    const glued = emoji[2] !== '';
    const inner = glued ? stripped(tokens, i, emoji[1]!) : tokens;
    const at = glued ? i : i + 1;
    const reading = emoji[1] === '🔁' ? repeatReading(r, inner, at, true) : dateReading(r, inner, at, true);
    if (reading) return { ...reading, n: reading.n + (glued ? 0 : 1), shorthand: true };
  }
  // 7. Alerts.
  const alert = alertReading(r, tokens, i);
  if (alert) return alert;
  // 8. Durations.
  const duration = durationReading(r, tokens, i);
  if (duration) return duration;
  // 9. "+Folder" and "~Folder".
  if (/^[+~]./.test(token.text)) {
    const id = folderNamed(context, token.text.slice(1));
    if (id) return { n: 1, role: 'folder', kind: 'folder', shorthand: true, plain: `/${token.text.slice(1)}`, apply: (s) => void (s.folderId = id) };
  }
  // 10. Repeats and their bounds.
  if (!state.repeat) {
    const repeat = repeatReading(r, tokens, i, word === 'ev');
    if (repeat) return word === 'ev' ? { ...repeat, plain: [r.words.every[0], ...tokens.slice(i + 1, i + repeat.n).map((part) => part.text)].join(' ') } : repeat;
  }
  if (is(r, 'until', token)) {
    const date = readDate(r, tokens, i + 1);
    if (date) return { n: 1 + date.n, role: 'until', kind: 'repeat', apply: (s) => void (s.until = date.day) };
  }
  const times = (value: number, n: number): Reading => ({ n, role: 'count', kind: 'repeat', apply: (s) => void (s.count = value) });
  if (is(r, 'for', token) && numberOf(r, tokens[i + 1]) && is(r, 'times', tokens[i + 2])) return times(numberOf(r, tokens[i + 1])!, 3);
  if (numberOf(r, token) && is(r, 'times', tokens[i + 1])) return times(numberOf(r, token)!, 2);
  const glued = /^(\d{1,3})x$/.exec(word);
  if (glued && Number(glued[1]) > 0) return times(Number(glued[1]), 1);
  if (is(r, 'on', token) || is(r, 'last', token) || /^\d/.test(word)) {
    // "the last friday of every month", "the 2nd tuesday monthly".
    const rule = readMonthlyRule(r, tokens, i);
    if (rule && rule.rule.monthly === 'weekday') {
      let at = i + rule.n;
      if (is(r, 'on', tokens[at]) && is(r, 'every', tokens[at + 1]) && unitOf(r, tokens[at + 2]) === 'month') at += 3;
      else if (is(r, 'monthly', tokens[at])) at += 1;
      else at = -1;
      if (at !== -1) return { n: at - i, role: 'repeat', kind: 'repeat', apply: (s) => void (s.repeat = { every: 'month', interval: 1, ...rule.rule }) };
    }
  }
  // 11. Days, spans and times.
  if (is(r, 'tonight', token)) return { n: 1, role: 'tonight', kind: 'time', apply: (s) => void (s.tonight = true) };
  const span = spanReading(r, tokens, i);
  if (span) return span;
  if (is(r, 'in', token)) {
    const count = numberOf(r, tokens[i + 1]);
    const glued = gluedAmount(r, tokens[i + 1]);
    const unit = glued ? glued.unit : unitOf(r, tokens[i + 2]);
    const amount = glued ? glued.count : count;
    if (amount !== null && (unit === 'minute' || unit === 'hour') && r.now) {
      const total = Number(r.now.slice(0, 2)) * 60 + Number(r.now.slice(3, 5)) + amount * (unit === 'hour' ? 60 : 1);
      const day = addDays(r.today, Math.floor(total / 1440));
      const time = addMinutes(r.now, amount * (unit === 'hour' ? 60 : 1));
      return { n: glued ? 2 : 3, role: 'date', kind: 'time', apply: (s) => Object.assign(s, { day, time }) };
    }
  }
  if (is(r, 'this', token) && periodOf(r, tokens[i + 1])) {
    const period = periodOf(r, tokens[i + 1])!;
    return { n: 2, role: 'period', kind: 'time', apply: (s) => Object.assign(s, { period, day: s.day ?? r.today }) };
  }
  if (periodOf(r, token) && state.day && i > 0 && state.found.some((part) => part.to === i && part.role === 'date')) {
    const period = periodOf(r, token)!;
    if (!readTime(r, tokens, i)) return { n: 1, role: 'period', kind: 'time', apply: (s) => void (s.period = period) };
  }
  if (!state.time) {
    const time = timeReading(r, tokens, i);
    if (time) return time;
    const count = numberOf(r, token);
    const unit = unitOf(r, tokens[i + 1]);
    if (count !== null && count > 0 && (unit === 'minute' || unit === 'hour') && count * (unit === 'hour' ? 60 : 1) <= 1440) {
      const value = count * (unit === 'hour' ? 60 : 1);
      return { n: 2, role: 'minutes', kind: 'duration', apply: (s) => void (s.minutes = value) };
    }
  }
  if (!state.day) {
    const from = is(r, 'from', token) ? 1 : 0;
    const date = readDate(r, tokens, i + from);
    if (date) {
      const to = tokens[i + from + date.n];
      const second = to && (is(r, 'to', to) || to.folded === '-') ? readDate(r, tokens, i + from + date.n + 1) : null;
      if (second) {
        let end = second.day;
        if (date.weekday && second.weekday && end < date.day) end = addDays(end, 7);
        if (second.guessedYear && end < date.day) end = `${Number(end.slice(0, 4)) + 1}${end.slice(4)}`;
        const n = from + date.n + 1 + second.n;
        return { n, role: 'span', kind: 'span', apply: (s) => Object.assign(s, { day: date.day, end, guessedYear: date.guessedYear }) };
      }
      const single = dateReading(r, tokens, i + from);
      if (single) return { ...single, n: single.n + from };
    }
  }
  return null;
}

/** "12-15", "May 12-15", "12.-15.5.", "12 to 15 May". */
function spanReading(r: Readers, tokens: readonly Token[], i: number): Reading | null {
  const spanOf = (day: string, last: number, n: number): Reading | null => {
    const end = `${day.slice(0, 8)}${String(last).padStart(2, '0')}`;
    return last > Number(day.slice(8, 10)) && last <= 31 ? { n, role: 'span', kind: 'span', apply: (s) => Object.assign(s, { day, end }) } : null;
  };
  const token = tokens[i]!;
  const dotted = /^(\d{1,2})\.?[-–](\d{1,2})\.(\d{1,2})\.$/.exec(token.text);
  if (dotted) {
    const date = readDate(r, [{ ...token, text: `${dotted[1]}.${dotted[3]}.`, folded: `${dotted[1]}.${dotted[3]}` }], 0);
    return date ? spanOf(date.day, Number(dotted[2]), 1) : null;
  }
  const monthFirst = /^(\d{1,2})[-–](\d{1,2})$/.exec(tokens[i + 1]?.folded ?? '');
  if (monthFirst) {
    const date = readDate(r, [token, { ...tokens[i + 1]!, folded: monthFirst[1]!, text: monthFirst[1]! }], 0);
    if (date && date.n === 2) return spanOf(date.day, Number(monthFirst[2]), 2);
  }
  if (/^\d{1,2}$/.test(token.folded) && is(r, 'to', tokens[i + 1]) && /^\d{1,2}$/.test(tokens[i + 2]?.folded ?? '')) {
    const date = readDate(r, [token, tokens[i + 3]!].filter(Boolean), 0);
    if (date && date.n === 2) return spanOf(date.day, Number(tokens[i + 2]!.folded), 4);
  }
  const bare = /^(\d{1,2})[-–](\d{1,2})$/.exec(token.folded);
  if (bare && Number(bare[1]) < Number(bare[2]) && Number(bare[1]) >= 1) {
    // Days of the month: the next month holding the first day from today on.
    const month = r.today.slice(0, 8);
    const first = `${month}${bare[1]!.padStart(2, '0')}`;
    const day = first >= r.today ? first : `${addDays(`${month}28`, 7).slice(0, 8)}${bare[1]!.padStart(2, '0')}`;
    return spanOf(day, Number(bare[2]), 1);
  }
  return null;
}

function readLine(line: string, context: QuickAddContext, blocked: ReadonlySet<number>): { tokens: Token[]; state: State } {
  const r: Readers = { words: context.words, engine: context.engine, today: context.today, now: context.now };
  const tokens = tokenize(line, vocabularyOf(context.words, context.engine));
  const state: State = { tags: [], alerts: [], found: [] };
  const count = tokens.filter((token) => token.text.trim() !== '').length;
  for (let i = 0; i < tokens.length; ) {
    if (tokens[i]!.quoted || blocked.has(tokens[i]!.start)) {
      i += 1;
      continue;
    }
    const reading = readAt(r, context, tokens, i, count, state);
    const span = reading ? tokens.slice(i, i + reading.n) : [];
    if (!reading || span.some((token) => token.quoted || blocked.has(token.start))) {
      i += 1;
      continue;
    }
    reading.apply(state);
    const text = line.slice(span[0]!.start, span[span.length - 1]!.end);
    const part: Found = { kind: reading.kind, text, role: reading.role, from: i, to: i + reading.n };
    if (reading.shorthand) {
      part.shorthand = true;
      if (reading.plain !== undefined) part.plain = reading.plain;
    }
    state.found.push(part);
    i += reading.n;
  }
  return { tokens, state };
}

/** The rules applied after every word is read. */
function settle(state: State, context: QuickAddContext) {
  const today = context.today;
  const now = context.now;
  if (state.repeat && state.until) state.repeat = { ...state.repeat };
  if (state.tonight) {
    const late = now !== undefined && now >= '19:00';
    if (!state.time) state.time = late ? clock(Math.min(23, Number(now.slice(0, 2)) + 1), 0) : '19:00';
    if (!state.day) state.day = today;
  }
  if (state.period && !state.time) state.time = PERIOD_TIMES[state.period];
  const afternoon = state.tonight || state.period === 'afternoon' || state.period === 'evening';
  if (state.time && afternoon && !state.withA) {
    const hour = Number(state.time.slice(0, 2));
    if (hour >= 1 && hour <= 11) {
      state.time = addMinutes(state.time, 720);
      if (state.timeEnd && Number(state.timeEnd.slice(0, 2)) <= 11) state.timeEnd = addMinutes(state.timeEnd, 720);
    }
  }
  if (state.time && state.minutes && !state.timeEnd) state.timeEnd = addMinutes(state.time, state.minutes);
  if (state.repeat) {
    const start = state.day ?? today;
    const first = state.until && !state.day ? start : firstOccurrence(state.repeat, start);
    if (state.repeat.every === 'week' && state.repeat.weekdays) state.day = firstOccurrence(state.repeat, start);
    else state.day = state.day ?? first;
  }
  if (!state.day && state.midnightWords) state.day = addDays(today, 1);
  if (state.day === today && state.midnightWords && state.tonight) state.day = addDays(today, 1);
  if (!state.day && (state.time || state.alerts.length > 0 || state.days)) state.day = context.defaultDay ?? today;
  if (state.day === today && state.weekdayNamed && !state.repeat && state.time && now && state.time <= now) state.day = addDays(today, 7);
  if (state.day && state.days && state.days > 1) state.end = addDays(state.day, state.days - 1);
}

/** The parts the schedule or the caller would not keep; their words go back to the title. */
function refused(state: State, context: QuickAddContext): Found[] {
  const journal = (state.type ?? context.as ?? 'event') === 'journal';
  return state.found.filter((part) => {
    if (context.only && !context.only.includes(part.kind)) return true;
    if ((part.role === 'until' || part.role === 'count') && !state.repeat) return true;
    if (journal && (part.role === 'repeat' || part.role === 'until' || part.role === 'count')) return true;
    if (part.role === 'until' && state.day && state.until! < state.day) return true;
    if (part.role === 'minutes' && (!state.time || (state.timeEnd && state.timeEnd !== addMinutes(state.time, state.minutes ?? 0)))) return true;
    if (part.role === 'days' && state.found.some((other) => other.role === 'span')) return true;
    if (part.role === 'span' || part.role === 'days') {
      if (journal || !state.day || !state.end) return journal;
      const length = daysBetween(state.day, state.end);
      return length <= 0 || length > MAX_SPAN_DAYS;
    }
    return false;
  });
}

function result(line: string, tokens: readonly Token[], state: State): QuickAddResult {
  const used = new Set<number>();
  for (const part of state.found) for (let index = part.from; index < part.to; index += 1) used.add(index);
  // Kept words keep the spacing they had; where used words stood between two, one space (or none
  // when nothing separated them, as between the pieces of a Chinese run).
  let title = '';
  let spaced = false;
  tokens.forEach((token, index) => {
    const gap = index > 0 ? line.slice(tokens[index - 1]!.end, token.start) : '';
    if (used.has(index)) {
      spaced ||= /\s/.test(gap);
      return;
    }
    if (title !== '') title += used.has(index - 1) ? (spaced || /\s/.test(gap) ? ' ' : '') : gap;
    spaced = false;
    title += line.slice(token.start, token.end);
  });
  const out: QuickAddResult = { title: title.trim(), tags: state.tags, alerts: state.alerts.map((before) => ({ before })), parts: state.found.map(({ kind, text, shorthand, plain }) => ({ kind, text, ...(shorthand ? { shorthand } : {}), ...(plain !== undefined ? { plain } : {}) })) };
  if (state.type) out.type = state.type;
  if (state.folderId) out.folderId = state.folderId;
  if (state.space) out.space = state.space;
  if (state.priority) out.priority = state.priority;
  if (state.repeat) {
    const { monthDay: _monthDay, ...rule } = state.repeat;
    out.repeat = { ...rule, ...(state.count ? { count: state.count } : {}), ...(state.until ? { until: state.until } : {}) };
  }
  if (state.day) out.day = state.day;
  if (state.end) out.end = state.end;
  if (state.time) out.time = state.time;
  if (state.timeEnd) out.timeEnd = state.timeEnd;
  if (state.guessedYear) out.guessedYear = true;
  return out;
}

/**
 * Reads a quick-add line. Parts the schedule or the caller refuse are dropped and their words read as
 * title in the next pass, up to four passes; nothing here throws.
 */
export function parseQuickAdd(text: string, context: QuickAddContext): QuickAddResult {
  const blocked = new Set<number>();
  const dropped: QuickAddPart[] = [];
  let reading = readLine(text, context, blocked);
  for (let pass = 1; ; pass += 1) {
    settle(reading.state, context);
    const refuse = refused(reading.state, context);
    if (refuse.length === 0 || pass >= MAX_PASSES) break;
    for (const part of refuse) {
      dropped.push({ kind: part.kind, text: part.text });
      for (let index = part.from; index < part.to; index += 1) blocked.add(reading.tokens[index]!.start);
    }
    reading = readLine(text, context, blocked);
  }
  const out = result(text, reading.tokens, reading.state);
  if (dropped.length > 0) out.refused = dropped;
  return out;
}

/** The day a text names when the whole text is one date, read by the date reader of `parseQuickAdd`; else null. */
export function readQuickDate(text: string, context: QuickAddContext): string | null {
  const readers: Readers = { words: context.words, engine: context.engine, today: context.today, now: context.now };
  const tokens = tokenize(text.trim(), vocabularyOf(context.words, context.engine));
  if (tokens.length === 0) return null;
  const date = readDate(readers, tokens, 0);
  return date && date.n === tokens.length ? date.day : null;
}

/** The plain wordings of the shorthand parts, joined by spaces, or null when there are none. */
export function plainWordsHint(parsed: QuickAddResult): string | null {
  const plain = parsed.parts.filter((part) => part.shorthand && part.plain).map((part) => part.plain);
  return plain.length > 0 ? plain.join(' ') : null;
}

/** The text with each shorthand part's first whole-word occurrence replaced by its plain wording. */
export function replaceShorthandWithPlain(text: string, parsed: QuickAddResult): string {
  let out = text;
  for (const part of parsed.parts) {
    if (!part.shorthand || !part.plain) continue;
    const escaped = part.text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    const match = new RegExp(`(^|\\s)${escaped}(?=\\s|$)`, 'u').exec(out);
    if (!match) continue;
    const at = match.index + match[1]!.length;
    out = out.slice(0, at) + part.plain + out.slice(at + part.text.length);
  }
  return out;
}

