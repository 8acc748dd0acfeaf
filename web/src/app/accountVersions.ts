import type { VersionStore } from '../editor/noteEditing';
import { accountVersionStore, listNoteVersions, type HistoryEntry } from '../sync/noteVersions';
import { layerSnapshot } from '../account/signInLayer';
import { serviceClient } from './signInProvider';

// The signed-in account's note versions, for the views that show or write them. Kept apart from the
// provider so that the first screen does not carry the version and storage code.

/** The signed-in account's version store: versions go to the service under its sync key. */
export const accountVersions: VersionStore = accountVersionStore(() => {
  const account = layerSnapshot().account;
  return account === null ? null : { client: serviceClient(), pubkey: account.pubkey, encryptionKey: account.encryptionKey };
});

/** The signed-in account's versions of a note, newest first (see `listNoteVersions`). */
export function listAccountVersions(noteId: string): Promise<HistoryEntry[]> {
  const account = layerSnapshot().account;
  if (account === null) return Promise.resolve([]);
  return listNoteVersions(account.localOnly ? null : serviceClient(), account.encryptionKey, noteId);
}

/**
 * Whether versions stay on this device: the vault never syncs, or no account is signed in (the
 * test workspace), where a restore keeps the replaced text in the local queue.
 */
export const versionsStayHere = (): boolean => layerSnapshot().account?.localOnly !== false;
