import type { SupabaseClient } from '@supabase/supabase-js';
import { bytesToBase64, zeroBytes } from '../crypto/encoding';
import { encryptNote } from '../crypto/sealedNote';
import { db } from '../db/database';
import type { ConflictChoice, ConflictRecord } from '../editor/syncConflicts';
import type { NoteRecord } from '../notes/noteRecord';
import { createNote } from '../notes/notesRepo';
import { layerSnapshot } from '../account/signInLayer';
import { serviceClient } from '../app/signInProvider';
import { resolveKeepMine, resolveKeepTheirs } from './conflictResolve';
import { isLocalOnly } from './localOnly';

// What each answer of the conflict dialog does on this device, with a private copy of the sync key
// that is zeroed when the answer has been carried out.

export type ConflictAccount = { pubkey: string; syncKey: Uint8Array };

export type ConflictChoiceDeps = {
  account: () => ConflictAccount | null;
  client: () => SupabaseClient | null;
  /** The open editor's text of a note, when it has one. */
  editorText?: (noteId: string) => string | null;
  /** The notes changed: the list and an open editor read them again. */
  reload: (noteIds: string[]) => void;
};

function signedInAccount(): ConflictAccount | null {
  const account = layerSnapshot().account;
  return account === null ? null : { pubkey: account.pubkey, syncKey: account.encryptionKey };
}

let accountSource: () => ConflictAccount | null = signedInAccount;

/** Test builds only: a workspace entered without a signed-in account answers with its own key. */
export function setConflictAccountSource(source: () => ConflictAccount | null): void {
  accountSource = source;
}

/** The app's dependencies: the signed-in account, and its service client unless the vault is local-only. */
export function appConflictDeps(reload: (noteIds: string[]) => void): ConflictChoiceDeps {
  return { account: () => accountSource(), client: () => (isLocalOnly() ? null : serviceClient()), reload };
}

const flag = (value: unknown) => value === 1 || value === true;

/** "Keep both": this device's version becomes a note of its own before the note takes the other's. */
async function keepLocalAsCopy(conflict: ConflictRecord, local: NoteRecord, editorText: string | null): Promise<string> {
  const title = `${local.title.trim() || 'Untitled'} (conflict)`;
  const copy = await createNote(title, editorText ?? local.body ?? '', [...(local.tags ?? [])], flag(local.starred), local.type ?? 'note', local.folderId ?? null, {
    counted: false,
    pinProtected: flag(local.pinProtected) || conflict.serverPinProtected,
    ...(local.trackers !== undefined ? { trackers: local.trackers } : {}),
  });
  const patch: Partial<NoteRecord> = { editedAt: local.editedAt ?? local.updatedAt };
  // A copy of a locked note stays behind the same lock.
  if (flag(local.locked) || conflict.serverLocked) patch.locked = 1;
  await db.notes.update(copy.id, patch);
  return copy.id;
}

export async function carryOutConflictChoice(conflict: ConflictRecord, choice: ConflictChoice, deps: ConflictChoiceDeps): Promise<void> {
  const account = deps.account();
  const client = deps.client();
  if (choice === 'local') {
    if (account === null || account.syncKey.every((byte) => byte === 0)) {
      console.warn('[conflict] sign-out in progress - keep-mine deferred for', conflict.noteId);
      return;
    }
    const key = account.syncKey.slice();
    try {
      const seal = (fields: Parameters<typeof encryptNote>[0], bind: Parameters<typeof encryptNote>[2]) => {
        const sealed = encryptNote(fields, key, bind);
        return { ciphertext: bytesToBase64(sealed.ciphertext), nonce: bytesToBase64(sealed.nonce) };
      };
      const result = await resolveKeepMine(client, account.pubkey, conflict, seal);
      if (result === 'pushed' || result === 'deferred') deps.reload([conflict.noteId]);
    } finally {
      zeroBytes(key);
    }
    return;
  }
  if (account === null) throw new Error('no account');
  const key = account.syncKey.slice();
  const created: string[] = [];
  try {
    const editorText = deps.editorText?.(conflict.noteId) ?? null;
    const beforeWrite = choice === 'both' ? async (local: NoteRecord) => void created.push(await keepLocalAsCopy(conflict, local, editorText)) : undefined;
    const result = await resolveKeepTheirs(client, account.pubkey, key, conflict, choice, beforeWrite);
    if (result === 'written') deps.reload([conflict.noteId, ...created]);
  } finally {
    zeroBytes(key);
  }
}
