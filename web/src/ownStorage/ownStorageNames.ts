// Names of the role-named objects in the user's own storage, below "<account>/", and the reader
// that turns a stored name back into its object.
import { LOWER_UUID } from './ownStorageAnswers';
import type { FolderCall, ObjectCall } from './records';

const NONCE = /^[0-9a-f]{48}$/;
const SHARD = /^[0-9a-f]{2}$/;

export const isNonce = (text: unknown): text is string => typeof text === 'string' && NONCE.test(text);
export const shardOf = (id: string): string => id.slice(0, 2);
const isId = (text: unknown): text is string => typeof text === 'string' && LOWER_UUID.test(text);

const badName = () => new Error('bad-name');

/** The full name "<account>/…" of an object; throws "bad-name" for a bad id, nonce or kind. */
export function objectName(account: string, object: ObjectCall): string {
  if (!isNonce(object.nonce)) throw badName();
  switch (object.kind) {
    case 'note':
    case 'history':
      if (!isId(object.id)) throw badName();
      return `${account}/${object.kind === 'note' ? 'n' : 'h'}/${shardOf(object.id)}/${object.id}.${object.nonce}`;
    case 'settings':
      return `${account}/s/${object.nonce}`;
    case 'list':
      return `${account}/i/${object.nonce}`;
    default:
      throw badName();
  }
}

const FAMILY_LETTER = { notes: 'n', history: 'h', settings: 's', lists: 'i' } as const;

/** The prefix of a family, or of one shard of notes or history; throws "bad-name". */
export function folderPrefix(account: string, folder: FolderCall): string {
  const letter = Object.hasOwn(FAMILY_LETTER, folder.kind) ? FAMILY_LETTER[folder.kind] : undefined;
  if (letter === undefined) throw badName();
  const shard = (folder as { shard?: unknown }).shard;
  if (shard === undefined) return `${account}/${letter}/`;
  if (folder.kind !== 'notes' && folder.kind !== 'history') throw badName();
  if (typeof shard !== 'string' || !SHARD.test(shard)) throw badName();
  return `${account}/${letter}/${shard}/`;
}

/** The object a name after "<account>/" stands for, or null. */
export function parseObjectName(name: string): ObjectCall | null {
  const parts = name.split('/');
  if (parts.length === 3) {
    const [letter, shard, file = ''] = parts;
    if (letter !== 'n' && letter !== 'h') return null;
    const pieces = file.split('.');
    if (pieces.length !== 2) return null;
    const [id, nonce] = pieces;
    if (!isId(id) || !isNonce(nonce) || shard !== shardOf(id)) return null;
    return { kind: letter === 'n' ? 'note' : 'history', id, nonce };
  }
  if (parts.length === 2) {
    const [letter, nonce] = parts;
    if (!isNonce(nonce)) return null;
    if (letter === 's') return { kind: 'settings', nonce };
    if (letter === 'i') return { kind: 'list', nonce };
  }
  return null;
}

/** Whether a parsed object lives in `folder`. */
export function belongsTo(object: ObjectCall, folder: FolderCall): boolean {
  switch (folder.kind) {
    case 'notes':
      return object.kind === 'note' && shardOf(object.id) === folder.shard;
    case 'history':
      return object.kind === 'history' && shardOf(object.id) === folder.shard;
    case 'settings':
      return object.kind === 'settings';
    case 'lists':
      return object.kind === 'list';
  }
}
