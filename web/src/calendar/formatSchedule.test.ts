import i18next from 'i18next';
import { describe, expect, it } from 'vitest';
import shellEnglish from '../i18n/bundles/en/shell.json';
import { describeRepeat, formatSchedule, type ShellTranslator } from './formatSchedule';
import type { RepeatRule } from './schedule';

async function translator(language: string): Promise<ShellTranslator> {
  const instance = i18next.createInstance();
  await instance.init({
    lng: language,
    fallbackLng: 'en',
    resources: {
      en: { shell: shellEnglish },
      // Russian puts 21 with 1, 22 with 2 to 4 and 25 with 5 to 20.
      ru: { shell: { schedule: { everyDayCounted_one: 'Каждый {{count}} день', everyDayCounted_few: 'Каждые {{count}} дня', everyDayCounted_many: 'Каждые {{count}} дней' } } },
    },
    interpolation: { escapeValue: false },
  });
  return instance.getFixedT(language, 'shell') as unknown as ShellTranslator;
}

describe('describeRepeat', () => {
  it.each([
    [{ every: 'day', interval: 1 }, '2026-03-04', 'Every day'],
    [{ every: 'day', interval: 3 }, '2026-03-04', 'Every 3 days'],
    [{ every: 'week', interval: 1, weekdays: [5, 1, 2, 3, 4] }, '2026-03-04', 'Every weekday (Monday to Friday)'],
    [{ every: 'week', interval: 2, weekdays: [1, 2, 3, 4, 5] }, '2026-03-04', 'Every 2 weeks on Monday, Tuesday, Wednesday, Thursday, and Friday'],
    [{ every: 'week', interval: 1 }, '2026-03-04', 'Every week on Wednesday'],
    [{ every: 'month', interval: 1, monthly: 'weekday' }, '2026-01-29', 'Every month on the last Thursday'],
    [{ every: 'month', interval: 2, monthly: 'weekday', nth: 2 }, '2026-01-29', 'Every 2 months on the second Thursday'],
    [{ every: 'month', interval: 1, nth: -1 }, '2026-01-31', 'Every month on the last day'],
    [{ every: 'month', interval: 1, count: 1 }, '2026-01-31', 'Every month on day 31, 1 time'],
    [{ every: 'year', interval: 1, count: 4 }, '2024-02-29', 'Every year on February 29, 4 times'],
    [{ every: 'year', interval: 1, until: '2030-02-28' }, '2024-02-29', 'Every year on February 29, until February 28, 2030'],
  ] as const)('%j on %s', async (rule, day, text) => {
    expect(describeRepeat(rule as RepeatRule, day, await translator('en'), 'en-US')).toBe(text);
  });

  it('picks the counted form by the plural category of the language', async () => {
    const russian = await translator('ru');
    expect([21, 22, 25].map((interval) => describeRepeat({ every: 'day', interval }, '2026-03-04', russian, 'ru'))).toEqual([
      'Каждый 21 день',
      'Каждые 22 дня',
      'Каждые 25 дней',
    ]);
  });
});

describe('formatSchedule', () => {
  it('joins the span, the times and the repetition', async () => {
    const english = await translator('en');
    expect(formatSchedule({ day: '2026-03-04', end: '2026-03-06', time: '22:00', timeEnd: '01:00', repeat: { every: 'week', interval: 1 } }, english, 'en-US')).toBe(
      'Wed, Mar 4, 2026 – Fri, Mar 6, 2026 · 22:00–01:00 · Every week on Wednesday',
    );
    expect(formatSchedule({ day: '2026-03-04' }, english, 'en-US')).toBe('Wed, Mar 4, 2026');
  });
});
