// Runs the extension inbox after each sync pass for the signed-in account: one run at a time per
// window, skipped while the service reports no inbox rows.

import type { SupabaseClient } from '@supabase/supabase-js';
import { layerSnapshot } from '../account/signInLayer';
import { demoMode } from '../core/demoMode';
import { holdsEveryEpoch, ringKeyCopies } from '../crypto/keyRing';
import { inboxPublicKey } from '../crypto/keys';
import { phraseToSeed } from '../crypto/phrase';
import { equalBytes } from '../crypto/encoding';
import { listHooks } from '../notesView/listHooks';
import { loadLocalSettings, updateSettings } from '../settings/settingsStore';
import { runInboxPass, type InboxKey, type InboxPassReport } from './extensionInbox';
import { inboxKeyPair } from './pairingFormats';

let running: Promise<InboxPassReport | null> | null = null;

function inboxKeys(phrase: string): InboxKey[] {
  const seed = phraseToSeed(phrase);
  const keys: InboxKey[] = [inboxKeyPair(seed)];
  seed.fill(0);
  const ring = [...ringKeyCopies().entries()].sort(([a], [b]) => b - a);
  for (const [, epochKeys] of ring) {
    const publicKey = inboxPublicKey(epochKeys.inbox);
    if (keys.some((key) => equalBytes(key.publicKey, publicKey))) epochKeys.inbox.fill(0);
    else keys.push({ secretKey: epochKeys.inbox, publicKey });
    epochKeys.sync.fill(0);
    epochKeys.local.fill(0);
  }
  return keys;
}

async function pass(client: SupabaseClient): Promise<InboxPassReport | null> {
  const account = layerSnapshot().account;
  if (!account || account.localOnly) return null;
  const keys = inboxKeys(account.phrase);
  const contentKey = account.encryptionKey.slice();
  try {
    const report = await runInboxPass({
      client,
      pubkey: account.pubkey,
      deviceId: account.deviceId,
      contentKey,
      inboxKeys: keys,
      everyEpochHeld: holdsEveryEpoch(),
      extensionKeys: () => loadLocalSettings().extensionKeys,
      settings: loadLocalSettings,
      saveSettings: (change) => void updateSettings(change),
      isCurrent: () => layerSnapshot().account?.pubkey === account.pubkey && !layerSnapshot().locked,
    });
    // The notes made here reach the service with the next pass, which then settles their rows.
    if (report.created > 0) listHooks().requestSyncPass();
    return report;
  } finally {
    for (const key of keys) key.secretKey.fill(0);
    contentKey.fill(0);
  }
}

/**
 * After a sync pass: `inboxCount` is the tick's `inbox_count` when the pass had a tick. A run asked
 * for while one is running returns at once.
 */
export async function runExtensionSync(client: SupabaseClient, inboxCount: number | null): Promise<InboxPassReport | null> {
  if (demoMode || running) return null;
  if (inboxCount === 0) return null;
  running = pass(client);
  try {
    return await running;
  } catch (error) {
    // A service error ends this run; the next pass starts again.
    console.warn('[extension] inbox pass ended:', error instanceof Error ? error.message : error);
    return null;
  } finally {
    running = null;
  }
}

/** Waits for a running pass, then makes its own; answers how many rows still wait (any sender). */
export async function adoptInboxNow(client: SupabaseClient): Promise<number> {
  while (running) await running.catch(() => null);
  running = pass(client);
  try {
    const report = await running;
    if (!report) throw new Error('no account');
    return report.waiting;
  } finally {
    running = null;
  }
}
