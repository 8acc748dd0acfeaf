// The timed work of the vCard bench: 10,000 contacts made from a fixed seed, and our export of them.
import { seededWords as words } from '../../web/src/testing/seededRandom';
import { buildVcardFile } from '../../web/src/vault/vcard';

export const COUNT = 10_000;

const FIRST = ['Ada', 'Grace', 'Émile', 'Zoë', 'Łukasz', 'Søren', 'José', 'Mei', 'Olu', 'Ines'];
const LAST = ['Lovelace', 'Hopper', 'Zola', 'Šimić', 'Nakamura', "O'Brien", 'van der Berg', 'Müller'];
const ORGS = ['Analytical Engines, Ltd.', 'Navy; Research', 'Ateliers du Nord', '株式会社テスト'];

/** Contacts as stored items: names, several phones and addresses, a labelled e-mail, long notes with commas and new lines. */
export function makeContacts(count = COUNT) {
  const next = words(42);
  const pick = <T>(list: readonly T[]): T => list[next() % list.length]!;
  return Array.from({ length: count }, (_, index) => {
    const first = pick(FIRST);
    const last = pick(LAST);
    const body = {
      first,
      last,
      org: pick(ORGS),
      jobTitle: 'Engineer',
      phones: [{ label: 'mobile', value: `+1 555 01${String(index % 100).padStart(2, '0')}` }, { label: 'work', value: `+44 20 7946 ${String(index % 10_000).padStart(4, '0')}` }],
      emails: [{ label: 'home', value: `${first.toLowerCase()}.${index}@example.org` }, { label: 'Club', value: `member${index}@club.example` }],
      addresses: [{ label: 'home', street: `${index} Long Street, Flat ${index % 40}`, city: 'London', region: '', postal: 'SW1Y 4JH', country: 'United Kingdom' }],
      notes: `Met at the conference, table ${index}; likes tea, not coffee.\nSecond line of notes that runs long enough to be folded across more than one content line of the card.`,
    };
    return { title: '', body: JSON.stringify(body), tags: ['friends'], updatedAt: '2026-01-02T03:04:05.000Z' };
  });
}

export const exportContacts = buildVcardFile;
