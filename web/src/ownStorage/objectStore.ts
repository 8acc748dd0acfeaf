// The sealed note bodies, history entries, settings and lists kept in the user's own storage,
// for either kind of storage. Objects are write-once: a name carries its content's nonce.
import { BlobError } from '../blobs/types';
import { appStorageEnvironment, type StorageEnvironment } from './environment';
import { parseMultistatus, type DavEntry } from './multistatus';
import { transportFailure } from './ownStorageAnswers';
import { belongsTo, folderPrefix, parseObjectName } from './ownStorageNames';
import type { FolderCall, KindCall, ObjectCall, OpCall, StorageReply, StorageTransport } from './records';
import { MOST_LIST_PAGES, S3_PAGE_KEYS, parseCommonPrefixes, parseListing } from './s3Backend';

export type StorageKind = 's3' | 'webdav';

export interface StoredObject {
  /** The name after "<account>/". */
  name: string;
  object: ObjectCall;
  size: number;
  modified: string | null;
}

/** Removals that run at once when emptying an S3 bucket. */
export const REMOVE_WORKERS = 4;
const FAMILIES: KindCall['kind'][] = ['notes', 'history', 'settings', 'lists'];

const ok = (reply: StorageReply) => reply.status >= 200 && reply.status <= 299;
const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);
const byName = (a: { name: string }, b: { name: string }) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);

export function objectStore(transport: StorageTransport, account: string, kind: StorageKind, env: StorageEnvironment = appStorageEnvironment) {
  const s3 = kind === 's3';
  const send = async (op: OpCall, body?: Uint8Array): Promise<StorageReply> => {
    try {
      return await transport.send(op, body);
    } catch (error) {
      throw transportFailure(error);
    }
  };
  // Listings never throw for storage trouble: a failed send reads as no answer.
  const trySend = (op: OpCall) => send(op).catch(() => null);
  const replyError = (reply: StorageReply) =>
    new BlobError(
      reply.status === 413 || (s3 && reply.s3Code === 'EntityTooLarge') ? 'too_large' : 'transient',
      (s3 ? reply.s3Code : null) ?? `HTTP ${reply.status}`,
      reply.status,
      { status: reply.status, s3Code: reply.s3Code },
    );
  const missing = (reply: StorageReply) => reply.status === 404 && (!s3 || reply.s3Code === 'NoSuchKey');
  const refOf = (object: ObjectCall) => (object.kind === 'note' || object.kind === 'history' ? object.id : object.kind);
  const logged = async <T>(object: ObjectCall, work: () => Promise<T>): Promise<T> => {
    try {
      return await work();
    } catch (error) {
      if (error instanceof BlobError) {
        const cause = error.cause as { s3Code?: string | null } | undefined;
        env.recordFault({ status: error.status, code: error.status === undefined ? error.message : (cause?.s3Code ?? undefined), ref: refOf(object) });
      }
      throw error;
    }
  };
  const guard = () => env.guardNetwork();
  const accountExists = async () => (await trySend({ kind: 'propfind', depth: 0 }))?.status === 207;

  // The account's collection, the family, then the shard: each made, or found already there.
  async function makeFolders(object: ObjectCall): Promise<void> {
    const family: FolderCall =
      object.kind === 'note' ? { kind: 'notes' } : object.kind === 'history' ? { kind: 'history' } : object.kind === 'settings' ? { kind: 'settings' } : { kind: 'lists' };
    const steps: (FolderCall | undefined)[] = [undefined, family];
    if (object.kind === 'note' || object.kind === 'history') steps.push({ kind: family.kind as 'notes' | 'history', shard: object.id.slice(0, 2) });
    for (const folder of steps) {
      const made = await send(folder ? { kind: 'mkcol', folder } : { kind: 'mkcol' });
      if (made.status === 201 || made.status === 405) continue;
      const found = await send(folder ? { kind: 'propfind', depth: 0, folder } : { kind: 'propfind', depth: 0 });
      if (found.status !== 207) throw replyError(made);
    }
  }

  async function davEntries(folder: FolderCall): Promise<{ entries: DavEntry[]; base: string } | null> {
    const reply = await trySend({ kind: 'propfind', depth: 1, folder });
    if (reply === null) return null;
    if (reply.status === 404) return (await accountExists()) ? { entries: [], base: '' } : null;
    if (reply.status !== 207) return null;
    const entries = parseMultistatus(text(reply.body));
    if (entries === null) return null;
    const wanted = `/${folderPrefix(account, folder).replace(/\/+$/, '')}`;
    const here = entries.find((entry) => entry.folder && entry.path.replace(/\/+$/, '').endsWith(wanted));
    if (here === undefined) return null;
    return { entries, base: `${here.path.replace(/\/+$/, '')}/` };
  }

  // S3 pages of one listing; `visit` sees each page. Null when the listing cannot be trusted.
  async function s3Pages(first: OpCall & { kind: 'list' }, visit: (body: string) => void): Promise<boolean> {
    let token: string | null = null;
    for (let page = 0; page < MOST_LIST_PAGES; page += 1) {
      const reply = await trySend(token === null ? first : { ...first, continuation: token });
      if (reply === null || !ok(reply)) return false;
      const body = text(reply.body);
      const listing = parseListing(body);
      if (listing === null) return false;
      visit(body);
      if (!listing.truncated) return true;
      if (listing.token === null || listing.token === token) return false;
      token = listing.token;
    }
    return false;
  }

  return {
    /** "created", or "exists" when an object of this name (and so this content) is stored. */
    async put(object: ObjectCall, bytes: Uint8Array): Promise<'created' | 'exists'> {
      if (env.demo()) return 'created';
      guard();
      return logged(object, async () => {
        let reply = await send({ kind: 'put', object, cond: 'create' }, bytes);
        if (!s3 && (reply.status === 409 || reply.status === 404)) {
          await makeFolders(object);
          reply = await send({ kind: 'put', object, cond: 'create' }, bytes);
        }
        if (reply.status === 412) return 'exists';
        if (!ok(reply)) throw replyError(reply);
        return 'created';
      });
    },

    /** The object's bytes, or null when it is missing. */
    async get(object: ObjectCall): Promise<Uint8Array | null> {
      if (env.demo()) return null;
      guard();
      return logged(object, async () => {
        const reply = await send({ kind: 'get', object });
        if (missing(reply)) return null;
        if (reply.status !== 200) throw replyError(reply);
        return reply.body;
      });
    },

    /** {size}, or null when the object is missing. */
    async head(object: ObjectCall): Promise<{ size: number } | null> {
      if (env.demo()) return null;
      guard();
      return logged(object, async () => {
        const reply = await send({ kind: 'head', object });
        if (reply.status === 404) return null;
        if (!ok(reply)) throw replyError(reply);
        const length = reply.headers['content-length']?.trim();
        if (length === undefined || !/^[0-9]+$/.test(length)) throw new BlobError('transient', 'missing content-length', reply.status);
        return { size: Number(length) };
      });
    },

    /** Removes the object; a missing one counts as removed. */
    async remove(object: ObjectCall): Promise<void> {
      if (env.demo()) return;
      guard();
      await logged(object, async () => {
        const reply = await send({ kind: 'delete', object });
        if (!ok(reply) && !missing(reply)) throw replyError(reply);
      });
    },

    /** One folder's objects sorted by name; null for a whole family or a listing that cannot be trusted. */
    async list(folder: FolderCall): Promise<StoredObject[] | null> {
      if (env.demo()) return null;
      guard();
      if ((folder.kind === 'notes' || folder.kind === 'history') && (folder as { shard?: string }).shard === undefined) return null;
      let prefix: string;
      try {
        prefix = folderPrefix(account, folder);
      } catch {
        return null;
      }
      const found: StoredObject[] = [];
      const keep = (name: string, size: number, modified: string | null) => {
        const object = parseObjectName(name);
        if (object !== null && belongsTo(object, folder)) found.push({ name, object, size, modified });
      };
      if (s3) {
        const complete = await s3Pages({ kind: 'list', folder, maxKeys: S3_PAGE_KEYS }, (body) => {
          for (const entry of parseListing(body)?.keys ?? []) {
            if (entry.key.startsWith(prefix)) keep(entry.key.slice(account.length + 1), entry.size, entry.lastModified);
          }
        });
        return complete ? found.sort(byName) : null;
      }
      const listed = await davEntries(folder);
      if (listed === null) return null;
      const inside = prefix.slice(account.length + 1);
      for (const entry of listed.entries) {
        if (entry.folder || !entry.path.startsWith(listed.base)) continue;
        const rest = entry.path.slice(listed.base.length);
        if (rest !== '' && !rest.includes('/')) keep(inside + rest, entry.size, entry.modified);
      }
      return found.sort(byName);
    },

    /** The shards present for notes or history, sorted; null when the listing cannot be trusted. */
    async listShards(family: 'notes' | 'history'): Promise<string[] | null> {
      if (env.demo()) return null;
      guard();
      const prefix = folderPrefix(account, { kind: family });
      const shards = new Set<string>();
      if (s3) {
        const complete = await s3Pages({ kind: 'list', folder: { kind: family }, maxKeys: S3_PAGE_KEYS }, (body) => {
          for (const common of parseCommonPrefixes(body)) {
            if (!common.startsWith(prefix)) continue;
            const rest = common.slice(prefix.length).replace(/\/$/, '');
            if (/^[0-9a-f]{2}$/.test(rest)) shards.add(rest);
          }
        });
        return complete ? [...shards].sort() : null;
      }
      const listed = await davEntries({ kind: family });
      if (listed === null) return null;
      for (const entry of listed.entries) {
        if (!entry.folder || !entry.path.startsWith(listed.base)) continue;
        const rest = entry.path.slice(listed.base.length).replace(/\/$/, '');
        if (/^[0-9a-f]{2}$/.test(rest)) shards.add(rest);
      }
      return [...shards].sort();
    },

    /** Removes every note, history, settings and list object of the account; {left}, or null when stopped or untrusted. */
    async removeAll(shouldStop: () => boolean): Promise<{ left: number } | null> {
      if (env.demo()) return null;
      guard();
      if (!s3) {
        let allDone = true;
        for (const family of FAMILIES) {
          if (shouldStop()) return null;
          const reply = await trySend({ kind: 'deleteFolder', folder: { kind: family } });
          // A multi-status answer to a delete means part of the folder stayed.
          const done = reply !== null && ((ok(reply) && reply.status !== 207) || (reply.status === 404 && (await accountExists())));
          if (!done) allDone = false;
        }
        return allDone ? { left: 0 } : null;
      }
      let left = 0;
      let token: string | null = null;
      let emptyPages = 0;
      for (;;) {
        if (shouldStop()) return null;
        const op: OpCall = token === null ? { kind: 'list', everything: true, maxKeys: S3_PAGE_KEYS } : { kind: 'list', everything: true, continuation: token, maxKeys: S3_PAGE_KEYS };
        const reply = await trySend(op);
        if (reply === null || !ok(reply)) return null;
        const listing = parseListing(text(reply.body));
        if (listing === null) return null;
        const objects = listing.keys
          .filter((entry) => entry.key.startsWith(`${account}/`))
          .map((entry) => parseObjectName(entry.key.slice(account.length + 1)))
          .filter((object): object is ObjectCall => object !== null);
        emptyPages = listing.keys.length === 0 ? emptyPages + 1 : 0;
        let next = 0;
        const worker = async () => {
          while (next < objects.length) {
            const object = objects[next++];
            if (shouldStop()) {
              left += 1;
              continue;
            }
            const removed = await trySend({ kind: 'delete', object });
            if (removed === null || !(ok(removed) || missing(removed))) left += 1;
          }
        };
        await Promise.all(Array.from({ length: REMOVE_WORKERS }, worker));
        if (!listing.truncated) break;
        if (listing.token === null || emptyPages >= MOST_LIST_PAGES) return null;
        token = listing.token;
      }
      return shouldStop() ? null : { left };
    },
  };
}

export type ObjectStore = ReturnType<typeof objectStore>;
