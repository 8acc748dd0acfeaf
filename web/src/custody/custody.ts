// Who keeps the recovery phrase: a copy sealed at the sync service (custodial) or only the user's
// devices. A switch is a signed action of one service session from the second-factor step to the
// answer; a session that changes on the way aborts it and leaves the flag as it was.
import type { SupabaseClient } from '@supabase/supabase-js';
import { setCustodialFlag } from '../account/authStorage';
import { layerSnapshot, serviceClient, setAccountCustodial } from '../account/signInLayer';
import { authEnvironment } from '../authStorage/environment';
import { removeKey } from '../core/storage';
import { bytesToHex } from '../crypto/encoding';
import { custodyBodyDigest, signCustodyChallenge } from '../crypto/challenges';
import { ensureLevel2, sessionIdentity } from '../devices/mfaStep';
import { callFunction } from '../devices/serviceCalls';
import { isSyncPaused } from '../sync/syncPause';

export const SIGN_OUT_SKIP_REMINDER_KEY = 'tessellarium.signOut.skipReminder';

export type CustodyError = 'demo' | 'not_signed_in' | 'sync_off' | 'session_changed' | 'failed';
export type CustodyResult = { ok: true } | { ok: false; error: CustodyError; code?: string };

/** What a switch needs of the app; tests hand in their own. */
export type CustodyEnvironment = {
  demo: () => boolean;
  account: () => { pubkey: string; phrase: string; signingPrivateKey: Uint8Array; localOnly: boolean } | null;
  syncOff: () => boolean;
  client: () => Pick<SupabaseClient, 'auth' | 'functions' | 'rpc'> | null;
  stepUp: (client: SupabaseClient) => Promise<void>;
  recordFlag: (accountId: string, isCustodial: boolean) => Promise<void>;
};

const appEnvironment: CustodyEnvironment = {
  demo: () => authEnvironment().demo(),
  account: () => layerSnapshot().account,
  syncOff: isSyncPaused,
  client: serviceClient,
  stepUp: (client) => ensureLevel2(client, { force: true, allowLocalUse: true }),
  recordFlag: async (accountId, isCustodial) => {
    await setCustodialFlag(accountId, isCustodial);
    setAccountCustodial(isCustodial);
    // Without our copy, signing out must again remind the user to keep the phrase.
    if (!isCustodial) removeKey(SIGN_OUT_SKIP_REMINDER_KEY);
  },
};

export function adoptCustody(environment: CustodyEnvironment = appEnvironment): Promise<CustodyResult> {
  return switchCustody(true, environment);
}

export function releaseCustody(environment: CustodyEnvironment = appEnvironment): Promise<CustodyResult> {
  return switchCustody(false, environment);
}

async function switchCustody(store: boolean, environment: CustodyEnvironment): Promise<CustodyResult> {
  if (environment.demo()) return { ok: false, error: 'demo' };
  const account = environment.account();
  if (account === null || account.phrase === '') return { ok: false, error: 'not_signed_in' };
  const client = environment.client() as SupabaseClient | null;
  if (account.localOnly || client === null || environment.syncOff()) return { ok: false, error: 'sync_off' };

  const identity = await sessionIdentity(client);
  if (identity === null) return { ok: false, error: 'session_changed' };
  const unchanged = async () => (await sessionIdentity(client)) === identity;
  try {
    await environment.stepUp(client);
  } catch {
    return { ok: false, error: 'session_changed' };
  }
  if (!(await unchanged())) return { ok: false, error: 'session_changed' };

  const action = store ? 'custody-store' : 'custody-delete';
  const name = store ? 'store-custodial-phrase' : 'delete-custodial-phrase';
  const phrase = account.phrase.trim();
  const bodyDigest = custodyBodyDigest(action, store ? phrase : null);
  const nonce = await callFunction(client, name, { action: 'nonce', bodyDigest });
  if (nonce.code !== null) return { ok: false, error: 'failed', code: nonce.code };
  const nonceId = (nonce.data as { nonceId?: unknown } | null)?.nonceId;
  if (typeof nonceId !== 'string') return { ok: false, error: 'failed' };
  // The signature names the session; one that changed since the step-up must not be signed for.
  if (!(await unchanged())) return { ok: false, error: 'session_changed' };
  const [authUid = '', sessionId = ''] = identity.split(':');
  const signature = bytesToHex(signCustodyChallenge(account.signingPrivateKey, { action, nonceId, authUid, sessionId, account: account.pubkey, bodyDigest }));
  const answer = await callFunction(client, name, store ? { action: 'store', nonceId, phrase, signature } : { action: 'delete', nonceId, signature });
  // A copy kept already is what was asked for.
  if (answer.code !== null && !(store && answer.code === 'already_stored')) return { ok: false, error: 'failed', code: answer.code };
  await client.auth.refreshSession().catch(() => undefined);
  await environment.recordFlag(account.pubkey, store);
  return { ok: true };
}
