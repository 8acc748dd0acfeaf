// @vitest-environment node
/// <reference types="node" />
import { createPublicKey, diffieHellman, generateKeyPairSync, hkdfSync, randomBytes } from 'node:crypto';
import sodium from 'libsodium-wrappers-sumo';
import { beforeAll, describe, expect, it } from 'vitest';
import { writeRegister } from '../itemStyles/registers';
import { defaultSettings } from '../settings/userSettings';
import { noteFolder, openUnsignedRow, parseNoteItem, signedOnly, signedTokens } from './extensionInbox';
import { deriveSender, inboxKeyPair, sealEntry, senderRecordBytes } from './pairingFormats';

const ACCOUNT = 'a'.repeat(64);
const ROW = '6e1b8a4e-2f9d-4c55-9a8e-0a1b2c3d4e5f';
const inbox = inboxKeyPair(new Uint8Array(64).fill(3));
const older = inboxKeyPair(new Uint8Array(64).fill(4));

beforeAll(async () => {
  await sodium.ready;
});

// Sealed the way a sender does, with Node's X25519 and HKDF and libsodium's XChaCha20-Poly1305.
function seal(to: Uint8Array, kind: string, rowId: string, item: unknown, version = 1): Uint8Array {
  const { publicKey, privateKey } = generateKeyPairSync('x25519');
  const ephemeral = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
  const peer = createPublicKey({ key: Buffer.concat([Buffer.from('302a300506032b656e032100', 'hex'), Buffer.from(to)]), format: 'der', type: 'spki' });
  const key = Buffer.from(hkdfSync('sha256', diffieHellman({ privateKey, publicKey: peer }), Buffer.concat([ephemeral, Buffer.from(to)]), 'tessellarium-inbox-box-v1', 32));
  const json = Buffer.from(JSON.stringify(item));
  const plain = Buffer.concat([json, Buffer.alloc(4096 - (json.length % 4096), 0x20)]);
  const aad = Buffer.concat([Buffer.from(`tessellarium-inbox-v${version}:${ACCOUNT}:${kind}:${rowId}:`), ephemeral]);
  const nonce = randomBytes(24);
  return Buffer.concat([Buffer.from([version]), ephemeral, nonce, sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(plain, aad, null, nonce, key)]);
}

const note = { v: 1, id: ROW, title: 'From the terminal', markdown: '# Report\n\nAll green.' };

describe('opening unsigned rows', () => {
  it('opens with the inbox key of any epoch it holds, and tells which key opened it', () => {
    expect(openUnsignedRow(seal(inbox.publicKey, 'note', ROW, note), [inbox], ACCOUNT, 'note', ROW)?.json).toEqual(note);
    const byOlder = openUnsignedRow(seal(older.publicKey, 'note', ROW, note), [inbox, older], ACCOUNT, 'note', ROW);
    expect(byOlder?.json).toEqual(note);
    expect(byOlder?.key).toBe(older);
  });

  it.each([
    ['another kind', 'clip', ROW, ACCOUNT],
    ['another row', 'note', '00000000-0000-4000-8000-000000000000', ACCOUNT],
    ['another account', 'note', ROW, 'b'.repeat(64)],
  ])('refuses a row moved to %s', (_name, kind, rowId, account) => {
    const sealed = seal(inbox.publicKey, 'note', ROW, note);
    expect(openUnsignedRow(sealed, [inbox], account, kind, rowId)).toBeNull();
  });

  it('refuses a short, a flipped and a foreign row', () => {
    const sealed = seal(inbox.publicKey, 'note', ROW, note);
    expect(openUnsignedRow(sealed.subarray(0, 72), [inbox], ACCOUNT, 'note', ROW)).toBeNull();
    const flipped = Uint8Array.from(sealed);
    flipped[100]! ^= 1;
    expect(openUnsignedRow(flipped, [inbox], ACCOUNT, 'note', ROW)).toBeNull();
    expect(openUnsignedRow(seal(older.publicKey, 'note', ROW, note), [inbox], ACCOUNT, 'note', ROW)).toBeNull();
  });
});

describe('note items', () => {
  it.each([
    ['a plain note', note, true],
    ['tags cleaned and deduplicated', { ...note, tags: ['Plan', 'plan'] }, true],
    ['another version', { ...note, v: 2 }, false],
    ['another row id', { ...note, id: '00000000-0000-4000-8000-000000000000' }, false],
    ['a blank body', { ...note, markdown: ' \n ' }, false],
    ['a body over 716,800 bytes', { ...note, markdown: 'é'.repeat(358_401) }, false],
    ['a title of 201 code points', { ...note, title: '😀'.repeat(201) }, false],
    ['21 tags', { ...note, tags: Array.from({ length: 21 }, (_, i) => `t${i}`) }, false],
    ['a folder without a source', { ...note, folder: 'f1' }, false],
    ['an unknown source', { ...note, from: 'phone' }, false],
    ['a new folder from a quick note', { ...note, from: 'quick', newFolder: { name: 'Inbox' } }, false],
  ])('%s', (_name, value, valid) => {
    expect(parseNoteItem(value, ROW, 'browser') !== null).toBe(valid);
  });

  it('puts command-line and unsourced notes into the Agent folder, made once; a browser note into its new folder', () => {
    const item = parseNoteItem(note, ROW, 'cli')!;
    const first = noteFolder(item, 'cli', defaultSettings());
    expect(first.settings.agentFolder).toBe(first.folderId);
    expect(first.settings.folders.find((folder) => folder.id === first.folderId)?.name).toBe('Agent');
    expect(noteFolder(item, 'cli', first.settings)).toEqual({ folderId: first.folderId, settings: first.settings });

    const clipped = parseNoteItem({ ...note, from: 'browser', newFolder: { name: ' Reading\u0007 ', parentId: 'gone' } }, ROW, 'browser')!;
    const placed = noteFolder(clipped, 'browser', first.settings);
    const made = placed.settings.folders.find((folder) => folder.id === placed.folderId)!;
    expect([made.name, made.parentId]).toEqual(['Reading', null]);
    expect(noteFolder(clipped, 'browser', placed.settings).folderId).toBe(placed.folderId);
  });
});

describe('senders', () => {
  it('knows the tokens that sign and whether the inbox takes signed rows only', () => {
    const contentKey = new Uint8Array(32).fill(5);
    const token = '0f1e2d3c-4b5a-4968-8776-655443322110';
    const sender = deriveSender(new Uint8Array(32).fill(6));
    let keys = writeRegister({}, `s:${sender.keyId}`, sealEntry(contentKey, `s:${sender.keyId}`, senderRecordBytes({ client: 'browser', tokenId: token, publicKey: sender.publicKey })));
    expect([...signedTokens(keys, contentKey)]).toEqual([token]);
    expect(signedOnly(keys, contentKey)).toBe(false);
    keys = writeRegister(keys, 'c:inbox', sealEntry(contentKey, 'c:inbox', Uint8Array.of(1)));
    expect(signedOnly(keys, contentKey)).toBe(true);
    expect(signedOnly(keys, new Uint8Array(32)), 'an entry another key sealed counts for nothing').toBe(false);
  });
});
