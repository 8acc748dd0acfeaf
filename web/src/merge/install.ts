// Puts the merge area's answers into the slots other areas left for it: the merge-base capture
// on note writes, the held deletions counted as unsynced work, the deletion records dropped on
// sign-out and the PIN check of the at-rest sweep.

import { registerSignOutCleaner } from '../account/authStorage';
import { hasPinVerifier } from '../authStorage/pin';
import { hasPinRecord } from '../authStorage/pinWrap';
import { demoMode } from '../core/demoMode';
import { db } from '../db/database';
import { setPinCheck } from '../db/atRestSweep';
import { registerMergeBaseCapture } from '../db/mergeBaseSlot';
import { installRepositoryHooks } from '../notes/notesRepo';
import { captureMergeBase } from './baseCapture';
import { anyHeldDeletions, forgetDeletionRecords } from './pulledDeletions';

/** Held ids that still have a local row: what a sign-out keeping unsynced notes must keep. */
export async function heldDeletionIds(): Promise<string[]> {
  const ids = anyHeldDeletions();
  if (ids.length === 0) return [];
  const rows = await db.notes.bulkGet(ids);
  return ids.filter((_, index) => rows[index] !== undefined);
}

let installed = false;
export function installMergeServices(): void {
  if (installed) return;
  installed = true;
  if (!demoMode) registerMergeBaseCapture(captureMergeBase);
  installRepositoryHooks({ heldDeletionIds });
  // The hold stays: its items are unsynced work that a sign-out keeping such work keeps too.
  registerSignOutCleaner('deletion guard', forgetDeletionRecords);
  setPinCheck(() => hasPinRecord() && hasPinVerifier());
}
