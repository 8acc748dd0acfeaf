// Starts the re-encryption pass for the account open in this window: after a sync pass and once a
// phrase change landed. The pass itself decides whether anything is left to do.
import { layerSnapshot, serviceClient } from '../account/signInLayer';
import { startReencryptPass } from './reencryptPass';

export function startReencryptForSignedIn(): void {
  const snapshot = layerSnapshot();
  const account = snapshot.account;
  const supabase = serviceClient();
  if (snapshot.locked || snapshot.status !== 'authenticated' || account === null || account.localOnly || supabase === null) return;
  const pubkey = account.pubkey;
  void startReencryptPass({
    supabase,
    pubkey,
    syncKey: account.encryptionKey,
    isCurrent: () => {
      const now = layerSnapshot();
      return !now.locked && now.status === 'authenticated' && now.account?.pubkey === pubkey;
    },
  });
}
