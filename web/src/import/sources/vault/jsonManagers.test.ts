import { describe, expect, it } from 'vitest';
import { readBody } from '../../../vault/bodies';
import { buildZip } from '../../zipTesting';
import { ENPASS_NOT_EXPORT, readEnpass } from './enpass';
import { ONEPASSWORD_NOT_EXPORT, readOnePassword } from './onePassword';
import { PROTON_NOT_EXPORT, PROTON_PGP, readProtonPass } from './protonPass';

const fileOf = (content: string | Uint8Array, name: string) => new File([content as BlobPart], name);
const fieldsOf = (body: string, holder: string) =>
  ((readBody(body)[holder] as { fields?: { label: string; value: string; type: string }[] } | undefined)?.fields ?? []).map(({ label, value, type }) => [label, value, type]);

describe('Proton Pass', () => {
  const item = (type: string, content: object, over: object = {}) => ({
    itemId: type, state: 1, createTime: 1700000000, modifyTime: 1700000100, pinned: false,
    data: { type, metadata: { name: `${type} item`, note: 'n' }, extraFields: [{ fieldName: 'Extra', type: 'hidden', data: { content: 'x' } }], content }, ...over,
  });
  const zipOf = (vaults: object) => buildZip([{ name: 'Proton Pass/data.json', data: JSON.stringify({ encrypted: false, vaults }) }]);

  it('reads logins, cards, aliases and trash from the zip, with the vault as a tag when there are several', async () => {
    const zip = zipOf({
      a: { name: 'Personal', items: [
        item('login', { itemUsername: 'ann', itemEmail: 'ann@example.com', password: 'pw', urls: ['https://a.example', 'https://b.example'], totpUri: 'otpauth://totp/x?secret=AB', passkeys: [{}] }, { pinned: true }),
        item('creditCard', { cardholderName: 'Ann', number: '4111 1111', verificationNumber: '123', expirationDate: '2030-04', pin: '1111' }),
      ] },
      b: { name: 'Work', items: [item('alias', {}, { aliasEmail: 'x.y@passmail.net' }), item('note', {}, { state: 2 })] },
    });
    const parsed = await readProtonPass(fileOf(zip, 'export.zip'), () => {});
    const [login, card, alias] = parsed.notes;
    expect(parsed.notes).toHaveLength(3);
    expect(login).toMatchObject({ type: 'login', tags: ['Personal'], starred: 1, createdAt: '2023-11-14T22:13:20.000Z', updatedAt: '2023-11-14T22:15:00.000Z' });
    expect(readBody(login!.body)).toMatchObject({ username: 'ann', password: 'pw', url: 'https://a.example', totp: 'otpauth://totp/x?secret=AB' });
    expect(fieldsOf(login!.body, 'login')).toEqual([['Email', 'ann@example.com', 'text'], ['Extra', 'x', 'hidden']]);
    expect(readBody(card!.body)).toMatchObject({ cardNumber: '41111111', expMonth: '04', expYear: '2030', cvv: '123', notes: 'n\nPIN: 1111' });
    expect(alias).toMatchObject({ type: 'note', tags: ['Work'], body: 'n\n\nAlias address: x.y@passmail.net\nExtra: x' });
    expect(parsed.transforms).toEqual(expect.arrayContaining(['Left out 1 item in the trash.', expect.stringMatching(/^Kept 1 hide-my-email alias/)]));
    expect(parsed.warnings).toContain('Left out 1 passkey saved with a login. Keep it in your old app, or add a new passkey on that site.');
  });

  it('reads the CSV, warning that Wi-Fi networks lose their SSID there', async () => {
    const csv = [
      'type,name,url,email,username,password,note,totp,createTime,modifyTime,vault',
      'login,Mail,"https://a.example,https://b.example",ann@example.com,,pw,,,1700000000,1700000000,Personal',
      'creditCard,Visa,,,,,"{""cardholderName"":""Ann"",""number"":""4111"",""expirationDate"":""2031-12""}",,1700000000,1700000000,Personal',
      'wifi,Attic,,,,wpw,,,1700000000,1700000000,Personal',
    ].join('\n');
    const parsed = await readProtonPass(fileOf(csv, 'export.csv'), () => {});
    expect(parsed.notes.map((entry) => entry.type)).toEqual(['login', 'card', 'wifi']);
    expect(readBody(parsed.notes[0]!.body)).toMatchObject({ username: 'ann@example.com', url: 'https://a.example' });
    expect(readBody(parsed.notes[1]!.body)).toMatchObject({ cardholderName: 'Ann', expMonth: '12', expYear: '2031' });
    expect(parsed.warnings[0]).toMatch(/^1 Wi-Fi network came from a Proton Pass CSV export/);
  });

  it.each([
    ['a PGP file', fileOf('-----BEGIN PGP MESSAGE-----\nxyz', 'export.pgp'), PROTON_PGP],
    ['another CSV', fileOf('name,url\na,b', 'x.csv'), PROTON_NOT_EXPORT],
    ['a zip without data.json', fileOf(buildZip([{ name: 'a.json', data: '{}' }]), 'x.zip'), PROTON_NOT_EXPORT],
  ])('refuses %s', async (_case, file, message) => {
    await expect(readProtonPass(file, () => {})).rejects.toThrow(message);
  });
});

describe('1Password', () => {
  const item = (categoryUuid: string, title: string, details: object, over: object = {}) => ({
    uuid: title, favIndex: 0, createdAt: 1600000000, updatedAt: 1600000500, state: 'active', categoryUuid, overview: { title, url: '', tags: [] }, details, ...over,
  });
  const section = (...fields: object[]) => ({ sections: [{ title: '', fields }] });

  it('reads logins, cards, identities, SSH keys and other items from a .1pux', async () => {
    const data = {
      accounts: [{ vaults: [
        { attrs: { name: 'Private' }, items: [
          item('001', 'Mail', {
            loginFields: [{ value: 'ann', designation: 'username' }, { value: 'pw', designation: 'password' }, { value: 'blue', name: 'color', fieldType: 'T' }],
            notesPlain: 'note', ...section({ id: 'otp', title: 'one-time', value: { totp: 'otpauth://totp/M?secret=AB' } }, { id: 'pin', title: 'PIN', value: { concealed: '12' } }),
          }, { favIndex: 1, state: 'archived', overview: { title: 'Mail', url: 'https://mail.example', urls: [{ url: 'https://mail.example' }, { url: 'https://m.example' }], tags: ['Work/Mail'] } }),
          item('002', 'Visa', section({ id: 'cardholder', value: { string: 'Ann' } }, { id: 'ccnum', value: { creditCardNumber: '4111' } }, { id: 'expiry', value: { monthYear: 203004 } }, { id: 'bank', title: 'Bank', value: { string: 'B1' } })),
          item('004', 'Me', section({ id: 'firstname', value: { string: 'Ann' } }, { id: 'address', value: { address: { street: 'Main 1', city: 'Town', zip: '1', country: 'de' } } }, { id: 'cellphone', value: { phone: '+1' } }, { id: 'birthdate', value: { date: 631152000 } })),
          item('114', 'Server', section({ id: 'private_key', value: { sshKey: { privateKey: '-----BEGIN-----', metadata: { publicKey: 'ssh-ed25519 A', fingerprint: 'SHA256:abc' } } } })),
          item('003', 'Memo', { notesPlain: 'text', ...section({ id: 'x', title: 'Code', value: { string: '42' } }) }),
        ] },
        { attrs: { name: 'Shared' }, items: [] },
      ] }],
    };
    const zip = buildZip([{ name: 'export.data', data: JSON.stringify(data) }, { name: 'files/abc.pdf', data: 'x' }]);
    const parsed = await readOnePassword(fileOf(zip, 'a.1pux'), () => {});
    const [login, card, identity, ssh, memo] = parsed.notes;
    expect(login).toMatchObject({ type: 'login', tags: ['Private', 'Work', 'Mail'], starred: 1, archived: 1, createdAt: '2020-09-13T12:26:40.000Z' });
    expect(readBody(login!.body)).toMatchObject({ url: 'https://mail.example', username: 'ann', password: 'pw', totp: 'otpauth://totp/M?secret=AB', login: { extraUrls: ['https://m.example'] } });
    expect(fieldsOf(login!.body, 'login')).toEqual([['PIN', '12', 'hidden'], ['color', 'blue', 'text']]);
    expect(readBody(card!.body)).toMatchObject({ cardholderName: 'Ann', cardNumber: '4111', expMonth: '04', expYear: '2030', notes: 'Bank: B1' });
    expect(readBody(identity!.body)).toMatchObject({ firstName: 'Ann', address1: 'Main 1', city: 'Town', country: 'DE', phone: '+1', birthDate: '1990-01-01' });
    expect(readBody(ssh!.body)).toMatchObject({ privateKey: '-----BEGIN-----', publicKey: 'ssh-ed25519 A', label: 'SHA256:abc' });
    expect(memo).toMatchObject({ type: 'note', body: 'text\n\nCode: 42' });
    expect(parsed.warnings).toContain('1 attached file stayed behind. Save it from 1Password and attach it to the item here.');
  });

  it('reads the CSV as logins and refuses other files', async () => {
    const csv = 'Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\nMail,https://a.example,ann,pw,,true,false,a;b/c,n\n';
    const parsed = await readOnePassword(fileOf(csv, 'x.csv'), () => {});
    expect(parsed.notes[0]).toMatchObject({ title: 'Mail', tags: ['a', 'b', 'c'], starred: 1 });
    await expect(readOnePassword(fileOf('name,url\n', 'x.csv'), () => {})).rejects.toThrow(ONEPASSWORD_NOT_EXPORT);
    await expect(readOnePassword(fileOf(buildZip([{ name: 'other.json', data: '{}' }]), 'x.1pux'), () => {})).rejects.toThrow(ONEPASSWORD_NOT_EXPORT);
  });
});

describe('Enpass', () => {
  it('reads items by category with folder tags, and counts trash and attachments', async () => {
    const field = (type: string, value: string, over: object = {}) => ({ label: type, type, value, deleted: 0, sensitive: 0, ...over });
    const data = {
      folders: [{ uuid: 'p', title: 'Home', parent_uuid: '' }, { uuid: 'c', title: 'Bills', parent_uuid: 'p' }],
      items: [
        { title: 'Power', category: 'login', favorite: 1, archived: 0, trashed: 0, createdAt: 1700000000, updated_at: 1700000001, folders: ['c'], note: '',
          fields: [field('section', ''), field('username', ''), field('email', 'ann@example.com'), field('password', 'pw', { sensitive: 1 }), field('url', 'https://a.example'), field('url', 'https://b.example'), field('text', 'gone', { deleted: 1 }), field('text', 'kept', { label: 'Account' })],
          attachments: [{ name: 'bill.pdf' }] },
        { title: 'Visa', category: 'creditcard', fields: [field('ccName', 'Ann'), field('ccNumber', '4111 1111'), field('ccCvc', '123'), field('ccExpiry', '07/29')] },
        { title: 'Me', category: 'identity', fields: [field('text', 'Ann', { uid: 130 }), field('phone', '', { uid: 149 }), field('phone', '+1', { uid: 151 })] },
        { title: 'Old', category: 'note', trashed: 1, fields: [] },
      ],
    };
    const parsed = await readEnpass(fileOf(JSON.stringify(data), 'e.json'), () => {});
    const [login, card, identity] = parsed.notes;
    expect(parsed.notes).toHaveLength(3);
    expect(login).toMatchObject({ tags: ['Home', 'Bills'], starred: 1 });
    expect(readBody(login!.body)).toMatchObject({ username: 'ann@example.com', password: 'pw', url: 'https://a.example', login: { extraUrls: ['https://b.example'] } });
    expect(fieldsOf(login!.body, 'login')).toEqual([['Account', 'kept', 'text']]);
    expect(readBody(card!.body)).toMatchObject({ cardNumber: '41111111', expMonth: '07', expYear: '2029', cvv: '123' });
    expect(readBody(identity!.body)).toMatchObject({ firstName: 'Ann', phone: '+1' });
    expect(parsed.transforms).toContain('Left out 1 item in the trash.');
    expect(parsed.warnings).toContain('1 attached file stayed behind. Save it from Enpass and attach it to the item here.');
    await expect(readEnpass(fileOf('{"entries": []}', 'e.json'), () => {})).rejects.toThrow(ENPASS_NOT_EXPORT);
  });
});
