// What is not backed up yet: the pictures and files this device holds that have not reached the
// account's storage, each named by its file and the note that links it, the most pressing first.
import { db, type DedupRow } from '../db/database';
import type { NoteRecord } from '../notes/noteRecord';

export type PendingStatus = 'refused' | 'quota' | 'uploading';
export type PendingFile = {
  uuid: string;
  kind: 'image' | 'attachment';
  status: PendingStatus;
  /** None for a file of a PIN-protected note, whose link text is not shown. */
  filename?: string;
  noteId?: string;
  noteTitle?: string;
  /** The owning item is a file item. */
  standalone: boolean;
};

const ORDER: Record<PendingStatus, number> = { refused: 0, quota: 1, uploading: 2 };

const statusOf = (row: DedupRow): PendingStatus | null => (row.pendingUpload === 2 ? 'refused' : row.pendingUpload === 1 ? (row.quotaBlocked ? 'quota' : 'uploading') : null);

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The link text of `uuid` in a body: "[name](zq:file/uuid)" or "![name](zq:img/uuid)". */
function linkText(body: string, uuid: string): string | undefined {
  const found = new RegExp(`!?\\[([^\\]\\n]{1,200})\\]\\(zq:(?:img|file)/${escape(uuid)}\\)`).exec(body);
  return found?.[1]?.trim() || undefined;
}

/** Every waiting or refused blob, one entry per uuid with its most severe status; refused, then quota, then uploading. */
export async function pendingFileList(): Promise<PendingFile[]> {
  const waiting = new Map<string, { kind: PendingFile['kind']; status: PendingStatus }>();
  for (const [kind, table] of [['image', db.imageDedup], ['attachment', db.attachmentDedup]] as const) {
    await table.each((row) => {
      const status = statusOf(row);
      if (status === null) return;
      const held = waiting.get(row.uuid);
      if (!held || ORDER[status] < ORDER[held.status]) waiting.set(row.uuid, { kind, status });
    });
  }
  if (waiting.size === 0) return [];
  const owners = new Map<string, NoteRecord>();
  const better = (next: NoteRecord, held: NoteRecord | undefined) =>
    held === undefined || (held.pinProtected && !next.pinProtected) || (!!held.pinProtected === !!next.pinProtected && held.type !== 'file' && next.type === 'file');
  await db.notes.each((note: NoteRecord) => {
    if (note.deleted === 1) return;
    for (const uuid of waiting.keys()) {
      if (note.body.includes(uuid) && better(note, owners.get(uuid))) owners.set(uuid, note);
    }
  });
  const entries: PendingFile[] = [];
  for (const [uuid, { kind, status }] of waiting) {
    const owner = owners.get(uuid);
    let filename: string | undefined;
    if (!owner?.pinProtected) {
      filename = owner ? linkText(owner.body, uuid) : undefined;
      if (filename === undefined && kind === 'attachment') {
        const name = (await db.attachmentCache.get(uuid))?.meta?.name;
        if (typeof name === 'string' && name !== '') filename = name;
      }
    }
    entries.push({
      uuid, kind, status, standalone: owner?.type === 'file',
      ...(filename !== undefined ? { filename } : {}),
      ...(owner ? { noteId: owner.id, noteTitle: owner.title } : {}),
    });
  }
  return entries.sort((a, b) => ORDER[a.status] - ORDER[b.status] || (a.uuid < b.uuid ? -1 : 1));
}
