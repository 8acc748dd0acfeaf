// Queued versions read the way the sync service will read them: opened with the sync key they were
// sealed with. Shared by the unit tests and the test build's hook.
import { base64ToBytes } from '../crypto/encoding';
import { decryptNote, type OpenedNote } from '../crypto/sealedNote';
import { db } from '../db/database';

export type OpenedQueuedVersion = OpenedNote & { noteId: string };

/** Every queued version opened with `syncKey`, oldest first; throws when one does not open. */
export async function openQueuedVersions(syncKey: Uint8Array): Promise<OpenedQueuedVersion[]> {
  const rows = (await db.versionQueue.toArray()) as { noteId: string; ciphertext: string; nonce: string }[];
  return rows.map((row) => ({ noteId: row.noteId, ...decryptNote(base64ToBytes(row.ciphertext), base64ToBytes(row.nonce), syncKey) }));
}
