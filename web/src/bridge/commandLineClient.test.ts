// @vitest-environment node
/// <reference types="node" />
// The command-line client builds its rows on its own (Node's crypto only): the app must open them,
// and the client must read the codes the app makes.
import sodium from 'libsodium-wrappers-sumo';
import { beforeAll, describe, expect, it } from 'vitest';
// @ts-expect-error the client is plain JavaScript without type declarations
import { hchacha20, readCode, sealRow } from '../../../tools/zq-client/src/cloud.mjs';
import { openUnsignedRow, parseNoteItem } from './extensionInbox';
import { encodePairingCode, inboxKeyPair } from './pairingFormats';

type Cloud = {
  hchacha20: (key: Buffer, nonce: Buffer) => Buffer;
  readCode: (text: string) => { secret: Buffer; inboxPublicKey: Buffer } | null;
  sealRow: (inbox: Uint8Array, account: string, kind: string, rowId: string, item: unknown) => Buffer;
};
const client = { hchacha20, readCode, sealRow } as Cloud;

beforeAll(async () => {
  await sodium.ready;
});

describe('the command-line client and the app', () => {
  it("derives XChaCha20's subkey as libsodium does", () => {
    for (const fill of [0, 7, 255]) {
      const key = Buffer.alloc(32, fill);
      const nonce = Buffer.from(Array.from({ length: 16 }, (_, i) => (i * 17 + fill) & 255));
      expect(client.hchacha20(key, nonce)).toEqual(Buffer.from(sodium.crypto_core_hchacha20(nonce, key, null)));
    }
  });

  it("reads the app's command-line code and seals a note the app opens", () => {
    const inbox = inboxKeyPair(new Uint8Array(64).fill(8));
    const secret = new Uint8Array(16).fill(2);
    const code = client.readCode(encodePairingCode({ version: 1, secret, inboxPublicKey: inbox.publicKey }));
    expect(code?.secret).toEqual(Buffer.from(secret));
    const account = 'c'.repeat(64);
    const rowId = '6e1b8a4e-2f9d-4c55-9a8e-0a1b2c3d4e5f';
    const item = { v: 1, id: rowId, title: 'Nightly', markdown: '# Nightly\n\nAll green. ✓' };
    const opened = openUnsignedRow(client.sealRow(code!.inboxPublicKey, account, 'note', rowId, item), [inbox], account, 'note', rowId);
    expect(opened?.json).toEqual(item);
    expect(parseNoteItem(opened?.json, rowId, 'cli')).not.toBeNull();
  });
});
