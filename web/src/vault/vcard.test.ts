import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { buildVcardFile, foldLine, photoType, vcardPhoto } from './vcard';

// Debian's python3-vobject reads the cards back; every property comes back with its group, types
// and unescaped value.
const REPARSE = `
import json, sys, vobject
out = []
for card in vobject.readComponents(sys.stdin.read()):
    props = []
    for child in card.getChildren():
        value = child.value
        if child.name == 'N':
            value = [value.family, value.given, value.additional, value.prefix, value.suffix]
        elif child.name == 'ADR':
            value = [value.street, value.city, value.region, value.code, value.country]
        elif child.name == 'ORG' or child.name == 'CATEGORIES':
            value = list(value)
        props.append({'name': child.name, 'group': child.group, 'types': [t.upper() for t in child.params.get('TYPE', [])], 'value': value})
    out.append(props)
print(json.dumps(out))
`;
type Prop = { name: string; group: string | null; types: string[]; value: unknown };
const reparse = (text: string): Prop[][] => JSON.parse(execFileSync('/usr/bin/python3', ['-c', REPARSE], { input: text, encoding: 'utf8' })) as Prop[][];

const contact = (body: Record<string, unknown>, more: { title?: string; tags?: string[] } = {}) => ({
  title: more.title ?? '', body: JSON.stringify(body), tags: more.tags ?? [], updatedAt: '2026-03-04T05:06:07.000Z',
});

describe('vCard export', () => {
  const longNote = 'Ünïcödé — notes, with; commas\nand lines. '.repeat(6);
  const items = [
    contact({
      first: 'Ada', last: 'Lovelace', org: 'Analytical', department: 'Engines', jobTitle: 'Countess', uid: 'u-1', notes: longNote,
      phones: [{ label: 'home fax', value: '+44 1' }, { label: 'assistant phone', value: '+44 2' }, { label: '', value: '+44 3' }, { label: 'mobile', value: '+44 4' }],
      emails: [{ label: 'work', value: 'ada@example.org' }, { label: 'club', value: 'ada@club.example' }],
      addresses: [{ label: 'home', street: '1 St; Flat 2\nBack', city: 'London', region: '', postal: 'W1', country: 'UK' }],
      dates: [{ label: 'birthday', value: '1815-12-10' }, { label: 'anniversary', value: '1835-07-08' }],
      related: [{ label: 'mother', value: 'Anne' }],
      profiles: [{ label: 'matrix', value: '@ada:example.org' }, { label: 'Mastodon', value: 'https://m.example/@ada' }, { label: 'a;b', value: 'x' }],
      extras: [{ name: 'item3.X-CUSTOM', params: '', value: 'kept' }],
      futureKey: { kept: true },
    }, { tags: ['family', 'math,s'] }),
    contact({ nickname: 'Grace' }, { title: 'Admiral Hopper' }),
  ];
  const text = buildVcardFile(items);
  const [ada, grace] = reparse(text);
  const find = (props: Prop[], name: string) => props.filter((prop) => prop.name === name);

  it('writes every property with its types, grouped labels and escaped values', () => {
    expect(find(ada!, 'FN')[0]!.value).toBe('Ada Lovelace');
    expect(find(ada!, 'N')[0]!.value).toEqual(['Lovelace', 'Ada', '', '', '']);
    expect(find(ada!, 'ORG')[0]!.value).toEqual(['Analytical', 'Engines']);
    const tels = find(ada!, 'TEL');
    expect(tels.map((tel) => [tel.value, tel.types, tel.group])).toEqual([
      ['+44 1', ['HOME', 'FAX'], null], ['+44 2', [], 'item4'], ['+44 3', [], null], ['+44 4', ['CELL'], null],
    ]);
    const labels = Object.fromEntries(find(ada!, 'X-ABLABEL').map((label) => [label.group, label.value]));
    expect(labels.item4).toBe('_$!<AssistantPhone>!$_');
    expect(find(ada!, 'EMAIL').map((mail) => [mail.value, mail.types, mail.group])).toEqual([['ada@example.org', ['WORK'], null], ['ada@club.example', [], 'item5']]);
    expect(labels.item5).toBe('club');
    expect(find(ada!, 'ADR')[0]!.value).toEqual(['1 St; Flat 2\nBack', 'London', '', 'W1', 'UK']);
    expect(find(ada!, 'ADR')[0]!.types).toEqual(['HOME']);
    expect(find(ada!, 'BDAY')[0]!.value).toBe('1815-12-10');
    expect(labels[find(ada!, 'X-ABDATE')[0]!.group!]).toBe('_$!<Anniversary>!$_');
    expect(labels[find(ada!, 'X-ABRELATEDNAMES')[0]!.group!]).toBe('_$!<Mother>!$_');
    expect(find(ada!, 'IMPP')[0]!.value).toBe('@ada:example.org');
    expect(find(ada!, 'X-SOCIALPROFILE').map((prop) => prop.value)).toEqual(['https://m.example/@ada', 'x']);
    expect(find(ada!, 'NOTE')[0]!.value).toBe(longNote.trim());
    expect(find(ada!, 'CATEGORIES')[0]!.value).toEqual(['family', 'math,s']);
    expect(find(ada!, 'REV')[0]!.value).toBe('20260304T050607Z');
    expect(find(ada!, 'UID')[0]!.value).toBe('u-1');
    expect(find(ada!, 'X-CUSTOM')[0]).toMatchObject({ group: 'item3', value: 'kept' });
    expect(find(grace!, 'FN')[0]!.value).toBe('Admiral Hopper');
    expect(find(grace!, 'NICKNAME')[0]!.value).toBe('Grace');
  });

  it('folds long lines at 75 octets without splitting characters, with CRLF ends', () => {
    expect(text.endsWith('END:VCARD\r\n')).toBe(true);
    expect(text.replace(/\r\n/g, '')).not.toContain('\n');
    const physical = text.split('\r\n');
    expect(physical.some((line) => line.startsWith(' '))).toBe(true);
    for (const line of physical) expect(new TextEncoder().encode(line).length).toBeLessThanOrEqual(75);
    const folded = foldLine(`NOTE:${'é'.repeat(100)}`);
    expect(folded.split('\r\n').join('').replace(/ /g, '')).toBe(`NOTE:${'é'.repeat(100)}`);
  });

  it.each([
    ['75 ASCII octets stay whole', 'N'.repeat(75), 1],
    ['76 ASCII octets fold', 'N'.repeat(76), 2],
    ['25 three-octet characters (75 octets) stay whole', '本'.repeat(25), 1],
    ['26 three-octet characters fold', '本'.repeat(26), 2],
    ['four-octet characters are never split', `NOTE:${'😀'.repeat(40)}`, 3],
    ['a lone surrogate counts as three octets', `NOTE:${'\ud83d'.repeat(30)}`, 2],
  ])('folding by octets: %s', (_name, line, count) => {
    const physical = foldLine(line).split('\r\n');
    expect(physical).toHaveLength(count);
    for (const part of physical) expect(new TextEncoder().encode(part).length).toBeLessThanOrEqual(75);
    expect(physical.map((part, index) => (index === 0 ? part : part.slice(1))).join('')).toBe(line);
  });

  it('writes the custom sections into the note after the notes, with yes/no in the given words', () => {
    const body = JSON.stringify({
      first: 'Ada',
      notes: 'Met in 1843',
      sections: [
        { id: 's1', title: 'Club', fields: [{ id: 'f1', label: 'Member', value: 'yes', type: 'yesno' }, { id: 'f2', label: 'Number', value: '42', type: 'number' }] },
        { title: 'No id', fields: [{ id: 'f3', label: 'Lost', value: 'x', type: 'text' }] },
        { id: 's3', title: 'Empty', fields: [] },
        { id: 's4', title: '', fields: [{ id: 'f4', label: 'Locker', value: 'B; 7', type: 'hidden' }, { id: 'f5', label: 'Paid', value: 'no', type: 'yesno' }] },
      ],
    });
    const card = buildVcardFile([{ title: '', body, tags: [], updatedAt: '2026-01-01T00:00:00.000Z' }], { yes: 'Ja', no: 'Nein' });
    const note = card.replace(/\r\n /g, '').split('\r\n').find((line) => line.startsWith('NOTE:'));
    expect(note).toBe('NOTE:Met in 1843\\n\\nClub\\nMember: Ja\\nNumber: 42\\n\\nLocker: B\\; 7\\nPaid: Nein');
  });

  it.each([
    ['JPEG', [0xff, 0xd8, 0xff, 0xe0]],
    ['PNG', [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a]],
    ['GIF', [...'GIF89a'].map((c) => c.charCodeAt(0))],
    ['WEBP', [...'RIFF\0\0\0\0WEBPVP8 '].map((c) => c.charCodeAt(0))],
    ['BMP', [0x42, 0x4d, 0, 0]],
    ['TIFF', [0x49, 0x49, 0x2a, 0]],
    ['HEIC', [0, 0, 0, 0x18, ...'ftypheic'].map((c) => (typeof c === 'string' ? c.charCodeAt(0) : c))],
    [null, [...'RIFF\0\0\0\0AVI '].map((c) => c.charCodeAt(0))],
    [null, [0x3c, 0x73, 0x76, 0x67]],
  ])('photo kind %s from the first bytes', (type, bytes) => {
    expect(photoType(Uint8Array.from(bytes))).toBe(type);
  });

  it('puts a loadable photo into the card and leaves out one that is missing, unknown or not a picture reference', async () => {
    const uuid = '0b4b7c1e-5d0e-4c8a-9f6e-1a2b3c4d5e6f';
    const png = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, ...new Array(80).fill(7)]);
    const asked: string[] = [];
    const load = async (id: string) => {
      asked.push(id);
      return id === uuid ? png : id === uuid.replace('0b', '1c') ? Uint8Array.from([1, 2, 3]) : null;
    };
    const card = (photo: unknown) => JSON.stringify({ first: 'Ada', photo });
    const photo = await vcardPhoto(card(`zq:img/${uuid.toUpperCase()}`), load);
    expect(photo).toEqual({ type: 'PNG', base64: Buffer.from(png).toString('base64') });
    const text = buildVcardFile([{ title: '', body: card(`zq:img/${uuid}`), tags: [], updatedAt: '' }], undefined, [photo]);
    expect(text.replace(/\r\n /g, '')).toContain(`\r\nPHOTO;ENCODING=b;TYPE=PNG:${Buffer.from(png).toString('base64')}\r\n`);
    for (const other of [`zq:img/${uuid.replace('0b', '1c')}`, `zq:img/${uuid.replace('0b', '2d')}`, `zq:file/${uuid}`, `zq:img/../${uuid}`, 42]) expect(await vcardPhoto(card(other), load)).toBeNull();
    expect(await vcardPhoto(card(`zq:img/${uuid}`), () => Promise.reject(new Error('gone')))).toBeNull();
    expect(asked).toEqual([uuid, uuid.replace('0b', '1c'), uuid.replace('0b', '2d')]);
  });
});

