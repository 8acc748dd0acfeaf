// Reading a workspace back from the user's own storage: one read-only store over either transport
// (the native restore session or the page's own signed requests), the rules that turn a storage's
// answers into objects or errors, the retries, and the search for the account a phrase opens.
import { bytesToBase64, hexToBytes } from '../crypto/encoding';
import { HEX32_KEY, UUID_SHAPE } from '../crypto/shapes';
import { parseMultistatus } from '../ownStorage/multistatus';
import { isNonce, parseObjectName } from '../ownStorage/ownStorageNames';
import { isGone, type StorageKind } from '../ownStorage/ownStorageKind';
import type { ObjectCall, RestoreOpCall, StorageReply } from '../ownStorage/records';
import { parseListing } from '../ownStorage/s3Backend';
import { openVersionListWithKey } from '../ownStorage/ownStorageVersionList';

export const READ_ATTEMPTS = 3;
export const MOST_PAGES = 100;
export const OTHER_ACCOUNT_LISTS = 3;
const LONGEST_CODE = 40;

/** A failed read: a transport's error word, or what a storage answered that the read did not expect. */
export class RestoreReadError extends Error {
  readonly code: string;
  readonly status: number | undefined;
  constructor(code: string, status?: number, cause?: unknown) {
    super(code, cause === undefined ? undefined : { cause });
    this.name = 'RestoreReadError';
    this.code = code;
    this.status = status;
  }
}

export type RestoreReason = 'device' | 'not-empty' | 'no-list' | 'stopped' | 'refused' | 'storage';

export class RestoreError extends Error {
  readonly reason: RestoreReason;
  readonly code: string | undefined;
  constructor(reason: RestoreReason, code?: string, cause?: unknown) {
    super(code === undefined ? reason : `${reason}: ${code}`, cause === undefined ? undefined : { cause });
    this.name = 'RestoreError';
    this.reason = reason;
    this.code = code;
  }
}

/** What a store sends through: one read, answered as the storage's reply; a transport failure rejects. */
export interface RestoreTransport {
  send(op: RestoreOpCall): Promise<StorageReply>;
}

export type ListRef = { nonce: string; modified: string | null };

const ok = (reply: StorageReply) => reply.status >= 200 && reply.status <= 299;
const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

/** A transport failure keeps its error word when it is one. */
function transportError(error: unknown): RestoreReadError {
  if (error instanceof RestoreReadError) return error;
  const code = error !== null && typeof error === 'object' ? (error as { code?: unknown }).code : undefined;
  const word = typeof code === 'string' && code.length >= 1 && code.length <= LONGEST_CODE ? code : 'failed';
  return new RestoreReadError(word, undefined, error);
}

const replyError = (reply: StorageReply) => new RestoreReadError(reply.s3Code ?? `HTTP ${reply.status}`, reply.status);

function checkAccount(account: string): void {
  if (typeof account !== 'string' || !HEX32_KEY.test(account)) throw new RestoreReadError('bad-account');
}

function checkNonce(nonce: string): void {
  if (!isNonce(nonce)) throw new RestoreReadError('bad-name');
}

function checkUuid(id: string): void {
  if (typeof id !== 'string' || !UUID_SHAPE.test(id)) throw new RestoreReadError('bad-name');
}

/** Newest first by time, lists without a time last, equal times by nonce. */
export function orderLists(lists: readonly ListRef[]): ListRef[] {
  const time = (list: ListRef) => (list.modified === null ? Number.NaN : Date.parse(list.modified));
  return [...lists].sort((a, b) => {
    const ta = time(a);
    const tb = time(b);
    if (Number.isNaN(ta) !== Number.isNaN(tb)) return Number.isNaN(ta) ? 1 : -1;
    if (!Number.isNaN(ta) && ta !== tb) return tb - ta;
    return a.nonce < b.nonce ? -1 : a.nonce > b.nonce ? 1 : 0;
  });
}

export function restoreStore(transport: RestoreTransport, kind: StorageKind) {
  async function send(op: RestoreOpCall): Promise<StorageReply> {
    try {
      return await transport.send(op);
    } catch (error) {
      throw transportError(error);
    }
  }

  async function get(op: RestoreOpCall): Promise<Uint8Array | null> {
    const reply = await send(op);
    if (reply.status === 200) return reply.body;
    if (isGone(kind, reply) || (reply.status === 404 && reply.s3Code === null)) return null;
    throw replyError(reply);
  }

  const getObject = async (account: string, object: ObjectCall) => {
    checkAccount(account);
    checkNonce(object.nonce);
    if (object.kind === 'note' || object.kind === 'history') checkUuid(object.id);
    return get({ kind: 'get', account, object });
  };

  async function listAccounts(): Promise<string[]> {
    const found = new Set<string>();
    let continuation: string | undefined;
    for (let page = 1; ; page++) {
      if (page > MOST_PAGES) throw new RestoreReadError('bad-answer');
      const reply = await send(continuation === undefined ? { kind: 'top' } : { kind: 'top', continuation });
      if (!ok(reply)) throw replyError(reply);
      let parsed: unknown;
      try {
        parsed = JSON.parse(text(reply.body));
      } catch {
        throw new RestoreReadError('bad-answer', reply.status);
      }
      const { accounts, next } = (parsed ?? {}) as { accounts?: unknown; next?: unknown };
      if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed) || !Array.isArray(accounts)) throw new RestoreReadError('bad-answer', reply.status);
      if (next !== null && (typeof next !== 'string' || next === '')) throw new RestoreReadError('bad-answer', reply.status);
      for (const account of accounts) if (typeof account === 'string' && HEX32_KEY.test(account)) found.add(account);
      if (next === null) break;
      if (next === continuation) throw new RestoreReadError('bad-answer', reply.status);
      continuation = next;
    }
    return [...found].sort();
  }

  async function listListsDav(account: string): Promise<ListRef[]> {
    const reply = await send({ kind: 'lists', account });
    if (reply.status === 404) throw new RestoreReadError('no-folder', 404);
    if (!ok(reply)) throw replyError(reply);
    if (reply.status !== 207) throw new RestoreReadError('bad-answer', reply.status);
    const entries = parseMultistatus(text(reply.body));
    const suffix = `/${account}/i/`;
    const folder = entries?.find((entry) => entry.folder && entry.path.endsWith(suffix));
    if (entries === null || entries === undefined || folder === undefined) throw new RestoreReadError('bad-answer', reply.status);
    const lists: ListRef[] = [];
    for (const entry of entries) {
      if (entry.folder || !entry.path.startsWith(folder.path)) continue;
      const name = entry.path.slice(folder.path.length);
      if (isNonce(name)) lists.push({ nonce: name, modified: entry.modified });
    }
    return lists;
  }

  async function listListsS3(account: string): Promise<ListRef[]> {
    const prefix = `${account}/`;
    const lists: ListRef[] = [];
    const seen = new Set<string>();
    let continuation: string | undefined;
    for (let page = 1; ; page++) {
      if (page > MOST_PAGES) throw new RestoreReadError('bad-answer');
      const reply = await send(continuation === undefined ? { kind: 'lists', account } : { kind: 'lists', account, continuation });
      if (!ok(reply)) throw replyError(reply);
      const listing = parseListing(text(reply.body));
      if (listing === null) throw new RestoreReadError('bad-answer', reply.status);
      for (const key of listing.keys) {
        if (!key.key.startsWith(prefix)) continue;
        const object = parseObjectName(key.key.slice(prefix.length));
        if (object?.kind !== 'list') continue;
        const modified = key.lastModified === null || Number.isNaN(Date.parse(key.lastModified)) ? null : new Date(Date.parse(key.lastModified)).toISOString();
        lists.push({ nonce: object.nonce, modified });
      }
      if (!listing.truncated) break;
      const token = listing.token;
      if (token === null || token === '' || seen.has(token)) throw new RestoreReadError('bad-answer', reply.status);
      seen.add(token);
      continuation = token;
    }
    return lists;
  }

  return {
    kind,
    listAccounts,
    async listLists(account: string): Promise<ListRef[]> {
      checkAccount(account);
      return orderLists(kind === 'webdav' ? await listListsDav(account) : await listListsS3(account));
    },
    getList: (account: string, nonce: string) => getObject(account, { kind: 'list', nonce }),
    getNote: (account: string, id: string, nonce: string) => getObject(account, { kind: 'note', id, nonce }),
    getSettings: (account: string, nonce: string) => getObject(account, { kind: 'settings', nonce }),
    async getFile(account: string, uuid: string): Promise<Uint8Array | null> {
      checkAccount(account);
      checkUuid(uuid);
      return get({ kind: 'get', account, uuid });
    },
  };
}

export type RestoreStore = ReturnType<typeof restoreStore>;

const FINAL_S3_CODES = new Set(['SignatureDoesNotMatch', 'InvalidAccessKeyId', 'AccessDenied']);
const FINAL_WORDS = new Set(['no-session', 'time-up', 'no-folder', 'bad-account', 'bad-name', 'wrong-kind', 'bad-request', 'bad-answer', 'refused-address', 'certificate', 'too-large']);

/** A read failure that trying again cannot mend, as the restore's error; null when another try may help. */
export function finalError(error: RestoreReadError): RestoreError | null {
  const final = FINAL_S3_CODES.has(error.code) || error.status === 401 || error.status === 403 || FINAL_WORDS.has(error.code);
  if (!final) return null;
  const refused = error.status === 401 || error.code === 'SignatureDoesNotMatch';
  return new RestoreError(refused ? 'refused' : 'storage', error.code, error);
}

/** Runs a read up to three times while it fails as a read; a final failure ends at once. */
export async function withTries<T>(read: () => Promise<T>, attempts = READ_ATTEMPTS): Promise<T> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await read();
    } catch (error) {
      if (!(error instanceof RestoreReadError)) throw error;
      const final = finalError(error);
      if (final !== null) throw final;
      if (attempt >= attempts) throw new RestoreError('storage', error.code, error);
    }
  }
}

/** The base64 form of a list's hex nonce, as the list was sealed with it. */
export const listNonceB64 = (nonceHex: string) => bytesToBase64(hexToBytes(nonceHex));

export type Probe = 'yes' | 'no' | 'no-folder';
export type FoundAccount = { account: string } | { none: 'no-folder' | 'no-account' };

/** Whether one of the account's newest `limit` lists (all when null) opens under the phrase's sync key. */
export async function probeAccount(store: RestoreStore, account: string, syncKey: Uint8Array, limit: number | null): Promise<Probe> {
  let lists: ListRef[];
  try {
    lists = await withTries(() => store.listLists(account));
  } catch (error) {
    if (error instanceof RestoreError && error.code === 'no-folder') return 'no-folder';
    throw error;
  }
  if (lists.length === 0 && store.kind === 's3') return 'no-folder';
  for (const list of limit === null ? lists : lists.slice(0, limit)) {
    const bytes = await withTries(() => store.getList(account, list.nonce));
    if (bytes === null) continue;
    try {
      openVersionListWithKey(bytes, listNonceB64(list.nonce), account, syncKey);
      return 'yes';
    } catch {
      // a list of another phrase or a damaged one: the next may open
    }
  }
  return 'no';
}

/** The account this phrase opens: the typed one, the phrase's own, then the newest lists of every other. */
export async function findAccount(store: RestoreStore, phraseAccount: string, syncKey: Uint8Array, typed: string | null, stopped: () => boolean = () => false): Promise<FoundAccount> {
  const checkStop = () => {
    if (stopped()) throw new RestoreError('stopped');
  };
  if (typed !== null) {
    const probe = await probeAccount(store, typed, syncKey, null);
    return probe === 'yes' ? { account: typed } : { none: probe === 'no-folder' ? 'no-folder' : 'no-account' };
  }
  if ((await probeAccount(store, phraseAccount, syncKey, null)) === 'yes') return { account: phraseAccount };
  checkStop();
  const others = (await withTries(() => store.listAccounts())).filter((account) => account !== phraseAccount);
  for (const account of others) {
    checkStop();
    if ((await probeAccount(store, account, syncKey, OTHER_ACCOUNT_LISTS)) === 'yes') return { account };
  }
  return { none: 'no-account' };
}
