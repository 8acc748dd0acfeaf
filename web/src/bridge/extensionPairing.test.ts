// @vitest-environment node
/// <reference types="node" />
import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { phraseToSeed } from '../crypto/phrase';
import { mergeRegisters, writeRegister, type RegisterMap } from '../itemStyles/registers';
import {
  ExtensionError,
  makePairingCode,
  removeBrowser,
  removeBrowserAnyway,
  removeComputer,
  withoutSenderOf,
  type ExtensionService,
  type ExtensionToken,
  type PairingAccount,
  type PairingRequest,
} from './extensionPairing';
import {
  deriveSender,
  inboxKeyPair,
  openEntry,
  readPairingCode,
  sealEntry,
  senderRecordBytes,
  xorHalves,
} from './pairingFormats';

const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const CONTENT_KEY = new Uint8Array(32).fill(0x21);
const TAG = 'ab'.repeat(16);

function token(extra: Partial<ExtensionToken> = {}): ExtensionToken {
  return {
    id: crypto.randomUUID(), client: 'browser', label: 'Firefox', version: 1, clips: true, logins: false, keyTag: null,
    createdAt: '2026-01-01T00:00:00Z', lastUsedAt: null, lastClipAt: null, ...extra,
  };
}

/** The service and the synced settings as other devices see them. */
function world(options: { keyTag?: string | null; tokens?: ExtensionToken[]; remote?: RegisterMap; failPush?: boolean; failCreate?: string } = {}) {
  const calls: Record<string, unknown>[] = [];
  const removed: string[] = [];
  const service: ExtensionService = {
    list: async () => ({ tokens: options.tokens ?? [], keyTag: options.keyTag ?? null }),
    remove: async (id) => void removed.push(`remove ${id}`),
    removeAnyway: async (id) => void removed.push(`anyway ${id}`),
    pair: async (body) => {
      calls.push(body);
      if (body.action === 'create' && options.failCreate) throw new ExtensionError(options.failCreate);
    },
  };
  const state = { local: {} as RegisterMap, remote: options.remote ?? ({} as RegisterMap), pushes: 0 };
  const account: PairingAccount = {
    service,
    pubkey: 'a'.repeat(64),
    phrase: PHRASE,
    contentKey: CONTENT_KEY,
    keys: {
      readKeys: async () => state.local,
      saveKeys: async (change) => void (state.local = change(state.local)),
      pushKeys: async () => {
        state.pushes += 1;
        if (options.failPush) return false;
        state.remote = mergeRegisters(state.remote, state.local);
        state.local = state.remote;
        return true;
      },
      settingsBehind: () => false,
    },
  };
  return { account, calls, removed, state };
}

const opened = (keys: RegisterMap, name: string) => (keys[name]?.v ? openEntry(CONTENT_KEY, name, keys[name]!.v!) : null);
const sha256Hex = (bytes: Uint8Array) => createHash('sha256').update(bytes).digest('hex');
const browserLogins: PairingRequest = { client: 'browser', clips: true, logins: true, signed: false };

describe('making a pairing code', () => {
  it('registers a command-line code: clips on, no logins, the secret only as its hash', async () => {
    const { account, calls } = world();
    const code = await makePairingCode(account, { client: 'cli', clips: false, logins: true, signed: false });
    const parts = readPairingCode(code)!;
    expect(parts.version).toBe(1);
    expect(parts.kext).toBeUndefined();
    expect(parts.inboxPublicKey).toEqual(inboxKeyPair(phraseToSeed(PHRASE)).publicKey);
    expect(calls).toEqual([{ action: 'create', secretHash: sha256Hex(parts.secret), tokenId: expect.any(String), clips: true, logins: false, client: 'cli' }]);
  });

  it('makes the first logins key, syncs its entries, and hands the service the half that rebuilds it with the code', async () => {
    const { account, calls, state } = world();
    const parts = readPairingCode(await makePairingCode(account, browserLogins))!;
    const create = calls.at(-1)!;
    const tag = create.keyTag as string;
    const p = opened(state.remote, `p:${tag}`);
    expect(p).not.toBeNull();
    expect(opened(state.remote, `k:${create.tokenId as string}`)).toEqual(parts.kext);
    expect(xorHalves(parts.kext!, Buffer.from(create.ksrv as string, 'base64'))).toEqual(p);
    expect(create).toMatchObject({ action: 'create', logins: true, clips: true, secretHash: sha256Hex(parts.secret) });
    expect(create.client).toBeUndefined();
  });

  it("reuses the account's logins key when this device holds it", async () => {
    const p = new Uint8Array(32).fill(7);
    const remote = writeRegister({}, `p:${TAG}`, sealEntry(CONTENT_KEY, `p:${TAG}`, p));
    const { account, calls, state } = world({ keyTag: TAG, tokens: [token({ logins: true, keyTag: TAG })], remote });
    const parts = readPairingCode(await makePairingCode(account, browserLogins))!;
    const create = calls.at(-1)!;
    expect(create.keyTag).toBe(TAG);
    expect(xorHalves(parts.kext!, Buffer.from(create.ksrv as string, 'base64'))).toEqual(p);
    expect(Object.keys(state.remote).filter((name) => name.startsWith('p:'))).toEqual([`p:${TAG}`]);
  });

  it('fails with key_elsewhere when another device holds the key a browser already uses', async () => {
    const { account, calls } = world({ keyTag: TAG, tokens: [token({ logins: true, keyTag: TAG })] });
    await expect(makePairingCode(account, browserLogins)).rejects.toMatchObject({ code: 'key_elsewhere' });
    expect(calls).toEqual([]);
  });

  it('drops an orphaned key that no browser uses and starts a new one', async () => {
    const { account, calls } = world({ keyTag: TAG, tokens: [token()] });
    await makePairingCode(account, browserLogins);
    expect(calls[0]).toEqual({ action: 'rekey', oldTag: TAG, newTag: null });
    expect(calls[1]).toMatchObject({ action: 'create', logins: true });
    expect(calls[1]!.keyTag).not.toBe(TAG);
  });

  it('shows no code whose keys did not reach the service', async () => {
    const { account, calls } = world({ failPush: true });
    await expect(makePairingCode(account, browserLogins)).rejects.toMatchObject({ code: 'not_saved' });
    await expect(makePairingCode(account, { client: 'cli', clips: true, logins: false, signed: true })).rejects.toMatchObject({ code: 'not_saved' });
    expect(calls).toEqual([]);
  });

  it('signs: the sender of a version 2 code is stored under its key id, and removed again when the code fails', async () => {
    const { account, calls, state } = world();
    const parts = readPairingCode(await makePairingCode(account, { client: 'cli', clips: true, logins: false, signed: true }))!;
    expect(parts.version).toBe(2);
    const sender = deriveSender(parts.senderSeed!);
    const record = opened(state.remote, `s:${sender.keyId}`);
    expect(record).toEqual(senderRecordBytes({ client: 'cli', tokenId: calls[0]!.tokenId as string, publicKey: sender.publicKey }));
    expect(Buffer.from(calls[0]!.kem as string, 'base64')).toHaveLength(1184);

    const failing = world({ failCreate: 'too_many_codes' });
    await expect(makePairingCode(failing.account, { client: 'browser', clips: true, logins: false, signed: true })).rejects.toMatchObject({ code: 'too_many_codes' });
    const senders = Object.entries(failing.state.local).filter(([name]) => name.startsWith('s:'));
    expect(senders).toHaveLength(1);
    expect(senders[0]![1].v).toBeNull();
  });
});

describe('removing paired clients', () => {
  const [kept, gone] = [crypto.randomUUID(), crypto.randomUUID()];
  const senderOf = (tokenId: string, seed: number) => {
    const sender = deriveSender(new Uint8Array(32).fill(seed));
    return { name: `s:${sender.keyId}`, value: sealEntry(CONTENT_KEY, `s:${sender.keyId}`, senderRecordBytes({ client: 'browser', tokenId, publicKey: sender.publicKey })) };
  };
  const keysWithSenders = () => {
    let keys: RegisterMap = {};
    for (const { name, value } of [senderOf(kept, 1), senderOf(gone, 2), senderOf(gone, 3)]) keys = writeRegister(keys, name, value);
    return keys;
  };

  it("withoutSenderOf clears the token's senders only", () => {
    const keys = keysWithSenders();
    const after = withoutSenderOf(keys, CONTENT_KEY, gone);
    expect(after[senderOf(kept, 1).name]!.v).not.toBeNull();
    expect([after[senderOf(gone, 2).name]!.v, after[senderOf(gone, 3).name]!.v]).toEqual([null, null]);
    expect(withoutSenderOf(keys, new Uint8Array(32), gone), 'entries another key sealed stay').toEqual(keys);
  });

  it.each([
    ['rows still wait', (): Promise<number> => Promise.resolve(2), 'waiting', []],
    ['the inbox pass fails', (): Promise<number> => Promise.reject(new Error('inbox_read')), 'waiting', []],
    ['nothing waits', (): Promise<number> => Promise.resolve(0), 'removed', [`remove ${gone}`]],
  ] as const)('a browser when %s', async (_name, adopt, outcome, removals) => {
    const { account, removed, state } = world();
    state.local = keysWithSenders();
    expect(await removeBrowser(account, gone, adopt)).toBe(outcome);
    expect(removed).toEqual(removals);
    const cleared = state.local[senderOf(gone, 2).name]!.v === null;
    expect(cleared).toBe(outcome === 'removed');
  });

  it('"Remove anyway" and a computer go at once, without an inbox pass', async () => {
    const { account, removed, state } = world();
    state.local = keysWithSenders();
    await removeBrowserAnyway(account, gone);
    await removeComputer(account, kept);
    expect(removed).toEqual([`anyway ${gone}`, `remove ${kept}`]);
    expect(Object.values(state.local).every((register) => register.v === null)).toBe(true);
  });
});
