import { decryptJson, encryptJson, type Sealed } from './seal';
import { utf8Bytes } from './encoding';
import { instantIso, parseInstant } from './instant';

/** Ties a ciphertext to the row that holds it, so a server cannot move or replay it unnoticed. */
export type NoteBind = { id: string; kind: string; at?: string };

export type NoteFlag = boolean | 0 | 1 | number;

/** The fields of a note that travel in its sealed plaintext. */
export type NoteContent = {
  title: string;
  body: string;
  tags: string[];
  trashed: NoteFlag;
  starred: NoteFlag;
  locked: NoteFlag;
  pinProtected: NoteFlag;
  type: string;
  trackers?: unknown;
  folderId?: string | null;
  archived?: NoteFlag | null;
  editedAt?: string | null;
};

export type OpenedNote = {
  title: string;
  body: string;
  tags: string[];
  trashed: boolean;
  starred: boolean;
  locked: boolean;
  pinProtected: boolean;
  type: string;
  folderId: string | null;
  trackers?: unknown;
  archived?: boolean;
  editedAt?: string;
  bind?: unknown;
};

/**
 * Every note row must carry its binding. There are no rows from before bindings existed, so an
 * unbound note ciphertext can only be one that was moved or replayed: the cut-off sits at the
 * earliest instant a row time can name, which no row time is earlier than.
 */
export const NOTE_BIND_REQUIRED_FROM: string | null = '0000-01-01T00:00:00.000Z';

function flag(value: unknown): boolean {
  return value === true || value === 1;
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/** Keys in a fixed order, so equal notes seal equal plaintexts. */
function plainNote(note: NoteContent, bind?: NoteBind): Record<string, unknown> {
  const plain: Record<string, unknown> = {
    title: note.title,
    body: note.body,
    tags: note.tags,
    trashed: flag(note.trashed),
    starred: flag(note.starred),
    locked: flag(note.locked),
    pinProtected: flag(note.pinProtected),
    type: note.type,
  };
  if (present(note.trackers)) plain.trackers = note.trackers;
  if (typeof note.folderId === 'string' && note.folderId !== '') plain.folderId = note.folderId;
  if (present(note.archived)) plain.archived = flag(note.archived);
  if (present(note.editedAt)) plain.editedAt = note.editedAt;
  if (bind) {
    const id = bind.id.toLowerCase();
    plain.bind = bind.at === undefined ? { id, kind: bind.kind } : { id, kind: bind.kind, at: bind.at };
  }
  return plain;
}

export function notePlaintext(note: NoteContent, bind?: NoteBind): Uint8Array {
  return utf8Bytes(JSON.stringify(plainNote(note, bind)));
}

export function encryptNote(note: NoteContent, key: Uint8Array, bind?: NoteBind): Sealed {
  return encryptJson(plainNote(note, bind), key);
}

const EDITED_AT = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d{1,9})?)?(Z|[+-]\d{2}:\d{2})$/;

function normalisedEditedAt(value: unknown): string | undefined {
  if (typeof value !== 'string' || !EDITED_AT.test(value)) return undefined;
  const instant = parseInstant(value);
  return instant === null ? undefined : instantIso(instant);
}

/** The `bind` value only when the plaintext has it as its own key. */
export function readBind(plaintext: unknown): unknown {
  if (typeof plaintext !== 'object' || plaintext === null) return undefined;
  return Object.prototype.hasOwnProperty.call(plaintext, 'bind') ? (plaintext as { bind: unknown }).bind : undefined;
}

/** Opens a sealed note and fills what an older or sparser writer left out. */
export function decryptNote(ciphertext: Uint8Array, nonce: Uint8Array, key: Uint8Array): OpenedNote {
  const plain = decryptJson(ciphertext, nonce, key);
  if (typeof plain !== 'object' || plain === null || Array.isArray(plain)) throw new Error('not a sealed note');
  const fields = plain as Record<string, unknown>;
  const own = (name: string) => (Object.prototype.hasOwnProperty.call(fields, name) ? fields[name] : undefined);
  const opened: OpenedNote = {
    title: typeof own('title') === 'string' ? (own('title') as string) : '',
    body: typeof own('body') === 'string' ? (own('body') as string) : '',
    tags: Array.isArray(own('tags')) ? (own('tags') as unknown[]).filter((tag): tag is string => typeof tag === 'string') : [],
    trashed: own('trashed') === true,
    starred: own('starred') === true,
    locked: own('locked') === true,
    pinProtected: own('pinProtected') === true,
    type: typeof own('type') === 'string' && own('type') !== '' ? (own('type') as string) : 'note',
    folderId: typeof own('folderId') === 'string' && own('folderId') !== '' ? (own('folderId') as string) : null,
  };
  if (present(own('trackers'))) opened.trackers = own('trackers');
  if (typeof own('archived') === 'boolean') opened.archived = own('archived') as boolean;
  const editedAt = normalisedEditedAt(own('editedAt'));
  if (editedAt !== undefined) opened.editedAt = editedAt;
  if (Object.prototype.hasOwnProperty.call(fields, 'bind')) opened.bind = fields.bind;
  return opened;
}

/**
 * A row time as a comparable text: zone spellings that servers use ("+00", " UTC", none) are
 * read as UTC, and a text that parses becomes its ISO instant; anything else stays as it was.
 */
export function bindStamp(text: string): string {
  const trimmed = text.trim();
  let candidate = trimmed;
  if (/\d{2}:\d{2}/.test(candidate)) {
    candidate = candidate.replace(/\s+utc$/i, 'Z').replace(/([+-]\d{2})$/, '$1:00');
    if (!/([Zz]|[+-]\d{2}:\d{2})$/.test(candidate)) candidate += 'Z';
  }
  const instant = parseInstant(candidate);
  return instant === null ? trimmed : instantIso(instant);
}

function sameInstant(left: string, right: string): boolean {
  return bindStamp(left) === bindStamp(right);
}

export type ExpectedRow = { id: string; kind: string; updatedAt?: string | null };
export type BindVerdict = 'ok' | 'moved' | 'legacy';

/**
 * "moved" means the ciphertext belongs to another row or an older write of this one. Without a
 * requiredFrom cut-off an unbound ciphertext passes as "legacy"; with one, only rows stamped
 * before it do.
 */
export function checkNoteBind(
  bind: unknown,
  expected: ExpectedRow,
  rowTime: string | null | undefined,
  requiredFrom: string | null = NOTE_BIND_REQUIRED_FROM,
): BindVerdict {
  if (bind === undefined || bind === null) {
    if (requiredFrom === null) return 'legacy';
    const row = typeof rowTime === 'string' ? parseInstant(bindStamp(rowTime)) : null;
    const cutOff = parseInstant(bindStamp(requiredFrom));
    return row !== null && cutOff !== null && row < cutOff ? 'legacy' : 'moved';
  }
  if (typeof bind !== 'object' || Array.isArray(bind)) return 'moved';
  const { id, kind, at } = bind as Record<string, unknown>;
  if (typeof id !== 'string' || id.toLowerCase() !== expected.id.toLowerCase()) return 'moved';
  if (kind !== expected.kind) return 'moved';
  if (kind === 'note') {
    if (typeof at !== 'string' || at === '') return 'moved';
    if (typeof expected.updatedAt !== 'string' || expected.updatedAt === '') return 'moved';
    if (!sameInstant(at, expected.updatedAt)) return 'moved';
  }
  return 'ok';
}
