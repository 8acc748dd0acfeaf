// One quick-add line per language with a day, a time and a repeat (words from the language's
// bundle and from the platform's Intl), and lines whose day comes from Intl's weekday names or
// date order. The same table is read by Vitest (Node's ICU), in Chromium and in the desktop
// program's WebKitGTK (Debian's ICU), so the three must agree.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// Found when asked: Vitest loads this table for its constants from a module address that is no file.
const webDir = () => resolve(fileURLToPath(new URL('..', import.meta.url)));

export const LINE_TODAY = '2026-12-15';
export const LINE_NOW = '10:00';
const weekly = (title) => ({ title, day: '2026-12-16', time: '18:00', repeat: { every: 'week', interval: 1 } });

export const LOCALE_LINES = [
  ['en', 'Yoga tomorrow 18:00 weekly', weekly('Yoga')],
  ['de', 'Yoga morgen um 18 Uhr wöchentlich', weekly('Yoga')],
  ['fr', 'Yoga demain à 18h00 hebdomadaire', weekly('Yoga')],
  ['it', 'Yoga domani 18:00 settimanale', weekly('Yoga')],
  ['es', 'Yoga mañana 18:00 semanal', weekly('Yoga')],
  ['nl', 'Yoga morgen om 18:00 wekelijks', weekly('Yoga')],
  ['pl', 'Joga jutro o 18:00 co tydzień', weekly('Joga')],
  ['pt-PT', 'Ioga amanhã 18:00 semanal', weekly('Ioga')],
  ['pt-BR', 'Ioga amanhã às 18:00 semanal', weekly('Ioga')],
  ['ja', 'ヨガ明日18:00毎週', weekly('ヨガ')],
  ['ko', '요가 내일 18:00 매주', weekly('요가')],
  ['zh-CN', '瑜伽明天18:00每周', weekly('瑜伽')],
  ['zh-TW', '瑜伽明天18:00每週', weekly('瑜伽')],
  ['ca', 'Ioga demà 18:00 setmanal', weekly('Ioga')],
  ['cs', 'Jóga zítra v 18:00 týdně', weekly('Jóga')],
  ['sk', 'Jóga zajtra o 18:00 týždenne', weekly('Jóga')],
  ['tr', 'Yoga yarın 18:00 haftalık', weekly('Yoga')],
  ['sv', 'Yoga i morgon kl 18:00 varje vecka', weekly('Yoga')],
  ['ar', 'يوغا غدا 18:00 أسبوعيا', weekly('يوغا')],
  ['uk', 'Йога завтра о 18:00 щотижня', weekly('Йога')],
  ['ru', 'Йога завтра в 18:00 еженедельно', weekly('Йога')],
  ['th', 'โยคะพรุ่งนี้ 18:00 ทุกสัปดาห์', weekly('โยคะ')],
  // Days read through Intl's weekday names and date order.
  ['de', 'Zahnarzt nächsten Freitag 15:30', { day: '2026-12-25' }],
  ['ru', 'Врач в пятницу в 15:30', { day: '2026-12-18' }],
  ['de', 'Reise 12.5.', { day: '2027-05-12' }],
  ['en', 'Trip 5/12', { day: '2027-05-12' }],
  ['fr', 'Dentiste dans 3 jours 15h30', { day: '2026-12-18' }],
].map(([locale, line, expected]) => ({ locale, line, expected }));

/** The quickAdd bundles of the languages in the table, by language. */
export function lineBundles() {
  const locales = [...new Set(LOCALE_LINES.map((entry) => entry.locale))];
  return Object.fromEntries(locales.map((locale) => [locale, JSON.parse(readFileSync(resolve(webDir(), 'src/i18n/bundles', locale, 'quickAdd.json'), 'utf8'))]));
}

/** The fields of each answer the table names, to compare with `expected`. */
export const pickExpected = (answers) => answers.map((answer, index) => Object.fromEntries(Object.keys(LOCALE_LINES[index].expected).map((key) => [key, answer[key]])));

/** The runner as one script that sets `globalThis.__zqQuickAddLines` in the page it runs in. */
export async function lineRunnerScript() {
  const { build } = await import('vite');
  const options = {
    configFile: false,
    logLevel: 'silent',
    root: webDir(),
    build: { write: false, minify: false, lib: { entry: resolve(webDir(), 'tests/quickAddLineRunner.ts'), formats: ['iife'], name: 'zqQuickAddLines' } },
  };
  // Vite allows one build of a project at a time; one that meets another waits and tries again.
  let result;
  for (let attempt = 0; ; attempt += 1) {
    try {
      result = await build(options);
      break;
    } catch (error) {
      if (attempt >= 60 || !/another Vite build process/.test(String(error?.message ?? error))) throw error;
      await new Promise((done) => setTimeout(done, 1000 + Math.random() * 1000));
    }
  }
  const [output] = Array.isArray(result) ? result : [result];
  return output.output[0].code;
}
