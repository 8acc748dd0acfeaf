import { describe, expect, it } from 'vitest';
import { readBody } from '../../../vault/bodies';
import { VaultImportBuilder } from './builder';

const NOW = new Date('2026-05-05T05:05:05.000Z');

describe('VaultImportBuilder', () => {
  it.each([
    ['both times', '2020-01-01T00:00:00Z', '2021-01-01T00:00:00Z', '2020-01-01T00:00:00.000Z', '2021-01-01T00:00:00.000Z'],
    ['only the creation', '2020-01-01T00:00:00Z', null, '2020-01-01T00:00:00.000Z', '2020-01-01T00:00:00.000Z'],
    ['only the change', 'not a date', '2021-01-01T00:00:00Z', '2021-01-01T00:00:00.000Z', '2021-01-01T00:00:00.000Z'],
    ['neither', '', undefined, NOW.toISOString(), NOW.toISOString()],
  ])('dates an item with %s', (_case, created, changed, createdAt, updatedAt) => {
    const builder = new VaultImportBuilder(NOW);
    expect(builder.note({ title: 'x', created, changed })).toMatchObject({ createdAt, updatedAt });
  });

  it.each([
    ['an https site', { url: 'https://Login.Example.com:8443/a?b' }, 'login.example.com'],
    ['a bare host', { url: 'example.org/path' }, 'example.org'],
    ['an app address and a user name', { url: 'androidapp://com.example', username: ' ann ' }, 'ann'],
    ['nothing to go by', {}, ''],
  ])('names an untitled login after %s', (_case, fields, title) => {
    const builder = new VaultImportBuilder(NOW);
    expect(builder.login({ ...fields, password: 'p' }).title).toBe(title);
    expect(builder.result('x', 'none').transforms.some((text) => text.startsWith('Named 1 login'))).toBe(title !== '');
  });

  it('evens out tags, line ends, card numbers and short years, and counts with singular and plural texts', () => {
    const builder = new VaultImportBuilder(NOW);
    const card = builder.card({ title: 'Visa', tags: ['#Bills', 'Bills', ' ', 'a,b'], cardNumber: '4111 1111\t1111 1111', expMonth: '07', expYear: '29', notes: 'one\r\ntwo\rthree' });
    expect(card.tags).toEqual(['Bills', 'ab']);
    expect(readBody(card.body)).toMatchObject({ cardNumber: '4111111111111111', expYear: '2029', notes: 'one\ntwo\nthree' });
    builder.login({ title: 'A', password: '', starred: true, extra: [{ label: 'PIN', value: '1', hidden: true }, { label: 'Seat', value: '2' }], extraUrls: ['https://b', 'https://b', ''] });
    builder.login({ title: 'B', password: 'p', totp: 'otpauth://totp/x?secret=A', archived: true });
    const parsed = builder.result('test', 'none');
    expect(parsed.transforms).toEqual([
      'Imported 2 logins as vault items.', 'Imported 1 card as a vault item.', 'Kept the 2FA authenticator key for 1 login.', 'Kept 2 login custom fields as custom fields.',
      'Kept 1 additional website on logins.', 'Kept the tags on 1 note.', 'Pinned 1 favorite.', 'Kept 1 archived note in the archive.',
    ]);
    expect(parsed.warnings).toEqual(['1 login has no password (a sign-in-with-Google entry looks like that). It imports with the rest, so nothing is dropped.']);
    expect(parsed.notes.map((item) => [item.starred, item.archived])).toEqual([[undefined, undefined], [1, undefined], [undefined, 1]]);
  });

  it('fails with the source\'s text when nothing came in', () => {
    expect(() => new VaultImportBuilder().result('x', 'Not this export.')).toThrow('Not this export.');
  });
});
