// The measured functions of the vCard bench, built by run.mjs with the app's own reader.
// @ts-expect-error the peer ships no type declarations
import VCard from 'vcf';
import { vcardImport } from '../../web/src/import/sources/tasks/vcard';

export const CARDS = 20_000;

/** An address book of CARDS cards in the forms phones and address books write: folded notes, grouped labels, escapes. */
export function makeFile(cards = CARDS): string {
  const lines: string[] = [];
  for (let index = 0; index < cards; index += 1) {
    const note = `Met at conference ${index % 50}\\, table ${index % 9}\\nFollow up about the proposal and the shared notes from the session on ${index % 12 + 1}/2024.`;
    lines.push(
      'BEGIN:VCARD',
      'VERSION:3.0',
      `FN:Person ${index} Example`,
      `N:Example;Person ${index};;;`,
      `ORG:Company ${index % 300};Department ${index % 7}`,
      'TITLE:Engineer',
      `TEL;TYPE=CELL,VOICE:+44 20 7946 ${String(index % 10_000).padStart(4, '0')}`,
      `item1.TEL:+1 555 ${String(index % 10_000).padStart(4, '0')}`,
      'item1.X-ABLabel:_$!<HomeFAX>!$_',
      `EMAIL;TYPE=INTERNET;TYPE=WORK:person${index}@example.test`,
      `ADR;TYPE=HOME:;;${index} Long Street\\nFlat 2;London;;W1 ${index % 100};United Kingdom`,
      `NOTE:${note.slice(0, 70)}`,
      ` ${note.slice(70)}`,
      `BDAY:19${String(50 + (index % 50))}-0${1 + (index % 9)}-1${index % 10}`,
      'CATEGORIES:friends,work',
      `UID:person-${index}`,
      'REV:20240102T030405Z',
      'END:VCARD',
    );
  }
  return `${lines.join('\r\n')}\r\n`;
}

export function oursParse(text: string): number {
  const started = performance.now();
  const parsed = vcardImport(text, () => {}, new Date('2026-01-01T00:00:00Z'));
  const elapsed = performance.now() - started;
  if (parsed.notes.length !== CARDS) throw new Error(`read ${parsed.notes.length} cards`);
  return elapsed;
}

type PeerProperty = { valueOf(): string };
type PeerCard = { get(name: string): PeerProperty | PeerProperty[] | undefined };

/** The peer parses the cards and each card's name, phones, e-mail and address are read, as ours reads every property into a contact. */
export function peerParse(text: string): number {
  const started = performance.now();
  const cards = VCard.parse(text) as PeerCard[];
  let read = 0;
  for (const card of cards) {
    for (const name of ['fn', 'n', 'org', 'tel', 'email', 'adr', 'note', 'bday', 'categories', 'uid', 'rev']) {
      const value = card.get(name);
      if (value === undefined) continue;
      for (const property of Array.isArray(value) ? value : [value]) read += String(property.valueOf()).length > 0 ? 1 : 0;
    }
  }
  const elapsed = performance.now() - started;
  if (cards.length !== CARDS || read === 0) throw new Error(`vcf read ${cards.length} cards`);
  return elapsed;
}
