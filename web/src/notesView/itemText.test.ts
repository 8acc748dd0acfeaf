import { describe, expect, it } from 'vitest';
import { itemStoredSize, itemSubtitle, searchDocOf } from './itemText';
import { item } from './testItems';

const translate = (key: string) => `[${key}]`;

describe('search documents', () => {
  it('holds only the open fields of vault items', () => {
    const login = item({
      type: 'login',
      title: 'Bank',
      body: JSON.stringify({
        url: 'https://bank.example',
        username: 'ada',
        password: 'hunter2-secret',
        totp: 'JBSWY3DPEHPK3PXP',
        notes: 'branch card',
        login: { extraUrls: ['https://m.bank.example'], fields: [
          { id: '1', label: 'Member number', value: '778899', type: 'text' },
          { id: '2', label: 'Recovery code', value: 'concealed-value', type: 'text', concealed: true },
        ] },
      }),
    });
    const card = item({ type: 'card', body: JSON.stringify({ cardholderName: 'Ada L', cardNumber: '4111111111111111', cvv: '123', notes: 'travel' }) });
    const identity = item({ type: 'identity', body: JSON.stringify({ firstName: 'Ada', ssn: '123-45-6789', passportNumber: 'P998877' }) });
    const loginText = searchDocOf(login).body;
    expect(loginText).toContain('bank.example');
    expect(loginText).toContain('ada');
    expect(loginText).toContain('Member number');
    expect(loginText).toContain('778899');
    expect(loginText).toContain('Recovery code');
    expect(loginText).toContain('m.bank.example');
    for (const secret of ['hunter2', 'JBSWY3DP', 'concealed-value']) expect(loginText).not.toContain(secret);
    expect(searchDocOf(card).body).toBe('Ada L\ntravel');
    expect(searchDocOf(identity).body).toBe('Ada');
  });

  it('takes tags from the list and the body, drawing fences out of the body, and the place label', () => {
    const note = item({
      title: 'Walk',
      body: 'Route #hiking\n```drawing\n{"elements":[]}\n```\nend',
      tags: ['outdoors'],
      trackers: { location: { lat: 1, lng: 2, label: 'Sintra' } },
    });
    const doc = searchDocOf(note);
    expect(doc.tagsText.split(' ').sort()).toEqual(['hiking', 'outdoors']);
    expect(doc.body).not.toContain('elements');
    expect(doc.place).toBe('Sintra');
  });

  it('reads a drawing by its live elements, unwrapped, and finds nothing in an unreadable one', () => {
    const scene = (elements: unknown[]) => JSON.stringify({ type: 'excalidraw', version: 2, source: 'x', elements, appState: {}, files: {} });
    const drawing = item({
      type: 'drawing',
      body: scene([
        { id: 'a', type: 'text', text: 'Kitchen\nplan', originalText: 'Kitchen plan' },
        { id: 'b', type: 'text', text: 'erased', isDeleted: true },
        { id: 'c', type: 'text', text: '  ' },
        { id: 'd', type: 'text', text: 'Fridge' },
      ]),
    });
    expect(searchDocOf(drawing).body).toBe('Kitchen plan\nFridge');
    expect(itemSubtitle(drawing, false, translate)).toBe('Kitchen plan');
    expect(itemSubtitle(drawing, true, translate)).toBe('Kitchen plan\nFridge');
    const broken = item({ type: 'drawing', body: '{"type":"other","elements":[{"id":"a","type":"text","text":"hidden"}]}' });
    expect(searchDocOf(broken).body).toBe('');
    expect(itemSubtitle(broken, true, translate)).toBe('');
  });
});

describe('row subtitles', () => {
  const body = (value: unknown) => JSON.stringify(value);
  it.each([
    ['a login', item({ type: 'login', body: body({ username: 'ada' }) }), 'ada'],
    ['a login without user name', item({ type: 'login', body: body({}) }), '[notes:noteRow.noUsername]'],
    ['a card without holder', item({ type: 'card', body: '{}' }), '[notes:noteRow.noCardholder]'],
    ['an SSH key with a label only', item({ type: 'ssh-key', body: body({ label: 'laptop' }) }), 'laptop'],
    ['an SSH key with nothing', item({ type: 'ssh-key', body: '{}' }), '[notes:noteRow.noLabel]'],
    ['an open Wi-Fi network', item({ type: 'wifi', body: body({ ssid: 'Cafe', security: 'none' }) }), 'Cafe · [notes:noteRow.securityNone]'],
    ['a Wi-Fi network with a stored security number', item({ type: 'wifi', body: body({ ssid: 'Home', security: 3 }) }), 'Home · WPA3'],
    ['an identity titled with its name', item({ type: 'identity', title: 'Ada Lovelace', body: body({ firstName: 'Ada', lastName: 'Lovelace', ssn: '1', email: 'ada@example.org' }) }), 'ada@example.org'],
    ['a persona without e-mail', item({ type: 'persona', body: body({ pin: '1234', city: 'Austin', state: 'TX' }) }), 'Austin, TX'],
    ['a login with an unparsable body', item({ type: 'login', body: '{"username":' }), '[notes:noteRow.noUsername]'],
    ['a contact, by its first phone', item({ type: 'contact', body: body({ first: 'Ada', org: 'Engines', phones: [{ label: 'work', value: '+1 555 0100' }, { label: 'home', value: '2' }] }) }), '+1 555 0100'],
    ['a contact without phone, by organisation before e-mail', item({ type: 'contact', body: body({ org: 'Engines', emails: [{ label: 'home', value: 'ada@example.org' }] }) }), 'Engines'],
    ['a contact with a nickname, notes and an address only', item({ type: 'contact', body: body({ nickname: 'Ada', notes: 'private', addresses: [{ label: 'home', city: 'London' }] }) }), ''],
    ['a bookmark', item({ type: 'link', body: body({ url: 'https://example.org' }) }), 'https://example.org'],
    ['a file with one PDF', item({ type: 'file', body: '[a.pdf|10|application/pdf](zq:file/123e4567-e89b-42d3-a456-426614174000)' }), 'PDF'],
    ['a doodle', item({ type: 'doodle', body: 'anything' }), ''],
    ['a note, skipping its title line and markup', item({ title: 'Plan', body: '# Plan\n\n---\n- **Buy** [milk](https://x)\nmore' }), 'Buy milk'],
    ['an untitled note', item({ title: 'Untitled', body: 'Untitled\nsecond' }), 'Untitled'],
    ['a note holding only a doodle block', item({ title: 'Sketch', body: '```doodle\n{"v":1,"strokes":[]}\n```' }), ''],
    ['a note with a doodle in a quote', item({ title: 'Q', body: '> ```doodle height=600\n> {"v":1,"strokes":[]}\n> ```\nafter' }), 'after'],
  ])('shows %s as its kind of line', (_name, entry, expected) => {
    expect(itemSubtitle(entry, false, translate)).toBe(expected);
  });

  it('gives the long form up to eight lines and cuts the short one at 80 characters', () => {
    const entry = item({ body: Array.from({ length: 10 }, (_, index) => `line ${index}`).join('\n') });
    expect(itemSubtitle(entry, true, translate).split('\n')).toHaveLength(8);
    const long = item({ body: 'word '.repeat(40) });
    expect(itemSubtitle(long, false, translate).length).toBeLessThanOrEqual(80);
  });
});

describe('stored size', () => {
  it('is the base64 length of the sealed record and is cached per record object', () => {
    const entry = item({ id: 'x', title: 'T', body: 'B' });
    const size = itemStoredSize(entry);
    expect(size % 4).toBe(0);
    entry.body = 'B'.repeat(1000);
    expect(itemStoredSize(entry)).toBe(size);
    expect(itemStoredSize({ ...entry })).toBeGreaterThan(size + 1000);
  });
});
