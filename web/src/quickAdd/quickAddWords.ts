// The vocabulary quick add reads: the translated word lists of the "quickAdd" bundle (`readWords`) and
// the names of days, months and near days the platform's date formatting knows (`engineWords`).
import english from '../i18n/bundles/en/quickAdd.json';
import { foldForSearch } from '../textMatching';

export type WordKey = keyof typeof english.words;
/** Each key's folded words, the first one being the key's plain word. */
export type QuickAddWords = Record<WordKey, string[]>;

export type DateOrder = 'ymd' | 'dmy' | 'mdy';

export type EngineWords = {
  /** Folded weekday names, index 0 Sunday; each entry holds every accepted spelling. */
  weekdays: string[][];
  /** Stems with room for case endings, for languages that inflect weekday names. */
  weekdayStems: string[];
  /** Folded month names (long, short, the form used with a day), index 0 January. */
  months: string[][];
  /** Near days: offset from today to its folded phrases. */
  near: Map<number, string[]>;
  /** Plain words for today and tomorrow. */
  todayWord: string;
  tomorrowWord: string;
  nextWeek: string[];
  /** "in # days" and "in # weeks" patterns of the language, folded, "#" standing for the number. */
  inDays: string[];
  inWeeks: string[];
  postposed: boolean;
  am: string[];
  pm: string[];
  order: DateOrder;
};

/** A word folded the way quick add compares words: search form, apostrophes unified, trailing "." and "," gone. */
export function foldWord(word: string): string {
  const folded = foldForSearch(word).replace(/[’‘ʼ`´]/g, "'");
  return folded.length > 1 ? folded.replace(/[.,]+$/, '') : folded;
}

function splitList(list: string | undefined): string[] {
  if (!list) return [];
  return list
    .split(/[,،、，]/)
    .map((word) => word.trim())
    .filter((word) => word !== '')
    .map(foldWord)
    .filter((word) => word !== '');
}

/**
 * The word lists for a language: each key's words in the interface language (from its "quickAdd" bundle,
 * `local`), then the English ones, so English always reads too. Keys the bundle lacks are English only.
 */
export function readWords(local?: Record<string, unknown> | null): QuickAddWords {
  const words = {} as QuickAddWords;
  const localWords = (local && typeof local.words === 'object' && local.words !== null ? local.words : {}) as Record<string, unknown>;
  for (const key of Object.keys(english.words) as WordKey[]) {
    const own = typeof localWords[key] === 'string' ? splitList(localWords[key] as string) : [];
    // "." as an ordinal mark is English's; every list keeps it.
    words[key] = [...new Set([...own, ...splitList(english.words[key])])];
  }
  return words;
}

const engineCache = new Map<string, EngineWords>();

function latin(locale: string): string {
  try {
    return `${new Intl.Locale(locale).baseName}-u-nu-latn`;
  } catch {
    return 'en';
  }
}

function addTo(list: string[], value: string | undefined) {
  if (!value) return;
  const folded = foldWord(value);
  if (folded !== '' && !list.includes(folded)) list.push(folded);
}

function partOf(format: Intl.DateTimeFormat, date: number | Date, type: Intl.DateTimeFormatPartTypes): string | undefined {
  return format.formatToParts(date).find((part) => part.type === type)?.value;
}

const INFLECTING = new Set(['cs', 'sk', 'pl', 'ru', 'uk', 'sv', 'tr']);

/** How the locale writes 6 October 2026 in numbers. */
function dateOrderOf(locale: string): DateOrder {
  try {
    const parts = new Intl.DateTimeFormat(latin(locale), { year: 'numeric', month: 'numeric', day: 'numeric', timeZone: 'UTC' })
      .formatToParts(Date.UTC(2026, 9, 6))
      .map((part) => part.type)
      .filter((type) => type === 'year' || type === 'month' || type === 'day');
    if (parts[0] === 'year') return 'ymd';
    return parts[0] === 'day' ? 'dmy' : 'mdy';
  } catch {
    return 'mdy';
  }
}

function relativePhrases(locale: string, words: EngineWords) {
  const auto = new Intl.RelativeTimeFormat(latin(locale), { numeric: 'auto' });
  const always = new Intl.RelativeTimeFormat(latin(locale), { numeric: 'always' });
  for (const offset of [-1, 0, 1, 2]) {
    const phrase = auto.format(offset, 'day');
    // A language without its own word for the day after tomorrow answers "in 2 days".
    if (/\d/.test(phrase)) continue;
    const list = words.near.get(offset) ?? [];
    addTo(list, phrase);
    words.near.set(offset, list);
  }
  const week = auto.format(1, 'week');
  if (!/\d/.test(week)) addTo(words.nextWeek, week);
  // The number follows the unit word when the phrase ends in it.
  const fiveDays = always.formatToParts(5, 'day').filter((part) => part.value.trim() !== '');
  words.postposed = fiveDays.length > 1 && fiveDays[fiveDays.length - 1]?.type === 'integer';
  for (const count of [1, 2, 3, 5, 21]) {
    for (const [unit, list] of [['day', words.inDays], ['week', words.inWeeks]] as const) {
      const phrase = foldWord(always.format(count, unit));
      const pattern = phrase.replace(String(count), '#');
      if (pattern.includes('#') && !list.includes(pattern)) list.push(pattern);
    }
  }
}

function addLanguage(locale: string, words: EngineWords) {
  const code = latin(locale);
  const language = code.split('-')[0] ?? 'en';
  for (const style of ['long', 'short'] as const) {
    const format = new Intl.DateTimeFormat(code, { weekday: style, timeZone: 'UTC' });
    for (let day = 0; day < 7; day += 1) {
      // 4 January 1970 was a Sunday.
      const name = format.format(Date.UTC(1970, 0, 4 + day));
      addTo(words.weekdays[day]!, name);
      if (language === 'ar') addTo(words.weekdays[day]!, name.replace(/^ال/, ''));
      if (language === 'th') addTo(words.weekdays[day]!, name.replace(/^วัน/, ''));
      if (style === 'long' && INFLECTING.has(language)) {
        const folded = foldWord(name);
        if (folded.length >= 4) words.weekdayStems.push(folded.slice(0, -1));
      }
    }
  }
  const withDay = new Intl.DateTimeFormat(code, { day: 'numeric', month: 'long', timeZone: 'UTC' });
  for (const style of ['long', 'short'] as const) {
    const format = new Intl.DateTimeFormat(code, { month: style, timeZone: 'UTC' });
    for (let month = 0; month < 12; month += 1) {
      const date = Date.UTC(2026, month, 15);
      addTo(words.months[month]!, format.format(date));
      addTo(words.months[month]!, partOf(withDay, date, 'month'));
    }
  }
  relativePhrases(locale, words);
  const hours = new Intl.DateTimeFormat(code, { hour: 'numeric', hour12: true, timeZone: 'UTC' });
  addTo(words.am, partOf(hours, new Date(Date.UTC(2026, 0, 1, 9)), 'dayPeriod'));
  addTo(words.pm, partOf(hours, new Date(Date.UTC(2026, 0, 1, 15)), 'dayPeriod'));
}

/**
 * The language data of the interface language and of English, from the platform's date formatting;
 * cached per locale and date order. An unknown locale reads as English.
 */
export function engineWords(locale: string, order?: DateOrder): EngineWords {
  const key = `${locale}|${order ?? ''}`;
  const cached = engineCache.get(key);
  if (cached) return cached;
  const words: EngineWords = {
    weekdays: Array.from({ length: 7 }, () => []),
    weekdayStems: [],
    months: Array.from({ length: 12 }, () => []),
    near: new Map(),
    todayWord: '',
    tomorrowWord: '',
    nextWeek: [],
    inDays: [],
    inWeeks: [],
    postposed: false,
    am: [],
    pm: [],
    order: order ?? dateOrderOf(locale),
  };
  const languages = [...new Set([locale, 'en'])];
  for (const language of languages) {
    try {
      addLanguage(language, words);
    } catch {
      // A locale the platform cannot format adds nothing; English still reads.
    }
  }
  words.todayWord = words.near.get(0)?.[0] ?? 'today';
  words.tomorrowWord = words.near.get(1)?.[0] ?? 'tomorrow';
  engineCache.set(key, words);
  return words;
}
