import type { NoteRecord } from '../notes/noteRecord';
import { serializeCardBody, serializeLoginBody, writeBody } from '../vault/bodies';
import { serializeContactBody, type Contact } from '../vault/contactBody';
import { EXPIRY_KEY } from '../vault/vaultItems';
import type { AlertRule, RepeatRule } from '../calendar/schedule';
import { seedDay, seedItemId } from './seeds';

// The demo's examples beyond the seed notes: vault items, a contact and a calendar of the coming
// weeks. Their values are examples, never real credentials, and each says so in its notes. Ids
// come from the account key and a fixed tag, as the seed notes' do, so seeding stays repeatable;
// the tags start with "d", a range no seed file uses.

const EXAMPLE_NOTE = 'Example item of the demo: the values are made up.';

type Example = { tag: string; type: string; title: string; body: string; trackers?: Record<string, unknown>; tags?: string[]; starred?: boolean; team?: true };

type Dated = { day: string; end?: string; time?: string; timeEnd?: string; repeat?: RepeatRule; alerts?: AlertRule[] };

const schedule = (when: Dated): Record<string, unknown> => ({
  journalDate: when.day,
  ...(when.end ? { dateEnd: when.end } : {}),
  ...(when.time ? { time: when.time } : {}),
  ...(when.timeEnd ? { timeEnd: when.timeEnd } : {}),
  ...(when.repeat ? { repeat: when.repeat } : {}),
  ...(when.alerts ? { alerts: when.alerts } : {}),
});

const emptyContact = (): Contact =>
  ({
    first: '', last: '', middle: '', prefix: '', suffix: '', nickname: '', org: '', department: '', jobTitle: '', notes: '', uid: '',
    phones: [], emails: [], urls: [], profiles: [], dates: [], related: [], addresses: [], carried: {},
  }) as Contact;

const dayText = (date: Date): string => `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;

/** The first day of the month after `today`'s. */
const firstOfNextMonth = (today: Date): string => dayText(new Date(today.getFullYear(), today.getMonth() + 1, 1));

/** The second Thursday of the month after `today`'s. */
function secondThursdayOfNextMonth(today: Date): string {
  const first = new Date(today.getFullYear(), today.getMonth() + 1, 1);
  return dayText(new Date(first.getFullYear(), first.getMonth(), 1 + ((4 - first.getDay() + 7) % 7) + 7));
}

function examples(today: Date): Example[] {
  const day = (name: string): string => seedDay(name, today)!;
  // The next such weekday (Sunday 0), today included.
  const next = (weekday: number): string => day(`day+${(weekday - today.getDay() + 7) % 7}`);
  const [monday, friday] = [next(1), next(5)];
  const contact: Contact = {
    ...emptyContact(),
    first: 'Ada',
    last: 'Example',
    org: 'Example Studio',
    jobTitle: 'Designer',
    notes: EXAMPLE_NOTE,
    phones: [{ label: 'mobile', value: '+1 555 0100' }, { label: 'work', value: '+1 555 0199' }],
    emails: [{ label: 'home', value: 'ada@example.com' }, { label: 'work', value: 'ada@studio.example' }],
    addresses: [
      { label: 'home', street: '1 Example Lane', city: 'Springfield', region: '', postal: '12345', country: 'Exampleland' },
      { label: 'work', street: '20 Studio Road', city: 'Springfield', region: '', postal: '12346', country: 'Exampleland' },
    ],
    related: [{ label: 'partner', value: 'Grace Example' }, { label: 'friend', value: 'Alan Example' }],
  };
  const login = serializeLoginBody({ url: 'https://mail.example.com', username: 'ada@example.com', password: 'correct-horse-battery-staple', totp: '', notes: EXAMPLE_NOTE }, null);
  return [
    {
      tag: 'd001',
      type: 'login',
      title: 'Example mail',
      body: writeBody(login, {
        login: {
          fields: [
            { id: 'f0000001', label: 'Recovery code', value: 'EXAMPLE-0000-1111', type: 'hidden' },
            { id: 'f0000002', label: 'Account number', value: '000123', type: 'text' },
          ],
          extraUrls: ['https://webmail.example.com'],
        },
      }),
    },
    {
      tag: 'd002',
      type: 'login',
      title: 'Example bank',
      body: serializeLoginBody({ url: 'https://bank.example.com', username: 'ada.example', password: 'example-only-4821', totp: 'JBSWY3DPEHPK3PXP', notes: EXAMPLE_NOTE }, null),
      trackers: { [EXPIRY_KEY]: day('day+14') },
    },
    {
      tag: 'd003',
      type: 'card',
      title: 'Example card',
      body: serializeCardBody({ cardholderName: 'Ada Example', cardNumber: '4111 1111 1111 1111', expMonth: '12', expYear: String(today.getFullYear() + 3), cvv: '123', billingZip: '12345', notes: EXAMPLE_NOTE }, null),
    },
    { tag: 'd101', type: 'contact', title: '', body: serializeContactBody(contact) },
    { tag: 'd201', type: 'event', title: 'Weekly review', body: 'What went well, what waits, what comes next.', team: true, trackers: schedule({ day: friday, time: '16:00', timeEnd: '17:00', repeat: { every: 'week', interval: 1, weekdays: [5] } }) },
    { tag: 'd202', type: 'event', title: 'Lunch with Ada', body: '', trackers: schedule({ day: day('day+2'), time: '12:30', timeEnd: '13:30' }) },
    { tag: 'd203', type: 'event', title: 'Dentist', body: '', trackers: schedule({ day: day('day+6'), time: '09:00', timeEnd: '09:45', alerts: [{ before: 60 }] }) },
    { tag: 'd204', type: 'event', title: 'Call with the landlord', body: '', trackers: schedule({ day: day('day+9'), time: '18:00', timeEnd: '18:30' }) },
    { tag: 'd205', type: 'event', title: 'Concert', body: '', trackers: schedule({ day: day('day+16'), time: '20:00', timeEnd: '22:30' }) },
    { tag: 'd206', type: 'task', title: 'Gift ideas', body: '- [ ] A book\n- [ ] Concert tickets', trackers: schedule({ day: day('day+20') }) },
    { tag: 'd207', type: 'event', title: 'Flight to Lisbon', body: '', trackers: schedule({ day: day('day+28'), time: '07:10', timeEnd: '09:40', alerts: [{ before: 120 }] }) },
    { tag: 'd208', type: 'event', title: 'Conference', body: '', trackers: schedule({ day: day('day+35'), end: day('day+37') }) },
    { tag: 'd209', type: 'event', title: 'Night train home', body: '', trackers: schedule({ day: day('day+37'), time: '22:15' }) },
    { tag: 'd20a', type: 'event', title: 'Yoga', body: '', trackers: schedule({ day: monday, time: '07:00', timeEnd: '08:00', repeat: { every: 'week', interval: 1, weekdays: [1, 3], until: day('day+70') } }) },
    { tag: 'd20b', type: 'event', title: 'Sprint planning', body: '', team: true, trackers: schedule({ day: monday, time: '10:00', timeEnd: '11:00', repeat: { every: 'week', interval: 2, weekdays: [1], until: day('day+70') } }) },
    { tag: 'd20c', type: 'event', title: 'Book club', body: '', trackers: schedule({ day: secondThursdayOfNextMonth(today), time: '19:00', timeEnd: '21:00', repeat: { every: 'month', interval: 1, monthly: 'weekday', nth: 2, weekdays: [4], until: day('day+70') } }) },
    { tag: 'd20d', type: 'event', title: 'Rent', body: '', trackers: schedule({ day: firstOfNextMonth(today), repeat: { every: 'month', interval: 1, monthly: 'day', until: day('day+70') }, alerts: [{ days: 1, at: '09:00' }] }) },
  ];
}

/**
 * The demo's example items as rows, created `step` minutes apart before `now` so lists keep their
 * order; the team's meetings go into `teamFolder`.
 */
export function demoExampleRecords(accountKey: string, now: Date = new Date(), firstStep = 0, teamFolder: string | null = null): NoteRecord[] {
  return examples(now).map((example, index) => {
    const created = new Date(now.getTime() - (firstStep + index) * 60_000).toISOString();
    const record: NoteRecord = {
      id: seedItemId(accountKey, example.tag),
      title: example.title,
      body: example.body,
      tags: example.tags ?? [],
      createdAt: created,
      updatedAt: created,
      editedAt: created,
      dirty: 1, deleted: 0, trashed: 0, locked: 0, starred: example.starred ? 1 : 0, pinProtected: 0,
      type: example.type,
      folderId: example.team ? teamFolder : null,
    };
    if (example.trackers) record.trackers = example.trackers;
    return record;
  });
}
