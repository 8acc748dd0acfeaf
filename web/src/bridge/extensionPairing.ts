// Pairing browser extensions and command-line clients with the account: the tokens on the sync
// service, the codes that register them and the extension keys they depend on, and their removal.

import type { SupabaseClient } from '@supabase/supabase-js';
import { bytesToBase64, bytesToHex, equalBytes } from '../crypto/encoding';
import { phraseToSeed } from '../crypto/phrase';
import { randomBytes } from '../crypto/random';
import { callFunction, callProcedure } from '../devices/serviceCalls';
import { writeRegister, type RegisterMap } from '../itemStyles/registers';
import { sha256 } from '@noble/hashes/sha2.js';
import {
  accountKem,
  deriveSender,
  encodePairingCode,
  inboxKeyPair,
  kextEntry,
  loginsKeyEntry,
  newLoginsKey,
  openEntry,
  readSenderRecord,
  sealEntry,
  senderEntry,
  senderRecordBytes,
  splitLoginsKey,
  type LoginsKey,
  type PairingCodeParts,
} from './pairingFormats';

/** Codes of the service ("too_many_codes", "too_many_extensions", "key_conflict", "not_found", "unreachable", ...) and of the app ("demo", "not_saved", "key_elsewhere"). */
export class ExtensionError extends Error {
  constructor(readonly code: string) {
    super(`extension: ${code}`);
    this.name = 'ExtensionError';
  }
}

export type ExtensionClient = 'browser' | 'cli';

export interface ExtensionToken {
  id: string;
  client: ExtensionClient;
  label: string;
  version: number;
  clips: boolean;
  logins: boolean;
  keyTag: string | null;
  createdAt: string;
  lastUsedAt: string | null;
  lastClipAt: string | null;
}

export interface TokenState {
  tokens: ExtensionToken[];
  keyTag: string | null;
}

export interface ExtensionService {
  list(): Promise<TokenState>;
  remove(tokenId: string): Promise<void>;
  removeAnyway(tokenId: string): Promise<void>;
  pair(body: Record<string, unknown>): Promise<void>;
}

type Row = Record<string, unknown>;
const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);

function tokenOf(row: Row): ExtensionToken | null {
  const id = text(row.id);
  const client = row.client === 'cli' || row.client === 'browser' ? row.client : null;
  const createdAt = text(row.created_at);
  if (!id || !client || !createdAt) return null;
  return {
    id,
    client,
    label: text(row.label) ?? '',
    version: typeof row.version === 'number' ? row.version : 1,
    clips: row.clips === true,
    logins: row.logins === true,
    keyTag: text(row.key_tag),
    createdAt,
    lastUsedAt: text(row.last_used_at),
    lastClipAt: text(row.last_clip_at),
  };
}

/** The account's calls through the sync client; every failure is an `ExtensionError`. */
export function extensionService(client: SupabaseClient, pubkey: string): ExtensionService {
  return {
    async list() {
      const tokens = await client
        .from('extension_tokens')
        .select('id, client, label, version, clips, logins, key_tag, created_at, last_used_at, last_clip_at')
        .eq('user_pubkey', pubkey)
        .order('created_at', { ascending: true });
      const account = await client.from('extension_accounts').select('key_tag').eq('user_pubkey', pubkey);
      if (tokens.error || account.error) throw new ExtensionError('list_failed');
      return {
        tokens: ((tokens.data ?? []) as Row[]).map(tokenOf).filter((token): token is ExtensionToken => token !== null),
        keyTag: text(((account.data ?? []) as Row[])[0]?.key_tag),
      };
    },
    async remove(tokenId) {
      const { error } = await client.from('extension_tokens').delete().eq('user_pubkey', pubkey).eq('id', tokenId);
      if (error) throw new ExtensionError('remove_failed');
    },
    async removeAnyway(tokenId) {
      const { error } = await callProcedure(client, 'extension_remove_anyway', { p_id: tokenId });
      if (error) throw new ExtensionError('remove_failed');
    },
    async pair(body) {
      const answer = await callFunction(client, 'extension-pair', body);
      if (answer.code !== null) throw new ExtensionError(answer.sent ? answer.code : 'unreachable');
    },
  };
}

/** The synced `extensionKeys` of the account as this device holds them. */
export interface ExtensionKeyStore {
  /** The current register map, with what the last pull brought. */
  readKeys(): Promise<RegisterMap>;
  /** Writes a changed map into the local settings. */
  saveKeys(change: (keys: RegisterMap) => RegisterMap): Promise<void>;
  /** Pushes the settings and pulls the service's copy; false when that did not complete. */
  pushKeys(): Promise<boolean>;
  /** True when the synced settings lag behind the current key epoch. */
  settingsBehind(): boolean;
}

export interface PairingAccount {
  service: ExtensionService;
  pubkey: string;
  phrase: string;
  contentKey: Uint8Array;
  keys: ExtensionKeyStore;
  /** Forgets the extension sync's cached token state, so the next pass reads the new token. */
  resetSync?: () => void;
}

export interface PairingRequest {
  clips: boolean;
  logins: boolean;
  client: ExtensionClient;
  signed: boolean;
}

function readable(keys: RegisterMap, contentKey: Uint8Array, name: string, expected: Uint8Array): boolean {
  const value = keys[name]?.v;
  if (!value) return false;
  const opened = openEntry(contentKey, name, value);
  return opened !== null && equalBytes(opened, expected);
}

async function localLoginsKey(account: PairingAccount, tag: string): Promise<Uint8Array | null> {
  const value = (await account.keys.readKeys())[loginsKeyEntry(tag)]?.v;
  return value ? openEntry(account.contentKey, loginsKeyEntry(tag), value) : null;
}

async function store(account: PairingAccount, name: string, plain: Uint8Array | null): Promise<void> {
  const sealed = plain === null ? null : sealEntry(account.contentKey, name, plain);
  await account.keys.saveKeys((keys) => writeRegister(keys, name, sealed));
}

/** Makes a one-time code and registers its token; the code is returned only once every key it depends on is synced. */
export async function makePairingCode(account: PairingAccount, request: PairingRequest): Promise<string> {
  const browserLogins = request.client === 'browser' && request.logins;
  if ((browserLogins || request.signed) && account.keys.settingsBehind()) await account.keys.pushKeys();

  const tokenId = crypto.randomUUID();
  const saved: { name: string; plain: Uint8Array }[] = [];
  let signedParts: Pick<PairingCodeParts, 'kemHash' | 'senderSeed'> = {};
  let kem: string | undefined;
  let senderName: string | null = null;
  if (request.signed) {
    const senderSeed = randomBytes(32);
    const sender = deriveSender(senderSeed);
    const kemPair = accountKem(account.contentKey);
    senderName = senderEntry(sender.keyId);
    const record = senderRecordBytes({ client: request.client, tokenId, publicKey: sender.publicKey });
    await store(account, senderName, record);
    saved.push({ name: senderName, plain: record });
    signedParts = { kemHash: kemPair.kemHash, senderSeed };
    kem = bytesToBase64(kemPair.publicKey);
    kemPair.secretKey.fill(0);
    sender.signingKey.fill(0);
  }

  try {
    const secret = randomBytes(16);
    const seed = phraseToSeed(account.phrase);
    const inbox = inboxKeyPair(seed);
    seed.fill(0);
    inbox.secretKey.fill(0);
    const parts: PairingCodeParts = { version: request.signed ? 2 : 1, secret, inboxPublicKey: inbox.publicKey, ...signedParts };
    const register = { secretHash: bytesToHex(sha256(secret)), tokenId, ...(kem ? { kem } : {}) };
    const allSaved = async () => {
      if (!(await account.keys.pushKeys())) return false;
      const keys = await account.keys.readKeys();
      return saved.every(({ name, plain }) => readable(keys, account.contentKey, name, plain));
    };

    if (!browserLogins) {
      if (request.signed && !(await allSaved())) throw new ExtensionError('not_saved');
      const cli = request.client === 'cli';
      await account.service.pair({ action: 'create', ...register, clips: cli ? true : request.clips, logins: false, ...(cli ? { client: 'cli' } : {}) });
      account.resetSync?.();
      return encodePairingCode(parts);
    }

    const state = await account.service.list();
    let key: LoginsKey | null = null;
    if (state.keyTag) {
      let p = await localLoginsKey(account, state.keyTag);
      if (!p) {
        await account.keys.pushKeys();
        p = await localLoginsKey(account, state.keyTag);
      }
      if (p) key = { p, tag: state.keyTag };
      else if (state.tokens.some((token) => token.logins)) throw new ExtensionError('key_elsewhere');
      else await account.service.pair({ action: 'rekey', oldTag: state.keyTag, newTag: null });
    }
    if (!key) {
      key = newLoginsKey();
      await store(account, loginsKeyEntry(key.tag), key.p);
    }
    saved.push({ name: loginsKeyEntry(key.tag), plain: key.p });
    const { kext, ksrv } = splitLoginsKey(key.p);
    await store(account, kextEntry(tokenId), kext);
    saved.push({ name: kextEntry(tokenId), plain: kext });
    if (!(await allSaved())) throw new ExtensionError('not_saved');
    await account.service.pair({ action: 'create', ...register, clips: request.clips, logins: true, ksrv: bytesToBase64(ksrv), keyTag: key.tag });
    account.resetSync?.();
    return encodePairingCode({ ...parts, kext });
  } catch (error) {
    if (senderName) await store(account, senderName, null).catch(() => undefined);
    throw error;
  }
}

/** Clears every "s:" entry whose sender belongs to the token; entries that do not open are left alone. */
export function withoutSenderOf(keys: RegisterMap, contentKey: Uint8Array, tokenId: string, now: number = Date.now()): RegisterMap {
  let out = keys;
  for (const [name, register] of Object.entries(keys)) {
    if (!name.startsWith('s:') || register.v === null) continue;
    const plain = openEntry(contentKey, name, register.v);
    const record = plain ? readSenderRecord(plain) : null;
    if (record?.tokenId === tokenId) out = writeRegister(out, name, null, now);
  }
  return out;
}

async function forgetToken(account: Pick<PairingAccount, 'keys' | 'contentKey' | 'resetSync'>, tokenId: string): Promise<void> {
  await account.keys.saveKeys((keys) => withoutSenderOf(keys, account.contentKey, tokenId));
  account.resetSync?.();
}

export type BrowserRemoval = 'removed' | 'waiting';

/**
 * Removes a connected browser once an inbox pass has taken in everything it sent; "waiting" when a
 * row still waits (from any sender) or the pass failed, so the pane can offer "Remove anyway".
 */
export async function removeBrowser(
  account: Pick<PairingAccount, 'service' | 'keys' | 'contentKey' | 'resetSync'>,
  tokenId: string,
  adoptInboxNow: () => Promise<number>,
): Promise<BrowserRemoval> {
  let waiting: number;
  try {
    waiting = await adoptInboxNow();
  } catch {
    return 'waiting';
  }
  if (waiting > 0) return 'waiting';
  await account.service.remove(tokenId);
  await forgetToken(account, tokenId);
  return 'removed';
}

export async function removeBrowserAnyway(account: Pick<PairingAccount, 'service' | 'keys' | 'contentKey' | 'resetSync'>, tokenId: string): Promise<void> {
  await account.service.removeAnyway(tokenId);
  await forgetToken(account, tokenId);
}

/** A command-line computer sends notes only, which land in the Agent folder: it goes at once. */
export async function removeComputer(account: Pick<PairingAccount, 'service' | 'keys' | 'contentKey' | 'resetSync'>, tokenId: string): Promise<void> {
  await account.service.remove(tokenId);
  await forgetToken(account, tokenId);
}
