import { describe, expect, it } from 'vitest';
import { parseContactBody } from '../../../vault/contactBody';
import { buildVcardFile } from '../../../vault/vcard';
import { NOT_A_VCARD, readAbLabel, vcardImport, vcardLines } from './vcard';

const NOW = new Date('2025-06-01T00:00:00Z');
const read = (text: string) => vcardImport(text, () => {}, NOW);
const card = (...lines: string[]) => ['BEGIN:VCARD', 'VERSION:3.0', ...lines, 'END:VCARD'].join('\r\n');
const contactOf = (text: string) => {
  const parsed = read(text);
  return { parsed, note: parsed.notes[0]!, contact: parseContactBody(parsed.notes[0]!.body) };
};
// A 1×1 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

describe('vCard lines', () => {
  it.each([
    ['folded lines', 'NOTE:one\r\n  two\r\n\tthree', ['NOTE:one twothree']],
    ['quoted-printable soft breaks', 'NOTE;ENCODING=QUOTED-PRINTABLE:caf=\r\n=C3=A9', ['NOTE;ENCODING=QUOTED-PRINTABLE:caf=C3=A9']],
    ['a backslash continuation', 'NOTE:first\\\nsecond\nTEL:1', ['NOTE:first\nsecond', 'TEL:1']],
    ['an escaped backslash does not continue', 'NOTE:path\\\\\nTEL:1', ['NOTE:path\\\\', 'TEL:1']],
    ['a backslash before a property does not continue', 'NOTE:x\\\nEMAIL:a@b.test', ['NOTE:x\\', 'EMAIL:a@b.test']],
    ['"\\r\\r\\n" as one line end, blank lines and a byte-order mark', '\uFEFFFN:A\r\r\n\r\nN:B;;;;', ['FN:A', 'N:B;;;;']],
  ])('joins %s', (_name, text, lines) => {
    expect(vcardLines(text)).toEqual(lines);
  });

  it('decodes quoted-printable values in their charset', () => {
    const { note, contact } = contactOf(card('FN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Ren=E9', 'NOTE;QUOTED-PRINTABLE;CHARSET=UTF-8:line=0Anext=', ' ignored?'));
    expect(note.title).toBe('René');
    expect(contact.notes.startsWith('line\nnext')).toBe(true);
  });
});

describe('vCard properties', () => {
  it.each([
    ['_$!<HomeFAX>!$_', 'home fax'],
    ['_$!<AssistantPhone>!$_', 'assistant phone'],
    ['WORK_FAX', 'work fax'],
    ['Boat', 'Boat'],
  ])('reads the label %s as %s', (label, text) => {
    expect(readAbLabel(label)).toBe(text);
  });

  it('reads names, work, labelled lists, addresses, dates, people, profiles and tags', () => {
    const { note, contact } = contactOf(card(
      'FN:Dr. Ada Lovelace', 'N:Lovelace;Ada;Augusta;Dr.;', 'NICKNAME:Ada,Countess', 'ORG:Analytical\\; Engines;R&D;Maths', 'ROLE:Engineer',
      'X-PHONETIC-FIRST-NAME:Ay-da', 'TEL;TYPE=CELL,VOICE,pref:+44 1', 'item1.TEL:+44 2', 'item1.X-ABLabel:_$!<HomeFAX>!$_',
      'EMAIL;TYPE=INTERNET;TYPE=WORK:ada@engines.test', 'EMAIL;TYPE=WORK:ada@engines.test', 'URL:https://ada.test\\n',
      'ADR;TYPE=HOME:;Flat 2;12 Street\\nBack;London;;W1;UK', 'BDAY:1815-12-10', 'item2.X-ABDATE:1835-07-08', 'item2.X-ABLabel:_$!<Anniversary>!$_',
      'item3.X-ABRELATEDNAMES:Byron', 'item3.X-ABLabel:_$!<Father>!$_', 'IMPP;X-SERVICE-TYPE=Skype:skype:ada', 'IMPP:xmpp:ada@chat.test',
      'X-SOCIALPROFILE;type=pref;type=twitter:https://x.test/ada', 'X-AIM:ada-aim', 'X-ANDROID-CUSTOM:vnd.android.cursor.item/relation;Mary;14;',
      'X-ANDROID-CUSTOM:vnd.android.cursor.item/contact_event;2020-01-01;0;Graduation', 'X-ANDROID-CUSTOM:vnd.android.cursor.item/nickname;Addy;1;',
      'NOTE:one', 'NOTE:two', 'CATEGORIES:Friends,Work', 'UID:abc-1', 'REV:20240102T030405Z', 'X-CUSTOM;X-A=1:kept\\, as written', 'PRODID:-//x//',
    ));
    expect(note.title).toBe('Dr. Ada Lovelace');
    expect(note.tags).toEqual(['Friends', 'Work']);
    expect([note.createdAt, note.updatedAt]).toEqual(['2024-01-02T03:04:05.000Z', '2024-01-02T03:04:05.000Z']);
    expect(contact).toMatchObject({
      first: 'Ada', last: 'Lovelace', middle: 'Augusta', prefix: 'Dr.', nickname: 'Ada, Countess, Addy', org: 'Analytical; Engines', department: 'R&D, Maths',
      jobTitle: 'Engineer', notes: 'one\ntwo', uid: 'abc-1',
      phones: [{ label: 'mobile', value: '+44 1' }, { label: 'home fax', value: '+44 2' }],
      emails: [{ label: 'work', value: 'ada@engines.test' }],
      urls: [{ label: '', value: 'https://ada.test' }],
      addresses: [{ label: 'home', street: 'Flat 2\n12 Street\nBack', city: 'London', region: '', postal: 'W1', country: 'UK' }],
      dates: [{ label: 'birthday', value: '1815-12-10' }, { label: 'anniversary', value: '1835-07-08' }, { label: 'Graduation', value: '2020-01-01' }],
      related: [{ label: 'father', value: 'Byron' }, { label: 'spouse', value: 'Mary' }],
      profiles: [{ label: 'skype', value: 'skype:ada' }, { label: 'xmpp', value: 'xmpp:ada@chat.test' }, { label: 'twitter', value: 'https://x.test/ada' }, { label: 'aim', value: 'ada-aim' }],
    });
    expect(contact.carried).toEqual({ phonetic: { first: 'Ay-da' }, extras: [{ name: 'X-CUSTOM', params: 'X-A=1', value: 'kept\\, as written' }] });
  });

  it('decodes inline photos into contact blobs, keeps web photos as links and counts the rest', () => {
    const parsed = read([
      card('FN:A', `PHOTO;ENCODING=b;TYPE=PNG:${PNG.slice(0, 40)}`, ` ${PNG.slice(40)}`),
      card('FN:B', 'PHOTO;VALUE=uri:https://photos.test/b.jpg'),
      card('FN:C', 'PHOTO;ENCODING=b;TYPE=JPEG:bm90IGEgcGljdHVyZQ=='),
      card('FN:D', `PHOTO:data:image/png;base64,${PNG}`),
    ].join('\r\n'));
    const [a, b, , d] = parsed.notes.map((note) => parseContactBody(note.body));
    expect(a!.carried.photo).toBe('contact-photo:1');
    expect(d!.carried.photo).toBe('contact-photo:2');
    expect(parsed.blobs?.get('contact-photo:1')).toMatchObject({ mime: 'image/png', ceiling: 'contact' });
    expect(b!.urls).toEqual([{ label: 'photo', value: 'https://photos.test/b.jpg' }]);
    expect(parsed.transforms).toEqual(['2 contact photos decoded from the file.']);
    expect(parsed.warnings).toEqual([
      '1 photo could not be decoded and was left out.',
      '1 photo was a web link, not a picture. Nothing was downloaded; the link stays with the contact.',
    ]);
  });

  it('counts lines outside cards and lines that do not read, and refuses text without a card', () => {
    const parsed = read(`stray\r\n${card('FN:A', 'no colon here', 'TEL:1')}\r\nBEGIN:VCARD\r\nFN:unended`);
    expect(parsed.notes.map((note) => note.title)).toEqual(['A']);
    expect(parsed.warnings).toEqual(['4 lines could not be read and were skipped.']);
    expect(() => read('FN:Nobody')).toThrow(NOT_A_VCARD);
  });

  it('reads back its own export: every property, label, photo reference and kept unknown property', () => {
    const body = JSON.stringify({
      first: 'Grace', last: 'Hopper', org: 'Navy', department: 'Computing', jobTitle: 'Rear Admiral', nickname: 'Amazing Grace', notes: 'Line one\nLine; two, three', uid: 'uid-7',
      phones: [{ label: 'mobile', value: '+1 555' }, { label: 'boat', value: '+1 556' }], emails: [{ label: 'work', value: 'grace@navy.test' }],
      urls: [{ label: 'home page', value: 'https://grace.test' }], profiles: [{ label: 'github', value: 'https://github.test/grace' }],
      dates: [{ label: 'birthday', value: '1906-12-09' }, { label: 'retired', value: '1986-08-14' }], related: [{ label: 'mother', value: 'Mary' }],
      addresses: [{ label: 'work', street: '1 Main St\nSuite 2', city: 'Arlington', region: 'VA', postal: '22201', country: 'USA' }],
      phonetic: { last: 'Hop-per' }, extras: [{ name: 'item9.X-FOO', params: 'A=b', value: 'bar' }],
    });
    const exported = buildVcardFile([{ title: 'Grace Hopper', body, tags: ['navy', 'pioneer'], updatedAt: '2024-03-04T05:06:07.000Z' }], undefined, [{ base64: PNG, type: 'PNG' }]);
    const { parsed, note, contact } = contactOf(exported);
    expect([note.title, note.tags, note.updatedAt]).toEqual(['Grace Hopper', ['navy', 'pioneer'], '2024-03-04T05:06:07.000Z']);
    const original = parseContactBody(body);
    for (const key of ['first', 'last', 'org', 'department', 'jobTitle', 'nickname', 'notes', 'uid', 'phones', 'emails', 'urls', 'profiles', 'dates', 'related', 'addresses'] as const) {
      expect.soft(contact[key], key).toEqual(original[key]);
    }
    expect(contact.carried.phonetic).toEqual({ last: 'Hop-per' });
    expect(contact.carried.extras).toEqual([{ name: 'item9.X-FOO', params: 'A=b', value: 'bar' }]);
    expect(parsed.blobs?.get(contact.carried.photo as string)?.data.length).toBeGreaterThan(60);
  });
});
