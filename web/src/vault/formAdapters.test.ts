import { describe, expect, it } from 'vitest';
import { EXTRAS_VALUE, FILES_VALUE, SECTIONS_VALUE, readFormValues, writeFormValues } from './formAdapters';

const field = (id: string, label: string, value = '', type = 'text') => ({ id, label, value, type });

describe('form values', () => {
  it('carries custom fields through the form and back, keeping the holder and body keys it does not edit', () => {
    const body = JSON.stringify({ url: 'a.example', foo: 1, login: { fields: [field('1', 'PIN')], extraUrls: ['b.example'], later: true } });
    const values = readFormValues('login', body);
    expect(JSON.parse(String(values[EXTRAS_VALUE]))).toEqual({ fields: [field('1', 'PIN')], extraUrls: ['b.example'] });
    const edited = { ...values, [EXTRAS_VALUE]: JSON.stringify({ fields: [field('2', 'Door', 'yes', 'yesno'), field('1', 'PIN', '4711')], extraUrls: ['b.example'] }) };
    const written = JSON.parse(writeFormValues('login', edited, body));
    expect(written).toEqual({ url: 'a.example', username: '', password: '', totp: '', foo: 1, login: { fields: [field('2', 'Door', 'yes', 'yesno'), field('1', 'PIN', '4711')], extraUrls: ['b.example'], later: true } });
  });

  it.each([
    ['an entry missing a member is dropped', { fields: [field('1', 'A'), { id: '2', label: 'B' }] }, { card: { fields: [field('1', 'A')] } }],
    ['an empty list removes the holder', { fields: [] }, {}],
    ['a value that is not a list removes the holder', { fields: 'x' }, {}],
  ])('custom fields: %s', (_name, extras, expected) => {
    const body = JSON.stringify({ cardNumber: '4111', card: { fields: [field('9', 'Old')] } });
    const written = JSON.parse(writeFormValues('card', { ...readFormValues('card', body), [EXTRAS_VALUE]: JSON.stringify(extras) }, body));
    expect(written.card).toEqual((expected as { card?: unknown }).card);
    expect(written.cardNumber).toBe('4111');
  });

  it('leaves the stored custom fields alone when the carried text does not parse', () => {
    const body = JSON.stringify({ ssid: 'Home', wifi: { fields: [field('1', 'Router')] } });
    const written = JSON.parse(writeFormValues('wifi', { ...readFormValues('wifi', body), [EXTRAS_VALUE]: '{oops' }, body));
    expect(written.wifi).toEqual({ fields: [field('1', 'Router')] });
  });

  it('edits a bookmark and keeps whether its keyword is a tag', () => {
    const body = JSON.stringify({ url: 'https://a.example', keyword: 'docs', keywordTag: true, extra: 'kept' });
    const values = readFormValues('link', body);
    expect(values).toEqual({ url: 'https://a.example', keyword: 'docs', notes: '' });
    expect(JSON.parse(writeFormValues('link', { ...values, url: 'https://b.example', notes: 'n' }, body))).toEqual({ url: 'https://b.example', keyword: 'docs', keywordTag: true, extra: 'kept', notes: 'n' });
    // Without a keyword there is no tag to speak of.
    expect(JSON.parse(writeFormValues('link', { ...values, keyword: '  ' }, body))).toEqual({ url: 'https://a.example', extra: 'kept' });
  });

  it('writes a rolled persona picture and keeps the stored one when the form carries none', () => {
    const body = JSON.stringify({ firstName: 'Ada', avatar: { style: 'bot', n: 5 } });
    const values = readFormValues('persona', body);
    expect(values).toMatchObject({ avatarStyle: 'bot', avatarN: '5' });
    expect(JSON.parse(writeFormValues('persona', { ...values, avatarStyle: 'orbit', avatarN: '77' }, body)).avatar).toEqual({ style: 'orbit', n: 77 });
    const { avatarStyle: _style, avatarN: _n, ...without } = values;
    expect(JSON.parse(writeFormValues('persona', without, body)).avatar).toEqual({ style: 'bot', n: 5 });
  });

  it('writes the file list only when it changed, and drops entries that are not files', () => {
    const uuid = '0b4b7c1e-5d0e-4c8a-9f6e-1a2b3c4d5e6f';
    // A stored reference in a form of its own (size written as text) is left as it was.
    const body = JSON.stringify({ ssid: 'Home', files: [`[router.pdf|2048|application/pdf](zq:file/${uuid})`] });
    const values = readFormValues('wifi', body);
    expect(JSON.parse(String(values[FILES_VALUE]))).toEqual([{ uuid, name: 'router.pdf', size: 2048, mime: 'application/pdf' }]);
    expect(JSON.parse(writeFormValues('wifi', { ...values, ssid: 'Home 2' }, body)).files).toEqual(JSON.parse(body).files);
    const added = JSON.parse(writeFormValues('wifi', {
      ...values,
      [FILES_VALUE]: JSON.stringify([...JSON.parse(String(values[FILES_VALUE])), { uuid: '../../etc', name: 'x' }, { uuid: uuid.replace('0b', '1c'), name: 'a|b\u202e.txt', size: 5, mime: 'text/plain' }]),
    }, body));
    expect(added.files).toHaveLength(2);
    expect(added.files[1]).toMatch(/^\[a b\.txt\|5\|text\/plain\]\(zq:file\/1c4b7c1e-/);
    expect(JSON.parse(writeFormValues('wifi', { ...values, [FILES_VALUE]: '[]' }, body))).not.toHaveProperty('files');
  });
});


describe('contact sections in the form', () => {
  // The stored body: one whole section with a member this version does not know, one without an id.
  const body = JSON.stringify({ first: 'Ada', sections: [{ id: 's1', title: 'Club', fields: [field('f1', 'Member', 'yes', 'yesno')], collapsed: true }, { title: 'No id', fields: [field('f2', 'X')] }], x: 1 });

  it('reads only whole sections and leaves the stored list as it was while the sections are not edited', () => {
    const values = readFormValues('contact', body);
    expect(JSON.parse(String(values[SECTIONS_VALUE]))).toEqual([{ id: 's1', title: 'Club', fields: [field('f1', 'Member', 'yes', 'yesno')] }]);
    expect(JSON.parse(writeFormValues('contact', { ...values, first: 'Ada L.' }, body))).toEqual({ ...JSON.parse(body), first: 'Ada L.' });
  });

  it.each([
    [
      'an edited section keeps its unknown members, a new one is added, and one left without fields goes',
      [{ id: 's1', title: ' Club ', fields: [field('f1', 'Member', 'no', 'yesno'), field('f3', 'Locker', '12', 'hidden')] }, { id: 's2', title: 'Empty', fields: [] }, { id: 's3', title: 'Work', fields: [field('f4', '')] }],
      [{ id: 's1', title: 'Club', fields: [field('f1', 'Member', 'no', 'yesno'), field('f3', 'Locker', '12', 'hidden')], collapsed: true }, { id: 's3', title: 'Work', fields: [field('f4', '')] }],
    ],
    ['a field missing a member is dropped with it', [{ id: 's1', title: 'Club', fields: [{ id: 'f9', label: 'No value' }] }], undefined],
    ['removing every section removes the key', [], undefined],
    ['a hostile id cannot reach the prototype', [{ id: '__proto__', title: 'P', fields: [field('f1', 'A')] }], [{ id: '__proto__', title: 'P', fields: [field('f1', 'A')] }]],
  ])('%s', (_name, sections, expected) => {
    const written = JSON.parse(writeFormValues('contact', { ...readFormValues('contact', body), [SECTIONS_VALUE]: JSON.stringify(sections) }, body));
    expect(written.sections).toEqual(expected);
    expect(written.x).toBe(1);
    expect(Object.getPrototypeOf(written)).toBe(Object.prototype);
  });
});
