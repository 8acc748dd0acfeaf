// A storage in memory that answers restore reads as S3 or WebDAV would, filled with objects sealed
// by the app's own modules: accounts, version lists, notes, settings and files.
import { base64ToBytes, bytesToBase64, bytesToHex } from '../crypto/encoding';
import { encryptNote, type NoteContent } from '../crypto/sealedNote';
import { encryptBlob, encryptJson } from '../crypto/seal';
import { objectName } from '../ownStorage/ownStorageNames';
import type { RestoreOpCall, StorageReply } from '../ownStorage/records';
import { listingXml, reply } from '../ownStorage/testing';
import { sealVersionList, type ListEntry, type VersionListPayload } from '../ownStorage/ownStorageVersionList';
import type { RestoreTransport } from './restoreStore';

type Answer = StorageReply | Error | undefined;

export function memoryStorage(kind: 's3' | 'webdav' = 's3') {
  const objects = new Map<string, { bytes: Uint8Array; modified: string }>();
  const sent: RestoreOpCall[] = [];
  /** Answers that replace the storage's own for matching reads, used once each when `once`. */
  const overrides: { match: (op: RestoreOpCall) => boolean; answer: (op: RestoreOpCall) => Answer; once?: boolean }[] = [];

  const missing = () => (kind === 's3' ? reply(404, { s3Code: 'NoSuchKey' }) : reply(404));
  const accounts = () => [...new Set([...objects.keys()].map((name) => name.split('/')[0] ?? ''))].sort();

  function answer(op: RestoreOpCall): StorageReply {
    if (op.kind === 'top') return reply(200, { body: JSON.stringify({ accounts: accounts(), next: null }) });
    if (op.kind === 'lists') {
      const prefix = `${op.account}/i/`;
      const lists = [...objects].filter(([name]) => name.startsWith(prefix));
      if (kind === 's3') return reply(200, { body: listingXml(lists.map(([key, value]) => ({ key, modified: value.modified }))) });
      if (!accounts().includes(op.account)) return reply(404);
      const entry = (href: string, folder: boolean, modified?: string) =>
        `<d:response><d:href>/dav/${href}</d:href><d:propstat><d:prop><d:resourcetype>${folder ? '<d:collection/>' : ''}</d:resourcetype>${modified ? `<d:getlastmodified>${new Date(modified).toUTCString()}</d:getlastmodified>` : ''}</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>`;
      const body = `<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">${entry(prefix, true)}${lists.map(([name, value]) => entry(name, false, value.modified)).join('')}</d:multistatus>`;
      return reply(207, { body });
    }
    const name = op.uuid !== undefined ? `${op.account}/${op.uuid}` : objectName(op.account, op.object!);
    const found = objects.get(name);
    return found === undefined ? missing() : reply(200, { body: found.bytes });
  }

  const transport: RestoreTransport = {
    async send(op) {
      sent.push(op);
      const index = overrides.findIndex((entry) => entry.match(op));
      if (index >= 0) {
        const override = overrides[index]!;
        if (override.once) overrides.splice(index, 1);
        const result = override.answer(op);
        if (result instanceof Error) throw result;
        if (result !== undefined) return result;
      }
      return answer(op);
    },
  };

  let clock = Date.parse('2026-01-01T00:00:00Z');
  const put = (name: string, bytes: Uint8Array, modified?: string) => {
    clock += 60_000;
    objects.set(name, { bytes, modified: modified ?? new Date(clock).toISOString() });
  };

  return {
    kind,
    transport,
    objects,
    sent,
    overrides,
    put,
    /** Seals a version list for `account` under `key`; answers its base64 nonce. */
    putList(account: string, key: Uint8Array, list: Partial<VersionListPayload> & { notes: ListEntry[] }, modified?: string): string {
      const payload: VersionListPayload = { kind: 'index', v: 1, deviceId: 'device-a', writtenAt: modified ?? new Date(clock + 60_000).toISOString(), settings: null, keyRing: [], ...list };
      const sealed = sealVersionList(payload, key, account);
      put(objectName(account, { kind: 'list', nonce: bytesToHex(base64ToBytes(sealed.nonce)) }), sealed.bytes, modified);
      return sealed.nonce;
    },
    /** Seals a note as the sync code writes it (bound to its id and time, or to `boundTo`); answers its list entry. */
    putNote(account: string, key: Uint8Array, id: string, note: Partial<NoteContent>, options: { at?: string; epoch?: number; bind?: false; boundTo?: string } = {}): ListEntry {
      const at = options.at ?? '2026-01-02T10:00:00.000Z';
      const content = { title: '', body: '', tags: [], ...note } as NoteContent;
      const sealed = encryptNote(content, key, options.bind === false ? undefined : { id: options.boundTo ?? id, kind: 'note', at });
      put(objectName(account, { kind: 'note', id, nonce: bytesToHex(sealed.nonce) }), sealed.ciphertext);
      return { id, nonce: bytesToBase64(sealed.nonce), keyEpoch: options.epoch ?? 1, changedAt: at };
    },
    putSettings(account: string, key: Uint8Array, settings: unknown, epoch = 1): { nonce: string; epoch: number } {
      const sealed = encryptJson(settings, key);
      put(objectName(account, { kind: 'settings', nonce: bytesToHex(sealed.nonce) }), sealed.ciphertext);
      return { nonce: bytesToBase64(sealed.nonce), epoch };
    },
    putFile(account: string, uuid: string, key: Uint8Array, plain: Uint8Array): void {
      put(`${account}/${uuid}`, encryptBlob(plain, key));
    },
  };
}

export type MemoryStorage = ReturnType<typeof memoryStorage>;
