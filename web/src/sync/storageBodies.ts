// Note bodies kept in the user's own storage, as the pull and the push meet them: a row marked
// `in_storage` carries no ciphertext, its sealed bytes are the object named by the row's nonce.
import { base64ToBytes, bytesToBase64 } from '../crypto/encoding';
import { currentKeyEpoch, ringKeyCopies } from '../crypto/keyRing';
import { zeroKeyRing } from '../crypto/keyRingStore';
import { runBounded } from '../core/runBounded';
import { queueNames, versionName, versionObject } from '../ownStorage/ownStorageNotes';
import { publishVersionListIfDue, recordVersionListNotes } from '../ownStorage/ownStorageVersionList';
import { passIsCurrent, type ServerRow, type SyncPassContext } from './passContext';

/** Bodies read or written at once, as every move of note data does. */
const BODY_WORKERS = 4;

/**
 * The rows with their bodies read from own storage where the pass has it open; a row whose object
 * is missing or cannot be read keeps no ciphertext, so the pull waits for it.
 */
export async function fillStoredBodies(context: SyncPassContext, rows: readonly ServerRow[]): Promise<ServerRow[]> {
  const store = context.inputs.notes;
  if (store.at !== 'storage') return [...rows];
  return runBounded(rows, BODY_WORKERS, async (row) => {
    if (!row.in_storage || row.deleted_at || (row.ciphertext !== null && row.ciphertext !== undefined)) return row;
    const object = versionObject(row.id, row.nonce);
    if (object === null) return row;
    const bytes = await store.objects.get(object).catch(() => null);
    return bytes === null ? row : { ...row, ciphertext: bytesToBase64(bytes) };
  });
}

/** A conflict row with its body from own storage, or as it is. */
export async function withStoredBody(context: SyncPassContext, row: ServerRow): Promise<ServerRow> {
  return (await fillStoredBodies(context, [row]))[0]!;
}

type Placed = { note: { id: string; syncedNonce?: string }; row: Record<string, unknown>; nonce: string };

/**
 * Puts the bodies of prepared rows where the account keeps them: with bodies in own storage each
 * sealed body is written as its object first and the row carries none; answers the rows that may
 * go to the service. A body that cannot be written leaves its note for a later pass.
 */
export async function placeBodies<T extends Placed>(context: SyncPassContext, prepared: readonly T[]): Promise<T[]> {
  const store = context.inputs.notes;
  if (store.at === 'server') return [...prepared];
  if (store.at === 'unreachable') return [];
  const placed = await runBounded(prepared, BODY_WORKERS, async (entry) => {
    const object = versionObject(entry.note.id, entry.nonce);
    if (object === null || typeof entry.row.ciphertext !== 'string') return null;
    try {
      await store.objects.put(object, base64ToBytes(entry.row.ciphertext));
    } catch {
      // The store logged the fault; the note stays changed and goes with a later pass.
      return null;
    }
    entry.row = { ...entry.row, ciphertext: null, in_storage: true };
    return entry;
  });
  return placed.filter((entry): entry is Awaited<T> & T => entry !== null);
}

/** After a body in own storage was replaced: the object of the nonce it replaced goes to the cleaner's queue. */
export async function queueReplacedBodies(context: SyncPassContext, replaced: readonly { id: string; nonce: string | undefined }[]): Promise<void> {
  const store = context.inputs.notes;
  if (store.at !== 'storage') return;
  const names = replaced.flatMap(({ id, nonce }) => {
    const name = nonce === undefined ? null : versionName(id, nonce);
    return name === null ? [] : [name];
  });
  if (names.length > 0) await queueNames(context.inputs.supabase, context.inputs.pubkey, names, 'push', store.objects);
}

/** Bodies this pass put in own storage join the storage's version list. */
export async function recordStoredBodies(context: SyncPassContext, pushed: readonly { id: string; nonce: string }[]): Promise<void> {
  if (context.inputs.notes.at !== 'storage' || pushed.length === 0) return;
  const changedAt = new Date().toISOString();
  await recordVersionListNotes(pushed.map(({ id, nonce }) => ({ id, nonce, keyEpoch: currentKeyEpoch(), changedAt })));
}

/** After the push: the version list goes up when it is due. Never throws; a later pass tries again. */
export async function publishAfterPush(context: SyncPassContext): Promise<void> {
  const store = context.inputs.notes;
  if (store.at !== 'storage') return;
  const { supabase, pubkey, deviceId, encryptionKey } = context.inputs;
  try {
    await publishVersionListIfDue({
      supabase,
      pubkey,
      deviceId,
      encryptionKey,
      objects: store.objects,
      epoch: currentKeyEpoch(),
      ringCopies: () => {
        const ring = ringKeyCopies();
        const copies = [...ring].map(([epoch, keys]) => ({ epoch, key: keys.sync.slice() }));
        zeroKeyRing(ring);
        if (!copies.some((entry) => entry.epoch === currentKeyEpoch())) copies.push({ epoch: currentKeyEpoch(), key: encryptionKey.slice() });
        return copies.sort((a, b) => a.epoch - b.epoch);
      },
      stillCurrent: () => passIsCurrent(context),
    });
  } catch (error) {
    console.warn('[sync] version list not published:', error instanceof Error ? error.message : error);
  }
}
