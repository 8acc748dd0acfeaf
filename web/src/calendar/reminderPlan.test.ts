import { describe, expect, it } from 'vitest';
import type { NoteRecord } from '../notes/noteRecord';
import { doseTakenOn, journalDayLogs } from '../trackers/medicationSchedule';
import {
  alertKey, alertTexts, birthdaySources, checkInSource, medicationSources, nid, noteSources, planAlerts, planHorizon, splitAlertKey, vaultExpirySources,
  type PlannedAlert, type ReminderSource,
} from './reminderPlan';
import type { ItemSchedule } from './schedule';

const at = (y: number, m: number, d: number, h = 0, min = 0, s = 0) => new Date(y, m - 1, d, h, min, s).getTime();
const source = (id: string, schedule: ItemSchedule, extra: Partial<ReminderSource> = {}): ReminderSource => ({ id, kind: 'item', schedule, title: id, gated: false, ...extra });

describe('alert keys and notification ids', () => {
  it.each([
    [{ on: '2025-03-01', at: '08:00' }, 'n1|2025-03-01|on@08:00'],
    [{ before: 15 }, 'n1|2025-03-04|b15'],
    [{ days: 2, at: '18:30' }, 'n1|2025-03-04|d2@18:30'],
  ])('%o keys as %s', (alert, key) => {
    expect(alertKey('n1', '2025-03-04', alert)).toBe(key);
  });

  it('ids are FNV-1a of the key shifted to 31 bits', () => {
    // Published FNV-1a 32-bit vectors: "" → 0x811c9dc5, "a" → 0xe40c292c.
    expect(nid('')).toBe(0x811c9dc5 >>> 1);
    expect(nid('a')).toBe(0xe40c292c >>> 1);
    expect(nid('task:x|2025-01-01|b0')).toBeLessThan(2 ** 31);
  });

  it('splits keys whose item id holds a bar', () => {
    expect(splitAlertKey('task:n:abc|2|2025-03-04|b0')).toEqual({ itemId: 'task:n:abc|2', occurrence: '2025-03-04' });
    expect(splitAlertKey('broken')).toBeNull();
  });
});

describe('planAlerts', () => {
  const now = at(2025, 3, 3, 7, 0);
  const ringTimes = (plan: PlannedAlert[]) => plan.map((alert) => alert.at);

  it('rings a daily 09:00 event with {before: 15} at 08:45, not on skipped days', () => {
    const daily = source('d', { day: '2025-03-01', time: '09:00', repeat: { every: 'day', interval: 1, skip: ['2025-03-04'] }, alerts: [{ before: 15 }] });
    const plan = planAlerts([daily], now, {});
    expect(ringTimes(plan).slice(0, 3)).toEqual([at(2025, 3, 3, 8, 45), at(2025, 3, 5, 8, 45), at(2025, 3, 6, 8, 45)]);
    expect(plan[0]).toMatchObject({ key: 'd|2025-03-03|b15', itemId: 'd', occurrence: '2025-03-03', startsAt: at(2025, 3, 3, 9) });
  });

  it.each([
    ['all-day {before: 60}', { day: '2025-03-05', alerts: [{ before: 60 }] }, at(2025, 3, 5, 8)],
    ['{days: 2, at}', { day: '2025-03-05', time: '14:00', alerts: [{ days: 2, at: '18:30' }] }, at(2025, 3, 3, 18, 30)],
    ['{on, at} before a multi-day item', { day: '2025-03-05', end: '2025-03-07', alerts: [{ on: '2025-03-04', at: '07:30' }] }, at(2025, 3, 4, 7, 30)],
  ] satisfies [string, ItemSchedule, number][])('%s', (_name, schedule, ring) => {
    expect(ringTimes(planAlerts([source('x', schedule)], now, {}))).toEqual([ring]);
  });

  it('uses the all-day alert time of the settings for {before} alerts of untimed items', () => {
    expect(ringTimes(planAlerts([source('x', { day: '2025-03-05', alerts: [{ before: 30 }] })], now, {}, { allDayTime: '10:00' }))).toEqual([at(2025, 3, 5, 9, 30)]);
  });

  it('keeps an alert up to a minute late and drops one older', () => {
    const due = (seconds: number) => source(`s${seconds}`, { day: '2025-03-03', time: '07:00', alerts: [{ before: 0 }] });
    expect(planAlerts([due(30)], now + 30_000, {})).toHaveLength(1);
    expect(planAlerts([due(120)], now + 120_000, {})).toHaveLength(0);
  });

  it('a snooze moves its key; a snooze of a gone item or skipped occurrence is dropped', () => {
    const event = source('e', { day: '2025-03-01', time: '06:00', repeat: { every: 'day', interval: 1, skip: ['2025-03-02'] }, alerts: [{ before: 0 }] });
    const snoozes = {
      'e|2025-03-03|b0': now + 600_000,
      'e|2025-03-02|b0': now + 60_000,
      'gone|2025-03-03|b0': now + 60_000,
    };
    const plan = planAlerts([event], now, snoozes);
    expect(plan.filter((alert) => alert.occurrence === '2025-03-03').map((alert) => alert.at)).toEqual([now + 600_000]);
    expect(plan.some((alert) => alert.key.startsWith('gone') || alert.occurrence === '2025-03-02')).toBe(false);
  });

  it('plans at most 64 in all and per source, and names the horizon only when full', () => {
    const many = (id: string, minute: number) => source(id, { day: '2025-03-04', time: `09:${String(minute).padStart(2, '0')}`, repeat: { every: 'day', interval: 1 }, alerts: [{ before: 0 }] });
    const one = planAlerts([many('a', 0)], now, {});
    expect(one).toHaveLength(64);
    expect(one[63]!.occurrence).toBe('2025-05-06');
    expect(planHorizon(one)).toBe('2025-05-06');
    const two = planAlerts([many('a', 0), many('b', 1)], now, {});
    expect(two).toHaveLength(64);
    expect(two.map((alert) => alert.itemId).slice(0, 4)).toEqual(['a', 'b', 'a', 'b']);
    expect(planHorizon(two)).toBe('2025-04-04');
    expect(planHorizon(planAlerts([source('x', { day: '2025-03-05', alerts: [{ before: 0 }] })], now, {}))).toBeNull();
  });

  it('birthdays of February 29 ring on February 28 in other years', () => {
    const birthday = source('c1', { day: '2000-01-01', alerts: [{ days: 0, at: '09:00' }] }, { kind: 'birthday', birthday: { month: 2, day: 29 } });
    const plan = planAlerts([birthday], at(2025, 1, 10), {});
    expect(plan.map((alert) => alert.occurrence)).toEqual(['2025-02-28']);
    expect(planAlerts([birthday], at(2028, 1, 10), {}).map((alert) => alert.occurrence)).toEqual(['2028-02-29']);
  });

  it('the check-in moves to tomorrow once today is done', () => {
    expect(checkInSource('20:00', false, '2025-03-03')?.schedule.day).toBe('2025-03-03');
    expect(checkInSource('20:00', true, '2025-03-03')?.schedule.day).toBe('2025-03-04');
    expect(checkInSource('8pm', false, '2025-03-03')).toBeNull();
  });
});

const note = (fields: Partial<NoteRecord>): NoteRecord => ({
  id: 'n1', title: 'Home', body: '', tags: [], createdAt: '', updatedAt: '', dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0,
  folderId: null, ...fields,
});
const context = { protectedViews: [], isGated: (item: NoteRecord) => item.pinProtected === 1, folderName: () => 'Errands', titleOf: (item: NoteRecord) => item.title };

describe('note sources', () => {
  it('takes each open task line with a timed reminder, numbering equal texts', () => {
    const body = [
      '- [ ] Water plants :remind[2025-03-05 08:00]',
      '- [ ] Water plants :remind[2025-03-06 08:00]',
      '- [ ] Call :remind[2025-03-04 @2025-03-03 18:00]',
      '- [ ] Untimed :remind[2025-03-04]',
      '- [x] Done :remind[2025-03-04 09:00]',
    ].join('\n');
    const sources = noteSources(note({ body }), context);
    expect(sources.map((entry) => [entry.id.replace(/:[0-9a-z]+\|/, ':#|'), entry.title, entry.folder, entry.schedule])).toEqual([
      ['task:n1:#|0', 'Water plants', 'Home', { day: '2025-03-05', time: '08:00', alerts: [{ before: 0 }] }],
      ['task:n1:#|1', 'Water plants', 'Home', { day: '2025-03-06', time: '08:00', alerts: [{ before: 0 }] }],
      ['task:n1:#|0', 'Call', 'Home', { day: '2025-03-04', alerts: [{ on: '2025-03-03', at: '18:00' }] }],
    ]);
    expect(sources[0]!.id.split('|')[0]).toBe(sources[1]!.id.split('|')[0]);
  });

  it.each([
    ['trashed', { trashed: 1 as const }],
    ['deleted', { deleted: 1 as const }],
    ['archived', { archived: 1 as const }],
    ['a template', { type: 'template' }],
  ])('gives nothing for %s items', (_name, fields) => {
    const trackers = { journalDate: '2025-03-05', time: '09:00', alerts: [{ before: 0 }] };
    expect(noteSources(note({ ...fields, body: '- [ ] a :remind[2025-03-05 08:00]', trackers }), context)).toEqual([]);
  });

  it('a dated item with alerts is a source of its own, gated when PIN-protected', () => {
    const trackers = { journalDate: '2025-03-05', time: '09:00', alerts: [{ before: 10 }] };
    const [own] = noteSources(note({ type: 'event', trackers, pinProtected: 1, folderId: 'f' }), context);
    expect(own).toMatchObject({ id: 'n1', kind: 'item', gated: true, folder: 'Errands', schedule: { day: '2025-03-05', time: '09:00' } });
  });
});

describe('alert texts', () => {
  const t = (key: string, values?: Record<string, unknown>) => `${key}${values ? JSON.stringify(values) : ''}`;
  const titles = { reminderTitles: true, reminderTitleKinds: { notes: true, tasks: true, birthdays: true, vault: true, medications: true } };
  const now = at(2025, 3, 3, 7);
  const alert = (occurrence: string, startsAt: number): PlannedAlert => ({ key: 'k', nid: 1, itemId: 'i', occurrence, at: startsAt, startsAt });
  const clock = (time: number) => new Intl.DateTimeFormat('en', { timeStyle: 'short' }).format(new Date(time));

  it.each([
    ['titles on', source('i', { day: '2025-03-03', time: '09:00' }, { title: 'Dentist', folder: 'Health' }), titles, 'Dentist', `${clock(at(2025, 3, 3, 9))} · Health`],
    ['a PIN-protected item', source('i', { day: '2025-03-03', time: '09:00' }, { title: 'Secret', gated: true }), titles, 'shell:reminders.reminder', clock(at(2025, 3, 3, 9))],
    ['titles off for notes', source('i', { day: '2025-03-03', time: '09:00' }, { title: 'Dentist' }), { ...titles, reminderTitleKinds: { ...titles.reminderTitleKinds, notes: false } }, 'shell:reminders.reminder', clock(at(2025, 3, 3, 9))],
    ['the lock screen', source('i', { day: '2025-03-03', time: '09:00' }, { title: 'Dentist' }), null, 'shell:reminders.reminder', clock(at(2025, 3, 3, 9))],
    ['an empty title', source('i', { day: '2025-03-03', time: '09:00' }, { title: ' ' }), titles, 'shell:reminders.untitled', clock(at(2025, 3, 3, 9))],
  ])('%s', (_name, item, settings, title, body) => {
    expect(alertTexts(item, alert('2025-03-03', at(2025, 3, 3, 9)), settings, t, 'en', now)).toEqual({ title, body });
  });

  it('fixed words for the check-in, the backup and vault expiry', () => {
    const plain = alert('2025-03-03', now);
    expect(alertTexts(source('check-in', { day: '2025-03-03' }, { kind: 'checkIn' }), plain, titles, t, 'en', now).title).toBe('shell:reminders.checkIn');
    expect(alertTexts(source('backup-overdue', { day: '2025-03-03' }, { kind: 'backup' }), plain, titles, t, 'en', now).title).toBe('shell:reminders.backupDue');
    const vault = source('v', { day: '2025-03-03' }, { kind: 'vault', vaultExpiry: '2025-03-03', title: 'Passport', gated: true });
    expect(alertTexts(vault, plain, titles, t, 'en', now)).toEqual({ title: 'shell:reminders.vaultExpires', body: 'shell:reminders.expiresToday' });
  });
});

describe('sources other features own', () => {
  const now = at(2025, 3, 3, 7);
  const plan = (sources: ReminderSource[]) => planAlerts(sources, now, {}).map((alert) => [alert.key, alert.at]);
  const setting = { days: 7, at: '09:00' };

  it.each([
    ['a card expires at the end of its month, with the setting\'s alert', note({ id: 'c', type: 'card', body: JSON.stringify({ expMonth: '4', expYear: '25' }) }), setting,
      [['c|2025-04-30|d7@09:00', at(2025, 4, 23, 9)]]],
    ['an item\'s own alerts replace the setting\'s', note({ id: 'i', type: 'identity', body: '{}', trackers: { vaultExpiry: '2025-03-10', vaultExpiryAlerts: [{ days: 0, at: '08:00' }, { days: 7, at: '10:00' }] } }), setting,
      [['i|2025-03-10|d7@10:00', at(2025, 3, 3, 10)], ['i|2025-03-10|d0@08:00', at(2025, 3, 10, 8)]]],
    ['no own alerts and the setting off', note({ id: 'i', type: 'identity', trackers: { vaultExpiry: '2025-03-10' } }), null, []],
    ['a date that is no calendar day', note({ id: 'i', type: 'identity', trackers: { vaultExpiry: '2025-02-30', vaultExpiryAlerts: [{ days: 0, at: '08:00' }] } }), setting, []],
    ['an expiry date on a note that is no vault item', note({ id: 'n', type: 'note', trackers: { vaultExpiry: '2025-03-10' } }), setting, []],
    ['a trashed item', note({ id: 'c', type: 'card', trashed: 1, body: JSON.stringify({ expMonth: '04', expYear: '2025' }) }), setting, []],
  ] as const)('vault expiry: %s', (_name, item, fallback, expected) => {
    expect(plan(vaultExpirySources([item], fallback, context))).toEqual(expected);
  });

  it('a PIN-protected vault item rings without its title, the others with it', () => {
    const t = (key: string, values?: Record<string, unknown>) => `${key}${values ? JSON.stringify(values) : ''}`;
    const titles = { reminderTitles: true, reminderTitleKinds: { notes: false, tasks: false, birthdays: false, vault: true, medications: false } };
    const trackers = { vaultExpiry: '2025-03-10' };
    const sources = vaultExpirySources([note({ id: 'p', type: 'login', title: 'Bank', pinProtected: 1, trackers }), note({ id: 'o', type: 'login', title: 'Mail', trackers })], setting, context);
    const texts = planAlerts(sources, now, {}).map((alert) => alertTexts(sources.find((entry) => entry.id === alert.itemId)!, alert, titles, t, 'en', now));
    const date = new Intl.DateTimeFormat('en', { dateStyle: 'medium' }).format(new Date(2025, 2, 10));
    expect(texts).toEqual([
      { title: 'Mail', body: `shell:reminders.expiresOn${JSON.stringify({ date })}` },
      { title: 'shell:reminders.vaultExpires', body: `shell:reminders.expiresOn${JSON.stringify({ date })}` },
    ]);
  });

  const contact = (id: string, dates: { label: string; value: string }[], fields: Partial<NoteRecord> = {}) =>
    note({ id, type: 'contact', title: '', body: JSON.stringify({ first: 'Ada', last: 'Lovelace', dates }), ...fields });
  const dayBefore = { days: 1, at: '09:00' };
  it.each([
    ['every yearly birthday in the window', contact('b', [{ label: 'home', value: '2001-01-01' }, { label: 'Birthday', value: '1990-03-10' }]), dayBefore,
      [['b|2025-03-10|d1@09:00', at(2025, 3, 9, 9)], ['b|2026-03-10|d1@09:00', at(2026, 3, 9, 9)]]],
    ['February 29 on February 28 of other years', contact('b', [{ label: 'birthday', value: '--0229' }]), dayBefore, [['b|2026-02-28|d1@09:00', at(2026, 2, 27, 9)]]],
    ['the birthday alert off', contact('b', [{ label: 'birthday', value: '1990-03-10' }]), null, []],
    ['a protected contact', contact('b', [{ label: 'birthday', value: '1990-03-10' }], { pinProtected: 1 }), dayBefore, []],
    ['a date that does not read', contact('b', [{ label: 'birthday', value: 'March 10' }]), dayBefore, []],
    ['only other dates', contact('b', [{ label: 'anniversary', value: '1990-03-10' }]), dayBefore, []],
    ['a trashed contact', contact('b', [{ label: 'birthday', value: '1990-03-10' }], { trashed: 1 }), dayBefore, []],
  ] as const)('birthdays: %s', (_name, item, alert, expected) => {
    expect(plan(birthdaySources([item], alert, context))).toEqual(expected);
  });

  it('a birthday shows the contact\'s name', () => {
    expect(birthdaySources([contact('b', [{ label: 'birthday', value: '--03-10' }])], dayBefore, context)[0]).toMatchObject({ kind: 'birthday', title: 'Ada Lovelace', birthday: { month: 3, day: 10 } });
  });

  it('a dose taken today does not ring today; skipped doses and trashed entries do not count as taken', () => {
    const medications = [{ id: 'm', name: 'Iron', doses: [{ id: 'main', amount: 1, time: '08:00' }, { id: 'eve', amount: 1, time: '20:00' }] }];
    const journal = (id: string, logs: unknown[], fields: Partial<NoteRecord> = {}) => note({ id, type: 'journal', trackers: { journalDate: '2025-03-03', medications: logs }, ...fields });
    const entries = [
      journal('j1', [{ medicationId: 'm', status: 'taken', at: '06:50' }, { medicationId: 'm~eve', status: 'skipped' }]),
      journal('j2', [{ medicationId: 'm~eve', status: 'taken' }], { trashed: 1 }),
    ];
    const sources = medicationSources(medications, ['m'], '2025-03-03', doseTakenOn(journalDayLogs(entries)));
    const firstTwo = (id: string) => planAlerts(sources, now, {}).filter((alert) => alert.itemId === id).slice(0, 2).map((alert) => alert.at);
    expect(firstTwo('medication:m:main')).toEqual([at(2025, 3, 4, 8), at(2025, 3, 5, 8)]);
    expect(firstTwo('medication:m:eve')).toEqual([at(2025, 3, 3, 20), at(2025, 3, 4, 20)]);
  });
});
