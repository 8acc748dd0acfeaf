import { describe, expect, it } from 'vitest';
import { buildBitwardenJson } from '../../../export/bitwarden';
import type { NoteRecord } from '../../../notes/noteRecord';
import { readBody } from '../../../vault/bodies';
import { buildZip } from '../../zipTesting';
import { base64url, BW_ENCRYPTED, BW_NO_ITEMS, BW_NOT_JSON, BW_ZIP_WITHOUT_DATA, readBitwarden } from './bitwarden';

const record = (over: Partial<NoteRecord>): NoteRecord => ({
  id: crypto.randomUUID(), title: 'Item', body: '{}', tags: [], createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-02T00:00:00.000Z',
  dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, folderId: null, ...over,
});

const fileOf = (content: string | Uint8Array, name = 'vault.json') => new File([content as BlobPart], name);
const read = (content: string | Uint8Array, name?: string) => readBitwarden(fileOf(content, name), () => {});

async function p256Key(): Promise<string> {
  const pair = await crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, true, ['sign', 'verify']);
  return base64url(new Uint8Array(await crypto.subtle.exportKey('pkcs8', pair.privateKey)));
}

const withoutFieldIds = (body: string) => {
  const out = readBody(body);
  for (const holder of ['login', 'card', 'identity', 'ssh', 'wifi', 'persona']) {
    const value = out[holder] as { fields?: { id?: string }[] } | undefined;
    value?.fields?.forEach((field) => delete field.id);
  }
  return out;
};

describe('Bitwarden reader', () => {
  it('gives back everything the own vault export wrote, with folders as folders', async () => {
    const key = await p256Key();
    const passkey = {
      v: 1, credentialId: base64url(new Uint8Array(16).fill(7)), rpId: 'example.com', userHandle: 'dXNlcg', userName: 'ann', displayName: 'Ann',
      key, prfSecret: base64url(new Uint8Array(32).fill(1)), created: '2025-05-05T10:00:00.000Z',
    };
    const folders = [{ id: 'fa', name: 'Work', parentId: null, order: 0 }, { id: 'fb', name: 'Servers', parentId: 'fa', order: 0 }];
    const items = [
      record({
        type: 'login', title: 'Mail', tags: ['mail', 'daily'], starred: 1, pinProtected: 1, folderId: 'fb', createdAt: '2024-03-01T08:00:00.000Z', updatedAt: '2025-02-01T09:30:00.000Z',
        body: JSON.stringify({
          url: 'https://mail.example.com', username: 'ann', password: 's3cret', totp: 'otpauth://totp/Mail?secret=JBSWY3DPEHPK3PXP', notes: 'line one\nline two', passkeys: [passkey],
          login: { fields: [
            { id: 'a', label: 'Recovery', value: 'r-code', type: 'hidden' }, { id: 'b', label: 'Renewal', value: '2026-04-01', type: 'date' },
            { id: 'c', label: 'Seats', value: '4', type: 'number' }, { id: 'd', label: 'Shared', value: 'yes', type: 'yesno' },
          ], extraUrls: ['https://webmail.example.com'] },
        }),
      }),
      record({ type: 'card', title: 'Visa', body: JSON.stringify({ cardholderName: 'Ann Lee', cardNumber: '4111111111111111', expMonth: '04', expYear: '2029', cvv: '123', billingZip: '10115' }) }),
      record({
        type: 'identity', title: 'Me', body: JSON.stringify({
          title: 'Dr', firstName: 'Ann', middleName: 'B', lastName: 'Lee', suffix: 'Jr.', birthDate: '1990-02-03', jobTitle: 'Pilot', username: 'alee', company: 'Air',
          ssn: '123', passportNumber: 'P1', licenseNumber: 'L1', email: 'ann@example.com', phone: '+49 1', address1: 'Main 1', address2: 'Floor 2', address3: '',
          city: 'Berlin', state: 'BE', postalCode: '10115', country: 'DE',
        }),
      }),
      record({ type: 'ssh-key', title: 'Server key', folderId: 'fa', body: JSON.stringify({ label: 'deploy', host: 'git.example.com', privateKey: '-----BEGIN-----', publicKey: 'ssh-ed25519 AAA', passphrase: 'pp' }) }),
      record({ type: 'wifi', title: 'Home', tags: ['house'], body: JSON.stringify({ ssid: 'Attic', password: 'wpw', security: 'WPA3', hidden: true, wifi: { fields: [{ id: 'r', label: 'Router', value: 'Fritz', type: 'text' }] } }) }),
      record({
        type: 'persona', title: 'Shopping me', body: JSON.stringify({
          firstName: 'Nora', lastName: 'Alias', displayName: 'nora_a', gender: 'f', birthDate: '1995-01-01', pin: '4321', language: 'de', favoriteColor: 'green',
          hobby: 'chess', bio: 'hi', occupation: 'Baker', email: 'n@example.com', street: 'Side 2', city: 'Köln',
        }),
      }),
    ];
    const parsed = await read(buildBitwardenJson(items, folders));

    expect(parsed.notes.map((item) => [item.type, item.title])).toEqual(items.map((item) => [item.type, item.title]));
    const [login, card, identity, ssh, wifi, persona] = parsed.notes;
    expect(parsed.folders?.map((folder) => folder.name)).toEqual(['Work', 'Servers']);
    expect(login!.folderPath).toEqual(['Work', 'Servers']);
    expect(ssh!.folderPath).toEqual(['Work']);
    expect(parsed.folders?.find((folder) => folder.id === login!.folderId)?.name).toBe('Servers');
    expect(login!.tags).toEqual(['mail', 'daily']);
    expect(wifi!.tags).toEqual(['house']);
    expect([login!.createdAt, login!.updatedAt, login!.starred, login!.pinProtected]).toEqual(['2024-03-01T08:00:00.000Z', '2025-02-01T09:30:00.000Z', 1, 1]);
    const loginBody = withoutFieldIds(login!.body);
    expect(loginBody).toMatchObject({ url: 'https://mail.example.com', username: 'ann', password: 's3cret', totp: 'otpauth://totp/Mail?secret=JBSWY3DPEHPK3PXP', notes: 'line one\nline two' });
    expect(loginBody.passkeys).toEqual([passkey]);
    expect(loginBody.login).toEqual({
      fields: [
        { label: 'Recovery', value: 'r-code', type: 'hidden' }, { label: 'Renewal', value: '2026-04-01', type: 'date' },
        { label: 'Seats', value: '4', type: 'text' }, { label: 'Shared', value: 'yes', type: 'text' },
      ],
      extraUrls: ['https://webmail.example.com'],
    });
    expect(readBody(card!.body)).toMatchObject({ cardholderName: 'Ann Lee', cardNumber: '4111111111111111', expMonth: '04', expYear: '2029', cvv: '123', billingZip: '10115' });
    expect(readBody(identity!.body)).toMatchObject({ ...readBody(items[2]!.body) });
    expect(readBody(ssh!.body)).toMatchObject(readBody(items[3]!.body));
    expect(withoutFieldIds(wifi!.body)).toEqual({ ssid: 'Attic', password: 'wpw', security: 'WPA3', hidden: true, wifi: { fields: [{ label: 'Router', value: 'Fritz', type: 'text' }] } });
    expect(readBody(persona!.body)).toMatchObject(readBody(items[5]!.body));
    expect(parsed.transforms).toContain('Kept 1 passkey on its login.');
    expect(parsed.warnings).toEqual([]);
    // No folder name leaks into tags, and no own field is left among the custom fields.
    expect(parsed.notes.flatMap((item) => item.tags)).not.toContain('Work');
    expect(parsed.notes.map((item) => item.body).join('')).not.toContain('Tessellarium');
  });

  it('turns folders into tags for other exports and reads passkey ids written as a UUID or as b64.', async () => {
    const key = await p256Key();
    const credential = (credentialId: string, over: Record<string, unknown> = {}) => ({
      credentialId, keyType: 'public-key', keyAlgorithm: 'ECDSA', keyCurve: 'P-256', keyValue: key, rpId: 'Example.COM', userHandle: 'dXNlcg==', userName: 'ann',
      userDisplayName: 'Ann', counter: '0', discoverable: 'true', creationDate: '2025-01-01T00:00:00.000Z', ...over,
    });
    const file = {
      encrypted: false,
      folders: [{ id: 'f1', name: 'Private/Banks' }],
      items: [
        {
          id: 'x', type: 1, name: 'Bank', folderId: 'f1', favorite: false, reprompt: 0, notes: 'a\r\nb', login: {
            uris: [{ uri: ' https://login.example.com ' }, { uri: 'https://login.example.com' }], username: 'ann', password: 'p',
            fido2Credentials: [
              credential('00112233-4455-6677-8899-aabbccddeeff'),
              credential('b64.AAEC+/8='),
              credential('00112233-4455-6677-8899-aabbccddeeff'),
              credential('b64.AQID', { keyCurve: 'P-384' }),
              credential('b64.BAUG', { rpId: 'other.org' }),
            ],
          },
        },
        { id: 'o', type: 1, name: 'Team', organizationId: 'org', login: { password: 'x' } },
        { id: 'n', type: 2, name: 'Memo', notes: 'Body', fields: [{ name: 'Code', value: '42', type: 0 }, { name: 'Link', value: null, type: 3 }] },
        { id: 'u', type: 9, name: 'Odd' },
      ],
    };
    const parsed = await read(JSON.stringify(file));
    const bank = parsed.notes[0]!;
    expect(bank.tags).toEqual(['Private', 'Banks']);
    expect(parsed.folders).toBeUndefined();
    const body = readBody(bank.body) as { url: string; notes: string; passkeys: { credentialId: string; rpId: string; userHandle: string; prfSecret: string }[] };
    expect(body.url).toBe('https://login.example.com');
    expect(body.notes).toBe('a\nb');
    expect(body.passkeys.map((passkey) => passkey.credentialId)).toEqual(['ABEiM0RVZneImaq7zN3u_w', 'AAEC-_8', 'BAUG']);
    expect(body.passkeys[0]!.rpId).toBe('example.com');
    expect(body.passkeys[0]!.userHandle).toBe('dXNlcg');
    expect(body.passkeys[0]!.prfSecret).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(parsed.notes[1]).toMatchObject({ type: 'note', title: 'Memo', body: 'Body\n\nCode: 42' });
    expect(parsed.notes).toHaveLength(2);
    expect(parsed.warnings).toEqual([
      'The login "Bank" holds a passkey for other.org, which is not one of its websites. It came in with the login; delete it there if you do not know it.',
      'Skipped item "Odd" with unknown type 9.',
      'Skipped 1 organization vault item (only personal vault items are imported).',
      'Left out 1 passkey the Vault cannot hold: the key is not P-256, or a value is longer than WebAuthn permits. Add a new passkey on that site.',
    ]);
    expect(parsed.transforms).toEqual(expect.arrayContaining(['Imported 1 login as a vault item.', 'Imported 1 secure note.', 'Preserved 1 custom field in the notes section.', 'Kept 3 passkeys on their logins.']));
    // Secrets stay out of every text the preview shows.
    expect([...parsed.transforms, ...parsed.warnings].join(' ')).not.toMatch(/\bp\b|42|Body/);
  });

  it('reads a zip with attachments into file links, and keeps unmatched folders as notes', async () => {
    const data = JSON.stringify({
      items: [
        { id: 'id-1', type: 1, name: 'Mail', login: { username: 'a', password: 'b' } },
        { id: 'id-2', type: 2, name: 'Tax: 2024?', notes: 'see file' },
        { id: 'id-3', type: 2, name: 'Twin' },
        { id: 'id-4', type: 2, name: 'Twin' },
      ],
    });
    const zip = buildZip([
      { name: 'data.json', data },
      { name: 'id-1/recovery.txt', data: 'codes' },
      { name: 'Tax_ 2024_/return.pdf', data: '%PDF' },
      { name: 'Twin/shared.txt', data: 'x' },
    ]);
    const parsed = await read(zip, 'export.zip');
    const [mail, tax] = parsed.notes;
    expect(readBody(mail!.body).files).toEqual(['[recovery.txt](bitwardenfile:1)']);
    expect(tax!.body).toBe('see file\n\n[return.pdf](bitwardenfile:2)');
    expect(parsed.notes.at(-1)).toMatchObject({ title: 'Twin', body: '[shared.txt](bitwardenfile:3)' });
    expect([...parsed.blobs!.values()].map((blob) => [blob.name, new TextDecoder().decode(blob.data), blob.file])).toEqual([
      ['recovery.txt', 'codes', true], ['return.pdf', '%PDF', true], ['shared.txt', 'x', true],
    ]);
    expect(parsed.warnings).toContain('1 attachment could not be matched to one item, because no item or several items have its folder name. It is in a note named after its folder.');
  });

  it.each([
    ['text that is not JSON', fileOf('{ nope'), BW_NOT_JSON],
    ['an encrypted export', fileOf('{"encrypted": true, "items": []}'), BW_ENCRYPTED],
    ['JSON without items', fileOf('{"folders": []}'), BW_NO_ITEMS],
    ['an export with no personal item', fileOf('{"items": [{"type": 1, "organizationId": "o"}]}'), BW_NO_ITEMS],
    ['a zip without data.json at the top', fileOf(buildZip([{ name: 'inner/data.json', data: '{}' }]), 'a.zip'), BW_ZIP_WITHOUT_DATA],
  ])('refuses %s', async (_case, file, message) => {
    await expect(readBitwarden(file, () => {})).rejects.toThrow(message);
  });
});
