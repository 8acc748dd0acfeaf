// The measured functions of the quick-add bench, built by run.mjs with the app's own modules.
import * as chrono from 'chrono-node';
import de from '../../web/src/i18n/bundles/de/quickAdd.json';
import en from '../../web/src/i18n/bundles/en/quickAdd.json';
import fr from '../../web/src/i18n/bundles/fr/quickAdd.json';
import ja from '../../web/src/i18n/bundles/ja/quickAdd.json';
import { parseQuickAdd, type QuickAddContext } from '../../web/src/quickAdd/parseQuickAdd';
import { engineWords, readWords } from '../../web/src/quickAdd/quickAddWords';
import { seededRandom as seeded } from '../../web/src/testing/seededRandom';

const PIECES: Record<string, { titles: string[]; parts: string[][] }> = {
  en: {
    titles: ['Dentist', 'Call mum', 'Pay rent', 'Standup with the team', 'Buy milk and eggs', 'Review pull request 42', 'Trip to Lisbon'],
    parts: [['tomorrow', 'fri', 'next monday', 'oct 31', 'in 3 days', 'the 15th', 'dec 24 2027', 'day after tomorrow'], ['3pm', 'at 9:30', '9-10am', 'noon', 'half past 4', 'tonight'], ['every weekday', 'weekly', 'every other friday', 'monthly on the last friday', ''], ['1h before', 'p1', '#health', 'for 30m', '']],
  },
  de: {
    titles: ['Zahnarzt', 'Mama anrufen', 'Miete zahlen', 'Besprechung', 'Einkaufen'],
    parts: [['morgen', 'Freitag', 'nächsten Montag', 'übermorgen', 'in 3 Tagen', '12.5.'], ['15:00', 'um 9 Uhr', '18:30'], ['wöchentlich', 'jeden Montag', 'täglich', ''], ['p2', '#arbeit', '']],
  },
  fr: {
    titles: ['Dentiste', 'Appeler maman', 'Payer le loyer', 'Réunion', 'Courses'],
    parts: [['demain', 'vendredi', 'lundi prochain', 'après-demain', 'dans 3 jours', '12/5'], ['15h30', 'à 9h00', '18:00'], ['hebdomadaire', 'chaque lundi', 'quotidien', ''], ['p3', '#travail', '']],
  },
  ja: {
    titles: ['歯医者', '母に電話', '家賃を払う', '会議', '買い物'],
    parts: [['明日', '金曜日', '明後日', '3日後'], ['15:00', '9:30'], ['毎週', '毎日', ''], ['p1', '']],
  },
};

const BUNDLES: Record<string, Record<string, unknown>> = { en, de, fr, ja };

export type Line = { locale: string; text: string };

/** 10,000 lines, 2,500 a language, each a title with a day, a time, a repeat and extras drawn at random. */
export function makeLines(count = 10_000): Line[] {
  const random = seeded(131);
  const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)]!;
  const locales = Object.keys(PIECES);
  return Array.from({ length: count }, (_, index) => {
    const locale = locales[index % locales.length]!;
    const { titles, parts } = PIECES[locale]!;
    const words = [pick(titles), ...parts.map((part) => pick(part))].filter((word) => word !== '');
    return { locale, text: locale === 'ja' ? words.join('') : words.join(' ') };
  });
}

const contexts = new Map<string, QuickAddContext>();
function contextFor(locale: string): QuickAddContext {
  let context = contexts.get(locale);
  if (!context) contexts.set(locale, (context = { words: readWords(BUNDLES[locale]), engine: engineWords(locale), today: '2026-12-15', now: '10:00' }));
  return context;
}

function percentile(values: number[], share: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))]!;
}

/** The 99th percentile of microseconds per line of parseQuickAdd over the lines. */
export function oursP99(lines: Line[]): number {
  const times: number[] = [];
  let read = 0;
  for (const line of lines) {
    const context = contextFor(line.locale);
    const started = performance.now();
    read += parseQuickAdd(line.text, context).parts.length;
    times.push((performance.now() - started) * 1000);
  }
  if (read < 0) throw new Error('unreachable');
  return percentile(times, 0.99);
}

const reference = new Date(2026, 11, 15, 10, 0);

/** The 99th percentile of microseconds per line of chrono-node over the English lines. */
export function peerP99(lines: Line[]): number {
  const times: number[] = [];
  let read = 0;
  for (const line of lines) {
    if (line.locale !== 'en') continue;
    const started = performance.now();
    read += chrono.parse(line.text, reference, { forwardDate: true }).length;
    times.push((performance.now() - started) * 1000);
  }
  if (read < 0) throw new Error('unreachable');
  return percentile(times, 0.99);
}

/** How many lines each side found something in (a check that both read the lines at all). */
export function readCounts(lines: Line[]): { ours: number; peer: number; english: number } {
  const english = lines.filter((line) => line.locale === 'en');
  return {
    ours: lines.filter((line) => parseQuickAdd(line.text, contextFor(line.locale)).day !== undefined).length,
    peer: english.filter((line) => chrono.parse(line.text, reference, { forwardDate: true }).length > 0).length,
    english: english.length,
  };
}
