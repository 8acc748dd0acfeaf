// The signed-in account as the pairing panes use it: its sync client, its phrase and content key,
// and its synced extension keys.

import { storedPhrase, layerSnapshot, serviceClient } from '../account/signInLayer';
import { demoMode } from '../core/demoMode';
import { currentKeyEpoch } from '../crypto/keyRing';
import { loadLocalSettings, settingsDirty, settingsKeyEpoch, updateSettings } from '../settings/settingsStore';
import { syncSettings } from '../settings/settingsSync';
import { isLocalOnly } from '../sync/localOnly';
import { ExtensionError, extensionService, type ExtensionService, type PairingAccount } from './extensionPairing';

/** Why the pairing panes cannot be used here, or null when they can. */
export function pairingUnavailable(): 'demo' | 'localOnly' | 'signedOut' | null {
  if (demoMode) return 'demo';
  const account = layerSnapshot().account;
  if (!account) return 'signedOut';
  if (account.localOnly || isLocalOnly()) return 'localOnly';
  return serviceClient() ? null : 'signedOut';
}

export function pairingService(): ExtensionService | null {
  const account = layerSnapshot().account;
  const client = serviceClient();
  if (pairingUnavailable() !== null || !account || !client) return null;
  return extensionService(client, account.pubkey);
}

/** The account with its keys; throws "demo" or "unreachable" when it cannot pair now. */
export async function pairingAccount(): Promise<PairingAccount> {
  if (demoMode) throw new ExtensionError('demo');
  const account = layerSnapshot().account;
  const client = serviceClient();
  const service = pairingService();
  const phrase = await storedPhrase(false);
  if (!account || !client || !service || !phrase) throw new ExtensionError('unreachable');
  const contentKey = account.encryptionKey.slice();
  return {
    service,
    pubkey: account.pubkey,
    phrase,
    contentKey,
    keys: {
      readKeys: async () => loadLocalSettings().extensionKeys,
      saveKeys: async (change) => void updateSettings((record) => ({ ...record, extensionKeys: change(record.extensionKeys) })),
      pushKeys: async () => {
        try {
          await syncSettings(client, account.pubkey, contentKey);
        } catch {
          return false;
        }
        return !settingsDirty();
      },
      settingsBehind: () => settingsKeyEpoch() < currentKeyEpoch(),
    },
  };
}

/** An inbox pass now, answering how many rows still wait on the service (from any sender). */
export async function adoptInbox(): Promise<number> {
  const client = serviceClient();
  if (!client || pairingUnavailable() !== null) throw new ExtensionError('inbox_read');
  const { adoptInboxNow } = await import('./extensionSync');
  return adoptInboxNow(client);
}
